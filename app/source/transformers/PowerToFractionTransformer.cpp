/*
 * Formats two to the power of the setting as the divisor of a fraction.
 */
#include "transformers/PowerToFractionTransformer.hpp"

#include <QString>

#include <cmath>

QMetaType PowerToFractionTransformer::transformedValueClass() const {
    return QMetaType::fromType<QString>();
}

QVariant PowerToFractionTransformer::transformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    // 1.5 gives 2.83 and so "1 / 2.8".
    return QString::asprintf("1 / %.1f", std::pow(2.0, value.toDouble()));
}
