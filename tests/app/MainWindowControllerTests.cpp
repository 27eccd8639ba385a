/*
 * Drives the main window as a user would: lists files, runs conversions, presses keys and menu
 * entries, then checks the rows, texts, written files and tracked events. init() gives each test a
 * new folder, window and RecordingSheets, which supply the chosen paths and record the alerts that
 * tests answer with answerAlert(). Files are listed with add(); convertInto() runs a batch to its
 * outcome sheet, while startBatch() returns with it running. Preferences are shared between tests,
 * so a setting left changed can reach the next one.
 */
#include "ConversionFacade.hpp"
#include "DistinctNames.hpp"
#include "DropView.hpp"
#include "FakeNetwork.hpp"
#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "KSEvent.hpp"
#include "MainWindowController.hpp"
#include "Preferences.hpp"
#include "RecordingSheets.hpp"
#include "TestSupport.hpp"
#include "WindowBatch.hpp"

#include <HEIC/Converter.hpp>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// One signal of KSEvent::tracked, kept so that tests can count events by name and compare their
// properties.
struct Event {
    QString name;
    KSEvent::Properties properties;
};

// The result is sorted, so comparisons made with it say nothing about the order of the rows.
QStringList names(QList<HEICFile*> const& files) {
    QStringList result;
    for (auto* file : files) {
        result << file->name();
    }
    result.sort();
    return result;
}

} // namespace

