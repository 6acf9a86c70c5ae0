#include "router/loopback_rule.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace tolvane {

bool LoopbackOnly() {
    return qEnvironmentVariable("TOLVANE_LOOPBACK_ONLY") == QLatin1String("1");
}

bool MayLookUpUnderLoopbackRule(const std::string& host) {
    const QString name = QString::fromStdString(host);
    return name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QUrl::toAce(name).isEmpty();
}

const TIpAddress* FirstOffMachine(const std::vector<TIpAddress>& addresses) {
    for (const TIpAddress& address : addresses) {
        if (!address.Loopback())
            return &address;
    }
    return nullptr;
}

} // namespace tolvane
