// Downloads over libcurl's easy interface, and the address and `link` tag helpers.
//
// One easy handle per call, wrapped as soon as it exists. The callbacks write into a
// `Transfer` that lives on the caller's stack for the duration of curl_easy_perform:
// - the header callback keeps the last status line (code and reason phrase), so an error status
//   reports the phrase the server sent, not a canned one (only what of it prints, cut short);
// - the write callback refuses the body of an error response at once and stops reading at the
//   first byte past kMaxBodySize.
// Returning fewer bytes than offered makes libcurl abort with CURLE_WRITE_ERROR; the flags in
// `Transfer` say why, so that error is never what the user sees.
// - under a Cancel (see http.h), the progress callback aborts the transfer once the flag is set,
//   and the socket callbacks let the flag shut the transfer's sockets down so it wakes at once;
// - the pre-request callback starts each request (the first and every redirect) afresh, so the
//   status describes the last request's answer. libcurl gives CURLE_UNSUPPORTED_PROTOCOL both for
//   a refused scheme and for an answer without a status line (HTTP/0.9); only the first comes
//   from our scheme rule.
#include "retrieval/http.h"

#include <cerrno>
#include <memory>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vantrel/base/product.h"
#include "vantrel/base/utf8.h"
#include "vantrel/url/url.h"

namespace vantrel::fetch {
namespace {

constexpr std::chrono::milliseconds kDeadline{20'000};
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kMaxRedirects = 5;
constexpr const char* kOnlyHttp = "only http and https URLs are supported";
constexpr const char* kCancelled = "cancelled";
// After the place: an https address that got no answer over a secure connection.
constexpr const char* kNoSecureAnswer = " didn't answer over https (";

// The flag of this thread's innermost CancelScope.
thread_local std::shared_ptr<Cancel> current;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Transfer {
    std::string body;
    bool requested = false;     // a request was sent
    long status = 0;            // of the last status line seen for the last request
    std::string reason;         // its reason phrase, as sent
    bool headers_done = false;  // the last response's header block is complete
    bool refused_error_body = false;
    bool too_large = false;
};

// "HTTP/1.1 404 Not Found\r\n": the three digits after the version, and the phrase after them
// (one space or tab between them dropped). libcurl also accepts more blanks before the code and
// none after it ("HTTP/1.1  404", "404Gone"), so the code is read the same way or an error
// status would pass for a success. HTTP/2 and HTTP/3 have no phrase ("HTTP/2 404 \r\n").
void read_status_line(std::string_view line, Transfer& transfer) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::size_t pos = line.find(' ');
    if (pos == std::string_view::npos)
        return;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (line.size() - pos < 3)
        return;
    long value = 0;
    for (char c : line.substr(pos, 3)) {
        if (c < '0' || c > '9')
            return;
        value = value * 10 + (c - '0');
    }
    std::string_view reason = line.substr(pos + 3);
    if (!reason.empty() && (reason.front() == ' ' || reason.front() == '\t'))
        reason.remove_prefix(1);
    transfer.status = value;
    transfer.reason = std::string(reason);
    transfer.headers_done = false;
}

extern "C" std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        read_status_line(line, transfer);
    else if (line == "\r\n" || line == "\n")
        transfer.headers_done = true;
    return size * count;
}

extern "C" int on_request(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.requested = true;
    transfer.status = 0;
    transfer.reason.clear();
    transfer.headers_done = false;
    return CURL_PREREQFUNC_OK;
}

// libcurl refused the scheme of the address (no request went out) or of the redirect that the
// last answer asked for.
bool refused_scheme(const Transfer& transfer) {
    return !transfer.requested ||
           (transfer.headers_done && transfer.status >= 300 && transfer.status < 400);
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (transfer.status >= 400) {
        transfer.refused_error_body = true;
        return 0;
    }
    if (n > kMaxBodySize - transfer.body.size()) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body.append(data, n);
    return n;
}

extern "C" int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Cancel*>(user)->cancelled() ? 1 : 0;
}

