#include "internet/bus_followers.h"
#include "settings/settings_place.h"

#include <optional>

namespace tolvane {
namespace {

TBusFollowers LoadBusModule(const QString& moduleDir, QString* error) {
    const TModuleEntry module = LoadModuleEntry(kBusModuleName, kBusFactoryName,
                                                QStringLiteral("the system bus module"), moduleDir, error);
    const auto get = reinterpret_cast<TGetBusFollowers>(module.Entry);
    TBusFollowers followers;
    if (get && !get(kBusInterfaceVersion, &followers))
        *error = QStringLiteral("%1 was built for another version of the program").arg(module.Path);
    return followers;
}

} // namespace

TBusFollowers ModuleBusFollowers(std::function<void(const QString&)> log, QString moduleDir) {
    struct TShared {
        std::function<void(const QString&)> Log;
        QString Dir;
        std::optional<TBusFollowers> Loaded;

        const TBusFollowers& Get() {
            if (!Loaded) {
                QString error;
                Loaded = LoadBusModule(Dir, &error);
                if (!error.isEmpty() && Log)
                    Log(error + QStringLiteral(": probing goes on without logind's sleep signal and "
                                               "NetworkManager's opinion"));
            }
            return *Loaded;
        }
    };
    auto shared = std::make_shared<TShared>(TShared{std::move(log), std::move(moduleDir), std::nullopt});
    TBusFollowers makers;
    makers.Sleep = [shared](TSleepCallback callback) -> std::unique_ptr<TBusFollower> {
        const TBusFollowers& module = shared->Get();
        return module.Sleep ? module.Sleep(std::move(callback)) : nullptr;
    };
    makers.Nm = [shared](TNmCallback callback) -> std::unique_ptr<TBusFollower> {
        const TBusFollowers& module = shared->Get();
        return module.Nm ? module.Nm(std::move(callback)) : nullptr;
    };
    return makers;
}

} // namespace tolvane
