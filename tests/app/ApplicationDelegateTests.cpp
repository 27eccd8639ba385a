/*
 * Drives a real application delegate through launching, opening files, closing windows, changing
 * settings and quitting. Each test gets a fresh delegate that has already launched and so owns one
 * empty window. A recording sheet presenter takes the place of the file dialogs: a test sets the
 * files to choose beforehand and reads back which kind of choice was asked for. Loading goes on
 * after an open call returns, so tests wait for it before they count files. Settings go to a
 * temporary folder, while the about window, the preferences and the event tracker are shared by
 * all tests, which therefore close or restore what they touch.
 */
#include "ApplicationDelegate.hpp"
#include "ConversionFacade.hpp"
#include "HEICFile.hpp"
#include "InstanceChannel.hpp"
#include "KSAboutWindowController.hpp"
#include "KSEvent.hpp"
#include "MainWindowController.hpp"
#include "Preferences.hpp"
#include "RecordingSheets.hpp"
#include "TestSupport.hpp"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

class ApplicationDelegateTests : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    // Lives as long as the test object, so files written by one test are still there in the next.
    QTemporaryDir folder;
    std::unique_ptr<ApplicationDelegate> delegate;
    // Shared with the delegate, so a test can change the answers after launch.
    std::shared_ptr<RecordingSheets> sheets;

    // One byte is enough here: these tests count files and compare paths but never convert
    // anything.
    QString file(QString const& name) {
        auto const path = folder.filePath(name);
        writeFile(path, "x");
        return path;
    }

    // A timeout marks the test as failed but returns only from this helper; the calling test
    // carries on with its next line.
    static void waitUntilLoaded(MainWindowController* controller) {
        QTRY_VERIFY_WITH_TIMEOUT(!controller->loading(), 30000);
    }

    static void closeWindow(QWidget* window) {
        // Closing may only schedule the deletion. Delivering the deferred deletes at once lets the
        // caller check the list of controllers right away, but the window pointer must not be used
        // afterwards.
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName("heic-converter-tests");
        QCoreApplication::setApplicationName("ApplicationDelegateTests");
        // Has to come before the first delegate is made, so that no settings are read from or
        // written to the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        // Some tests close every window, which would otherwise ask the application to quit in the
        // middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Runs before each test, and once more inside a test that imitates a second launch. In that
    // case the new delegate is constructed before the assignment destroys the old one.
    void init() {
        delegate = std::make_unique<ApplicationDelegate>();
        sheets = std::make_shared<RecordingSheets>();
        delegate->setSheetPresenter(sheets);
        delegate->applicationDidFinishLaunching();
    }

    void cleanup() {
        // Batches run in the background, so they have to end before the delegate goes away.
        ConversionFacade::waitForBatches();
        delegate.reset();
    }

    void launchingOpensOneEmptyWindow() {
        QCOMPARE(delegate->controllers().size(), 1);
        auto* window = delegate->controllers().first();
        QVERIFY(window->isVisible());
        QVERIFY(window->files().isEmpty());
        QVERIFY(!delegate->canCheckForUpdates());
        QStringList titles;
        for (auto* menu : window->menuBar()->findChildren<QMenu*>()) {
            for (auto* action : menu->actions()) {
                // The ampersand only marks the keyboard mnemonic: "&Quit" is compared as "Quit".
                titles << action->text().remove('&');
            }
        }
        for (auto const* title : {"New Window", "Open…", "Open Folder…", "Open in New Window…", "Select All",
                                  "Remove", "Remove All", "About HEIC Converter", "Check for Updates…",
                                  "Automatically Check for Updates", "Quit"}) {
            QVERIFY2(titles.contains(title), title);
        }
    }

    void theFileMenuOpensIntoThisWindowAndOnlyOpenInNewWindowOpensAnother() {
        auto* window = delegate->controllers().first();
        QHash<QString, QAction*> actions;
        for (auto* menu : window->menuBar()->findChildren<QMenu*>()) {
            for (auto* action : menu->actions()) {
                actions.insert(action->text().remove('&'), action);
            }
        }
        QCOMPARE(actions.value("Open…")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(actions.value("Open Folder…")->shortcut(), QKeySequence("Ctrl+Shift+O"));
        QCOMPARE(actions.value("Open in New Window…")->shortcut(), QKeySequence("Ctrl+Shift+N"));
        QCOMPARE(actions.value("New Window")->shortcut(), QKeySequence(QKeySequence::New));

        sheets->filesToChoose = {file("a.heic")};
        actions.value("Open…")->trigger();
        waitUntilLoaded(window);
        QCOMPARE(delegate->controllers().size(), 1);
        QCOMPARE(window->files().size(), 1);
        // The last recorded choice shows which kind of dialog the action asked for.
        QCOMPARE(sheets->fileChoices.last(), SheetPresenter::Choice::Files);

        // The folder already holds a.heic, which the window has too, so only the number of windows
        // is checked here, not the number of files.
        sheets->filesToChoose = {folder.path()};
        actions.value("Open Folder…")->trigger();
        QCOMPARE(sheets->fileChoices.last(), SheetPresenter::Choice::Folder);
        waitUntilLoaded(window);
        QCOMPARE(delegate->controllers().size(), 1);

        sheets->filesToChoose = {file("b.heic")};
        actions.value("Open in New Window…")->trigger();
        QCOMPARE(delegate->controllers().size(), 2);
        waitUntilLoaded(delegate->controllers().last());
        QCOMPARE(delegate->controllers().last()->files().size(), 1);
    }

    void theFirstWindowFitsItsScreenAndOpensWhereTheLastOneWas() {
        auto* window = delegate->controllers().first();
        auto const available = window->screen()->availableGeometry();
        // The frame includes the title bar and borders, which the plain geometry leaves out.
        QVERIFY2(available.contains(window->frameGeometry()), "the window's frame is off the screen");
        // Differs from the default placement, so finding it again after the relaunch means that it
        // was stored outside the delegate.
        QRect const moved(available.topLeft() + QPoint(20, 30), QSize(720, 500));
        window->setGeometry(moved);
        closeWindow(window);

        init(); // the next run of the application
        auto* reopened = delegate->controllers().first();
        QCOMPARE(reopened->geometry(), moved);
        // Later windows take the size, centred on the screen.
        delegate->newDocument();
        auto* second = delegate->controllers().last();
        QCOMPARE(second->size(), moved.size());
        QCOMPARE(second->geometry().center(), available.center());
    }

    void filesGoToTheFrontmostMainWindow() {
        delegate->newDocument();
        QCOMPARE(delegate->controllers().size(), 2);
        // The older of the two windows is brought to the front, so the test tells "frontmost"
        // apart from "newest".
        auto* front = delegate->controllers().first();
        front->activateWindow();
        QApplication::setActiveWindow(front);
        // The window system activates windows in its own time, so this has to be polled.
        QTRY_VERIFY(front->isActiveWindow());
        delegate->openFiles({file("a.heic"), file("b.mov")});
        QCOMPARE(delegate->controllers().size(), 2);
        waitUntilLoaded(front);
        QCOMPARE(front->files().size(), 2);
        QVERIFY(delegate->controllers().last()->files().isEmpty());
        // The single-file route must reach the same window: 2 files become 3.
        QVERIFY(delegate->openFile(file("c.png")));
        waitUntilLoaded(front);
        QCOMPARE(front->files().size(), 3);
    }

    void withOnlyTheAboutWindowOpenFilesGetANewWindow() {
        closeWindow(delegate->controllers().first());
        QVERIFY(delegate->controllers().isEmpty());
        // The about window is now the only one open, and it must not be taken for a window that
        // can receive files.
        delegate->showAboutWindow();
        auto* about = KSAboutWindowController::shared().window();
        QVERIFY(about != nullptr && about->isVisible());
        delegate->openFiles({file("d.heic")});
        QCOMPARE(delegate->controllers().size(), 1);
        auto* window = delegate->controllers().first();
        waitUntilLoaded(window);
        QCOMPARE(window->files().size(), 1);
        QCOMPARE(window->files().first()->path(), folder.filePath("d.heic"));
        // This window belongs to a shared controller and would stay open into the next test.
        closeWindow(about);
    }

    void closingAWindowDropsExactlyItsController() {
        delegate->newDocument();
        // A copy of the list, to compare with after each close. Once the first window is closed
        // its pointer is stale, so only the last one is used from then on.
        auto const both = delegate->controllers();
        QCOMPARE(both.size(), 2);
        delegate->showAboutWindow();
        closeWindow(KSAboutWindowController::shared().window());
        QCOMPARE(delegate->controllers(), both);
        closeWindow(both.first());
        QCOMPARE(delegate->controllers(), QList<MainWindowController*>{both.last()});
    }

    void togglingAutomaticChecksTwiceRestoresTheSetting() {
        auto& preferences = Preferences::sharedInstance();
        auto* item = delegate->automaticallyCheckForUpdatesMenuItem();
        QVERIFY(item->isCheckable());
        auto const initial = preferences.automaticallyCheckForUpdates();
        QCOMPARE(item->isChecked(), initial);
        // The first toggle calls the method directly and the second goes through the menu item, so
        // both routes must keep preference, check mark and stored value in step.
        delegate->toggleAutomaticallyCheckForUpdates();
        QCOMPARE(preferences.automaticallyCheckForUpdates(), !initial);
        QCOMPARE(item->isChecked(), !initial);
        // A new settings object reads the stored value, not the one the preferences hold in
        // memory.
        QCOMPARE(QSettings().value("automaticallyCheckForUpdates").toBool(), !initial);
        item->trigger();
        QCOMPARE(preferences.automaticallyCheckForUpdates(), initial);
        QCOMPARE(item->isChecked(), initial);
        QCOMPARE(QSettings().value("automaticallyCheckForUpdates").toBool(), initial);
    }

    void openingChosenFilesMakesAWindowWithThem() {
        // Choosing nothing stands for a cancelled dialog: the count stays at the one window from
        // launch.
        sheets->filesToChoose.clear();
        delegate->openDocument();
        QCOMPARE(delegate->controllers().size(), 1);
        sheets->filesToChoose = QStringList{file("e.heic"), file("f.mp4")};
        delegate->openDocument();
        QCOMPARE(delegate->controllers().size(), 2);
        auto* window = delegate->controllers().last();
        waitUntilLoaded(window);
        QCOMPARE(window->files().size(), 2);
    }

    void theAboutWindowIsTracked() {
        QSignalSpy tracked(&KSEvent::shared(), &KSEvent::tracked);
        delegate->showAboutWindow();
        QCOMPARE(tracked.count(), 1);
        QCOMPARE(tracked.first().first().toString(), QString("Show About Window"));
        closeWindow(KSAboutWindowController::shared().window());
    }

    void terminatingClearsTheFirstLaunchFlag() {
        // Set first, so that the false below can only come from terminating.
        Preferences::sharedInstance().setFirstLaunch(true);
        delegate->applicationWillTerminate();
        QVERIFY(!Preferences::sharedInstance().firstLaunch());
        QCOMPARE(QSettings().value("firstLaunch").toBool(), false);
    }

    void aSecondLaunchHandsItsFilesOver() {
        auto const name = folder.filePath("channel.socket");
        InstanceChannel running(name);
        // Listening has to start before the hand-over, since a channel without a listener refuses
        // files, as the last check shows.
        QVERIFY(running.listen());
        QSignalSpy received(&running, &InstanceChannel::filesReceived);
        InstanceChannel const second(name);
        QStringList const files{folder.filePath("g.heic"), folder.filePath("with space.mov")};
        QVERIFY(second.handOver(files));
        // The wait counts only signals that arrive after it begins, so the files must come in
        // through the event loop, not during the hand-over call.
        QVERIFY(received.wait(10000));
        QCOMPARE(received.first().first().toStringList(), files);
        QVERIFY(!InstanceChannel(folder.filePath("nobody.socket")).handOver(files));
    }
};

QTEST_MAIN(ApplicationDelegateTests)
#include "ApplicationDelegateTests.moc"
