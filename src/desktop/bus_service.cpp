#include "desktop/bus_service.h"

#include "meskudo1_adaptor.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <exception>
#include <utility>

namespace tolvane {

TBusService::TBusService(QObject* parent) : QObject(parent) {
    new TMeskudoAdaptor(this);
}

TBusService::~TBusService() {
    if (Connection)
        Connection->unregisterObject(QString::fromLatin1(kBusObjectPath));
}

bool TBusService::Register(const QDBusConnection& connection, QString* error) {
    if (!connection.isConnected()) {
        if (error)
            *error = QStringLiteral("not connected to a bus");
        return false;
    }
    Connection = connection;
    if (!Connection->registerObject(QString::fromLatin1(kBusObjectPath), this)) {
        if (error)
            *error = QStringLiteral("the object path %1 is taken: %2")
                         .arg(QString::fromLatin1(kBusObjectPath), Connection->lastError().message());
        Connection.reset();
        return false;
    }
    return true;
}

// A failed check leaves the state unknown: the router was not read, so nothing on the bus
// may go on claiming the line is up.
void TBusService::CheckEnded(const TCheckOutcome& outcome) {
    const bool read = outcome.Kind == TOutcomeKind::Success && outcome.StateIndex >= 0;
    const int index = read ? outcome.StateIndex : -1;
    const QString state = read ? QString::fromStdString(outcome.StateName) : QString();
    const TLineCategory category = read ? outcome.Category : TLineCategory::Down;
    const QString address =
        outcome.Kind == TOutcomeKind::Success ? QString::fromStdString(outcome.Address) : QString();
    QVariantMap changed;
    const bool stateChanged = index != StateIndexValue || state != State || category != LineCategory;
    if (state != State)
        changed.insert(QStringLiteral("State"), State = state);
    if (index != StateIndexValue)
        changed.insert(QStringLiteral("StateIndex"), StateIndexValue = index);
    if (category != LineCategory)
        changed.insert(QStringLiteral("Category"), CategoryNumber(LineCategory = category));
    if (address != Address)
        changed.insert(QStringLiteral("Address"), Address = address);
    if (outcome.TimeMs != LastCheck)
        changed.insert(QStringLiteral("LastCheck"), LastCheck = outcome.TimeMs);
    SendPropertiesChanged(changed);
    if (stateChanged)
        emit StateChanged(StateIndexValue, State, CategoryNumber(LineCategory));
    AnswerPending(true, outcome);
}

void TBusService::PostEnded(const TCheckOutcome& outcome) {
    AnswerPending(false, outcome);
}

void TBusService::SetAvailability24h(double share) {
    if (share == Availability24h)
        return;
    Availability24h = share;
    SendPropertiesChanged({{QStringLiteral("Availability24h"), share}});
}

// The figures change with nearly every round and are not sent (the interface says so): a signal
// for each would wake the bus and every listener once a round.
void TBusService::SetInternet(const QString& state, double roundTripSeconds, double loss) {
    InternetRoundTrip = roundTripSeconds;
    InternetLoss = loss;
    if (state == Internet)
        return;
    Internet = state;
    SendPropertiesChanged({{QStringLiteral("Internet"), Internet}});
    emit InternetChanged(Internet);
}

void TBusService::SendPropertiesChanged(const QVariantMap& changed) {
    if (changed.isEmpty() || !Connection)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kBusObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kBusInterface) << changed << QStringList();
    Connection->send(signal);
}

void TBusService::Check() {
    Start(TRequest::Check);
}

void TBusService::Connect() {
    Start(TRequest::Connect);
}

void TBusService::Disconnect() {
    Start(TRequest::Disconnect);
}

void TBusService::ShowWindow() {
    if (!Window) {
        sendErrorReply(QString::fromLatin1(kBusErrorFailed), QStringLiteral("the program is still starting"));
        return;
    }
    Window->ShowWindow();
}

void TBusService::Start(TRequest request) {
    if (!Window) {
        sendErrorReply(QString::fromLatin1(kBusErrorFailed), QStringLiteral("the program is still starting"));
        return;
    }
    if (Window->RequestBusy() || Pending) {
        sendErrorReply(QString::fromLatin1(kBusErrorBusy),
                       QStringLiteral("a request to the router is in flight; try again when it has ended"));
        return;
    }
    try {
        switch (request) {
        case TRequest::Check:
            Window->StartCheck();
            break;
        case TRequest::Connect:
            Window->StartConnect();
            break;
        case TRequest::Disconnect:
            Window->StartDisconnect();
            break;
        }
    } catch (const std::exception& error) {
        sendErrorReply(
            QString::fromLatin1(kBusErrorFailed),
            QStringLiteral("the request could not be started: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    if (Window->RequestBusy() || !calledFromDBus())
        return;
    // Refused before anything was sent: its outcome, with the reason, follows from the event
    // loop, and the caller gets that reason.
    setDelayedReply(true);
    Pending = TPendingCall{message(), request == TRequest::Check};
}

void TBusService::AnswerPending(bool check, const TCheckOutcome& outcome) {
    if (!Pending || Pending->Check != check || !Connection)
        return;
    const QDBusMessage call = std::exchange(Pending, std::nullopt)->Call;
    if (outcome.Kind == TOutcomeKind::Error)
        Connection->send(call.createErrorReply(QString::fromLatin1(kBusErrorFailed),
                                               QStringLiteral("the request could not be started: %1")
                                                   .arg(QString::fromStdString(outcome.Message))));
    else
        Connection->send(call.createReply());
}

} // namespace tolvane
