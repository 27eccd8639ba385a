#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

// Keeps one application per user: a second launch hands its files to the running one over a local
// socket in the user's private runtime folder, and ends.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(QString serverName = defaultServerName(), QObject* parent = nullptr);

    static QString defaultServerName();

    // Gives the files (possibly none) to a running instance; true when one took them.
    bool handOver(QStringList const& files) const;
    // Starts taking hand-overs from later launches.
    bool listen();

signals:
    void filesReceived(QStringList const& files);

private:
    void receive();

    QString name;
    QLocalServer server;
};
