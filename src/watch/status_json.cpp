#include "watch/status_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace tolvane {

QByteArray StatusJson(const TCheckOutcome& check) {
    QJsonObject object;
    object.insert(QStringLiteral("command"), QStringLiteral("status"));
    object.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeKindName(check.Kind)));
    switch (check.Kind) {
    case TOutcomeKind::Success:
        object.insert(QStringLiteral("index"), check.StateIndex);
        object.insert(QStringLiteral("category"), CategoryNumber(check.Category));
        // No known state: no name, as the command line says it.
        object.insert(QStringLiteral("state"), check.StateIndex < 0
                                                   ? QJsonValue()
                                                   : QJsonValue(QString::fromStdString(check.StateName)));
        object.insert(QStringLiteral("address"), check.Address.empty()
                                                     ? QJsonValue()
                                                     : QJsonValue(QString::fromStdString(check.Address)));
        break;
    case TOutcomeKind::Failure:
        break;
    case TOutcomeKind::Error:
        object.insert(QStringLiteral("message"), QString::fromStdString(check.Message));
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace tolvane
