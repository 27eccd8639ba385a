/*
 * Runs the main window: it lists dropped or chosen files, converts them as a batch and shows the
 * progress. Paths are walked on a pool thread, and the result returns to the GUI thread to fill
 * the model. Converting goes from the folder choice through the destination and clash checks to
 * runBatch. The loading, converting, progress and message setters signal real changes, and these
 * signals refresh the widgets. Sheets answer later through callbacks that hold the window in a
 * QPointer, since it may be gone by then. While a batch runs, removal and a second batch are
 * refused, and closing asks first.
 */
#include "MainWindowController.hpp"

#include "ConversionFacade.hpp"
#include "DropView.hpp"
#include "HEICFile.hpp"
#include "HEICFileDelegate.hpp"
#include "HEICFileListModel.hpp"
#include "KSEvent.hpp"
#include "LauncherEntry.hpp"
#include "OutputClashes.hpp"
#include "Preferences.hpp"
#include "SettingsPanel.hpp"
#include "SheetPresenter.hpp"
#include "WindowBatch.hpp"
#include "ui_MainWindowController.h"

#include <HEIC/DestinationFolder.hpp>
#include <HEIC/InputFiles.hpp>

#include <QAction>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtMath>

#include <utility>

namespace {

// Both the height of the open banner and the limit its image is scaled to.
constexpr int promoHeight = 90;
// The most bytes read from each promotion reply, 8 MiB or 8388608; anything past that stays
// unread.
constexpr qint64 maximumPromoSize = 8 * 1024 * 1024;

QStringList pathsOf(QList<HEICFile*> const& files) {
    QStringList paths;
    for (auto* file : files) {
        paths << file->path();
    }
    return paths;
}

// toStdString encodes the paths as UTF-8, and examine turns the walked ones back with
// fromStdString, which expects the same encoding.
std::vector<std::string> toStdStrings(QStringList const& texts) {
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(texts.size()));
    for (auto const& text : texts) {
        strings.push_back(text.toStdString());
    }
    return strings;
}

// The files found under the given paths: folders are walked recursively, and a dropped or chosen file is
// taken as a folder's are, by its extension, since a selection may hold anything.
struct Examination {
    QStringList found;
    // Whether a path had a compatible name but could not be listed (a folder or a socket named x.heic).
    bool refused = false;
};

// Called on a pool thread by addFiles, so it touches neither widgets nor the model and returns
// plain values.
Examination examine(QStringList const& paths) {
    auto const walked =
        HEIC::InputFiles::Collect(toStdStrings(paths), HEIC::InputFiles::NamedFiles::LikeFolderFiles);
    Examination result;
    for (auto const& file : walked.files) {
        result.found << QString::fromStdString(file);
    }
    result.refused = !walked.unusable.empty();
    // As file managers list them: IMG_2 before IMG_10, whatever order the drop had, with the desktop's
    // collation of accented letters. The C locale's collator compares code points only and ignores numbers,
    // so that one takes English rules.
    auto const locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Whole paths are compared, not just file names. The sort is stable, so paths the collator
    // holds equal, such as IMG_1.heic and img_1.heic in one folder, keep the order of the walk.
    std::stable_sort(result.found.begin(), result.found.end(), collator);
    return result;
}

