/*
 * Sorts qualities into five bands of 20 and returns the middle of a band for its step.
 */
#include "transformers/QualityTransformer.hpp"

QMetaType QualityTransformer::transformedValueClass() const {
    return QMetaType::fromType<int>();
}

QVariant QualityTransformer::transformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    auto const q = static_cast<qint64>(value.toDouble());
    if (q <= 0) {
        return 0;
    }
    // 100 needs this case, since 100 / 20 would be a sixth step.
    if (q >= 100) {
        return 4;
    }
    return static_cast<int>(q / 20);
}

QVariant QualityTransformer::reverseTransformedValue(QVariant const& value) const {
    if (!isNumber(value)) {
        return {};
    }
    auto const s = static_cast<qint64>(value.toDouble());
    if (s <= 0) {
        return 10;
    }
    if (s >= 4) {
        return 90;
    }
    // The round trip is lossy: quality 39 becomes step 1, which returns as 30.
    return static_cast<int>(20 * s + 10);
}
