/*
 * Maps a setting of 0 to 4 onto a reversed scale of 40 to 0 and back, holding results within those
 * limits.
 */
#include "transformers/Inverse40Divider10Transformer.hpp"

QMetaType Inverse40Divider10Transformer::transformedValueClass() const {
    return QMetaType::fromType<double>();
}

QVariant Inverse40Divider10Transformer::transformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    double const d = 4.0 - value.toDouble();
    if (d <= 0.0) {
        return 0.0;
    }
    if (d >= 4.0) {
        return 40.0;
    }
    // 1.5 gives 25, and the way back turns 25 into 15 / 10 = 1.5.
    return d * 10.0;
}

QVariant Inverse40Divider10Transformer::reverseTransformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    double const e = 40.0 - value.toDouble();
    if (e <= 0.0) {
        return 0.0;
    }
    if (e >= 40.0) {
        return 4.0;
    }
    return e / 10.0;
}
