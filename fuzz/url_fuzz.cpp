// libFuzzer target for the URL parser. The first byte picks a base (or none); the rest is the
// input. Any URL that parses must:
//   - be rebuilt exactly from its components (the offsets are consistent with the href);
//   - come out the same when a leading tab keeps it off the fast paths (the state machine and
//     the fast paths agree);
//   - parse again from its own serialisation, alone, to the same href (the serialisation is a
//     fixed point), and keep it through removing and restoring its fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vantrel/url/url.h"

namespace {

using vantrel::url::Url;

const Url* base_for(std::uint8_t selector) {
    static const char* const kBases[] = {
        "http://example.org/foo/bar?q#f",
        "https://user:pw@[::1]:8443/a/b/",
        "file:///C:/dir/file",
        "file://host/share/x",
        "sc://h/p/q",
        "sc:opaque?q",
        "web+demo:/.//not-a-host/",
    };
    static const auto parsed = [] {
        static Url urls[std::size(kBases)];
        for (std::size_t i = 0; i < std::size(kBases); ++i) {
            auto url = vantrel::url::parse(kBases[i]);
            if (!url)
                std::abort();
            urls[i] = *url;
        }
        return urls;
    }();
    const std::size_t index = selector % (std::size(kBases) + 1);
    return index == std::size(kBases) ? nullptr : &parsed[index];
}

std::string rebuild(const Url& u) {
    std::string out(u.scheme());
    out += ':';
    if (u.has_host()) {
        out += "//";
        if (!u.username().empty() || !u.password().empty()) {
            out += u.username();
            if (!u.password().empty()) {
                out += ':';
                out += u.password();
            }
            out += '@';
        }
        out += u.host();
        if (u.port())
            out += ":" + std::to_string(*u.port());
    } else if (!u.has_opaque_path() && u.path().substr(0, 2) == "//") {
        out += "/.";
    }
    out += u.path();
    if (u.query())
        out += "?" + std::string(*u.query());
    if (u.fragment())
        out += "#" + std::string(*u.fragment());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Url* base = base_for(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto url = vantrel::url::parse(input, base);
    if (!url)
        return 0;
    if (rebuild(*url) != url->href())
        std::abort();
    const auto slow = vantrel::url::parse("\t" + std::string(input), base);
    if (!slow || slow->href() != url->href() || rebuild(*slow) != url->href())
        std::abort();

    const std::string href(url->href());
    const auto again = vantrel::url::parse(href);
    if (!again || again->href() != href || rebuild(*again) != href)
        std::abort();

    Url copy = *again;
    const std::optional<std::string> fragment =
        copy.fragment() ? std::optional<std::string>(*copy.fragment()) : std::nullopt;
    copy.set_fragment(std::nullopt);
    if (copy.fragment() || rebuild(copy) != copy.href())
        std::abort();
    copy.set_fragment(fragment);
    if (copy.href() != href)
        std::abort();
    return 0;
}
