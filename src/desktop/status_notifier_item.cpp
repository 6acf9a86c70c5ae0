#include "desktop/status_notifier_item.h"

#include "desktop/dbus_menu.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace tolvane {

QDBusArgument& operator<<(QDBusArgument& out, const TSniPixmap& pixmap) {
    out.beginStructure();
    out << pixmap.Width << pixmap.Height << pixmap.Argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TSniPixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.Width >> pixmap.Height >> pixmap.Argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const TSniToolTip& tip) {
    out.beginStructure();
    out << tip.IconName << tip.Pixmaps << tip.Title << tip.Text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TSniToolTip& tip) {
    in.beginStructure();
    in >> tip.IconName >> tip.Pixmaps >> tip.Title >> tip.Text;
    in.endStructure();
    return in;
}

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/Menu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The watcher is asked once, at the first need of a tray, while the program starts; a
// watcher that does not answer by then is taken to have a host.
constexpr int kHostQueryMs = 1000;

} // namespace

TStatusNotifierItem::TStatusNotifierItem(QString id, QString title, QObject* parent)
    : QObject(parent), Id(std::move(id)), Title(std::move(title)) {
    qDBusRegisterMetaType<TSniPixmap>();
    qDBusRegisterMetaType<TSniPixmaps>();
    qDBusRegisterMetaType<TSniToolTip>();
    TDBusMenu::RegisterTypes();
    GoneGrace.setSingleShot(true);
    GoneGrace.setInterval(kGoneGraceMs);
    connect(&GoneGrace, &QTimer::timeout, this, [this] {
        if (!WatcherThere)
            SetAvailable(false);
    });
}

TStatusNotifierItem::~TStatusNotifierItem() {
    Hide();
}

bool TStatusNotifierItem::Available() {
    Follow();
    return AvailableNow;
}

void TStatusNotifierItem::Follow() {
    if (std::exchange(Following, true))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    WatcherWatch = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(WatcherWatch, &QDBusServiceWatcher::serviceRegistered, this, &TStatusNotifierItem::WatcherCame);
    connect(WatcherWatch, &QDBusServiceWatcher::serviceUnregistered, this, &TStatusNotifierItem::WatcherWent);
    // Qt D-Bus delivers a bus signal only to a slot named by its signature.
    bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(HostCame()));
    WatcherThere = bus.interface()->isServiceRegistered(kWatcher);
    if (WatcherThere)
        AskHost(true);
}

void TStatusNotifierItem::WatcherCame() {
    GoneGrace.stop();
    WatcherThere = true;
    // A new watcher knows nothing of the item: it registers again.
    if (Shown())
        Register();
    AskHost(false);
}

void TStatusNotifierItem::WatcherWent() {
    WatcherThere = false;
    HostThere = false;
    if (AvailableNow)
        GoneGrace.start();
}

void TStatusNotifierItem::HostCame() {
    HostThere = true;
    SetAvailable(WatcherThere);
}

// IsStatusNotifierHostRegistered: a watcher may run before any tray shows its items.
void TStatusNotifierItem::AskHost(bool wait) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kProperties, QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const auto take = [this](const QDBusMessage& reply) {
        // A watcher that cannot tell is taken at its word that it is a tray.
        bool host = true;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            host = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
        HostThere = HostThere || host;
        SetAvailable(WatcherThere && HostThere);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait) {
        take(bus.call(get, QDBus::Block, kHostQueryMs));
        return;
    }
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get, kHostQueryMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [take](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        take(done->reply());
    });
}

void TStatusNotifierItem::SetAvailable(bool available) {
    if (available)
        GoneGrace.stop();
    if (std::exchange(AvailableNow, available) != available)
        emit AvailabilityChanged();
}

bool TStatusNotifierItem::Show() {
    Follow();
    if (Shown())
        return true;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("tolvane-tray-%1").arg(++Connections));
    if (!bus.isConnected() || !bus.registerObject(kItemPath, this,
                                                  QDBusConnection::ExportScriptableSlots |
                                                      QDBusConnection::ExportScriptableSignals |
                                                      QDBusConnection::ExportAllProperties)) {
        QDBusConnection::disconnectFromBus(bus.name());
        return false;
    }
    if (Menu)
        bus.registerObject(kMenuPath, Menu,
                           QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                               QDBusConnection::ExportAllProperties);
    ItemBus = bus;
    Register();
    return true;
}

void TStatusNotifierItem::Hide() {
    if (!ItemBus)
        return;
    const QString name = ItemBus->name();
    ItemBus.reset();
    // The name goes with the connection, and the watcher takes the item out of the trays.
    QDBusConnection::disconnectFromBus(name);
}

void TStatusNotifierItem::Register() {
    if (!ItemBus || !WatcherThere)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << ItemBus->baseService();
    ItemBus->call(call, QDBus::NoBlock);
}

QDBusObjectPath TStatusNotifierItem::MenuProperty() const {
    return QDBusObjectPath(Menu ? kMenuPath : QStringLiteral("/NO_DBUSMENU"));
}

TSniPixmaps TStatusNotifierItem::Pixmaps(const QIcon& icon) {
    QList<int> sides;
    for (const QSize& size : icon.availableSizes())
        if (size.width() == size.height() && !sides.contains(size.width()))
            sides << size.width();
    std::sort(sides.begin(), sides.end());
    TSniPixmaps pixmaps;
    for (int side : sides) {
        const QImage image =
            icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.width() != side || image.height() != side)
            continue;
        TSniPixmap pixmap{side, side, QByteArray(side * side * 4, Qt::Uninitialized)};
        auto* out = reinterpret_cast<quint32*>(pixmap.Argb.data());
        for (int y = 0; y < side; ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < side; ++x)
                *out++ = qToBigEndian(row[x]);
        }
        pixmaps << pixmap;
    }
    return pixmaps;
}

void TStatusNotifierItem::SetIcon(const QIcon& icon) {
    if (icon.cacheKey() == IconKey && !IconPixmaps.isEmpty())
        return;
    IconKey = icon.cacheKey();
    IconPixmaps = Pixmaps(icon);
    if (Shown())
        emit NewIcon();
}

void TStatusNotifierItem::SetToolTip(const QString& title, const QString& text) {
    if (title == TipTitle && text == TipText)
        return;
    TipTitle = title;
    TipText = text;
    if (Shown())
        emit NewToolTip();
}

void TStatusNotifierItem::SetMenu(const QList<QAction*>& actions) {
    delete std::exchange(Menu, nullptr);
    if (!actions.isEmpty())
        Menu = new TDBusMenu(actions, this);
    if (Shown()) {
        ItemBus->unregisterObject(kMenuPath);
        if (Menu)
            ItemBus->registerObject(kMenuPath, Menu,
                                    QDBusConnection::ExportScriptableSlots |
                                        QDBusConnection::ExportScriptableSignals |
                                        QDBusConnection::ExportAllProperties);
        emit NewMenu();
    }
}

void TStatusNotifierItem::Activate(int x, int y) {
    emit Activated(x, y);
}

void TStatusNotifierItem::ContextMenu(int x, int y) {
    emit ContextMenuRequested(x, y);
}

void TStatusNotifierItem::SecondaryActivate(int x, int y) {
    emit SecondaryActivated(x, y);
}

void TStatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

} // namespace tolvane