// Takes the first imageURL and the first url among the root's direct children, whatever the root
// is called, and returns them in that order. Nothing is returned unless both have text and the
// reader met no error.
std::optional<std::pair<QString, QString>> readPromoDocument(QByteArray const& document) {
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement()) {
        return std::nullopt;
    }
    QString imageURL;
    QString url;
    bool seenImageURL = false;
    bool seenURL = false;
    // Ends at the root's closing tag or at an error. Each branch has to consume its whole element,
    // because the next call would otherwise go on inside it.
    while (xml.readNextStartElement()) {
        auto const name = xml.name().toString();
        // The first element counts even when it is empty; a repeated one falls through to the
        // skipping branch.
        if (name == "imageURL" && !seenImageURL) {
            // Text inside nested elements is joined in; without this option a child element would
            // be an error.
            imageURL = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            seenImageURL = true;
        } else if (name == "url" && !seenURL) {
            url = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            seenURL = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop ends the same way for a complete and a broken document, so the error is asked for
    // here. A document that breaks off after giving both addresses is refused too.
    if (xml.hasError() || imageURL.isEmpty() || url.isEmpty()) {
        return std::nullopt;
    }
    return std::make_pair(imageURL, url);
}

// Required of the promotion server and of the image address, the two things this window downloads
// itself.
bool isHttps(QUrl const& url) {
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

// The wider check, for the address a click on the banner opens: plain http passes too, while a
// file: address or one without a host does not.
bool isWebAddress(QUrl const& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

QNetworkRequest secureRequest(QUrl const& url) {
    QNetworkRequest request(url);
    // Never follow a redirect from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // In milliseconds: a transfer that stalls for 30 seconds is aborted, and its finished handler
    // then sees an error and gives up.
    request.setTransferTimeout(30000);
    return request;
}

// Made on first use and shared by the windows that are not given another one through
// setSheetPresenter.
std::shared_ptr<SheetPresenter> defaultSheets() {
    static auto const presenter = std::make_shared<SheetPresenter>();
    return presenter;
}

} // namespace

MainWindowController::MainWindowController(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindowController>()),
      selectAllAction(new QAction(tr("Select &All"), this)), removeAction(new QAction(tr("&Remove"), this)),
      removeAllAction(new QAction(tr("Remove A&ll"), this)),
      showInFileManagerAction(new QAction(tr("Show in File Manager"), this)),
      openOutputAction(new QAction(tr("Open Converted File"), this)),
      showOutputAction(new QAction(tr("Show Converted File in File Manager"), this)),
      convertAction(new QAction(tr("Convert…"), this)), cancelAction(new QAction(tr("Cancel"), this)),
      openAction(new QAction(tr("&Open…"), this)), openFolderAction(new QAction(tr("Open &Folder…"), this)),
      askBeforeReplacingAction(new QAction(tr("&Ask Before Replacing Files"), this)),
      contextMenu(new QMenu(this)), model(new HEICFileListModel(this)), sheets(defaultSheets()) {
    ui->setupUi(this);
    // Kept because showTitleProgress puts the percentage in front of it during a batch and
    // restores it afterwards.
    idleTitle = windowTitle();
    windowDidLoad();
}

// The other constructor runs first, so the widgets and connections are in place before addFiles
// starts its walk.
MainWindowController::MainWindowController(QList<QUrl> const& files, QWidget* parent)
    : MainWindowController(parent) {
    QStringList paths;
    for (auto const& url : files) {
        paths << url.toLocalFile();
    }
    addFiles(paths);
}

MainWindowController::~MainWindowController() {
    // The content outlives this part of the window, and the filter must not see it go.
    ui->centralWidget->removeEventFilter(this);
}

// Wires the window once, after setupUi. The order matters: the model comes before createActions,
// and the settings panel before the first updateState.
void MainWindowController::windowDidLoad() {
    // Full HD at a scale of 2 leaves 540 points, less than the list and the settings take: there the content
    // scrolls, instead of the window growing past the screen and its title bar leaving it.
    auto* content = takeCentralWidget();
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName("contentScroller");
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the window; the scroller would otherwise leave it at its own
    // size.
    scroller->setWidgetResizable(true);
    scroller->setWidget(content);
    setCentralWidget(scroller);
    // The content's smallest size changes with its texts and the page shown: it is fitted again each time.
    content->installEventFilter(this);

    dropView()->setOnDrag([](QDropEvent const&) { return Qt::CopyAction; });
    QPointer<MainWindowController> const controller(this);
    // Once the window is gone the handler answers false instead of calling into it.
    dropView()->setOnDrop(
        [controller](QDropEvent const& drop) { return controller && controller->drop(drop); });

    auto* hint = new QLabel(tr("Drop to add"), dropView());
    hint->setObjectName("dropHint");
    hint->setAlignment(Qt::AlignCenter);
    // The label lies over the view, so mouse events have to pass through it to what is below.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setStyleSheet(
        "background-color: rgba(0, 0, 0, 64); color: white; font-size: 18pt; font-weight: bold;");
    hint->hide();

    // Has to come before createActions, which connects to the selection model: setModel gives the
    // view a new one.
    ui->fileList->setModel(model);
    ui->fileList->setItemDelegate(new HEICFileDelegate(ui->fileList));
    // With the list and its viewport both refusing drops, Qt offers a drag over them to the
    // nearest parent widget that accepts drops.
    ui->fileList->setAcceptDrops(false);
    ui->fileList->viewport()->setAcceptDrops(false);
    // The bar keeps its place while hidden, so that the window does not jump when a batch starts.
    auto policy = ui->progressBar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    ui->progressBar->setSizePolicy(policy);

    // The banner starts collapsed; it opens only once a promotion has been loaded.
    promoView()->setMaximumHeight(0);
    promoView()->hide();

    connect(ui->openButton, &QPushButton::clicked, this, &MainWindowController::open);
    connect(ui->openFolderButton, &QPushButton::clicked, this, &MainWindowController::openFolder);
    connect(ui->convertButton, &QPushButton::clicked, this, &MainWindowController::convert);
    connect(ui->cancelButton, &QPushButton::clicked, this, &MainWindowController::cancel);
    connect(ui->promoButton, &QPushButton::clicked, this, &MainWindowController::openPromo);
    // The model's signal is passed on as the window's own, and updateState listens to that one.
    connect(model, &HEICFileListModel::filesChanged, this, &MainWindowController::filesChanged);
    connect(this, &MainWindowController::filesChanged, this, &MainWindowController::updateState);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::updateState);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::showProgress);
    connect(this, &MainWindowController::conversionProgressChanged, this,
            &MainWindowController::showProgress);
    connect(this, &MainWindowController::conversionProgressChanged, this,
            &MainWindowController::showTitleProgress);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::showTitleProgress);
    connect(this, &MainWindowController::loadingChanged, this, &MainWindowController::showProgress);
    connect(this, &MainWindowController::conversionMessageChanged, this,
            [this] { ui->messageLabel->setText(_conversionMessage); });
    // Completes Stop and Quit: stopPromptAnswered sets closeWhenStopped, and the end of the batch
    // closes the window from here. The zero timer leaves the close to the event loop, after the
    // code that ended the batch has returned.
    connect(this, &MainWindowController::convertingChanged, this, [this] {
        if (!_converting && closeWhenStopped) {
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });
    createActions();
    // Must exist before updateState runs, which enables and disables it.
    settingsPanel = new SettingsPanel(*ui, this);
    updateState();
    showProgress();
    // Once the settings show their texts, which take the room they need.
    fitContentToScreen();
}

