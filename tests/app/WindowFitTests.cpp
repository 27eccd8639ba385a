/*
 * Starts the application through its delegate and compares the first window's frame and smallest
 * size with the available area of the screen. Settings go to a temporary folder first, so what a
 * user has saved cannot change the window. The screen is checked against HEIC_TEST_SCREEN in a
 * test of its own, because a fit measured on another screen would prove nothing.
 */
#include "ApplicationDelegate.hpp"
#include "MainWindowController.hpp"
#include "RecordingSheets.hpp"

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Run on a virtual screen of the size and scale factor CTest gives it (the offscreen platform's screen
// file and QT_SCALE_FACTOR): the first window and the smallest it can be made fit the available space.
class WindowFitTests : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName("heic-converter-tests");
        QCoreApplication::setApplicationName("WindowFitTests");
        // Only QSettings objects made after this call use the new path, so it has to run before a
        // delegate exists.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void theScreenIsTheOneAskedFor() {
        auto const* screen = QGuiApplication::primaryScreen();
        auto const expected = QString::fromLocal8Bit(qgetenv("HEIC_TEST_SCREEN"));
        QVERIFY2(!expected.isEmpty(), "HEIC_TEST_SCREEN names the screen's pixels and scale, as 1920x1080@2");
        // geometry() counts device-independent pixels: 960x540 at a ratio of 2 gives 1920x1080
        // again. The product is computed in floating point and then rounded, since the ratio may
        // be fractional.
        auto const pixels = (screen->geometry().size().toSizeF() * screen->devicePixelRatio()).toSize();
        QCOMPARE(QString("%1x%2@%3").arg(pixels.width()).arg(pixels.height()).arg(screen->devicePixelRatio()),
                 expected);
    }

    void theFirstWindowAndItsSmallestSizeFitTheScreen() {
        ApplicationDelegate delegate;
        delegate.setSheetPresenter(std::make_shared<RecordingSheets>());
        delegate.applicationDidFinishLaunching();
        auto* window = delegate.controllers().first();
        // The frame's size can be relied on only once the window is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto const available = window->screen()->availableGeometry();
        // What the title bar and borders add to the contents. Minimum sizes do not include it, so
        // it is added to the smallest size below.
        auto const frame = window->frameGeometry().size() - window->geometry().size();
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QString("frame %1x%2 at %3,%4 on %5x%6")
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(available.width())
                                .arg(available.height())));
        // The layout's hint and an explicit minimum may differ, so the larger one counts in each
        // direction.
        auto const smallest = window->minimumSizeHint().expandedTo(window->minimumSize()) + frame;
        QVERIFY2(smallest.width() <= available.width() && smallest.height() <= available.height(),
                 qPrintable(QString("smallest %1x%2 on %3x%4")
                                .arg(smallest.width())
                                .arg(smallest.height())
                                .arg(available.width())
                                .arg(available.height())));
        // The whole list and settings stay reachable in a window that small.
        window->resize(window->minimumSizeHint());
        QVERIFY(window->centralWidget()->isVisible());
    }
};

QTEST_MAIN(WindowFitTests)
#include "WindowFitTests.moc"
