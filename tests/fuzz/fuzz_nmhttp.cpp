// Arbitrary bytes as a router's reply to the real client, sent over loopback in arbitrary
// pieces and ended by a close or a reset: the client always ends the request with exactly one
// outcome, and that outcome, the page and the header file agree with the reply reader's
// reading of the same bytes.
#include "router/nmhttp.h"
#include "router/reply_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvane;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Sends the reply in its pieces, one piece per turn of the event loop, then closes or resets.
class TScriptedPeer : public QObject {
public:
    TScriptedPeer() {
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            Socket = Server.nextPendingConnection();
            // Each piece goes out at once, as its own segment.
            Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(Socket, &QTcpSocket::readyRead, this, [this] {
                Request += Socket->readAll();
                if (!Started && Request.contains("\r\n\r\n")) {
                    Started = true;
                    SendNext();
                }
            });
        });
        Check(Server.listen(QHostAddress::LocalHost));
    }

    void Prepare(std::string_view reply, std::string_view sizes, bool reset) {
        Reply = reply;
        Sizes = sizes;
        Reset = reset;
        At = 0;
        Piece = 0;
        Started = false;
        Request.clear();
        if (Socket)
            Socket->deleteLater();
        Socket = nullptr;
    }
    quint16 Port() const { return Server.serverPort(); }

private:
    void SendNext() {
        if (!Socket)
            return;
        if (At < Reply.size()) {
            const std::size_t size = Sizes.empty()
                                         ? Reply.size()
                                         : 1 + static_cast<unsigned char>(Sizes[Piece++ % Sizes.size()]) * 16;
            const std::string_view piece = Reply.substr(At, size);
            Socket->write(piece.data(), static_cast<qint64>(piece.size()));
            Socket->flush();
            At += piece.size();
            QTimer::singleShot(0, this, [this] { SendNext(); });
            return;
        }
        if (Reset) {
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(Socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            Socket->abort();
        } else {
            Socket->disconnectFromHost();
        }
    }

    QTcpServer Server;
    QPointer<QTcpSocket> Socket;
    std::string_view Reply;
    std::string_view Sizes;
    bool Reset = false;
    std::size_t At = 0;
    std::size_t Piece = 0;
    bool Started = false;
    QByteArray Request;
};

struct TWorld {
    QTemporaryDir Dir;
    TScriptedPeer Peer;
    TNMHTTP Http;
};

TWorld* World = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("TOLVANE_LOOPBACK_ONLY", "1");
    static QCoreApplication app(*argc, *argv);
    (void)app;
    World = new TWorld;
    Check(World->Dir.isValid());
    World->Http.Header = World->Dir.filePath(QStringLiteral("header.txt"));
    World->Http.SetBounds(10000, 10000);
    return 0;
}

// The first byte: bit 7 ends the reply with a reset, the low four bits say how many of the
// following bytes are piece sizes; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty())
        return 0;
    const unsigned char control = static_cast<unsigned char>(input[0]);
    const std::size_t count = std::min<std::size_t>(control & 0x0F, input.size() - 1);
    const std::string_view reply = input.substr(1 + count);
    const bool reset = control & 0x80;
    World->Peer.Prepare(reply, input.substr(1, count), reset);

    int outcomes = 0;
    char kind = 0;
    std::string text;
    TResultHandlers handlers;
    handlers.OnSuccess = [&](int, const std::string& body) { ++outcomes, kind = 'S', text = body; };
    handlers.OnFailure = [&](int) { ++outcomes, kind = 'F'; };
    handlers.OnError = [&](const std::string& message) { ++outcomes, kind = 'E', text = message; };
    World->Http.Get("http://127.0.0.1:" + std::to_string(World->Peer.Port()) + "/", {}, nullptr, handlers);
    while (outcomes == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Nothing more may follow.
    QCoreApplication::processEvents();
    // No event loop runs here to delete what the exchange left for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Check(outcomes == 1 && !World->Http.Busy());

    TReplyReader reader;
    std::string lines;
    reader.Feed(reply, [&](std::string_view line) {
        lines.append(line);
        return true;
    });
    lines += reader.Close();
    const int status = reader.Status();
    // A reset is always an error; otherwise only a reply over the cap or a redirection is.
    if (reset) {
        Check(kind == 'E');
        return 0;
    }
    if (kind == 'E') {
        Check(static_cast<qint64>(reply.size()) > TNMHTTP::kMaxReplyBytes ||
              (status >= 299 && status <= 399));
        return 0;
    }
    Check(kind == (status >= 400 ? 'F' : 'S'));
    if (kind == 'S')
        Check(text == reader.Body());
    QFile header(World->Http.Header);
    Check(header.open(QIODevice::ReadOnly));
    Check(header.readAll().toStdString() == lines);
    return 0;
}
