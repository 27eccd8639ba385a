/*
 * Builds box streams from byte lists, parses them and compares the resulting tree or the exact
 * error text. Small inputs are parsed straight from bytes, while temporary files serve the cases
 * where the declared media data is far larger than what is written. Many inputs open with an empty
 * free box, because the parser accepts only certain types as the first box and the box under test
 * may not be one of them. Error texts are compared literally, so rewording a message in the
 * library breaks these tests.
 */
#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/CDSC.hpp>
#include <ISOBMFF/COLR.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/DIMG.hpp>
#include <ISOBMFF/FTYP.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/HDLR.hpp>
#include <ISOBMFF/HVCC.hpp>
#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/ILOC.hpp>
#include <ISOBMFF/INFE.hpp>
#include <ISOBMFF/IPCO.hpp>
#include <ISOBMFF/IPMA.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>
#include <ISOBMFF/META.hpp>
#include <ISOBMFF/PITM.hpp>
#include <ISOBMFF/PIXI.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/THMB.hpp>

#include "BoxBytes.hpp"
#include "TempFile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <unistd.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
const char* const notEnoughData = "Invalid read - Not enough data available";

// Returns an empty string when the parse succeeds, so a comparison with an expected message then
// fails. Exceptions other than std::runtime_error pass through and fail the test by themselves.
std::string ParseFailure(const Bytes& bytes, bool skipMediaData = false) {
    Parser parser;
    if (skipMediaData) {
        parser.SetOption(Parser::ParseOptions::SkipMediaDataPayload);
    }
    try {
        Parse(parser, bytes);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Lists direct children only, in file order, so one comparison checks number, names and order.
std::vector<std::string> ChildNames(const Container& container) {
    std::vector<std::string> names;
    for (const auto& child : container.GetChildren()) {
        names.push_back(child->GetName());
    }
    return names;
}

// Adds only a distinct type, by which a test can tell that its own factory made the box. It is no
// container, so its content stays payload bytes even under a container's name.
class MarkedBox : public Box {
public:
    explicit MarkedBox(const std::string& name) : Box(name) {}
};
} // namespace

TEST(Parser, RejectsStreamsThatAreNoMediaFile) {
    // The inputs get further one by one: no bytes, less than a size field, a cut type, then whole
    // headers with a type that may not come first. In the JPEG case bytes 4 to 7 are read as the
    // type, and that is reported rather than the impossible size 0xFFD8FFE1.
    const struct {
        Bytes bytes;
        const char* failure;
    } cases[] = {
        {{}, "Cannot read file"},
        {{0, 0, 0}, "Invalid seek offset"},
        {{0, 0, 0, 8, 'f'}, notEnoughData},
        {MakeBox("abcd", {}), "Data is not an ISO media file"},
        {MakeBox("FTYP", {}), "Data is not an ISO media file"},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0}, "Data is not an ISO media file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseFailure(c.bytes), c.failure) << testing::PrintToString(c.bytes);
    }
}

TEST(Parser, AcceptsEveryFirstBoxTypeOfAMediaFile) {
    for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "sinf"}) {
        // Only ftyp gets a filled body here; for the other types an empty box of eight bytes is
        // enough.
        const auto file = Parse(std::string(type) == "ftyp" ? Ftyp("heic") : MakeBox(type, {}));
        EXPECT_EQ(ChildNames(*file), std::vector<std::string>{type});
    }
}

TEST(Parser, FreeBoxBecomesAGenericChild) {
    Parser parser;
    EXPECT_EQ(parser.GetParsedFile(), nullptr);
    const auto file = Parse(parser, MakeBox("free", {}));
    EXPECT_EQ(file, parser.GetParsedFile());
    EXPECT_EQ(file->GetName(), "ISOBMFF::File");
    ASSERT_EQ(file->GetChildren().size(), 1u);
    const auto free = file->GetChildren()[0];
    EXPECT_EQ(free->GetName(), "free");
    EXPECT_TRUE(free->GetPayload().empty());
    EXPECT_EQ(file->DescriptionText(), "[ ISOBMFF::File ]\n{\n    [ free ]\n}");
}

