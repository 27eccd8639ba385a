#include "ConversionFacade.hpp"

#include "FFmpegLog.hpp"
#include "HEICFile.hpp"
#include "MainQueue.hpp"

#include <HEIC/Converter.hpp>
#include <HEIC/Path.hpp>
#include <HEIC/Task.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The registry of the converters of running batches; touched on the GUI thread only.
QList<HEIC::Converter*>& converters() {
    static QList<HEIC::Converter*> registry;
    return registry;
}

// The tasks of the batches started and not yet joined, by batch number; touched on the GUI thread only.
// A batch's task is joined once its function has posted its end, so no thread waits on a running batch.
QHash<quint64, std::shared_ptr<HEIC::Task>>& batchTasks() {
    static QHash<quint64, std::shared_ptr<HEIC::Task>> tasks;
    return tasks;
}

quint64 lastBatchNumber = 0;

// Joins a batch's task once its function has returned: the wait is only for its thread's exit.
void joinBatchTask(quint64 number) {
    if (auto const task = batchTasks().take(number)) {
        task->Join();
    }
}

// One batch on its task's thread: the converter, its files and where each report goes.
class Batch {
public:
    Batch(std::vector<HEIC::Path> files, HEIC::Path destination, HEICConversionParams params,
          ConversionFacade::Callbacks callbacks)
        : files(std::move(files)), destination(std::move(destination)), params(params),
          callbacks(std::move(callbacks)) {}

    void run() {
        HEIC::Converter converter;
        MainQueue::sync([&] { ConversionFacade::registerConverter(&converter); });
        bool const success = convert(converter);
        if (converter.IsCancelled()) {
            if (callbacks.cancel) {
                MainQueue::sync(callbacks.cancel);
            }
        } else if (callbacks.end) {
            MainQueue::sync([&] { callbacks.end(success); });
        }
        MainQueue::sync([&] { ConversionFacade::unregisterConverter(&converter); });
    }

    // The batch ends without a thread: a failed batch, on the GUI thread like every other end.
    void failToStart(QString const& message) const {
        MainQueue::sync([&] {
            if (callbacks.error) {
                callbacks.error(message);
            }
            if (callbacks.end) {
                callbacks.end(false);
            }
        });
    }

private:
    bool convert(HEIC::Converter& converter) {
        try {
            total = 0.0 + static_cast<double>(converter.Convert(files, destination, params, false));
            converter.SetProgressCallback(
                [this](double increment, std::string const& text) { progressed(increment, text); });
            converter.SetFileCallback(
                [this](HEIC::Converter::FileReport const& report) { reported(report); });
            converter.Convert(files, destination, params, true);
            return true;
        } catch (std::exception const& exception) {
            fail(QString::fromUtf8(exception.what()));
        } catch (...) {
            fail(QStringLiteral("Unknown error"));
        }
        return false;
    }

    // Called by the converter's workers one at a time, under its mutex.
    void progressed(double increment, std::string const& text) {
        if (!callbacks.progress) {
            return;
        }
        done += increment;
        show(text);
    }

    // The latest message with the count of completed files, when the batch has several.
    void show(std::string const& text) const {
        auto message = QString::fromStdString(text);
        if (total > 1.0) {
            message = ConversionFacade::tr("%1\n%2 / %3 completed")
                          .arg(message)
                          .arg(completedFiles)
                          .arg(static_cast<int>(total));
        }
        double const fraction = (done / total) / 100.0;
        MainQueue::sync([&] { callbacks.progress(fraction, message); });
    }

    // Called like progressed. A file is completed at its end, whatever its outcome.
    void reported(HEIC::Converter::FileReport const& report) {
        bool const ended = report.HasEnded();
        if (ended) {
            ++completedFiles;
        }
        // The file's last message again, now counted with it.
        if (ended && callbacks.progress) {
            show(report.message);
        }
        if (callbacks.file) {
            auto const status = ConversionFacade::statusOf(report);
            MainQueue::sync([&] { callbacks.file(static_cast<qsizetype>(report.index), status); });
        }
    }

