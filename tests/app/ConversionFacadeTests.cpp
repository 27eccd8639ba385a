/*
 * Tests the file objects and the batch conversion that sit between the windows and the converter:
 * typing by content, accepted extensions, thumbnails, output names, cancelling and progress
 * reports. Batch tests share one pattern: a recorder stores each callback, a signal spy is set up
 * before the start, and the test waits for the finished signal before it looks at the record. That
 * signal comes from the end or the cancel callback, whichever closes the batch. Thumbnail tests
 * instead drain the thumbnail queue and deliver its posted events. The recorder and the files are
 * locals, so they must outlive the callbacks of their batch.
 */
#include "ConversionFacade.hpp"
#include "HEICFile.hpp"
#include "TestSupport.hpp"

#include <HEIC/Converter.hpp>

#include <QApplication>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace {

// The size of the picture inside a thumbnail icon (the part that is not transparent).
QSize iconSize(QIcon const& icon) {
    auto const sizes = icon.availableSizes();
    // No sizes means no picture: the default size is invalid, which the caller's isValid check
    // catches.
    if (sizes.isEmpty()) {
        return {};
    }
    auto const image = icon.pixmap(sizes.first()).toImage().convertToFormat(QImage::Format_ARGB32);
    // Grows into the box around all pixels that are not fully transparent: corners at (0, 16) and
    // (95, 79) give 96 x 64. A fully transparent icon gives 0 x 0, which still counts as valid, so
    // callers compare the sides as well.
    QRect picture;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                picture |= QRect(x, y, 1, 1);
            }
        }
    }
    return picture.size();
}

// Lets every queued thumbnail job end and delivers what they posted to this thread.
void finishThumbnailJobs() {
    // The order matters: a job posts its result before it ends, so delivering first would miss the
    // results of jobs still running.
    HEICFile::thumbnailQueue().waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Records the blocks of one batch in the order they ran.
class BatchRecorder : public QObject {
    Q_OBJECT

public:
    // Holds progress, cancel, error and end only. File states are kept apart in statuses, so a
    // test can compare this list exactly without counting them.
    QStringList blocks;
    // Grows together with messages: the same index in both belongs to the same report.
    QList<double> fractions;
    QStringList messages;
    // The states each file of the batch went through, by its position.
    QMap<qsizetype, QList<HEICFileStatus>> statuses;
    QString error;
    bool success = false;
    // Starts true and stays false after a single callback on a thread other than the recorder's
    // own.
    bool onMainThread = true;

    void start(QList<HEICFile*> const& files, QString const& destination, HEICConversionParams params) {
        // Copied into each callback together with the recorder's address, so the recorder has to
        // stay alive until the batch has ended.
        auto const check = [this] { onMainThread = onMainThread && QThread::currentThread() == thread(); };
        ConversionFacade::convertFiles(files, destination, params,
                                       {.progress =
                                            [this, check](double fraction, QString const& message) {
                                                check();
                                                blocks << "progress";
                                                fractions << fraction;
                                                messages << message;
                                                // Emitted after the report is stored. A slot
                                                // connected on the same thread runs before this
                                                // callback returns, which lets a test cancel or hold
                                                // up the batch from inside a report.
                                                emit progressed();
                                            },
                                        .file =
                                            [this, check](qsizetype index, HEICFileStatus const& status) {
                                                check();
                                                statuses[index] << status;
                                            },
                                        .cancel =
                                            [this, check] {
                                                check();
                                                blocks << "cancel";
                                                // A cancelled batch gets no end callback, so the
                                                // waiting test has to be released here.
                                                emit finished();
                                            },
                                        .error =
                                            [this, check](QString const& message) {
                                                check();
                                                blocks << "error";
                                                // Does not emit finished: end follows an error, and
                                                // a test released here would look before "end" was
                                                // recorded.
                                                error = message;
                                            },
                                        .end =
                                            [this, check](bool ended) {
                                                check();
                                                blocks << "end";
                                                // Stored before the signal, so the waiting test sees
                                                // the final result.
                                                success = ended;
                                                emit finished();
                                            }});
    }

signals:
    void progressed();
    void finished();
};

// Starts from the defaults and sets the formats explicitly, since the default format of -1 names
// none. With image format 0 the outputs end in .jpg, which the batch tests rely on for their file
// names.
HEICConversionParams jpegParams() {
    auto params = ConversionFacade::defaultConversionParams();
    params.imageFormat = 0;
    params.imageQuality = 90;
    params.imageDownscale = 0.0F;
    params.videoFormat = 0;
    params.videoDownscale = 0.0F;
    return params;
}

} // namespace

