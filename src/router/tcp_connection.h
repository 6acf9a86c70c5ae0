#pragma once

#include "router/ip_address.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tolvane {

// One TCP connection on a non-blocking socket, watched by the event loop of the thread that
// made it. What happens on it comes through the handlers, always from the event loop, and
// only while the socket is open: Close() silences it at once. The handlers may close it,
// connect it again, or delete it (with deleteLater).
class TTcpConnection : public QObject {
public:
    std::function<void()> OnConnected;
    std::function<void()> OnReadable; // a Read() will not wait
    // The connect, or the writing of what Write() left, failed (errno); the connection is
    // closed by then.
    std::function<void(int error)> OnFailed;

    explicit TTcpConnection(QObject* parent = nullptr) : QObject(parent) {}
    ~TTcpConnection() override { Close(); }

    // Closes what is open and starts connecting. Returns 0, and the outcome comes as
    // OnConnected or OnFailed, or the errno of a connect that failed at once.
    int Connect(const TIpAddress& address);
    // Once connected: hands the bytes to the system as far as it takes them now; the rest
    // goes as the socket drains. Returns 0, or the errno of a write that failed.
    int Write(const QByteArray& bytes);
    // Up to `size` bytes: the count read, 0 at the end of the stream, -1 with errno set
    // (EAGAIN: nothing to read yet).
    qint64 Read(char* into, qint64 size);
    void Close();

private:
    void OnWritable();
    int WritePending();

    int Fd = -1;
    bool Connecting = false;
    QSocketNotifier* Reader = nullptr;
    QSocketNotifier* Writer = nullptr;
    QByteArray Pending; // written from Written on
    qsizetype Written = 0;
};

} // namespace tolvane
