/*
 * Picks a text colour from the application's palette: the disabled one for image format 1, the
 * active one for other valid values.
 */
#include "transformers/ImageFormatToTextColorTransformer.hpp"

#include <QApplication>
#include <QColor>
#include <QPalette>

QMetaType ImageFormatToTextColorTransformer::transformedValueClass() const {
    return QMetaType::fromType<QColor>();
}

QVariant ImageFormatToTextColorTransformer::transformedValue(QVariant const& value) const {
    if (!value.isValid()) {
        return {};
    }
    constexpr qint64 png = 1;
    // A valid value that is not a number also gets the active colour.
    auto const group = isNumber(value) && static_cast<qint64>(value.toDouble()) == png ? QPalette::Disabled
                                                                                       : QPalette::Active;
    return QApplication::palette().color(group, QPalette::WindowText);
}