extern "C" curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    const int socket = static_cast<Cancel*>(user)->open_socket(address->family, address->socktype,
                                                               address->protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

extern "C" int on_close_socket(void* user, curl_socket_t socket) {
    return static_cast<Cancel*>(user)->close_socket(socket);
}

std::string serialised(const char* address) {
    if (address == nullptr)
        return {};
    auto parsed = url::parse(address);
    return parsed ? std::string(parsed->href()) : std::string(address);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos, bool and_slashes) {
    while (pos < text.size()) {
        std::size_t next = pos;
        char32_t c = utf8::next(text, next);
        if (!utf8::is_white_space(c) && !(and_slashes && c == U'/'))
            break;
        pos = next;
    }
    return pos;
}

// The end of a run of characters that are none of white space, '/' (when `stop_at_slash`) and
// '=' (when `stop_at_equals`).
std::size_t run_end(std::string_view text, std::size_t pos, bool stop_at_slash,
                    bool stop_at_equals) {
    while (pos < text.size()) {
        std::size_t next = pos;
        char32_t c = utf8::next(text, next);
        if (utf8::is_white_space(c) || (stop_at_slash && c == U'/') ||
            (stop_at_equals && c == U'='))
            break;
        pos = next;
    }
    return pos;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when the text starts with a scheme and its ":" (URL Standard: an ASCII letter, then
// letters, digits, "+", "-" and "."), after the leading C0 controls and spaces the URL parser
// skips.
bool has_scheme(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
        ++i;
    if (i == text.size() || !is_ascii_alpha(text[i]))
        return false;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return true;
        if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// The charset parameter of a Content-Type value ("text/html; charset=\"utf-8\""), unquoted;
// nothing when there is none or it is empty.
std::optional<std::string> charset_of(const char* content_type) {
    if (content_type == nullptr)
        return std::nullopt;
    std::string_view rest = content_type;
    for (std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
         semicolon = rest.find(';')) {
        rest.remove_prefix(semicolon + 1);
        std::string_view parameter = rest.substr(0, rest.find(';'));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string name(utf8::trim(parameter.substr(0, equals)));
        for (char& c : name)
            c = ascii_lower(c);
        if (name != "charset")
            continue;
        std::string_view value = utf8::trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::string host_of(const std::string& address) {
    auto parsed = url::parse(address);
    return parsed ? std::string(parsed->host()) : address;
}

// "20 seconds", "0.3 seconds", "1 second": to a tenth of a second.
std::string seconds_text(std::chrono::milliseconds span) {
    const auto tenths = (span.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text + (tenths == 10 ? " second" : " seconds");
}

// What is wrong with a certificate libcurl refused, from its text (OpenSSL's verification
// messages, which name the common faults in fixed words).
std::string certificate_fault(std::string_view text) {
    if (text.find("expired") != std::string_view::npos)
        return "has expired";
    if (text.find("not yet valid") != std::string_view::npos)
        return "is not valid yet";
    if (text.find("self-signed") != std::string_view::npos ||
        text.find("self signed") != std::string_view::npos)
        return "is self-signed, so it can't be trusted";
    if (text.find("subject name") != std::string_view::npos ||
        text.find("does not match") != std::string_view::npos)
        return "is for another site";
    if (text.find("local issuer") != std::string_view::npos ||
        text.find("issuer certificate") != std::string_view::npos)
        return "is not from an authority this computer trusts";
    return "couldn't be checked";
}

// A failure of libcurl before a usable answer, in plain words where libcurl's own text is the
// library's (TLS library codes, internal terms, timings). `address` is the one the failed request
// was for (after any redirects). libcurl's text is kept for anything not named here.
std::string plain_failure(CURLcode code, const std::string& curl_text, const std::string& address,
                          std::chrono::milliseconds deadline) {
    const std::string place = place_of(address);
    const bool https = address.starts_with("https:");
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "couldn't find the server " + host_of(address);
        case CURLE_COULDNT_CONNECT:
            if (https)
                return place + kNoSecureAnswer + "couldn't connect)";
            return "couldn't connect to " + place;
        case CURLE_SSL_CONNECT_ERROR:
            return place + kNoSecureAnswer + "no secure connection could be made)";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "the security certificate of " + host_of(address) + " " +
                   certificate_fault(curl_text);
        case CURLE_SSL_CACERT_BADFILE:
            return "this computer's list of trusted certificates couldn't be read";
        case CURLE_OPERATION_TIMEDOUT:
            return "the download from " + place + " timed out after " + seconds_text(deadline);
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects (more than " + std::to_string(kMaxRedirects) + ")";
        case CURLE_GOT_NOTHING:
            return place + " closed the connection without answering";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "the connection to " + place + " broke off";
        case CURLE_PARTIAL_FILE:
            return "the connection to " + place + " closed before the download was complete";
        case CURLE_UNSUPPORTED_PROTOCOL:  // an answer without a status line (HTTP/0.9)
        case CURLE_WEIRD_SERVER_REPLY:
            return "the answer from " + place + " isn't HTTP";
        default:
            return curl_text;
    }
}

}  // namespace

CancelScope::CancelScope(std::shared_ptr<Cancel> cancel) : enclosing_(std::move(current)) {
    current = std::move(cancel);
}

CancelScope::~CancelScope() {
    current = std::move(enclosing_);
}

std::shared_ptr<Cancel> current_cancel() {
    return current;
}

bool cancelled() {
    return current && current->cancelled();
}

namespace detail {

Result<Download> get(const std::string& address, std::chrono::milliseconds deadline) {
    // Other schemes never reach libcurl; redirects are held to the same two below. Nor does an
    // address without a scheme, for which libcurl would guess one.
    std::string target = address;
    if (auto parsed = url::parse(address)) {
        if (parsed->scheme() != "http" && parsed->scheme() != "https")
            return fail(kOnlyHttp);
        target = std::string(parsed->href());
    } else if (!has_scheme(address)) {
        return fail(kOnlyHttp);
    }

    // Declared before the handle, which closes its sockets through it when it goes.
    const std::shared_ptr<Cancel> cancel = current;
    if (cancel && cancel->cancelled())
        return fail(kCancelled);

    CurlHandle handle(curl_easy_init());
    if (!handle)
        return fail(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* curl = handle.get();

    Transfer transfer;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);                  // timeouts on any thread
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent.data());  // a literal: terminated
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (cancel) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel.get());
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, cancel.get());
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, cancel.get());
    }

    CURLcode code = curl_easy_perform(curl);
    if (cancel && cancel->cancelled())
        return fail(kCancelled);

    // An error status wins over whatever happened while its body was (not) being read.
    if (transfer.status >= 400 && (transfer.headers_done || transfer.refused_error_body))
        return fail("HTTP " + std::to_string(transfer.status) + " " +
                    utf8::printable(transfer.reason));
    if (transfer.too_large)
        return fail("the response is too large");
    if (code == CURLE_UNSUPPORTED_PROTOCOL && refused_scheme(transfer))
        return fail(kOnlyHttp);
    if (code != CURLE_OK) {
        char* tried = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &tried);
        return fail(plain_failure(
            code,
            error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)),
            tried != nullptr ? std::string(tried) : target, deadline));
    }

    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    char* content_type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    return Download{serialised(effective), std::move(transfer.body), charset_of(content_type)};
}

}  // namespace detail

