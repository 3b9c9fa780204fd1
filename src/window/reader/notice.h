// The main window's one message slot: an error or a piece of information, shown in a bar at the
// top of the content column until it is closed or replaced by the next message.
#pragma once

#include <string>

namespace vantrel {

struct Notice {
    std::string text;
    bool is_error = false;  // drawn in the error colours; otherwise as information

    static Notice error(std::string text) { return {std::move(text), true}; }

    static Notice info(std::string text) { return {std::move(text), false}; }

    friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace vantrel
