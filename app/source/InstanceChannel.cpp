/*
 * Passes a list of file paths from one process to another over a local socket. The sender
 * connects, writes one serialized list and closes; the receiver takes that close as the end of the
 * message and announces the files. A hand-over has to be tried before listening, because listening
 * clears away a socket left on the name.
 */
#include "InstanceChannel.hpp"

#include <QDataStream>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// In milliseconds, for each of the three waits of a hand-over, which can thus block for about
// three seconds.
constexpr int connectTimeout = 1000;
constexpr qint64 maximumMessageSize = 4 * 1024 * 1024;

} // namespace

InstanceChannel::InstanceChannel(QString serverName, QObject* parent)
    : QObject(parent), name(std::move(serverName)) {
    // Takes effect only when set before the server starts to listen.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &InstanceChannel::receive);
}

QString InstanceChannel::defaultServerName() {
    // The runtime folder belongs to the user alone (mode 0700), so no one else can take the name.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/heic-converter.socket";
}

bool InstanceChannel::handOver(QStringList const& files) const {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connectTimeout)) {
        return false;
    }
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << files;
    socket.write(message);
    if (!socket.waitForBytesWritten(connectTimeout)) {
        return false;
    }
    socket.disconnectFromServer();
    // The close may be complete already, and waiting on an unconnected socket would only draw a
    // warning from Qt.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(connectTimeout);
    }
    return true;
}

bool InstanceChannel::listen() {
    if (server.listen(name)) {
        return true;
    }
    // Nobody answered on the name (handOver failed), so what is left there is a stale socket file.
    QLocalServer::removeServer(name);
    return server.listen(name);
}

void InstanceChannel::receive() {
    while (auto* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] {
            // A longer message is cut off here, fails to decode and is dropped whole.
            auto const message = socket->read(maximumMessageSize);
            QDataStream stream(message);
            QStringList files;
            stream >> files;
            if (stream.status() == QDataStream::Ok) {
                emit filesReceived(files);
            }
        });
    }
}
