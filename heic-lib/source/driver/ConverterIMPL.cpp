#include "driver/ConverterIMPL.hpp"

#include "HEIC/OutputPath.hpp"
#include "HEIC/Task.hpp"
#include "common/ConversionCancelled.hpp"
#include "common/CoreBudget.hpp"
#include "common/FileNotes.hpp"
#include "common/OutputClaims.hpp"
#include "driver/ConversionErrors.hpp"
#include "driver/MemoryBudget.hpp"
#include "driver/OutputReservations.hpp"
#include "driver/SourceIdentities.hpp"
#include "driver/VideoMemoryModel.hpp"
#include "transcode/VideoEncodingRules.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace HEIC {

namespace {

constexpr std::int32_t None = Converter::ConversionParams::none;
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

// The file's parameters with the formats that do not apply to it cleared, and its output path.
std::pair<Converter::ConversionParams, std::string> Classify(Path const& file, std::string const& destination,
                                                             Converter::ConversionParams params) {
    std::string output = MakeOutputPath(file.GetPath(), destination, params.imageFormat, params.videoFormat);
    return {params, std::move(output)};
}

std::size_t CountVideos(std::vector<Path> const& files, std::string const& destination,
                        Converter::ConversionParams const& params) {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](Path const& file) {
        return !file.GetPath().empty() && Classify(file, destination, params).first.videoFormat != None;
    }));
}

// An output of a file beside its main one (another picture's, a motion photo's video), reserved on the worker
// that writes it and counted among the file's other outputs.
std::string ReserveOtherOutput(OutputReservations& reservations, SourceIdentities const& sources,
                               std::string const& wanted) {
    std::string const path = reservations.Reserve(wanted);
    sources.RefuseSource(path);
    if (workerFile != nullptr) {
        workerFile->otherOutputs.push_back(path);
    }
    return path;
}

// Opening a FIFO waits for a writer and a device may never end: only regular files are read. A missing file
// is not refused here; it fails where it is opened, with its own words.
bool IsOtherThanARegularFile(Path const& file) {
    struct stat status {};
    return stat(file.GetPath().c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

Converter::IMPL::VideoJob ProbeForAdmission(Path const& file) {
    FileTimes const times = FileTimes::Of(file);
    try {
        return {times, ProbeVideo(file.GetPath()), {}, std::nullopt};
    } catch (std::runtime_error const& error) {
        return {times, std::nullopt, error.what(), std::nullopt};
    }
}

// The sizes the video step will decode and encode the video at; the source's when it has no usable
// output size (the step then fails at once). The decoder allocates its pictures at the size of the
// stream's parameter sets, whatever the container says, and an encoder given them takes their size.
VideoShape ShapeOf(VideoProbe const& probe, float downscale) {
    std::optional<VideoSize> const output =
        ScaledVideoSize(probe.codedSize, downscale, ChooseH264Encoder().widthMultiple);
    return {probe.codedSize, output.value_or(probe.codedSize), probe.ConvertsHdr()};
}

} // namespace

struct Converter::IMPL::Batch {
    std::string destination;
    ConversionParams params;
    ItemIDGetter itemIDGetter;
    bool execute = false;
    OutputReservations reservations;
    SourceIdentities sources;
    ConversionErrors errors;
    // The tasks not joined yet, in the order they were started.
    std::vector<std::shared_ptr<Task>> tasks;
    VideoAdmission admission;
    // Probed videos waiting for admission, in the order of the list.
    std::deque<FileJob> waitingVideos;
};

Converter::IMPL::IMPL()
    : maxTasks(MaxTasksFor(CoreBudget::UsableThreads())), videoMemoryBudget(MemoryBudget::ForVideos()),
      processorThreads(CoreBudget::UsableThreads()),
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
    std::size_t const videos = execute ? CountVideos(files, destination, params) : 0;
    Batch batch{destination,
                params,
                std::move(itemIDGetter),
                execute,
                OutputReservations(params.existingOutputs),
                SourceIdentities(execute ? files : std::vector<Path>{}),
                {},
                {},
                VideoAdmission(videoMemoryBudget, processorThreads, videos, EstimateVideoPeak),
                {}};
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
                ReportWaitingNotStarted(batch);
                ReportNotStarted(index, files.size());
            }
            return count;
        }
        auto const [classified, output] = Classify(file, batch.destination, batch.params);
        if (!batch.execute) {
            count += (classified.imageFormat != None ? 1 : 0) + (classified.videoFormat != None ? 1 : 0);
            continue;
        }
        std::string const reserved = output.empty() ? output : batch.reservations.Reserve(output);
        OutputReservations& reservations = batch.reservations;
        SourceIdentities const& sources = batch.sources;
        auto const otherPictures = [&reservations, &sources, reserved](unsigned number) {
            return Path(ReserveOtherOutput(reservations, sources, NumberedVariant(reserved, number)));
        };
        MotionVideoOutput const motionVideo{batch.params.videoFormat,
                                            [&reservations, &sources](std::string const& wanted) {
                                                return ReserveOtherOutput(reservations, sources, wanted);
                                            }};
        FileJob job{file,  Path(reserved), classified, batch.itemIDGetter,
                    index, otherPictures,  {},         motionVideo};
        if (classified.videoFormat != None && !IsOtherThanARegularFile(file)) {
            HandOutVideo(std::move(job), batch);
        } else {
            Start(std::move(job), batch);
        }
    }
    // The videos still waiting: admitted as the running ones finish.
    while (!batch.waitingVideos.empty()) {
        WaitForWorkerRoom(batch);
        if (cancelled) {
            ReportWaitingNotStarted(batch);
        } else if (!batch.waitingVideos.empty()) {
            std::this_thread::sleep_for(pollInterval);
        }
    }
    return count;
}

