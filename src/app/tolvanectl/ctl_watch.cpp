#include "ctl_watch.h"

#include "ctl_output.h"
#include "ctl_run.h"

#include "core/cp932.h"
#include "core/line_state.h"
#include "core/texts.h"
#include "meskudo1_proxy.h"
#include "router/nmhttp.h"
#include "router/requests.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::ctl {
namespace {

constexpr char kServiceName[] = "org.tolvane.Meskudo";
constexpr char kObjectPath[] = "/org/tolvane/Meskudo";
constexpr char kInterface[] = "org.tolvane.Meskudo1";
// How often an idle watch looks whether its reader has gone (a status bar that quit).
constexpr int kOutputProbeMs = 1000;

int SignalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
    errno = saved;
}

// A pipe whose reader has gone reports an error condition to poll(); a terminal or a file
// never does.
bool OutputClosed(std::FILE* out) {
    pollfd probe{::fileno(out), 0, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLERR | POLLHUP)) != 0;
}

// The running meskudo's PropertiesChanged, handed to a function. Qt D-Bus connects a bus
// signal only to a slot named by its signature.
class TPropertiesListener : public QObject {
    Q_OBJECT
public:
    std::function<void(const QVariantMap& changed)> OnChanged;

public slots:
    void Changed(const QString& interface, const QVariantMap& changed, const QStringList& /*invalidated*/) {
        if (interface == QLatin1String(kInterface) && OnChanged)
            OnChanged(changed);
    }
};

// What the followed meskudo says of the line, as its properties hold it.
struct TFollowed {
    int Index = -1;
    QString State;
    QString Address;

    // Takes the properties a map names; true when one of them was there.
    bool Take(const QVariantMap& properties) {
        bool any = false;
        if (const auto it = properties.find(QStringLiteral("StateIndex")); it != properties.end())
            Index = it->toInt(), any = true;
        if (const auto it = properties.find(QStringLiteral("State")); it != properties.end())
            State = it->toString(), any = true;
        if (const auto it = properties.find(QStringLiteral("Address")); it != properties.end())
            Address = it->toString(), any = true;
        return any;
    }
};

class TWatch {
public:
    TWatch(const TCtlOptions& options, const TRouterTarget& target, std::FILE* out)
        : Options(options), Target(target), Out(out) {}

    int Run() {
        if (!WatchSignals())
            return kExitError;
        QObject::connect(&OutputProbe, &QTimer::timeout, &Context, [this] {
            if (OutputClosed(Out))
                End();
        });
        OutputProbe.start(kOutputProbeMs);
        PollTimer.setSingleShot(true);
        QObject::connect(&PollTimer, &QTimer::timeout, &Context, [this] { CheckNow(); });
        // No reply header file: nothing reads it, and the current folder is no place for one.
        Http.Header.clear();

        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            Bus = bus;
            auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kServiceName), *Bus,
                                                    QDBusServiceWatcher::WatchForOwnerChange, &Context);
            QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, &Context,
                             [this](const QString&, const QString&, const QString& owner) {
                                 if (owner.isEmpty())
                                     Poll();
                                 else
                                     Follow();
                             });
        }
        if (Bus && Bus->interface()->isServiceRegistered(QString::fromLatin1(kServiceName)))
            Follow();
        else
            Poll();
        if (!Ended)
            QCoreApplication::exec();
        return kExitSuccess;
    }

