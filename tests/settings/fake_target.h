#pragma once

#include "settings/settings.h"

#include <QRect>
#include <QString>
#include <QStringList>

namespace tolvane::testing {

// A window stand-in: it holds the values the settings are read from and written into,
// and records every setter call, in order, as one line of text.
class TFakeTarget : public TSettingsTarget {
public:
    int Top = 100, Left = 100, Height = 342, Width = 506;
    bool Compact = false;
    QString User = QStringLiteral("root"), Pass, Address = QStringLiteral("192.168.0.1"),
            Timer = QStringLiteral("100");
    int ScreenItem = 1;
    bool Normal = true;
    bool Notify = false;
    QRect Bars[2] = {QRect(11, 2, 162, 22), QRect(186, 2, 80, 22)};
    bool BarFloating[2] = {false, false};
    QStringList Calls;
    QStringList Messages;

    int WindowTop() const override { return Top; }
    int WindowLeft() const override { return Left; }
    int WindowHeight() const override { return Height; }
    int WindowWidth() const override { return Width; }
    void SetWindowTop(int top) override { Top = top, Record(QStringLiteral("Top %1").arg(top)); }
    void SetWindowLeft(int left) override { Left = left, Record(QStringLiteral("Left %1").arg(left)); }
    void SetWindowHeight(int height) override {
        Height = height, Record(QStringLiteral("Height %1").arg(height));
    }
    void SetWindowWidth(int width) override { Width = width, Record(QStringLiteral("Width %1").arg(width)); }
    bool HasCompactSize() const override { return Compact; }

    QString UserId() const override { return User; }
    QString Password() const override { return Pass; }
    QString Ip() const override { return Address; }
    QString TimerText() const override { return Timer; }
    int Screen() const override { return ScreenItem; }
    bool NormalMode() const override { return Normal; }
    void SetUserId(const QString& text) override { User = text, Record(QStringLiteral("UserID ") + text); }
    void SetPassword(const QString& text) override {
        Pass = text, Record(QStringLiteral("Password ") + text);
    }
    void SetIp(const QString& text) override { Address = text, Record(QStringLiteral("IP ") + text); }
    void SetTimerText(const QString& text) override { Timer = text, Record(QStringLiteral("Timer ") + text); }
    // Records what it is given; the real group clamps.
    void SetScreen(int item) override { ScreenItem = item, Record(QStringLiteral("Screen %1").arg(item)); }
    void SetNormalMode(bool normal) override {
        Normal = normal, Record(QStringLiteral("Normal %1").arg(normal ? 1 : 0));
    }

    bool NotifyStateChange() const override { return Notify; }
    void SetNotifyStateChange(bool on) override {
        Notify = on, Record(QStringLiteral("Notify %1").arg(on ? 1 : 0));
    }

    QRect ToolBarRect(int toolBar) const override { return Bars[toolBar - 1]; }
    bool ToolBarFloating(int toolBar) const override { return BarFloating[toolBar - 1]; }
    void PlaceToolBar(int toolBar, const QRect& rect, bool floating) override {
        Bars[toolBar - 1] = rect;
        BarFloating[toolBar - 1] = floating;
        Record(QStringLiteral("ToolBar%1 %2,%3 %4x%5 %6")
                   .arg(toolBar)
                   .arg(rect.left())
                   .arg(rect.top())
                   .arg(rect.width())
                   .arg(rect.height())
                   .arg(floating ? QStringLiteral("floating") : QStringLiteral("docked")));
    }

    // Only a target that keeps the feature settings (KeepsFeatures) hands them to a save.
    bool KeepsFeatures = false;
    TFeatureSettings Feats;
    int FeatureLoads = 0;
    const TFeatureSettings* Features() const override { return KeepsFeatures ? &Feats : nullptr; }
    void SetFeatures(const TFeatureSettings& features) override { Feats = features, ++FeatureLoads; }

    void ShowSettingsMessage(const QString& message) override {
        Messages << message;
        Record(QStringLiteral("Message ") + message);
    }

private:
    void Record(const QString& call) { Calls << call; }
};

} // namespace tolvane::testing