void MainWindowController::fitContentToScreen() {
    // On a screen with room for it the content never scrolls; on a smaller one the window stops at the
    // screen, less its title bar, frame and menu bar.
    // Measured with the style's fonts and margins, which widgets take only once polished.
    ensurePolished();
    auto const available = screen()->availableGeometry().size();
    // An estimate in place of the real decorations: two frames across, and four text lines plus
    // two frames down. With a font height of 20 and a frame of 2 that is 4 by 84.
    auto const chrome =
        QSize(2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth),
              4 * fontMetrics().height() + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    // centralWidget() is the scroller here, and ui->centralWidget the content inside it. The
    // smaller value is taken for width and height separately: content that needs 700 in height
    // where 500 are left gives the scroller a minimum of 500, and the rest scrolls.
    centralWidget()->setMinimumSize(ui->centralWidget->minimumSizeHint().boundedTo(available - chrome));
}

// Only looks on: a LayoutRequest means that the content's layout was invalidated, so its smallest
// size may have changed. The event then goes its normal way.
bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->centralWidget && event->type() == QEvent::LayoutRequest) {
        fitContentToScreen();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Gives the actions their shortcuts, connects them and fills the context menu. Their enabled
// states and the output actions' texts are left to updateState.
void MainWindowController::createActions() {
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    removeAction->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // Return is the key of the main block and Enter that of the number pad; Qt tells them apart.
    convertAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    cancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    openAction->setShortcut(QKeySequence::Open);
    openFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    for (auto* action : {selectAllAction, removeAction, removeAllAction, convertAction, cancelAction,
                         openAction, openFolderAction}) {
        // A shortcut works only while its action belongs to a widget, so the window takes these
        // itself and they work without a menu.
        addAction(action);
    }
    connect(openAction, &QAction::triggered, this, &MainWindowController::open);
    connect(openFolderAction, &QAction::triggered, this, &MainWindowController::openFolder);
    // Unticked, the answer the user asked to remember stands; ticking it asks again.
    auto& preferences = Preferences::sharedInstance();
    askBeforeReplacingAction->setCheckable(true);
    // Ticked only for askFirst; with Replace or Keep Both stored the box is unticked.
    auto const showAsking = [this, &preferences] {
        askBeforeReplacingAction->setChecked(preferences.existingOutputs() == Preferences::askFirst);
    };
    // With the action as context the connection ends when the window and its actions are deleted,
    // so showAsking is not called on a destroyed window.
    connect(&preferences, &Preferences::existingOutputsChanged, askBeforeReplacingAction, showAsking);
    showAsking();
    // triggered comes from the user's own action and not from setChecked, so showAsking can set
    // the tick without writing the preference back.
    connect(askBeforeReplacingAction, &QAction::triggered, &preferences, [&preferences](bool ask) {
        // Unticking stores Replace. Keep Both is stored when the user has it remembered in
        // askAboutExistingOutputs.
        preferences.setExistingOutputs(
            ask ? Preferences::askFirst
                : static_cast<qint64>(HEICConversionParams::ExistingOutputs::Replace));
    });
    connect(selectAllAction, &QAction::triggered, ui->fileList, &QListView::selectAll);
    connect(removeAction, &QAction::triggered, this, &MainWindowController::removeSelected);
    connect(removeAllAction, &QAction::triggered, this, &MainWindowController::removeAll);
    connect(showInFileManagerAction, &QAction::triggered, this,
            &MainWindowController::showSelectedInFileManager);
    connect(convertAction, &QAction::triggered, this, &MainWindowController::convert);
    connect(cancelAction, &QAction::triggered, this, &MainWindowController::cancel);
    contextMenu->addActions({removeAction, removeAllAction});
    contextMenu->addSeparator();
    contextMenu->addAction(showInFileManagerAction);
    contextMenu->addActions({openOutputAction, showOutputAction});
    connect(openOutputAction, &QAction::triggered, this, &MainWindowController::openSelectedOutputs);
    connect(showOutputAction, &QAction::triggered, this, [this] {
        auto const outputs = selectedOutputs();
        if (!outputs.isEmpty()) {
            // The first output's folder stands for all of them, even when they lie in several.
            showInFileManager(outputs, QFileInfo(outputs.first()).absolutePath());
        }
    });
    connect(ui->fileList, &QWidget::customContextMenuRequested, this, [this](QPoint const& position) {
        // A click below the last row opens no menu.
        if (ui->fileList->indexAt(position).isValid()) {
            // The rows' states may have changed since the selection did.
            updateState();
            // The position counts from the viewport, as indexAt takes it, so it is mapped to the
            // screen from there too.
            contextMenu->popup(ui->fileList->viewport()->mapToGlobal(position));
        }
    });
    connect(ui->fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindowController::updateState);
}

// These are the window's own actions, so a menu that shows them follows the enabled states set in
// updateState.
QList<QAction*> MainWindowController::editActions() const {
    return {selectAllAction, removeAction, removeAllAction};
}

QList<QAction*> MainWindowController::fileActions() const {
    return {openAction, openFolderAction, askBeforeReplacingAction};
}

void MainWindowController::showProgress() {
    // While added folders are still being looked through, the bar says that something is going on. An
    // idle window that has not converted anything shows no bar.
    constexpr int steps = 1000;
    // A range of 0 to 0 turns the bar into Qt's busy indicator. A running batch takes precedence
    // over loading, since it has a real value to show.
    ui->progressBar->setRange(0, _loading && !_converting ? 0 : steps);
    // A progress of 0.256 becomes 256 of 1000 steps.
    ui->progressBar->setValue(qRound(_conversionProgress * steps));
    // After a batch the progress stays above 0 and so does the bar, until showAddedFiles or
    // removeAll resets it.
    ui->progressBar->setVisible(_loading || _converting || _conversionProgress > 0.0);
}

// Works the states out afresh from the list, the selection and _converting, so it may be called at
// any time once the settings panel exists.
void MainWindowController::updateState() {
    auto const listed = !files().isEmpty();
    auto const selected = ui->fileList->selectionModel()->hasSelection();
    ui->listStack->setCurrentWidget(listed ? ui->listPage : ui->emptyPage);
    ui->convertButton->setEnabled(!_converting && listed);
    convertAction->setEnabled(!_converting && listed);
    ui->cancelButton->setEnabled(_converting);
    cancelAction->setEnabled(_converting);
    // A running batch keeps its settings and its list.
    settingsPanel->setEnabled(!_converting);
    // Selecting stays possible during a batch, unlike removing.
    selectAllAction->setEnabled(listed);
    removeAction->setEnabled(!_converting && selected);
    removeAllAction->setEnabled(!_converting && listed);
    showInFileManagerAction->setEnabled(selected);
    // Counts output files, not rows: one selected photo that gave two outputs makes 2, and the
    // texts turn to the plural.
    auto const outputs = selectedOutputs().size();
    openOutputAction->setEnabled(outputs > 0);
    showOutputAction->setEnabled(outputs > 0);
    openOutputAction->setText(outputs > 1 ? tr("Open Converted Files") : tr("Open Converted File"));
    showOutputAction->setText(outputs > 1 ? tr("Show Converted Files in File Manager")
                                          : tr("Show Converted File in File Manager"));
}

QList<HEICFile*> MainWindowController::files() const {
    return model->files();
}

// Like the next three setters, it stores the value before emitting, so slots that read the member
// see the new one, and it stays silent when nothing changed.
void MainWindowController::setLoading(bool value) {
    if (_loading != value) {
        _loading = value;
        emit loadingChanged();
    }
}

// The change reaches the controls, the bar, the title and the launcher through convertingChanged,
// and also the close that waits for the batch to end.
void MainWindowController::setConverting(bool value) {
    if (_converting != value) {
        _converting = value;
        emit convertingChanged();
    }
}

void MainWindowController::setConversionProgress(double value) {
    if (_conversionProgress != value) {
        _conversionProgress = value;
        emit conversionProgressChanged();
    }
}

void MainWindowController::setConversionMessage(QString const& value) {
    if (_conversionMessage != value) {
        _conversionMessage = value;
        emit conversionMessageChanged();
    }
}

void MainWindowController::setPromoImage(QImage const& value) {
    _promoImage = value;
    ui->promoButton->setIcon(QIcon(QPixmap::fromImage(value)));
    if (!value.isNull()) {
        // The maximum has been 0 since windowDidLoad and must be raised for the banner to open;
        // the equal minimum then fixes its height.
        promoView()->setMaximumHeight(promoHeight);
        promoView()->setMinimumHeight(promoHeight);
        promoView()->show();
    }
    emit promoImageChanged();
}

void MainWindowController::setPromoURL(QUrl const& value) {
    if (_promoURL != value) {
        _promoURL = value;
        // Shows the user where a click on the banner leads.
        ui->promoButton->setToolTip(value.toDisplayString());
        emit promoURLChanged();
    }
}

DropView* MainWindowController::dropView() const {
    return ui->dropView;
}

QWidget* MainWindowController::promoView() const {
    return ui->promoView;
}

void MainWindowController::setSheetPresenter(std::shared_ptr<SheetPresenter> presenter) {
    sheets = std::move(presenter);
}

// Has to be called before loadPromo, which makes a manager of its own when none is set. The given
// one is not reparented to the window.
void MainWindowController::setNetworkAccessManager(QNetworkAccessManager* manager) {
    network = manager;
}

bool MainWindowController::drop(QDropEvent const& drop) {
    addFiles(DropView::localFiles(drop.mimeData()));
    return true;
}

// Returns at once, and the list fills later. Walking folders can take long, so it happens on the
// pool, while the file objects and the model are handled on the GUI thread.
void MainWindowController::addFiles(QStringList const& paths) {
    setLoading(true);
    QPointer<MainWindowController> const window(this);
    // The priority only orders the pool's queue: the walk starts ahead of waiting tasks with a
    // lower one.
    QThreadPool::globalInstance()->start(
        [window, paths] {
            auto const result = examine(paths);
            // Posted to the application and not to the window, which may be destroyed during the
            // walk. The QPointer is tested only in the posted part, on the thread where windows
            // are deleted.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [window, result] {
                    if (!window) {
                        return;
                    }
                    QList<HEICFile*> found;
                    for (auto const& path : result.found) {
                        found << new HEICFile(path);
                    }
                    // Read before the insertion, so that it is the row showAddedFiles scrolls to.
                    auto const firstNew = window->model->rowCount();
                    auto const added = window->model->addObjects(found);
                    window->showAddedFiles(firstNew, added);
                    KSEvent::shared().track(
                        "Add Files",
                        {{"Count", QString::asprintf("%llu", static_cast<unsigned long long>(added))}});
                    window->setLoading(false);
                    if (result.refused) {
                        window->showAlert(tr("Warning"),
                                          tr("Some files were not recognized as valid HEIC files."));
                    }
                },
                Qt::QueuedConnection);
        },
        QThread::HighPriority);
}

