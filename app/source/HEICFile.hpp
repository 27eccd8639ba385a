#pragma once

#include "HEICConversionParams.hpp"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace HEIC {
class Converter;
}
class QThreadPool;

enum class HEICFileType : qint64 { Undetermined = 0, Other = 1, Image = 2, Video = 3 };

// One file of the window's list, and the application's only door to the conversion library: it types
// files, makes their thumbnails in the background and runs batches with every callback delivered on
// the GUI thread.
class HEICFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(qint64 type READ type WRITE setType)

public:
    using ProgressBlock = std::function<void(double fraction, QString const& message)>;
    using CancelBlock = std::function<void()>;
    using ErrorBlock = std::function<void(QString const& message)>;
    using EndBlock = std::function<void(bool success)>;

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

    // Queues a thumbnail job for this file on the "HEIC" queue and returns at once.
    void extractThumbnail();

    static HEICConversionParams defaultConversionParams();
    static bool isHEICFile(QString const& path);
    static bool isHEVCFile(QString const& path);
    static QSet<QString> const& compatibleExtensions();
    static bool isCompatibleExtension(QString const& extension);

    static void registerConverter(HEIC::Converter* converter);
    static void unregisterConverter(HEIC::Converter* converter);
    static void cancelConverters();

    // Starts a batch in the background and returns at once; each block may be empty.
    static void convertFiles(QList<HEICFile*> const& files, QString const& path, HEICConversionParams params,
                             ProgressBlock progress, CancelBlock cancel, ErrorBlock error, EndBlock end);
    // Keeps the GUI thread's events flowing until every batch has delivered its last block. Used when
    // the application quits, so no batch is left waiting for the GUI thread.
    static void waitForBatches();

    static QString uniqueFilename(QString const& name, QString const& extension, QString const& directory);

    // The "HEIC" queue the thumbnail jobs run on, and the private folder their files go to.
    static QThreadPool& thumbnailQueue();
    static QString thumbnailFolder();

signals:
    void iconChanged();

private:
    struct Thumbnail {
        qint64 type;
        QString path;
        QImage image;
    };

    void finishThumbnail(std::optional<Thumbnail> const& made);
    static qint64 typeOfFile(QString const& path);
    static QString makeThumbnail(QString const& path, qint64 type);

    mutable QMutex textMutex;
    QString _path;
    QString _name;
    bool thumbnailPending = false;
    bool hasIconPath = false;
    QString _iconPath;
    QIcon _icon;
    std::atomic<qint64> _type = 0;
};
