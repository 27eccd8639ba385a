#pragma once

#include "transformers/ValueTransformer.hpp"

// Downscale setting to the remaining width and height in percent ("70.7%").
class PowerToPercentTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(QVariant const& value) const override;
};
