/*
 * Formats the side length left by a downscale setting as a percentage.
 */
#include "transformers/PowerToPercentTransformer.hpp"

#include <QString>

#include <cmath>

QMetaType PowerToPercentTransformer::transformedValueClass() const {
    return QMetaType::fromType<QString>();
}

QVariant PowerToPercentTransformer::transformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    // The exponent is halved because the pixel count shrinks with both sides: 2 gives "50.0%".
    return QString::asprintf("%.1f%%", 100.0 / std::pow(2.0, value.toDouble() * 0.5));
}
