/*
 * Asks for the files to be shown with a single blocking D-Bus call and judges success by the kind
 * of message that comes back.
 */
#include "FileManager.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

namespace {

// In milliseconds; the calling thread is held up for at most this long.
constexpr int replyTimeout = 5000;

} // namespace

bool FileManager::showItems(QStringList const& paths) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || paths.isEmpty()) {
        return false;
    }
    QStringList uris;
    for (auto const& path : paths) {
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    // No start-up notification token: the file manager comes to the front by itself.
    call << uris << QString();
    auto const reply = bus.call(call, QDBus::Block, replyTimeout);
    // A missing service or a timeout comes back as an error message, hence false.
    return reply.type() == QDBusMessage::ReplyMessage;
}
