#include "internet/linked_bus_followers.h"
#include "probe/nm_connectivity.h"
#include "sleep/sleep_signal.h"

namespace tolvane {
namespace {

// Holds the Qt D-Bus object that calls back; its connections go with it.
class TLinkedFollower final : public TBusFollower {
public:
    TLinkedFollower(std::unique_ptr<QObject> watch, bool listening)
        : Watch(std::move(watch)), Heard(listening) {}
    bool Listening() const override { return Heard; }

private:
    std::unique_ptr<QObject> Watch;
    bool Heard;
};

} // namespace

TBusFollowers LinkedBusFollowers(std::optional<QDBusConnection> nmBus) {
    TBusFollowers followers;
    followers.Sleep = [](TSleepCallback callback) -> std::unique_ptr<TBusFollower> {
        auto signal = std::make_unique<TSleepSignal>();
        QObject::connect(signal.get(), &TSleepSignal::Sleeping, signal.get(), std::move(callback));
        const bool listening = signal->Listening();
        return std::make_unique<TLinkedFollower>(std::move(signal), listening);
    };
    followers.Nm = [nmBus](TNmCallback callback) -> std::unique_ptr<TBusFollower> {
        const QDBusConnection bus = nmBus.value_or(QDBusConnection::systemBus());
        auto watch = std::make_unique<TNmConnectivityWatch>(bus);
        QObject::connect(watch.get(), &TNmConnectivityWatch::Changed, watch.get(), std::move(callback));
        return std::make_unique<TLinkedFollower>(std::move(watch), bus.isConnected());
    };
    return followers;
}

} // namespace tolvane
