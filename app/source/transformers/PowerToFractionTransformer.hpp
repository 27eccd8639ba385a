#pragma once

#include "transformers/ValueTransformer.hpp"

// Downscale setting to the remaining fraction of the pixels ("1 / 2.0").
class PowerToFractionTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(QVariant const& value) const override;
};
