#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// Where a listed file stands: before, during and after a batch.
enum class HEICFileState {
    Waiting,
    Converting,
    Converted,
    Failed,
    Cancelled,
    // Neither a photo nor a video of a kind the converter handles; the batch left it alone.
    Skipped,
    // Flagged when added: it cannot be read, or is not a photo or video.
    Unsupported,
};

struct HEICFileStatus {
    HEICFileState state = HEICFileState::Waiting;
    // Of this file, 0 to 100.
    double percent = 0.0;
    // Converted: the name of the file written.
    QString outputName;
    // Failed and Unsupported: why.
    QString reason;
    // At its end: what the conversion left out or changed, such as a depth map not kept.
    QStringList notes = {};
    // Converted: the paths of the files written, the main output first.
    QStringList outputs = {};

    bool operator==(HEICFileStatus const&) const = default;
    // Whether the batch is done with the file, one way or another.
    bool isFinished() const {
        return state == HEICFileState::Converted || state == HEICFileState::Failed ||
               state == HEICFileState::Skipped;
    }
};

Q_DECLARE_METATYPE(HEICFileStatus)
