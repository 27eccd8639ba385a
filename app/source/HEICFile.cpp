#include "HEICFile.hpp"

#include "FFmpegLog.hpp"
#include "MainQueue.hpp"

#include <HEIC/CompatibleExtensions.hpp>
#include <HEIC/File.hpp>
#include <HEIC/ImageThumbnail.hpp>
#include <HEIC/Path.hpp>
#include <HEIC/VideoFile.hpp>
#include <HEIC/VideoThumbnail.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QPointer>

#include <cstdio>

namespace {

constexpr int thumbnailSize = 96;

// The thumbnail files live in a folder of this run only, readable by the user alone, and go away
// with it. The pool is declared last so that it is destroyed first: its destructor waits for the
// jobs still writing into the folder.
struct ThumbnailQueue {
    QTemporaryDir folder;
    QThreadPool pool;

    ThumbnailQueue() { pool.setObjectName("HEIC"); }
};

ThumbnailQueue& thumbnails() {
    static ThumbnailQueue queue;
    return queue;
}

std::string folderFor(QString const& path) {
    // One sub-folder per source path: two files of the same name in different folders must not
    // share a thumbnail file.
    auto const key =
        QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    auto const folder = thumbnails().folder.filePath(QString::fromLatin1(key.toHex()));
    QDir().mkpath(folder);
    return folder.toStdString();
}

QImage loadImage(QString const& path) {
    QImageReader reader(path);
    // Thumbnails of photos that keep their EXIF block are stored unrotated; the orientation tag says
    // how to show them.
    reader.setAutoTransform(true);
    return reader.read();
}

// Fitted into a square canvas and centred there, so that photos and videos are drawn at the same size and
// every row of the list has its name at the same place whatever the picture's shape.
QIcon squareIcon(QImage const& image) {
    auto const fitted =
        image.scaled(thumbnailSize, thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(thumbnailSize, thumbnailSize);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((thumbnailSize - fitted.width()) / 2, (thumbnailSize - fitted.height()) / 2, fitted);
    return QIcon(canvas);
}

} // namespace

HEICFile::HEICFile() : HEICFile(QString()) {}

HEICFile::HEICFile(QString const& path, QObject* parent) : QObject(parent) {
    setPath(path);
    setName(QFileInfo(path).fileName());
    setType(0);
}

QString HEICFile::path() const {
    QMutexLocker lock(&textMutex);
    return _path;
}

void HEICFile::setPath(QString const& value) {
    QMutexLocker lock(&textMutex);
    _path = value;
}

QString HEICFile::name() const {
    QMutexLocker lock(&textMutex);
    return _name;
}

void HEICFile::setName(QString const& value) {
    QMutexLocker lock(&textMutex);
    _name = value;
}

QIcon HEICFile::icon() {
    examine();
    if (!_icon.isNull()) {
        return _icon;
    }
    static QFileIconProvider const provider;
    return provider.icon(QFileInfo(path()));
}

void HEICFile::setIcon(QIcon const& value) {
    _icon = value;
    emit iconChanged();
}

qint64 HEICFile::type() {
    if (auto const known = _type.load(); known != 0) {
        return known;
    }
    auto const computed = typeOfFile(path());
    setType(computed);
    return computed;
}

void HEICFile::setType(qint64 value) {
    _type = value;
}

qint64 HEICFile::typeOfFile(QString const& path) {
    if (isHEICFile(path)) {
        return static_cast<qint64>(HEICFileType::Image);
    }
    if (isHEVCFile(path)) {
        return static_cast<qint64>(HEICFileType::Video);
    }
    return static_cast<qint64>(HEICFileType::Other);
}

QString HEICFile::makeThumbnail(QString const& path, qint64 type) {
    auto const source = path.toStdString();
    auto const folder = folderFor(path);
    auto const result = type == static_cast<qint64>(HEICFileType::Image)
                            ? HEIC::MakeImageThumbnail(source, folder)
                            : HEIC::MakeVideoThumbnail(source, folder);
    return QString::fromStdString(result);
}

void HEICFile::setStatus(HEICFileStatus const& value) {
    if (_status != value) {
        _status = value;
        emit statusChanged();
    }
}

void HEICFile::examine() {
    // One job at a time per file: the list asks for the icon at every repaint.
    if (!hasIconPath && !thumbnailPending) {
        extractThumbnail();
    }
}

std::optional<HEICFile::Thumbnail> HEICFile::thumbnailOf(QString const& source, qint64 knownType) {
    QFileInfo const info(source);
    if (!info.isReadable()) {
        return Thumbnail{knownType, QString(), QImage(), tr("The file cannot be read")};
    }
    if (info.size() == 0) {
        return Thumbnail{knownType, QString(), QImage(), tr("The file is empty")};
    }
    auto const type = knownType != 0 ? knownType : typeOfFile(source);
    if (type != static_cast<qint64>(HEICFileType::Image) &&
        type != static_cast<qint64>(HEICFileType::Video)) {
        return std::nullopt;
    }
    auto const result = makeThumbnail(source, type);
    auto const image = result.isEmpty() ? QImage() : loadImage(result);
    return Thumbnail{type, result, image,
                     image.isNull() ? tr("Not a photo or video that can be read") : QString()};
}

void HEICFile::extractThumbnail() {
    FFmpegLog::silence();
    thumbnailPending = true;
    QPointer<HEICFile> file(this);
    auto const source = path();
    auto const known = storedType();
    thumbnails().pool.start([file, source, known] {
        std::optional<Thumbnail> made;
        try {
            made = thumbnailOf(source, known);
        } catch (std::exception const& error) {
            std::printf("ERROR: %s (%s)\n", error.what(), source.toUtf8().constData());
            made = Thumbnail{known, QString(), QImage(), tr("Not a photo or video that can be read")};
        }
        MainQueue::async([file, made] {
            if (file) {
                file->finishThumbnail(made);
            }
        });
    });
}

void HEICFile::finishThumbnail(std::optional<Thumbnail> const& made) {
    thumbnailPending = false;
    if (!made) {
        return;
    }
    if (made->type != 0) {
        setType(made->type);
    }
    hasIconPath = true;
    _iconPath = made->path;
    if (!made->image.isNull()) {
        setIcon(squareIcon(made->image));
    }
    if (!made->problem.isEmpty() && _status.state == HEICFileState::Waiting) {
        setStatus({HEICFileState::Unsupported, 0.0, QString(), made->problem});
    }
}

bool HEICFile::isHEICFile(QString const& path) {
    try {
        HEIC::File const file{HEIC::Path(path.toStdString())};
        return true;
    } catch (...) {
        return false;
    }
}

bool HEICFile::isHEVCFile(QString const& path) {
    try {
        HEIC::VideoFile const file{HEIC::Path(path.toStdString())};
        return true;
    } catch (...) {
        return false;
    }
}

QSet<QString> const& HEICFile::compatibleExtensions() {
    static QSet<QString> const extensions = [] {
        QSet<QString> set;
        for (auto const extension : HEIC::CompatibleExtensions) {
            set.insert(QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())));
        }
        return set;
    }();
    return extensions;
}

bool HEICFile::isCompatibleExtension(QString const& extension) {
    // Lower-cased the Qt way first, so that the whole of Unicode's case folding applies as it always has.
    return HEIC::IsCompatibleExtension(extension.toLower().toStdString());
}

QThreadPool& HEICFile::thumbnailQueue() {
    return thumbnails().pool;
}

QString HEICFile::thumbnailFolder() {
    return thumbnails().folder.path();
}
