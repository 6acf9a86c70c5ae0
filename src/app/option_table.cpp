#include "app/option_table.h"

#include <utility>

namespace tolvane {
namespace {

bool Joins(TOptionValue value) {
    return value == TOptionValue::Joined || value == TOptionValue::NextOrJoined;
}

bool TakesNext(TOptionValue value) {
    return value == TOptionValue::Next || value == TOptionValue::NextOrJoined;
}

TOption EndingFlag(QStringList names, bool& flag) {
    return {std::move(names), TOptionValue::None, "", true, [&flag](const QString&, const QString&) {
                flag = true;
                return QString();
            }};
}

} // namespace

QString ReadOptions(std::span<const TOption> table, const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const TOption* found = nullptr;
        QString name = argument;
        QString value;
        bool joined = false;
        for (const TOption& option : table) {
            if (option.Names.contains(argument) && option.Value != TOptionValue::Joined) {
                found = &option;
                break;
            }
            const qsizetype eq = argument.indexOf(u'=');
            if (eq > 0 && Joins(option.Value) && option.Names.contains(argument.left(eq))) {
                found = &option;
                name = argument.left(eq);
                value = argument.mid(eq + 1);
                joined = true;
                break;
            }
        }
        if (!found)
            return argument.startsWith(u'-') ? QStringLiteral("unknown option '%1'").arg(argument)
                                             : QStringLiteral("unexpected argument '%1'").arg(argument);
        if (!joined && TakesNext(found->Value)) {
            if (++i >= arguments.size())
                return name + u' ' + QLatin1String(found->Missing);
            value = arguments[i];
        }
        if (found->Take) {
            if (QString error = found->Take(name, value); !error.isEmpty())
                return error;
        }
        if (found->Ends)
            return {};
    }
    return {};
}

TOption HelpOption(bool& help) {
    return EndingFlag({QStringLiteral("-h"), QStringLiteral("--help")}, help);
}

TOption VersionOption(bool& version) {
    return EndingFlag({QStringLiteral("--version")}, version);
}

} // namespace tolvane
