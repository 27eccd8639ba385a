/*
 * Works out each source's output path with the library's own naming rule and keeps the paths
 * already occupied on disk. It only looks and reserves nothing, so the answer holds for the moment
 * of the call.
 */
#include "OutputClashes.hpp"

#include <HEIC/OutputPath.hpp>

#include <QFileInfo>

#include <stdexcept>

namespace {

QString outputOf(QString const& source, QString const& folder, HEICConversionParams const& params) {
    auto imageFormat = params.imageFormat;
    auto videoFormat = params.videoFormat;
    try {
        return QString::fromStdString(
            HEIC::MakeOutputPath(source.toStdString(), folder.toStdString(), imageFormat, videoFormat));
    } catch (std::runtime_error const&) {
        // A source the naming rule refuses gets no output; the batch reports it.
        return {};
    }
}

// exists() follows links and is false for a dangling one, so isSymLink() has to be asked too.
bool isTaken(QString const& path) {
    QFileInfo const info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QStringList OutputClashes::existing(QStringList const& sources, QString const& folder,
                                    HEICConversionParams const& params) {
    QStringList found;
    for (auto const& source : sources) {
        auto const output = outputOf(source, folder, params);
        if (!output.isEmpty() && !found.contains(output) && isTaken(output)) {
            found << output;
        }
    }
    return found;
}
