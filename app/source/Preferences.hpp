#pragma once

#include "HEICConversionParams.hpp"

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

// The application's settings. Every persisted property is stored under its own name in the per-user
// settings (QSettings) and written and synced the moment it changes, so nothing is lost when the
// application is killed. Keys the user never set answer with the built-in values of the Defaults
// resource, which are never copied into the user's store.
class Preferences : public QObject {
    Q_OBJECT
    // Declaration order matters: the loading walk goes from the last property to the first.
    Q_PROPERTY(bool inited READ inited WRITE setInited NOTIFY initedChanged)
    Q_PROPERTY(QStringList properties READ properties WRITE setProperties NOTIFY propertiesChanged)
    Q_PROPERTY(qint64 imageFormat READ imageFormat WRITE setImageFormat NOTIFY imageFormatChanged)
    Q_PROPERTY(int imageQuality READ imageQuality WRITE setImageQuality NOTIFY imageQualityChanged)
    Q_PROPERTY(double imageDownscale READ imageDownscale WRITE setImageDownscale NOTIFY imageDownscaleChanged)
    Q_PROPERTY(bool keepEXIF READ keepEXIF WRITE setKeepEXIF NOTIFY keepEXIFChanged)
    // JPEG outputs of photos with an HDR gain map keep it (Ultra HDR JPEG).
    Q_PROPERTY(bool keepHDR READ keepHDR WRITE setKeepHDR NOTIFY keepHDRChanged)
    Q_PROPERTY(
        bool keepMotionVideo READ keepMotionVideo WRITE setKeepMotionVideo NOTIFY keepMotionVideoChanged)
    Q_PROPERTY(qint64 videoFormat READ videoFormat WRITE setVideoFormat NOTIFY videoFormatChanged)
    Q_PROPERTY(int videoQuality READ videoQuality WRITE setVideoQuality NOTIFY videoQualityChanged)
    Q_PROPERTY(double videoDownscale READ videoDownscale WRITE setVideoDownscale NOTIFY videoDownscaleChanged)
    Q_PROPERTY(QByteArray exportLocationBookmark READ exportLocationBookmark WRITE setExportLocationBookmark
                   NOTIFY exportLocationBookmarkChanged)
    // What a batch does to files of its outputs' names already in the destination: askFirst, or the
    // answer the user asked to remember (a Converter::ConversionParams::ExistingOutputs value).
    Q_PROPERTY(
        qint64 existingOutputs READ existingOutputs WRITE setExistingOutputs NOTIFY existingOutputsChanged)
    Q_PROPERTY(bool automaticallyCheckForUpdates READ automaticallyCheckForUpdates WRITE
                   setAutomaticallyCheckForUpdates NOTIFY automaticallyCheckForUpdatesChanged)
    Q_PROPERTY(bool firstLaunch READ firstLaunch WRITE setFirstLaunch NOTIFY firstLaunchChanged)
    // Address of the download server the promotional banner is fetched from (https only); empty means
    // the banner never downloads anything.
    Q_PROPERTY(QString promoServer READ promoServer WRITE setPromoServer NOTIFY promoServerChanged)

public:
    static constexpr qint64 askFirst = -1;

    // The one object the application uses, created on first use (thread-safe).
    static Preferences& sharedInstance();

    // A further object over the same store, loading it afresh: what a restarted application would see.
    // `defaultsPath` names the property list of built-in values.
    explicit Preferences(QString const& defaultsPath = QStringLiteral(":/Defaults.plist"));
    ~Preferences() override;

    bool inited() const { return _inited; }
    QStringList properties() const { return _properties; }
    qint64 imageFormat() const { return _imageFormat; }
    int imageQuality() const { return _imageQuality; }
    double imageDownscale() const { return _imageDownscale; }
    bool keepEXIF() const { return _keepEXIF; }
    bool keepHDR() const { return _keepHDR; }
    bool keepMotionVideo() const { return _keepMotionVideo; }
    qint64 videoFormat() const { return _videoFormat; }
    int videoQuality() const { return _videoQuality; }
    double videoDownscale() const { return _videoDownscale; }
    QByteArray exportLocationBookmark() const { return _exportLocationBookmark; }
    qint64 existingOutputs() const { return _existingOutputs; }
    bool automaticallyCheckForUpdates() const { return _automaticallyCheckForUpdates; }
    bool firstLaunch() const { return _firstLaunch; }
    QString promoServer() const { return _promoServer; }

    // The parameters of a batch converted with these settings.
    HEICConversionParams conversionParams() const;

    void setInited(bool value);
    void setProperties(QStringList const& value);
    void setImageFormat(qint64 value);
    void setImageQuality(int value);
    void setImageDownscale(double value);
    void setKeepEXIF(bool value);
    void setKeepHDR(bool value);
    void setKeepMotionVideo(bool value);
    void setVideoFormat(qint64 value);
    void setVideoQuality(int value);
    void setVideoDownscale(double value);
    void setExportLocationBookmark(QByteArray const& value);
    void setExistingOutputs(qint64 value);
    void setAutomaticallyCheckForUpdates(bool value);
    void setFirstLaunch(bool value);
    void setPromoServer(QString const& value);

signals:
    void initedChanged();
    void propertiesChanged();
    void imageFormatChanged();
    void imageQualityChanged();
    void imageDownscaleChanged();
    void keepEXIFChanged();
    void keepHDRChanged();
    void keepMotionVideoChanged();
    void videoFormatChanged();
    void videoQualityChanged();
    void videoDownscaleChanged();
    void exportLocationBookmarkChanged();
    void existingOutputsChanged();
    void automaticallyCheckForUpdatesChanged();
    void firstLaunchChanged();
    void promoServerChanged();

private slots:
    void persistChangedProperty();

private:
    void load(QVariantMap const& defaults);

    template <typename T, typename Signal> void assign(T& member, T const& value, Signal changed) {
        if (member != value) {
            member = value;
            emit(this->*changed)();
        }
    }

    QSettings store;

    bool _inited = false;
    QStringList _properties;
    qint64 _imageFormat = 0;
    int _imageQuality = 0;
    double _imageDownscale = 0.0;
    bool _keepEXIF = false;
    bool _keepHDR = false;
    bool _keepMotionVideo = false;
    qint64 _videoFormat = 0;
    int _videoQuality = 0;
    double _videoDownscale = 0.0;
    QByteArray _exportLocationBookmark;
    qint64 _existingOutputs = askFirst;
    bool _automaticallyCheckForUpdates = false;
    bool _firstLaunch = false;
    QString _promoServer;
};
