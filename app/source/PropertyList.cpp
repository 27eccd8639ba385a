/*
 * Walks the XML as a flat run of key and value elements inside plist and dict. readValue() has to
 * consume the whole value element, so that the loop's next step lands on the following key. Any
 * failure while reading drops the entire map, so callers never get a half-read one.
 */
#include "PropertyList.hpp"

#include <QFile>
#include <QXmlStreamReader>

#include <optional>

namespace {

std::optional<QVariant> readValue(QXmlStreamReader& xml) {
    auto const type = xml.name().toString();
    if (type == "true" || type == "false") {
        xml.skipCurrentElement();
        return QVariant(type == "true");
    }
    // readElementText() raises an error on child elements, and a nested array or dict ends as
    // nullopt below.
    auto const text = xml.readElementText();
    bool ok = false;
    if (type == "integer") {
        auto const value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (type == "real") {
        auto const value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (type == "string") {
        return QVariant(text);
    }
    if (type == "data") {
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    }
    return std::nullopt;
}

} // namespace

QVariantMap PropertyList::readDictionary(QIODevice& device) {
    QXmlStreamReader xml(&device);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") || !xml.readNextStartElement() ||
        xml.name() != QLatin1String("dict")) {
        return {};
    }
    QVariantMap dictionary;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) {
            return {};
        }
        auto const key = xml.readElementText();
        if (!xml.readNextStartElement()) {
            return {};
        }
        auto value = readValue(xml);
        if (!value) {
            return {};
        }
        dictionary.insert(key, *value);
    }
    // The loop also ends on a parse error, such as a file cut off midway, so its end alone proves
    // nothing.
    return xml.hasError() ? QVariantMap() : dictionary;
}

QVariantMap PropertyList::readDictionary(QString const& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return readDictionary(file);
}
