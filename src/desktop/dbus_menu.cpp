#include "desktop/dbus_menu.h"

#include <QAction>
#include <QBuffer>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <utility>

namespace tolvane {

QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuItem& item) {
    out.beginStructure();
    out << item.Id << item.Properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuItem& item) {
    in.beginStructure();
    in >> item.Id >> item.Properties;
    in.endStructure();
    return in;
}

// The children are variants, each holding a layout: the type is recursive.
QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuLayout& layout) {
    out.beginStructure();
    out << layout.Id << layout.Properties;
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const TDBusMenuLayout& child : layout.Children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuLayout& layout) {
    in.beginStructure();
    in >> layout.Id >> layout.Properties;
    layout.Children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        layout.Children << qdbus_cast<TDBusMenuLayout>(child.variant());
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuItemKeys& keys) {
    out.beginStructure();
    out << keys.Id << keys.Names;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuItemKeys& keys) {
    in.beginStructure();
    in >> keys.Id >> keys.Names;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuEvent& event) {
    out.beginStructure();
    out << event.Id << event.EventId << event.Data << event.Timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuEvent& event) {
    in.beginStructure();
    in >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
    in.endStructure();
    return in;
}

namespace {

QByteArray Png(const QIcon& icon) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(QSize(16, 16), 1.0).toImage().save(&buffer, "PNG");
    return png;
}

} // namespace

void TDBusMenu::RegisterTypes() {
    qDBusRegisterMetaType<TDBusMenuItem>();
    qDBusRegisterMetaType<TDBusMenuItemList>();
    qDBusRegisterMetaType<TDBusMenuLayout>();
    qDBusRegisterMetaType<TDBusMenuItemKeys>();
    qDBusRegisterMetaType<TDBusMenuItemKeysList>();
    qDBusRegisterMetaType<TDBusMenuEvent>();
    qDBusRegisterMetaType<TDBusMenuEventList>();
}

TDBusMenu::TDBusMenu(const QList<QAction*>& actions, QObject* parent) : QObject(parent) {
    for (QAction* action : actions) {
        Actions << action;
        connect(action, &QAction::changed, this, &TDBusMenu::ActionChanged);
    }
}

QString TDBusMenu::TextDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

QString TDBusMenu::Label(const QString& caption) {
    QString label;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c == u'&' && i + 1 < caption.size()) {
            // "&&" is a plain ampersand; "&x" makes x the access key.
            if (caption[i + 1] == u'&')
                label += caption[++i];
            else
                label += u'_';
            continue;
        }
        if (c == u'_')
            label += u'_';
        label += c;
    }
    return label;
}

QVariantMap TDBusMenu::Properties(int id, const QStringList& names) const {
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (Known(id)) {
        const QAction* action = Actions[id - 1];
        if (!action) {
            all.insert(QStringLiteral("visible"), false);
        } else if (action->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
            all.insert(QStringLiteral("visible"), action->isVisible());
        } else {
            all.insert(QStringLiteral("label"), Label(action->text()));
            all.insert(QStringLiteral("enabled"), action->isEnabled());
            all.insert(QStringLiteral("visible"), action->isVisible());
            if (!action->icon().isNull())
                all.insert(QStringLiteral("icon-data"), Png(action->icon()));
        }
    }
    if (names.isEmpty())
        return all;
    QVariantMap some;
    for (const QString& name : names)
        if (all.contains(name))
            some.insert(name, all.value(name));
    return some;
}

uint TDBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                          TDBusMenuLayout& layout) {
    layout = {};
    if (!Known(parentId))
        return Revision;
    layout.Id = parentId;
    layout.Properties = Properties(parentId, propertyNames);
    if (parentId == 0 && recursionDepth != 0)
        for (int id = 1; id <= Actions.size(); ++id)
            layout.Children << TDBusMenuLayout{id, Properties(id, propertyNames), {}};
    return Revision;
}

QList<TDBusMenuItem> TDBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    TDBusMenuItemList items;
    for (int id : ids)
        if (Known(id))
            items << TDBusMenuItem{id, Properties(id, propertyNames)};
    return items;
}

QDBusVariant TDBusMenu::GetProperty(int id, const QString& name) {
    return QDBusVariant(Properties(id, {name}).value(name));
}

void TDBusMenu::Event(int id, const QString& eventId, const QDBusVariant& /*data*/, uint /*timestamp*/) {
    if (eventId != QLatin1String("clicked") || id < 1 || !Known(id))
        return;
    QAction* action = Actions[id - 1];
    if (!action || action->isSeparator() || !action->isEnabled() || !action->isVisible())
        return;
    // The caller has its answer before the command runs (it may open a window of its own).
    QTimer::singleShot(0, action, &QAction::trigger);
}

QList<int> TDBusMenu::EventGroup(const QList<TDBusMenuEvent>& events) {
    QList<int> unknown;
    for (const TDBusMenuEvent& event : events) {
        if (Known(event.Id))
            Event(event.Id, event.EventId, event.Data, event.Timestamp);
        else
            unknown << event.Id;
    }
    return unknown;
}

bool TDBusMenu::AboutToShow(int /*id*/) {
    return false;
}

QList<int> TDBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    for (int id : ids)
        if (!Known(id))
            idErrors << id;
    return {};
}

// Several actions change together after a check: the hosts hear of it once.
void TDBusMenu::ActionChanged() {
    if (std::exchange(ChangePending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        ChangePending = false;
        emit LayoutUpdated(++Revision, 0);
    });
}

} // namespace tolvane
