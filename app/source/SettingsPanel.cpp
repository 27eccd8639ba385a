#include "SettingsPanel.hpp"

#include "Preferences.hpp"
#include "transformers/ImageFormatToTextColorTransformer.hpp"
#include "transformers/Inverse40Divider10Transformer.hpp"
#include "transformers/PowerToFractionTransformer.hpp"
#include "transformers/PowerToPercentTransformer.hpp"
#include "transformers/QualityTransformer.hpp"
#include "ui_MainWindowController.h"

#include <QRegularExpression>

#include <cmath>

namespace {

constexpr qint64 pngFormat = 1;

QualityTransformer const quality;
Inverse40Divider10Transformer const downscaleSteps;

// Connects a slider to a setting in both directions through a transformer.
template <typename T>
void bindSlider(QSlider* slider, ValueTransformer const& transformer, T (Preferences::*getter)() const,
                void (Preferences::*setter)(T), void (Preferences::*changed)()) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [slider, &transformer, &preferences, getter] {
        QSignalBlocker const blocker(slider);
        slider->setValue(
            qRound(transformer.transformedValue(QVariant::fromValue((preferences.*getter)())).toDouble()));
    };
    QObject::connect(&preferences, changed, slider, show);
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&transformer, &preferences, setter](int position) {
                         (preferences.*setter)(transformer.reverseTransformedValue(position).value<T>());
                     });
    show();
}

// Shows a setting as text in a label, through a function of its value.
template <typename T, typename Text>
void bindLabel(QLabel* label, T (Preferences::*getter)() const, void (Preferences::*changed)(), Text text) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [label, &preferences, getter, text] { label->setText(text((preferences.*getter)())); };
    QObject::connect(&preferences, changed, label, show);
    show();
}

template <typename T>
void bindComboBox(QComboBox* box, T (Preferences::*getter)() const, void (Preferences::*setter)(T),
                  void (Preferences::*changed)()) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [box, &preferences, getter] {
        QSignalBlocker const blocker(box);
        box->setCurrentIndex(static_cast<int>((preferences.*getter)()));
    };
    QObject::connect(&preferences, changed, box, show);
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [&preferences, setter](int index) { (preferences.*setter)(static_cast<T>(index)); });
    show();
}

void bindCheckBox(QCheckBox* box, bool (Preferences::*getter)() const, void (Preferences::*setter)(bool),
                  void (Preferences::*changed)()) {
    auto& preferences = Preferences::sharedInstance();
    box->setChecked((preferences.*getter)());
    QObject::connect(&preferences, changed, box,
                     [box, &preferences, getter] { box->setChecked((preferences.*getter)()); });
    QObject::connect(box, &QCheckBox::toggled, &preferences, setter);
}

QString qualityText(int value) {
    return QString::number(value);
}

// "50.0%" as "50%", "1 / 4.0" as "1/4": whole numbers without their decimal.
QString compactNumbers(QString text) {
    return text.replace(".0%", "%").replace(" / ", "/").remove(QRegularExpression("\\.0$"));
}

// The share of the pixels kept: a plain fraction for whole exponents (each one halves the pixel count),
// else a percentage, since "1/1.4" is no fraction anyone reads.
QString pixelShareText(double downscale) {
    static PowerToFractionTransformer const fraction;
    static PowerToPercentTransformer const percent;
    if (downscale == std::round(downscale)) {
        return compactNumbers(fraction.transformedValue(downscale).toString());
    }
    // The percentage transformer gives the share of each side, the square root of the share of pixels.
    return compactNumbers(percent.transformedValue(2.0 * downscale).toString());
}

} // namespace

SettingsPanel::SettingsPanel(Ui::MainWindowController const& ui, QObject* parent) : QObject(parent), ui(ui) {
    bindImageSettings();
    bindVideoSettings();
}

void SettingsPanel::setEnabled(bool enabled) {
    ui.imageGroup->setEnabled(enabled);
    ui.videoGroup->setEnabled(enabled);
}

