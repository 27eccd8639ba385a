#pragma once

#include "transformers/ValueTransformer.hpp"

// Greys out the controls that do not apply to PNG output (quality).
class ImageFormatToTextColorTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(QVariant const& value) const override;
};