void Converter::IMPL::HandOutVideo(FileJob job, Batch& batch) {
    job.video = ProbeForAdmission(job.file);
    // Copied and unreadable videos take no more memory than a photo: they start at once.
    if (!job.video.probe || !job.video.probe->HoldsVideoToConvert()) {
        batch.admission.Skip();
        Start(std::move(job), batch);
        return;
    }
    batch.waitingVideos.push_back(std::move(job));
    StartAdmittedVideos(batch);
}

void Converter::IMPL::StartAdmittedVideos(Batch& batch) {
    while (!batch.waitingVideos.empty() && !cancelled) {
        JoinFinishedTasks(batch.tasks);
        if (batch.tasks.size() >= maxTasks) {
            return;
        }
        FileJob& next = batch.waitingVideos.front();
        try {
            next.video.grant =
                batch.admission.TryAdmit(ShapeOf(*next.video.probe, next.params.videoDownscale));
        } catch (std::runtime_error const& refusal) {
            // It will never fit: its worker fails it with the reason, as it does a video it cannot read.
            next.video.probe.reset();
            next.video.probeFailure = refusal.what();
            batch.admission.Skip();
        }
        if (!next.video.grant && next.video.probe) {
            return;
        }
        FileJob job = std::move(next);
        batch.waitingVideos.pop_front();
        Start(std::move(job), batch);
    }
}

void Converter::IMPL::Start(FileJob job, Batch& batch) {
    AcquireTaskSlot();
    auto task = std::make_shared<Task>([this, job = std::move(job), &batch] { Work(job, batch); });
    batch.tasks.push_back(task);
    try {
        task->Start();
    } catch (...) {
        ReleaseTaskSlot();
        throw;
    }
}

void Converter::IMPL::ReportNotStarted(std::size_t first, std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
        ReportFile({index, FileState::Cancelled, 0.0, {}, {}});
    }
}

void Converter::IMPL::ReportWaitingNotStarted(Batch& batch) {
    for (FileJob const& job : batch.waitingVideos) {
        ReportNotStarted(job.index, job.index + 1);
    }
    batch.waitingVideos.clear();
}

void Converter::IMPL::Work(FileJob const& job, Batch& batch) {
    // The worker's core, counted so that tile decoders only borrow the ones the batch leaves free.
    CoreBudget::Claim const core;
    FileReport report{job.index, FileState::Converting, 0.0, {}, {}};
    WorkerFileScope const scope(report);
    FileNotes const notes;
    ReportFile(report);
    std::optional<std::string> failure;
    bool stopped = false;
    try {
        Task::Log(job.file.GetPath() + " - Launching task");
        if (IsOtherThanARegularFile(job.file)) {
            throw std::runtime_error("Not a regular file");
        }
        batch.sources.RefuseSource(job.output.GetPath());
        fileSteps(job);
    } catch (ConversionCancelled const&) {
        stopped = true;
    } catch (std::exception const& error) {
        failure = MessageOf(error);
    } catch (...) {
        failure = "Unknown error";
    }
    if (job.video.grant) {
        batch.admission.Release(*job.video.grant);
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
        // A name another run took meanwhile sent the output to the next free one.
        report.output = OutputClaims::WrittenAs(job.output.GetPath());
        std::transform(report.otherOutputs.begin(), report.otherOutputs.end(), report.otherOutputs.begin(),
                       OutputClaims::WrittenAs);
        report.percent = 100.0;
        // A motion photo's video that could not be converted was reserved and never written.
        std::erase_if(report.otherOutputs,
                      [](std::string const& path) { return !std::filesystem::exists(path); });
    } else {
        report.otherOutputs.clear();
    }
    report.notes = notes.Notes();
    ReportFile(report);
}

void Converter::IMPL::RunFileSteps(FileJob const& job) {
    if (job.params.videoFormat != None) {
        ConvertVideoFile(job.file, job.output, job.params, job.video);
    }
    if (job.params.imageFormat != None) {
        ConvertImageFile(job.file, job.output, job.itemIDGetter, job.params, ThumbnailSize{0, 0, 0},
                         job.otherPictures, job.motionVideo);
    }
}

void Converter::IMPL::ReportProgress(double progress, std::string const& message) {
    std::lock_guard lock(mutex);
    if (progressCallback) {
        progressCallback(progress, message);
    }
    if (workerFile != nullptr) {
        workerFile->message = message;
    }
    if (workerFile != nullptr && std::isfinite(progress)) {
        workerFile->percent = std::clamp(workerFile->percent + progress, 0.0, 100.0);
        if (fileCallback) {
            fileCallback(*workerFile);
        }
    }
}

bool Converter::IMPL::IsCancelled() const {
    return cancelled;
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
        // Videos that admission lets in go before the files not handed out yet.
        StartAdmittedVideos(batch);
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
