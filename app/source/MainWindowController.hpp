#pragma once

#include "HEICConversionParams.hpp"
#include "HEICFile.hpp"
#include "SheetPresenter.hpp"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <memory>

class DropView;
class QAction;
class QMenu;
class SettingsPanel;

class HEICFileListModel;
class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class MainWindowController;
}

// One converter window: the list of files, Convert and Cancel, the progress and the outcome sheets, and the
// (collapsed) promotional banner. Its settings controls are bound by its SettingsPanel.
class MainWindowController : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QList<HEICFile*> files READ files NOTIFY filesChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool converting READ converting WRITE setConverting NOTIFY convertingChanged)
    Q_PROPERTY(double conversionProgress READ conversionProgress WRITE setConversionProgress NOTIFY
                   conversionProgressChanged)
    Q_PROPERTY(QString conversionMessage READ conversionMessage WRITE setConversionMessage NOTIFY
                   conversionMessageChanged)
    Q_PROPERTY(QImage promoImage READ promoImage WRITE setPromoImage NOTIFY promoImageChanged)
    Q_PROPERTY(QUrl promoURL READ promoURL WRITE setPromoURL NOTIFY promoURLChanged)

public:
    explicit MainWindowController(QWidget* parent = nullptr);
    explicit MainWindowController(QList<QUrl> const& files, QWidget* parent = nullptr);
    ~MainWindowController() override;

    QList<HEICFile*> files() const;
    bool loading() const { return _loading; }
    void setLoading(bool value);
    bool converting() const { return _converting; }
    void setConverting(bool value);
    double conversionProgress() const { return _conversionProgress; }
    void setConversionProgress(double value);
    QString conversionMessage() const { return _conversionMessage; }
    void setConversionMessage(QString const& value);
    QImage promoImage() const { return _promoImage; }
    void setPromoImage(QImage const& value);
    QUrl promoURL() const { return _promoURL; }
    void setPromoURL(QUrl const& value);

    DropView* dropView() const;
    HEICFileListModel* arrayController() const { return model; }
    QWidget* promoView() const;

    // Where the alerts, choosers and desktop requests of this window go.
    void setSheetPresenter(std::shared_ptr<SheetPresenter> presenter);
    // The network access used by the banner download (tests give one that serves canned replies).
    void setNetworkAccessManager(QNetworkAccessManager* manager);

    // Shows the files selected in the desktop's file manager (or their folder), or a sheet saying that
    // neither could be opened.
    void showInFileManager(QStringList const& paths, QString const& folder);
    // Select All, Remove and Remove All, for the Edit menu.
    QList<QAction*> editActions() const;
    // Open… and Open Folder…, which add to this window, and Ask Before Replacing Files, for the File menu.
    QList<QAction*> fileActions() const;
    // Remove, Remove All and Show in File Manager, offered on the list's rows.
    QMenu* fileContextMenu() const { return contextMenu; }

    bool drop(QDropEvent const& drop);
    void addFiles(QStringList const& paths);
    // Shows an alert as a sheet on the window; without buttons it has one, "OK".
    void showAlert(QString const& message, QString const& informative, QStringList const& buttons = {},
                   std::function<void(int)> answered = {});

public slots:
    // Actions of the window's Open and Open Folder buttons: add the chosen files, or the chosen folder's
    // files, to this window's list.
    void open();
    void openFolder();
    void removeSelected();
    void removeAll();
    // Shows the selected files in the desktop's file manager.
    void showSelectedInFileManager();
    void convert();
    void cancel();
    void openPromo();
    void loadPromo();

signals:
    void filesChanged();
    void loadingChanged();
    void convertingChanged();
    void conversionProgressChanged();
    void conversionMessageChanged();
    void promoImageChanged();
    void promoURLChanged();
    // The window is about to close (sent before it goes away).
    void windowWillClose(MainWindowController* controller);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    // The smallest the content can be made before it scrolls: all of it, or what the screen has room for.
    void fitContentToScreen();
    void createActions();
    void updateState();
    void showProgress();
    // Where the destination chooser opens before the user has chosen one: the Pictures folder.
    QString firstDestination() const;
    void startConversion(QString const& folder);
    // Asks whether the outputs replace the files of their names in the folder or are kept beside them.
    void askAboutExistingOutputs(QString const& folder, QStringList const& existing);
    void runBatch(QString const& folder, HEICConversionParams const& params);
    QList<HEICFile*> convertibleFiles() const;
    // The paths of the convertible files.
    QStringList listedPaths() const;
    // Sheets go to the presenter, except while the quit prompt is up: they wait behind it, so that no
    // click meant for the prompt lands on them. Once the user chose to quit, they are moot and dropped.
    void showSheet(SheetPresenter::Alert const& alert, std::function<void(int)> answered);
    void stopPromptAnswered(bool quit);
    // The batch's percentage in the title, where window switchers show it, and on the task bar's launcher
    // with the count of files left.
    void showTitleProgress();
    // Whether the folder holds one of the listed files (symbolic links resolved).
    bool holdsListedFiles(QString const& folder) const;
    QList<HEICFile*> selectedFiles() const;
    // The files written for the selected rows that were converted.
    QStringList selectedOutputs() const;
    void openSelectedOutputs();
    // Scrolls the first of the rows just added into view and clears what an ended batch left shown.
    void showAddedFiles(int firstRow, qsizetype count);
    void chooseFilesToAdd(SheetPresenter::Choice choice);
    // Asked when the window closes during a batch: stops the batch and closes once it has ended.
    void askToStop();
    void fetchPromoImage(QUrl const& imageURL, QUrl const& target);

    std::unique_ptr<Ui::MainWindowController> ui;
    QAction* selectAllAction;
    QAction* removeAction;
    QAction* removeAllAction;
    QAction* showInFileManagerAction;
    QAction* openOutputAction;
    QAction* showOutputAction;
    QAction* convertAction;
    QAction* cancelAction;
    QAction* openAction;
    QAction* openFolderAction;
    QAction* askBeforeReplacingAction;
    QMenu* contextMenu;
    SettingsPanel* settingsPanel = nullptr;
    bool closeWhenStopped = false;
    bool askingToStop = false;
    QList<std::function<void()>> heldSheets;
    QString idleTitle;
    HEICFileListModel* model;
    std::shared_ptr<SheetPresenter> sheets;
    QPointer<QNetworkAccessManager> network;

    bool _loading = false;
    bool _converting = false;
    double _conversionProgress = 0.0;
    QString _conversionMessage;
    QImage _promoImage;
    QUrl _promoURL;
};
