#include "ConversionFacade.hpp"
#include "DropView.hpp"
#include "FakeNetwork.hpp"
#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "KSEvent.hpp"
#include "MainWindowController.hpp"
#include "Preferences.hpp"
#include "RecordingSheets.hpp"
#include "TestSupport.hpp"

#include <HEIC/Converter.hpp>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

struct Event {
    QString name;
    KSEvent::Properties properties;
};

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
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<MainWindowController> window;
    std::shared_ptr<RecordingSheets> sheets;
    QList<Event> events;

    // Adds the paths and waits until the window has taken the result of the examination.
    void add(QStringList const& paths) {
        QSignalSpy loading(window.get(), &MainWindowController::loadingChanged);
        window->addFiles(paths);
        QVERIFY(window->loading());
        QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 0); // busy
        QVERIFY(loading.wait(30000));
        QVERIFY(!window->loading());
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

    template <typename T> T* child(char const* name) const { return window->findChild<T*>(name); }

    // Runs a conversion into `destination` and waits for its outcome sheet.
    void convertInto(QString const& destination) {
        QSignalSpy shown(sheets.get(), &RecordingSheets::alertShown);
        sheets->folderToChoose = destination;
        window->convert();
        QVERIFY(window->converting());
        QVERIFY(shown.wait(180000));
        QVERIFY(!window->converting());
    }

