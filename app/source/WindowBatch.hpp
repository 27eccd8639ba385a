#pragma once

#include "ConversionFacade.hpp"
#include "KSEvent.hpp"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class HEICFile;
class MainWindowController;

// One batch of a window, from the moment its destination was accepted: shows the state of each file and
// the batch's progress in the window, sends its usage events and ends it with its outcome.
class WindowBatch : public std::enable_shared_from_this<WindowBatch> {
public:
    // `batchFiles` are the batch's, in the order handed to the facade; `format` names the image format in the
    // events. The window's progress and messages start afresh and every file of the batch waits.
    WindowBatch(MainWindowController* window, QList<HEICFile*> const& batchFiles, QString destination,
                QString format);

    // The facade's callbacks, each holding the batch until the batch has ended.
    static ConversionFacade::Callbacks callbacks(std::shared_ptr<WindowBatch> const& batch);

    KSEvent::Properties properties() const;

private:
    void fileChanged(qsizetype index, HEICFileStatus const& status);
    void progressed(QString const& message);
    void cancelled();
    void failed(QString const& message);
    void ended(bool success);

    void showProgress();
    // Shows the message held back by the throttling, if any.
    void showPendingMessage();
    qsizetype countOf(HEICFileState state) const;
    // The share of the batch's files it is done with, 0 to 1.
    double finishedShare() const;
    // Takes the converted files out of the list: the others stay to be tried again.
    void removeConvertedFiles();
    void showSuccess();
    // The end sheet, with Show Files when the batch wrote something.
    void showOutcome(QString const& message, QString const& informative);
    void showFailure();
    // The sheet listing the failed files, with Show Files when some files were converted all the same.
    void showError();
    // The failed files, each with its reason and named with as much of its path as tells it from the
    // batch's other files.
    QString failureText() const;
    void showFiles() const;

    QPointer<MainWindowController> window;
    QString destination;
    QString format;
    QList<QPointer<HEICFile>> files;
    QStringList paths;
    QList<HEICFileStatus> statuses;
    QStringList outputs;
    double lastMessageTime = 0.0;
    QString pendingMessage;
    bool messageTimerRunning = false;
    QString error;
};
