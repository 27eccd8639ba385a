#include "NoisyFrames.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/JpegHuffmanTables.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG as the picture encoder writes it, with the standard Huffman tables, of a noisy 4:2:0 picture.
Bytes EncodedNoise(int width, int height) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> sample(0, 255);
    Bytes luma(static_cast<std::size_t>(width * height));
    Bytes chroma(static_cast<std::size_t>((width / 2) * (height / 2)));
    std::generate(luma.begin(), luma.end(), [&] { return static_cast<std::uint8_t>(sample(random)); });
    std::generate(chroma.begin(), chroma.end(), [&] { return static_cast<std::uint8_t>(sample(random)); });
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::jpeg;
    params.imageQuality = 90;
    HEIC::EncoderSettings const settings = *HEIC::ImageEncoderSettings(params);
    HEIC::PacketPointer const packet = HEIC::EncodePicture(
        settings.encoderName, settings.quality, width, height, luma.data(), chroma.data(), chroma.data(),
        width, width / 2, -1, -1, 0, 0, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, nullptr);
    EXPECT_TRUE(packet);
    return packet ? Bytes(packet->data, packet->data + packet->size) : Bytes{};
}

HEIC::FramePointer Decode(Bytes const& jpeg) {
    return NoisyFrames::DecodeBytes(jpeg, AV_CODEC_ID_MJPEG);
}

// The markers before the first scan, as marker bytes, with the name of each APPn payload.
std::vector<std::string> MarkersOf(Bytes const& jpeg) {
    std::vector<std::string> markers;
    for (std::size_t position = 2; position + 4 <= jpeg.size() && jpeg[position] == 0xFF;) {
        std::uint8_t const marker = jpeg[position + 1];
        std::size_t const length = std::size_t{jpeg[position + 2]} << 8 | jpeg[position + 3];
        std::string text = std::to_string(marker);
        if (marker >= 0xE0 && marker <= 0xEF) {
            text.push_back(':');
            text.append(jpeg.begin() + static_cast<std::ptrdiff_t>(position) + 4,
                        jpeg.begin() + static_cast<std::ptrdiff_t>(position) + 8);
        }
        markers.push_back(text);
        if (marker == 0xDA) {
            break;
        }
        position += 2 + length;
    }
    return markers;
}

// The tables and the frame header are written anew: libjpeg gives each quantization table a segment of its
// own where FFmpeg writes the two in one.
std::vector<std::string> WithoutTables(std::vector<std::string> markers) {
    std::erase_if(markers, [](std::string const& marker) {
        return marker == "196" || marker == "192" || marker == "219";
    });
    return markers;
}

// The coefficients are copied, not coded again: the picture decodes to the same samples, in a smaller file,
// with the encoder's markers kept in their order.
TEST(JpegHuffmanTables, SamePixelsInFewerBytes) {
    Bytes const encoded = EncodedNoise(96, 80);
    std::optional<Bytes> const optimized = HEIC::WithOptimalHuffmanTables(encoded);
    ASSERT_TRUE(optimized);
    EXPECT_LT(optimized->size(), encoded.size());
    HEIC::FramePointer const before = Decode(encoded);
    HEIC::FramePointer const after = Decode(*optimized);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->width, 96);
    ASSERT_EQ(after->height, 80);
    for (int plane = 0; plane < 3; ++plane) {
        int const rows = plane == 0 ? 80 : 40;
        int const columns = plane == 0 ? 96 : 48;
        for (int row = 0; row < rows; ++row) {
            std::uint8_t const* expected = before->data[plane] + row * before->linesize[plane];
            std::uint8_t const* actual = after->data[plane] + row * after->linesize[plane];
            ASSERT_TRUE(std::equal(actual, actual + columns, expected))
                << "plane " << plane << " row " << row;
        }
    }
    EXPECT_EQ(WithoutTables(MarkersOf(*optimized)), WithoutTables(MarkersOf(encoded)));
}

// A JFIF marker of the source is written once, by libjpeg, in its place after SOI.
TEST(JpegHuffmanTables, KeepsOneJfifMarker) {
    Bytes encoded = EncodedNoise(32, 32);
    Bytes const jfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    encoded.insert(encoded.begin() + 2, jfif.begin(), jfif.end());
    std::optional<Bytes> const optimized = HEIC::WithOptimalHuffmanTables(encoded);
    ASSERT_TRUE(optimized);
    std::vector<std::string> const markers = MarkersOf(*optimized);
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front(), "224:JFIF");
    EXPECT_EQ(std::count(markers.begin(), markers.end(), markers.front()), 1);
}

TEST(JpegHuffmanTables, NothingForBytesThatAreNoJpeg) {
    EXPECT_FALSE(HEIC::WithOptimalHuffmanTables(Bytes{}));
    EXPECT_FALSE(HEIC::WithOptimalHuffmanTables(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}));
    EXPECT_FALSE(HEIC::WithOptimalHuffmanTables(Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

} // namespace