    void fail(QString const& message) const {
        if (callbacks.error) {
            MainQueue::sync([&] { callbacks.error(message); });
        }
    }

    std::vector<HEIC::Path> const files;
    HEIC::Path const destination;
    HEICConversionParams const params;
    ConversionFacade::Callbacks const callbacks;
    double total = 0.0;
    double done = 0.0;
    quint32 completedFiles = 0;
};

// The notes of a file's report, as the window shows them.
QStringList notesOf(HEIC::Converter::FileReport const& report) {
    QStringList notes;
    for (std::string const& note : report.notes) {
        notes << QString::fromStdString(note);
    }
    return notes;
}

// The files written for a converted file, its main output first.
QStringList outputsOf(HEIC::Converter::FileReport const& report) {
    QStringList outputs;
    if (!report.output.empty()) {
        outputs << QString::fromStdString(report.output);
    }
    for (std::string const& other : report.otherOutputs) {
        outputs << QString::fromStdString(other);
    }
    return outputs;
}

} // namespace

HEICConversionParams ConversionFacade::defaultConversionParams() {
    return HEICConversionParams{-1, 70, 1.0F, true, -1, 70, 1.0F};
}

HEICFileStatus ConversionFacade::statusOf(HEIC::Converter::FileReport const& report) {
    using State = HEIC::Converter::FileReport::State;
    auto const state = [&report] {
        switch (report.state) {
        case State::Converting:
            return HEICFileState::Converting;
        case State::Converted:
            return HEICFileState::Converted;
        case State::Failed:
            return HEICFileState::Failed;
        case State::Cancelled:
            return HEICFileState::Cancelled;
        case State::Skipped:
            return HEICFileState::Skipped;
        }
        return HEICFileState::Failed;
    }();
    return {state,
            report.percent,
            QFileInfo(QString::fromStdString(report.output)).fileName(),
            QString::fromStdString(report.reason),
            notesOf(report),
            outputsOf(report)};
}

void ConversionFacade::registerConverter(HEIC::Converter* converter) {
    converters().append(converter);
}

void ConversionFacade::unregisterConverter(HEIC::Converter* converter) {
    converters().removeAll(converter);
}

void ConversionFacade::cancelConverters() {
    for (auto* converter : converters()) {
        converter->Cancel();
    }
}

void ConversionFacade::convertFiles(QList<HEICFile*> const& files, QString const& path,
                                    HEICConversionParams params, Callbacks callbacks) {
    FFmpegLog::silence();
    std::vector<HEIC::Path> paths;
    paths.reserve(files.size());
    for (auto* file : files) {
        paths.emplace_back(file->path().toStdString());
    }
    auto batch = std::make_shared<Batch>(std::move(paths), HEIC::Path(path.toStdString()), params,
                                         std::move(callbacks));
    auto const number = ++lastBatchNumber;
    auto const task = std::make_shared<HEIC::Task>([batch, number] {
        batch->run();
        MainQueue::async([number] { joinBatchTask(number); });
    });
    task->SetMessageHandler([](std::string const&) {});
    batchTasks().insert(number, task);
    // The global queue only starts the batch's thread and does not wait for it, so that a queue with few
    // threads still examines added files while batches run.
    QThreadPool::globalInstance()->start([batch, task, number] {
        try {
            task->Start();
        } catch (std::exception const& exception) {
            batch->failToStart(QString::fromUtf8(exception.what()));
            MainQueue::async([number] { joinBatchTask(number); });
        }
    });
}

void ConversionFacade::waitForBatches() {
    while (!batchTasks().isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

QString ConversionFacade::uniqueFilename(QString const& name, QString const& extension,
                                         QString const& directory) {
    QDir const folder(directory);
    auto candidate = folder.filePath(name + "." + extension);
    for (unsigned long long suffix = 1; QFileInfo::exists(candidate); ++suffix) {
        candidate = folder.filePath(QString("%1-%2.%3").arg(name).arg(suffix).arg(extension));
    }
    return candidate;
}