void MainWindowController::showAddedFiles(int firstRow, qsizetype count) {
    // When nothing was added, the bar and message of the last batch still fit the list and stay.
    if (count == 0) {
        return;
    }
    ui->fileList->scrollTo(model->index(firstRow));
    // The outcome of an earlier batch is no longer the list's.
    if (!_converting) {
        setConversionProgress(0.0);
        setConversionMessage(QString());
    }
}

void MainWindowController::open() {
    chooseFilesToAdd(SheetPresenter::Choice::Files);
}

void MainWindowController::openFolder() {
    chooseFilesToAdd(SheetPresenter::Choice::Folder);
}

void MainWindowController::chooseFilesToAdd(SheetPresenter::Choice choice) {
    QPointer<MainWindowController> const window(this);
    sheets->chooseFiles(this, choice, [window](QStringList const& files) {
        // An empty choice adds nothing, and the bar does not flash up for it.
        if (window && !files.isEmpty()) {
            window->addFiles(files);
        }
    });
}

QList<HEICFile*> MainWindowController::selectedFiles() const {
    return model->filesAt(ui->fileList->selectionModel()->selectedIndexes());
}

void MainWindowController::removeSelected() {
    // The batch works on pointers to listed files, so removal is refused here as well and not only
    // through the disabled action.
    if (!_converting) {
        model->removeObjects(selectedFiles());
    }
}