TEST(Parser, LargeSizeHeaderIsSixteenBytes) {
    // A 32-bit size of 1 means that a 64-bit size follows the type, making the header 4 + 4 + 8 =
    // 16 bytes. The size counts the header, so 19 leaves 3 payload bytes, and finding skip
    // afterwards proves that reading went on at the right place.
    const auto file = Parse(Concat({U32(1), Chars("free"), U64(19), {7, 8, 9}, MakeBox("skip", {1})}));
    EXPECT_EQ(ChildNames(*file), (std::vector<std::string>{"free", "skip"}));
    EXPECT_EQ(file->GetChildren()[0]->GetPayload(), (Bytes{7, 8, 9}));
}

TEST(Parser, SizesThatDoNotFitFailAsShortReads) {
    const Bytes start = MakeBox("free", {});
    // Covers sizes below their own header (4 under 8, 15 under 16), sizes past the end, and
    // headers cut short. Size 0, which the standard lets mean "up to the end of the file", is
    // refused here like the others.
    const Bytes cases[] = {
        Concat({start, U32(0), Chars("abcd")}),
        Concat({start, U32(4), Chars("abcd")}),
        Concat({start, U32(1), Chars("abcd"), U64(15)}),
        Concat({start, U32(0xFFFFFFFF), Chars("abcd"), {1, 2}}),
        Concat({start, U32(1), Chars("abcd"), U64(0xFFFFFFFFFFFFFFF0)}),
        Concat({start, U32(1), Chars("abcd"), {0, 0}}),
        Concat({start, {0, 0, 0}}),
        Concat({start, U32(9), Chars("abcd")}),
    };
    for (const auto& bytes : cases) {
        EXPECT_EQ(ParseFailure(bytes), notEnoughData) << testing::PrintToString(bytes);
    }
}

TEST(Parser, FailedParseKeepsTheBoxesReadBeforeTheFailure) {
    Parser parser;
    EXPECT_THROW(Parse(parser, Concat({MakeBox("free", {}), MakeBox("skip", {}), {0, 0}})),
                 std::runtime_error);
    ASSERT_NE(parser.GetParsedFile(), nullptr);
    // Boxes are attached to the file as they are read, so the two stray bytes at the end cost only
    // the box they would have started.
    EXPECT_EQ(ChildNames(*parser.GetParsedFile()), (std::vector<std::string>{"free", "skip"}));
}

TEST(Parser, MediaDataIsReadUnlessSkipped) {
    const Bytes bytes = Concat({Ftyp("heic"), MakeBox("mdat", {1, 2, 3}), MakeBox("free", {})});

    const auto kept = Parse(bytes);
    EXPECT_EQ(ChildNames(*kept), (std::vector<std::string>{"ftyp", "mdat", "free"}));
    EXPECT_EQ(kept->FindChild("mdat")->GetPayload(), (Bytes{1, 2, 3}));

    Parser parser;
    parser.SetOption(Parser::ParseOptions::SkipMediaDataPayload);
    EXPECT_TRUE(parser.TestOption(Parser::ParseOptions::SkipMediaDataPayload));
    const auto skipped = Parse(parser, bytes);
    EXPECT_EQ(ChildNames(*skipped), (std::vector<std::string>{"ftyp", "mdat", "free"}));
    // The skipped box keeps its place in the tree and loses only its payload; the free box after
    // it shows that reading resumed right behind the media data.
    EXPECT_TRUE(skipped->FindChild("mdat")->GetPayload().empty());
}

TEST(Parser, SkippedMediaDataWithImpossibleSizesFails) {
    const Bytes start = MakeBox("free", {});
    // Skipping seeks over the payload, so bad sizes surface as cast or seek errors instead of
    // short reads. A size of 4 is less than the 8-byte header, 20 - 8 = 12 goes past the single
    // byte left, and the largest 64-bit size exceeds a signed offset. The last check repeats the
    // second input without the option.
    EXPECT_EQ(ParseFailure(Concat({start, U32(4), Chars("mdat")}), true), "Bad numeric cast");
    EXPECT_EQ(ParseFailure(Concat({start, U32(20), Chars("mdat"), {1}}), true), "Invalid seek offset");
    EXPECT_EQ(ParseFailure(Concat({start, U32(1), Chars("mdat"), U64(~uint64_t{0})}), true),
              "Bad numeric cast");
    EXPECT_EQ(ParseFailure(Concat({start, U32(20), Chars("mdat"), {1}}), false), notEnoughData);
}

