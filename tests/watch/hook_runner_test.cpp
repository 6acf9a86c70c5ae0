#include "test_paths.h"

#include "watch/hook_runner.h"
#include "watch/status_json.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

// The variables a hook is given, one a line, sorted (the program's own environment aside).
const QByteArray kPrintVariables =
    "env | grep -E '^TOLVANE_(EVENT|STATE|PREVIOUS_STATE|CATEGORY|ADDRESS|DOWN_SECONDS)=' | sort";

// Hooks live in a folder of the tester's own: under /tmp, which others may write to, every
// one would be refused.
QString HookDirTemplate() {
    return QStringLiteral(TOLVANE_BINARY_DIR "/hook-test-XXXXXX");
}

class THookRunnerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Settings = Dir.filePath(QStringLiteral("meskudo.ini"));
        Write(Settings, "[Settings]\n");
        QFile::setPermissions(Settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QObject::connect(&Runner, &THookRunner::Logged, [this](const QString& line) { Log << line; });
        QObject::connect(&Runner, &THookRunner::Ended, [this] { ++Ends; });
    }

    QString Script(const char* name, const QByteArray& body) {
        const QString path = Dir.filePath(QString::fromLatin1(name));
        Write(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    static void Write(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Runs the event loop until the runner has ended that many runs (bounded, so a broken
    // runner fails the test instead of hanging it).
    void WaitForEnds(int count) {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&Runner, &THookRunner::Ended, &loop, [&] {
            if (Ends >= count)
                loop.quit();
        });
        bound.start(60000);
        if (Ends < count)
            loop.exec();
        ASSERT_GE(Ends, count) << "the runner did not end its runs";
    }
    void Configure(const QString& program, int timeoutMs = 30000, int maxQueued = 8) {
        Runner.Configure({program, Settings, timeoutMs, maxQueued});
    }

    static TAnnouncement BackUp() {
        TAnnouncement a;
        a.Event = TLineEvent::LineUp;
        a.State = "通信中";
        a.PreviousState = "未通信";
        a.Category = TLineCategory::Up;
        a.Address = "203.0.113.7";
        a.DownSeconds = 754;
        a.Check.Kind = TOutcomeKind::Success;
        a.Check.StateIndex = 4;
        a.Check.Category = TLineCategory::Up;
        a.Check.StateName = "通信中";
        a.Check.Address = "203.0.113.7";
        return a;
    }

    QTemporaryDir Dir{HookDirTemplate()};
    QString Settings;
    THookRunner Runner;
    QStringList Log;
    int Ends = 0;
};

TEST_F(THookRunnerTest, EnvironmentAndInput) {
    const QString out = Dir.filePath(QStringLiteral("env.txt"));
    const QString in = Dir.filePath(QStringLiteral("stdin.txt"));
    Configure(Script("hook", kPrintVariables + " > '" + out.toUtf8() + "'\ncat > '" + in.toUtf8() +
                                 "'\necho \"$#\" >> '" + out.toUtf8() + "'\n"));
    Runner.Run(BackUp());
    WaitForEnds(1);
    EXPECT_EQ(Read(out).toStdString(),
              std::string("TOLVANE_ADDRESS=203.0.113.7\nTOLVANE_CATEGORY=2\nTOLVANE_DOWN_SECONDS=754\n"
                          "TOLVANE_EVENT=line-up\nTOLVANE_PREVIOUS_STATE=未通信\nTOLVANE_STATE=通信中\n"
                          "0\n")); // and no arguments
    EXPECT_EQ(
        Read(in),
        QByteArray(
            R"({"address":"203.0.113.7","category":2,"command":"status","index":4,"outcome":"success","state":"通信中"})"
            "\n"));
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log[0].endsWith(QStringLiteral("終了コード：0"))) << Log[0].toStdString();
}

TEST_F(THookRunnerTest, EventsWithoutALineState) {
    const QString out = Dir.filePath(QStringLiteral("env.txt"));
    Configure(Script("hook", kPrintVariables + " > '" + out.toUtf8() + "'\n"));
    TAnnouncement a;
    a.Event = TLineEvent::RouterUnreachable;
    a.PreviousState = "通信中";
    a.Check.Kind = TOutcomeKind::Error;
    a.Check.Message = "refused";
    Runner.Run(a);
    WaitForEnds(1);
    EXPECT_EQ(
        Read(out).toStdString(),
        std::string("TOLVANE_ADDRESS=\nTOLVANE_CATEGORY=\nTOLVANE_DOWN_SECONDS=\n"
                    "TOLVANE_EVENT=router-unreachable\nTOLVANE_PREVIOUS_STATE=通信中\nTOLVANE_STATE=\n"));
}

// The internet's events name their kind and the internet's state; the line's never carry it.
TEST(HookEnvironment, InternetEventsNameTheInternetsState) {
    TAnnouncement a;
    a.Event = TLineEvent::InternetDown;
    a.Internet = TInternetState::Down;
    a.State = "通信中";
    a.Category = TLineCategory::Up;
    a.PreviousState = "internet-up";
    const QProcessEnvironment internet = HookEnvironment(a, {});
    EXPECT_EQ(internet.value(QStringLiteral("TOLVANE_EVENT")), QStringLiteral("internet-down"));
    EXPECT_EQ(internet.value(QStringLiteral("TOLVANE_INTERNET")), QStringLiteral("internet-down"));
    EXPECT_EQ(internet.value(QStringLiteral("TOLVANE_CATEGORY")), QStringLiteral("2"));
    a.Internet.reset();
    a.Event = TLineEvent::LineUp;
    EXPECT_FALSE(HookEnvironment(a, {}).contains(QStringLiteral("TOLVANE_INTERNET")));
}

TEST_F(THookRunnerTest, ExitStatusAndFirstErrorLine) {
    Configure(Script("hook", "echo 'no route to the printer' >&2\necho 'second line' >&2\nexit 3\n"));
    Runner.Run(BackUp());
    WaitForEnds(1);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_TRUE(Log[0].endsWith(QStringLiteral("終了コード：3 no route to the printer")))
        << Log[0].toStdString();
}

TEST_F(THookRunnerTest, EndedAtTheTimeBoundWithWhatItStarted) {
    const QString pidFile = Dir.filePath(QStringLiteral("child.pid"));
    Configure(Script("hook", "sleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n"), 500);
    Runner.Run(BackUp());
    WaitForEnds(1);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_EQ(Log[0], QStringLiteral(" フックが30秒で終わらないため止めました"));
    const pid_t child = Read(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    // The child is gone too (or only a zombie left for its new parent to reap), once the
    // signal has been delivered.
    QByteArray stat;
    for (int i = 0; i < 100; ++i) {
        stat = Read(QStringLiteral("/proc/%1/stat").arg(child));
        if (stat.isEmpty() || stat.contains(") Z "))
            break;
        QThread::msleep(50);
    }
    EXPECT_TRUE(stat.isEmpty() || stat.contains(") Z ")) << stat.toStdString();
    EXPECT_TRUE(Runner.Idle());
}

TEST_F(THookRunnerTest, RefusedOnceWhenOthersCouldChangeTheSettings) {
    const QString marker = Dir.filePath(QStringLiteral("ran"));
    const QString hook = Script("hook", "touch '" + marker.toUtf8() + "'\n");
    struct TCase {
        const char* What;
        QFileDevice::Permissions File;
        QFileDevice::Permissions Folder;
        bool Runs;
    } cases[] = {
        {"safe", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, true},
        {"file group-writable", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, false},
        {"folder writable by others", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteOther |
             QFileDevice::ExeOther,
         false},
    };
    for (const TCase& c : cases) {
        QFile::remove(marker);
        Log.clear();
        Ends = 0;
        QFile::setPermissions(Settings, c.File);
        QFile::setPermissions(Dir.path(), c.Folder);
        Configure(QString());
        Configure(hook); // a new configuration may say its refusal again
        Runner.Run(BackUp());
        Runner.Run(BackUp());
        if (c.Runs) {
            WaitForEnds(2);
            EXPECT_TRUE(QFile::exists(marker)) << c.What;
            EXPECT_EQ(Log.size(), 2) << c.What;
        } else {
            EXPECT_TRUE(Runner.Idle()) << c.What;
            ASSERT_EQ(Log.size(), 1) << c.What; // said once
            EXPECT_TRUE(Log[0].contains(QStringLiteral("書き換えられます"))) << c.What;
        }
    }
    QFile::setPermissions(Dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(marker)); // the refused runs never started

    Log.clear();
    Configure(QStringLiteral("hook.sh"));
    Runner.Run(BackUp());
    Runner.Run(BackUp());
    EXPECT_EQ(Log, QStringList{QStringLiteral(" フックを実行しません：絶対パスではありません")});
}

TEST_F(THookRunnerTest, OneAtATimeFromABoundedQueue) {
    const QString out = Dir.filePath(QStringLiteral("order.txt"));
    Configure(Script("hook", "echo \"start $TOLVANE_DOWN_SECONDS\" >> '" + out.toUtf8() +
                                 "'\nsleep 0.2\necho \"end $TOLVANE_DOWN_SECONDS\" >> '" + out.toUtf8() +
                                 "'\n"),
              30000, 2);
    for (int i = 1; i <= 5; ++i) {
        TAnnouncement a = BackUp();
        a.DownSeconds = i;
        Runner.Run(a);
    }
    WaitForEnds(3);
    // The first runs; 2 and 3 wait and are pushed out by 4 and 5.
    EXPECT_EQ(Read(out), QByteArray("start 1\nend 1\nstart 4\nend 4\nstart 5\nend 5\n"));
    EXPECT_EQ(Log.count(QStringLiteral(" フックの待ちが多すぎるため、いちばん古いものを取りやめました")), 2);
    EXPECT_TRUE(Runner.Idle());
}

TEST_F(THookRunnerTest, AProgramThatCannotStartIsLoggedAndTheNextRuns) {
    const QString marker = Dir.filePath(QStringLiteral("ran"));
    // Missing: refused before any start.
    Configure(Dir.filePath(QStringLiteral("missing")));
    Runner.Run(BackUp());
    EXPECT_TRUE(Runner.Idle());
    EXPECT_EQ(
        Log,
        QStringList{QStringLiteral(" フックを実行しません：%1 がありません").arg(Dir.filePath("missing"))});
    // Safe to run, but its interpreter is not there: the start fails, said in the window's words.
    Log.clear();
    const QString noInterpreter = Dir.filePath(QStringLiteral("no-interpreter"));
    Write(noInterpreter, "#!/nonexistent/interpreter\n");
    QFile::setPermissions(noInterpreter,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Configure(noInterpreter);
    Runner.Run(BackUp());
    WaitForEnds(1);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_EQ(
        Log[0],
        QStringLiteral(
            " フックを起動できません：%1（プログラムか、その1行目で指定されたインタープリターがありません）")
            .arg(noInterpreter));
    Configure(Script("hook", "touch '" + marker.toUtf8() + "'\n"));
    Runner.Run(BackUp());
    WaitForEnds(2);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(THookRunnerTest, CrashIsSaidWithItsSignal) {
    Configure(Script("hook", "kill -TERM $$\n"));
    Runner.Run(BackUp());
    WaitForEnds(1);
    EXPECT_EQ(Log, QStringList{QStringLiteral(" フックが異常終了しました（シグナル 15）")});
}

// A hook others could replace would run their program as the user: refused, once, with the
// path at fault, whether the file, a folder on its path or a link's target is open to others
// or someone else's.
TEST_F(THookRunnerTest, RefusedWhenOthersCouldReplaceTheProgram) {
    const QString marker = Dir.filePath(QStringLiteral("ran"));
    const QByteArray body = "touch '" + marker.toUtf8() + "'\n";
    const auto mode = [](const QString& path, mode_t bits) {
        ASSERT_EQ(::chmod(QFile::encodeName(path), bits), 0);
    };
    const bool root = ::geteuid() == 0;
    struct TCase {
        const char* What;
        std::function<QString()> Make;  // the hook's path
        std::function<QString()> Fault; // the path the refusal names; empty: it runs
        const char* Reason;
    };
    QString folder;
    const auto subfolder = [&](const char* name, mode_t bits) {
        folder = Dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QDir().mkpath(folder));
        mode(folder, bits);
        return folder;
    };
    const auto hookIn = [&](const QString& where, mode_t bits) {
        const QString path = where + QStringLiteral("/hook");
        Write(path, "#!/bin/sh\n" + body);
        mode(path, bits);
        return path;
    };
    const TCase cases[] = {
        {"safe", [&] { return hookIn(subfolder("safe", 0700), 0700); }, [] { return QString(); }, ""},
        {"file writable by anyone", [&] { return hookIn(subfolder("open-file", 0700), 0777); },
         [&] { return folder + "/hook"; }, " をグループか他のユーザーが書き換えられます"},
        {"folder writable by anyone", [&] { return hookIn(subfolder("open-folder", 0777), 0700); },
         [&] { return folder; }, " をグループか他のユーザーが書き換えられます"},
        // As /tmp: nobody but the owner may replace the user's own file in it.
        {"sticky folder writable by anyone", [&] { return hookIn(subfolder("sticky", 01777), 0700); },
         [] { return QString(); }, ""},
        {"folder writable by its group", [&] { return hookIn(subfolder("group-folder", 0770), 0700); },
         [&] { return folder; }, " をグループか他のユーザーが書き換えられます"},
        {"link to a group-writable file",
         [&] {
             const QString target = hookIn(subfolder("target", 0700), 0770);
             const QString link = subfolder("links", 0700) + QStringLiteral("/hook");
             EXPECT_TRUE(QFile::link(target, link));
             return link;
         },
         [&] { return Dir.filePath("target/hook"); }, " をグループか他のユーザーが書き換えられます"},
        {"link to a safe file",
         [&] {
             const QString target = hookIn(subfolder("safe-target", 0700), 0700);
             const QString link = subfolder("safe-links", 0700) + QStringLiteral("/hook");
             EXPECT_TRUE(QFile::link(target, link));
             return link;
         },
         [] { return QString(); }, ""},
        {"not executable", [&] { return hookIn(subfolder("plain", 0700), 0600); },
         [&] { return folder + "/hook"; }, " は実行できるファイルではありません"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(marker);
        Log.clear();
        Ends = 0;
        const QString hook = c.Make();
        const QString fault = c.Fault();
        Configure(hook);
        Runner.Run(BackUp());
        Runner.Run(BackUp());
        if (fault.isEmpty()) {
            WaitForEnds(2);
            EXPECT_TRUE(QFile::exists(marker));
            continue;
        }
        EXPECT_TRUE(Runner.Idle());
        EXPECT_EQ(Log, QStringList{QStringLiteral(" フックを実行しません：") + fault +
                                   QString::fromUtf8(c.Reason)});
        EXPECT_EQ(HookRefusal(hook, Settings).value_or(QString()),
                  " フックを実行しません：" + fault + QString::fromUtf8(c.Reason));
        EXPECT_FALSE(QFile::exists(marker));
    }
    // Another user's file or folder; only root can make one to try.
    if (!root)
        return;
    const QString owned = hookIn(subfolder("nobody-file", 0755), 0755);
    ASSERT_EQ(::chown(QFile::encodeName(owned), 65534, 65534), 0);
    EXPECT_EQ(HookRefusal(owned, Settings).value_or(QString()),
              " フックを実行しません：" + owned + " の所有者が自分でも root でもありません");
    // A name in a sticky folder that someone else took first.
    const QString taken = hookIn(subfolder("sticky-taken", 01777), 0755);
    ASSERT_EQ(::chown(QFile::encodeName(taken), 65534, 65534), 0);
    EXPECT_EQ(HookRefusal(taken, Settings).value_or(QString()),
              " フックを実行しません：" + taken + " の所有者が自分でも root でもありません");
    const QString ownedFolder = subfolder("nobody-folder", 0755);
    const QString inside = hookIn(ownedFolder, 0755);
    ASSERT_EQ(::chown(QFile::encodeName(ownedFolder), 65534, 65534), 0);
    EXPECT_EQ(HookRefusal(inside, Settings).value_or(QString()),
              " フックを実行しません：" + ownedFolder + " の所有者が自分でも root でもありません");
}

} // namespace
} // namespace tolvane
