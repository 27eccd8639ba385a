#pragma once

#include "HEIC/Converter.hpp"
#include "HEIC/ItemIDGetter.hpp"
#include "HEIC/Path.hpp"
#include "HEIC/ThumbnailSize.hpp"
#include "common/FileTimes.hpp"
#include "common/ProgressSink.hpp"
#include "driver/VideoAdmission.hpp"
#include "imageoutput/OtherPictureOutput.hpp"
#include "motionphoto/MotionPhotoVideo.hpp"
#include "transcode/VideoProbe.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// The state of one converter and its batch dispatcher. Workers reach it from their own threads: the mutex
// guards runningTasks and every call of progressCallback and fileCallback.
struct Converter::IMPL : ProgressSink {
    // What the dispatcher learnt of a video before it let it start: its times as they were before the
    // probe read it, the probe's result or why it failed, and, for an HEVC video that is transcoded, the
    // threads and memory its admission granted.
    struct VideoJob {
        FileTimes sourceTimes;
        std::optional<VideoProbe> probe;
        std::string probeFailure;
        std::optional<VideoAdmission::Grant> grant;
    };

    // One file as a worker receives it: the source, the output path reserved for it in the batch, the
    // parameters classified for its kind (at most one format other than None), the item getter, where
    // the file's other pictures go (reserved in the batch when they are found) and, for a video, what its
    // admission found.
    struct FileJob {
        Path file;
        Path output;
        ConversionParams params;
        ItemIDGetter itemIDGetter;
        // The file's position in the batch's list.
        std::size_t index = 0;
        OtherPictureOutput otherPictures;
        VideoJob video;
        // Where a motion photo's video goes when the image output cannot hold it.
        MotionVideoOutput motionVideo;
    };

    ProgressCallback progressCallback;
    FileCallback fileCallback;
    std::mutex mutex;
    // Live tasks, the dispatcher's own slot included.
    std::uint64_t runningTasks = 0;
    // Worker tasks alive at once; the dispatcher joins ended ones before it starts another.
    std::uint32_t maxTasks;
    std::atomic<bool> cancelled = false;
    // The memory the batch's videos may take at once, and the processor threads they split.
    std::uint64_t videoMemoryBudget;
    unsigned processorThreads;
    // What a worker does with its file; RunFileSteps unless a test watches the dispatcher with its own.
    std::function<void(FileJob const&)> fileSteps;

    IMPL();

    // One worker per processor thread, leaving one for everything else, and at least one.
    static std::uint32_t MaxTasksFor(unsigned hardwareThreads);

    // The dispatcher: hands each file to a worker task of its own, at most maxTasks at once, waits for all
    // of them and throws one std::runtime_error listing the failed files. Without execute it only counts
    // the files that would be converted.
    std::size_t Convert(std::vector<Path> const& files, std::string const& destination,
                        ConversionParams params, ItemIDGetter itemIDGetter, bool execute);
    // Also counts the progress to the file of the worker thread it is called on.
    void ReportProgress(double progress, std::string const& message) override;
    bool IsCancelled() const override;
    void ReportFile(FileReport const& report);
    // Throws "Invalid task count" when no slot is held.
    void ReleaseTaskSlot();

    // The video step and then the image step, whichever the file's parameters ask for.
    void RunFileSteps(FileJob const& job);
    void ConvertVideoFile(Path const& file, Path const& output, ConversionParams const& params,
                          VideoJob const& video);
    // otherPictures, when given, names the outputs of the file's pictures besides the getter's.
    Path ConvertImageFile(Path const& file, Path const& output, ItemIDGetter const& itemIDGetter,
                          ConversionParams params, ThumbnailSize size,
                          OtherPictureOutput const& otherPictures = {},
                          MotionVideoOutput const& motionVideo = {});

private:
    struct Batch;

    void AcquireTaskSlot();
    void WaitWhileMoreTasksThan(std::uint64_t limit);
    // Starts the admitted videos, joins the batch's finished tasks and waits until fewer than maxTasks are
    // left unjoined: a batch never holds more than maxTasks worker threads, running or ended.
    void WaitForWorkerRoom(Batch& batch);
    std::size_t HandOut(std::vector<Path> const& files, Batch& batch);
    // Probes a video and either queues it for admission or, when it needs none, starts it.
    void HandOutVideo(FileJob job, Batch& batch);
    // Starts the queued videos that admission lets in, in order, while workers are free.
    void StartAdmittedVideos(Batch& batch);
    void Start(FileJob job, Batch& batch);
    void Work(FileJob const& job, Batch& batch);
    void ReportNotStarted(std::size_t first, std::size_t end);
    // Reports the videos still waiting for admission as not started and drops them.
    void ReportWaitingNotStarted(Batch& batch);
};

} // namespace HEIC
