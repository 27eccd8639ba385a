/*
 * Checks the launcher updates that LauncherEntry sends over the session bus. A Dock object
 * subscribes to the Update signal, stores the messages and emits received(), which the tests wait
 * for after show() or hide() before they unpack the properties of the last message.
 */
#include "LauncherEntry.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

// Listens on the session bus as a dock does.
class Dock : public QObject {
    Q_OBJECT

public:
    QList<QDBusMessage> updates;

public slots:
    void update(QDBusMessage const& message) {
        updates << message;
        emit received();
    }

signals:
    void received();
};

class LauncherEntryTests : public QObject {
    Q_OBJECT

    Dock dock;

    QVariantMap lastProperties() const {
        // The second argument arrives as packed D-Bus data and is cast to a map. At least one
        // update must have come in, since last() needs a non-empty list.
        return qdbus_cast<QVariantMap>(dock.updates.last().arguments().value(1));
    }

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no D-Bus session bus (the suite runs under dbus-run-session when it is installed)");
        }
        QGuiApplication::setDesktopFileName("heic-converter");
        // Empty service and path match a signal from whatever sender and object.
        QVERIFY(QDBusConnection::sessionBus().connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update",
                                                      &dock, SLOT(update(QDBusMessage))));
    }

    void aBatchShowsItsProgressAndTheFilesLeft() {
        // The spy exists before the call, so a quick signal is not missed.
        QSignalSpy received(&dock, &Dock::received);
        LauncherEntry::show(0.25, 3);
        QVERIFY(received.wait(5000));
        auto const message = dock.updates.last();
        QCOMPARE(message.arguments().value(0).toString(), QString("application://heic-converter.desktop"));
        auto const properties = lastProperties();
        QCOMPARE(properties.value("progress").toDouble(), 0.25);
        QCOMPARE(properties.value("progress-visible").toBool(), true);
        QCOMPARE(properties.value("count").toLongLong(), 3);
        QCOMPARE(properties.value("count-visible").toBool(), true);
    }

    void theEndHidesProgressAndCount() {
        QSignalSpy received(&dock, &Dock::received);
        LauncherEntry::hide();
        QVERIFY(received.wait(5000));
        auto const properties = lastProperties();
        QCOMPARE(properties.value("progress-visible").toBool(), false);
        QCOMPARE(properties.value("count-visible").toBool(), false);
    }
};

QTEST_MAIN(LauncherEntryTests)
#include "LauncherEntryTests.moc"
