#pragma once

#include <QtGlobal>

// The batch's progress on the task bar's launcher: the com.canonical.Unity.LauncherEntry signal on the
// session bus, which Plasma, Dock and Dash to Dock read, for the application's desktop file. Without a
// session bus nothing is sent.
class LauncherEntry {
public:
    // `progress` 0 to 1; `count`: the files the batch has still to do.
    static void show(double progress, qint64 count);
    static void hide();
};
