#pragma once

#include <QWidget>

// The flat dark background of the promotional banner.
class PromoBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit PromoBackgroundView(QWidget* parent = nullptr);

    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
