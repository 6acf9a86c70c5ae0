#include "router/router_error_text.h"

#include "core/system_error.h"

#include <QRegularExpression>
#include <QString>

#include <vector>

namespace tolvane {
namespace {

QString Cause(const QString& english) {
    const std::string text = english.toStdString();
    if (const int error = SystemErrorIn(text))
        return QString::fromStdString(SystemErrorJapanese(error));
    return QStringLiteral("原因不明のエラー");
}

// "5 s" or "300 ms" as the window says it.
QString Duration(const QString& number, const QString& unit) {
    return number + (unit == QLatin1String("ms") ? QStringLiteral("ミリ秒") : QStringLiteral("秒"));
}

struct TRule {
    const char* Pattern;
    QString (*Say)(const QRegularExpressionMatch& m);
};

// In the order the link's texts are told apart: the more particular first.
const TRule kRules[] = {
    {R"re(^No connection to the router at (.+) within (\d+) (s|ms)$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーター（%1）に%2以内に接続できませんでした")
             .arg(m.captured(1), Duration(m.captured(2), m.captured(3)));
     }},
    {R"re(^No connection to the router at (.+?): (.+)$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーター（%1）に接続できません：%2").arg(m.captured(1), Cause(m.captured(2)));
     }},
    {R"re(^The router did not complete its reply within (\d+) (s|ms)$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターの応答が%1以内に終わりませんでした")
             .arg(Duration(m.captured(1), m.captured(2)));
     }},
    {R"re(^The router name (.+) could not be resolved: .*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターの名前「%1」からアドレスを引けません").arg(m.captured(1));
     }},
    {R"re(^TOLVANE_LOOPBACK_ONLY=1: the router (?:address|name) (\S+) (?:is not|resolves to).*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("TOLVANE_LOOPBACK_ONLY=1 のため、このコンピューターの外（%1）には送りません")
             .arg(m.captured(1));
     }},
    {R"re(^The connection to the router failed: the router reset the connection$)re",
     [](const QRegularExpressionMatch&) { return QStringLiteral("ルーターが接続をリセットしました"); }},
    {R"re(^The connection to the router failed: (.+)$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターとの通信に失敗しました：%1").arg(Cause(m.captured(1)));
     }},
    {R"re(^The router's reply is larger than (\d+) bytes$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターの応答が大きすぎます（%1バイト超）").arg(m.captured(1));
     }},
    {R"re(^The router answered with a redirection \(status (\d+)\).*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターが別の場所への転送（HTTP "
                               "%1）を返しました。パスワードを別のアドレスに送らないよう、転送には従いません")
             .arg(m.captured(1));
     }},
    {R"re(^Another request to the router is still in progress$)re",
     [](const QRegularExpressionMatch&) { return QStringLiteral("前の要求がまだ終わっていません"); }},
    {R"re(^Cannot (?:open|read) the request body file (.+): .*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("要求の本文ファイル「%1」を読めません").arg(m.captured(1));
     }},
    {R"re(^The router address has no host$)re",
     [](const QRegularExpressionMatch&) { return QStringLiteral("ルーターのアドレスが空です"); }},
    {R"re(^The router address holds control characters$)re",
     [](const QRegularExpressionMatch&) {
         return QStringLiteral("ルーターのアドレスに制御文字が含まれています");
     }},
    {R"re(^The router address does not begin with "http://": .*$)re",
     [](const QRegularExpressionMatch&) {
         return QStringLiteral("ルーターのアドレスが「http://」で始まっていません");
     }},
    {R"re(^The router address "(.*)" holds a path; .*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral(
                    "ルーターのアドレス「%"
                    "1」にパスが含まれています。ホスト名と、コロンの後にポート番号だけを書いてください")
             .arg(m.captured(1));
     }},
    {R"re(^The router address "(.*)" opens a bracket and does not close it$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターのアドレス「%1」の角かっこが閉じていません").arg(m.captured(1));
     }},
    {R"re(^In the router address "(.*)" only a colon and the port may follow the bracketed IPv6 address$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral(
                    "ルーターのアドレス「%1」の角かっこの後に書けるのは、コロンとポート番号だけです")
             .arg(m.captured(1));
     }},
    {R"re(^The router address "(.*)" holds more than one colon; .*$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターのアドレス「%1」にコロンが複数あります。IPv6アドレスは [::1]:8080 "
                               "のように角かっこで囲んでください")
             .arg(m.captured(1));
     }},
    {R"re(^The router address "(.*)" has brackets around something other than an IPv6 address$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターのアドレス「%1」の角かっこの中がIPv6アドレスではありません")
             .arg(m.captured(1));
     }},
    {R"re(^The port "(.*)" in the router address is not a whole number$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターのアドレスのポート「%1」が整数ではありません").arg(m.captured(1));
     }},
    {R"re(^The port (\d+) in the router address is out of range$)re",
     [](const QRegularExpressionMatch& m) {
         return QStringLiteral("ルーターのアドレスのポート %1 が範囲（1～65535）の外です").arg(m.captured(1));
     }},
};

} // namespace

std::string RouterErrorJapanese(std::string_view message) {
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    static const auto compiled = [] {
        std::vector<QRegularExpression> out;
        for (const TRule& rule : kRules)
            out.emplace_back(QString::fromUtf8(rule.Pattern));
        return out;
    }();
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        if (const QRegularExpressionMatch match = compiled[i].match(text); match.hasMatch())
            return kRules[i].Say(match).toStdString();
    }
    return {};
}

} // namespace tolvane
