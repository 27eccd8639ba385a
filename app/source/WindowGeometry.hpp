#pragma once

class QWidget;

// Where and how large the windows open: the size and place the user left the last window at, fitted into
// the screen the window opens on.
class WindowGeometry {
public:
    // `first`: the first window of the run takes the remembered place too; later ones are centred.
    static void place(QWidget* window, bool first);
    static void remember(QWidget const* window);
};
