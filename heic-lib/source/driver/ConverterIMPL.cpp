#include "driver/ConverterIMPL.hpp"

#include "HEIC/OutputPath.hpp"
#include "HEIC/Task.hpp"
#include "driver/ConversionCancelled.hpp"
#include "driver/ConversionErrors.hpp"
#include "driver/CoreBudget.hpp"
#include "driver/OutputReservations.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace HEIC {

namespace {

constexpr std::int32_t None = -1;
constexpr auto pollInterval = std::chrono::milliseconds(10);

using FileState = Converter::FileReport::State;

// A worker task is a thread of its own for one file: what its steps report belongs to that file.
thread_local Converter::FileReport* workerFile = nullptr;

class WorkerFileScope {
public:
    explicit WorkerFileScope(Converter::FileReport& report) { workerFile = &report; }
    ~WorkerFileScope() { workerFile = nullptr; }
    WorkerFileScope(WorkerFileScope const&) = delete;
    WorkerFileScope& operator=(WorkerFileScope const&) = delete;
};

bool HasNothingToConvert(Converter::ConversionParams const& params) {
    return params.imageFormat == None && params.videoFormat == None;
}

std::string MessageOf(std::exception const& error) {
    char const* text = error.what();
    return text != nullptr ? text : "Unknown error";
}

// Joins and drops the tasks whose function has returned, so that their threads' stacks and handles are
// released while the batch goes on.
void JoinFinishedTasks(std::vector<std::shared_ptr<Task>>& tasks) {
    std::erase_if(tasks, [](std::shared_ptr<Task> const& task) {
        if (!task->IsFinished()) {
            return false;
        }
        task->Join();
        return true;
    });
}

} // namespace

struct Converter::IMPL::Batch {
    std::string destination;
    ConversionParams params;
    ItemIDGetter itemIDGetter;
    bool execute = false;
    OutputReservations reservations;
    ConversionErrors errors;
    // The tasks not joined yet, in the order they were started.
    std::vector<std::shared_ptr<Task>> tasks;
};

Converter::IMPL::IMPL()
    : maxTasks(MaxTasksFor(CoreBudget::UsableThreads())),
      fileSteps([this](FileJob const& job) { RunFileSteps(job); }) {}

std::uint32_t Converter::IMPL::MaxTasksFor(unsigned hardwareThreads) {
    return hardwareThreads >= 2 ? hardwareThreads - 1 : 1;
}

std::size_t Converter::IMPL::Convert(std::vector<Path> const& files, std::string const& destination,
                                     ConversionParams params, ItemIDGetter itemIDGetter, bool execute) {
    if (files.empty()) {
        throw std::runtime_error("No files provided");
    }
    // The dispatcher holds a slot of its own while it hands out files, so the count reaches 0 only once
    // every file has been handed out and finished.
    AcquireTaskSlot();
    Batch batch{destination, params, std::move(itemIDGetter), execute, {}, {}, {}};
    std::size_t count = 0;
    std::exception_ptr handOutFailure;
    try {
        count = HandOut(files, batch);
    } catch (...) {
        handOutFailure = std::current_exception();
    }
    ReleaseTaskSlot();
    WaitWhileMoreTasksThan(0);
    // Workers release their slot before they record a failure: the errors are read after the joins.
    for (std::shared_ptr<Task> const& task : batch.tasks) {
        task->Join();
    }
    if (handOutFailure) {
        std::rethrow_exception(handOutFailure);
    }
    if (!batch.errors.IsEmpty()) {
        throw std::runtime_error(batch.errors.FailureText());
    }
    return count;
}