class MainWindowControllerTests : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    // The folder of the running test. It is deleted with its contents when init() makes the next
    // one; by then cleanup() has destroyed the window that used it.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<MainWindowController> window;
    // Also handed to the window in init(). Tests set the answers here before an action and read
    // afterwards what the window asked for.
    std::shared_ptr<RecordingSheets> sheets;
    // Filled through one connection that lasts for the whole run and emptied by init(), so a test
    // sees just its own events.
    QList<Event> events;

    // Adds the paths and waits until the window has taken the result of the examination.
    void add(QStringList const& paths) {
        // A failed check in a helper returns from the helper only: the test is marked as failed
        // but goes on with its next line.
        QSignalSpy loading(window.get(), &MainWindowController::loadingChanged);
        window->addFiles(paths);
        // addFiles() returns while the examination is still running, so the rows must not be read
        // before the wait below is over.
        QVERIFY(window->loading());
        QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 0); // busy
        QVERIFY(loading.wait(30000));
        QVERIFY(!window->loading());
        // Outside loading the bar counts in thousandths, so a conversion progress of 0.5 stands at
        // 500.
        QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 1000);
    }

    QList<Event> eventsNamed(QString const& name) const {
        QList<Event> found;
        for (auto const& event : events) {
            if (event.name == name) {
                found << event;
            }
        }
        return found;
    }

    QString path(QString const& relative) const { return folder->filePath(relative); }

    QByteArray contentsOf(QString const& relative) const {
        QFile file(path(relative));
        // A file that cannot be opened reads as empty, so a comparison with the expected text
        // fails instead of stopping the run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Lists a photo under `name` in `in` (which may name a folder of `in` too) and damages it once the
    // window has examined it: the window accepts it, and the batch fails it, as it does a file damaged on
    // disk after it was listed. (A file damaged before is flagged when added and stays out of the batch.)
    void addFailingFile(QString const& name) {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        auto const broken = corpusFile("images/corrupted.heic");
        REQUIRE_CORPUS_FILE(photo);
        REQUIRE_CORPUS_FILE(broken);
        // For "a/IMG_1.heic" the folder is in/a and the file name IMG_1.heic, so files of one name
        // can be listed from different folders.
        QFileInfo const target(path("in/" + name));
        add({copyInto(photo, target.absolutePath(), target.fileName())});
        // The thumbnail work has to be over before the file is overwritten, or it might read the
        // damaged bytes and flag the row. Sending the posted events then brings results queued by
        // the worker threads to the file objects, so the state checked next is settled.
        HEICFile::thumbnailQueue().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fileAt(target.absoluteFilePath())->status().state, HEICFileState::Waiting);
        QFile source(broken);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(target.absoluteFilePath(), source.readAll()));
    }

    // Lists three small photos, a.heic, b.heic and c.heic, and puts files of their output names
    // a.jpg and b.jpg into `out`.
    void listPhotosWithOutputsInTheWay() {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        REQUIRE_CORPUS_FILE(photo);
        QStringList sources;
        for (auto const* name : {"a.heic", "b.heic", "c.heic"}) {
            sources << copyInto(photo, path("in"), name);
        }
        // Two of the three output names are taken, so the prompt has to say 2, while c.jpg is
        // free. The texts let later checks tell the user's files from converted ones.
        QVERIFY(writeFile(path("out/a.jpg"), "the user's a"));
        QVERIFY(writeFile(path("out/b.jpg"), "the user's b"));
        add(sources);
    }

    // Searches by type and object name at whatever depth below the window. It yields null when
    // nothing matches, so the names and types used in the tests must agree with those in the
    // window.
    template <typename T> T* child(char const* name) const { return window->findChild<T*>(name); }

    // Returns the first match, so files that share a name need fileAt() instead. It is null once
    // the file has left the list.
    HEICFile* fileNamed(QString const& name) const {
        for (auto* file : window->files()) {
            if (file->name() == name) {
                return file;
            }
        }
        return nullptr;
    }

    // Paths are compared as text, so the caller has to pass the spelling under which the file is
    // listed.
    HEICFile* fileAt(QString const& filePath) const {
        for (auto* file : window->files()) {
            if (file->path() == filePath) {
                return file;
            }
        }
        return nullptr;
    }

    QVariant rowData(QString const& name, int role) const {
        // The name must be in the list: an unlisted one gives row -1 and with it an invalid index.
        auto const row = static_cast<int>(window->files().indexOf(fileNamed(name)));
        return window->arrayController()->data(window->arrayController()->index(row), role);
    }

    QAction* contextAction(QString const& text) const {
        for (auto* action : window->fileContextMenu()->actions()) {
            // The ampersands that mark keyboard mnemonics are taken out first. The whole text has
            // to match, so "Open Converted File" does not find "Open Converted Files".
            if (action->text().remove('&') == text) {
                return action;
            }
        }
        return nullptr;
    }

    void showActive() {
        window->show();
        window->activateWindow();
        // Shortcuts work only in the active window, so tests that press keys need this wait first.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    QStringList filesIn(QString const& relative) const {
        // Hidden files are included, so a leftover whose name starts with a dot is found too. The
        // names come sorted, and a missing folder gives an empty list.
        return QDir(path(relative)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Starts a conversion into `out` and returns once the batch is under way.
    void startBatch() {
        QVERIFY(QDir().mkpath(path("out")));
        sheets->folderToChoose = path("out");
        window->convert();
        // The batch has begun by the time convert() returns, and the caller has to wait for its
        // end. If output names were already taken, a prompt would come first and this check would
        // fail.
        QVERIFY(window->converting());
    }

    // Makes no claim that a batch starts, unlike startBatch() and convertInto(), so it suits lists
    // in which there is nothing to convert.
    void startConversionInto(QString const& destination) {
        QVERIFY(QDir().mkpath(destination));
        sheets->folderToChoose = destination;
        window->convert();
    }

    // Runs a conversion into `destination` and waits for its outcome sheet.
    void convertInto(QString const& destination) {
        // The spy is set up before the start, so a quick end is not missed. An outcome sheet must
        // be due: a batch cancelled without failures shows none, and the wait would run for its
        // full three minutes.
        QSignalSpy shown(sheets.get(), &RecordingSheets::alertShown);
        sheets->folderToChoose = destination;
        window->convert();
        QVERIFY(window->converting());
        QVERIFY(shown.wait(180000));
        QVERIFY(!window->converting());
    }

private slots:
    void initTestCase() {
        // The names and the path send native user settings to a temporary folder, so a run leaves
        // the user's own alone. setPath() does not affect QSettings objects that exist already, so
        // this has to come first.
        QCoreApplication::setOrganizationName("heic-converter-tests");
        QCoreApplication::setApplicationName("MainWindowControllerTests");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        connect(&KSEvent::shared(), &KSEvent::tracked, this,
                [this](QString const& name, KSEvent::Properties const& properties) {
                    events << Event{name, properties};
                });
    }

    void init() {
        folder = std::make_unique<QTemporaryDir>();
        window = std::make_unique<MainWindowController>();
        sheets = std::make_shared<RecordingSheets>();
        window->setSheetPresenter(sheets);
        events.clear();
        // An answer remembered by an earlier test would otherwise suppress the prompt about
        // existing files.
        Preferences::sharedInstance().setExistingOutputs(Preferences::askFirst);
    }

    void cleanup() {
        // A failed check can leave a batch running; it has to end before the window it reports to
        // is destroyed.
        ConversionFacade::waitForBatches();
        window.reset();
        // Thumbnails still being read would outlive the test's files, and at the end the image plugins.
        HEICFile::thumbnailQueue().waitForDone();
    }

    void anEmptyWindowInvitesToDropFiles() {
        window->show();
        auto* stack = child<QStackedWidget>("listStack");
        QCOMPARE(stack->currentWidget()->objectName(), QString("emptyPage"));
        QVERIFY(child<QLabel>("emptyLabel")->text().contains("Drop photos and videos"));
        QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
        QVERIFY(!child<QPushButton>("convertButton")->isEnabled());
        // The banner starts collapsed.
        QCOMPARE(window->promoView()->maximumHeight(), 0);
        QVERIFY(!window->promoView()->isVisible());
        QVERIFY(window->files().isEmpty());
        // Nothing converted yet: no empty progress bar.
        QVERIFY(!child<QProgressBar>("progressBar")->isVisible());
    }

    void aFolderAddsItsMediaFilesRecursively() {
        QVERIFY(writeFile(path("in/a.heic"), "a"));
        QVERIFY(writeFile(path("in/b.txt"), "b"));
        QVERIFY(writeFile(path("in/sub/c.mov"), "c"));
        QSignalSpy changed(window.get(), &MainWindowController::filesChanged);
        // The folder also holds a text file, and the second path does not exist. Both are passed
        // over without a warning, which leaves a count of 2.
        add({path("in"), path("missing.heic")});
        QCOMPARE(names(window->files()), (QStringList{"a.heic", "c.mov"}));
        // One signal covers the whole addition, however many files it brings.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(eventsNamed("Add Files").size(), 1);
        QCOMPARE(eventsNamed("Add Files").first().properties, (KSEvent::Properties{{"Count", "2"}}));
        QVERIFY(sheets->alerts.isEmpty());
        QCOMPARE(child<QStackedWidget>("listStack")->currentWidget()->objectName(), QString("listPage"));
        QVERIFY(child<QPushButton>("convertButton")->isEnabled());
        QCOMPARE(window->arrayController()->rowCount(), 2);
    }

    void filesThatCannotBeListedShowOneWarning() {
        // Two folders carry the names of a photo and a video. They cannot be listed, yet together
        // they cause one warning, and z.jpg beside them is still added.
        QVERIFY(QDir().mkpath(path("in/x.heic")));
        QVERIFY(QDir().mkpath(path("in/y.mov")));
        QVERIFY(writeFile(path("in/z.jpg"), "z"));
        add({path("in")});
        QCOMPARE(names(window->files()), QStringList{"z.jpg"});
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.first().message, QString("Warning"));
        QCOMPARE(sheets->alerts.first().informative,
                 QString("Some files were not recognized as valid HEIC files."));
        QCOMPARE(sheets->alerts.first().buttons, QStringList{"OK"});
    }

    void aDropAddsTheDroppedFiles() {
        QVERIFY(writeFile(path("d.heic"), "d"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path("d.heic"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->dropView(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QVERIFY(window->dropView()->dragging());
        QSignalSpy loading(window.get(), &MainWindowController::loadingChanged);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->dropView(), &drop);
        QVERIFY(drop.isAccepted());
        // Either another signal arrives, or loading is over by the time the wait gives up. The
        // signal does not say which way loading changed, so the names are polled afterwards.
        QVERIFY(loading.wait(30000) || !window->loading());
        QTRY_COMPARE(names(window->files()), QStringList{"d.heic"});
    }

    void theOpenButtonAddsChosenFiles() {
        // The open button asks the sheets for files, so the answer has to be in place before the
        // click.
        sheets->filesToChoose = QStringList{path("o.heic"), path("p.mp4")};
        for (auto const& file : sheets->filesToChoose) {
            QVERIFY(writeFile(file, "x"));
        }
        QSignalSpy loading(window.get(), &MainWindowController::loadingChanged);
        child<QPushButton>("openButton")->click();
        QVERIFY(loading.wait(30000) || !window->loading());
        QTRY_COMPARE(names(window->files()), (QStringList{"o.heic", "p.mp4"}));
    }

    void theDestinationMustNotHoldListedFiles() {
        QVERIFY(writeFile(path("my photos/a.heic"), "a"));
        // The file is listed through the link while its real folder is chosen as destination. The
        // two paths differ as text, so the refusal shows that the window compares where they lead.
        QVERIFY(QFile::link(path("my photos"), path("link")));
        add({path("link/a.heic")});
        sheets->folderToChoose = path("my photos");
        window->convert();
        QCOMPARE(sheets->chooserCount, 1);
        QVERIFY(!window->converting());
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.first().message, QString("Invalid Destination Folder"));
        QCOMPARE(
            sheets->alerts.first().informative,
            QString("Please select a destination folder that does not contain any of the files to convert."));
        QVERIFY(eventsNamed("Convert Files").isEmpty());
        // The folder is remembered all the same, and the next chooser opens there.
        QCOMPARE(Preferences::sharedInstance().exportLocationBookmark(), path("my photos").toUtf8());
        // The second attempt is made just to see where the chooser opens.
        window->convert();
        QCOMPARE(sheets->chooserOpenedIn, path("my photos"));
    }

    void aCancelledChooserConvertsNothing() {
        QVERIFY(writeFile(path("a.heic"), "a"));
        add({path("a.heic")});
        sheets->folderToChoose.clear();
        window->convert();
        QVERIFY(!window->converting());
        // The single event is the "Add Files" that add() caused.
        QVERIFY(events.size() == 1 && sheets->alerts.isEmpty());
    }

    void aSuccessfulBatchRemovesItsFiles() {
        // An H.264 video is copied as it is: the quickest complete batch.
        auto const source = corpusFile("videos/h264-720p-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        auto const clip = copyInto(source, path("in"), "clip.mov");
        add({clip});
        // convertInto() is not used here, because the state between start and end has to be
        // checked as well.
        QSignalSpy shown(sheets.get(), &RecordingSheets::alertShown);
        sheets->folderToChoose = path("out");
        QVERIFY(QDir().mkpath(path("out")));
        window->convert();
        QVERIFY(window->converting());
        QVERIFY(child<QPushButton>("cancelButton")->isEnabled());
        QVERIFY(!child<QPushButton>("convertButton")->isEnabled());
        // The settings and the list stay as the batch took them.
        QVERIFY(!child<QGroupBox>("imageGroup")->isEnabled());
        QVERIFY(!child<QGroupBox>("videoGroup")->isEnabled());
        QVERIFY(!contextAction("Remove All")->isEnabled());
        // A file added while the batch runs is not part of it and stays in the list.
        QVERIFY(writeFile(path("late/late.heic"), "late"));
        // The first message of the batch is a moment at which it surely runs. The connection is
        // dropped after one call, so the file is added once although more messages follow.
        connect(
            window.get(), &MainWindowController::conversionMessageChanged, window.get(),
            [this] { window->arrayController()->addObjects({new HEICFile(path("late/late.heic"))}); },
            Qt::SingleShotConnection);
        QVERIFY(shown.wait(180000));

        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
        QCOMPARE(sheets->alerts.last().informative, QString("All your files were successfully converted."));
        QCOMPARE(sheets->alerts.last().buttons, (QStringList{"OK", "Show Files"}));
        QCOMPARE(names(window->files()), QStringList{"late.heic"});
        QVERIFY(QFileInfo::exists(path("out/clip.mov")));
        // The progress stays at its final value after the batch, although one file is still
        // listed.
        QCOMPARE(window->conversionProgress(), 1.0);
        QVERIFY(window->conversionMessage().startsWith("clip.mov - "));
        QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
        QVERIFY(child<QGroupBox>("imageGroup")->isEnabled());
        QVERIFY(child<QGroupBox>("videoGroup")->isEnabled());

        auto const started = eventsNamed("Convert Files");
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().properties, (KSEvent::Properties{{"Count", "1"}, {"Format", "JPEG"}}));
        QCOMPARE(eventsNamed("Convert Success").size(), 1);

        // Answers are button positions: 0 is OK and 1 is Show Files.
        sheets->answerAlert(1);
        QCOMPARE(sheets->shownFolders, QStringList{path("out")});
        // The file manager is asked to select what was written.
        QCOMPARE(sheets->shownFiles, QList<QStringList>{QStringList{path("out/clip.mov")}});
    }

    void theWindowWritesWhatTheLibraryWrites_data() {
        QTest::addColumn<QStringList>("names");
        // Built-in settings, and every setting away from them, so that a setting lost between the
        // window and the library shows.
        QTest::addColumn<bool>("changed");
        QStringList const photos{"images/iphone8plus-portrait-arrow.heic",
                                 "images/jpeg-with-exif-orientation6-named.HEIC", "images/png-named.heic",
                                 "images/rainbow-451x461.heic"};
        QStringList const video{"videos/hevc-720p-10bit.mp4"};
        QTest::newRow("photos") << photos << false;
        QTest::newRow("video") << video << false;
        QTest::newRow("photos, changed settings") << photos << true;
        QTest::newRow("video, changed settings") << video << true;
    }

    void theWindowWritesWhatTheLibraryWrites() {
        QFETCH(QStringList, names);
        QFETCH(bool, changed);
        auto& preferences = Preferences::sharedInstance();
        auto const built = preferences.conversionParams();
        // The preferences outlive this test, so the built-in values are put back on each way out,
        // a failed check included.
        auto const restore = qScopeGuard([&preferences, built] {
            preferences.setImageFormat(built.imageFormat);
            preferences.setImageQuality(static_cast<int>(built.imageQuality));
            preferences.setImageDownscale(built.imageDownscale);
            preferences.setKeepEXIF(built.keepEXIF);
            preferences.setKeepHDR(built.keepHDR);
            preferences.setKeepMotionVideo(built.keepMotionVideo);
            preferences.setVideoFormat(built.videoFormat);
            preferences.setVideoQuality(static_cast<int>(built.videoQuality));
            preferences.setVideoDownscale(built.videoDownscale);
        });
        if (changed) {
            // The values below count as changed only if the built-in ones are the opposite. This
            // stops the test if a default moves and would make the comparison weaker.
            QVERIFY(built.imageDownscale == 0.0F && built.videoDownscale == 0.0F && built.keepEXIF);
            preferences.setImageFormat(1);
            preferences.setImageQuality(50);
            preferences.setImageDownscale(2.0);
            preferences.setKeepEXIF(false);
            preferences.setKeepHDR(false);
            preferences.setVideoFormat(1);
            preferences.setVideoQuality(30);
            preferences.setVideoDownscale(2.0);
        }
        QStringList sources;
        std::vector<HEIC::Path> paths;
        for (auto const& name : names) {
            auto const source = corpusFile(name);
            REQUIRE_CORPUS_FILE(source);
            sources << source;
            paths.emplace_back(source.toStdString());
        }
        // The parameters are put together from the single preferences and not taken from
        // conversionParams(), so a setting lost in that function shows as a difference between the
        // two folders.
        HEIC::Converter::ConversionParams params;
        params.imageFormat = static_cast<std::int32_t>(preferences.imageFormat());
        params.imageQuality = static_cast<std::uint32_t>(preferences.imageQuality());
        params.imageDownscale = static_cast<float>(preferences.imageDownscale());
        params.keepEXIF = preferences.keepEXIF();
        params.keepHDR = preferences.keepHDR();
        params.keepMotionVideo = preferences.keepMotionVideo();
        params.videoFormat = static_cast<std::int32_t>(preferences.videoFormat());
        params.videoQuality = static_cast<std::uint32_t>(preferences.videoQuality());
        params.videoDownscale = static_cast<float>(preferences.videoDownscale());
        QVERIFY(QDir().mkpath(path("library")));
        // An exception leaving a test function would end the whole program, so it is turned into a
        // failure of this row.
        try {
            HEIC::Converter().Convert(paths, HEIC::Path(path("library").toStdString()), params, true);
        } catch (std::exception const& error) {
            QFAIL(error.what());
        }

        // The same source files are listed where they are, not copied, so both runs read identical
        // input under identical names.
        add(sources);
        QVERIFY(QDir().mkpath(path("window")));
        convertInto(path("window"));
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
        auto const written = QDir(path("library")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written.size(), names.size());
        // Names are compared before contents, so a missing or extra output shows up as a
        // difference between the lists.
        QCOMPARE(QDir(path("window")).entryList(QDir::Files, QDir::Name), written);
        for (auto const& name : written) {
            QFile library(path("library/" + name));
            QFile window(path("window/" + name));
            QVERIFY(library.open(QIODevice::ReadOnly) && window.open(QIODevice::ReadOnly));
            // The files must match byte for byte, so nothing that varies from run to run may go
            // into an output.
            QVERIFY2(library.readAll() == window.readAll(), qPrintable(name));
        }
    }

    void aFailedBatchShowsItsError() {
        addFailingFile("broken.heic");
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
        // A single failure is told in one line with the file's name; several are listed under a
        // count, as a later test shows.
        QVERIFY2(sheets->alerts.last().informative.startsWith("Failed to convert broken.heic: "),
                 qPrintable(sheets->alerts.last().informative));
        QCOMPARE(eventsNamed("Convert Error").size(), 1);
        QVERIFY(eventsNamed("Convert Success").isEmpty());
        QCOMPARE(window->files().size(), 1);
    }

    void cancellingShowsNoSheet() {
        auto const source = corpusFile("videos/hevc-1080p30-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        add({copyInto(source, path("in"), "clip.mov")});
        QVERIFY(QDir().mkpath(path("out")));
        // The first progress report shows the batch is under way: cancel there, as the user would.
        connect(window.get(), &MainWindowController::conversionProgressChanged, window.get(),
                &MainWindowController::cancel, Qt::SingleShotConnection);
        sheets->folderToChoose = path("out");
        window->convert();
        // No sheet is due here, so the end is found by polling and not by convertInto(), which
        // waits for one.
        QTRY_VERIFY_WITH_TIMEOUT(!window->converting(), 180000);
        QCOMPARE(eventsNamed("Convert Cancel").size(), 1);
        QVERIFY(eventsNamed("Convert Success").isEmpty());
        QVERIFY(sheets->alerts.isEmpty());
        QCOMPARE(window->files().size(), 1);
        QCOMPARE(window->files().first()->status().state, HEICFileState::Cancelled);
        QCOMPARE(rowData("clip.mov", HEICFileListModel::StatusTextRole).toString(), QString("Cancelled"));
        QCOMPARE(window->conversionMessage(), QString("Cancelled: 0 converted, 1 not converted"));
        // Nothing was finished: no bar is left at where the video stopped.
        QCOMPARE(window->conversionProgress(), 0.0);
        QVERIFY(!child<QProgressBar>("progressBar")->isVisibleTo(window.get()));
        // The video stopped half-way leaves nothing behind.
        QCOMPARE(filesIn("out"), QStringList());
    }

    void rowsShowTheirStateThroughABatchWithAFailingFile() {
        auto const photo = corpusFile("images/nokia-autumn-1440x960.heic");
        REQUIRE_CORPUS_FILE(photo);
        add({copyInto(photo, path("in"), "photo.heic")});
        addFailingFile("broken.heic");
        QCOMPARE(rowData("photo.heic", HEICFileListModel::StatusTextRole).toString(), QString("Waiting"));
        QObject context;
        // The statuses are copied as they come, because the converted photo leaves the list and
        // cannot be looked up there afterwards.
        QList<HEICFileStatus> photoStates;
        auto* photoFile = fileNamed("photo.heic");
        // The connection ends with the context object, so no later status change can run this
        // lambda after the locals it refers to are gone.
        connect(photoFile, &HEICFile::statusChanged, &context,
                [&photoStates, photoFile] { photoStates << photoFile->status(); });
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));

        QVERIFY(!photoStates.isEmpty());
        QCOMPARE(photoStates.first().state, HEICFileState::Converting);
        QCOMPARE(photoStates.last().state, HEICFileState::Converted);
        QCOMPARE(photoStates.last().outputName, QString("photo.jpg"));
        QCOMPARE(HEICFileListModel::statusText(photoStates.last()), QString("Converted to photo.jpg"));
        // The converted file leaves the list; the failed one stays to be tried again.
        QCOMPARE(names(window->files()), QStringList{"broken.heic"});
        auto const failed = fileNamed("broken.heic")->status();
        QCOMPARE(failed.state, HEICFileState::Failed);
        QVERIFY(!failed.reason.isEmpty());
        QCOMPARE(rowData("broken.heic", HEICFileListModel::StatusTextRole).toString(),
                 "Failed: " + failed.reason);
        QVERIFY(rowData("broken.heic", Qt::ToolTipRole).toString().contains(failed.reason));
        QVERIFY(!rowData("broken.heic", HEICFileListModel::StatusIconRole).value<QIcon>().isNull());

        QCOMPARE(window->conversionMessage(), QString("1 converted, 1 failed"));
        // A failed file counts as done: two of two give 1.0, which is 1000 on the bar.
        QCOMPARE(window->conversionProgress(), 1.0);
        QCOMPARE(child<QProgressBar>("progressBar")->value(), 1000);
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
        QVERIFY(sheets->alerts.last().informative.startsWith("Failed to convert broken.heic: "));

        // Files added afterwards start a new list: the end text and the bar were the old one's.
        QVERIFY(writeFile(path("in/new.heic"), "x"));
        add({path("in/new.heic")});
        QVERIFY(window->conversionMessage().isEmpty());
        QCOMPARE(window->conversionProgress(), 0.0);
        QVERIFY(!child<QProgressBar>("progressBar")->isVisibleTo(window.get()));
    }

    void aCancelledBatchEndsWithItsCounts() {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        auto const video = corpusFile("videos/hevc-1080p30-aac.mov");
        REQUIRE_CORPUS_FILE(photo);
        REQUIRE_CORPUS_FILE(video);
        add({copyInto(photo, path("in"), "one.heic"), copyInto(photo, path("in"), "two.heic"),
             copyInto(video, path("in"), "video.mov")});
        // The list is in file-manager order, so the photos start first and the video after them; with two
        // processor threads the video would otherwise take both and end before the photos began. The
        // batch is cancelled as soon as both photos are converted, while the video runs.
        QObject context;
        // Both photos are watched, since either may finish second. The one that does finds both
        // converted and cancels.
        for (auto const* name : {"one.heic", "two.heic"}) {
            connect(fileNamed(name), &HEICFile::statusChanged, &context, [this] {
                // Looking both up by name relies on converted files staying in the list until the
                // batch is over.
                if (fileNamed("one.heic")->status().state == HEICFileState::Converted &&
                    fileNamed("two.heic")->status().state == HEICFileState::Converted) {
                    window->cancel();
                }
            });
        }
        startBatch();
        QTRY_VERIFY_WITH_TIMEOUT(!window->converting(), 180000);

        QCOMPARE(window->conversionMessage(), QString("Cancelled: 2 converted, 1 not converted"));
        QCOMPARE(names(window->files()), QStringList{"video.mov"});
        // The bar shows what the batch finished: two files of three.
        QCOMPARE(window->conversionProgress(), 2.0 / 3.0);
        // 2/3 of 1000 is 666.7, so the bar rounds to the nearest step and does not cut off.
        QCOMPARE(child<QProgressBar>("progressBar")->value(), 667);
        QCOMPARE(filesIn("out"), (QStringList{"one.jpg", "two.jpg"}));
    }

    void theFailureSheetTellsFilesOfOneNameApart() {
        addFailingFile("a/IMG_1.heic");
        addFailingFile("b/IMG_1.heic");
        addFailingFile("b/other.heic");
        QCOMPARE(window->files().size(), 3);
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));

        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
        auto const lines = sheets->alerts.last().informative.split('\n', Qt::SkipEmptyParts);
        // One heading and three file lines remain once the empty parts are dropped.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("Failed to convert 3 items:"));
        // The three files were overwritten with the same damaged content, so the reason read from
        // one of them holds for the others.
        auto const reason = fileAt(path("in/a/IMG_1.heic"))->status().reason;
        QVERIFY(!reason.isEmpty());
        // The two IMG_1.heic get their folder in front, while other.heic has a name of its own and
        // stays bare although it lies in b too.
        QCOMPARE(lines.mid(1), (QStringList{"  - a/IMG_1.heic: " + reason, "  - b/IMG_1.heic: " + reason,
                                            "  - other.heic: " + reason}));
    }

    void namesTellFilesApartWithTheirFolders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("name");
        QTest::newRow("alone") << "/p/a/IMG_1.heic" << QStringList{"/p/a/IMG_1.heic", "/p/a/IMG_2.heic"}
                               << "IMG_1.heic";
        QTest::newRow("a name shared")
            << "/p/b/IMG_1.heic" << QStringList{"/p/a/IMG_1.heic", "/p/b/IMG_1.heic"} << "b/IMG_1.heic";
        // One folder is not enough here: both files would read x/IMG_1.heic, so the name grows by
        // one more level to a/x/IMG_1.heic.
        QTest::newRow("folders of one name")
            << "/p/a/x/IMG_1.heic" << QStringList{"/p/a/x/IMG_1.heic", "/p/b/x/IMG_1.heic"}
            << "a/x/IMG_1.heic";
        // The doubled slash leads to the same file, which does not count as a second file of that
        // name.
        QTest::newRow("the same path spelled twice")
            << "/p/a/IMG_1.heic" << QStringList{"/p/a/IMG_1.heic", "/p/a//IMG_1.heic"} << "IMG_1.heic";
    }

    void namesTellFilesApartWithTheirFolders() {
        QFETCH(QString, path);
        QFETCH(QStringList, paths);
        QFETCH(QString, name);
        QCOMPARE(DistinctNames::of(path, paths), name);
    }

    // A row shows its folders only while another listed file has its name.
    void rowsOfFilesOfOneNameShowTheirFolders() {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        REQUIRE_CORPUS_FILE(photo);
        add({copyInto(photo, path("in/a"), "IMG_1.heic"), copyInto(photo, path("in/other"), "other.heic")});
        auto* model = window->arrayController();
        // The row is looked up by path on each call, because adding and removing files can shift
        // it.
        auto const shown = [&](QString const& filePath) {
            auto const row = static_cast<int>(window->files().indexOf(fileAt(filePath)));
            return model->data(model->index(row), Qt::DisplayRole).toString();
        };
        QCOMPARE(shown(path("in/a/IMG_1.heic")), QString("IMG_1.heic"));

        // Adding the second IMG_1.heic changes the text of a row that was not touched itself. The
        // view repaints such a row only if the model announces it.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        add({copyInto(photo, path("in/b"), "IMG_1.heic")});
        QCOMPARE(shown(path("in/a/IMG_1.heic")), QString("a/IMG_1.heic"));
        QCOMPARE(shown(path("in/b/IMG_1.heic")), QString("b/IMG_1.heic"));
        QCOMPARE(shown(path("in/other/other.heic")), QString("other.heic"));
        auto const rowOfA = static_cast<int>(window->files().indexOf(fileAt(path("in/a/IMG_1.heic"))));
        // The announcement has to name the display role: the spy's first argument is the changed
        // index and its third the list of roles, and an empty list would not pass.
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [rowOfA](QList<QVariant> const& signal) {
            return signal[0].toModelIndex().row() == rowOfA &&
                   signal[2].value<QList<int>>().contains(Qt::DisplayRole);
        }));

        // With the namesake gone the short name comes back.
        model->removeObjects({fileAt(path("in/b/IMG_1.heic"))});
        QCOMPARE(shown(path("in/a/IMG_1.heic")), QString("IMG_1.heic"));
    }

    void failuresBeforeCancelAreStillReported() {
        auto const video = corpusFile("videos/hevc-1080p30-aac.mov");
        REQUIRE_CORPUS_FILE(video);
        addFailingFile("broken.heic");
        add({copyInto(video, path("in"), "clip.mov")});
        showActive();
        // Escape cancels, as soon as the damaged photo has failed.
        QObject context;
        auto* brokenFile = fileNamed("broken.heic");
        // The key is pressed from inside the failure signal, when the batch is certain to be
        // running still.
        connect(brokenFile, &HEICFile::statusChanged, &context, [this, brokenFile] {
            if (brokenFile->status().state == HEICFileState::Failed) {
                QTest::keyClick(window.get(), Qt::Key_Escape);
            }
        });
        startBatch();
        QTRY_VERIFY_WITH_TIMEOUT(!window->converting(), 180000);

        QCOMPARE(eventsNamed("Convert Cancel").size(), 1);
        // Cancelling by itself shows no sheet; this one is due to the failure that came before it.
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
        QVERIFY(sheets->alerts.last().informative.startsWith("Failed to convert broken.heic: "));
        // The failed photo is counted among those not converted, so the text says 2 although the
        // cancel stopped just the video.
        QCOMPARE(window->conversionMessage(), QString("Cancelled: 0 converted, 2 not converted"));
        QCOMPARE(names(window->files()), (QStringList{"broken.heic", "clip.mov"}));
        QCOMPARE(fileNamed("broken.heic")->status().state, HEICFileState::Failed);
        QCOMPARE(fileNamed("clip.mov")->status().state, HEICFileState::Cancelled);
        // The batch was done with the failed file, and only with it.
        QCOMPARE(window->conversionProgress(), 0.5);
        QCOMPARE(filesIn("out"), QStringList());
    }

    void closingDuringABatchAsksFirstAndLeavesNoPartialFile() {
        auto const video = corpusFile("videos/hevc-1080p30-aac.mov");
        REQUIRE_CORPUS_FILE(video);
        add({copyInto(video, path("in"), "clip.mov")});
        window->show();
        startBatch();
        // Progress above zero means that work on the video has begun, so a partial output may
        // exist for the stop to clear away.
        QTRY_VERIFY_WITH_TIMEOUT(window->conversionProgress() > 0.0, 60000);
        QSignalSpy closing(window.get(), &MainWindowController::windowWillClose);
        // close() returns false because the window turns the request down for now and asks; the
        // batch goes on behind the prompt.
        QVERIFY(!window->close());
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.last().message, QString("Stop the conversion and quit?"));
        QCOMPARE(sheets->alerts.last().buttons, (QStringList{"Continue Converting", "Stop and Quit"}));
        QVERIFY(window->converting());
        QVERIFY(closing.isEmpty());
        sheets->answerAlert(1);
        // The window closes some time after the answer, once the batch has stopped, so the signal
        // is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(closing.count() == 1, 180000);
        QVERIFY(!window->isVisible());
        QCOMPARE(filesIn("out"), QStringList());
    }

    void rowsAreRemovedByKeyAndByMenu() {
        for (auto const* name : {"a.heic", "b.heic", "c.heic", "d.heic", "e.heic"}) {
            QVERIFY(writeFile(path(name), "x"));
        }
        add({path("a.heic"), path("b.heic"), path("c.heic"), path("d.heic"), path("e.heic")});
        showActive();
        auto* list = child<QListView>("fileList");
        // The index is made anew at each use, since rows move up when files are removed.
        auto const rowIndex = [this](int row) { return window->arrayController()->index(row); };
        list->setFocus();
        // An item view takes its mouse input on the viewport, and visualRect() gives positions in
        // the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowIndex(0)).center());
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(names(window->files()), (QStringList{"b.heic", "c.heic", "d.heic", "e.heic"}));
        // Shift extends the selection, Ctrl adds to it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowIndex(0)).center());
        // The rows are now b, c, d and e. Shift takes rows 0 to 1 and Ctrl adds row 3, so b, c and
        // e are removed and d is left.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          list->visualRect(rowIndex(1)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualRect(rowIndex(3)).center());
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(names(window->files()), QStringList{"d.heic"});

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowIndex(0)).center());
        contextAction("Show in File Manager")->trigger();
        QCOMPARE(sheets->shownFiles.last(), QStringList{path("d.heic")});
        QCOMPARE(sheets->shownFolders.last(), folder->path());
        // From here on the sheets report that files cannot be shown, which the window has to tell
        // the user.
        sheets->canShowFiles = false;
        contextAction("Show in File Manager")->trigger();
        QCOMPARE(sheets->alerts.last().message, QString("Unable to Show Files"));

        contextAction("Remove")->trigger();
        QVERIFY(window->files().isEmpty());
        add({path("a.heic"), path("b.heic")});
        // The selection is made through the action itself, so this checks the menu entry and not a
        // key.
        window->editActions().first()->trigger(); // Select All
        QCOMPARE(list->selectionModel()->selectedIndexes().size(), 2);
        contextAction("Remove All")->trigger();
        QVERIFY(window->files().isEmpty());
        QCOMPARE(child<QStackedWidget>("listStack")->currentWidget()->objectName(), QString("emptyPage"));
    }

    void aFileIsListedOnce_data() {
        QTest::addColumn<bool>("listedBefore");
        QTest::newRow("within one drop") << false;
        QTest::newRow("listed before") << true;
    }

    void aFileIsListedOnce() {
        QFETCH(bool, listedBefore);
        QVERIFY(writeFile(path("in/a.heic"), "a"));
        // The link gives the same file a second path, so repeats cannot be found by comparing the
        // paths as text.
        QVERIFY(QFile::link(path("in"), path("link")));
        if (listedBefore) {
            add({path("in/a.heic")});
        }
        // Once directly, once through the linked folder, and within the folder itself.
        add({path("in/a.heic"), path("link/a.heic"), path("in"), path("link")});
        QCOMPARE(names(window->files()), QStringList{"a.heic"});
        // The count covers files really added: four paths to one file give 1, or 0 when it was
        // listed before. The event is tracked even for 0.
        QCOMPARE(eventsNamed("Add Files").last().properties,
                 (KSEvent::Properties{{"Count", listedBefore ? "0" : "1"}}));
    }

    void filesThatAreNoPhotoOrVideoAreFlaggedWhenAdded() {
        QVERIFY(writeFile(path("notes.heic"), "plain text"));
        QVERIFY(writeFile(path("locked.mov"), "x"));
        // With no permission left the file is still listed but cannot be opened, which needs a
        // reason other than that for plain text.
        QFile(path("locked.mov")).setPermissions({});
        add({path("notes.heic"), path("locked.mov")});
        QCOMPARE(names(window->files()), (QStringList{"locked.mov", "notes.heic"}));
        // The content is examined in the background and may be flagged after add() has returned,
        // hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(fileNamed("notes.heic")->status().state, HEICFileState::Unsupported, 30000);
        QCOMPARE(rowData("notes.heic", HEICFileListModel::StatusTextRole).toString(),
                 QString("Not a photo or video that can be read"));
        QVERIFY(rowData("notes.heic", Qt::ToolTipRole).toString().contains("Not a photo or video"));
        QVERIFY(!rowData("notes.heic", HEICFileListModel::StatusIconRole).value<QIcon>().isNull());
        // The checks on notes.heic have passed by this point, so the skip leaves out just the part
        // about permissions.
        if (QFileInfo(path("locked.mov")).isReadable()) {
            QSKIP("the file stays readable (run as root)");
        }
        QTRY_COMPARE_WITH_TIMEOUT(fileNamed("locked.mov")->status().reason,
                                  QString("The file cannot be read"), 30000);
    }

    void controlAndReturnConverts() {
        QVERIFY(writeFile(path("a.heic"), "a"));
        add({path("a.heic")});
        showActive();
        // An empty answer stands for a cancelled chooser, so the test sees that the keys reach the
        // conversion without running one.
        sheets->folderToChoose.clear();
        QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(sheets->chooserCount, 1);
        QVERIFY(!window->converting());
    }

    void theOpenFolderButtonAddsTheFolder() {
        QVERIFY(writeFile(path("in/sub/a.heic"), "a"));
        sheets->filesToChoose = QStringList{path("in")};
        child<QPushButton>("openFolderButton")->click();
        // The record tells that folders were asked for, which the button for single files would
        // not do.
        QCOMPARE(sheets->fileChoices, QList<SheetPresenter::Choice>{SheetPresenter::Choice::Folder});
        QTRY_COMPARE(names(window->files()), QStringList{"a.heic"});
    }

    void aHeldBackMessageIsShownOnceItsIntervalIsOver() {
        // The batch is not run: its callbacks are called by hand, so the test decides how close
        // together the messages come.
        auto const batch = std::make_shared<WindowBatch>(window.get(), window->files(), path("out"), "JPEG");
        auto const callbacks = WindowBatch::callbacks(batch);
        callbacks.progress(0.1, "a.heic - Converting HEIC file");
        callbacks.progress(0.2, "a.heic - Conversion successful");
        // The second message came too soon and is held back, so the first still stands. No further
        // report follows, so the second has to appear without one.
        QCOMPARE(window->conversionMessage(), QString("a.heic - Converting HEIC file"));
        QTRY_COMPARE_WITH_TIMEOUT(window->conversionMessage(), QString("a.heic - Conversion successful"),
                                  2000);
    }

    void theSettingsControlsFollowThePreferences() {
        auto& preferences = Preferences::sharedInstance();
        preferences.setImageQuality(90);
        preferences.setImageDownscale(0.0);
        preferences.setImageFormat(0);
        auto* quality = child<QSlider>("imageQualitySlider");
        auto* downscale = child<QSlider>("imageDownscaleSlider");
        // The slider counts stops, not quality: positions 1, 3 and 4 stand for 30, 70 and 90 in
        // this test.
        QCOMPARE(quality->value(), 4);
        QCOMPARE(child<QLabel>("imageQualityValue")->text(), QString("90"));
        // The scale runs backwards in tenths of a step: position 40 is a downscale of 0.0, and
        // position 20 gives (40 - 20) / 10 = 2.0.
        QCOMPARE(downscale->value(), 40);
        QCOMPARE(child<QLabel>("imageDownscaleValue")->text(),
                 QString("100% of width and height (all the pixels)"));

        // Moving a control writes the preference at once, and the label follows from there.
        quality->setValue(1);
        QCOMPARE(preferences.imageQuality(), 30);
        QCOMPARE(child<QLabel>("imageQualityValue")->text(), QString("30"));
        // A value between the stops is shown as it is, since it is the one used.
        preferences.setImageQuality(85);
        // 85 lies nearest to the stop for 90, so the slider stays at 4 while the label tells the
        // exact value. Placing the slider must not write 90 back.
        QCOMPARE(quality->value(), 4);
        QCOMPARE(child<QLabel>("imageQualityValue")->text(), QString("85"));
        downscale->setValue(20);
        QCOMPARE(preferences.imageDownscale(), 2.0);
        QCOMPARE(child<QLabel>("imageDownscaleValue")->text(),
                 QString("50% of width and height (1/4 of the pixels)"));
        downscale->setValue(30);
        QCOMPARE(child<QLabel>("imageDownscaleValue")->text(),
                 QString("70.7% of width and height (1/2 of the pixels)"));

        child<QComboBox>("imageFormatBox")->setCurrentIndex(1);
        QCOMPARE(preferences.imageFormat(), 1);
        // The quality applies to JPEG and is greyed out for PNG, while the EXIF setting stays
        // available for both.
        QVERIFY(!quality->isEnabled());
        QVERIFY(child<QCheckBox>("keepEXIFBox")->isEnabled());
        // PNG outputs are SDR pictures: the gain map setting does not apply.
        QVERIFY(!child<QCheckBox>("keepHDRBox")->isEnabled());
        preferences.setImageFormat(0);
        QCOMPARE(child<QComboBox>("imageFormatBox")->currentIndex(), 0);
        QVERIFY(quality->isEnabled());
        QVERIFY(child<QCheckBox>("keepHDRBox")->isEnabled());

        preferences.setVideoQuality(70);
        QCOMPARE(child<QSlider>("videoQualitySlider")->value(), 3);
        child<QComboBox>("videoFormatBox")->setCurrentIndex(1);
        QCOMPARE(preferences.videoFormat(), 1);
        child<QCheckBox>("keepEXIFBox")->setChecked(false);
        QCOMPARE(preferences.keepEXIF(), false);
        preferences.setKeepEXIF(true);
        QVERIFY(child<QCheckBox>("keepEXIFBox")->isChecked());
        QCOMPARE(child<QCheckBox>("keepHDRBox")->text(), QString("Keep HDR (gain map)"));
        QVERIFY(child<QCheckBox>("keepHDRBox")->isChecked());
        child<QCheckBox>("keepHDRBox")->setChecked(false);
        QCOMPARE(preferences.keepHDR(), false);
        // The bundle of parameters is checked beside the single getter, since each could lose the
        // setting on its own.
        QCOMPARE(preferences.conversionParams().keepHDR, false);
        preferences.setKeepHDR(true);
        QVERIFY(child<QCheckBox>("keepHDRBox")->isChecked());
        auto* const motionVideo = child<QCheckBox>("keepMotionVideoBox");
        QCOMPARE(motionVideo->text(), QString("Keep motion photo video"));
        QVERIFY(motionVideo->isChecked());
        motionVideo->setChecked(false);
        QCOMPARE(preferences.keepMotionVideo(), false);
        QCOMPARE(preferences.conversionParams().keepMotionVideo, false);
        preferences.setKeepMotionVideo(true);
        QVERIFY(motionVideo->isChecked());
        QCOMPARE(preferences.conversionParams().keepMotionVideo, true);
        // A PNG gets the video beside it: the setting applies to both formats.
        preferences.setImageFormat(1);
        QVERIFY(motionVideo->isEnabled());
        preferences.setImageFormat(0);
        // The preferences outlive the window, so these values are put back for later tests.
        preferences.setVideoFormat(0);
        preferences.setImageQuality(90);
        preferences.setImageDownscale(0.0);
    }

    void theBannerOpensOnlyWebAddresses() {
        window->setPromoURL(QUrl("file:///etc/passwd"));
        window->openPromo();
        QVERIFY(sheets->openedUrls.isEmpty());
        window->setPromoURL(QUrl("https://example.org/offer"));
        window->openPromo();
        QCOMPARE(sheets->openedUrls, QList<QUrl>{QUrl("https://example.org/offer")});
        // The event counts attempts: the refused file address is tracked as well as the one that
        // opened.
        QCOMPARE(eventsNamed("About Corvina").size(), 2);
    }

    void withoutAnHttpsServerTheBannerLoadsNothing() {
        // No server, two other schemes, and https without a host: each has to be turned down
        // before a request is made.
        for (auto const* server : {"", "http://example.org", "ftp://example.org", "https://"}) {
            Preferences::sharedInstance().setPromoServer(server);
            window->loadPromo();
            // Finding no network manager below the window shows that none of these addresses led
            // to a request. The address is the message in case of failure.
            QVERIFY2(window->findChild<QNetworkAccessManager*>() == nullptr, server);
        }
        Preferences::sharedInstance().setPromoServer("");
        QVERIFY(window->promoImage().isNull());
        QVERIFY(window->promoView()->isHidden());
    }

    void thePromotionLoadsOverHttpsOnly_data() {
        QTest::addColumn<QString>("imageURL");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("shown");
        QTest::newRow("both addresses") << "https://promo.example/banner.png"
                                        << "https://example.org/offer" << true;
        // The target may be plain http, while the picture itself must come over https, as a later
        // row shows.
        QTest::newRow("plain http target") << "https://promo.example/banner.png"
                                           << "http://example.org/offer" << true;
        QTest::newRow("empty image address") << ""
                                             << "https://example.org/offer" << false;
        QTest::newRow("empty target") << "https://promo.example/banner.png"
                                      << "" << false;
        QTest::newRow("image over http") << "http://promo.example/banner.png"
                                         << "https://example.org/offer" << false;
        // A refused target keeps the picture from being fetched too, so the banner does not show
        // without a usable link.
        QTest::newRow("file target") << "https://promo.example/banner.png"
                                     << "file:///etc/passwd" << false;
        QTest::newRow("script target") << "https://promo.example/banner.png"
                                       << "javascript:alert(1)" << false;
    }

    void thePromotionLoadsOverHttpsOnly() {
        QFETCH(QString, imageURL);
        QFETCH(QString, url);
        QFETCH(bool, shown);
        QImage banner(550, 90, QImage::Format_RGB32);
        banner.fill(Qt::darkBlue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(banner.save(&buffer, "PNG"));

        FakeNetwork network;
        // The window has to build this address itself from the server set below; it is the server
        // followed by a fixed path.
        QUrl const document("https://promo.example/promos/converter.xml");
        network.bodies[document] =
            QString("<promo><title>x</title><imageURL>%1</imageURL><url>%2</url></promo>")
                .arg(imageURL, url)
                .toUtf8();
        // The picture is served under the refused addresses as well. A banner that stays away is
        // then due to the refusal and not to a failed download.
        network.bodies[QUrl(imageURL)] = png;
        window->setNetworkAccessManager(&network);
        Preferences::sharedInstance().setPromoServer("https://promo.example");
        // The spy is in place before loading starts. The picture comes last, after two replies, so
        // its signal marks the end of a successful load.
        QSignalSpy image(window.get(), &MainWindowController::promoImageChanged);
        window->loadPromo();
        // The shared preference can be cleared at once, because the server has been read by the
        // time loadPromo() returns, though the replies are still to come.
        Preferences::sharedInstance().setPromoServer("");
        if (shown) {
            QVERIFY(image.wait(10000));
            QCOMPARE(network.requested, (QList<QUrl>{document, QUrl(imageURL)}));
            QCOMPARE(window->promoURL(), QUrl(url));
            QCOMPARE(window->promoImage().size(), QSize(550, 90));
            QVERIFY(!window->promoView()->isHidden());
            // The banner grows from a maximum height of 0 to the height of its picture.
            QCOMPARE(window->promoView()->maximumHeight(), 90);
        } else {
            // Nothing signals a refusal, so the test waits until no reply is pending. After that,
            // a request for the picture would have shown up in the list.
            QTRY_VERIFY(network.settled());
            QCOMPARE(network.requested, QList<QUrl>{document});
            QVERIFY(window->promoImage().isNull());
            QVERIFY(window->promoURL().isEmpty());
            QVERIFY(window->promoView()->isHidden());
        }
    }

    void existingOutputsAreAskedAboutBeforeAnythingIsWritten_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<bool>("userFilesKept");
        // The answer is the position of the button, from 0 for Replace to 2 for Cancel.
        QTest::newRow("Replace") << 0 << false << QStringList{"a.jpg", "b.jpg", "c.jpg"} << false;
        // a-1.jpg stands before a.jpg because the names come sorted and a hyphen sorts before a
        // full stop. c.jpg gets no number, as its name was free.
        QTest::newRow("Keep Both") << 1 << false
                                   << QStringList{"a-1.jpg", "a.jpg", "b-1.jpg", "b.jpg", "c.jpg"} << true;
        QTest::newRow("Cancel") << 2 << false << QStringList{"a.jpg", "b.jpg"} << true;
        QTest::newRow("Keep Both, remembered")
            << 1 << true << QStringList{"a-1.jpg", "a.jpg", "b-1.jpg", "b.jpg", "c.jpg"} << true;
    }

    void existingOutputsAreAskedAboutBeforeAnythingIsWritten() {
        QFETCH(int, answer);
        QFETCH(bool, remember);
        QFETCH(QStringList, written);
        QFETCH(bool, userFilesKept);
        listPhotosWithOutputsInTheWay();
        sheets->folderToChoose = path("out");
        window->convert();

        // The prompt holds the batch back: convert() has returned, but nothing has started or been
        // written yet.
        QVERIFY(!window->converting());
        QCOMPARE(sheets->alerts.size(), 1);
        auto const alert = sheets->alerts.first();
        QCOMPARE(alert.message,
                 QString("2 files in %1 already exist.").arg(QDir::toNativeSeparators(path("out"))));
        QCOMPARE(alert.buttons, (QStringList{"Replace", "Keep Both", "Cancel"}));
        // Return keeps the user's files, Escape writes nothing.
        QCOMPARE(alert.defaultButton, 1);
        QCOMPARE(alert.cancelButton, 2);
        QVERIFY(!alert.checkBox.isEmpty());
        QCOMPARE(filesIn("out"), (QStringList{"a.jpg", "b.jpg"}));

        QSignalSpy shown(sheets.get(), &RecordingSheets::alertShown);
        // The tick box is reported before the button, so the window knows whether to remember the
        // answer when the answer arrives.
        alert.checkBoxAnswered(remember);
        sheets->answerAlert(answer);
        // Cancel starts no batch, so there is no outcome sheet to wait for.
        if (answer != 2) {
            QVERIFY(window->converting());
            QVERIFY(shown.wait(180000));
            QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
        }
        QVERIFY(!window->converting());
        QCOMPARE(filesIn("out"), written);
        // Both sides are booleans: the text must still be there for Keep Both and Cancel, and must
        // be gone after Replace.
        QCOMPARE(contentsOf("out/a.jpg") == "the user's a", userFilesKept);
        QCOMPARE(contentsOf("out/b.jpg") == "the user's b", userFilesKept);
        QCOMPARE(eventsNamed("Convert Files").size(), answer == 2 ? 0 : 1);
        // A remembered answer is stored under the position of its button, so Keep Both is stored
        // as 1.
        QCOMPARE(Preferences::sharedInstance().existingOutputs(), remember ? answer : Preferences::askFirst);
        // The last file action is the tick for asking first, which is set exactly while no answer
        // is remembered.
        QCOMPARE(window->fileActions().last()->isChecked(), !remember);
    }

    void aRememberedAnswerIsNotAskedAgain() {
        listPhotosWithOutputsInTheWay();
        Preferences::sharedInstance().setExistingOutputs(
            static_cast<qint64>(HEICConversionParams::ExistingOutputs::KeepBoth));
        // The menu follows the preference at once, without a prompt having been answered.
        QVERIFY(!window->fileActions().last()->isChecked());
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        // The one alert is the outcome, so no prompt came up on the way.
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.first().message, QString("Conversion Successful"));
        QCOMPARE(filesIn("out"), (QStringList{"a-1.jpg", "a.jpg", "b-1.jpg", "b.jpg", "c.jpg"}));
        QCOMPARE(contentsOf("out/a.jpg"), QByteArray("the user's a"));
        // Ticking Ask Before Replacing Files asks again.
        window->fileActions().last()->trigger();
        QCOMPARE(Preferences::sharedInstance().existingOutputs(), Preferences::askFirst);
    }

    void aFailedBatchLeadsToTheFilesItConverted() {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        REQUIRE_CORPUS_FILE(photo);
        add({copyInto(photo, path("in"), "one.heic")});
        // The damaged file is listed between the two good ones, so the batch has to go on after a
        // failure.
        addFailingFile("broken.heic");
        add({copyInto(photo, path("in"), "two.heic")});
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));

        QCOMPARE(window->conversionMessage(), QString("2 converted, 1 failed"));
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
        QCOMPARE(sheets->alerts.last().buttons, (QStringList{"OK", "Show Files"}));
        QCOMPARE(names(window->files()), QStringList{"broken.heic"});
        QVERIFY(!fileNamed("broken.heic")->status().reason.isEmpty());
        sheets->answerAlert(1);
        QCOMPARE(sheets->shownFolders, QStringList{path("out")});
        QCOMPARE(sheets->shownFiles.size(), 1);
        // The files may finish in either order, so the list is sorted before it is compared.
        auto shown = sheets->shownFiles.first();
        shown.sort();
        QCOMPARE(shown, (QStringList{path("out/one.jpg"), path("out/two.jpg")}));
        // The end text and bar belong to that list: emptied, the window starts afresh.
        window->removeAll();
        QVERIFY(window->conversionMessage().isEmpty());
        QCOMPARE(window->conversionProgress(), 0.0);
    }

    void theQuitPromptHoldsTheEndSheetOfABatchThatEndsBehindIt_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Stop and Quit") << 1 << true;
        QTest::newRow("Continue Converting") << 0 << false;
    }

    void theQuitPromptHoldsTheEndSheetOfABatchThatEndsBehindIt() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        auto const source = corpusFile("videos/h264-720p-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        add({copyInto(source, path("in"), "clip.mov")});
        // The window has to be visible, since its closing and staying open are what the answers
        // are told apart by.
        window->show();
        startBatch();
        QSignalSpy closing(window.get(), &MainWindowController::windowWillClose);
        QVERIFY(!window->close());
        QCOMPARE(sheets->alerts.size(), 1);
        QCOMPARE(sheets->alerts.last().message, QString("Stop the conversion and quit?"));
        // A second close while the prompt is up asks nothing more.
        QVERIFY(!window->close());
        QCOMPARE(sheets->alerts.size(), 1);
        // The batch ends while the prompt is up: nothing lands on top of it.
        QTRY_VERIFY_WITH_TIMEOUT(!window->converting(), 180000);
        // One more turn of the event loop runs what the end of the batch may have queued, so a
        // sheet that comes late would be counted here.
        QTest::qWait(0);
        QCOMPARE(sheets->alerts.size(), 1);
        QVERIFY(QFileInfo::exists(path("out/clip.mov")));

        sheets->answerAlert(answer);
        if (closes) {
            QTRY_COMPARE(closing.count(), 1);
            QVERIFY(!window->isVisible());
            // The count stays at one: the held outcome is dropped when the window closes.
            QCOMPARE(sheets->alerts.size(), 1);
        } else {
            // Answering brings the held sheet up at once, without another turn of the event loop.
            QCOMPARE(sheets->alerts.size(), 2);
            QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
            QVERIFY(window->isVisible());
            QVERIFY(closing.isEmpty());
        }
    }

    void filesComeInTheOrderFileManagersUse() {
        QStringList expected;
        for (int number = 1; number <= 20; ++number) {
            expected << QString("IMG_%1.heic").arg(number);
        }
        // Written in an order of their own, so that the folder's order is not the natural one by chance.
        for (int index = 0; index < expected.size(); ++index) {
            // 7 and 20 have no common factor, so the steps 0, 7, 14, 1, 8 and so on reach each of
            // the 20 names exactly once.
            QVERIFY(writeFile(path("in/" + expected[(index * 7) % expected.size()]), "x"));
        }
        QVERIFY(writeFile(path("in/img_3b.heic"), "x"));
        // Numbers count by value and case is ignored, so img_3b.heic belongs after IMG_3.heic at
        // position 2 and before IMG_4.heic. Plain text order would put IMG_10.heic ahead of
        // IMG_2.heic.
        expected.insert(3, "img_3b.heic");
        add({path("in")});
        QStringList listed;
        // The names are read row by row, because names() would sort them and hide the order.
        for (auto* file : window->files()) {
            listed << file->name();
        }
        QCOMPARE(listed, expected);
    }

    void theTitleCarriesTheBatchPercentage() {
        auto const source = corpusFile("videos/h264-720p-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        add({copyInto(source, path("in"), "clip.mov")});
        // The title at rest is taken from the window, so the test does not depend on its wording.
        auto const idle = window->windowTitle();
        QVERIFY(!idle.isEmpty());
        QStringList titles;
        QStringList expected;
        // Title and expected text are taken in the same signal, so the title has to be up to date
        // before this listener is told of the progress.
        connect(window.get(), &MainWindowController::conversionProgressChanged, window.get(), [&] {
            titles << window->windowTitle();
            // The percentage is cut, not rounded: 0.999 gives 99%, so 100% stands for a finished
            // batch.
            expected << QString("%1% — %2").arg(qFloor(window->conversionProgress() * 100.0)).arg(idle);
        });
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        QVERIFY(!titles.isEmpty());
        QCOMPARE(titles, expected);
        QCOMPARE(titles.last(), "100% — " + idle);
        QCOMPARE(window->windowTitle(), idle);
    }

    void rowsFlaggedWhenAddedStayOutOfTheBatch() {
        auto const photo = corpusFile("images/exif-xmp-iptc-64x64.heic");
        REQUIRE_CORPUS_FILE(photo);
        add({copyInto(photo, path("in"), "photo.heic")});
        QVERIFY(writeFile(path("in/notes.heic"), "plain text"));
        QVERIFY(writeFile(path("in/empty.heic"), ""));
        add({path("in/notes.heic"), path("in/empty.heic")});
        // Both flags have to be in place before the start, since a row that is still waiting would
        // be taken into the batch.
        QTRY_COMPARE_WITH_TIMEOUT(fileNamed("notes.heic")->status().state, HEICFileState::Unsupported, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fileNamed("empty.heic")->status().state, HEICFileState::Unsupported, 30000);
        QCOMPARE(fileNamed("empty.heic")->status().reason, QString("The file is empty"));
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));

        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
        // Three rows are listed, but the two flagged ones are not part of the batch, so it counts
        // 1 and ends as a success.
        QCOMPARE(eventsNamed("Convert Files").first().properties.value("Count"), QString("1"));
        QCOMPARE(filesIn("out"), QStringList{"photo.jpg"});
        QCOMPARE(names(window->files()), (QStringList{"empty.heic", "notes.heic"}));
        QCOMPARE(fileNamed("notes.heic")->status().state, HEICFileState::Unsupported);
        QCOMPARE(fileNamed("notes.heic")->status().reason, QString("Not a photo or video that can be read"));
        QCOMPARE(fileNamed("empty.heic")->status().reason, QString("The file is empty"));
    }

    void aListOfFlaggedRowsOnlyConvertsNothing() {
        QVERIFY(writeFile(path("in/notes.heic"), "plain text"));
        add({path("in/notes.heic")});
        QTRY_COMPARE_WITH_TIMEOUT(fileNamed("notes.heic")->status().state, HEICFileState::Unsupported, 30000);
        // This helper is used because no batch may start.
        startConversionInto(path("out"));
        QVERIFY(!window->converting());
        QCOMPARE(sheets->alerts.last().message, QString("Nothing to Convert"));
        QVERIFY(eventsNamed("Convert Files").isEmpty());
    }

    void aConvertedFileWhoseOutputLeftSomethingOutStaysAndSaysWhat() {
        auto const withAlpha = corpusFile("images/alpha-512x512.heic");
        auto const plain = corpusFile("images/nokia-autumn-1440x960.heic");
        REQUIRE_CORPUS_FILE(withAlpha);
        REQUIRE_CORPUS_FILE(plain);
        add({copyInto(withAlpha, path("in"), "alpha.heic"), copyInto(plain, path("in"), "photo.heic")});
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));

        // The plain photo leaves the list as converted files do; the other stays with its note.
        QCOMPARE(names(window->files()), QStringList{"alpha.heic"});
        // The state is Converted although the file is still listed, so being in the list does not
        // mean that a conversion failed.
        auto const status = fileNamed("alpha.heic")->status();
        QCOMPARE(status.state, HEICFileState::Converted);
        QString const note("JPEG keeps no alpha: the picture is composed over white");
        QCOMPARE(status.notes, QStringList{note});
        QCOMPARE(rowData("alpha.heic", HEICFileListModel::StatusTextRole).toString(),
                 "Converted to alpha.jpg: " + note);
        QVERIFY(rowData("alpha.heic", Qt::ToolTipRole).toString().endsWith("\n" + note));

        // Its row's menu opens the converted file or shows it.
        auto* list = child<QListView>("fileList");
        // The menu works on the selection, so the row is clicked first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(window->arrayController()->index(0)).center());
        QVERIFY(contextAction("Open Converted File")->isEnabled());
        contextAction("Open Converted File")->trigger();
        QCOMPARE(sheets->openedUrls, QList<QUrl>{QUrl::fromLocalFile(path("out/alpha.jpg"))});
        contextAction("Show Converted File in File Manager")->trigger();
        QCOMPARE(sheets->shownFiles.last(), QStringList{path("out/alpha.jpg")});
        QCOMPARE(sheets->shownFolders.last(), path("out"));
    }

    void aBusyFileWithoutProgressShowsNoPercentage_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("started") << 0.0 << "Converting…";
        // The fraction is cut, so 42.7 reads 42%. At 0.0 the number is left out altogether.
        QTest::newRow("under way") << 42.7 << "Converting… 42%";
    }

    void aBusyFileWithoutProgressShowsNoPercentage() {
        QFETCH(double, percent);
        QFETCH(QString, text);
        QCOMPARE(HEICFileListModel::statusText({HEICFileState::Converting, percent, {}, {}}), text);
    }

    void theFirstDestinationChooserOpensInThePicturesFolder_data() {
        QTest::addColumn<bool>("photoInPictures");
        QTest::newRow("Pictures") << false;
        QTest::newRow("Pictures holds a listed file: home") << true;
    }

    void theFirstDestinationChooserOpensInThePicturesFolder() {
        QFETCH(bool, photoInPictures);
        auto const previousConfig = qgetenv("XDG_CONFIG_HOME");
        // An unset variable comes back as an empty one, which QStandardPaths treats like an unset
        // one.
        auto const restore = qScopeGuard([&previousConfig] { qputenv("XDG_CONFIG_HOME", previousConfig); });
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        // On Linux QStandardPaths takes the Pictures folder from this file in the configuration
        // folder, so the test can point it into its own folder.
        QVERIFY(writeFile(path("config/user-dirs.dirs"),
                          "XDG_PICTURES_DIR=\"" + path("Pictures").toUtf8() + "\"\n"));
        QVERIFY(QDir().mkpath(path("Pictures")));
        // Makes sure the redirection works before the test relies on it.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), path("Pictures"));
        // A remembered destination would be opened first, so it has to be cleared.
        Preferences::sharedInstance().setExportLocationBookmark({});
        QVERIFY(writeFile(path(photoInPictures ? "Pictures/a.heic" : "in/a.heic"), "a"));
        add({path(photoInPictures ? "Pictures/a.heic" : "in/a.heic")});
        sheets->folderToChoose.clear();
        window->convert();
        // A folder that holds a listed file would be refused as destination, so the chooser opens
        // in the home folder instead.
        QCOMPARE(sheets->chooserOpenedIn, photoInPictures ? QDir::homePath() : path("Pictures"));
    }

    void keepHDRShowsUntickedWhileItDoesNotApply_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }

    void keepHDRShowsUntickedWhileItDoesNotApply() {
        QFETCH(bool, stored);
        auto& preferences = Preferences::sharedInstance();
        auto const restore = qScopeGuard([&preferences] {
            preferences.setImageFormat(0);
            preferences.setKeepHDR(true);
        });
        preferences.setImageFormat(0);
        // Both stored values are tried: with false alone, a box that is merely unticked for PNG
        // could not be told from one that follows the preference.
        preferences.setKeepHDR(stored);
        auto* box = child<QCheckBox>("keepHDRBox");
        QCOMPARE(box->isChecked(), stored);
        child<QComboBox>("imageFormatBox")->setCurrentIndex(1);
        // No PNG keeps a gain map: greyed out and unticked, and the setting stays for the next JPEG.
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());
        // The window unticks the box itself, and that must not be taken for the user's choice: the
        // stored value stays.
        QCOMPARE(preferences.keepHDR(), stored);
        child<QComboBox>("imageFormatBox")->setCurrentIndex(0);
        QVERIFY(box->isEnabled());
        QCOMPARE(box->isChecked(), stored);
        QCOMPARE(preferences.keepHDR(), stored);
    }

    void theDownscaleTextSaysWhatIsKept_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 40 << "100% of width and height (all the pixels)";
        // Each whole step halves the pixel count; a half step takes the square root of two off.
        QTest::newRow("half a step") << 35 << "84.1% of width and height (70.7% of the pixels)";
        // The sides shrink by the square root of the pixel share: half the pixels leave 0.707 of
        // the width and of the height.
        QTest::newRow("one step") << 30 << "70.7% of width and height (1/2 of the pixels)";
        // Position 25 is (40 - 25) / 10 = 1.5 steps. The pixels fall to 2 to the power -1.5, or
        // 35.4%, and each side to 2 to the power -0.75, or 59.5%.
        QTest::newRow("one and a half steps") << 25 << "59.5% of width and height (35.4% of the pixels)";
        QTest::newRow("two steps") << 20 << "50% of width and height (1/4 of the pixels)";
        // The lower end of the slider is four steps: 1/16 of the pixels and a quarter of each
        // side.
        QTest::newRow("four steps") << 0 << "25% of width and height (1/16 of the pixels)";
    }

    void theDownscaleTextSaysWhatIsKept() {
        QFETCH(int, position);
        QFETCH(QString, text);
        auto const restore = qScopeGuard([] {
            Preferences::sharedInstance().setImageDownscale(0.0);
            Preferences::sharedInstance().setVideoDownscale(0.0);
        });
        // Photos and videos share the scale and the wording, so one table serves both sliders.
        child<QSlider>("imageDownscaleSlider")->setValue(position);
        child<QSlider>("videoDownscaleSlider")->setValue(position);
        QCOMPARE(child<QLabel>("imageDownscaleValue")->text(), text);
        QCOMPARE(child<QLabel>("videoDownscaleValue")->text(), text);
    }

    void aRowOfSeveralPicturesNamesAllItsOutputs() {
        QVERIFY(writeFile(path("in/pug.heic"), "x"));
        add({path("in/pug.heic")});
        QStringList const outputs{path("out/pug.jpg"), path("out/pug-2.jpg"), path("out/pug-3.jpg")};
        // The status is set by hand. What follows only reads it, so neither the photo nor its
        // outputs have to be real.
        fileNamed("pug.heic")->setStatus({HEICFileState::Converted, 100.0, "pug.jpg", {}, {}, outputs});
        QCOMPARE(rowData("pug.heic", HEICFileListModel::StatusTextRole).toString(),
                 QString("Converted to pug.jpg, pug-2.jpg, pug-3.jpg"));
        // The tooltip gives full paths, the source first and then one output per line, while the
        // row shows bare names.
        QCOMPARE(rowData("pug.heic", Qt::ToolTipRole).toString(),
                 (QStringList{path("in/pug.heic")} + outputs).join('\n'));

        window->editActions().first()->trigger(); // Select All
        QVERIFY(contextAction("Open Converted Files")->isEnabled());
        contextAction("Open Converted Files")->trigger();
        QList<QUrl> urls;
        for (auto const& output : outputs) {
            urls << QUrl::fromLocalFile(output);
        }
        // The addresses must come in the order of the outputs, one opening for each file.
        QCOMPARE(sheets->openedUrls, urls);
        contextAction("Show Converted Files in File Manager")->trigger();
        QCOMPARE(sheets->shownFiles.last(), outputs);
    }

    void theEndSheetShowsEveryOutputOfAFileOfSeveralPictures() {
        auto const pictures = corpusFile("images/pug-64x64-thumbnails.heic");
        REQUIRE_CORPUS_FILE(pictures);
        add({copyInto(pictures, path("in"), "pug.heic")});
        // The failing file makes this the failure sheet, which has to offer the three outputs of
        // the good file all the same.
        addFailingFile("broken.heic");
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        QCOMPARE(sheets->alerts.last().buttons, (QStringList{"OK", "Show Files"}));
        sheets->answerAlert(1);
        // The list is not sorted first: the outputs of one file are expected in the order of its
        // pictures.
        QCOMPARE(sheets->shownFiles.last(),
                 (QStringList{path("out/pug.jpg"), path("out/pug-2.jpg"), path("out/pug-3.jpg")}));
    }

    void rowsAddedByOpenFolderOrDropAreScrolledIntoView_data() {
        QTest::addColumn<bool>("byDrop");
        QTest::newRow("Open Folder") << false;
        QTest::newRow("drop") << true;
    }

    void rowsAddedByOpenFolderOrDropAreScrolledIntoView() {
        QFETCH(bool, byDrop);
        QStringList first;
        // Forty rows are meant to be more than the 600 pixel high window can show, so a row at the
        // end is out of view unless the list scrolls.
        for (int number = 1; number <= 40; ++number) {
            first << path(QString("in/IMG_%1.heic").arg(number));
            QVERIFY(writeFile(first.last(), "x"));
        }
        QVERIFY(writeFile(path("more/later.heic"), "x"));
        window->resize(800, 600);
        showActive();
        add(first);
        auto* list = child<QListView>("fileList");
        // A plain addFiles() leaves the view at the top, so a scroll seen later comes from the
        // drop or the button.
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QSignalSpy loading(window.get(), &MainWindowController::loadingChanged);
        if (byDrop) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path("more"))});
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // The drop is handed to the window directly, without the enter event that the drop
            // view would see first.
            QVERIFY(window->drop(drop));
        } else {
            sheets->filesToChoose = QStringList{path("more")};
            child<QPushButton>("openFolderButton")->click();
        }
        QTRY_COMPARE(window->files().size(), 41);
        QTRY_VERIFY(!window->loading());
        // The added file comes after the forty listed before, at row 40 counted from zero.
        auto const row = list->visualRect(window->arrayController()->index(40));
        QVERIFY2(list->viewport()->rect().contains(row), "the added row is out of view");
    }

    void theWindowsConversionsPrintNothing() {
        // A movie whose data tracks FFmpeg has no decoder for: FFmpeg says so on standard error unless
        // kept quiet.
        auto const movie = corpusFile("videos/photoprism-quicktime-hvc1.mov");
        REQUIRE_CORPUS_FILE(movie);
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Text still buffered belongs to the real error output, so it is written out before the
        // switch.
        std::fflush(stderr);
        auto const savedError = dup(STDERR_FILENO);
        // The descriptor itself is redirected, since libraries write to standard error without
        // going through Qt.
        QVERIFY(dup2(captured.handle(), STDERR_FILENO) >= 0);
        // Flushing first keeps buffered text in the captured file; after that the saved descriptor
        // is put back and its copy closed.
        auto const restore = qScopeGuard([savedError] {
            std::fflush(stderr);
            dup2(savedError, STDERR_FILENO);
            close(savedError);
        });
        add({copyInto(movie, path("in"), "clip.mov")});
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        // Thumbnails are read in the background and could print as well, so their work has to end
        // before the capture is read.
        HEICFile::thumbnailQueue().waitForDone();
        // A tracked event must stay silent too as long as nobody has switched its log category on.
        KSEvent::shared().track("Convert Files");
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successful"));
        std::fflush(stderr);
        // A second file object reads from the start, independent of the position at which the
        // captured descriptor stands.
        QFile written(captured.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Comparing the text, and not just its length, puts what was printed into the failure
        // message.
        QCOMPARE(QString::fromUtf8(written.readAll()), QString());
    }
};

QTEST_MAIN(MainWindowControllerTests)
#include "MainWindowControllerTests.moc"
