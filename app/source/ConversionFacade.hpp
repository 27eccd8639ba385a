#pragma once

#include "HEICConversionParams.hpp"
#include "HEICFileStatus.hpp"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>

namespace HEIC {
class Converter;
}
class HEICFile;

// The application's door to the conversion library's batches: runs them in the background with every
// callback delivered on the GUI thread, and cancels the batches under way.
class ConversionFacade {
    Q_DECLARE_TR_FUNCTIONS(ConversionFacade)

public:
    // What a batch reports, each on the GUI thread; any of them may be empty.
    struct Callbacks {
        // For every progress report: the fraction of the batch done (0 to 1) and the message.
        std::function<void(double fraction, QString const& message)> progress;
        // Whenever the state of a file changes: its position in the batch's list and its state.
        std::function<void(qsizetype index, HEICFileStatus const& status)> file;
        // Once at the end, when the batch was cancelled.
        std::function<void()> cancel;
        // Once, when the batch ended with an error.
        std::function<void(QString const& message)> error;
        // Once at the end, when the batch was not cancelled.
        std::function<void(bool success)> end;
    };

    static HEICConversionParams defaultConversionParams();
    // How the window shows what the library reports of a file.
    static HEICFileStatus statusOf(HEIC::Converter::FileReport const& report);

    static void registerConverter(HEIC::Converter* converter);
    static void unregisterConverter(HEIC::Converter* converter);
    static void cancelConverters();

    // Starts a batch in the background and returns at once.
    static void convertFiles(QList<HEICFile*> const& files, QString const& path, HEICConversionParams params,
                             Callbacks callbacks);
    // Keeps the GUI thread's events flowing until every batch has delivered its last callback. Used when
    // the application quits, so no batch is left waiting for the GUI thread.
    static void waitForBatches();

    static QString uniqueFilename(QString const& name, QString const& extension, QString const& directory);
};
