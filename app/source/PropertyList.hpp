#pragma once

#include <QIODevice>
#include <QVariantMap>

// Reads the top-level dictionary of an XML property list (the format of the Defaults resource).
// Unsupported value types and malformed documents give an empty map.
class PropertyList {
public:
    static QVariantMap readDictionary(QIODevice& device);
    static QVariantMap readDictionary(QString const& path);
};
