#pragma once

#include "HEICConversionParams.hpp"

#include <QString>
#include <QStringList>

// The files of a destination folder that a batch's outputs would write over: asked about before anything
// is written, since a folder converted into again, or the user's own IMG_0001.jpg, would be lost.
class OutputClashes {
public:
    // The existing paths among the outputs the sources get under the naming rule, each once, in the
    // sources' order. A symbolic link counts, dangling or not: it is a name the user has.
    static QStringList existing(QStringList const& sources, QString const& folder,
                                HEICConversionParams const& params);
};
