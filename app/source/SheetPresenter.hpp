#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

// Everything the windows ask of the desktop: window-modal alerts and folder choosers, the open
// dialog, opening an address and showing a folder. Each call returns at once and answers through its
// callback; tests put a recording presenter in its place so no dialog ever blocks them.
class SheetPresenter {
public:
    struct Alert {
        QString message;
        QString informative;
        QStringList buttons;
        // The button Return presses.
        int defaultButton = 0;
        // The button Escape and closing the sheet answer with: never one that writes or deletes.
        int cancelButton = 0;
        // A check box under the text (none when empty), and what gets its state once the sheet is answered,
        // before `answered` runs.
        QString checkBox{};
        std::function<void(bool checked)> checkBoxAnswered{};
    };

    virtual ~SheetPresenter() = default;

    // `answered` gets the index of the button chosen (0 for the first).
    virtual void showAlert(QWidget* window, Alert const& alert, std::function<void(int button)> answered);
    // `chosen` gets the folder, or an empty text when the user cancelled.
    virtual void chooseFolder(QWidget* window, QString const& initialFolder,
                              std::function<void(QString const& folder)> chosen);
    enum class Choice { Files, Folder };

    // `chosen` gets the files (or the folder) picked, none when the user cancelled.
    virtual void chooseFiles(QWidget* window, Choice choice,
                             std::function<void(QStringList const& files)> chosen);
    virtual void openUrl(QUrl const& url);
    // Shows the files selected in the file manager, or else opens their folder. Answers whether either
    // worked.
    virtual bool showFiles(QStringList const& files, QString const& folder);
};
