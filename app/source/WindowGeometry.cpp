#include "WindowGeometry.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

namespace {

// Stored beside the settings; it is the window's state, not one of them.
constexpr auto key = "windowGeometry";

} // namespace

void WindowGeometry::place(QWidget* window, bool first) {
    auto const stored = QSettings().value(key).toByteArray();
    auto const restored = !stored.isEmpty() && window->restoreGeometry(stored);
    auto const* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    auto const available = screen->availableGeometry();
    // The frame and the title bar take their share of the screen too.
    auto const frame = window->frameGeometry().size() - window->geometry().size();
    auto const size = window->size().boundedTo(available.size() - frame);
    window->resize(size);
    if (!restored || !first || !available.contains(window->frameGeometry())) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
    }
}

void WindowGeometry::remember(QWidget const* window) {
    QSettings settings;
    settings.setValue(key, window->saveGeometry());
    settings.sync();
}
