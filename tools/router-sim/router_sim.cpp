/*
 * Accepts loopback connections and plays the router for them. Each accepted socket gets a
 * connection object that collects one request, passes it to TRouterSim::Handle and sends the
 * returned reply, slowed, altered or withheld as the options say. Handle decides the answer and
 * moves the shared line state, while a single-shot timer carries that state through the later
 * steps of a walk. Everything runs from Qt signals on one event loop, so the state needs no
 * locking, and acting on a request always comes before any misbehaviour in answering it.
 */
#include "router_sim.h"

#include "status_page.h"

#include "core/cp932.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>

namespace tolvane::sim {
namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 1024 * 1024;
// Upper limit for what may wait unsent in a socket at full speed, so a filler of many mebibytes is
// never held in memory as a whole.
constexpr qint64 kWriteBacklog = 256 * 1024;
constexpr qint64 kFillerChunk = 64 * 1024;

std::string ToStd(const QByteArray& bytes) {
    return std::string(bytes.constData(), bytes.size());
}

// Without a line end or with CR LF / LF: browsers post the form line bare, our client with CR LF.
QByteArray WithoutLineEnd(QByteArray body) {
    if (body.endsWith("\r\n"))
        body.chop(2);
    else if (body.endsWith('\n'))
        body.chop(1);
    return body;
}

// One client connection: reads one HTTP/1.0 request, hands it to the router and sends the
// reply in whatever way the misbehaviour options ask for.
class TSimConnection : public QObject {
public:
    // The socket is the parent of this object, so the deleteLater on disconnect frees both. At
    // full speed bytesWritten drives Pump; when trickling, the timer does.
    TSimConnection(TRouterSim& sim, QTcpSocket* socket) : QObject(socket), Sim(sim), Socket(socket) {
        connect(Socket, &QTcpSocket::readyRead, this, &TSimConnection::OnReadyRead);
        connect(Socket, &QTcpSocket::bytesWritten, this, [this] { Pump(false); });
        connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
        connect(&TrickleTimer, &QTimer::timeout, this, [this] { Pump(true); });
    }

private:
    enum class TPhase { Reading, Answering, Done };

    // Runs for each arriving piece and makes no assumption about where the pieces split. HeaderEnd
    // stays -1 until the blank line is found, so the head is parsed once even if the body comes in
    // many parts.
    void OnReadyRead() {
        if (Phase != TPhase::Reading) {
            Socket->readAll(); // one request per connection; the rest is ignored
            return;
        }
        Buffer += Socket->readAll();
        if (HeaderEnd < 0) {
            // Accepts a blank line ended by LF or CR LF, and the earlier one wins so that a blank
            // line in the body is not taken for the end of the head. For "GET / HTTP/1.0\r\n\r\n"
            // the match is at 15, so HeaderEnd is 18, the first body byte.
            const qsizetype lf = Buffer.indexOf("\n\n");
            const qsizetype crlf = Buffer.indexOf("\n\r\n");
            if (lf >= 0 && (crlf < 0 || lf < crlf))
                HeaderEnd = lf + 2;
            else if (crlf >= 0)
                HeaderEnd = crlf + 3;
            if (HeaderEnd < 0) {
                if (Buffer.size() > kMaxHeaderBytes)
                    Answer(Reject(413, "request header too large"));
                return;
            }
            if (!ParseHead()) {
                Answer(Reject(400, "malformed request"));
                return;
            }
        }
        if (Buffer.size() - HeaderEnd < ContentLength)
            return;
        // A request without Content-Length has length 0 and gets here as soon as its head is
        // complete. Bytes beyond the announced length are left out of the body.
        Request.Body = Buffer.mid(HeaderEnd, ContentLength);
        Answer(Sim.Handle(Request));
    }

