#pragma once

#include <QString>

#include <optional>

namespace tolvane::sim {

struct TSimOptions {
    int Port = 0; // 0: any free port
    QString PortFile;
    QString User = QStringLiteral("root");
    QString Password = QStringLiteral("password");
    int State = 6; // 未通信
    double StepSeconds = 1.0;
    QString RecordFile;
    bool NeverUp = false; // a connect walks ダイヤル中 -> 認証中 -> 未通信: the line never comes up

    // Misbehaviour; all off by default.
    int DelayMs = 0;
    int Status = 0; // non-zero: every router request is answered with this code
    bool CloseWithoutReply = false;
    bool WrongContentLength = false;
    bool NeverClose = false;
    bool NoReply = false;
    int TrickleBytesPerSecond = 0; // 0: send at full speed
    int HugeBodyMb = 0;
    bool GarbageStatus = false;
};

struct TParseResult {
    std::optional<TSimOptions> Options; // empty on error or --help
    bool Help = false;
    QString Error; // what is wrong with the command line
};

TParseResult ParseSimOptions(const QStringList& arguments);
QString SimUsage();

// 1-7 for a state given by its index or its name (UTF-8), or 0.
int ParseStateArgument(const QString& text);

} // namespace tolvane::sim