void MainWindowController::removeAll() {
    if (!_converting) {
        model->removeObjects(files());
        // An empty list has no outcome left to show; a progress of 0 also hides the bar unless
        // files are still loading.
        setConversionProgress(0.0);
        setConversionMessage(QString());
    }
}

void MainWindowController::showSelectedInFileManager() {
    auto const selected = selectedFiles();
    if (selected.isEmpty()) {
        return;
    }
    auto const paths = pathsOf(selected);
    // When the selection spans several folders, the first file's folder is the one passed on, and
    // the one named if nothing could be opened.
    showInFileManager(paths, QFileInfo(paths.first()).absolutePath());
}

// Files in other states add nothing, so the result can be empty while rows are selected. One file
// may add several paths.
QStringList MainWindowController::selectedOutputs() const {
    QStringList outputs;
    for (auto* file : selectedFiles()) {
        if (file->status().state == HEICFileState::Converted) {
            outputs << file->status().outputs;
        }
    }
    return outputs;
}

void MainWindowController::openSelectedOutputs() {
    for (QString const& output : selectedOutputs()) {
        sheets->openUrl(QUrl::fromLocalFile(output));
    }
}

void MainWindowController::showInFileManager(QStringList const& paths, QString const& folder) {
    if (!sheets->showFiles(paths, folder)) {
        showAlert(tr("Unable to Show Files"),
                  tr("Neither a file manager nor a folder viewer could be opened on %1.")
                      .arg(QDir::toNativeSeparators(folder)));
    }
}

