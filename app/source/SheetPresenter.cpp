/*
 * Builds the alerts and file dialogs and passes requests to open addresses or show files to the
 * desktop. The three dialog methods follow one pattern: the dialog is created on the heap, made
 * modal, set to delete itself on closing, and opened without waiting. The result therefore arrives
 * later from the event loop, in a handler of the finished signal that reads the dialog while it
 * still exists and then calls the caller's function. No state is kept between calls.
 */
#include "SheetPresenter.hpp"

#include "FileManager.hpp"
#include "HEICFile.hpp"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

void SheetPresenter::showAlert(QWidget* window, Alert const& alert,
                               std::function<void(int button)> answered) {
    auto* box = new QMessageBox(window);
    box->setIcon(alert.buttons.size() > 1 ? QMessageBox::Information : QMessageBox::Warning);
    box->setText(alert.message);
    box->setInformativeText(alert.informative);
    // Wide enough for a sentence on a line: a narrow box breaks even short texts into a column of words.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel "
                                      "{ min-width: 360px; }"));
    // The buttons are kept in the order of the titles, because the answer is a position in this
    // list.
    QList<QAbstractButton*> buttons;
    for (auto const& title : alert.buttons) {
        buttons << box->addButton(title,
                                  buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    }
    // An index outside the list gives a null button here, not a failed access.
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.value(alert.defaultButton)));
    box->setEscapeButton(buttons.value(alert.cancelButton));
    if (!alert.checkBox.isEmpty()) {
        box->setCheckBox(new QCheckBox(alert.checkBox, box));
    }
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The alert and the callback are captured by copy, since open() returns before the user
    // answers and the caller's alert may be gone by then.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, alert, answered] {
        if (alert.checkBoxAnswered && box->checkBox() != nullptr) {
            alert.checkBoxAnswered(box->checkBox()->isChecked());
        }
        if (answered) {
            // With custom buttons the result code of the box does not identify the choice, so the
            // clicked button is looked up. If none is found, the answer is the cancel button's
            // index.
            auto const clicked = buttons.indexOf(box->clickedButton());
            answered(static_cast<int>(clicked >= 0 ? clicked : alert.cancelButton));
        }
    });
    box->open();
}

void SheetPresenter::chooseFolder(QWidget* window, QString const& initialFolder,
                                  std::function<void(QString const& folder)> chosen) {
    auto* dialog = new QFileDialog(window);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QFileDialog::tr("Choose"));
    dialog->setWindowTitle(QFileDialog::tr("Choose a destination folder"));
    if (!initialFolder.isEmpty()) {
        dialog->setDirectory(initialFolder);
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
        auto const files = dialog->selectedFiles();
        // Cancelling also calls the function, with an empty text, so it must be set. The result is
        // tested because a dialog can have a selection even when it was dismissed.
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void SheetPresenter::chooseFiles(QWidget* window, Choice choice,
                                 std::function<void(QStringList const& files)> chosen) {
    auto* dialog = new QFileDialog(window);
    if (choice == Choice::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(QFileDialog::tr("Open Folder"));
    } else {
        QStringList patterns;
        for (auto const& extension : HEICFile::compatibleExtensions()) {
            // Both spellings are listed, so an extension "heic" gives *.heic and *.HEIC.
            patterns << "*." + extension << "*." + extension.toUpper();
        }
        patterns.sort();
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setNameFilters({QFileDialog::tr("Photos and videos (%1)").arg(patterns.join(' ')),
                                QFileDialog::tr("All files (*)")});
        dialog->setWindowTitle(QFileDialog::tr("Open"));
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks only the dialog's parents, so without a window the whole application
    // is blocked instead.
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
        chosen(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void SheetPresenter::openUrl(QUrl const& url) {
    QDesktopServices::openUrl(url);
}

bool SheetPresenter::showFiles(QStringList const& files, QString const& folder) {
    // The folder stands in for an empty list of files, and is opened directly only if the file
    // manager call fails.
    return FileManager::showItems(files.isEmpty() ? QStringList{folder} : files) ||
           QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
