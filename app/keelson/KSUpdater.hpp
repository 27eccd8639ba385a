#pragma once

#include <QPointer>
#include <QWidget>

// Update checks of the in-house framework. On Linux the application is updated with the system's
// packages, so a check only says so; nothing is queried over the network.
class KSUpdater {
public:
    static KSUpdater& shared();

    void checkForUpdates();

    QWidget* window() const;

private:
    KSUpdater() = default;

    QPointer<QWidget> notice;
};