// Without buttons the sheet gets a single OK. The number given to `answered` is the index of the
// pressed button in the list.
void MainWindowController::showAlert(QString const& message, QString const& informative,
                                     QStringList const& buttons, std::function<void(int)> answered) {
    showSheet({message, informative, buttons.isEmpty() ? QStringList{tr("OK")} : buttons},
              std::move(answered));
}

void MainWindowController::showSheet(SheetPresenter::Alert const& alert, std::function<void(int)> answered) {
    // The window is about to close, so the sheet is dropped and `answered` is not called; callers
    // must not depend on an answer.
    if (closeWhenStopped) {
        return;
    }
    if (askingToStop) {
        // Kept with its callback until the stop prompt is answered. stopPromptAnswered then calls
        // showSheet again, which repeats these checks.
        heldSheets << [this, alert, answered] { showSheet(alert, answered); };
        return;
    }
    sheets->showAlert(this, alert, std::move(answered));
}

// First of a chain of steps joined by callbacks: the folder chooser, startConversion, if needed
// the question about existing files, then runBatch.
void MainWindowController::convert() {
    auto const bookmark = QString::fromUtf8(Preferences::sharedInstance().exportLocationBookmark());
    // The last destination is offered only while it still is a folder, since it may have been
    // deleted or be on a drive that is not mounted.
    auto const initial = !bookmark.isEmpty() && QFileInfo(bookmark).isDir() ? bookmark : firstDestination();
    QPointer<MainWindowController> const window(this);
    sheets->chooseFolder(this, initial, [window](QString const& folder) {
        if (window && !folder.isEmpty()) {
            window->startConversion(folder);
        }
    });
}

QString MainWindowController::firstDestination() const {
    // Not the folder of the files, which the chooser would open in and which is then refused.
    auto const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() && !holdsListedFiles(pictures)
               ? pictures
               : QDir::homePath();
}

