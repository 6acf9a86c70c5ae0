#pragma once

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace tolvane {

class TStatusNotifierItem;

// The record handed to the tray layer for the notification icon, filled before every call.
struct TNotifyIconData {
    std::uint32_t Size = 0;            // 88, the size of the shell's version 1 record
    QPointer<QWidget> Window;          // receives the icon's mouse events as TTrayCallbackEvent
    std::uint32_t Id = 0;              // 1
    std::uint32_t Flags = 0;           // message, icon and tip fields valid
    std::uint32_t CallbackMessage = 0; // the message number the window recognises
    QIcon Icon;                        // the application icon at the moment of the call
    std::string Tip;                   // CP932 bytes, at most kTrayTipBytes
};

inline constexpr std::uint32_t kNotifyIconDataSize = 88;
inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr std::uint32_t kNotifyIconFlags = 7; // message | icon | tip
inline constexpr std::uint32_t kTrayCallbackMessage = 1124;
inline constexpr std::size_t kTrayTipBytes = 63; // the 64-byte tip field less its terminating zero

// The tip for a text: its CP932 bytes, cut to kTrayTipBytes where no character is split.
std::string TrayTip(const QString& text);

// The mouse events the icon reports, numbered like the window messages they stand for.
enum TTrayMouseEvent : std::uint32_t {
    TrayLeftButtonDown = 513,
    TrayLeftButtonDoubleClick = 515,
    TrayRightButtonDown = 516,
    TrayMiddleButtonDown = 519,
};

enum class TNotifyMessage { Add = 0, Modify = 1, Delete = 2 };

// Posted to the record's window for every mouse event on the icon.
class TTrayCallbackEvent : public QEvent {
public:
    TTrayCallbackEvent(std::uint32_t message, std::uint32_t mouseEvent)
        : QEvent(EventType()), Message(message), MouseEvent(mouseEvent) {}
    static QEvent::Type EventType();

    const std::uint32_t Message;
    const std::uint32_t MouseEvent;
};

// Add, modify and delete of the one notification icon; the window does not look at results.
class TTrayLayer {
public:
    virtual ~TTrayLayer() = default;
    virtual bool NotifyIcon(TNotifyMessage message, const TNotifyIconData& data) = 0;
    // Whether the desktop has a tray that can show the icon now.
    virtual bool TrayAvailable() = 0;
    // A desktop notification from the icon (shown only while the icon is present).
    virtual void ShowMessage(const QString& title, const QString& text) = 0;
    // The icon's menu, for trays that show an application's menu themselves.
    virtual void SetMenu(QMenu* menu) = 0;

    // Called when a tray comes or goes, after the icon has moved (set by the window).
    std::function<void()> TrayChanged;
};

// The real tray. Where a StatusNotifierItem tray is on the session bus (on X or Wayland), the
// icon is an item of our own there, which hands the menu to the tray to open at the icon;
// otherwise, on X, it is Qt's tray icon in the XEmbed tray. The icon follows the desktop: a
// StatusNotifierItem tray that comes later takes it, and when that tray goes the icon goes back
// to the XEmbed tray if there is one. Qt's tray icon is made only when it is first needed,
// since Qt picks its tray backend then. Qt reports a left press as Trigger and a right press as
// Context; double clicks and the middle button come through as the events they are, so the
// window can ignore them.
class TSystemTrayLayer : public QObject, public TTrayLayer {
    Q_OBJECT
public:
    explicit TSystemTrayLayer(QObject* parent = nullptr);
    ~TSystemTrayLayer() override;

    bool NotifyIcon(TNotifyMessage message, const TNotifyIconData& data) override;
    bool TrayAvailable() override;
    void ShowMessage(const QString& title, const QString& text) override;
    void SetMenu(QMenu* menu) override;

private:
    TStatusNotifierItem* Item();
    bool XEmbedPossible() const;
    // Puts the icon where the desktop can show it now, or takes it away.
    void Place();
    void ItemAvailabilityChanged();
    void Forward(std::uint32_t event);

    TStatusNotifierItem* Sni = nullptr;
    bool SniChecked = false;
    QSystemTrayIcon* XEmbed = nullptr;
    QPointer<QMenu> Menu;
    bool Wanted = false; // between add and delete
    QIcon Icon;
    QString Tip;
    QString MessageText; // shown in the item's tip while MessageEnd runs
    QTimer MessageEnd;
    QPointer<QWidget> Window;
    std::uint32_t CallbackMessage = 0;
};

} // namespace tolvane
