// Results: failures travel as values, never as exceptions across a module boundary.
//
// `Error::message` is what the user may see: the database engine's text, or the sentence a
// module writes ("the response is too large"). An expected outcome (a 304, an empty feed) is a
// success value, not an error.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace vantrel {

struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T = void>
using Result = tl::expected<T, Error>;

// `return fail("the response is too large");` from a function returning any Result.
inline tl::unexpected<Error> fail(std::string message) {
    return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace vantrel
