/*
 * Pins down what the binary streams promise: integers are big-endian, a read advances the
 * position, a read or seek that fails throws and leaves the position alone, and the position may
 * stand at the end but not beyond it. Parameterised tests ask the fixture for a stream, and it
 * picks a maker by the parameter, so each test runs over memory and over a temporary file with the
 * same bytes. The plain tests at the end cover what belongs to one kind of stream, such as a
 * missing file or sub-streams.
 */
#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/Matrix.hpp>

#include "BoxBytes.hpp"
#include "TempFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace ISOBMFF;
using BoxBytes::Bytes;

namespace {
// Failures are told apart by their text alone, so these strings must match what the streams throw:
// one for a read that runs short, one for a seek out of range.
const char* const notEnoughData = "Invalid read - Not enough data available";
const char* const invalidSeek = "Invalid seek offset";

// The failure message of call, or "" when it does not throw.
std::string FailureOf(const std::function<void()>& call) {
    try {
        // Only runtime_error is turned into a message. Another kind of exception passes through
        // and fails the test.
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Both streams must behave identically, so every stream test runs on each of them.
class StreamMaker {
public:
    // Makers are destroyed through a pointer to this base, so the destructor must be virtual.
    virtual ~StreamMaker() = default;
    // The maker keeps the stream it returns. The reference is good until the next Make or the end
    // of the maker.
    virtual BinaryStream& Make(const Bytes& bytes) = 0;
};

class DataStreamMaker : public StreamMaker {
public:
    BinaryStream& Make(const Bytes& bytes) override {
        stream = std::make_unique<BinaryDataStream>(bytes);
        return *stream;
    }

private:
    std::unique_ptr<BinaryDataStream> stream;
};

class FileStreamMaker : public StreamMaker {
public:
    BinaryStream& Make(const Bytes& bytes) override {
        // The file must exist before the stream opens it by path.
        file = std::make_unique<TempFile>(bytes);
        stream = std::make_unique<BinaryFileStream>(file->Path());
        return *stream;
    }

private:
    // Declared before the stream, so it is destroyed after it: the stream is gone before its file
    // object.
    std::unique_ptr<TempFile> file;
    std::unique_ptr<BinaryFileStream> stream;
};

enum class StreamKind { Data, File };

class BinaryStreamTest : public testing::TestWithParam<StreamKind> {
protected:
    // Replaces the maker, and with it the stream handed out before, so a test must be done with
    // one stream before it asks for the next.
    BinaryStream& Stream(const Bytes& bytes) {
        if (GetParam() == StreamKind::Data) {
            maker = std::make_unique<DataStreamMaker>();
        } else {
            maker = std::make_unique<FileStreamMaker>();
        }
        return maker->Make(bytes);
    }

private:
    std::unique_ptr<StreamMaker> maker;
};

INSTANTIATE_TEST_SUITE_P(Streams, BinaryStreamTest, testing::Values(StreamKind::Data, StreamKind::File),
                         [](const auto& info) { return info.param == StreamKind::Data ? "Data" : "File"; });
} // namespace

TEST_P(BinaryStreamTest, IntegerReadersAreBigEndianAndAdvance) {
    // One, two, four and eight bytes make the 15 that Tell reports. 0x81 and the final 0xF8 have
    // their top bit set, so a byte widened as signed would give a wrong value.
    auto& stream =
        Stream({0x81, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8});
    EXPECT_EQ(stream.ReadU8(), 0x81u);
    EXPECT_EQ(stream.ReadU16BE(), 0x0102u);
    EXPECT_EQ(stream.ReadU32BE(), 0x01020304u);
    EXPECT_EQ(stream.ReadU64BE(), 0x01020304050607F8u);
    EXPECT_EQ(stream.Tell(), 15u);
    EXPECT_EQ(stream.RemainingBytes(), 0u);
}

TEST_P(BinaryStreamTest, FailedReadConsumesNothing) {
    auto& stream = Stream(Bytes(10, 0));
    // Leaves two of the ten bytes. Each reader below needs more: 4, 8, 36 and 32.
    stream.Seek(8, BinaryStream::FromStart);
    EXPECT_EQ(FailureOf([&] { stream.ReadU32BE(); }), notEnoughData);
    EXPECT_EQ(stream.Tell(), 8u);
    EXPECT_EQ(stream.RemainingBytes(), 2u);
    EXPECT_EQ(FailureOf([&] { stream.ReadU64BE(); }), notEnoughData);
    EXPECT_EQ(FailureOf([&] { stream.ReadTransformMatrix(); }), notEnoughData);
    EXPECT_EQ(FailureOf([&] { stream.ReadFixedText32(); }), notEnoughData);
    EXPECT_EQ(stream.Tell(), 8u);
}

struct SeekCase {
    uint64_t start;
    int64_t offset;
    // An int, so that a case can hold 7, which is none of the named origins.
    int origin;
    uint64_t expectedPosition; // ignored when expectedFailure is set
    const char* expectedFailure;
};

// Every case runs on ten bytes, so 10 is the last position allowed and 11 the first refused.
TEST_P(BinaryStreamTest, SeekRules) {
    const SeekCase cases[] = {
        {0, 0, BinaryStream::FromEnd, 10, ""},
        {0, -1, BinaryStream::FromEnd, 9, ""},
        {0, 1, BinaryStream::FromEnd, 0, invalidSeek},
        {0, -11, BinaryStream::FromEnd, 0, invalidSeek},
        {5, 3, BinaryStream::FromStart, 3, ""},
        {5, 10, BinaryStream::FromStart, 10, ""},
        {5, 11, BinaryStream::FromStart, 0, invalidSeek},
        {5, -1, BinaryStream::FromStart, 0, invalidSeek},
        {2, 3, BinaryStream::FromCurrent, 5, ""},
        {2, -2, BinaryStream::FromCurrent, 0, ""},
        {2, -3, BinaryStream::FromCurrent, 0, invalidSeek},
        {2, 9, BinaryStream::FromCurrent, 0, invalidSeek},
        {2, 3, 7, 5, ""}, // an unknown origin counts from the current position
    };
    for (const auto& c : cases) {
        auto& stream = Stream(Bytes(10, 0));
        stream.Seek(static_cast<int64_t>(c.start), BinaryStream::FromStart);
        const auto failure =
            FailureOf([&] { stream.Seek(c.offset, static_cast<BinaryStream::SeekOrigin>(c.origin)); });
        EXPECT_EQ(failure, c.expectedFailure)
            << "from " << c.start << " by " << c.offset << " origin " << c.origin;
        // An expectedFailure that is not empty has a nonzero first character, which selects the
        // starting position: a refused seek must not move the stream.
        EXPECT_EQ(stream.Tell(), *c.expectedFailure ? c.start : c.expectedPosition)
            << "from " << c.start << " by " << c.offset << " origin " << c.origin;
    }
}

TEST_P(BinaryStreamTest, RemainingBytesAtEndIsZero) {
    auto& stream = Stream(Bytes(10, 0));
    stream.Seek(0, BinaryStream::FromEnd);
    EXPECT_EQ(stream.RemainingBytes(), 0u);
    // Reading zero bytes at the end succeeds, so a caller can read whatever remains without
    // checking for the end first.
    EXPECT_TRUE(stream.ReadByteBlock(stream.RemainingBytes()).empty());
    EXPECT_EQ(stream.Tell(), 10u);
}

TEST_P(BinaryStreamTest, PeekAtIsRelativeToThePositionAndRestoresIt) {
    auto& stream = Stream({0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
    std::string type(4, '\0');
    // The arguments after the buffer are the offset from the current position and the number of
    // bytes.
    stream.PeekAt(reinterpret_cast<uint8_t*>(type.data()), 4, 4);
    EXPECT_EQ(type, "ftyp");
    EXPECT_EQ(stream.Tell(), 0u);

    stream.Seek(4, BinaryStream::FromStart);
    stream.PeekAt(reinterpret_cast<uint8_t*>(type.data()), 4, 4);
    EXPECT_EQ(type, "heic");
    EXPECT_EQ(stream.Tell(), 4u);

    // From position 4, offset 6 lands on 10 of 12, where two bytes are left for a read of four.
    // Offset 9 lands on 13, past the end, so the seek itself fails. Both leave the position at 4.
    EXPECT_EQ(FailureOf([&] { stream.PeekAt(reinterpret_cast<uint8_t*>(type.data()), 6, 4); }),
              notEnoughData);
    EXPECT_EQ(FailureOf([&] { stream.PeekAt(reinterpret_cast<uint8_t*>(type.data()), 9, 4); }), invalidSeek);
    EXPECT_EQ(stream.Tell(), 4u);
}

struct TextCase {
    Bytes bytes;
    std::string expected;
    uint64_t expectedPosition;
};

TEST_P(BinaryStreamTest, LengthPrefixedText) {
    const TextCase cases[] = {
        {{0x00, 'x'}, "", 1},
        {{0x03, 'a', 'b', 'c', 'd'}, "abc", 4},
    };
    for (const auto& c : cases) {
        auto& stream = Stream(c.bytes);
        EXPECT_EQ(stream.ReadLengthPrefixedText(), c.expected);
        EXPECT_EQ(stream.Tell(), c.expectedPosition);
    }
}

TEST_P(BinaryStreamTest, ZeroTerminatedText) {
    const TextCase cases[] = {
        {{'a', 'b', 0x00, 'c'}, "ab", 3},
        {{0x00}, "", 1},
    };
    for (const auto& c : cases) {
        auto& stream = Stream(c.bytes);
        EXPECT_EQ(stream.ReadZeroTerminatedText(), c.expected);
        EXPECT_EQ(stream.Tell(), c.expectedPosition);
    }
}

TEST_P(BinaryStreamTest, FixedText32StopsAtTheFirstZero) {
    // The first byte, 11, is the length of the name, but this reader keeps it as a character of
    // the text.
    Bytes named = BoxBytes::Concat({{0x0B}, BoxBytes::Chars("HEVC Coding")});
    named.resize(32, 0);
    // Fills all 32 bytes with no zero, so the field's size is what ends the text.
    Bytes full = BoxBytes::Chars("abcdefghijklmnopqrstuvwxyz012345");
    const TextCase cases[] = {
        {Bytes(32, 0), "", 32},
        {named,
         "\x0B"
         "HEVC Coding",
         32},
        {full, "abcdefghijklmnopqrstuvwxyz012345", 32},
    };
    for (const auto& c : cases) {
        auto& stream = Stream(c.bytes);
        EXPECT_EQ(stream.ReadFixedText32(), c.expected);
        EXPECT_EQ(stream.Tell(), c.expectedPosition);
    }
}

TEST_P(BinaryStreamTest, TextReadersThatRunOutConsumeNothing) {
    // The length promises three bytes and two follow. The length byte, already read by then, has
    // to be given back too.
    auto& prefixed = Stream({0x03, 'a', 'b'});
    EXPECT_EQ(FailureOf([&] { prefixed.ReadLengthPrefixedText(); }), notEnoughData);
    EXPECT_EQ(prefixed.Tell(), 0u);

    auto& terminated = Stream({'a', 'b'});
    EXPECT_EQ(FailureOf([&] { terminated.ReadZeroTerminatedText(); }), notEnoughData);
    EXPECT_EQ(terminated.Tell(), 0u);
}

TEST_P(BinaryStreamTest, FourCharCodeKeepsItsBytesAsTheyAre) {
    auto& stream = Stream({'u', 'r', 'l', ' ', 'a', 0x00, 'b', 'c'});
    EXPECT_EQ(stream.ReadFourCharCode(), "url ");
    // The length is given because a plain literal would end at the zero inside the code.
    EXPECT_EQ(stream.ReadFourCharCode(), std::string("a\0bc", 4));
}

TEST_P(BinaryStreamTest, Fixed16x16HasAnUnsignedIntegerPart) {
    // The words are divided by 65536: 0x01008000 gives 256.5. 0xFFFF4000 gives 65535.25, where a
    // signed reading would give -0.75.
    auto& stream = Stream({0x01, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x40, 0x00, 0x07, 0x80, 0x00, 0x00});
    EXPECT_FLOAT_EQ(stream.ReadFixed16x16BE(), 256.5f);
    EXPECT_FLOAT_EQ(stream.ReadFixed16x16BE(), 65535.25f);
    EXPECT_FLOAT_EQ(stream.ReadFixed16x16BE(), 1920.0f);
}

TEST_P(BinaryStreamTest, TransformMatrixKeepsTheNineValuesInFileOrder) {
    Bytes bytes;
    for (uint32_t value = 1; value <= 9; ++value) {
        // Nine distinct words, 0x01000001 to 0x09000009, so a value read from the wrong place
        // shows up.
        bytes = BoxBytes::Concat({bytes, BoxBytes::U32(value * 0x01000001u)});
    }
    auto& stream = Stream(bytes);
    const Matrix matrix = stream.ReadTransformMatrix();
    // File order is by rows, with U, V and W as the third value of each. Nine words of four bytes
    // end at 36.
    const uint32_t values[] = {matrix.GetA(), matrix.GetB(), matrix.GetU(), matrix.GetC(), matrix.GetD(),
                               matrix.GetV(), matrix.GetX(), matrix.GetY(), matrix.GetW()};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(values[i], (i + 1) * 0x01000001u);
    }
    EXPECT_EQ(stream.Tell(), 36u);
}

TEST_P(BinaryStreamTest, ByteBlockLargerThanTheStreamFailsWithoutReading) {
    auto& stream = Stream({1, 2, 3, 4});
    stream.ReadU8();
    // A length of 2^40 must be refused for lack of data. A failed allocation would throw
    // bad_alloc, which FailureOf does not catch.
    EXPECT_EQ(FailureOf([&] { stream.ReadByteBlock(uint64_t{1} << 40); }), notEnoughData);
    EXPECT_EQ(FailureOf([&] { stream.ReadByteBlock(4); }), notEnoughData);
    EXPECT_EQ(stream.Tell(), 1u);
    EXPECT_EQ(stream.ReadByteBlock(3), (Bytes{2, 3, 4}));
    EXPECT_TRUE(stream.ReadByteBlock(0).empty());
}

TEST(BinaryFileStream, MissingFileFailsEveryRead) {
    // Constructing the stream does not throw for a missing file; the calls made on it do.
    BinaryFileStream stream("/nonexistent/folder/file.heic");
    uint8_t byte = 0;
    EXPECT_EQ(FailureOf([&] { stream.Tell(); }), "Invalid file stream");
    EXPECT_EQ(FailureOf([&] { stream.Read(&byte, 1); }), "Invalid file stream");
    EXPECT_EQ(FailureOf([&] { stream.ReadU32BE(); }), "Invalid file stream");
    EXPECT_EQ(FailureOf([&] { stream.RemainingBytes(); }), "Invalid file stream");
}

TEST(BinaryFileStream, ReadsAtAbsoluteOffsetsAfterSeeking) {
    TempFile file({0, 1, 2, 3, 4, 5, 6, 7});
    BinaryFileStream stream(file.Path());
    stream.Seek(6, BinaryStream::FromStart);
    EXPECT_EQ(stream.ReadU16BE(), 0x0607u);
    // The read of two bytes ended at 8, so going back 6 gives position 2.
    stream.Seek(-6, BinaryStream::FromCurrent);
    EXPECT_EQ(stream.ReadByteBlock(3), (Bytes{2, 3, 4}));
    EXPECT_EQ(stream.RemainingBytes(), 3u);
}

TEST(BinaryDataStream, KeepsItsOwnCopyOfTheBytes) {
    Bytes bytes = {'a', 'b', 'c', 'd'};
    BinaryDataStream stream(bytes.data(), bytes.data() + bytes.size());
    // Overwrites the same storage without changing its size, so a stream that only pointed at the
    // bytes would now read zeros.
    bytes.assign(4, 0);
    EXPECT_EQ(stream.ReadFourCharCode(), "abcd");
}

TEST(BinaryDataStream, SubStreamSeesOnlyItsOwnBytes) {
    BinaryDataStream stream(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    stream.ReadU8();
    // The window holds the bytes 2 to 6, and the parent moves past them at once, to position 6.
    const auto window = stream.ReadSubStream(5);
    EXPECT_EQ(stream.Tell(), 6u);
    EXPECT_EQ(stream.ReadU16BE(), 0x0708u);

    EXPECT_EQ(window->Tell(), 0u);
    EXPECT_EQ(window->RemainingBytes(), 5u);
    window->Seek(-1, BinaryStream::FromEnd);
    EXPECT_EQ(window->ReadU8(), 6u);
    EXPECT_EQ(FailureOf([&] { window->ReadU8(); }), notEnoughData);
    // Position 6 exists in the parent but not in a window of five bytes, so limits are the
    // window's own.
    EXPECT_EQ(FailureOf([&] { window->Seek(6, BinaryStream::FromStart); }), invalidSeek);

    window->Seek(1, BinaryStream::FromStart);
    // Taken at the window's position 1, so it holds 3 and 4, and the window goes on at 5.
    const auto inner = window->ReadSubStream(2);
    EXPECT_EQ(inner->ReadByteBlock(inner->RemainingBytes()), (Bytes{3, 4}));
    EXPECT_EQ(window->ReadU16BE(), 0x0506u);
}

TEST(BinaryDataStream, SubStreamLargerThanTheRestFailsWithoutMoving) {
    BinaryDataStream stream(Bytes{1, 2, 3, 4});
    stream.ReadU8();
    EXPECT_EQ(FailureOf([&] { stream.ReadSubStream(4); }), notEnoughData);
    // With the largest length, position 1 plus the length wraps round to 0, so a check that added
    // the two would let it through.
    EXPECT_EQ(FailureOf([&] { stream.ReadSubStream(~uint64_t{0}); }), notEnoughData);
    EXPECT_EQ(stream.Tell(), 1u);
    EXPECT_EQ(stream.ReadSubStream(0)->RemainingBytes(), 0u);
    EXPECT_EQ(stream.Tell(), 1u);
}

TEST(BinaryDataStream, SubStreamOutlivesItsParent) {
    std::unique_ptr<BinaryDataStream> window;
    {
        BinaryDataStream stream(Bytes{'h', 'v', 'c', 'C'});
        // The parent is destroyed at the end of this block, so the window cannot depend on the
        // parent object for its bytes.
        window = stream.ReadSubStream(4);
    }
    EXPECT_EQ(window->ReadFourCharCode(), "hvcC");
}
