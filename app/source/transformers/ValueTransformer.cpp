/*
 * Judges by the stored type alone whether a setting counts as a number: Bool and the character
 * types do, while texts and an invalid QVariant fall to the default.
 */
#include "transformers/ValueTransformer.hpp"

bool ValueTransformer::isNumber(QVariant const& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