class ConversionFacadeTests : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void aNewFileKnowsItsNameButNotItsType() {
        // The path need not exist: creating the object only splits off the name. The stored type
        // stays 0 until the type is asked for.
        HEICFile file("/x/IMG_1.HEIC");
        QCOMPARE(file.path(), QString("/x/IMG_1.HEIC"));
        QCOMPARE(file.name(), QString("IMG_1.HEIC"));
        QCOMPARE(file.storedType(), 0);
        HEICFile const empty;
        QVERIFY(empty.path().isEmpty());
    }

    void types_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("type");
        // Cast to the integer type of the column, because the comparison needs the same type on
        // both sides.
        auto const image = static_cast<qint64>(HEICFileType::Image);
        auto const video = static_cast<qint64>(HEICFileType::Video);
        QTest::newRow("HEIC photo") << corpusFile("images/iphone8plus-portrait-arrow.heic") << image;
        // The extension says HEIC but the content is JPEG; it is still an image.
        QTest::newRow("JPEG named HEIC")
            << corpusFile("images/jpeg-with-exif-orientation6-named.HEIC") << image;
        QTest::newRow("PNG named HEIC") << corpusFile("images/png-named.heic") << image;
        QTest::newRow("HEVC video") << corpusFile("videos/hevc-1080p30-aac.mov") << video;
        // Video files are not read when typed, so whatever is not an image counts as a video.
        QTest::newRow("damaged photo") << corpusFile("images/corrupted.heic") << video;
    }

    void types() {
        QFETCH(QString, path);
        QFETCH(qint64, type);
        REQUIRE_CORPUS_FILE(path);
        HEICFile file(path);
        // Asking for the type has to come first, as it is what fills the stored type checked next.
        QCOMPARE(file.type(), type);
        QCOMPARE(file.storedType(), type);
    }

    void aTextFileCountsAsVideo() {
        auto const path = folder.filePath("notes.txt");
        QVERIFY(writeFile(path, "plain text\n"));
        HEICFile file(path);
        QCOMPARE(file.type(), static_cast<qint64>(HEICFileType::Video));
        QVERIFY(!HEICFile::isHEICFile(path));
        // True for plain text as well: this check only means "not an image".
        QVERIFY(HEICFile::isHEVCFile(path));
    }

    void extensions_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("accepted");
        // Mixed spellings such as "MOV" and "Mp4" show that case does not matter.
        for (auto const* extension :
             {"heic", "HEIC", "heif", "hif", "mov", "MOV", "Mp4", "jpg", "JPEG", "png"}) {
            QTest::newRow(extension) << QString(extension) << true;
        }
        // "heics" begins with an accepted extension, so the whole extension has to match.
        for (auto const* extension : {"txt", "", "gif", "heics"}) {
            QTest::newRow(extension) << QString(extension) << false;
        }
    }

    void extensions() {
        QFETCH(QString, extension);
        QFETCH(bool, accepted);
        QCOMPARE(HEICFile::isCompatibleExtension(extension), accepted);
    }

    void defaultParameters() {
        auto const params = ConversionFacade::defaultConversionParams();
        // A format of -1 means that none has been chosen yet; the batch tests replace it before
        // they convert.
        QCOMPARE(params.imageFormat, -1);
        QCOMPARE(params.imageQuality, 70u);
        QCOMPARE(params.imageDownscale, 1.0F);
        QCOMPARE(params.keepEXIF, true);
        QCOMPARE(params.videoFormat, -1);
        QCOMPARE(params.videoQuality, 70u);
        QCOMPARE(params.videoDownscale, 1.0F);
    }

    void uniqueFilenames() {
        // A folder of its own, so that no file left by another test shifts the numbering.
        QTemporaryDir target;
        QCOMPARE(ConversionFacade::uniqueFilename("photo", "jpg", target.path()),
                 target.filePath("photo.jpg"));
        // Each file written takes the name just returned, so the next call has to move on:
        // photo.jpg, then photo-1.jpg, then photo-2.jpg.
        QVERIFY(writeFile(target.filePath("photo.jpg"), "x"));
        QCOMPARE(ConversionFacade::uniqueFilename("photo", "jpg", target.path()),
                 target.filePath("photo-1.jpg"));
        QVERIFY(writeFile(target.filePath("photo-1.jpg"), "x"));
        QCOMPARE(ConversionFacade::uniqueFilename("photo", "jpg", target.path()),
                 target.filePath("photo-2.jpg"));
    }

    void cancelReachesRegisteredConvertersOnly() {
        ConversionFacade::cancelConverters(); // nothing registered: nothing happens
        HEIC::Converter first;
        HEIC::Converter second;
        HEIC::Converter gone;
        ConversionFacade::registerConverter(&first);
        ConversionFacade::registerConverter(&gone);
        ConversionFacade::registerConverter(&second);
        // Registered a second time, with another converter in between. If unregistering removed a
        // single entry, the other would still be cancelled below and the last check would fail.
        ConversionFacade::registerConverter(&gone);
        ConversionFacade::unregisterConverter(&gone); // every entry of it
        ConversionFacade::cancelConverters();
        QVERIFY(first.IsCancelled());
        QVERIFY(second.IsCancelled());
        QVERIFY(!gone.IsCancelled());
        // The registry holds plain pointers to these locals, so they have to be taken out before
        // they are destroyed.
        ConversionFacade::unregisterConverter(&first);
        ConversionFacade::unregisterConverter(&second);
    }

    void thumbnailsLiveInAPrivateFolder() {
        // The owner must be able to read the folder, while group and others may neither read nor
        // write. Execute permission is not looked at.
        auto const permissions = QFileInfo(HEICFile::thumbnailFolder()).permissions();
        QVERIFY(permissions & QFile::ReadOwner);
        QVERIFY(
            !(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
        QVERIFY(HEICFile::thumbnailFolder().startsWith(QDir::tempPath()));
    }

    void thumbnails_data() {
        QTest::addColumn<QString>("path");
        // True when the upright picture is taller than it is wide.
        QTest::addColumn<bool>("portrait");
        // EXIF orientation 6 / irot: the thumbnail shows the picture upright.
        QTest::newRow("iPhone portrait") << corpusFile("images/iphone8plus-portrait-arrow.heic") << true;
        // Stored as 3024 x 4032 and still tagged Rotate 90 CW: honouring the tag turns it landscape.
        QTest::newRow("JPEG orientation 6")
            << corpusFile("images/jpeg-with-exif-orientation6-named.HEIC") << false;
        QTest::newRow("landscape") << corpusFile("images/nokia-autumn-1440x960.heic") << false;
        QTest::newRow("video") << corpusFile("videos/hevc-1080p30-aac.mov") << false;
        QTest::newRow("video held upright") << corpusFile("videos/hevc-720p-rotate90.mov") << true;
    }

    void thumbnails() {
        QFETCH(QString, path);
        QFETCH(bool, portrait);
        REQUIRE_CORPUS_FILE(path);
        HEICFile file(path);
        QSignalSpy changed(&file, &HEICFile::iconChanged);
        // The first request returns at once and queues the job. The change signal must not have
        // fired yet, as it announces the finished thumbnail.
        auto const placeholder = file.icon(); // the desktop's icon, while the thumbnail is made
        QVERIFY(changed.isEmpty());
        finishThumbnailJobs();
        QCOMPARE(changed.count(), 1);
        auto const size = iconSize(file.icon());
        // Without this check, an icon with no sizes would show up only as a puzzling wrong number
        // below.
        QVERIFY2(size.isValid(), qPrintable(path));
        // Photos and videos alike fill the icon on their long side.
        QCOMPARE(std::max(size.width(), size.height()), 96);
        QCOMPARE(size.height() > size.width(), portrait);
        // Done once: asking again queues nothing.
        file.icon();
        finishThumbnailJobs();
        // Still 1: the repeated request neither made a new thumbnail nor sent a second signal.
        QCOMPARE(changed.count(), 1);
    }

    void filesOfTheSameNameHaveTheirOwnThumbnails() {
        auto const portrait = corpusFile("images/iphone8plus-portrait-arrow.heic");
        auto const landscape = corpusFile("images/nokia-autumn-1440x960.heic");
        REQUIRE_CORPUS_FILE(portrait);
        REQUIRE_CORPUS_FILE(landscape);
        // Same file name, different folders and different shapes: if thumbnails were stored by
        // name alone, one would replace the other and a shape check would fail.
        HEICFile first(copyInto(portrait, folder.filePath("a"), "same.heic"));
        HEICFile second(copyInto(landscape, folder.filePath("b"), "same.heic"));
        // Both jobs are queued before either is waited for, so they may run at the same time.
        first.icon();
        second.icon();
        finishThumbnailJobs();
        auto const firstSize = iconSize(first.icon());
        auto const secondSize = iconSize(second.icon());
        QVERIFY(firstSize.height() > firstSize.width());
        QVERIFY(secondSize.height() < secondSize.width());
    }

    void aFileWithoutThumbnailKeepsTheDesktopIcon() {
        auto const path = folder.filePath("notes.txt");
        QVERIFY(writeFile(path, "plain text\n"));
        HEICFile file(path);
        QSignalSpy changed(&file, &HEICFile::iconChanged);
        // A system without an icon theme may have no icon to offer, so a null icon is accepted
        // only there.
        QVERIFY(!file.icon().isNull() || QIcon::themeName().isEmpty());
        finishThumbnailJobs();
        // No thumbnail came out of the job, so there is no change to announce.
        QVERIFY(changed.isEmpty());
    }

    void anEmptyBatchFailsWithNoFilesProvided() {
        BatchRecorder batch;
        // Created before the start so that no signal is missed. The wait needs the signal to come
        // later through the event loop: even a batch that fails at once must not finish inside the
        // start call.
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({}, folder.path(), jpegParams());
        QVERIFY(finished.wait(60000));
        // An exact match: no progress before the error, and end still follows it.
        QCOMPARE(batch.blocks, (QStringList{"error", "end"}));
        QCOMPARE(batch.error, QString("No files provided"));
        QVERIFY(!batch.success);
        QVERIFY(batch.onMainThread);
    }

    void aBatchOfUnknownFilesEndsWithSuccessAndNoProgress() {
        // A path that does not exist. The batch passes over it without an error, so nothing is
        // reported but a successful end.
        HEICFile notes("/nonexistent/notes.txt");
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&notes}, folder.path(), jpegParams());
        QVERIFY(finished.wait(60000));
        QCOMPARE(batch.blocks, (QStringList{"end"}));
        QVERIFY(batch.success);
    }

    void oneFileShowsItsMessagesAlone() {
        auto const source = corpusFile("images/nokia-autumn-1440x960.heic");
        REQUIRE_CORPUS_FILE(source);
        QTemporaryDir destination;
        HEICFile file(source);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&file}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        QCOMPARE(batch.blocks.last(), QString("end"));
        QVERIFY2(batch.success, qPrintable(batch.error));
        QVERIFY(!batch.messages.isEmpty());
        // With one file there is nothing to count, so each message names the file and the "n /
        // total completed" line is absent.
        for (auto const& message : batch.messages) {
            QVERIFY2(message.startsWith("nokia-autumn-1440x960.heic") && !message.contains("completed"),
                     qPrintable(message));
        }
        QCOMPARE(batch.fractions.last(), 1.0);
        // The output takes the source's base name with the new extension, as the destination
        // folder starts out empty.
        QVERIFY(QFileInfo::exists(destination.filePath("nokia-autumn-1440x960.jpg")));
        QVERIFY(batch.onMainThread);
    }

    void severalFilesCountWhatIsCompleted() {
        QStringList const sources{corpusFile("images/nokia-autumn-1440x960.heic"),
                                  corpusFile("images/rainbow-451x461.heic"),
                                  corpusFile("images/pug-64x64-thumbnails.heic")};
        for (auto const& source : sources) {
            REQUIRE_CORPUS_FILE(source);
        }
        QTemporaryDir destination;
        HEICFile first(sources[0]);
        HEICFile second(sources[1]);
        HEICFile third(sources[2]);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&first, &second, &third}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        QVERIFY2(batch.success, qPrintable(batch.error));
        // With several files the count sits on a second line of the message: it starts at 0 / 3
        // and must reach 3 / 3.
        QVERIFY(batch.messages.last().endsWith("\n3 / 3 completed"));
        QVERIFY(batch.messages.first().contains("\n0 / 3 completed"));
        QCOMPARE(batch.fractions.last(), 1.0);
        // Compares each fraction with the one before it. Equal neighbours are fine, a step back is
        // not.
        for (int i = 1; i < batch.fractions.size(); ++i) {
            QVERIFY(batch.fractions[i] >= batch.fractions[i - 1]);
        }
    }

    // A file of three pictures, a broken file and a video: the count moves once per file, never past the
    // total, and the file of several pictures has one line, which names its other outputs.
    void aFileOfSeveralPicturesCountsOnce() {
        QStringList const sources{corpusFile("images/pug-64x64-thumbnails.heic"),
                                  corpusFile("images/corrupted.heic"),
                                  corpusFile("videos/h264-720p-aac.mov")};
        for (auto const& source : sources) {
            REQUIRE_CORPUS_FILE(source);
        }
        QTemporaryDir destination;
        HEICFile several(sources[0]);
        HEICFile broken(sources[1]);
        HEICFile video(sources[2]);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&several, &broken, &video}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        // Anchored at the end of the message and captures only the count, so "\n2 / 3 completed"
        // gives 2.
        QRegularExpression const countText("\\n(\\d+) / 3 completed$");
        int previous = 0;
        for (auto const& message : batch.messages) {
            auto const match = countText.match(message);
            QVERIFY2(match.hasMatch(), qPrintable(message));
            int const count = match.captured(1).toInt();
            // The count may repeat between messages but must not drop, and more than 3 would mean
            // that pictures were counted instead of files.
            QVERIFY2(count >= previous && count <= 3, qPrintable(message));
            previous = count;
        }
        // The broken file counts as completed too, otherwise the count would stop at 2.
        QCOMPARE(previous, 3);
        auto const successes = batch.messages.filter("pug-64x64-thumbnails.heic - Conversion successful");
        QVERIFY(!successes.isEmpty());
        for (auto const& message : successes) {
            // The first picture keeps the plain name, so it is not listed here; the further ones
            // are numbered from 2.
            QVERIFY2(message.startsWith("pug-64x64-thumbnails.heic - Conversion successful (also "
                                        "pug-64x64-thumbnails-2.jpg and pug-64x64-thumbnails-3.jpg)\n"),
                     qPrintable(message));
        }
        // The keys are positions in the list given to start: 0 has several pictures, 1 is broken,
        // 2 is the video. The failure in the middle must not stop the others.
        QCOMPARE(batch.statuses.value(0).last().state, HEICFileState::Converted);
        QCOMPARE(batch.statuses.value(1).last().state, HEICFileState::Failed);
        QCOMPARE(batch.statuses.value(2).last().state, HEICFileState::Converted);
    }

    void aFailedFileEndsTheBatchWithItsError() {
        auto const source = corpusFile("images/corrupted.heic");
        REQUIRE_CORPUS_FILE(source);
        QTemporaryDir destination;
        HEICFile file(source);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&file}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        // Only the last two entries are compared, because progress may have been reported before
        // the failure.
        QCOMPARE(batch.blocks.mid(batch.blocks.size() - 2), (QStringList{"error", "end"}));
        QVERIFY2(batch.error.startsWith("Failed to convert corrupted.heic: "), qPrintable(batch.error));
        QVERIFY(!batch.success);
    }

    void eachFileReportsItsStateOnTheMainThread() {
        QStringList const sources{corpusFile("images/nokia-autumn-1440x960.heic"),
                                  corpusFile("images/corrupted.heic")};
        for (auto const& source : sources) {
            REQUIRE_CORPUS_FILE(source);
        }
        QTemporaryDir destination;
        HEICFile good(sources[0]);
        HEICFile broken(sources[1]);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        batch.start({&good, &broken}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        QVERIFY(batch.onMainThread);
        auto const converted = batch.statuses.value(0);
        QVERIFY(!converted.isEmpty());
        // The first state is seen before any output exists, the last one after it has been
        // written.
        QCOMPARE(converted.first().state, HEICFileState::Converting);
        QCOMPARE(converted.last().state, HEICFileState::Converted);
        // The bare file name, without the destination folder.
        QCOMPARE(converted.last().outputName, QString("nokia-autumn-1440x960.jpg"));
        QCOMPARE(converted.last().percent, 100.0);
        auto const failed = batch.statuses.value(1);
        QVERIFY(!failed.isEmpty());
        QCOMPARE(failed.last().state, HEICFileState::Failed);
        QVERIFY(!failed.last().reason.isEmpty());
        // The batch error carries the same reason as the file's own status, so the two cannot tell
        // different stories.
        QVERIFY2(batch.error.contains(failed.last().reason), qPrintable(batch.error));
        // A failed file names no output.
        QVERIFY(failed.last().outputName.isEmpty());
    }

    void cancellingEndsWithTheCancelBlockOnly() {
        // A video is used because its conversion goes on after the first report, which leaves
        // something to cancel.
        auto const source = corpusFile("videos/hevc-1080p30-aac.mov");
        REQUIRE_CORPUS_FILE(source);
        QTemporaryDir destination;
        HEICFile file(source);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        // The first report proves the batch's converter is registered; cancel it from there.
        connect(&batch, &BatchRecorder::progressed, this, [] { ConversionFacade::cancelConverters(); });
        batch.start({&file}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        QCOMPARE(batch.blocks.last(), QString("cancel"));
        QVERIFY(!batch.blocks.contains("end"));
        QCOMPARE(batch.statuses.value(0).last().state, HEICFileState::Cancelled);
        // Hidden files are listed too, so a partly written output under a hidden name would also
        // be found.
        QVERIFY(QDir(destination.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The cancel callback may arrive before the background work has fully ended, and the
        // locals it uses are destroyed on return.
        ConversionFacade::waitForBatches();
    }

    void aBatchLeavesTheGlobalQueueFree() {
        auto const source = corpusFile("images/nokia-autumn-1440x960.heic");
        REQUIRE_CORPUS_FILE(source);
        QTemporaryDir destination;
        HEICFile file(source);
        auto* queue = QThreadPool::globalInstance();
        auto const threads = queue->maxThreadCount();
        // With a single thread, one job that keeps it blocks all others, which makes the outcome
        // clear.
        queue->setMaxThreadCount(1);
        BatchRecorder batch;
        QSignalSpy finished(&batch, &BatchRecorder::finished);
        // The batch waits in its first report until a job queued now has run: a batch that held the
        // queue's only thread would keep the job from running until it ended.
        bool jobRanDuringBatch = false;
        bool asked = false;
        connect(&batch, &BatchRecorder::progressed, this, [&] {
            // Sets the flag and returns its old value, so only the first report goes on to queue a
            // job.
            if (std::exchange(asked, true)) {
                return;
            }
            // Shared with the job, because the wait below can give up after ten seconds while the
            // job is still queued; a plain local would then be gone when the job releases it.
            auto const ran = std::make_shared<QSemaphore>();
            queue->start([ran] { ran->release(); });
            jobRanDuringBatch = ran->tryAcquire(1, 10000);
        });
        batch.start({&file}, destination.path(), jpegParams());
        QVERIFY(finished.wait(120000));
        ConversionFacade::waitForBatches();
        // Restored before the checks below, so that a failing one does not leave the global queue
        // limited for later tests.
        queue->setMaxThreadCount(threads);
        // Checked separately: without any report the next check would fail as well, but for a
        // different reason.
        QVERIFY(asked);
        QVERIFY(jobRanDuringBatch);
        QCOMPARE(batch.blocks.last(), QString("end"));
        QVERIFY2(batch.success, qPrintable(batch.error));
    }

    // Runs once after the last test, so that no batch is still working while the application is
    // torn down.
    void cleanupTestCase() { ConversionFacade::waitForBatches(); }
};

QTEST_MAIN(ConversionFacadeTests)
#include "ConversionFacadeTests.moc"
