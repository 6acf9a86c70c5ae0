#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QAction;
class QDBusArgument;
class QDBusServiceWatcher;

namespace tolvane {

class TDBusMenu;

// org.kde.StatusNotifierItem's image: width, height and ARGB32 pixels in network byte order.
struct TSniPixmap {
    int Width = 0;
    int Height = 0;
    QByteArray Argb;
};
using TSniPixmaps = QList<TSniPixmap>;

struct TSniToolTip {
    QString IconName;
    TSniPixmaps Pixmaps;
    QString Title;
    QString Text;
};

QDBusArgument& operator<<(QDBusArgument& out, const TSniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& in, TSniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& out, const TSniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& in, TSniToolTip& tip);

// The tray icon of desktops whose tray speaks StatusNotifierItem (KDE Plasma, GNOME with the
// AppIndicator extension, waybar, xfce4-panel...), on X and on Wayland alike.
//
// It follows the desktop's org.kde.StatusNotifierWatcher on the session bus: Available() says
// whether one is there with a host, AvailabilityChanged tells when that changes, and a shown
// item registers again with a watcher that comes back. A watcher that goes counts as gone only
// once it has stayed away for a while, so that a restarting panel does not count.
//
// Shown, the item is on a bus connection of its own, so that hiding it (closing that
// connection) takes it out of every tray. It is a menu (ItemIsMenu) and exports its menu, so
// that the host opens that menu at the icon for either button; hosts that ask the item
// instead (Activate, ContextMenu) reach Activated and ContextMenuRequested. New icons and tips
// are told to the hosts only when they differ from what they have.
class TStatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ CategoryProperty)
    Q_PROPERTY(QString Id READ IdProperty)
    Q_PROPERTY(QString Title READ TitleProperty)
    Q_PROPERTY(QString Status READ StatusProperty)
    Q_PROPERTY(int WindowId READ WindowIdProperty)
    Q_PROPERTY(QString IconThemePath READ EmptyText)
    Q_PROPERTY(QDBusObjectPath Menu READ MenuProperty)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenuProperty)
    Q_PROPERTY(QString IconName READ EmptyText)
    Q_PROPERTY(tolvane::TSniPixmaps IconPixmap READ IconPixmapProperty)
    Q_PROPERTY(QString OverlayIconName READ EmptyText)
    Q_PROPERTY(tolvane::TSniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ EmptyText)
    Q_PROPERTY(tolvane::TSniPixmaps AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ EmptyText)
    Q_PROPERTY(tolvane::TSniToolTip ToolTip READ ToolTipProperty)
public:
    static constexpr int kGoneGraceMs = 3000;

    // id and title name the program to the hosts. Without a session bus the item is never
    // available.
    TStatusNotifierItem(QString id, QString title, QObject* parent = nullptr);
    ~TStatusNotifierItem() override;

    // A watcher with a host is on the session bus (asked once, then followed).
    bool Available();
    bool Shown() const { return ItemBus.has_value(); }
    // Puts the item on the bus and registers it; false when the bus cannot be reached.
    bool Show();
    void Hide();

    void SetIcon(const QIcon& icon);
    void SetToolTip(const QString& title, const QString& text = {});
    // The menu the hosts show: these actions in this order (separators included).
    void SetMenu(const QList<QAction*>& actions);
    // The images hosts get for an icon: each size it has, one image a size.
    static TSniPixmaps Pixmaps(const QIcon& icon);

    // Properties
    QString CategoryProperty() const { return QStringLiteral("ApplicationStatus"); }
    QString IdProperty() const { return Id; }
    QString TitleProperty() const { return Title; }
    QString StatusProperty() const { return QStringLiteral("Active"); }
    int WindowIdProperty() const { return 0; }
    QString EmptyText() const { return {}; }
    QDBusObjectPath MenuProperty() const;
    bool ItemIsMenuProperty() const { return Menu != nullptr; }
    TSniPixmaps IconPixmapProperty() const { return IconPixmaps; }
    TSniPixmaps NoPixmaps() const { return {}; }
    TSniToolTip ToolTipProperty() const { return {QString(), {}, TipTitle, TipText}; }

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewMenu();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    // For the program (not on the bus)
    void Activated(int x, int y);
    void ContextMenuRequested(int x, int y);
    void SecondaryActivated(int x, int y);
    void AvailabilityChanged();

private slots:
    // The watcher's StatusNotifierHostRegistered.
    void HostCame();

private:
    void Follow();
    void WatcherCame();
    void WatcherWent();
    void AskHost(bool wait);
    void Register();
    void SetAvailable(bool available);

    QString Id;
    QString Title;
    TSniPixmaps IconPixmaps;
    qint64 IconKey = 0;
    QString TipTitle;
    QString TipText;
    TDBusMenu* Menu = nullptr;

    bool Following = false;
    bool WatcherThere = false;
    bool HostThere = false;
    bool AvailableNow = false;
    QDBusServiceWatcher* WatcherWatch = nullptr;
    QTimer GoneGrace;
    std::optional<QDBusConnection> ItemBus;
    int Connections = 0;
};

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::TSniPixmap)
Q_DECLARE_METATYPE(tolvane::TSniToolTip)
