#pragma once

#include "router/nmhttp.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::test {

// What the loopback router does once a whole request (header and Content-Length body) is in.
struct TPeerScript {
    QByteArray Reply;   // sent as it is
    bool Close = true;  // close the connection after the reply
    bool Reset = false; // end with a TCP reset instead of an orderly close
    bool Hold = false;  // answer only when Release() is called
};

// A router stand-in on 127.0.0.1 that records the bytes of every request.
class TTestPeer : public QObject {
public:
    explicit TTestPeer(TPeerScript script = {}, const QHostAddress& at = QHostAddress::LocalHost);

    quint16 Port() const { return Server.serverPort(); }
    std::string BaseUrl() const;    // "http://127.0.0.1:PORT/"
    TRouterAddress Address() const; // 127.0.0.1:PORT
    const QByteArray& Received() const { return Data; }
    int Connections() const { return ConnectionCount; }
    bool RequestComplete() const;
    bool WaitForRequest();
    void Release();

private:
    void OnNewConnection();
    void OnReadyRead();
    void SendReply();

    TPeerScript Script;
    QTcpServer Server;
    QPointer<QTcpSocket> Socket;
    QByteArray Data;
    int ConnectionCount = 0;
    bool Replied = false;
};

// Records every outcome a request delivers.
struct TRecorder {
    struct TEntry {
        char Kind; // 'S'uccess, 'F'ailure, 'E'rror
        int Cmd;
        std::string Text; // body or message
    };
    std::vector<TEntry> Entries;

    TResultHandlers Handlers();
    bool Wait();   // until the first outcome
    void Settle(); // lets stray events run, to show that no second outcome follows
};

// Every test runs in a fresh current directory, where the reply header file is written.
class TInTempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString Path(const QString& name) const { return Dir.filePath(name); }
    static QByteArray ReadAll(const QString& path);
    static void WriteFile(const QString& path, const QByteArray& bytes);

    QTemporaryDir Dir;
    QString PreviousDir;
};

inline constexpr int kWaitMs = 20000;

} // namespace tolvane::test
