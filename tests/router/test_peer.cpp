#include "test_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/socket.h>

namespace tolvane::test {

TTestPeer::TTestPeer(TPeerScript script, const QHostAddress& at) : Script(std::move(script)) {
    connect(&Server, &QTcpServer::newConnection, this, &TTestPeer::OnNewConnection);
    if (!Server.listen(at))
        ADD_FAILURE() << "test peer cannot listen: " << Server.errorString().toStdString();
}

std::string TTestPeer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/";
}

TRouterAddress TTestPeer::Address() const {
    return TRouterAddress::Parse("127.0.0.1:" + std::to_string(Port()));
}

bool TTestPeer::RequestComplete() const {
    const qsizetype headerEnd = Data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    qsizetype length = 0;
    const qsizetype at = Data.left(headerEnd).indexOf("\r\nContent-Length: ");
    if (at >= 0) {
        const qsizetype from = at + 18;
        length = Data.mid(from, Data.indexOf("\r\n", from) - from).toLongLong();
    }
    return Data.size() >= headerEnd + 4 + length;
}

bool TTestPeer::WaitForRequest() {
    return QTest::qWaitFor([this] { return RequestComplete(); }, kWaitMs);
}

void TTestPeer::Release() {
    Script.Hold = false;
    if (RequestComplete())
        SendReply();
}

void TTestPeer::OnNewConnection() {
    while (QTcpSocket* socket = Server.nextPendingConnection()) {
        ++ConnectionCount;
        Socket = socket;
        Data.clear();
        Replied = false;
        connect(socket, &QTcpSocket::readyRead, this, &TTestPeer::OnReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TTestPeer::OnReadyRead() {
    if (!Socket)
        return;
    Data.append(Socket->readAll());
    if (!Script.Hold && RequestComplete())
        SendReply();
}

void TTestPeer::SendReply() {
    if (!Socket || Replied)
        return;
    Replied = true;
    Socket->write(Script.Reply);
    if (Script.Reset) {
        Socket->flush();
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(Socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Socket->abort();
    } else if (Script.Close) {
        Socket->disconnectFromHost();
    }
}

TResultHandlers TRecorder::Handlers() {
    return {[this](int cmd, const std::string& body) {
                Entries.push_back({'S', cmd, body});
            },
            [this](int cmd) {
                Entries.push_back({'F', cmd, {}});
            },
            [this](const std::string& message) {
                Entries.push_back({'E', -1, message});
            }};
}

bool TRecorder::Wait() {
    return QTest::qWaitFor([this] { return !Entries.empty(); }, kWaitMs);
}

void TRecorder::Settle() {
    QTest::qWait(100);
    QCoreApplication::processEvents();
}

void TInTempDir::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    PreviousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
}

void TInTempDir::TearDown() {
    QDir::setCurrent(PreviousDir);
}

QByteArray TInTempDir::ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void TInTempDir::WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace tolvane::test