private:
    bool WatchSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0)
            return false;
        auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &Context);
        QObject::connect(notifier, &QSocketNotifier::activated, &Context, [this] { End(); });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        // A closed pipe shows as a failed write, not as a signal that ends the program.
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }

    void End() {
        if (Ended)
            return;
        Ended = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }

    // Two states that print the same are no change, whichever source they came from.
    void Print(const TWatchLine& line) {
        if (Ended || (Last && Last->SameAs(line, Options.Json)))
            return;
        Last = line;
        const QByteArray bytes = line.Render(QDateTime::currentDateTime(), Options.Json);
        if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), Out) !=
                static_cast<std::size_t>(bytes.size()) ||
            std::fflush(Out) != 0)
            End();
    }

    // The running meskudo tells each change; watch asks the router nothing. Its properties
    // change before it signals the state, so the line printed carries the address of the
    // same check.
    void Follow() {
        if (Ended || !Bus)
            return;
        Following = true;
        PollTimer.stop();
        Proxy = std::make_unique<TMeskudoProxy>(QString::fromLatin1(kServiceName),
                                                QString::fromLatin1(kObjectPath), *Bus);
        QObject::connect(Proxy.get(), &TMeskudoProxy::StateChanged, &Context,
                         [this](int index, const QString& state, int) {
                             Followed.Index = index;
                             Followed.State = state;
                             PrintFollowed();
                         });
        Listener = std::make_unique<TPropertiesListener>(); // a new owner: heard anew
        Listener->OnChanged = [this](const QVariantMap& changed) {
            if (Following && Followed.Take(changed))
                PrintFollowed();
        };
        Bus->connect(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                     Listener.get(), SLOT(Changed(QString, QVariantMap, QStringList)));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        call << QString::fromLatin1(kInterface);
        const QDBusMessage reply = Bus->call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            Poll();
            return;
        }
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        Followed = {};
        Followed.Take(properties);
        // A meskudo that has only just started knows nothing yet; what watch printed last
        // stands until its first check says otherwise.
        if (Last && properties.value(QStringLiteral("LastCheck")).toLongLong() == 0)
            return;
        PrintFollowed();
    }

    void PrintFollowed() { Print(LineForState(Followed.Index, Followed.State, Followed.Address)); }

    // No meskudo to follow: watch checks the router itself, the next check an interval after
    // the last one ended.
    void Poll() {
        if (Ended)
            return;
        Following = false;
        Proxy.reset();
        Listener.reset();
        if (!Http.Busy())
            CheckNow();
    }

    void CheckNow() {
        if (Ended || Following)
            return;
        TResultHandlers handlers;
        handlers.OnSuccess = [this](int, const std::string& body) {
            Checked({TCtlOutcome::TKind::Success, body, {}});
        };
        handlers.OnFailure = [this](int) { Checked({TCtlOutcome::TKind::Failure, {}, {}}); };
        handlers.OnError = [this](const std::string& message) {
            Checked({TCtlOutcome::TKind::Error, {}, message});
        };
        SendCheckRequest(Http, Router, Utf8ToCp932(Target.User.toStdString()),
                         Utf8ToCp932(Target.Password.toStdString()), &Context, handlers);
    }

    void Checked(const TCtlOutcome& outcome) {
        // Errors found before sending arrive inside the call; the rest waits for the loop.
        QMetaObject::invokeMethod(
            &Context,
            [this, outcome] {
                if (Ended || Following)
                    return;
                Print(LineForOutcome(outcome));
                PollTimer.start(Options.IntervalSeconds * 1000);
            },
            Qt::QueuedConnection);
    }

    TCtlOptions Options;
    TRouterTarget Target;
    std::FILE* Out;
    QObject Context;
    QTimer OutputProbe;
    QTimer PollTimer;
    TNMHTTP Http;
    TRouterAddress Router = TRouterAddress::Parse(Utf8ToCp932(Target.Address.toStdString()));
    std::optional<QDBusConnection> Bus;
    std::unique_ptr<TMeskudoProxy> Proxy;
    std::unique_ptr<TPropertiesListener> Listener;
    TFollowed Followed;
    std::optional<TWatchLine> Last;
    bool Following = false;
    bool Ended = false;
};

} // namespace

QByteArray TWatchLine::Render(const QDateTime& time, bool json) const {
    if (!json)
        return time.toString(QStringLiteral("HH:mm:ss")).toUtf8() + ' ' + Text + '\n';
    QJsonObject object = Object;
    object.insert(QStringLiteral("time"), time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool TWatchLine::SameAs(const TWatchLine& other, bool json) const {
    return json ? Object == other.Object : Text == other.Text;
}

TWatchLine LineForState(int index, const QString& name, const QString& address) {
    const bool known = index >= 0 && !name.isEmpty();
    TWatchLine line;
    line.Object.insert(QStringLiteral("command"), QStringLiteral("status"));
    line.Object.insert(QStringLiteral("outcome"), QStringLiteral("success"));
    line.Object.insert(QStringLiteral("index"), known ? index : kStateNotFound);
    line.Object.insert(QStringLiteral("category"),
                       CategoryNumber(StateCategory(known ? index : kStateNotFound)));
    line.Object.insert(QStringLiteral("state"), known ? QJsonValue(name) : QJsonValue());
    line.Object.insert(QStringLiteral("address"), address.isEmpty() ? QJsonValue() : QJsonValue(address));
    const QString shown = known ? name : QString::fromUtf8(Utf8(TText::UnknownState));
    line.Text = shown.toUtf8() + " (" + StateMeaning(known ? index : kStateNotFound) + ")";
    return line;
}

TWatchLine LineForOutcome(const TCtlOutcome& outcome) {
    const TCtlReport report = FormatOutcome(TCtlCommand::Status, outcome, true);
    TWatchLine line;
    line.Object = QJsonDocument::fromJson(report.Out).object();
    switch (outcome.Kind) {
    case TCtlOutcome::TKind::Success:
        line.Text = FormatOutcome(TCtlCommand::Status, outcome, false).Out.trimmed();
        break;
    case TCtlOutcome::TKind::Failure:
        line.Text = "the router refused the request (status 400 or above, e.g. wrong credentials)";
        break;
    case TCtlOutcome::TKind::Error:
        line.Text = "error: " + QByteArray::fromStdString(outcome.Message);
        break;
    }
    return line;
}

int RunWatch(const TCtlOptions& options, const TRouterTarget& target, std::FILE* out) {
    TWatch watch(options, target, out);
    return watch.Run();
}

} // namespace tolvane::ctl

#include "ctl_watch.moc"
