#include "vantrel/base/cancel.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

void Cancel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    // A blocked poll() sees the shut-down socket at once; libcurl then asks the progress
    // callback, which sees the flag.
    for (const int socket : sockets_)
        ::shutdown(socket, SHUT_RDWR);
}

int Cancel::open_socket(int domain, int type, int protocol) {
    std::lock_guard lock(mutex_);
    if (cancelled()) {
        errno = ECANCELED;
        return -1;
    }
    const int socket = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (socket >= 0)
        sockets_.insert(socket);
    return socket;
}

int Cancel::close_socket(int socket) {
    std::lock_guard lock(mutex_);
    sockets_.erase(socket);
    return ::close(socket);
}

}  // namespace vantrel
