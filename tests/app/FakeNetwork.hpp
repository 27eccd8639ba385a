/*
 * Answers requests from a map of prepared bodies, so that code built on a QNetworkAccessManager
 * runs without a server. createRequest() records the address, looks it up and hands out a
 * FakeReply that finishes on a later turn of the event loop; settled() tells when no reply is
 * pending. Bodies must be filled in before the request is made.
 */
#pragma once

#include <QBuffer>

#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <algorithm>

// Serves canned bodies by address instead of going on the network; unknown addresses fail.
class FakeReply : public QNetworkReply {
public:
    FakeReply(QNetworkRequest const& request, QByteArray const* body, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        if (body != nullptr) {
            content.setData(*body);
        } else {
            setError(ContentNotFoundError, "not found");
        }
        content.open(QIODevice::ReadOnly);
        open(QIODevice::ReadOnly);
        // Finishing is put off, because a caller can connect to finished() only once it holds the
        // reply.
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            emit finished();
        });
    }

    void abort() override {}
    qint64 bytesAvailable() const override {
        return content.bytesAvailable() + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 size) override { return content.read(data, size); }

private:
    QBuffer content;
};

class FakeNetwork : public QNetworkAccessManager {
    // Guarded pointers turn null when a receiver deletes its reply, and settled() counts those as
    // done.
    QList<QPointer<QNetworkReply>> replies;

public:
    QMap<QUrl, QByteArray> bodies;
    QList<QUrl> requested;

    // Every reply handed out has finished (and its receiver has seen that).
    bool settled() const {
        return std::all_of(replies.cbegin(), replies.cend(),
                           [](auto const& reply) { return !reply || reply->isFinished(); });
    }

protected:
    QNetworkReply* createRequest(Operation, QNetworkRequest const& request, QIODevice*) override {
        requested << request.url();
        auto const found = bodies.constFind(request.url());
        auto* reply = new FakeReply(request, found == bodies.cend() ? nullptr : &found.value(), this);
        replies << reply;
        return reply;
    }
};
