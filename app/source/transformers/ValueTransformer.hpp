#pragma once

#include <QMetaType>
#include <QVariant>

// Turns a setting into what a control shows (slider position, label text, colour) and, where that
// makes sense, back. The window's bindings go through these; an invalid QVariant plays the part of nil.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;

    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const = 0;
    virtual QVariant transformedValue(QVariant const& value) const = 0;
    // Without reverse transformation the value is answered unchanged.
    virtual QVariant reverseTransformedValue(QVariant const& value) const { return value; }

protected:
    // Numbers only: texts, even ones holding digits, are not numbers.
    static bool isNumber(QVariant const& value);
};
