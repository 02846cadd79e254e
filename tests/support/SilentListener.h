#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rozpakuj::test {

// A listener on loopback that takes a connection and never answers it: a
// client attaching there waits for good. (An archive that is a named pipe is
// refused before anything is sent, so it no longer stalls a restore.)
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        for (const int fd : {accepted_, fd_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Q_DISABLE_COPY_MOVE(SilentListener)

    // 0 when no port could be had.
    [[nodiscard]] int port() const { return port_; }
    // True once a client has connected.
    bool tryAccept() {
        if (accepted_ < 0)
            accepted_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted_ >= 0;
    }

private:
    int fd_ = -1;
    int accepted_ = -1;
    int port_ = 0;
};

} // namespace rozpakuj::test