Result<Download> get(const std::string& address) {
    return detail::get(address, kDeadline);
}

bool is_lasting(const Error& failure) {
    const std::string_view message = failure.message;
    if (message == kOnlyHttp || message == "the response is too large")
        return true;
    // "HTTP 404 Not Found", as `get` writes it.
    if (!message.starts_with("HTTP 4") || message.size() < 9 || message[8] != ' ')
        return false;
    const std::string_view code = message.substr(5, 3);
    if (code[1] < '0' || code[1] > '9' || code[2] < '0' || code[2] > '9')
        return false;
    return code != "408" && code != "429";
}

std::string place_of(const std::string& address) {
    auto parsed = url::parse(address);
    if (!parsed)
        return address;
    std::string place(parsed->host());
    if (const auto port = parsed->port())
        place += ":" + std::to_string(*port);
    return place;
}

bool is_no_secure_answer(const Error& failure) {
    // "{place} didn't answer over https (...)": a place has no spaces.
    const std::string_view message = failure.message;
    const std::size_t at = message.find(kNoSecureAnswer);
    return at != std::string_view::npos && at > 0 &&
           message.substr(0, at).find(' ') == std::string_view::npos;
}

Result<std::string> normalize(std::string_view text) {
    std::string_view trimmed = utf8::trim(text);
    if (trimmed.empty())
        return fail("enter a URL");
    std::string address = trimmed.find("://") != std::string_view::npos
                              ? std::string(trimmed)
                              : "https://" + std::string(trimmed);
    auto parsed = url::parse(address);
    if (!parsed)
        return fail("not a valid URL (" + std::string(url::describe(parsed.error())) + ")");
    if (parsed->scheme() != "http" && parsed->scheme() != "https")
        return fail(kOnlyHttp);
    return std::string(parsed->href());
}

