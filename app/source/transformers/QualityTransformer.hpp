#pragma once

#include "transformers/ValueTransformer.hpp"

// Quality (0 to 100) to one of five slider steps and back (steps 0 to 4 give 10, 30, 50, 70, 90).
class QualityTransformer : public ValueTransformer {
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(QVariant const& value) const override;
    QVariant reverseTransformedValue(QVariant const& value) const override;
};
