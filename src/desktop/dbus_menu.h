#pragma once

#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QDBusArgument;

namespace tolvane {

// com.canonical.dbusmenu's types: an item with its properties, a layout (an item with its
// children, each a variant holding a layout), the names of properties gone, and an event.
struct TDBusMenuItem {
    int Id = 0;
    QVariantMap Properties;
};
using TDBusMenuItemList = QList<TDBusMenuItem>;

struct TDBusMenuLayout {
    int Id = 0;
    QVariantMap Properties;
    QList<TDBusMenuLayout> Children;
};

struct TDBusMenuItemKeys {
    int Id = 0;
    QStringList Names;
};
using TDBusMenuItemKeysList = QList<TDBusMenuItemKeys>;

struct TDBusMenuEvent {
    int Id = 0;
    QString EventId;
    QDBusVariant Data;
    uint Timestamp = 0;
};
using TDBusMenuEventList = QList<TDBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& out, const TDBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& in, TDBusMenuEvent& event);

// A flat menu of actions (separators included) exported as com.canonical.dbusmenu, so that a
// StatusNotifierItem host shows it as its own menu at the icon. Item n is the nth action;
// choosing it triggers the action once the bus call has returned. Any change of an action
// (caption, enabled state) makes the hosts fetch the menu again.
class TDBusMenu : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    explicit TDBusMenu(const QList<QAction*>& actions, QObject* parent = nullptr);
    // The types above, known to Qt D-Bus; before the first registration of the object.
    static void RegisterTypes();

    uint Version() const { return 3; }
    QString TextDirection() const;
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

    // The caption as the menu shows it: "&E" marks the access key, which dbusmenu marks "_E".
    static QString Label(const QString& caption);
    // The properties of item id (0 is the menu itself), all or only those named.
    QVariantMap Properties(int id, const QStringList& names = {}) const;

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                tolvane::TDBusMenuLayout& layout);
    Q_SCRIPTABLE QList<tolvane::TDBusMenuItem> GetGroupProperties(const QList<int>& ids,
                                                                  const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    // (Qt D-Bus finds these types by their full names, not by the names above.)
    Q_SCRIPTABLE QList<int> EventGroup(const QList<tolvane::TDBusMenuEvent>& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<tolvane::TDBusMenuItem>& updatedProps,
                                             const QList<tolvane::TDBusMenuItemKeys>& removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

private:
    bool Known(int id) const { return id >= 0 && id <= Actions.size(); }
    void ActionChanged();

    QList<QPointer<QAction>> Actions;
    uint Revision = 1;
    bool ChangePending = false;
};

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::TDBusMenuItem)
Q_DECLARE_METATYPE(tolvane::TDBusMenuLayout)
Q_DECLARE_METATYPE(tolvane::TDBusMenuItemKeys)
Q_DECLARE_METATYPE(tolvane::TDBusMenuEvent)
