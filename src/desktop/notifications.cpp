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

TDesktopNotifier::TDesktopNotifier(QString appName, QImage icon, TFallback fallback, QObject* parent)
    : QObject(parent), AppName(std::move(appName)), Icon(icon.convertToFormat(QImage::Format_RGBA8888)),
      Fallback(std::move(fallback)) {
    qDBusRegisterMetaType<TImageData>();
}

void TDesktopNotifier::Show(const QString& title, const QString& body) {
    if (Waiting) {
        Queued = TNote{title, body};
        return;
    }
    Send({title, body});
}

void TDesktopNotifier::Send(const TNote& note) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (Fallback)
            Fallback(note.Title, note.Body);
        emit Delivered(0);
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvane"));
    if (!Icon.isNull()) {
        TImageData image;
        image.Width = Icon.width();
        image.Height = Icon.height();
        image.Stride = static_cast<int>(Icon.bytesPerLine());
        image.Pixels = QByteArray(reinterpret_cast<const char*>(Icon.constBits()),
                                  static_cast<qsizetype>(Icon.sizeInBytes()));
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << AppName << LastId << QStringLiteral("tolvane") << note.Title << note.Body << QStringList()
         << hints << qint32(-1);
    Waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, note](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        Waiting = false;
        if (reply.isError()) {
            if (Fallback)
                Fallback(note.Title, note.Body);
            emit Delivered(0);
        } else {
            LastId = reply.value();
            emit Delivered(LastId);
        }
        if (Queued)
            Send(*std::exchange(Queued, std::nullopt));
    });
}

} // namespace tolvane