    // Fills Request and ContentLength from the head; false leads to a 400 reply without the router
    // seeing the request. The request line must be exactly three words separated by single spaces.
    bool ParseHead() {
        const QList<QByteArray> lines = Buffer.left(HeaderEnd).split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        if (words.size() != 3 || words[0].isEmpty() || !words[1].startsWith('/') ||
            !words[2].startsWith("HTTP/"))
            return false;
        Request.Method = words[0];
        Request.Target = words[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            // Lower-casing the name lets the lookups for "content-length" and "authorization"
            // match any spelling. If a header is repeated, the last value stays.
            Request.Headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        if (const auto length = Request.Headers.find("content-length"); length != Request.Headers.end()) {
            bool ok = false;
            ContentLength = length->second.toLongLong(&ok);
            if (!ok || ContentLength < 0)
                return false;
            // 1048576 still passes; 1048577 becomes -1, which the return below turns into a
            // refusal.
            if (ContentLength > kMaxBodyBytes)
                ContentLength = -1;
        }
        return ContentLength >= 0;
    }

    TSimReply Reject(int status, const std::string& text) {
        TSimReply reply;
        reply.Status = status;
        reply.Body = BuildShortPage(status, text);
        return reply;
    }

    // Leaving the Reading phase first makes OnReadyRead discard whatever arrives from now on. The
    // request has already been acted on, so a delayed or withheld reply does not hold back the
    // state change. Replies from Reject are not control replies and so misbehave too.
    void Answer(const TSimReply& reply) {
        Phase = TPhase::Answering;
        const TSimOptions& opts = Sim.Options();
        const bool misbehave = !reply.Control;
        if (misbehave && opts.NoReply)
            return; // keep the connection open and silent until the client gives up
        Reply = reply;
        Misbehave = misbehave;
        const int delay = misbehave ? opts.DelayMs : 0;
        // With this object as context, the pending call is dropped if the client disconnects
        // during the delay.
        if (delay > 0)
            QTimer::singleShot(delay, this, &TSimConnection::Send);
        else
            Send();
    }

    void Send() {
        const TSimOptions& opts = Sim.Options();
        if (Misbehave && opts.CloseWithoutReply) {
            Finish();
            return;
        }
        const qint64 filler = Misbehave ? qint64(opts.HugeBodyMb) * 1024 * 1024 : 0;
        const qint64 bodyLength = qint64(Reply.Body.size()) + filler;
        // Only the announced number is halved: a 1000-byte body is announced as 500, yet all 1000
        // bytes are sent. Filler counts as part of the body.
        const qint64 announced = Misbehave && opts.WrongContentLength ? bodyLength / 2 : bodyLength;
        QByteArray head;
        if (Misbehave && opts.GarbageStatus)
            head = "garbage-instead-of-a-status-line\r\n";
        else
            head = "HTTP/1.0 " + QByteArray::number(Reply.Status) + ' ' + ReasonPhrase(Reply.Status) + "\r\n";
        head += "Server: tolvane-router-sim\r\n";
        head += "Content-Type: " + Reply.ContentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        if (Reply.Status == 401)
            head += "WWW-Authenticate: Basic realm=\"router\"\r\n";
        head += "\r\n";
        Pending = head + QByteArray::fromStdString(Reply.Body);
        FillerLeft = filler;
        if (Misbehave && opts.TrickleBytesPerSecond > 0) {
            // Up to ten small writes a second; below ten bytes a second, one byte per write.
            const int rate = opts.TrickleBytesPerSecond;
            // Rate 4 gives one byte every 250 ms; rate 50 gives 5 bytes every 100 ms. Integer
            // division rounds down, so 25 sends 2 bytes per tick, 20 a second.
            TrickleChunk = rate <= 10 ? 1 : rate / 10;
            TrickleTimer.start(rate <= 10 ? 1000 / rate : 100);
            return;
        }
        Pump(false);
    }

    // Sends as much as the budget allows and returns; the next signal continues from Pending and
    // FillerLeft. The argument tells whether the trickle timer called.
    void Pump(bool trickleTick) {
        // A null Pending means there is nothing to send: Send has not run yet, or the whole reply
        // has been handed over.
        if (Phase != TPhase::Answering || Pending.isNull())
            return;
        const bool trickling = TrickleTimer.isActive();
        // While trickling, bytesWritten also calls in; ignoring those calls keeps the pace with
        // the timer.
        if (trickling != trickleTick)
            return;
        // Full speed tops the socket's buffer up to the limit: with 200 KiB waiting, 56 KiB may be
        // added. At zero or below the loop is skipped until more has gone out.
        qint64 budget = trickling ? TrickleChunk : kWriteBacklog - Socket->bytesToWrite();
        while (budget > 0 && (!Pending.isEmpty() || FillerLeft > 0)) {
            if (Pending.isEmpty()) {
                // Filler is made piece by piece once the head and page are used up, at most 64 KiB
                // and no more than the budget, so each piece goes out in this round.
                const qint64 n = std::min({FillerLeft, kFillerChunk, std::max<qint64>(budget, 1)});
                Pending = QByteArray(n, 'x');
                FillerLeft -= n;
            }
            const qint64 n = std::min<qint64>(budget, Pending.size());
            Socket->write(Pending.constData(), n);
            Pending.remove(0, n);
            budget -= n;
        }
        if (Pending.isEmpty() && FillerLeft == 0) {
            TrickleTimer.stop();
            Pending = QByteArray();
            // With NeverClose the phase stays Answering and closing is left to the client.
            if (!(Misbehave && Sim.Options().NeverClose))
                Finish();
        }
    }

    void Finish() {
        // Set before disconnecting, so that bytesWritten from the remaining buffer finds Pump
        // inactive.
        Phase = TPhase::Done;
        Socket->disconnectFromHost(); // after what is still buffered has gone out
    }

    TRouterSim& Sim;
    QTcpSocket* Socket;
    TPhase Phase = TPhase::Reading;
    QByteArray Buffer;
    qsizetype HeaderEnd = -1;
    qint64 ContentLength = 0;
    TSimRequest Request;
    TSimReply Reply;
    bool Misbehave = false;
    QByteArray Pending;
    qint64 FillerLeft = 0;
    QTimer TrickleTimer;
    qint64 TrickleChunk = 1;
};

} // namespace

TRouterSim::TRouterSim(const TSimOptions& options, QObject* parent)
    : QObject(parent), Opts(options), CurrentState(options.State) {
    StepTimer.setSingleShot(true);
    connect(&StepTimer, &QTimer::timeout, this, &TRouterSim::OnStep);
    connect(&Server, &QTcpServer::newConnection, this, &TRouterSim::OnNewConnection);
}

// The record file is opened before listening, so a bad path fails before any client can connect.
// Append mode keeps the lines of earlier runs.
bool TRouterSim::Start(QString& error) {
    if (!Opts.RecordFile.isEmpty()) {
        RecordFile.setFileName(Opts.RecordFile);
        if (!RecordFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            error = QStringLiteral("cannot open record file %1: %2")
                        .arg(Opts.RecordFile, RecordFile.errorString());
            return false;
        }
    }
    // Loopback only, whatever else the machine has.
    if (!Server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(Opts.Port))) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(Opts.Port).arg(Server.errorString());
        return false;
    }
    return true;
}

