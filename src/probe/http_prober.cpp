#include "probe/http_prober.h"

#include "probe/http_rule.h"
#include "probe/probe_target.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

std::optional<std::size_t> ContentLengthOf(std::string_view line) {
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != name[i])
            return std::nullopt;
    }
    std::size_t value = 0;
    bool digits = false;
    for (const char c : line.substr(name.size())) {
        if (c >= '0' && c <= '9') {
            if (value > (std::size_t{1} << 40))
                return std::nullopt;
            value = value * 10 + static_cast<std::size_t>(c - '0');
            digits = true;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return std::nullopt;
        }
    }
    return digits ? std::optional(value) : std::nullopt;
}

} // namespace

THttpProber::THttpProber(std::string expected) : Expected(std::move(expected)) {
    Connection.OnConnected = [this] { OnConnected(); };
    Connection.OnReadable = [this] { OnReadable(); };
    Connection.OnFailed = [this](int error) { OnFailed(error); };
}

void THttpProber::Start(const TProbeTarget& target, TDone done) {
    Begin(std::move(done));
    Target = target;
    Resolver.Start(target, target.Port, this, [this](TTargetResolver::TResult result) {
        if (!Running())
            return;
        if (result.Answer) {
            Finish(*result.Answer);
            return;
        }
        Addresses = std::move(result.Addresses);
        NextAddress = 0;
        ConnectNext();
    });
}

void THttpProber::Stop() {
    Resolver.Abandon();
    Connection.Close();
    Addresses.clear();
    LastError.clear();
    Connected = false;
    Reply = TReplyReader();
    ContentLength.reset();
}

void THttpProber::ConnectNext() {
    while (NextAddress < Addresses.size()) {
        MarkSent();
        const int error = Connection.Connect(Addresses[NextAddress++]);
        if (error == 0)
            return;
        LastError = std::strerror(error);
    }
    Finish({TAnswerKind::NoAnswer, 0, "no connection: " + LastError});
}

void THttpProber::OnConnected() {
    Connected = true;
    const std::string host = ShownTarget(Target, Target.Port == 80 ? 0 : Target.Port);
    const std::string request = "GET " + Target.Path + " HTTP/1.0\r\nHost: " + host +
                                "\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    if (const int error = Connection.Write(QByteArray::fromStdString(request)))
        OnFailed(error);
}

void THttpProber::OnReadable() {
    char buffer[8192];
    const qint64 count = Connection.Read(buffer, sizeof buffer);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            OnFailed(errno);
        return;
    }
    if (count == 0) {
        Reply.Close();
        Judge(true);
        return;
    }
    Reply.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), [this](std::string_view line) {
        if (Reply.Part() == TReplyReader::TPart::Headers) {
            if (const std::optional<std::size_t> length = ContentLengthOf(line))
                ContentLength = length;
        }
        return true;
    });
    Judge(false);
}

void THttpProber::OnFailed(int error) {
    if (!Connected) {
        LastError = std::strerror(error);
        ConnectNext();
        return;
    }
    Finish({TAnswerKind::NoAnswer, 0, "the connection failed: " + std::string(std::strerror(error))});
}

void THttpProber::Judge(bool closed) {
    const std::string& body = Reply.Body();
    const bool headersDone = Reply.Part() == TReplyReader::TPart::Body;
    if (!closed) {
        // Enough to decide: the expected beginning is in (or already missed), the announced
        // body is complete, or the reply is longer than it can matter.
        const bool enough =
            headersDone &&
            ((!Expected.empty() && (body.size() >= Expected.size() ||
                                    std::string_view(Expected).substr(0, body.size()) != body)) ||
             (ContentLength && body.size() >= *ContentLength) || body.size() >= kMaxBody);
        if (!enough)
            return;
    }
    if (Reply.Status() <= 0 || (!headersDone && !closed)) {
        Finish({TAnswerKind::NoAnswer, 0, "no HTTP reply"});
        return;
    }
    const std::int64_t rtt = SinceSentUs();
    const std::string status = "status " + std::to_string(Reply.Status());
    if (JudgeHttpReply(Reply.Status(), body, Expected) == THttpVerdict::Online)
        Finish({TAnswerKind::Answered, rtt, status});
    else
        Finish({TAnswerKind::LoginPage, rtt, status + ", not the expected reply"});
}

} // namespace tolvane
