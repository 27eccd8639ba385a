/*
 * Paints a row in two passes: the style draws the item stripped of its text and icon, then the
 * thumbnail and two lines of text are laid over that background by hand. Texts and icons are asked
 * of the model at each painting, and nothing is kept in between. The size hint reserves room for
 * this same layout, two lines and the margins, so a change to one has to be carried into the
 * other.
 */
#include "HEICFileDelegate.hpp"

#include "HEICFileListModel.hpp"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int margin = 6;
constexpr int statusIconSize = 16;

} // namespace

void HEICFileDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                             QModelIndex const& index) const {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    auto* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    // The selection and hover background, without the default text and icon.
    item.text.clear();
    // The style must not draw these as well, or they would show through under the ones painted
    // below.
    item.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    auto const selected = (option.state & QStyle::State_Selected) != 0;
    auto const group = (option.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    auto const textColour =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    auto const iconSize = option.decorationSize;
    QRect const iconRect(option.rect.left() + margin,
                         option.rect.top() + (option.rect.height() - iconSize.height()) / 2, iconSize.width(),
                         iconSize.height());
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);

    auto const left = iconRect.right() + margin * 2;
    auto const width = option.rect.right() - margin - left;
    auto const lineHeight = option.fontMetrics.height();
    // The two lines and the gap between them are centred as one block: with a row 108 high and
    // lines of 16, the first starts (108 - 32 - 6) / 2 = 35 below the row's top.
    auto const top = option.rect.top() + (option.rect.height() - 2 * lineHeight - margin) / 2;

    painter->save();
    auto nameFont = option.font;
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(textColour);
    QRect const nameRect(left, top, width, lineHeight);
    // Measured in the bold font, whose letters run wider than those of the option's metrics.
    // Cutting in the middle keeps the file's extension in sight.
    painter->drawText(
        nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));

    painter->setFont(option.font);
    auto statusLeft = left;
    auto const statusTop = top + lineHeight + margin;
    auto const icon = index.data(HEICFileListModel::StatusIconRole).value<QIcon>();
    if (!icon.isNull()) {
        icon.paint(painter, QRect(left, statusTop + (lineHeight - statusIconSize) / 2, statusIconSize,
                                  statusIconSize));
        statusLeft += statusIconSize + margin;
    }
    // The state in the placeholder colour, a softer tone of the text in every theme.
    painter->setPen(selected ? textColour : option.palette.color(group, QPalette::PlaceholderText));
    auto const statusWidth = option.rect.right() - margin - statusLeft;
    painter->drawText(QRect(statusLeft, statusTop, statusWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(HEICFileListModel::StatusTextRole).toString(),
                                                    Qt::ElideRight, statusWidth));
    painter->restore();
}

QSize HEICFileDelegate::sizeHint(QStyleOptionViewItem const& option, QModelIndex const&) const {
    // The taller of the thumbnail and the text block decides: a 96 pixel icon beside lines of 16
    // gives max(96, 38) + 12 = 108.
    auto const height = std::max(option.decorationSize.height(), 2 * option.fontMetrics.height() + margin);
    return {option.rect.width() > 0 ? option.rect.width() : 300, height + 2 * margin};
}
