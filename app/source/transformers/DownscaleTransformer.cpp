/*
 * Converts between the downscale setting and a slider position that runs the opposite way; input
 * that is not a number gives an invalid QVariant.
 */
#include "transformers/DownscaleTransformer.hpp"

QMetaType DownscaleTransformer::transformedValueClass() const {
    return QMetaType::fromType<double>();
}

QVariant DownscaleTransformer::transformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    double const x = value.toDouble();
    if (x <= 0.0) {
        return 4.0;
    }
    if (x >= 4.0) {
        return 0.0;
    }
    // Between the limits the setting is mirrored, so 1.5 sits at 2.5.
    return 4.0 - x;
}

QVariant DownscaleTransformer::reverseTransformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    double const y = value.toDouble();
    if (y <= 0.0) {
        return 3.5;
    }
    if (y >= 4.0) {
        return 0.0;
    }
    return 3.5 - y;
}
