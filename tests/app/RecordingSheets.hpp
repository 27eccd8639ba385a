#pragma once

#include "SheetPresenter.hpp"

#include <QObject>

#include <functional>

// Stands in for every dialog: records what a window asked for and lets the test answer.
class RecordingSheets : public QObject, public SheetPresenter {
    Q_OBJECT

public:
    QList<Alert> alerts;
    std::function<void(int)> answerAlert;
    // What the folder chooser answers (empty: the user cancelled) and the folder it was opened in.
    QString folderToChoose;
    QString chooserOpenedIn;
    int chooserCount = 0;
    QStringList filesToChoose;
    QList<Choice> fileChoices;
    QList<QUrl> openedUrls;
    QStringList shownFolders;
    QList<QStringList> shownFiles;
    // What showing files answers: false plays a desktop without a file manager.
    bool canShowFiles = true;

    void showAlert(QWidget*, Alert const& alert, std::function<void(int)> answered) override {
        alerts << alert;
        answerAlert = std::move(answered);
        emit alertShown();
    }

    void chooseFolder(QWidget*, QString const& initialFolder,
                      std::function<void(QString const&)> chosen) override {
        ++chooserCount;
        chooserOpenedIn = initialFolder;
        chosen(folderToChoose);
    }

    void chooseFiles(QWidget*, Choice choice, std::function<void(QStringList const&)> chosen) override {
        fileChoices << choice;
        chosen(filesToChoose);
    }

    void openUrl(QUrl const& url) override { openedUrls << url; }

    bool showFiles(QStringList const& files, QString const& folder) override {
        shownFiles << files;
        shownFolders << folder;
        return canShowFiles;
    }

signals:
    void alertShown();
};
