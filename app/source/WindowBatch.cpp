/*
 * Carries one batch from the facade's callbacks to the window. fileChanged stores each status by
 * index and recomputes the bar, progressed limits how often messages change, and failed only
 * stores a text that cancelled or ended later shows in a sheet. Files, paths and statuses share
 * one index, and the counts and texts are taken from them even after rows have left the window's
 * list. The callbacks, the message timer and the sheet hold the batch by shared pointer, while the
 * window and the files are watched and may disappear first.
 */
#include "WindowBatch.hpp"

#include "DistinctNames.hpp"
#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "MainWindowController.hpp"

#include <HEIC/ProgressTexts.hpp>

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// In seconds, like the values of now().
constexpr double messageInterval = 0.25;
// As the library's failure text: so many failures are listed, a line each.
constexpr qsizetype listedFailures = 10;
QString const failedToConvert = QString::fromUtf8(HEIC::ProgressTexts::failedToConvert);
QString const listedFailure = QString::fromUtf8(HEIC::ProgressTexts::listedFailure);
QString const separator = QString::fromUtf8(HEIC::ProgressTexts::reasonSeparator);

double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// How much of the batch a file stands for, 0 to 100: every file the batch is done with counts whole.
double doneOf(HEICFileStatus const& status) {
    if (status.isFinished()) {
        return 100.0;
    }
    // A percentage counts only while the file is converting; a waiting file adds nothing.
    return status.state == HEICFileState::Converting ? status.percent : 0.0;
}

} // namespace

WindowBatch::WindowBatch(MainWindowController* window, QList<HEICFile*> const& batchFiles,
                         QString destination, QString format)
    : window(window), destination(std::move(destination)), format(std::move(format)) {
    // One loop fills all three lists, which keeps their indexes aligned. The path is copied
    // because failureText still needs it if the file object has been deleted.
    for (auto* file : batchFiles) {
        files << file;
        paths << file->path();
        statuses << HEICFileStatus{};
        file->setStatus(HEICFileStatus{});
    }
    window->setConversionProgress(0.0);
    window->setConversionMessage(QString());
}

ConversionFacade::Callbacks WindowBatch::callbacks(std::shared_ptr<WindowBatch> const& batch) {
    // The order of the lambdas must match the order of the members of Callbacks. The number passed
    // to the first one is ignored, as the bar is computed from the file statuses.
    return {[batch](double, QString const& message) { batch->progressed(message); },
            [batch](qsizetype index, HEICFileStatus const& status) { batch->fileChanged(index, status); },
            [batch] { batch->cancelled(); }, [batch](QString const& message) { batch->failed(message); },
            [batch](bool success) { batch->ended(success); }};
}

KSEvent::Properties WindowBatch::properties() const {
    // Counts every file the batch began with: a deleted file leaves a null entry and does not
    // shorten the list.
    auto const count = static_cast<int>(files.size());
    return {{"Count", QString::number(count)}, {"Format", format}};
}

void WindowBatch::fileChanged(qsizetype index, HEICFileStatus const& status) {
    if (index < 0 || index >= statuses.size()) {
        return;
    }
    statuses[index] = status;
    if (status.state == HEICFileState::Converted) {
        // Outputs are appended at each Converted report, so a file must report that state once or
        // its outputs would be listed twice.
        outputs << status.outputs;
    }
    // The file object may be gone, yet its status above still counts towards the progress and the
    // outcome.
    if (auto* file = files[index].data()) {
        file->setStatus(status);
    }
    showProgress();
}

void WindowBatch::showProgress() {
    if (!window || statuses.isEmpty()) {
        return;
    }
    double done = 0.0;
    for (auto const& status : statuses) {
        done += doneOf(status);
    }
    // With four files, one finished, one at 50 percent and two waiting, the sum is 150 and the bar
    // shows 150 / 400 = 0.375. The check for an empty list above prevents a division by zero.
    window->setConversionProgress(done / (100.0 * static_cast<double>(statuses.size())));
}

void WindowBatch::progressed(QString const& message) {
    if (!window) {
        return;
    }
    auto const time = now();
    // lastMessageTime starts at 0, so the first message of a batch is shown at once.
    if (time - lastMessageTime > messageInterval) {
        window->setConversionMessage(message);
        lastMessageTime = time;
        // An older held message must go, or the running timer would put it over this newer one.
        pendingMessage.clear();
        return;
    }
    // Held back, and shown once the interval is over unless a newer message comes first.
    pendingMessage = message;
    // One timer serves all messages held in an interval; later ones only replace the pending text.
    if (!messageTimerRunning) {
        messageTimerRunning = true;
        // A message at 10.10 s after one shown at 10.00 s waits 150 ms. Rounding up keeps the
        // timer from being set short of the interval.
        auto const wait = static_cast<int>(std::ceil((lastMessageTime + messageInterval - time) * 1000.0));
        // The window is the timer's context, so the call is dropped if the window is destroyed;
        // the lambda keeps the batch alive until then.
        QTimer::singleShot(std::max(wait, 1), window, [batch = shared_from_this()] {
            batch->messageTimerRunning = false;
            batch->showPendingMessage();
        });
    }
}