TEST(Parser, TwoGigabyteMediaDataIsPassedOverByOneSeek) {
    // 2 << 30 is 2147483648, one more than a signed 32-bit offset can hold, while with the 8
    // header bytes it still fits the unsigned 32-bit size field.
    const uint64_t payloadSize = uint64_t{2} << 30;
    const Bytes header = Concat({Ftyp("heic"), U32(static_cast<uint32_t>(payloadSize + 8)), Chars("mdat")});
    TempFile file(header);
    // A sparse file: the 2 GB of media data take no disk space.
    ASSERT_EQ(truncate(file.Path().c_str(), static_cast<off_t>(header.size() + payloadSize)), 0);

    Parser parser;
    parser.SetOption(Parser::ParseOptions::SkipMediaDataPayload);
    BinaryFileStream stream(file.Path());
    parser.Parse(stream);
    const auto children = parser.GetParsedFile()->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1]->GetName(), "mdat");
    EXPECT_TRUE(children[1]->GetPayload().empty());
    // Nothing left over means that the seek ended exactly at the end of the file.
    EXPECT_EQ(stream.RemainingBytes(), 0u);
}

// The box declares almost 4 GB and the file holds 3 bytes of it. Expecting the short-read message
// matters: a failed allocation would throw std::bad_alloc, which is no runtime_error and would
// escape the catch below.
TEST(Parser, DeclaredSizesBeyondTheFileReserveNothing) {
    // Without the option the 4 GB box must fail before any buffer is sized for it.
    const Bytes header = Concat({Ftyp("heic"), U32(0xFFFFFFF0), Chars("mdat"), {1, 2, 3}});
    TempFile file(header);
    Parser parser;
    BinaryFileStream stream(file.Path());
    try {
        parser.Parse(stream);
        FAIL() << "the parse should fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), notEnoughData);
    }
}

TEST(Parser, UuidBoxKeepsItsExtendedType) {
    const Bytes payload = Concat({Bytes(16, 0xAB), {1, 2}});
    const auto file = Parse(Concat({MakeBox("free", {}), MakeBox("uuid", payload)}));
    // The 16 bytes of extended type are not split off; they stay at the front of the 18-byte
    // payload.
    EXPECT_EQ(file->FindChild("uuid")->GetPayload(), payload);
}

TEST(Parser, EveryContainerNameReadsItsChildren) {
    for (const char* name :
         {"moov", "trak", "edts", "mdia", "minf", "stbl", "mvex", "moof", "traf", "mfra", "meco",
          "mere", "dinf", "ipro", "sinf", "iprp", "fiin", "paen", "strk", "tapt", "schi"}) {
        const auto file = Parse(Concat(
            {MakeBox("free", {}), MakeBox(name, Concat({MakeBox("abcd", {5}), MakeBox("free", {})}))}));
        const auto container = file->FindChildAs<ContainerBox>(name);
        ASSERT_NE(container, nullptr) << name;
        EXPECT_EQ(container->GetName(), name);
        EXPECT_EQ(ChildNames(*container), (std::vector<std::string>{"abcd", "free"})) << name;
        EXPECT_EQ(container->FindChild("abcd")->GetPayload(), Bytes{5});
        // A container turns its content into children and keeps no second copy as payload.
        EXPECT_TRUE(container->GetPayload().empty());
    }
}

TEST(Parser, NamesAreCaseSensitive) {
    const auto file = Parse(Concat({MakeBox("free", {}), MakeBox("MOOV", MakeBox("free", {}))}));
    EXPECT_EQ(file->FindChildAs<ContainerBox>("MOOV"), nullptr);
    // In capitals the name finds no container class, so the inner box stays as raw bytes.
    EXPECT_EQ(file->FindChild("MOOV")->GetPayload(), MakeBox("free", {}));
}

TEST(Parser, BoxesInsideAnUnknownBoxStayBytes) {
    // The inner bytes form a well-formed meta box, so only the unknown outer name keeps them from
    // being parsed.
    const Bytes meta = MakeFullBox("meta", 0, 0, MakeFullBox("pitm", 0, 0, U16(1)));
    const auto file = Parse(Concat({MakeBox("free", {}), MakeBox("zzzz", meta)}));
    EXPECT_EQ(file->FindChild("zzzz")->GetPayload(), meta);
}

