/*
 * Runs one blocking GET through libcurl and gathers the body in memory. A Transfer on download()'s
 * stack is shared with the header and body callbacks, which enforce the size cap and note in it
 * when they stop the transfer; the progress and socket callbacks work on the caller's Cancel
 * instead. After the transfer, download() turns these flags, libcurl's code and the HTTP status
 * into one result.
 */
#include "vantrel/app_update/download.h"

#include <memory>

#include <curl/curl.h>

#include "vantrel/base/product.h"

namespace vantrel::app_update {
namespace {

struct Transfer {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

// Cleanup may close a connection libcurl kept open and so call on_close_socket, which means the
// Cancel must outlive the handle.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Counts what has really arrived, so the cap also holds when no length was announced or it was
    // too low. A body of exactly max_bytes passes.
    if (transfer->body.size() + n > transfer->max_bytes) {
        transfer->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->body.append(data, n);
    return n;
}

// Refuses a body announced larger than the cap before any of it arrives.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size()) {
        // Header names are case-insensitive, so a lowered copy of the prefix is compared.
        std::string lower(line.substr(0, kLength.size()));
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (lower == kLength) {
            std::string_view value = line.substr(kLength.size());
            unsigned long long length = 0;
            bool digits = false;
            for (char c : value) {
                if (c >= '0' && c <= '9') {
                    digits = true;
                    // Stopping once past the cap keeps a long number from growing further: with a
                    // cap of 1048576, "99999999999" stops at 9999999, already enough to refuse it.
                    if (length > transfer->max_bytes)
                        break;
                    length = length * 10 + static_cast<unsigned long long>(c - '0');
                } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                    // A value that is not a plain number is ignored here, leaving the cap to
                    // on_body.
                    digits = false;
                    break;
                }
            }
            if (digits && length > transfer->max_bytes) {
                transfer->too_large = true;
                // Any count other than n makes libcurl abort the transfer.
                return 0;
            }
        }
    }
    return n;
}

// A nonzero result aborts the transfer; libcurl also calls this while no data is moving.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Cancel*>(user)->cancelled() ? 1 : 0;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    const int socket = static_cast<Cancel*>(user)->open_socket(address->family, address->socktype,
                                                               address->protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

int on_close_socket(void* user, curl_socket_t socket) {
    return static_cast<Cancel*>(user)->close_socket(socket);
}

}  // namespace

Result<std::string> download(const std::string& url, const DownloadLimits& limits,
                             std::string_view too_large, Cancel* cancel) {
    if (cancel && cancel->cancelled())
        return fail(std::string(kCancelled));
    // The static runs the global setup once, even with several threads calling, and a failure is
    // remembered for the rest of the process.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, CurlDeleter> handle(ready ? curl_easy_init() : nullptr);
    if (!handle)
        return fail("the network library could not start");
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.max_bytes = limits.max_bytes;
    // Starts zeroed so that an empty text later means libcurl wrote no message.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // Keeps libcurl from using signals for its timeouts, which would not suit downloads on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent.data());  // a literal: terminated
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stalled.count()));
    if (limits.total.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.min_speed));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stalled.count()));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default, so NOPROGRESS has to be cleared for on_progress to
    // run at all.
    if (cancel) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, cancel);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, cancel);
    }
    CURLcode code = curl_easy_perform(curl);
    // Tested first because a cancelled transfer can surface as various libcurl errors. A body that
    // completed is dropped as well if the flag was set meanwhile.
    if (cancel && cancel->cancelled())
        return fail(std::string(kCancelled));
    // Has to precede the test of code, or the cap would be reported as a general write error.
    if (transfer.too_large)
        return fail(std::string(too_large));
    if (code != CURLE_OK)
        return fail(error_text[0] ? std::string(error_text)
                                  : std::string(curl_easy_strerror(code)));
    // libcurl counts an answer such as 404 as a completed transfer, so the status needs its own
    // test.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return fail("the server answered " + std::to_string(status));
    return std::move(transfer.body);
}

}  // namespace vantrel::app_update