private slots:
    void initTestCase() {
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
    }

    void cleanup() {
        ConversionFacade::waitForBatches();
        window.reset();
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
    }

    void aFolderAddsItsMediaFilesRecursively() {
        QVERIFY(writeFile(path("in/a.heic"), "a"));
        QVERIFY(writeFile(path("in/b.txt"), "b"));
        QVERIFY(writeFile(path("in/sub/c.mov"), "c"));
        QSignalSpy changed(window.get(), &MainWindowController::filesChanged);
        add({path("in"), path("missing.heic")});
        QCOMPARE(names(window->files()), (QStringList{"a.heic", "c.mov"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(eventsNamed("Add Files").size(), 1);
        QCOMPARE(eventsNamed("Add Files").first().properties, (KSEvent::Properties{{"Count", "2"}}));
        QVERIFY(sheets->alerts.isEmpty());
        QCOMPARE(child<QStackedWidget>("listStack")->currentWidget()->objectName(), QString("listPage"));
        QVERIFY(child<QPushButton>("convertButton")->isEnabled());
        QCOMPARE(window->arrayController()->rowCount(), 2);
    }

    void filesThatCannotBeListedShowOneWarning() {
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
        QVERIFY(loading.wait(30000) || !window->loading());
        QTRY_COMPARE(names(window->files()), QStringList{"d.heic"});
    }

    void theOpenButtonAddsChosenFiles() {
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
        window->convert();
        QCOMPARE(sheets->chooserOpenedIn, path("my photos"));
    }

    void aCancelledChooserConvertsNothing() {
        QVERIFY(writeFile(path("a.heic"), "a"));
        add({path("a.heic")});
        sheets->folderToChoose.clear();
        window->convert();
        QVERIFY(!window->converting());
        QVERIFY(events.size() == 1 && sheets->alerts.isEmpty());
    }

    void aSuccessfulBatchRemovesItsFiles() {
        // An H.264 video is copied as it is: the quickest complete batch.
        auto const source = corpusFile("videos/h264-720p-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        auto const clip = copyInto(source, path("in"), "clip.mov");
        add({clip});
        QSignalSpy shown(sheets.get(), &RecordingSheets::alertShown);
        sheets->folderToChoose = path("out");
        QVERIFY(QDir().mkpath(path("out")));
        window->convert();
        QVERIFY(window->converting());
        QVERIFY(child<QPushButton>("cancelButton")->isEnabled());
        QVERIFY(!child<QPushButton>("convertButton")->isEnabled());
        // A file added while the batch runs is not part of it and stays in the list.
        QVERIFY(writeFile(path("late/late.heic"), "late"));
        connect(
            window.get(), &MainWindowController::conversionMessageChanged, window.get(),
            [this] { window->arrayController()->addObjects({new HEICFile(path("late/late.heic"))}); },
            Qt::SingleShotConnection);
        QVERIFY(shown.wait(180000));

        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successfull"));
        QCOMPARE(sheets->alerts.last().informative, QString("All your files were successfully converted."));
        QCOMPARE(sheets->alerts.last().buttons, (QStringList{"OK", "Show Files"}));
        QCOMPARE(names(window->files()), QStringList{"late.heic"});
        QVERIFY(QFileInfo::exists(path("out/clip.mov")));
        QCOMPARE(window->conversionProgress(), 1.0);
        QVERIFY(window->conversionMessage().startsWith("clip.mov - "));
        QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());

        auto const started = eventsNamed("Convert Files");
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().properties, (KSEvent::Properties{{"Count", "1"}, {"Format", "JPEG"}}));
        QCOMPARE(eventsNamed("Convert Success").size(), 1);

        sheets->answerAlert(1);
        QCOMPARE(sheets->shownFolders, QStringList{path("out")});
    }

    void theWindowWritesWhatTheLibraryWrites_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("photos") << QStringList{"images/iphone8plus-portrait-arrow.heic",
                                               "images/jpeg-with-exif-orientation6-named.HEIC",
                                               "images/png-named.heic", "images/rainbow-451x461.heic"};
        QTest::newRow("video") << QStringList{"videos/hevc-720p-10bit.mp4"};
    }

    void theWindowWritesWhatTheLibraryWrites() {
        QFETCH(QStringList, names);
        QStringList sources;
        std::vector<HEIC::Path> paths;
        for (auto const& name : names) {
            auto const source = corpusFile(name);
            REQUIRE_CORPUS_FILE(source);
            sources << source;
            paths.emplace_back(source.toStdString());
        }
        auto& preferences = Preferences::sharedInstance();
        HEIC::Converter::ConversionParams params;
        params.imageFormat = static_cast<std::int32_t>(preferences.imageFormat());
        params.imageQuality = static_cast<std::uint32_t>(preferences.imageQuality());
        params.imageDownscale = static_cast<float>(preferences.imageDownscale());
        params.keepEXIF = preferences.keepEXIF();
        params.videoFormat = static_cast<std::int32_t>(preferences.videoFormat());
        params.videoQuality = static_cast<std::uint32_t>(preferences.videoQuality());
        params.videoDownscale = static_cast<float>(preferences.videoDownscale());
        QVERIFY(QDir().mkpath(path("library")));
        try {
            HEIC::Converter().Convert(paths, HEIC::Path(path("library").toStdString()), params, true);
        } catch (std::exception const& error) {
            QFAIL(error.what());
        }

        add(sources);
        QVERIFY(QDir().mkpath(path("window")));
        convertInto(path("window"));
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Successfull"));
        auto const written = QDir(path("library")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written.size(), names.size());
        QCOMPARE(QDir(path("window")).entryList(QDir::Files, QDir::Name), written);
        for (auto const& name : written) {
            QFile library(path("library/" + name));
            QFile window(path("window/" + name));
            QVERIFY(library.open(QIODevice::ReadOnly) && window.open(QIODevice::ReadOnly));
            QVERIFY2(library.readAll() == window.readAll(), qPrintable(name));
        }
    }

    void aFailedBatchShowsItsError() {
        auto const source = corpusFile("images/corrupted.heic");
        REQUIRE_CORPUS_FILE(source);
        add({copyInto(source, path("in"), "broken.heic")});
        QVERIFY(QDir().mkpath(path("out")));
        convertInto(path("out"));
        QCOMPARE(sheets->alerts.last().message, QString("Conversion Failed"));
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
        QTRY_VERIFY_WITH_TIMEOUT(!window->converting(), 180000);
        QCOMPARE(eventsNamed("Convert Cancel").size(), 1);
        QVERIFY(eventsNamed("Convert Success").isEmpty());
        QVERIFY(sheets->alerts.isEmpty());
        QCOMPARE(window->files().size(), 1);
    }

    void theSettingsControlsFollowThePreferences() {
        auto& preferences = Preferences::sharedInstance();
        preferences.setImageQuality(90);
        preferences.setImageDownscale(0.0);
        preferences.setImageFormat(0);
        auto* quality = child<QSlider>("imageQualitySlider");
        auto* downscale = child<QSlider>("imageDownscaleSlider");
        QCOMPARE(quality->value(), 4);
        QCOMPARE(child<QLabel>("imageQualityValue")->text(), QString("90"));
        QCOMPARE(downscale->value(), 40);
        QVERIFY(child<QLabel>("imageDownscaleValue")->text().contains("100.0%"));
        QVERIFY(child<QLabel>("imageDownscaleValue")->text().contains("1 / 1.0"));

        quality->setValue(1);
        QCOMPARE(preferences.imageQuality(), 30);
        QCOMPARE(child<QLabel>("imageQualityValue")->text(), QString("30"));
        downscale->setValue(20);
        QCOMPARE(preferences.imageDownscale(), 2.0);
        QVERIFY(child<QLabel>("imageDownscaleValue")->text().contains("50.0%"));
        QVERIFY(child<QLabel>("imageDownscaleValue")->text().contains("1 / 4.0"));

        child<QComboBox>("imageFormatBox")->setCurrentIndex(1);
        QCOMPARE(preferences.imageFormat(), 1);
        QVERIFY(!quality->isEnabled());
        QVERIFY(!child<QCheckBox>("keepEXIFBox")->isEnabled());
        preferences.setImageFormat(0);
        QCOMPARE(child<QComboBox>("imageFormatBox")->currentIndex(), 0);
        QVERIFY(quality->isEnabled());

        preferences.setVideoQuality(70);
        QCOMPARE(child<QSlider>("videoQualitySlider")->value(), 3);
        child<QComboBox>("videoFormatBox")->setCurrentIndex(1);
        QCOMPARE(preferences.videoFormat(), 1);
        child<QCheckBox>("keepEXIFBox")->setChecked(false);
        QCOMPARE(preferences.keepEXIF(), false);
        preferences.setKeepEXIF(true);
        QVERIFY(child<QCheckBox>("keepEXIFBox")->isChecked());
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
        QCOMPARE(eventsNamed("About Corvina").size(), 2);
    }

    void withoutAnHttpsServerTheBannerLoadsNothing() {
        for (auto const* server : {"", "http://example.org", "ftp://example.org", "https://"}) {
            Preferences::sharedInstance().setPromoServer(server);
            window->loadPromo();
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
        QTest::newRow("plain http target") << "https://promo.example/banner.png"
                                           << "http://example.org/offer" << true;
        QTest::newRow("empty image address") << ""
                                             << "https://example.org/offer" << false;
        QTest::newRow("empty target") << "https://promo.example/banner.png"
                                      << "" << false;
        QTest::newRow("image over http") << "http://promo.example/banner.png"
                                         << "https://example.org/offer" << false;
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
        QUrl const document("https://promo.example/promos/converter.xml");
        network.bodies[document] =
            QString("<promo><title>x</title><imageURL>%1</imageURL><url>%2</url></promo>")
                .arg(imageURL, url)
                .toUtf8();
        network.bodies[QUrl(imageURL)] = png;
        window->setNetworkAccessManager(&network);
        Preferences::sharedInstance().setPromoServer("https://promo.example");
        QSignalSpy image(window.get(), &MainWindowController::promoImageChanged);
        window->loadPromo();
        Preferences::sharedInstance().setPromoServer("");
        if (shown) {
            QVERIFY(image.wait(10000));
            QCOMPARE(network.requested, (QList<QUrl>{document, QUrl(imageURL)}));
            QCOMPARE(window->promoURL(), QUrl(url));
            QCOMPARE(window->promoImage().size(), QSize(550, 90));
            QVERIFY(!window->promoView()->isHidden());
            QCOMPARE(window->promoView()->maximumHeight(), 90);
        } else {
            QTRY_VERIFY(network.settled());
            QCOMPARE(network.requested, QList<QUrl>{document});
            QVERIFY(window->promoImage().isNull());
            QVERIFY(window->promoURL().isEmpty());
            QVERIFY(window->promoView()->isHidden());
        }
    }
};

QTEST_MAIN(MainWindowControllerTests)
#include "MainWindowControllerTests.moc"
