#pragma once

#include "HEICFileStatus.hpp"

#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>

class QThreadPool;

enum class HEICFileType : qint64 { Undetermined = 0, Other = 1, Image = 2, Video = 3 };

// One file of the window's list: it knows its path and name, works out what kind of file it is and makes
// its thumbnail in the background. Batches of files are converted by ConversionFacade.
class HEICFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(qint64 type READ type WRITE setType)
    Q_PROPERTY(HEICFileStatus status READ status WRITE setStatus NOTIFY statusChanged)

public:
    HEICFile();
    explicit HEICFile(QString const& path, QObject* parent = nullptr);

    QString path() const;
    void setPath(QString const& value);
    QString name() const;
    void setName(QString const& value);

    // The thumbnail once one has been made, else the desktop's icon for the file. Asks for a thumbnail
    // until one job has finished for this file.
    QIcon icon();
    void setIcon(QIcon const& value);

    // Computed on first use and kept; may be asked from any thread.
    qint64 type();
    void setType(qint64 value);
    // The type as computed so far, 0 (Undetermined) before the first `type` call.
    qint64 storedType() const { return _type; }

    HEICFileStatus status() const { return _status; }
    void setStatus(HEICFileStatus const& value);

    // Queues a thumbnail job for this file on the "HEIC" queue and returns at once.
    void extractThumbnail();
    // Makes the thumbnail unless one is made or being made. A file that turns out not to be a photo
    // or video that can be read is flagged Unsupported then.
    void examine();

    static bool isHEICFile(QString const& path);
    static bool isHEVCFile(QString const& path);
    static QSet<QString> const& compatibleExtensions();
    static bool isCompatibleExtension(QString const& extension);

    // The "HEIC" queue the thumbnail jobs run on, and the private folder their files go to.
    static QThreadPool& thumbnailQueue();
    static QString thumbnailFolder();

signals:
    void iconChanged();
    void statusChanged();

private:
    struct Thumbnail {
        qint64 type;
        QString path;
        QImage image;
        // Why no picture could be made, when none was.
        QString problem;
    };

    void finishThumbnail(std::optional<Thumbnail> const& made);
    static qint64 typeOfFile(QString const& path);
    static QString makeThumbnail(QString const& path, qint64 type);
    static std::optional<Thumbnail> thumbnailOf(QString const& source, qint64 knownType);

    mutable QMutex textMutex;
    QString _path;
    QString _name;
    bool thumbnailPending = false;
    bool hasIconPath = false;
    QString _iconPath;
    QIcon _icon;
    std::atomic<qint64> _type = 0;
    HEICFileStatus _status;
};
