#include "ctl_output.h"

#include "core/line_state.h"
#include "core/texts.h"
#include "text/qt_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::ctl {

const char* StateMeaning(int index) {
    switch (index) {
    case 1:
        return "not set up";
    case 2:
        return "dialling";
    case 3:
        return "authenticating";
    case 4:
        return "line up";
    case 5:
        return "disconnecting";
    case 6:
        return "line down";
    case 7:
        return "cannot connect: charge limit reached";
    default:
        return "unknown state";
    }
}

TCtlReport FormatOutcome(TCtlCommand command, const TCtlOutcome& outcome, bool json) {
    using TKind = TCtlOutcome::TKind;
    TCtlReport report;
    QJsonObject object;
    object.insert(QStringLiteral("command"), QString::fromLatin1(CommandName(command)));
    object.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeKindName(outcome.Kind)));
    switch (outcome.Kind) {
    case TKind::Success: {
        report.ExitCode = kExitSuccess;
        if (command != TCtlCommand::Status) {
            report.Out = QByteArray(CommandName(command)) + ": the router accepted the request\n";
            break;
        }
        TLineStateTable table;
        FillStateNames(table);
        const int index = ReadStatePage(table, outcome.Body);
        const QString name = index == kStateNotFound ? QString() : FromUtf8(StateName(table, index));
        object.insert(QStringLiteral("index"), index);
        object.insert(QStringLiteral("category"), CategoryNumber(StateCategory(index)));
        object.insert(QStringLiteral("state"), name.isNull() ? QJsonValue() : QJsonValue(name));
        const std::string address = ExtractWanAddress(outcome.Body);
        object.insert(QStringLiteral("address"),
                      address.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(address)));
        const QString shown = name.isNull() ? Text(TText::UnknownState) : name;
        report.Out = shown.toUtf8() + " (" + StateMeaning(index) + ")\n";
        break;
    }
    case TKind::Failure:
        report.ExitCode = kExitFailure;
        report.Out = QByteArray(CommandName(command)) +
                     ": the router refused the request (status 400 or above, e.g. wrong credentials)\n";
        break;
    case TKind::Error:
        report.ExitCode = kExitError;
        object.insert(QStringLiteral("message"), QString::fromStdString(outcome.Message));
        report.Err = "tolvanectl: " + QByteArray(CommandName(command)) + ": " +
                     QByteArray::fromStdString(outcome.Message) + "\n";
        break;
    }
    if (json) {
        report.Out = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        report.Err.clear();
    }
    return report;
}

} // namespace tolvane::ctl
