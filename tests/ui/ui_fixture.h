#pragma once

#include "core/cp932.h"
#include "router/router_link.h"
#include "ui/form1.h"
#include "ui/tray_layer.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// A transport that sends nothing: it records each request and lets the test deliver its
// outcome. Addresses in its requests (192.168.0.1 included) are never contacted.
class TFakeHttp : public TRouterLink {
public:
    struct TRequest {
        std::string Method;
        std::string Url;
        THeaderInfo Credentials;
        std::string Body; // bytes of the body file at the moment of the POST
        bool WindowVisible = false;
    };

    QWidget* Window = nullptr; // whose visibility a request notes
    std::vector<TRequest> Requests;

    void Get(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials, QObject*,
             TResultHandlers handlers) override {
        Start("GET", BaseUrl(router.Text()) + std::string(page), credentials, {}, std::move(handlers));
    }
    void Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
              const QString& bodyFile, QObject*, TResultHandlers handlers) override {
        QFile file(bodyFile);
        std::string body;
        if (file.open(QIODevice::ReadOnly))
            body = file.readAll().toStdString();
        Start("POST", BaseUrl(router.Text()) + std::string(page), credentials, body, std::move(handlers));
    }
    bool Busy() const override { return Pending.has_value(); }
    int LastStatusCode() const override { return 0; }

    void Succeed(const std::string& page = {}) {
        const TResultHandlers handlers = Take();
        handlers.OnSuccess(LastCmd, page);
    }
    void Fail() {
        const TResultHandlers handlers = Take();
        handlers.OnFailure(LastCmd);
    }
    void Error(const std::string& message = "refused") {
        const TResultHandlers handlers = Take();
        handlers.OnError(message);
    }

private:
    void Start(const char* method, const std::string& url, const THeaderInfo& credentials, std::string body,
               TResultHandlers handlers) {
        if (Pending) {
            handlers.OnError("busy");
            return;
        }
        Requests.push_back({method, url, credentials, std::move(body), Window && Window->isVisible()});
        LastCmd = std::string(method) == "GET" ? CmdGet : CmdPost;
        Pending = std::move(handlers);
    }
    TResultHandlers Take() {
        if (!Pending)
            throw std::logic_error("no request in flight");
        TResultHandlers handlers = std::move(*Pending);
        Pending.reset();
        return handlers;
    }

    std::optional<TResultHandlers> Pending;
    int LastCmd = CmdGet;
};

class TFakeTray : public TTrayLayer {
public:
    struct TCall {
        TNotifyMessage Message;
        TNotifyIconData Data;
    };
    std::vector<TCall> Calls;
    bool Available = true;
    std::function<void(TNotifyMessage)> OnCall;

    bool NotifyIcon(TNotifyMessage message, const TNotifyIconData& data) override {
        Calls.push_back({message, data});
        if (OnCall)
            OnCall(message);
        return true;
    }
    bool TrayAvailable() override { return Available; }
    void SetMenu(QMenu* menu) override { Menu = menu; }
    QMenu* Menu = nullptr;
    void ShowMessage(const QString& title, const QString& text) override {
        Notifications << title + QStringLiteral("|") + text;
    }
    QStringList Notifications;
};

// A window with temporary files, the fake transport, the fake tray and a recorded error
// report, at a fixed time of day.
struct TFormFixture {
    QTemporaryDir Dir;
    TFakeHttp Http;
    TFakeTray Tray;
    QStringList Errors;
    int Quits = 0;
    // The answer to "quit without saving?", and how often it was asked.
    bool QuitUnsaved = false;
    int QuitUnsavedAsked = 0;
    std::function<void()> WhileAsking; // runs while the question is open
    std::unique_ptr<TForm1> Form;

    QString Path(const QString& name) const { return Dir.filePath(name); }
    QString SettingsFile() const { return Path(QStringLiteral("meskudo.ini")); }

    void WriteSettings(const QByteArray& text) {
        QFile file(SettingsFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the settings fixture");
        file.write(text);
    }

    TForm1Options Options() {
        TForm1Options options;
        options.ExecutablePath = Path(QStringLiteral("meskudo"));
        options.SettingsFile = SettingsFile();
        options.KeyDir = Path(QStringLiteral("keys"));
        options.Http = &Http;
        options.Tray = &Tray;
        options.ReportError = [this](const QString& message) { Errors << message; };
        options.Clock = [] { return QTime(9, 5, 7); };
        options.Quit = [this] { ++Quits; };
        options.AskQuitUnsaved = [this] {
            ++QuitUnsavedAsked;
            if (WhileAsking)
                WhileAsking();
            return QuitUnsaved;
        };
        return options;
    }

    // A window with its controls built, for tests that look at them without showing it.
    TForm1& Create(TForm1Options options) {
        Form = std::make_unique<TForm1>(std::move(options));
        Form->MakeControls();
        return *Form;
    }
    // The window after its start-up sequence, with the first check left in flight.
    TForm1& Create() { return CreateStarted(Options()); }
    TForm1& CreateStarted(TForm1Options options) {
        options.RunFormCreate = false;
        Form = std::make_unique<TForm1>(std::move(options));
        Http.Window = Form.get();
        Form->FormCreate();
        return *Form;
    }

    ~TFormFixture() { Form.reset(); }
};

// A status page as the router sends it (CP932), the state name between the two captions.
inline std::string StatusPage(const std::string& stateUtf8) {
    return Utf8ToCp932(
        "<html><body><table><tr><td>回線状態</td><td><b>" + stateUtf8 +
        "</b></td></tr><tr><td>割当IPアドレス</td><td>192.0.2.7</td></tr></table></body></html>");
}

} // namespace tolvane::test
