// Downloads and the small address and markup helpers every retrieval function shares.
//
// `get` is the one way the program downloads anything (feeds, pages, post pages, icons,
// images): a fresh libcurl handle per call, http and https only (redirects included), a
// 20-second deadline for the whole exchange and a 20 MiB body cap. Nothing is shared between
// calls, so any number may run at once on background threads. Every function here is blocking
// and keeps no state.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantrel/base/cancel.h"
#include "vantrel/base/result.h"

namespace vantrel::fetch {

// A successful download: the address of the last response after redirects (serialised by the
// URL parser), the raw body bytes, and the charset its Content-Type header names, if any.
struct Download {
    std::string url;
    std::string body;
    std::optional<std::string> charset;  // as written, without quotes ("ISO-8859-1")
};

// The attributes of one tag as written: names ASCII-lower-cased, values exactly as written
// (without quotes, no character references decoded), in order, repeats kept.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The largest body `get` accepts: 20 MiB.
inline constexpr std::size_t kMaxBodySize = 20 * 1024 * 1024;

// Downloads the address with a plain GET. Fails with "HTTP {code} {reason}" when the final
// response has a status of 400 or above, with "only http and https URLs are supported" for any
// other scheme (on the first request or a redirect) and for an address without a scheme, with
// "the response is too large" past kMaxBodySize bytes, and otherwise with what went wrong before
// an answer, in plain words naming the server where libcurl's own description is the library's
// ("couldn't find the server {host}", "couldn't connect to {place}", "{place} didn't answer over
// https (...)", "the security certificate of {host} has expired", "the download from {place}
// timed out after 20 seconds", ...), else libcurl's description.
[[nodiscard]] Result<Download> get(const std::string& address);

// True when `get` of an https address failed because no secure connection could be made: nothing
// took the connection, or the server did not take up TLS (a plain http server on that port). Such
// a server may still answer plain http.
bool is_no_secure_answer(const Error& failure);

// Where an address points, as a user names it in a message: its host, with its port when that
// is not the scheme's default ("example.com", "127.0.0.1:8080"); the text itself when it is not
// an address.
std::string place_of(const std::string& address);

// True when a failure of `get` would come back the same if the address were asked for again:
// an HTTP status from 400 to 499 other than 408 (Request Timeout) and 429 (Too Many
// Requests), a body over the cap, or a scheme other than http and https. Server errors,
// timeouts and failed connections may pass.
bool is_lasting(const Error& failure);

// Turns what a user typed (or an OPML file named) into an absolute http or https address in its
// serialised form; "https://" is put in front when the text holds no "://". Fails with "enter a
// URL", "not a valid URL ({parser's description})" or "only http and https URLs are supported".
[[nodiscard]] Result<std::string> normalize(std::string_view text);

// Resolves an href as written in HTML against a base address. Only &amp;, &quot;, &#39;, &lt;
// and &gt; are decoded, in that order. When the base is not an address the href must be
// absolute. Nothing when the result does not parse.
std::optional<std::string> resolve(std::string_view base, std::string_view href);

// The attributes of every "<link" tag of a document, in document order. A plain text scan: it
// knows nothing of comments, scripts or quoting, and a '>' ends the tag wherever it stands.
std::vector<Attributes> link_tags(std::string_view html);

// A tolerant reader of one tag's attribute text (what stands between the tag's name and its
// closing '>'). White space is Unicode white space; the text is UTF-8.
Attributes attributes(std::string_view text);

// The value of the first attribute with that (lower-case) name, or nothing.
std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name);

// Stops downloads from another thread: a `get` made while a CancelScope names this flag on its
// thread fails with "cancelled" once it is set.
using Cancel = vantrel::Cancel;

// Makes `cancel` the flag of every `get` this thread runs until the scope ends; scopes nest, and
// the enclosing flag comes back at the end.
class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<Cancel> cancel);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::shared_ptr<Cancel> enclosing_;
};

// The flag of this thread's innermost CancelScope, or none: for the threads a download fans out
// to, which must carry it on.
std::shared_ptr<Cancel> current_cancel();

// Whether that flag is set: work after a download (reading a feed, extracting an article) stops
// there too, so that nothing waits for a result that is dropped.
bool cancelled();

namespace detail {
// `get` with another overall deadline; tests use it to keep a slow server short.
[[nodiscard]] Result<Download> get(const std::string& address, std::chrono::milliseconds deadline);
}  // namespace detail

}  // namespace vantrel::fetch
