#pragma once

#include <QStyledItemDelegate>

// Draws a row of the file list: the thumbnail, the file's name and under it the file's state with the
// style's icon for it, in the palette's colours so that it reads in light and dark themes alike.
class HEICFileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;
};
