#include "FileManager.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;

public slots:
    void ShowItems(QStringList const& uris, QString const&) { shown << uris; }
};

class FileManagerTests : public QObject {
    Q_OBJECT

    FakeFileManager fake;

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            // Skipping here skips the tests of the whole class.
            QSKIP("no D-Bus session bus (the suite runs under dbus-run-session when it is installed)");
        }
    }

    void theFileManagerSelectsTheFiles() {
        auto bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
        // Calls find the ShowItems slot under the interface name given in the class info.
        QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(FileManager::showItems({"/out/my photo.jpg", "/out/clip.mov"}));
        // One call carries both files in order, as encoded addresses: the space in "my photo"
        // becomes %20.
        QCOMPARE(fake.shown, (QList<QStringList>{{"file:///out/my%20photo.jpg", "file:///out/clip.mov"}}));
        bus.unregisterObject("/org/freedesktop/FileManager1");
        QVERIFY(bus.unregisterService("org.freedesktop.FileManager1"));
    }

    void withoutAFileManagerNothingIsShown() {
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
        QVERIFY(!FileManager::showItems({"/out/a.jpg"}));
        QVERIFY(!FileManager::showItems({}));
    }
};

QTEST_MAIN(FileManagerTests)
#include "FileManagerTests.moc"
