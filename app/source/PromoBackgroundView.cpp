/*
 * Paints the widget's whole area in the single opaque colour that backgroundColor() also gives to
 * callers.
 */
#include "PromoBackgroundView.hpp"

#include <QPainter>

PromoBackgroundView::PromoBackgroundView(QWidget* parent) : QWidget(parent) {}

QColor PromoBackgroundView::backgroundColor() {
    return QColor(17, 22, 27);
}

void PromoBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}
