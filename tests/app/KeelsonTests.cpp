/*
 * Tests the application-wide objects reached through shared(): event tracking, crash reports, the
 * about window and the update notice. They outlive the single test, so what a test leaves in them
 * is there for the next. initTestCase() sets the name and version that the crash report is later
 * searched for, and the crash itself happens in a child process.
 */
#include "KSAboutWindowController.hpp"
#include "KSEvent.hpp"
#include "KSSentryIntegration.hpp"
#include "KSUpdater.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class KeelsonTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Test mode moves the standard folders to places of their own, away from the user's data,
        // so it has to come before the first lookup of such a folder.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName("KeelsonTests");
        QCoreApplication::setApplicationVersion("9.8.7");
    }

    void eventsCarryTheirProperties() {
        QSignalSpy tracked(&KSEvent::shared(), &KSEvent::tracked);
        KSEvent::shared().track("Add Files", {{"Count", "2"}});
        KSEvent::shared().track("About Corvina");
        QCOMPARE(tracked.count(), 2);
        QCOMPARE(tracked[0][0].toString(), QString("Add Files"));
        QCOMPARE(tracked[0][1].value<KSEvent::Properties>(), (KSEvent::Properties{{"Count", "2"}}));
        QCOMPARE(tracked[1][0].toString(), QString("About Corvina"));
        QVERIFY(tracked[1][1].value<KSEvent::Properties>().isEmpty());
    }

    void eventsArePrintedOnlyWhenAskedFor() {
        // Static, because a message handler is a plain function pointer and its lambda can capture
        // nothing.
        static QStringList printed;
        printed.clear();
        auto const previous =
            qInstallMessageHandler([](QtMsgType, QMessageLogContext const& context, QString const& message) {
                if (QString::fromLatin1(context.category) == "keelson.event") {
                    printed << message;
                }
            });
        // QVERIFY and QCOMPARE return from the test when they fail; the guard puts the handler and
        // the filter rules back on that way out too.
        auto const restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules({});
        });
        KSEvent::shared().track("Add Files", {{"Count", "2"}});
        QVERIFY(printed.isEmpty());
        QLoggingCategory::setFilterRules("keelson.event.info=true");
        KSEvent::shared().track("Add Files", {{"Count", "2"}});
        QCOMPARE(printed, QStringList{"Add Files Count=2"});
    }

    void aCrashLeavesAReport() {
        auto& sentry = KSSentryIntegration::shared();
        sentry.setupWithDsn("local-project");
        QDir reports(sentry.reportFolder());
        QVERIFY(reports.exists());
        // With old reports gone, the one file found later must come from the child.
        for (auto const& old : reports.entryList(QDir::Files)) {
            reports.remove(old);
        }
        // The child inherits the crash handling set up above, so the parent survives to read the
        // report.
        auto const child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::raise(SIGSEGV);
            // Reached only if the signal did not end the child. _exit() skips the exit handlers
            // inherited from the parent, and the signal check below then fails.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
        auto const written = reports.entryList(QDir::Files);
        QCOMPARE(written.size(), 1);
        QFile report(reports.filePath(written.first()));
        QVERIFY(report.open(QIODevice::ReadOnly));
        auto const text = QString::fromUtf8(report.readAll());
        QVERIFY2(text.contains("application: KeelsonTests 9.8.7"), qPrintable(text));
        QVERIFY(text.contains("project: local-project"));
        QVERIFY(text.contains(QString("signal: %1").arg(SIGSEGV)));
        QVERIFY(report.permissions() & QFile::ReadOwner);
        QVERIFY(!(report.permissions() & QFile::ReadOther));
    }

    void theAboutWindowIsOneWindow() {
        auto& about = KSAboutWindowController::shared();
        about.show();
        auto* window = about.window();
        QVERIFY(window != nullptr && window->isVisible());
        about.show();
        QCOMPARE(about.window(), window);
        window->close();
        // Deferred deletes normally wait for the event loop; sending them by hand lets the next
        // line see their effect at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(about.window() == nullptr);
    }

    void anUpdateCheckPointsToTheSystemPackages() {
        KSUpdater::shared().checkForUpdates();
        auto* notice = KSUpdater::shared().window();
        QVERIFY(notice != nullptr && notice->isVisible());
        QVERIFY(!notice->isModal());
        notice->close();
    }
};

QTEST_MAIN(KeelsonTests)
#include "KeelsonTests.moc"
