#include "WindowBatch.hpp"

#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "MainWindowController.hpp"
#include "SheetPresenter.hpp"

#include <QDateTime>

namespace {

constexpr double messageInterval = 0.25;

} // namespace

WindowBatch::WindowBatch(MainWindowController* window, QString destination, QString format)
    : window(window), destination(std::move(destination)), format(std::move(format)) {
    for (auto* file : window->files()) {
        files << file;
    }
}

ConversionFacade::Callbacks WindowBatch::callbacks(std::shared_ptr<WindowBatch> const& batch) {
    return {[batch](double fraction, QString const& message) { batch->progressed(fraction, message); },
            [batch] { batch->cancelled(); }, [batch](QString const& message) { batch->failed(message); },
            [batch](bool success) { batch->ended(success); }};
}

KSEvent::Properties WindowBatch::properties() const {
    auto const count = window ? static_cast<int>(window->files().size()) : 0;
    return {{"Count", QString::number(count)}, {"Format", format}};
}

void WindowBatch::progressed(double fraction, QString const& message) {
    if (!window) {
        return;
    }
    window->setConversionProgress(fraction);
    auto const now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (now - lastMessageTime > messageInterval) {
        window->setConversionMessage(message);
        lastMessageTime = now;
    }
}

void WindowBatch::cancelled() {
    KSEvent::shared().track("Convert Cancel", properties());
    if (window) {
        window->setConverting(false);
    }
}

void WindowBatch::failed(QString const& message) {
    KSEvent::shared().track("Convert Error", properties());
    if (window) {
        window->setConverting(false);
    }
    // Shown once the batch has ended: a batch the user cancelled ends without a sheet, although the
    // files stopped half-way are reported as failed.
    error = message;
}

void WindowBatch::ended(bool success) {
    if (!success) {
        if (window && !error.isEmpty()) {
            window->showAlert(MainWindowController::tr("Conversion Failed"), error);
        }
        return;
    }
    KSEvent::shared().track("Convert Success", properties());
    if (window) {
        showSuccess();
    }
}

void WindowBatch::showSuccess() {
    // Only the files of this batch leave the list: files added while it ran were not converted.
    QList<HEICFile*> converted;
    for (auto const& file : files) {
        if (file) {
            converted << file;
        }
    }
    window->arrayController()->removeObjects(converted);
    window->setConverting(false);
    window->showAlert(MainWindowController::tr("Conversion Successfull"),
                      MainWindowController::tr("All your files were successfully converted."),
                      {MainWindowController::tr("OK"), MainWindowController::tr("Show Files")},
                      [window = window, destination = destination](int button) {
                          if (button == 1 && window) {
                              window->sheetPresenter().showFolder(destination);
                          }
                      });
}
