/*
 * Finds property values in an XMP packet by plain text search, without building an XML tree. A
 * lookup tries the attribute form first, then the element form, and splits an element's content
 * into items when it holds a list. Values come back trimmed, and the number reader builds on the
 * same lookup, using the first value only.
 */
#include "gainmap/XmpProperties.hpp"

#include <cctype>
#include <charconv>

namespace HEIC {

namespace {

bool IsSpace(char c) {
    // isspace is undefined for negative values, which bytes above 0x7F are where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trimmed(std::string const& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsSpace(text[first])) {
        ++first;
    }
    while (last > first && IsSpace(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// name="value" or name='value', with name standing on its own (not the tail of a longer name).
std::optional<std::string> AttributeValue(std::string const& xmp, std::string const& name) {
    for (std::size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
        // Requiring white space before the name also skips element tags, where the name follows
        // '<' or '/'.
        if (at == 0 || !IsSpace(xmp[at - 1])) {
            continue;
        }
        std::size_t position = at + name.size();
        while (position < xmp.size() && IsSpace(xmp[position])) {
            ++position;
        }
        // Rejects a longer name that merely starts with this one: searching for "a:Max" passes
        // over "a:MaxRate=".
        if (position >= xmp.size() || xmp[position] != '=') {
            continue;
        }
        ++position;
        while (position < xmp.size() && IsSpace(xmp[position])) {
            ++position;
        }
        if (position >= xmp.size() || (xmp[position] != '"' && xmp[position] != '\'')) {
            continue;
        }
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        std::size_t const end = xmp.find(xmp[position], position + 1);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        return xmp.substr(position + 1, end - position - 1);
    }
    return std::nullopt;
}

// The text inside <name ...>...</name>; nothing for a missing or empty element.
std::optional<std::string> ElementContent(std::string const& xmp, std::string const& name) {
    std::string const open = "<" + name;
    for (std::size_t at = xmp.find(open); at != std::string::npos; at = xmp.find(open, at + 1)) {
        std::size_t const after = at + open.size();
        // The character after the name must end it, so "<rdf:li" does not match a tag such as
        // "<rdf:list>".
        if (after >= xmp.size() || (xmp[after] != '>' && !IsSpace(xmp[after]))) {
            continue;
        }
        std::size_t const tagEnd = xmp.find('>', after);
        // A tag closed as "<name />" has no content, and its search ends here.
        if (tagEnd == std::string::npos || xmp[tagEnd - 1] == '/') {
            return std::nullopt;
        }
        std::size_t const close = xmp.find("</" + name, tagEnd);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        return xmp.substr(tagEnd + 1, close - tagEnd - 1);
    }
    return std::nullopt;
}

std::vector<std::string> ListItems(std::string const& content) {
    std::vector<std::string> items;
    std::size_t position = 0;
    while (std::optional<std::string> item = ElementContent(content.substr(position), "rdf:li")) {
        items.push_back(Trimmed(*item));
        // Moves just past the '<' of this item's closing tag, so the next search cannot find the
        // same item again. ElementContent succeeded, so a closing tag exists and find cannot
        // return npos. For "<rdf:li>1.5</rdf:li><rdf:li>2</rdf:li>" position becomes 12 and the
        // next round yields "2".
        position = content.find("</rdf:li", position) + 1;
    }
    return items;
}

} // namespace

std::vector<std::string> XmpPropertyValues(std::string const& xmp, std::string const& name) {
    // An attribute wins when the packet has both forms.
    if (std::optional<std::string> const value = AttributeValue(xmp, name)) {
        return {Trimmed(*value)};
    }
    std::optional<std::string> const content = ElementContent(xmp, name);
    if (!content) {
        return {};
    }
    if (content->find("<rdf:li") != std::string::npos) {
        return ListItems(*content);
    }
    return {Trimmed(*content)};
}

std::optional<double> XmpNumber(std::string const& xmp, std::string const& name) {
    std::vector<std::string> const values = XmpPropertyValues(xmp, name);
    // A property can be present with an empty value, and front() below needs at least one
    // character.
    if (values.empty() || values.front().empty()) {
        return std::nullopt;
    }
    // Read the same whatever the process's locale says about decimal points.
    std::string const& text = values.front();
    // from_chars accepts a leading minus but no plus, so "+1.5" is parsed from its second
    // character.
    char const* begin = text.data() + (text.front() == '+' ? 1 : 0);
    double number = 0.0;
    auto const [end, error] = std::from_chars(begin, text.data() + text.size(), number);
    // The whole text must be consumed: "1.5x" stops at the x and counts as no number.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

} // namespace HEIC
