#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// Desktop notifications through org.freedesktop.Notifications on the session bus, each one
// replacing the one before, with the program's name and icon. Where no notification service
// answers (no session bus, or none on it), the text goes to the fallback instead (the tray
// icon's balloon). Calls never wait: the bus answers later.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    using TFallback = std::function<void(const QString& title, const QString& body)>;

    TDesktopNotifier(QString appName, QImage icon, TFallback fallback, QObject* parent = nullptr);

    void Show(const QString& title, const QString& body);

signals:
    // The service took a notification (id) or did not (0, the fallback was used).
    void Delivered(uint id);

private:
    struct TNote {
        QString Title;
        QString Body;
    };
    void Send(const TNote& note);

    QString AppName;
    QImage Icon;
    TFallback Fallback;
    uint LastId = 0;
    bool Waiting = false;        // a call is on its way: the next one must know its id to replace it
    std::optional<TNote> Queued; // the newest note that came meanwhile
};

} // namespace tolvane
