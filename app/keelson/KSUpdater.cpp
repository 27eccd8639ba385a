/*
 * Answers an update check with one non-modal message box: while it is open a further check raises
 * the same box, and once closed it deletes itself, the guarded pointer reads as null and the next
 * check builds another.
 */
#include "KSUpdater.hpp"

#include <QApplication>
#include <QMessageBox>

KSUpdater& KSUpdater::shared() {
    static KSUpdater instance;
    return instance;
}

void KSUpdater::checkForUpdates() {
    if (!notice) {
        auto* box =
            new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(),
                            QMessageBox::tr("Updates come with your system's packages."), QMessageBox::Ok);
        box->setInformativeText(
            QMessageBox::tr("Use your distribution's software updater to get the newest version."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        notice = box;
    }
    // Not modal: nothing waits for the answer.
    notice->show();
    notice->raise();
}

QWidget* KSUpdater::window() const {
    return notice;
}
