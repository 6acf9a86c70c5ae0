#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// Desktop notifications through org.freedesktop.Notifications on the session bus, each one
// replacing the one before, with the program's name, its installed desktop entry and icon
// name, and an image of the state. Where no notification service is there (no session bus,
// none on it, or none could be started), the text goes to the fallback instead (the tray
// icon's balloon). A service that is there but does not answer in time may still show the
// notification later, so nothing else shows it: every message takes one path. Calls never
// wait: the bus answers later.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    using TFallback = std::function<void(const QString& title, const QString& body)>;
    // The names the desktop knows the program by: its entry (org.tolvane.Meskudo.desktop)
    // and its icon in the icon theme.
    static constexpr const char* kDesktopEntry = "org.tolvane.Meskudo";
    static constexpr const char* kIconName = "org.tolvane.Meskudo";
    static constexpr int kDefaultTimeoutMs = 5000;

    TDesktopNotifier(QString appName, TFallback fallback, QObject* parent = nullptr,
                     int timeoutMs = kDefaultTimeoutMs);

    // image: the picture of what is told (sent as it is, at its size).
    void Show(const QString& title, const QString& body, const QImage& image = {});

signals:
    // The service took a notification (id) or was not there (0, the fallback was used).
    void Delivered(uint id);
    // The service did not answer in time; the notification may still come.
    void Unanswered();

private:
    struct TNote {
        QString Title;
        QString Body;
        QImage Image;
    };
    void Send(const TNote& note);
    void UseFallback(const TNote& note);

    QString AppName;
    TFallback Fallback;
    int TimeoutMs;
    uint LastId = 0;
    bool Waiting = false;        // a call is on its way: the next one must know its id to replace it
    std::optional<TNote> Queued; // the newest note that came meanwhile
};

} // namespace tolvane
