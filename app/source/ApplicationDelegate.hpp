#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class MainWindowController;
class QAction;
class SheetPresenter;

// Opens the windows and keeps them: the first one at launch, one per New Window or Open, and one for
// files handed in when no window is open; routes handed-in files to the frontmost window and serves
// the About and update menu items.
class ApplicationDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)

public:
    explicit ApplicationDelegate(QObject* parent = nullptr);
    ~ApplicationDelegate() override;

    QList<MainWindowController*> controllers() const { return _controllers; }
    QAction* automaticallyCheckForUpdatesMenuItem() const { return automaticUpdatesItem; }
    bool canCheckForUpdates() const { return false; }

    // Where the open dialog goes, and the windows' alerts and choosers (tests record them instead).
    void setSheetPresenter(std::shared_ptr<SheetPresenter> presenter);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool openFile(QString const& path);
    void openFiles(QStringList const& paths);

public slots:
    void newDocument();
    void openDocument();
    void showAboutWindow();
    void checkForUpdates();
    void toggleAutomaticallyCheckForUpdates();

private:
    void windowWillClose(MainWindowController* controller);
    void present(MainWindowController* controller);
    void installMenus(MainWindowController* controller);
    MainWindowController* frontmostController() const;

    QList<MainWindowController*> _controllers;
    // Most recently activated first.
    QList<QPointer<MainWindowController>> activationOrder;
    std::shared_ptr<SheetPresenter> sheets;
    QAction* newWindowItem;
    QAction* openItem;
    QAction* quitItem;
    QAction* aboutItem;
    QAction* checkForUpdatesItem;
    QAction* automaticUpdatesItem;
    bool placedFirstWindow = false;
};
