#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

// The real-world files beside the checkout; suites skip what needs them when they are absent.
inline QString corpusFile(QString const& relative) {
    return QDir(HEIC_CORPUS_DIR).filePath(relative);
}

#define REQUIRE_CORPUS_FILE(path)                                                                            \
    do {                                                                                                     \
        if (!QFileInfo::exists(path)) {                                                                      \
            QSKIP(qPrintable("corpus file missing: " + (path)));                                             \
        }                                                                                                    \
    } while (false)

// Copies a corpus file into a test folder under another name (the corpus itself is never written to).
inline QString copyInto(QString const& source, QString const& folder, QString const& name) {
    QDir().mkpath(folder);
    auto const target = QDir(folder).filePath(name);
    QFile::remove(target);
    return QFile::copy(source, target) ? target : QString();
}

inline bool writeFile(QString const& path, QByteArray const& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
