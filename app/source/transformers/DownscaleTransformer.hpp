#pragma once

#include "transformers/ValueTransformer.hpp"

// Downscale setting (0 to 4) to a slider position of 0 to 4; its way back ends at 3.5.
class DownscaleTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(QVariant const& value) const override;
    QVariant reverseTransformedValue(QVariant const& value) const override;
};
