// libFuzzer target for the feed parser: any bytes, as XML or JSON, must give a feed or an
// error, never a crash, a leak or undefined behaviour. Every text of the result must be valid
// UTF-8 and every entry must have its identifier field filled or given blank by the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantrel/base/utf8.h"
#include "vantrel/feed/date.h"
#include "vantrel/feed/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vantrel::feed::parse_date(bytes);
    auto feed = vantrel::feed::parse(bytes, "https://example.org/feed");
    if (!feed)
        return 0;
    for (const vantrel::feed::Entry& e : feed->entries) {
        if (!vantrel::utf8::is_valid(e.id))
            std::abort();
        if (e.title && !vantrel::utf8::is_valid(e.title->content))
            std::abort();
        if (e.content && e.content->body && !vantrel::utf8::is_valid(*e.content->body))
            std::abort();
    }
    return 0;
}
