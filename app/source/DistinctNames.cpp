/*
 * Lengthens a name from its end, one folder at a time, until no other path ends the same way.
 */
#include "DistinctNames.hpp"

#include <QDir>

#include <algorithm>

namespace {

// The last `count` parts of the path, "b/IMG_1.heic" for two.
QString lastParts(QStringList const& parts, qsizetype count) {
    return parts.mid(std::max<qsizetype>(0, parts.size() - count)).join('/');
}

} // namespace

QString DistinctNames::of(QString const& path, QStringList const& paths) {
    auto const parts = QDir::cleanPath(path).split('/', Qt::SkipEmptyParts);
    QList<QStringList> others;
    for (auto const& other : paths) {
        // Entries equal to the path itself are left out, or it would clash with itself at every
        // length.
        if (QDir::cleanPath(other) != QDir::cleanPath(path)) {
            others << QDir::cleanPath(other).split('/', Qt::SkipEmptyParts);
        }
    }
    for (qsizetype count = 1; count < parts.size(); ++count) {
        auto const name = lastParts(parts, count);
        if (std::none_of(others.cbegin(), others.cend(), [&name, count](QStringList const& other) {
                return lastParts(other, count) == name;
            })) {
            return name;
        }
    }
    // For /a/x/1.heic beside /b/x/1.heic, "1.heic" and "x/1.heic" both clash, so the whole path is
    // returned.
    return QDir::cleanPath(path);
}
