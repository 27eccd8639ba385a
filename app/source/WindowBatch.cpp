#include "WindowBatch.hpp"

#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "MainWindowController.hpp"

#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double messageInterval = 0.25;

double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// How much of the batch a file stands for, 0 to 100: every file the batch is done with counts whole.
double doneOf(HEICFileStatus const& status) {
    if (status.isFinished()) {
        return 100.0;
    }
    return status.state == HEICFileState::Converting ? status.percent : 0.0;
}

} // namespace

WindowBatch::WindowBatch(MainWindowController* window, QList<HEICFile*> const& batchFiles,
                         QString destination, QString format)
    : window(window), destination(std::move(destination)), format(std::move(format)) {
    for (auto* file : batchFiles) {
        files << file;
        statuses << HEICFileStatus{};
        file->setStatus(HEICFileStatus{});
    }
    window->setConversionProgress(0.0);
    window->setConversionMessage(QString());
}

ConversionFacade::Callbacks WindowBatch::callbacks(std::shared_ptr<WindowBatch> const& batch) {
    return {[batch](double, QString const& message) { batch->progressed(message); },
            [batch](qsizetype index, HEICFileStatus const& status) { batch->fileChanged(index, status); },
            [batch] { batch->cancelled(); }, [batch](QString const& message) { batch->failed(message); },
            [batch](bool success) { batch->ended(success); }};
}

KSEvent::Properties WindowBatch::properties() const {
    auto const count = static_cast<int>(files.size());
    return {{"Count", QString::number(count)}, {"Format", format}};
}

void WindowBatch::fileChanged(qsizetype index, HEICFileStatus const& status) {
    if (index < 0 || index >= statuses.size()) {
        return;
    }
    statuses[index] = status;
    if (status.state == HEICFileState::Converted) {
        outputs << QDir(destination).filePath(status.outputName);
    }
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
    window->setConversionProgress(done / (100.0 * static_cast<double>(statuses.size())));
}

void WindowBatch::progressed(QString const& message) {
    if (!window) {
        return;
    }
    auto const time = now();
    if (time - lastMessageTime > messageInterval) {
        window->setConversionMessage(message);
        lastMessageTime = time;
        pendingMessage.clear();
        return;
    }
    // Held back, and shown once the interval is over unless a newer message comes first.
    pendingMessage = message;
    if (!messageTimerRunning) {
        messageTimerRunning = true;
        auto const wait = static_cast<int>(std::ceil((lastMessageTime + messageInterval - time) * 1000.0));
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
    pendingMessage.clear();
    if (!window) {
        return;
    }
    removeConvertedFiles();
    window->setConverting(false);
    window->setConversionMessage(MainWindowController::tr("Cancelled"));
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
        showPendingMessage();
        showSuccess();
    } else {
        pendingMessage.clear();
        showFailure();
    }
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
    if (!error.isEmpty()) {
        showOutcome(MainWindowController::tr("Conversion Failed"), error);
    }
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