void MainWindowController::startConversion(QString const& folder) {
    // The last destination is remembered as a plain path.
    Preferences::sharedInstance().setExportLocationBookmark(folder.toUtf8());
    // Checked before any clash is looked for, so the question about replacing does not come up for
    // a refused folder.
    if (holdsListedFiles(folder)) {
        showAlert(
            tr("Invalid Destination Folder"),
            tr("Please select a destination folder that does not contain any of the files to convert."));
        return;
    }
    auto& preferences = Preferences::sharedInstance();
    // The clashes depend on the settings as well as on the paths, so the current parameters go in.
    auto const existing = OutputClashes::existing(listedPaths(), folder, preferences.conversionParams());
    if (!existing.isEmpty() && preferences.existingOutputs() == Preferences::askFirst) {
        askAboutExistingOutputs(folder, existing);
        return;
    }
    // Reached when no output exists yet, or when the preferences hold an answer other than
    // askFirst.
    runBatch(folder, preferences.conversionParams());
}

void MainWindowController::askAboutExistingOutputs(QString const& folder, QStringList const& existing) {
    using ExistingOutputs = HEICConversionParams::ExistingOutputs;
    auto const count = existing.size();
    auto const where = QDir::toNativeSeparators(folder);
    auto const message = count == 1 ? tr("1 file in %1 already exists.").arg(where)
                                    : tr("%1 files in %2 already exist.").arg(count).arg(where);
    // Shared by the two callbacks, which run after this function has returned. The button callback
    // reads it, so the presenter has to report the check box first.
    auto remember = std::make_shared<bool>(false);
    SheetPresenter::Alert alert{message,
                                tr("Replace writes the new files over them. Keep Both leaves them as they "
                                   "are and gives the new files "
                                   "the next free numbered names (name-1, name-2, …)."),
                                {tr("Replace"), tr("Keep Both"), tr("Cancel")}};
    // Return keeps the user's files; Escape writes nothing.
    alert.defaultButton = 1;
    // Indexes into the button list above: 0 is Replace, 1 Keep Both and 2 Cancel.
    alert.cancelButton = 2;
    alert.checkBox = tr("Remember my choice");
    alert.checkBoxAnswered = [remember](bool checked) { *remember = checked; };
    QPointer<MainWindowController> const window(this);
    showSheet(alert, [window, folder, remember](int button) {
        // Cancel ends here, so even a ticked box stores nothing.
        if (!window || button > 1) {
            return;
        }
        auto const answer = button == 0 ? ExistingOutputs::Replace : ExistingOutputs::KeepBoth;
        auto& preferences = Preferences::sharedInstance();
        if (*remember) {
            preferences.setExistingOutputs(static_cast<qint64>(answer));
        }
        auto params = preferences.conversionParams();
        // Set on this batch's copy, so the answer holds now whether or not it is remembered for
        // later ones.
        params.existingOutputs = answer;
        window->runBatch(folder, params);
    });
}

void MainWindowController::runBatch(QString const& folder, HEICConversionParams const& params) {
    // The sheets before this answer at their own time, so another batch may have started in
    // between.
    if (_converting) {
        return;
    }
    auto const convertible = convertibleFiles();
    if (convertible.isEmpty()) {
        showAlert(tr("Nothing to Convert"),
                  tr("None of the listed files is a photo or video that can be read."));
        return;
    }
    // Comes before the conversion starts, so the list and the settings are already locked when the
    // first callback arrives.
    setConverting(true);
    auto const batch = std::make_shared<WindowBatch>(this, convertible, folder, SettingsPanel::formatName());
    KSEvent::shared().track("Convert Files", batch->properties());
    ConversionFacade::convertFiles(convertible, folder, params, WindowBatch::callbacks(batch));
}

QList<HEICFile*> MainWindowController::convertibleFiles() const {
    // Files flagged when added stay out of the batch with their flag: converting them would only fail
    // again, in other words.
    QList<HEICFile*> convertible;
    std::copy_if(files().cbegin(), files().cend(), std::back_inserter(convertible),
                 [](HEICFile* file) { return file->status().state != HEICFileState::Unsupported; });
    return convertible;
}

// Unsupported files are left out, since they are not converted and so cannot clash with an
// existing output.
QStringList MainWindowController::listedPaths() const {
    return pathsOf(convertibleFiles());
}

// Looks at the whole list, including the unsupported files that listedPaths leaves out.
bool MainWindowController::holdsListedFiles(QString const& folder) const {
    return HEIC::DestinationFolder::HoldsAnyOf(folder.toStdString(), toStdStrings(pathsOf(files())));
}

// Leaves _converting as it is: the window stays in its converting state until setConverting(false)
// is called.
void MainWindowController::cancel() {
    ConversionFacade::cancelConverters();
}

