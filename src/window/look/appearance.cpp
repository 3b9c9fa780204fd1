#include "window/look/appearance.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

namespace vantrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

constexpr std::uint32_t kPrefersDark = 1;
constexpr std::uint32_t kPrefersLight = 2;

WindowAppearance from_palette() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128
               ? WindowAppearance::Dark
               : WindowAppearance::Light;
}

// Whether the application palette is one the program set rather than the desktop's.
bool programs_palette() {
    return theme::is_application_palette(QGuiApplication::palette());
}

}  // namespace

AppearanceSource& AppearanceSource::instance() {
    static QPointer<AppearanceSource> instance;
    if (!instance) {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        instance =
            new AppearanceSource(QDBusConnection::sessionBus(), QCoreApplication::instance());
    }
    return *instance;
}

AppearanceSource::AppearanceSource(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus), desktop_palette_(from_palette()), current_(desktop_palette_) {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        if (programs_palette()) {
            read_desktop_palette();
        }
    }
    if (bus_.isConnected()) {
        // The slot's parameter types are looked up by name: QDBusVariant must be registered.
        qRegisterMetaType<QDBusVariant>();
        bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(setting_changed(QString, QString, QDBusVariant)));
        read_scheme(true);
    }
}

bool AppearanceSource::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
        // The program's own palette says nothing of the desktop.
        if (!programs_palette()) {
            desktop_palette_ = from_palette();
            refresh();
        }
    } else if (event->type() == QEvent::ThemeChange && !reading_pending_) {
        // The desktop's theme changed: its palette may have too. Every window hears of it; one
        // reading after them all will do.
        reading_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            reading_pending_ = false;
            if (programs_palette()) {
                read_desktop_palette();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void AppearanceSource::read_desktop_palette() {
    // An application palette with no role of its own is the desktop's; the program's goes back
    // at once. Both changes reach eventFilter, which takes the first and leaves the second.
    const QPalette programs = QGuiApplication::palette();
    QPalette none = programs;
    none.setResolveMask(0);
    QGuiApplication::setPalette(none);
    QGuiApplication::setPalette(programs);
}

void AppearanceSource::setting_changed(const QString& name_space, const QString& key,
                                       const QDBusVariant& value) {
    if (name_space == kNamespace && key == kKey) {
        take_scheme(value.variant());
    }
}

void AppearanceSource::read_scheme(bool read_one) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, read_one ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, read_one](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    take_scheme(reply.arguments().front());
                } else if (read_one) {
                    // Portals before version 2 have only Read.
                    read_scheme(false);
                }
            });
}

void AppearanceSource::take_scheme(const QVariant& value) {
    // Read wraps the value in one more variant than ReadOne and the signal.
    QVariant inner = value;
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>()) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    bool ok = false;
    const std::uint32_t scheme = inner.toUInt(&ok);
    scheme_ = ok ? scheme : 0;
    refresh();
}

void AppearanceSource::refresh() {
    WindowAppearance next = desktop_palette_;
    if (scheme_ == kPrefersDark) {
        next = WindowAppearance::Dark;
    } else if (scheme_ == kPrefersLight) {
        next = WindowAppearance::Light;
    }
    if (next != current_) {
        current_ = next;
        Q_EMIT changed();
    }
}

}  // namespace vantrel