TEST(Parser, FindChildReturnsTheFirstMatch) {
    const auto file = Parse(Concat({MakeBox("free", {1}), MakeBox("free", {2}), MakeBox("skip", {})}));
    EXPECT_EQ(file->FindChild("free")->GetPayload(), Bytes{1});
    EXPECT_EQ(file->FindChild("none"), nullptr);
    // A child of another class gives null just like a missing one, so callers cannot tell the two
    // apart from this result.
    EXPECT_EQ(file->FindChildAs<ContainerBox>("free"), nullptr);
    EXPECT_EQ(file->FindChildAs<ContainerBox>("none"), nullptr);
}

TEST(Parser, RegisteredFactoryReplacesTheEarlierOne) {
    Parser parser;
    // moov already has a container class, which this replaces, while abcd had none. The payload
    // check shows the effect: the inner free box is no longer parsed as a child.
    parser.RegisterFactory("moov", [] { return std::make_shared<MarkedBox>("moov"); });
    parser.RegisterFactory("abcd", [] { return std::make_shared<MarkedBox>("abcd"); });
    const auto file = Parse(parser, Concat({MakeBox("moov", MakeBox("free", {})), MakeBox("abcd", {1})}));
    const auto moov = file->FindChildAs<MarkedBox>("moov");
    ASSERT_NE(moov, nullptr);
    EXPECT_EQ(moov->GetPayload(), MakeBox("free", {}));
    EXPECT_NE(file->FindChildAs<MarkedBox>("abcd"), nullptr);
}

TEST(Parser, FactoryNamesMustBeFourCharacters) {
    Parser parser;
    for (const char* name : {"", "abc", "abcde"}) {
        try {
            parser.RegisterFactory(name, [] { return std::make_shared<MarkedBox>("abc"); });
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Box name should be 4 characters long");
        }
    }
    // CreateBox does not object to the short name, but it must not return a MarkedBox, which would
    // mean that the refused factory had been stored all the same.
    EXPECT_EQ(std::dynamic_pointer_cast<MarkedBox>(parser.CreateBox("abc")), nullptr);
}

TEST(Parser, FactoriesWithoutABoxGiveGenericBoxes) {
    Parser parser;
    // An empty factory and one that returns null both fall back to a generic box. For moov and
    // trak this switches the container class off, so a single byte, too short for a child header,
    // is kept as payload.
    parser.RegisterFactory("moov", Parser::BoxFactory());
    parser.RegisterFactory("trak", [] { return std::shared_ptr<Box>(); });
    const auto file = Parse(parser, Concat({MakeBox("moov", {1}), MakeBox("trak", {2})}));
    EXPECT_EQ(ChildNames(*file), (std::vector<std::string>{"moov", "trak"}));
    EXPECT_EQ(file->FindChild("moov")->GetPayload(), Bytes{1});
    EXPECT_EQ(file->FindChild("trak")->GetPayload(), Bytes{2});
}

TEST(Parser, ParsesFromTheCurrentPositionToTheEnd) {
    const Bytes bytes = Concat({{9, 9, 9}, MakeBox("free", {}), MakeBox("skip", {})});
    BinaryDataStream stream(bytes);
    // Parse starts wherever the stream stands; from position 0 the three 9s would be taken as part
    // of the first size.
    stream.Seek(3, BinaryStream::FromStart);
    Parser parser;
    parser.Parse(stream);
    EXPECT_EQ(ChildNames(*parser.GetParsedFile()), (std::vector<std::string>{"free", "skip"}));
    EXPECT_EQ(stream.RemainingBytes(), 0u);
}

TEST(Parser, ContextEntriesAreSetReadAndErased) {
    Parser parser;
    int value = 0;
    EXPECT_EQ(parser.GetContextEntry("iref"), nullptr);
    parser.SetContextEntry("iref", &value);
    EXPECT_EQ(parser.GetContextEntry("iref"), &value);
    EXPECT_EQ(parser.GetContextEntry("iinf"), nullptr);
    // Setting null is how an entry is erased, and reading an absent entry gives null too.
    parser.SetContextEntry("iref", nullptr);
    EXPECT_EQ(parser.GetContextEntry("iref"), nullptr);
}

TEST(Parser, TextFormStartsZeroTerminated) {
    Parser parser;
    EXPECT_EQ(parser.GetTextForm(), Parser::TextForm::ZeroTerminated);
    parser.SetTextForm(Parser::TextForm::LengthPrefixed);
    EXPECT_EQ(parser.GetTextForm(), Parser::TextForm::LengthPrefixed);
    EXPECT_FALSE(parser.TestOption(Parser::ParseOptions::SkipMediaDataPayload));
}