void MainWindowController::openPromo() {
    KSEvent::shared().track("About Corvina");
    // The address comes from a downloaded document: only web addresses are opened.
    if (isWebAddress(_promoURL)) {
        sheets->openUrl(_promoURL);
    }
}

// Loads in two steps, first the document with the two addresses and then the image. A failure on
// the way ends it without a message, and the banner stays closed.
void MainWindowController::loadPromo() {
    QUrl server(Preferences::sharedInstance().promoServer());
    if (!isHttps(server)) {
        return;
    }
    if (!network) {
        network = new QNetworkAccessManager(this);
    }
    // Replaces whatever path the preference's address had.
    server.setPath("/promos/converter.xml");
    auto* reply = network->get(secureRequest(server));
    QPointer<MainWindowController> const window(this);
    connect(reply, &QNetworkReply::finished, this, [window, reply] {
        // Scheduled first, so that each early return below still frees the reply.
        reply->deleteLater();
        if (!window || reply->error() != QNetworkReply::NoError) {
            return;
        }
        auto const document = readPromoDocument(reply->read(maximumPromoSize));
        if (!document) {
            return;
        }
        QUrl const imageURL(document->first);
        QUrl const target(document->second);
        // Both addresses are checked before the second request, so an image is not fetched for a
        // target that openPromo would refuse.
        if (isHttps(imageURL) && isWebAddress(target)) {
            window->fetchPromoImage(imageURL, target);
        }
    });
}

// Relies on loadPromo having set `network`.
void MainWindowController::fetchPromoImage(QUrl const& imageURL, QUrl const& target) {
    auto* reply = network->get(secureRequest(imageURL));
    QPointer<MainWindowController> const window(this);
    connect(reply, &QNetworkReply::finished, this, [window, reply, target] {
        reply->deleteLater();
        if (!window || reply->error() != QNetworkReply::NoError) {
            return;
        }
        auto const image = QImage::fromData(reply->read(maximumPromoSize));
        if (image.isNull()) {
            return;
        }
        // Set before the image, because the image opens the banner and a click must find its
        // address.
        window->setPromoURL(target);
        // Fitted into 550 by 90 with its proportions kept: 1100 by 180 becomes 550 by 90, and 300
        // by 180 becomes 150 by 90. Smaller images are enlarged.
        window->setPromoImage(image.scaled(550, promoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    // The close is refused for now. After Stop and Quit the window is closed again once the batch
    // has ended, and that call passes this check.
    if (_converting) {
        event->ignore();
        askToStop();
        return;
    }
    emit windowWillClose(this);
    QMainWindow::closeEvent(event);
}

void MainWindowController::askToStop() {
    // Repeated attempts to close bring up no second prompt.
    if (askingToStop) {
        return;
    }
    askingToStop = true;
    QPointer<MainWindowController> const window(this);
    // Goes to the presenter directly: showSheet would hold this prompt back, since askingToStop is
    // already set.
    sheets->showAlert(this,
                      {tr("Stop the conversion and quit?"),
                       tr("The files not converted yet stay as they are; nothing half-written is kept."),
                       {tr("Continue Converting"), tr("Stop and Quit")}},
                      [window](int button) {
                          if (window) {
                              window->stopPromptAnswered(button == 1);
                          }
                      });
}

void MainWindowController::stopPromptAnswered(bool quit) {
    // Cleared before the held sheets are shown, or showSheet would hold them again.
    askingToStop = false;
    // Emptied in one step. On quitting, the held sheets are dropped without being shown.
    auto const held = std::exchange(heldSheets, {});
    if (!quit) {
        for (auto const& show : held) {
            show();
        }
        return;
    }
    // The batch may have ended while the prompt was up: then there is nothing to stop.
    closeWhenStopped = true;
    if (_converting) {
        // The window closes later, from the convertingChanged handler in windowDidLoad.
        cancel();
    } else {
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void MainWindowController::showTitleProgress() {
    // Rounded down, so that 0.999 shows 99% and 100% appears only when the progress is complete.
    setWindowTitle(_converting ? tr("%1% — %2").arg(qFloor(_conversionProgress * 100.0)).arg(idleTitle)
                               : idleTitle);
    if (!_converting) {
        LauncherEntry::hide();
        return;
    }
    auto const left = std::count_if(files().cbegin(), files().cend(), [](HEICFile* file) {
        // A file being converted still counts as left. At 0 LauncherEntry::show hides the number
        // but keeps the progress.
        auto const state = file->status().state;
        return state == HEICFileState::Waiting || state == HEICFileState::Converting;
    });
    LauncherEntry::show(_conversionProgress, left);
}
