#include "WindowGeometry.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// Stored beside the settings; it is the window's state, not one of them.
constexpr auto key = "windowGeometry";

// A window that has never been shown has no frame yet: the window manager adds it once the window is
// mapped. Until then a title bar of two lines and the style's frame are set aside for it.
QSize frameOf(QWidget const* window) {
    auto const known = window->frameGeometry().size() - window->geometry().size();
    if (window->testAttribute(Qt::WA_WState_Created) && !known.isEmpty()) {
        return known;
    }
    auto const* style = window->style();
    auto const border = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
    auto const title = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                                2 * window->fontMetrics().height());
    return {border, title + border};
}

} // namespace

void WindowGeometry::place(QWidget* window, bool first) {
    auto const stored = QSettings().value(key).toByteArray();
    auto const restored = !stored.isEmpty() && window->restoreGeometry(stored);
    auto const* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    auto const available = screen->availableGeometry();
    // The frame and the title bar take their share of the screen too.
    auto const frame = frameOf(window);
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