QString SettingsPanel::downscaleText(double downscale) {
    static PowerToPercentTransformer const percent;
    auto const linear = compactNumbers(percent.transformedValue(downscale).toString());
    if (downscale <= 0.0) {
        return tr("%1 of width and height (all the pixels)").arg(linear);
    }
    return tr("%1 of width and height (%2 of the pixels)").arg(linear, pixelShareText(downscale));
}

QString SettingsPanel::formatName() {
    return Preferences::sharedInstance().imageFormat() == pngFormat ? "PNG" : "JPEG";
}

void SettingsPanel::bindImageSettings() {
    using P = Preferences;
    bindComboBox(ui.imageFormatBox, &P::imageFormat, &P::setImageFormat, &P::imageFormatChanged);
    bindSlider(ui.imageQualitySlider, quality, &P::imageQuality, &P::setImageQuality,
               &P::imageQualityChanged);
    bindLabel(ui.imageQualityValue, &P::imageQuality, &P::imageQualityChanged, qualityText);
    bindSlider(ui.imageDownscaleSlider, downscaleSteps, &P::imageDownscale, &P::setImageDownscale,
               &P::imageDownscaleChanged);
    bindLabel(ui.imageDownscaleValue, &P::imageDownscale, &P::imageDownscaleChanged, downscaleText);
    bindCheckBox(ui.keepEXIFBox, &P::keepEXIF, &P::setKeepEXIF, &P::keepEXIFChanged);
    // A PNG cannot hold the video either, but gets it beside: the box stays usable for both formats.
    bindCheckBox(ui.keepMotionVideoBox, &P::keepMotionVideo, &P::setKeepMotionVideo,
                 &P::keepMotionVideoChanged);
    // Keep HDR is shown with the format, which decides whether it applies; only the user writes it.
    auto& preferences = Preferences::sharedInstance();
    connect(ui.keepHDRBox, &QCheckBox::toggled, &preferences, &P::setKeepHDR);
    connect(&preferences, &P::keepHDRChanged, this, &SettingsPanel::showFormat);
    connect(&preferences, &P::imageFormatChanged, this, &SettingsPanel::showFormat);
    showFormat();
}

void SettingsPanel::showFormat() {
    static ImageFormatToTextColorTransformer const formatColor;
    auto const& preferences = Preferences::sharedInstance();
    auto const format = preferences.imageFormat();
    auto palette = ui.imageQualityLabel->palette();
    // Not for the disabled group: while a batch runs the labels grey out with the rest.
    auto const colour = formatColor.transformedValue(format).value<QColor>();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    ui.imageQualityLabel->setPalette(palette);
    ui.imageQualityValue->setPalette(palette);
    // Quality does not apply to PNG outputs, nor does the gain map (a PNG is an SDR picture). A greyed Keep
    // HDR shows unticked, as no PNG keeps it, while the setting stays for the next JPEG. EXIF and XMP go into
    // PNG files too, so the EXIF box stays usable.
    bool const jpeg = format != pngFormat;
    ui.imageQualitySlider->setEnabled(jpeg);
    QSignalBlocker const blocker(ui.keepHDRBox);
    ui.keepHDRBox->setEnabled(jpeg);
    ui.keepHDRBox->setChecked(jpeg && preferences.keepHDR());
}

void SettingsPanel::bindVideoSettings() {
    using P = Preferences;
    bindComboBox(ui.videoFormatBox, &P::videoFormat, &P::setVideoFormat, &P::videoFormatChanged);
    bindSlider(ui.videoQualitySlider, quality, &P::videoQuality, &P::setVideoQuality,
               &P::videoQualityChanged);
    bindLabel(ui.videoQualityValue, &P::videoQuality, &P::videoQualityChanged, qualityText);
    bindSlider(ui.videoDownscaleSlider, downscaleSteps, &P::videoDownscale, &P::setVideoDownscale,
               &P::videoDownscaleChanged);
    bindLabel(ui.videoDownscaleValue, &P::videoDownscale, &P::videoDownscaleChanged, downscaleText);
}
