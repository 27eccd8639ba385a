/*
 * Shows one about dialog, built on the first request and held through a guarded pointer. Closing
 * the dialog deletes it, the pointer then reads as null, and the next request builds a new one
 * with the texts read afresh.
 */
#include "KSAboutWindowController.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

QWidget* makeAboutWindow() {
    auto* dialog = new QDialog;
    // Without this a closed dialog would only be hidden, and show() would bring the old one back
    // instead of building another.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QDialog::tr("About %1").arg(QApplication::applicationDisplayName()));

    auto* title = new QLabel(QString("<h2>%1</h2><p>%2 %3</p>")
                                 .arg(QApplication::applicationDisplayName().toHtmlEscaped(),
                                      QDialog::tr("Version"), QApplication::applicationVersion()));
    title->setAlignment(Qt::AlignCenter);

    auto* details =
        new QLabel(QDialog::tr("<p>Converts HEIC/HEIF photos into JPEG or PNG and HEVC videos into H.264.</p>"
                               "<p>Built with Qt %1 (LGPL 3) and FFmpeg %2 (LGPL 2.1 or later).</p>")
                       .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(av_version_info())));
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignCenter);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so a click arrives as rejected. It must end in
    // close(), which triggers the deletion set above.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

    // Widgets added to this layout become children of the dialog and are deleted with it.
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(title);
    layout->addWidget(details);
    layout->addWidget(buttons);
    dialog->setMinimumWidth(360);
    return dialog;
}

} // namespace

KSAboutWindowController& KSAboutWindowController::shared() {
    static KSAboutWindowController instance;
    return instance;
}

void KSAboutWindowController::show() {
    if (!aboutWindow) {
        aboutWindow = makeAboutWindow();
    }
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
}

QWidget* KSAboutWindowController::window() const {
    return aboutWindow;
}