void TRouterSim::OnNewConnection() {
    // One signal may stand for several waiting connections, so the queue is drained. The
    // connection object belongs to its socket.
    while (QTcpSocket* socket = Server.nextPendingConnection())
        new TSimConnection(*this, socket);
}

void TRouterSim::SetState(int index) {
    CurrentState = index;
}

// Takes the first step at once and queues the rest, replacing any walk in progress. The list must
// not be empty. With {2, 3, 4} and one second a step, the state is 2 now, 3 after one second and 4
// after two.
void TRouterSim::StartWalk(std::deque<int> steps) {
    SetState(steps.front());
    steps.pop_front();
    PendingSteps = std::move(steps);
    StepTimer.stop();
    if (!PendingSteps.empty())
        StepTimer.start(static_cast<int>(std::lround(Opts.StepSeconds * 1000)));
}

void TRouterSim::OnStep() {
    if (PendingSteps.empty())
        return;
    SetState(PendingSteps.front());
    PendingSteps.pop_front();
    // Started without an argument, the timer reuses the interval set in StartWalk.
    if (!PendingSteps.empty())
        StepTimer.start();
}

// Compares in CP932 bytes, so a client must encode non-ASCII names and passwords that way before
// Base64. Strict decoding makes malformed Base64 a refusal.
bool TRouterSim::CredentialsAccepted(const TSimRequest& request) const {
    const std::string expected =
        Utf8ToCp932(Opts.User.toStdString()) + ":" + Utf8ToCp932(Opts.Password.toStdString());
    const auto header = request.Headers.find("authorization");
    if (header == request.Headers.end())
        return Opts.User.isEmpty() && Opts.Password.isEmpty(); // nothing sent = empty credentials
    const QByteArray& value = header->second;
    if (!value.startsWith("Basic "))
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && ToStd(*decoded) == expected;
}