void WindowBatch::showPendingMessage() {
    if (window && !pendingMessage.isEmpty()) {
        window->setConversionMessage(pendingMessage);
        lastMessageTime = now();
        pendingMessage.clear();
    }
}

void WindowBatch::cancelled() {
    KSEvent::shared().track("Convert Cancel", properties());
    // A timer may still be running. With nothing pending it does nothing, and so cannot overwrite
    // the summary set below.
    pendingMessage.clear();
    if (!window) {
        return;
    }
    removeConvertedFiles();
    window->setConverting(false);
    // Taken from the statuses, so removing the rows first does not change it. Failed files count
    // as not converted: 3 converted of 5 gives "3 converted, 2 not converted".
    auto const converted = countOf(HEICFileState::Converted);
    window->setConversionMessage(MainWindowController::tr("Cancelled: %1 converted, %2 not converted")
                                     .arg(converted)
                                     .arg(statuses.size() - converted));
    // The bar of a stopped batch shows what it finished, not where its running files were stopped.
    window->setConversionProgress(finishedShare());
    // Files that failed before the user cancelled are reported all the same.
    showError();
}

void WindowBatch::failed(QString const& message) {
    KSEvent::shared().track("Convert Error", properties());
    // Shown once the batch has ended, with the end state of every file.
    error = message;
}

void WindowBatch::ended(bool success) {
    if (!window) {
        return;
    }
    if (success) {
        KSEvent::shared().track("Convert Success", properties());
        // The last held message is shown now and not left to the timer. On failure it is dropped
        // instead, because showFailure sets its own message.
        showPendingMessage();
        showSuccess();
    } else {
        pendingMessage.clear();
        showFailure();
    }
}

double WindowBatch::finishedShare() const {
    // Unlike showProgress this gives no credit for partial work: one file finished and one at 50
    // percent out of four make 0.25, not 0.375.
    auto const finished = std::count_if(statuses.cbegin(), statuses.cend(),
                                        [](HEICFileStatus const& status) { return status.isFinished(); });
    return statuses.isEmpty() ? 0.0 : static_cast<double>(finished) / static_cast<double>(statuses.size());
}

qsizetype WindowBatch::countOf(HEICFileState state) const {
    return std::count_if(statuses.cbegin(), statuses.cend(),
                         [state](HEICFileStatus const& status) { return status.state == state; });
}

void WindowBatch::removeConvertedFiles() {
    QList<HEICFile*> converted;
    for (qsizetype index = 0; index < files.size(); ++index) {
        // A file whose conversion left something out stays, so that its row can say what.
        if (files[index] && statuses[index].state == HEICFileState::Converted &&
            statuses[index].notes.isEmpty()) {
            converted << files[index].data();
        }
    }
    // The window is used unchecked here and in the show methods that call this, so callers must
    // have tested it first.
    window->arrayController()->removeObjects(converted);
}

void WindowBatch::showFailure() {
    removeConvertedFiles();
    window->setConverting(false);
    window->setConversionMessage(MainWindowController::tr("%1 converted, %2 failed")
                                     .arg(countOf(HEICFileState::Converted))
                                     .arg(countOf(HEICFileState::Failed)));
    showError();
}

void WindowBatch::showError() {
    // Without a stored error no sheet appears, so a plain cancel ends with just the message in the
    // window.
    if (!error.isEmpty()) {
        showOutcome(MainWindowController::tr("Conversion Failed"), failureText());
    }
}

QString WindowBatch::failureText() const {
    QStringList failures;
    for (qsizetype index = 0; index < statuses.size(); ++index) {
        if (statuses[index].state == HEICFileState::Failed) {
            failures << DistinctNames::of(paths[index], paths) + separator + statuses[index].reason;
        }
    }
    // A batch that failed as a whole (no file of it did) says why in the library's words.
    if (failures.isEmpty()) {
        return error;
    }
    // A single failure goes on the same line as the introduction, without a count or a list.
    if (failures.size() == 1) {
        return failedToConvert + failures.first();
    }
    // Twelve failures give "12 items, including:" and ten lines; exactly ten give "10 items:" and
    // all of them.
    auto text = failedToConvert + QString::number(failures.size()) +
                (failures.size() > listedFailures ? " items, including:\n\n" : " items:\n\n");
    for (auto const& failure : failures.mid(0, listedFailures)) {
        text += listedFailure + failure + "\n";
    }
    return text;
}

void WindowBatch::showSuccess() {
    removeConvertedFiles();
    window->setConverting(false);
    showOutcome(MainWindowController::tr("Conversion Successful"),
                MainWindowController::tr("All your files were successfully converted."));
}

void WindowBatch::showOutcome(QString const& message, QString const& informative) {
    // The converted files have left the list: the sheet is the way to them.
    if (outputs.isEmpty()) {
        window->showAlert(message, informative);
        return;
    }
    window->showAlert(message, informative,
                      {MainWindowController::tr("OK"), MainWindowController::tr("Show Files")},
                      [batch = shared_from_this()](int button) {
                          // 1 is the position of Show Files in the list above; the two must change
                          // together.
                          if (button == 1) {
                              batch->showFiles();
                          }
                      });
}

void WindowBatch::showFiles() const {
    if (window) {
        window->showInFileManager(outputs, destination);
    }
}
