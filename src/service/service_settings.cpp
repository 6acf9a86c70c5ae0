#include "service/service_settings.h"

#include "history/history_store.h"
#include "settings/export_settings.h"
#include "settings/settings_place.h"

#include <QFileInfo>

namespace tolvane {
namespace {

// The window's loader, with nothing but the keys a program without a window uses.
class THeadlessTarget : public TSettingsTarget {
public:
    explicit THeadlessTarget(TServiceSettings& settings) : S(settings) {}

    int WindowTop() const override { return 0; }
    int WindowLeft() const override { return 0; }
    int WindowHeight() const override { return 0; }
    int WindowWidth() const override { return 0; }
    void SetWindowTop(int) override {}
    void SetWindowLeft(int) override {}
    void SetWindowHeight(int) override {}
    void SetWindowWidth(int) override {}
    bool HasCompactSize() const override { return false; }
    QString UserId() const override { return S.UserId; }
    QString Password() const override { return S.Password; }
    QString Ip() const override { return S.Ip; }
    QString TimerText() const override { return S.TimerText; }
    int Screen() const override { return -1; }
    bool NormalMode() const override { return true; }
    void SetUserId(const QString& text) override { S.UserId = text; }
    void SetPassword(const QString& text) override { S.Password = text; }
    void SetIp(const QString& text) override { S.Ip = text; }
    void SetTimerText(const QString& text) override { S.TimerText = text; }
    void SetScreen(int) override {}
    void SetNormalMode(bool) override {}
    bool NotifyStateChange() const override { return false; }
    void SetNotifyStateChange(bool) override {}
    QRect ToolBarRect(int) const override { return {}; }
    bool ToolBarFloating(int) const override { return false; }
    void PlaceToolBar(int, const QRect&, bool) override {}
    void ShowSettingsMessage(const QString& message) override { S.Messages << message; }
    const TFeatureSettings* Features() const override { return &S.Features; }
    void SetFeatures(const TFeatureSettings& features) override { S.Features = features; }

private:
    TServiceSettings& S;
};

} // namespace

TServiceSettings ReadServiceSettings(const QString& iniPath, const QString& keyDir) {
    TServiceSettings settings;
    // The file's state as the router settings tell it (missing and unreadable both load defaults).
    settings.FileState = ReadRouterSettings(iniPath, keyDir).FileState;
    THeadlessTarget target(settings);
    LoadSettings(iniPath, target, keyDir);
    settings.Exports = ReadExportSettings(iniPath, keyDir);
    settings.PasswordFile = ReadPasswordFileSetting(iniPath);
    settings.HistoryFile = QString::fromStdString(HistoryPathFor(
        QFileInfo(iniPath).absoluteFilePath().toStdString(), ReadHistoryFileSetting(iniPath).toStdString()));
    return settings;
}

} // namespace tolvane
