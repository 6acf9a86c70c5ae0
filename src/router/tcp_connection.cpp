#include "router/tcp_connection.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

int TTcpConnection::Connect(const TIpAddress& address) {
    Close();
    Fd = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return errno;
    if (::connect(Fd, address.Data(), address.Size()) != 0 && errno != EINPROGRESS && errno != EINTR) {
        const int error = errno;
        Close();
        return error;
    }
    // Whether it connected at once or goes on in the background, the socket turns writable
    // once the connect is decided; SO_ERROR then says how.
    Connecting = true;
    Reader = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    Reader->setEnabled(false);
    Writer = new QSocketNotifier(Fd, QSocketNotifier::Write, this);
    connect(Reader, &QSocketNotifier::activated, this, [this] {
        if (OnReadable)
            OnReadable();
    });
    connect(Writer, &QSocketNotifier::activated, this, &TTcpConnection::OnWritable);
    return 0;
}

int TTcpConnection::Write(const QByteArray& bytes) {
    Pending += bytes;
    return WritePending();
}

qint64 TTcpConnection::Read(char* into, qint64 size) {
    ssize_t count;
    do {
        count = ::recv(Fd, into, static_cast<std::size_t>(size), 0);
    } while (count < 0 && errno == EINTR);
    return count;
}

void TTcpConnection::Close() {
    // A notifier must let go of the descriptor before it is closed. The notifiers go later:
    // this may run inside one of their own signals.
    for (QSocketNotifier** notifier : {&Reader, &Writer}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    Connecting = false;
    Pending.clear();
    Written = 0;
}

void TTcpConnection::OnWritable() {
    int error = 0;
    if (Connecting) {
        socklen_t size = sizeof error;
        if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error == 0) {
            Connecting = false;
            Writer->setEnabled(false); // until something is left to write
            Reader->setEnabled(true);
            if (OnConnected)
                OnConnected();
            return;
        }
    } else {
        error = WritePending();
    }
    if (error != 0) {
        Close();
        if (OnFailed)
            OnFailed(error);
    }
}

int TTcpConnection::WritePending() {
    while (Written < Pending.size()) {
        // MSG_NOSIGNAL: a connection the router has dropped answers EPIPE, not SIGPIPE.
        const ssize_t sent = ::send(Fd, Pending.constData() + Written,
                                    static_cast<std::size_t>(Pending.size() - Written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent < 0)
            return errno;
        Written += sent;
    }
    if (Written == Pending.size()) {
        Pending.clear();
        Written = 0;
    }
    Writer->setEnabled(!Pending.isEmpty());
    return 0;
}

} // namespace tolvane
