/*
 * Owns the main windows and the menu actions they share. Launch, New Window, the open dialog and
 * files handed in with no window open lead to present(), which equips a window, shows it and adds
 * it to the list. A closing window comes back through windowWillClose, which takes it off both
 * lists before it is deleted. The order of activation is kept beside the list of windows, so files
 * handed in while none is active still reach the one used last.
 */
#include "ApplicationDelegate.hpp"

#include "KSAboutWindowController.hpp"
#include "KSEvent.hpp"
#include "KSSentryIntegration.hpp"
#include "KSUpdater.hpp"
#include "MainWindowController.hpp"
#include "Preferences.hpp"
#include "SheetPresenter.hpp"
#include "WindowGeometry.hpp"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QWindow>

#ifndef HEIC_CRASH_REPORT_DSN
#define HEIC_CRASH_REPORT_DSN ""
#endif

namespace {

QAction* makeAction(QString const& title, QKeySequence const& shortcut, QObject* parent) {
    auto* action = new QAction(title, parent);
    action->setShortcut(shortcut);
    return action;
}

} // namespace

// The actions are created once, with the delegate as parent, and put into the menus of each
// window, so a change such as the check mark shows in all of them.
ApplicationDelegate::ApplicationDelegate(QObject* parent)
    : QObject(parent), sheets(std::make_shared<SheetPresenter>()),
      newWindowItem(makeAction(tr("&New Window"), QKeySequence::New, this)),
      openItem(makeAction(tr("Open in New &Window…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this)),
      quitItem(makeAction(tr("&Quit"), QKeySequence::Quit, this)),
      aboutItem(makeAction(tr("&About HEIC Converter"), {}, this)),
      checkForUpdatesItem(makeAction(tr("Check for &Updates…"), {}, this)),
      automaticUpdatesItem(makeAction(tr("Automatically Check for Updates"), {}, this)) {
    connect(newWindowItem, &QAction::triggered, this, &ApplicationDelegate::newDocument);
    connect(openItem, &QAction::triggered, this, &ApplicationDelegate::openDocument);
    // Closing the windows, rather than quitting outright, lets a window refuse its close event and
    // keep the application running.
    connect(quitItem, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    connect(aboutItem, &QAction::triggered, this, &ApplicationDelegate::showAboutWindow);
    connect(checkForUpdatesItem, &QAction::triggered, this, &ApplicationDelegate::checkForUpdates);
    automaticUpdatesItem->setCheckable(true);
    automaticUpdatesItem->setChecked(Preferences::sharedInstance().automaticallyCheckForUpdates());
    connect(automaticUpdatesItem, &QAction::triggered, this,
            &ApplicationDelegate::toggleAutomaticallyCheckForUpdates);
    // Moves the focused window to the front and drops its earlier entry, so it is listed once: A,
    // B, C becomes C, A, B when C gets the focus. Focus on another window, such as the about
    // dialog, leaves the order alone.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        for (auto* controller : _controllers) {
            if (controller->windowHandle() == window) {
                activationOrder.removeAll(controller);
                activationOrder.prepend(controller);
            }
        }
    });
}

ApplicationDelegate::~ApplicationDelegate() {
    // Closed windows have already left this list and are deleted by deleteLater, so none is
    // deleted twice.
    qDeleteAll(_controllers);
}

void ApplicationDelegate::setSheetPresenter(std::shared_ptr<SheetPresenter> presenter) {
    // Windows already presented keep the presenter they were given; later windows and the open
    // dialog use this one.
    sheets = std::move(presenter);
}

void ApplicationDelegate::applicationDidFinishLaunching() {
    // Comes before the first window, so a crash while opening it is reported too.
    KSSentryIntegration::shared().setupWithDsn(QStringLiteral(HEIC_CRASH_REPORT_DSN));
    _controllers.clear();
    newDocument();
}

void ApplicationDelegate::applicationWillTerminate() {
    Preferences::sharedInstance().setFirstLaunch(false);
}

bool ApplicationDelegate::openFile(QString const& path) {
    openFiles({path});
    return true;
}

void ApplicationDelegate::openFiles(QStringList const& paths) {
    if (auto* controller = frontmostController()) {
        controller->addFiles(paths);
        return;
    }
    QList<QUrl> urls;
    for (auto const& path : paths) {
        // A relative path is resolved against the current directory: "a.heic" in /tmp becomes
        // /tmp/a.heic.
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    present(new MainWindowController(urls));
}

MainWindowController* ApplicationDelegate::frontmostController() const {
    for (auto* controller : _controllers) {
        if (controller->isActiveWindow()) {
            return controller;
        }
    }
    // Reached when no main window is active, for example while another application has the focus.
    // Entries turn null when their window is destroyed, hence the check before the lookup.
    for (auto const& controller : activationOrder) {
        if (controller && _controllers.contains(controller.data())) {
            return controller;
        }
    }
    // Never activated yet: the newest window is the one on top.
    return _controllers.isEmpty() ? nullptr : _controllers.last();
}

void ApplicationDelegate::newDocument() {
    present(new MainWindowController());
}

void ApplicationDelegate::openDocument() {
    // The answer may come after the delegate is gone; the guarded pointer then reads as null and
    // the files are dropped.
    QPointer<ApplicationDelegate> const delegate(this);
    sheets->chooseFiles(nullptr, SheetPresenter::Choice::Files, [delegate](QStringList const& files) {
        if (!delegate || files.isEmpty()) {
            return;
        }
        QList<QUrl> urls;
        for (auto const& file : files) {
            urls << QUrl::fromLocalFile(file);
        }
        delegate->present(new MainWindowController(urls));
    });
}

void ApplicationDelegate::showAboutWindow() {
    KSEvent::shared().track("Show About Window");
    KSAboutWindowController::shared().show();
}

void ApplicationDelegate::checkForUpdates() {
    KSUpdater::shared().checkForUpdates();
}

void ApplicationDelegate::toggleAutomaticallyCheckForUpdates() {
    auto& preferences = Preferences::sharedInstance();
    preferences.setAutomaticallyCheckForUpdates(!preferences.automaticallyCheckForUpdates());
    // The click has already flipped the check mark; setting it from the stored preference keeps
    // the two in agreement.
    automaticUpdatesItem->setChecked(preferences.automaticallyCheckForUpdates());
}

void ApplicationDelegate::windowWillClose(MainWindowController* controller) {
    // The geometry is taken first, while the window is still whole.
    WindowGeometry::remember(controller);
    auto const copy = _controllers;
    for (auto* candidate : copy) {
        if (candidate == controller) {
            _controllers.removeOne(candidate);
            activationOrder.removeAll(candidate);
            // Deletion waits for the event loop because this runs inside a signal of the same
            // window.
            candidate->deleteLater();
            return;
        }
    }
}

void ApplicationDelegate::present(MainWindowController* controller) {
    controller->setSheetPresenter(sheets);
    installMenus(controller);
    connect(controller, &MainWindowController::windowWillClose, this, &ApplicationDelegate::windowWillClose);
    // True only for the first window this delegate presents, even if that one has since been
    // closed.
    WindowGeometry::place(controller, !placedFirstWindow);
    placedFirstWindow = true;
    controller->show();
    controller->raise();
    controller->activateWindow();
    _controllers << controller;
}

void ApplicationDelegate::installMenus(MainWindowController* controller) {
    auto* file = controller->menuBar()->addMenu(tr("&File"));
    // The order matters: the first two actions must be the ones that add files, as the list is
    // split by position below.
    auto const fileActions = controller->fileActions();
    file->addAction(newWindowItem);
    // Open… and Open Folder… add to this window; only Open in New Window… opens another.
    file->addActions(fileActions.mid(0, 2));
    file->addAction(openItem);
    file->addSeparator();
    file->addActions(fileActions.mid(2));
    file->addSeparator();
    auto* close = file->addAction(tr("&Close Window"), QKeySequence::Close);
    // Made anew for each window, unlike the shared items, because it closes just the window it
    // belongs to.
    connect(close, &QAction::triggered, controller, &QWidget::close);
    file->addAction(quitItem);
    auto* edit = controller->menuBar()->addMenu(tr("&Edit"));
    edit->addActions(controller->editActions());
    auto* help = controller->menuBar()->addMenu(tr("&Help"));
    help->addAction(checkForUpdatesItem);
    help->addAction(automaticUpdatesItem);
    help->addSeparator();
    help->addAction(aboutItem);
}