std::size_t Converter::IMPL::HandOut(std::vector<Path> const& files, Batch& batch) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        Path const& file = files[index];
        WaitForWorkerRoom(batch);
        if (cancelled) {
            if (batch.execute) {
                ReportNotStarted(index, files.size());
            }
            break;
        }
        ConversionParams classified = batch.params;
        std::string const output =
            MakeOutputPath(file.GetPath(), batch.destination, classified.imageFormat, classified.videoFormat);
        if (!batch.execute) {
            count += (classified.imageFormat != None ? 1 : 0) + (classified.videoFormat != None ? 1 : 0);
            continue;
        }
        std::string const reserved = output.empty() ? output : batch.reservations.Reserve(output);
        OutputReservations& reservations = batch.reservations;
        auto const otherPictures = [&reservations, reserved](unsigned number) {
            return Path(reservations.Reserve(NumberedVariant(reserved, number)));
        };
        FileJob job{file, Path(reserved), classified, batch.itemIDGetter, index, otherPictures};
        AcquireTaskSlot();
        auto task = std::make_shared<Task>([this, job, &batch] { Work(job, batch); });
        batch.tasks.push_back(task);
        try {
            task->Start();
        } catch (...) {
            ReleaseTaskSlot();
            throw;
        }
    }
    return count;
}

void Converter::IMPL::ReportNotStarted(std::size_t first, std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
        ReportFile({index, FileState::Cancelled, 0.0, {}, {}});
    }
}

void Converter::IMPL::Work(FileJob const& job, Batch& batch) {
    // The worker's core, counted so that tile decoders only borrow the ones the batch leaves free.
    CoreBudget::Claim const core;
    FileReport report{job.index, FileState::Converting, 0.0, {}, {}};
    WorkerFileScope const scope(report);
    ReportFile(report);
    std::optional<std::string> failure;
    bool stopped = false;
    try {
        Task::Log(job.file.GetPath() + " - Launching task");
        fileSteps(job);
    } catch (ConversionCancelled const&) {
        stopped = true;
    } catch (std::exception const& error) {
        failure = MessageOf(error);
    } catch (...) {
        failure = "Unknown error";
    }
    try {
        ReleaseTaskSlot();
    } catch (std::exception const& error) {
        failure = failure.value_or(MessageOf(error));
    }
    if (failure) {
        batch.errors.Add(job.file.GetName(), *failure);
        report.reason = *failure;
    }
    report.state = failure                           ? FileState::Failed
                   : stopped                         ? FileState::Cancelled
                   : HasNothingToConvert(job.params) ? FileState::Skipped
                                                     : FileState::Converted;
    if (report.state == FileState::Converted) {
        report.output = job.output.GetPath();
        report.percent = 100.0;
    }
    ReportFile(report);
}

void Converter::IMPL::RunFileSteps(FileJob const& job) {
    if (job.params.videoFormat != None) {
        ConvertVideoFile(job.file, job.output, job.params);
    }
    if (job.params.imageFormat != None) {
        ConvertImageFile(job.file, job.output, job.itemIDGetter, job.params, ThumbnailSize{0, 0, 0},
                         job.otherPictures);
    }
}

void Converter::IMPL::ReportProgress(double progress, std::string const& message) {
    std::lock_guard lock(mutex);
    if (progressCallback) {
        progressCallback(progress, message);
    }
    if (workerFile != nullptr && std::isfinite(progress)) {
        workerFile->percent = std::clamp(workerFile->percent + progress, 0.0, 100.0);
        if (fileCallback) {
            fileCallback(*workerFile);
        }
    }
}

void Converter::IMPL::ReportFile(FileReport const& report) {
    std::lock_guard lock(mutex);
    if (fileCallback) {
        fileCallback(report);
    }
}

void Converter::IMPL::AcquireTaskSlot() {
    std::lock_guard lock(mutex);
    ++runningTasks;
}

void Converter::IMPL::ReleaseTaskSlot() {
    std::lock_guard lock(mutex);
    if (runningTasks == 0) {
        throw std::runtime_error("Invalid task count");
    }
    --runningTasks;
}

void Converter::IMPL::WaitForWorkerRoom(Batch& batch) {
    while (true) {
        JoinFinishedTasks(batch.tasks);
        // Every worker holding a slot is among the unjoined tasks, so this also leaves a slot free.
        if (batch.tasks.size() < maxTasks) {
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void Converter::IMPL::WaitWhileMoreTasksThan(std::uint64_t limit) {
    while (true) {
        {
            std::lock_guard lock(mutex);
            if (runningTasks <= limit) {
                return;
            }
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

} // namespace HEIC
