#pragma once

#include <QString>
#include <QStringList>

// Names files the way a user tells them apart: by their name, with as many of their folders in front as
// it takes when other files share it ("a/IMG_1.heic" and "b/IMG_1.heic").
class DistinctNames {
public:
    // The name of `path` among `paths` (which may hold `path` itself).
    static QString of(QString const& path, QStringList const& paths);
};