namespace {
// Each box holds only the next one, so a level's size is 8 bytes for itself and for each level
// below: three levels give 24, 16 and 8.
Bytes NestedBoxes(const std::string& type, std::size_t levels) {
    // Headers are appended in place: rebuilding the whole buffer per level would cost quadratic time.
    Bytes bytes;
    bytes.reserve(8 * levels);
    for (std::size_t level = 0; level < levels; ++level) {
        const Bytes header = Concat({U32(static_cast<uint32_t>(8 * (levels - level))), Chars(type)});
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    return bytes;
}
} // namespace

TEST(Parser, NestingIsBoundedSoThatHostileFilesCannotExhaustTheStack) {
    Parser parser;
    const auto file = Parse(parser, NestedBoxes("moov", 64));
    std::shared_ptr<ContainerBox> box = file->FindChildAs<ContainerBox>("moov");
    std::size_t depth = 0;
    // The innermost box has no moov child, so the lookup returns null and ends the count.
    for (; box; box = box->FindChildAs<ContainerBox>("moov")) {
        ++depth;
    }
    EXPECT_EQ(depth, 64u);

    EXPECT_EQ(ParseFailure(NestedBoxes("moov", 65)), "Box nesting too deep");
    // The depth is far beyond the limit of 64: a parser that recursed this far before checking
    // would overflow the stack instead of throwing.
    EXPECT_EQ(ParseFailure(NestedBoxes("moov", 200000)), "Box nesting too deep");
    // The depth is given back however a child ends, so a later parse starts from the top again.
    EXPECT_THROW(Parse(parser, NestedBoxes("moov", 65)), std::runtime_error);
    EXPECT_NO_THROW(Parse(parser, NestedBoxes("moov", 64)));
}

namespace {
// Each instantiation has the same signature, so the table below can hold them as plain function
// pointers. A null box gives false.
template <typename T> bool Is(const std::shared_ptr<Box>& box) {
    return std::dynamic_pointer_cast<T>(box) != nullptr;
}
} // namespace

TEST(Parser, ItemBoxNamesCreateTheirClasses) {
    const struct {
        const char* name;
        bool (*isExpectedClass)(const std::shared_ptr<Box>&);
    } cases[] = {
        {"ftyp", Is<FTYP>}, {"meta", Is<META>}, {"hdlr", Is<HDLR>}, {"pitm", Is<PITM>}, {"iinf", Is<IINF>},
        {"iloc", Is<ILOC>}, {"iref", Is<IREF>}, {"infe", Is<INFE>}, {"irot", Is<IROT>}, {"hvcC", Is<HVCC>},
        {"dimg", Is<DIMG>}, {"thmb", Is<THMB>}, {"cdsc", Is<CDSC>}, {"colr", Is<COLR>}, {"ispe", Is<ISPE>},
        {"ipma", Is<IPMA>}, {"pixi", Is<PIXI>}, {"ipco", Is<IPCO>},
    };
    Parser parser;
    for (const auto& c : cases) {
        const auto box = parser.CreateBox(c.name);
        EXPECT_TRUE(c.isExpectedClass(box)) << c.name;
        EXPECT_EQ(box->GetName(), c.name);
    }
    for (const char* name : {"uuid", "idat", "mdat", "free", "skip", "HVCC", "auxl"}) {
        const auto box = parser.CreateBox(name);
        // typeid demands exactly Box, where a dynamic cast would also accept derived classes. HVCC
        // is generic because names are case-sensitive, and auxl has no class of its own, unlike
        // dimg, thmb and cdsc.
        EXPECT_EQ(typeid(*box), typeid(Box)) << name;
        EXPECT_EQ(box->GetName(), name);
    }
}

TEST(Parser, FileThatCannotBeOpenedFailsAsAnInvalidStream) {
    // Constructing the stream does not throw for a missing file; the error appears only in Parse.
    BinaryFileStream stream("/nonexistent/folder/image.heic");
    Parser parser;
    try {
        parser.Parse(stream);
        FAIL() << "the parse should fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid file stream");
    }
    // No file object is created in this case, unlike a parse that fails midway, which keeps the
    // boxes already read.
    EXPECT_EQ(parser.GetParsedFile(), nullptr);
}
