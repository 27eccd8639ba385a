#pragma once

#include <QPointer>
#include <QWidget>

// The about window of the in-house framework: the application's name and version, the versions of the
// libraries it runs on and their licences. One window, raised again when asked a second time.
class KSAboutWindowController {
public:
    static KSAboutWindowController& shared();

    void show();

    QWidget* window() const;

private:
    KSAboutWindowController() = default;

    QPointer<QWidget> aboutWindow;
};
