/*
 * Pins down the exact text that DescriptionText and Describe produce for boxes, property records
 * and nested children. Two small classes feed chosen properties and children into the library's
 * formatting, so the layout is checked without parsing any bytes. The expected strings fix one
 * layout: a bracketed name, a braced block of properties if there are some, then a braced block of
 * children if there are some, with four more spaces at each level.
 */
#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace ISOBMFF;

namespace {
// Supplies the name and property list that the base class formats; Describe stays inherited, so
// the tests see the library's own layout.
class Record : public DisplayableObject {
public:
    Record(std::string recordName, Properties recordProperties)
        : name(std::move(recordName)), properties(std::move(recordProperties)) {}

    Properties PropertyList() const override { return properties; }
    std::string GetName() const override { return name; }

private:
    std::string name;
    Properties properties;
};

class RecordWithChildren : public Record, public DisplayableObjectContainer {
public:
    RecordWithChildren(std::string name, Properties properties,
                       std::vector<std::shared_ptr<DisplayableObject>> kids)
        : Record(std::move(name), std::move(properties)), children(std::move(kids)) {}

    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override { return children; }
    // Both bases have a Describe, so this override joins them: own description first, children
    // after it. Both get the same indentLevel, which lines up the two brace blocks.
    void Describe(std::ostream& os, std::size_t indentLevel) const override {
        Record::Describe(os, indentLevel);
        DisplayableObjectContainer::Describe(os, indentLevel);
    }

private:
    std::vector<std::shared_ptr<DisplayableObject>> children;
};
} // namespace

TEST(DisplayableObject, GenericBoxIsOneLine) {
    EXPECT_EQ(Box("free").DescriptionText(), "[ free ]");
}

// Values start after the longest label plus a colon and one space. Here that is 7 + 2 = 9
// characters, so "Flags:" with its 6 gets three spaces.
TEST(DisplayableObject, ValuesStartInOneColumn) {
    const Record record("pitm", {{"Version", "0"}, {"Flags", "0x00000000"}, {"Item ID", "1"}});
    EXPECT_EQ(record.DescriptionText(), "[ pitm ]\n"
                                        "{\n"
                                        "    - Version: 0\n"
                                        "    - Flags:   0x00000000\n"
                                        "    - Item ID: 1\n"
                                        "}");
}

// The label of 19 characters puts the values at offset 21, so "B:" is followed by 19 spaces.
TEST(DisplayableObject, LongestLabelGetsOneSpace) {
    const Record record("x", {{"A much longer label", "1"}, {"B", "2"}});
    EXPECT_EQ(record.DescriptionText(), "[ x ]\n"
                                        "{\n"
                                        "    - A much longer label: 1\n"
                                        "    - B:                   2\n"
                                        "}");
}

// Level 2 means 8 leading spaces, and 12 for the properties. The text ends at the closing brace,
// without a line break.
TEST(DisplayableObject, DescribeIndentsEveryLineOfItsLevel) {
    const Record record("Extent", {{"Index", "0"}, {"Offset", "12"}});
    std::ostringstream os;
    record.Describe(os, 2);
    EXPECT_EQ(os.str(), "        [ Extent ]\n"
                        "        {\n"
                        "            - Index:  0\n"
                        "            - Offset: 12\n"
                        "        }");
}

// The type is printed with all four characters, so the trailing space of "url " leaves two spaces
// before the bracket.
TEST(DisplayableObject, FullBoxShowsVersionAndFlags) {
    EXPECT_EQ(FullBox("url ").DescriptionText(), "[ url  ]\n"
                                                 "{\n"
                                                 "    - Version: 0\n"
                                                 "    - Flags:   0x00000000\n"
                                                 "}");
}

TEST(DisplayableObjectContainer, ChildrenBlockFollowsTheOwnDescription) {
    auto first = std::make_shared<Record>("Extent", DisplayableObject::Properties{{"Length", "4"}});
    // With an empty property list this child shrinks to its header line, without braces.
    auto second = std::make_shared<Record>("Extent", DisplayableObject::Properties{});
    const RecordWithChildren item("Item", {{"Item ID", "7"}}, {first, second});
    EXPECT_EQ(item.DescriptionText(), "[ Item ]\n"
                                      "{\n"
                                      "    - Item ID: 7\n"
                                      "}\n"
                                      "{\n"
                                      "    [ Extent ]\n"
                                      "    {\n"
                                      "        - Length: 4\n"
                                      "    }\n"
                                      "    [ Extent ]\n"
                                      "}");
}

TEST(DisplayableObjectContainer, NoChildrenWritesNoBlock) {
    const RecordWithChildren item("Item", {{"Item ID", "7"}}, {});
    EXPECT_EQ(item.DescriptionText(), "[ Item ]\n{\n    - Item ID: 7\n}");
}

// Without properties the first brace block is the one for the children. An empty container ends
// after its header, so no empty braces appear.
TEST(Container, BoxWithoutPropertiesPutsItsChildrenRightAfterTheHeader) {
    auto trak = std::make_shared<ContainerBox>("trak");
    trak->AppendChild(std::make_shared<Box>("tkhd"));
    ContainerBox moov("moov");
    moov.AppendChild(trak);
    moov.AppendChild(std::make_shared<Box>("udta"));
    EXPECT_EQ(moov.DescriptionText(), "[ moov ]\n"
                                      "{\n"
                                      "    [ trak ]\n"
                                      "    {\n"
                                      "        [ tkhd ]\n"
                                      "    }\n"
                                      "    [ udta ]\n"
                                      "}");
    EXPECT_EQ(ContainerBox("moov").DescriptionText(), "[ moov ]");
}
