#include "desktop/notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tolvane {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kCallTimeoutMs = 5000;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, pixels.
struct TImageData {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    bool Alpha = true;
    int Bits = 8;
    int Channels = 4;
    QByteArray Pixels;
};

QDBusArgument& operator<<(QDBusArgument& out, const TImageData& image) {
    out.beginStructure();
    out << image.Width << image.Height << image.Stride << image.Alpha << image.Bits << image.Channels
        << image.Pixels;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TImageData& image) {
    in.beginStructure();
    in >> image.Width >> image.Height >> image.Stride >> image.Alpha >> image.Bits >> image.Channels >>
        image.Pixels;
    in.endStructure();
    return in;
}

} // namespace
} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::TImageData)

namespace tolvane {

TDesktopNotifier::TDesktopNotifier(QString appName, TFallback fallback, QObject* parent, int timeoutMs)
    : QObject(parent), AppName(std::move(appName)), Fallback(std::move(fallback)), TimeoutMs(timeoutMs) {
    qDBusRegisterMetaType<TImageData>();
}

void TDesktopNotifier::Show(const QString& title, const QString& body, const QImage& image) {
    if (Waiting) {
        Queued = TNote{title, body, image};
        return;
    }
    Send({title, body, image});
}

void TDesktopNotifier::UseFallback(const TNote& note) {
    if (Fallback)
        Fallback(note.Title, note.Body);
    emit Delivered(0);
}

void TDesktopNotifier::Send(const TNote& note) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        UseFallback(note);
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    if (!note.Image.isNull()) {
        const QImage rgba = note.Image.convertToFormat(QImage::Format_RGBA8888);
        TImageData image;
        image.Width = rgba.width();
        image.Height = rgba.height();
        image.Stride = static_cast<int>(rgba.bytesPerLine());
        image.Pixels = QByteArray(reinterpret_cast<const char*>(rgba.constBits()),
                                  static_cast<qsizetype>(rgba.sizeInBytes()));
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << AppName << LastId << QString::fromLatin1(kIconName) << note.Title << note.Body << QStringList()
         << hints << qint32(-1);
    Waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, TimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, note](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        Waiting = false;
        if (!reply.isError()) {
            LastId = reply.value();
            emit Delivered(LastId);
        } else if (reply.error().type() == QDBusError::NoReply ||
                   reply.error().type() == QDBusError::Timeout) {
            // The call has reached a service that is busy or hung: it may show it yet.
            emit Unanswered();
        } else {
            UseFallback(note);
        }
        if (Queued)
            Send(*std::exchange(Queued, std::nullopt));
    });
}

} // namespace tolvane
