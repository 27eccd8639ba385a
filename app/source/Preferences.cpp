/*
 * Loads the settings and saves changes by walking the class's own Qt properties, so the storage
 * code lists no settings. The constructor calls load(), which gives each property its starting
 * value and then connects its notify signal to persistChangedProperty(). From then on a setter
 * that really changes a value emits that signal, and the slot saves the property behind it.
 * conversionParams() turns the current values into what a batch takes.
 */
#include "Preferences.hpp"

#include "ConversionFacade.hpp"
#include "PropertyList.hpp"

#include <QMetaProperty>

// The store finds its place through the application's organization and name, so the first call has
// to come after those are set.
Preferences& Preferences::sharedInstance() {
    // Function-local statics are initialised exactly once, also when several threads ask at once.
    static Preferences instance;
    return instance;
}

Preferences::Preferences(QString const& defaultsPath) {
    _inited = true;
    load(PropertyList::readDictionary(defaultsPath));
}

Preferences::~Preferences() {
    disconnect(this, nullptr, this, nullptr);
}

void Preferences::load(QVariantMap const& defaults) {
    auto const* meta = metaObject();
    // The slot is looked up by its text signature: if it were renamed and this string were not,
    // the connections below would fail and no change would be saved.
    auto const persist = meta->method(meta->indexOfSlot("persistChangedProperty()"));
    QStringList keys;
    for (int index = meta->propertyCount() - 1; index >= meta->propertyOffset(); --index) {
        auto const property = meta->property(index);
        QString const name = QString::fromLatin1(property.name());
        if (name.isEmpty() || name == "inited" || name == "properties") {
            continue;
        }
        keys << name;
        // The user's stored value wins over the built-in one. With neither, the value is invalid
        // and the member keeps its initializer, so existingOutputs stays askFirst (-1).
        auto const value = store.value(name, defaults.value(name));
        if (value.isValid()) {
            property.write(this, value);
        }
        // Observed only after the initial value is in place, so loading writes nothing back.
        connect(this, property.notifySignal(), this, persist);
    }
    _properties = keys;
}

// One slot serves every connected setting, so the signal that called it tells which one changed:
// when setImageQuality(80) changes the value, that is imageQualityChanged, and the loop finds
// imageQuality and stores 80.
void Preferences::persistChangedProperty() {
    auto const* meta = metaObject();
    auto const signal = senderSignalIndex();
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        auto const property = meta->property(index);
        QString const name = QString::fromLatin1(property.name());
        // setProperties() can shrink this list; a setting missing from it still changes in memory
        // but is no longer saved.
        if (property.notifySignalIndex() == signal && _properties.contains(name)) {
            store.setValue(name, property.read(this));
            store.sync();
            return;
        }
    }
}

HEICConversionParams Preferences::conversionParams() const {
    auto params = ConversionFacade::defaultConversionParams();
    params.imageFormat = static_cast<std::int32_t>(_imageFormat);
    params.imageQuality = static_cast<std::uint32_t>(_imageQuality);
    params.imageDownscale = static_cast<float>(_imageDownscale);
    params.keepEXIF = _keepEXIF;
    params.keepHDR = _keepHDR;
    params.keepMotionVideo = _keepMotionVideo;
    params.videoFormat = static_cast<std::int32_t>(_videoFormat);
    params.videoQuality = static_cast<std::uint32_t>(_videoQuality);
    params.videoDownscale = static_cast<float>(_videoDownscale);
    // Until the user has answered, nothing is kept that the library would not keep.
    using ExistingOutputs = HEICConversionParams::ExistingOutputs;
    // Anything but KeepBoth becomes Replace, askFirst (-1) included, so whether the user still has
    // to be asked shows in existingOutputs(), not here.
    params.existingOutputs = _existingOutputs == static_cast<qint64>(ExistingOutputs::KeepBoth)
                                 ? ExistingOutputs::KeepBoth
                                 : ExistingOutputs::Replace;
    return params;
}

// The setters go through assign(), which emits only on a difference: an equal value causes no
// write, and a control bound both ways stops there.
void Preferences::setInited(bool value) {
    assign(_inited, value, &Preferences::initedChanged);
}
void Preferences::setProperties(QStringList const& value) {
    assign(_properties, value, &Preferences::propertiesChanged);
}
void Preferences::setImageFormat(qint64 value) {
    assign(_imageFormat, value, &Preferences::imageFormatChanged);
}
void Preferences::setImageQuality(int value) {
    assign(_imageQuality, value, &Preferences::imageQualityChanged);
}
void Preferences::setImageDownscale(double value) {
    assign(_imageDownscale, value, &Preferences::imageDownscaleChanged);
}
void Preferences::setKeepEXIF(bool value) {
    assign(_keepEXIF, value, &Preferences::keepEXIFChanged);
}
void Preferences::setKeepHDR(bool value) {
    assign(_keepHDR, value, &Preferences::keepHDRChanged);
}
void Preferences::setKeepMotionVideo(bool value) {
    assign(_keepMotionVideo, value, &Preferences::keepMotionVideoChanged);
}
void Preferences::setVideoFormat(qint64 value) {
    assign(_videoFormat, value, &Preferences::videoFormatChanged);
}
void Preferences::setVideoQuality(int value) {
    assign(_videoQuality, value, &Preferences::videoQualityChanged);
}
void Preferences::setVideoDownscale(double value) {
    assign(_videoDownscale, value, &Preferences::videoDownscaleChanged);
}
void Preferences::setExportLocationBookmark(QByteArray const& value) {
    assign(_exportLocationBookmark, value, &Preferences::exportLocationBookmarkChanged);
}
void Preferences::setExistingOutputs(qint64 value) {
    assign(_existingOutputs, value, &Preferences::existingOutputsChanged);
}
void Preferences::setAutomaticallyCheckForUpdates(bool value) {
    assign(_automaticallyCheckForUpdates, value, &Preferences::automaticallyCheckForUpdatesChanged);
}
void Preferences::setFirstLaunch(bool value) {
    assign(_firstLaunch, value, &Preferences::firstLaunchChanged);
}
void Preferences::setPromoServer(QString const& value) {
    assign(_promoServer, value, &Preferences::promoServerChanged);
}
