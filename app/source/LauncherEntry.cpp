/*
 * Builds the launcher update as a D-Bus signal with a map of properties, and drops it when the
 * session bus is not connected.
 */
#include "LauncherEntry.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

void send(QVariantMap const& properties) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    auto message = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/heic_converter"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The receiver matches the entry by this address, so the desktop file name has to be set on
    // the application first.
    message << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName())
            << properties;
    bus.send(message);
}

} // namespace

void LauncherEntry::show(double progress, qint64 count) {
    send({{QStringLiteral("progress"), progress},
          {QStringLiteral("progress-visible"), true},
          {QStringLiteral("count"), count},
          {QStringLiteral("count-visible"), count > 0}});
}

void LauncherEntry::hide() {
    // Only the two visibility flags are sent, without new values.
    send({{QStringLiteral("progress-visible"), false}, {QStringLiteral("count-visible"), false}});
}
