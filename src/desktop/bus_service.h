#pragma once

#include "core/check_outcome.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <optional>

namespace tolvane {

inline constexpr char kBusServiceName[] = "org.tolvane.Meskudo";
inline constexpr char kBusObjectPath[] = "/org/tolvane/Meskudo";
inline constexpr char kBusInterface[] = "org.tolvane.Meskudo1";
inline constexpr char kBusErrorBusy[] = "org.tolvane.Meskudo1.Error.Busy";
inline constexpr char kBusErrorFailed[] = "org.tolvane.Meskudo1.Error.Failed";

// What the bus service asks of the program (TBusLink: its line monitor, and its window where
// it has one). The Start calls begin a request and return at once; a request that could not be
// started leaves RequestBusy() false and its error comes back later as an ended outcome, as for
// the window's own commands. They may throw std::exception (a request body file that cannot be
// written).
class TBusWindow {
public:
    virtual ~TBusWindow() = default;
    virtual bool RequestBusy() const = 0;
    virtual void StartCheck() = 0;
    virtual void StartConnect() = 0;
    virtual void StartDisconnect() = 0;
    virtual void ShowWindow() = 0;
};

// The object /org/tolvane/Meskudo with interface org.tolvane.Meskudo1 (the adaptor is
// generated from data/org.tolvane.Meskudo1.xml). It keeps the last check's state for the
// properties and tells the bus when they change.
class TBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(QString State READ StateName)
    Q_PROPERTY(int StateIndex READ Index)
    Q_PROPERTY(int Category READ CategoryValue)
    Q_PROPERTY(QString Address READ WanAddress)
    Q_PROPERTY(qlonglong LastCheck READ LastCheckMs)
    Q_PROPERTY(double Availability24h READ Availability)
    Q_PROPERTY(QString Internet READ InternetState)
    Q_PROPERTY(double InternetRoundTrip READ InternetRoundTripSeconds)
    Q_PROPERTY(double InternetLoss READ InternetLossShare)
public:
    explicit TBusService(QObject* parent = nullptr);
    ~TBusService() override;

    // What the methods act on; calls that come before it is set fail with Failed.
    void SetWindow(TBusWindow* window) { Window = window; }
    // Puts the object on the connection; false with the reason when the path is taken.
    bool Register(const QDBusConnection& connection, QString* error = nullptr);

    // What each request came to (the line monitor's outcomes).
    void CheckEnded(const TCheckOutcome& outcome);
    void PostEnded(const TCheckOutcome& outcome);
    // From the history; -1 while not known.
    void SetAvailability24h(double share);
    // From the probing: its state's name ("" while off), the round trip in seconds and the loss
    // as a share (-1 while not known).
    void SetInternet(const QString& state, double roundTripSeconds, double loss);

    QString StateName() const { return State; }
    int Index() const { return StateIndexValue; }
    int CategoryValue() const { return CategoryNumber(LineCategory); }
    QString WanAddress() const { return Address; }
    qlonglong LastCheckMs() const { return LastCheck; }
    double Availability() const { return Availability24h; }
    QString InternetState() const { return Internet; }
    double InternetRoundTripSeconds() const { return InternetRoundTrip; }
    double InternetLossShare() const { return InternetLoss; }

public slots:
    void Check();
    void Connect();
    void Disconnect();
    void ShowWindow();

signals:
    void StateChanged(int index, const QString& state, int category);
    void InternetChanged(const QString& state);

private:
    enum class TRequest { Check, Connect, Disconnect };
    void Start(TRequest request);
    void AnswerPending(bool check, const TCheckOutcome& outcome);
    void SendPropertiesChanged(const QVariantMap& changed);

    TBusWindow* Window = nullptr;
    std::optional<QDBusConnection> Connection;
    QString State;
    int StateIndexValue = -1;
    TLineCategory LineCategory = TLineCategory::Down;
    QString Address;
    qlonglong LastCheck = 0;
    double Availability24h = -1;
    QString Internet;
    double InternetRoundTrip = -1;
    double InternetLoss = -1;
    // A call whose request ended before it was sent: answered with the error it ended with.
    struct TPendingCall {
        QDBusMessage Call;
        bool Check = false;
    };
    std::optional<TPendingCall> Pending;
};

} // namespace tolvane