std::optional<std::string> resolve(std::string_view base, std::string_view href) {
    std::string decoded(href);
    replace_all(decoded, "&amp;", "&");
    replace_all(decoded, "&quot;", "\"");
    replace_all(decoded, "&#39;", "'");
    replace_all(decoded, "&lt;", "<");
    replace_all(decoded, "&gt;", ">");

    auto base_url = url::parse(base);
    auto resolved = base_url ? url::parse(decoded, &*base_url) : url::parse(decoded);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved->href());
}

std::vector<Attributes> link_tags(std::string_view html) {
    std::string lower(html);
    for (char& c : lower)
        c = ascii_lower(c);

    std::vector<Attributes> tags;
    std::size_t from = 0;
    for (;;) {
        std::size_t start = lower.find("<link", from);
        if (start == std::string::npos)
            break;
        std::size_t end = lower.find('>', start);
        if (end == std::string::npos)
            end = html.size();
        tags.push_back(attributes(html.substr(start + 5, end - (start + 5))));
        if (end == html.size())
            break;
        from = end;
    }
    return tags;
}

Attributes attributes(std::string_view text) {
    Attributes list;
    std::size_t pos = skip_white_space(text, 0, true);
    while (pos < text.size()) {
        std::size_t name_end = run_end(text, pos, true, true);
        if (name_end == pos)
            break;  // the text starts with '='
        std::string name(text.substr(pos, name_end - pos));
        for (char& c : name)
            c = ascii_lower(c);
        pos = skip_white_space(text, name_end, false);

        std::string value;
        if (pos < text.size() && text[pos] == '=') {
            pos = skip_white_space(text, pos + 1, false);
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
                std::size_t close = text.find(text[pos], pos + 1);
                if (close == std::string_view::npos) {
                    value = text.substr(pos + 1);
                    pos = text.size();
                } else {
                    value = text.substr(pos + 1, close - pos - 1);
                    pos = close + 1;
                }
            } else if (pos < text.size()) {
                std::size_t end = run_end(text, pos, false, false);
                value = text.substr(pos, end - pos);
                pos = end;
            }
        }
        list.emplace_back(std::move(name), std::move(value));
        pos = skip_white_space(text, pos, true);
    }
    return list;
}

std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name)
            return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace vantrel::fetch