// The control path is decided first and so skips both the credentials and the forced status. For
// the rest, the order of the tests sets which error wins: forced status, credentials, path, then
// method.
TSimReply TRouterSim::Handle(const TSimRequest& request) {
    TSimReply reply;
    const qsizetype question = request.Target.indexOf('?');
    const QByteArray path = question < 0 ? request.Target : request.Target.left(question);
    const QByteArray query = question < 0 ? QByteArray() : request.Target.mid(question + 1);

    if (path == "/sim/state") {
        reply.Control = true;
        reply.ContentType = "text/plain";
        int set = 0;
        if (query.startsWith("set="))
            set = ParseStateArgument(QString::fromUtf8(query.mid(4)));
        // An unknown query leaves set at 0 just as "set=9" does, so both get 400; only an empty
        // query reads the state.
        if (request.Method != "GET" || (!query.isEmpty() && set == 0)) {
            reply.Status = 400;
            reply.Body = "use GET /sim/state or /sim/state?set=N with N 1-7\n";
        } else {
            if (set != 0) {
                // A walk left running would overwrite the chosen state at its next step.
                StepTimer.stop();
                PendingSteps.clear();
                SetState(set);
            }
            reply.Body = std::to_string(CurrentState) + "\n";
        }
        Record(request, "-", reply.Status);
        return reply;
    }

    // Worked out even when a status is forced, so the record line still shows whether the
    // credentials matched.
    const bool accepted = CredentialsAccepted(request);
    if (Opts.Status != 0) {
        reply.Status = Opts.Status;
        reply.Body = BuildShortPage(reply.Status, "simulated status");
    } else if (!accepted) {
        reply.Status = 401;
        reply.Body = BuildShortPage(401, "認証に失敗しました。");
    } else if (path != "/diag/line.cgi") {
        reply.Status = 404;
        reply.Body = BuildShortPage(404, "not found");
    } else if (request.Method == "GET") {
        reply.Body = BuildStatusPage(CurrentState);
    } else if (request.Method == "POST") {
        const QByteArray form = WithoutLineEnd(request.Body);
        // The whole form is compared as text, so other field orders or extra fields get 400.
        if (form == "SEL_CONNECT=1&CONNECT=TRUE") {
            StartWalk({2, 3, Opts.NeverUp ? 6 : 4});
            reply.Body = BuildShortPage(200, "接続を開始しました。");
        } else if (form == "DISCONNECT=TRUE") {
            StartWalk({5, 6});
            reply.Body = BuildShortPage(200, "切断を開始しました。");
        } else {
            reply.Status = 400;
            reply.Body = BuildShortPage(400, "unknown form");
        }
    } else {
        reply.Status = 405;
        reply.Body = BuildShortPage(405, "method not allowed");
    }
    Record(request, accepted ? "yes" : "no", reply.Status);
    return reply;
}

// Called after the request has taken effect, so a connect is recorded with state=2. Requests
// refused by the connection itself never get here. The flush lets a test read each line while the
// simulator runs.
void TRouterSim::Record(const TSimRequest& request, const char* auth, int status) {
    if (!RecordFile.isOpen())
        return;
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + '\t' +
                            request.Method + '\t' + request.Target + "\tauth=" + auth +
                            "\tstate=" + QByteArray::number(CurrentState) +
                            "\tstatus=" + QByteArray::number(status) + '\n';
    RecordFile.write(line);
    RecordFile.flush();
}

} // namespace tolvane::sim
