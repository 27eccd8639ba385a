#pragma once

#include <QObject>
#include <QString>

namespace Ui {
class MainWindowController;
}

// The image and video settings of a window: each control shows its setting, through the value
// transformers, and writes the user's changes back at once. Settings that do not apply to the chosen format
// are greyed out.
class SettingsPanel : public QObject {
    Q_OBJECT

public:
    // Binds the settings controls of the window's interface, which outlives the panel.
    SettingsPanel(Ui::MainWindowController const& ui, QObject* parent);

    // While a batch runs its settings stay as the batch took them.
    void setEnabled(bool enabled);

    // "70.7% of width and height (1/2 of the pixels)": what a downscale exponent does to a picture.
    static QString downscaleText(double downscale);
    // "JPEG" or "PNG", as the usage events name the image format.
    static QString formatName();

private:
    void bindImageSettings();
    void bindVideoSettings();
    // Quality and Keep HDR apply to JPEG outputs only.
    void showFormat();

    Ui::MainWindowController const& ui;
};
