/*
 * Converts gain map metadata between its binary form and GainMapMetadata. Parsing checks the
 * versions and the flags byte first, because the flags decide how many channels follow and how
 * their fractions are stored. A FractionReader then takes the numbers from the stream strictly in
 * order, so the sequence of reads is the format itself. Serializing emits the same sequence, and
 * the two must change together.
 */
#include "gainmap/IsoGainMapMetadata.hpp"

#include "gainmap/BigEndianBytes.hpp"

#include <ISOBMFF/BinaryDataStream.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace HEIC {

namespace {

// Bits of the single flags byte: 0x88, for example, means three channels over one common
// denominator. The serializer sets only the first two.
constexpr std::uint8_t multichannelFlag = 0x80;
constexpr std::uint8_t baseColourSpaceFlag = 0x40;
constexpr std::uint8_t commonDenominatorFlag = 0x08;
constexpr std::uint8_t backwardDirectionFlag = 0x04;

// Reads fractions either each with its own denominator or all over one common denominator.
class FractionReader {
public:
    // Consumes the common denominator at once, so the reader must be created after the flags and
    // before the first fraction is due.
    FractionReader(ISOBMFF::BinaryDataStream& stream, bool common) : stream(stream), common(common) {
        if (common) {
            denominator = stream.ReadU32BE();
        }
    }

    // The numerator is read as the argument, before Divide reads the denominator, which matches
    // their order in the bytes.
    double Unsigned() { return Divide(stream.ReadU32BE()); }
    // The cast reinterprets the 32 bits as two's complement: 0xFFFFFFFF becomes -1.
    double Signed() { return Divide(static_cast<std::int32_t>(stream.ReadU32BE())); }

private:
    double Divide(double numerator) {
        std::uint32_t const below = common ? denominator : stream.ReadU32BE();
        // A common denominator of zero is noticed here too, at the first fraction. The parser
        // turns the exception into an empty result.
        if (below == 0) {
            throw std::runtime_error("Zero denominator");
        }
        return numerator / below;
    }

    ISOBMFF::BinaryDataStream& stream;
    bool const common;
    std::uint32_t denominator = 0;
};

// The largest power-of-two denominator (up to 2^30) that keeps the numerator in range.
void AppendFraction(std::vector<std::uint8_t>& bytes, double value, bool isSigned) {
    double const limit =
        isSigned ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::uint32_t>::max();
    std::uint32_t denominator = 1u << 30;
    // Halves the denominator until the numerator fits. Signed 1.0 keeps 2^30, while signed 2.0
    // would give 2^31, one above the limit, so it becomes 2^30 over 2^29.
    while (denominator > 1 && std::fabs(value) * denominator > limit) {
        denominator >>= 1;
    }
    double const numerator = std::round(value * denominator);
    // Going through int32_t keeps the bit pattern of a negative numerator, since converting a
    // negative double straight to an unsigned type is undefined.
    AppendBigEndian32(bytes, isSigned ? static_cast<std::uint32_t>(static_cast<std::int32_t>(numerator))
                                      : static_cast<std::uint32_t>(numerator));
    AppendBigEndian32(bytes, denominator);
}

} // namespace

std::optional<GainMapMetadata> ParseIsoGainMapMetadata(std::vector<std::uint8_t> const& bytes) {
    ISOBMFF::BinaryDataStream stream(bytes);
    try {
        // The minimum version a reader must support; anything but 0 may be laid out differently,
        // so nothing after it is interpreted.
        if (stream.ReadU16BE() != 0) {
            return std::nullopt;
        }
        stream.ReadU16BE(); // writer version: any newer writer still follows minimum version 0
        std::uint8_t const flags = stream.ReadU8();
        if (flags & backwardDirectionFlag) {
            return std::nullopt;
        }
        GainMapMetadata metadata;
        metadata.multichannel = flags & multichannelFlag;
        metadata.useBaseColourSpace = flags & baseColourSpaceFlag;
        FractionReader read(stream, flags & commonDenominatorFlag);
        metadata.hdrCapacityMin = read.Unsigned();
        metadata.hdrCapacityMax = read.Unsigned();
        std::size_t const channels = metadata.multichannel ? 3 : 1;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            metadata.gainMapMin[channel] = read.Signed();
            metadata.gainMapMax[channel] = read.Signed();
            metadata.gamma[channel] = read.Unsigned();
            metadata.offsetSdr[channel] = read.Signed();
            metadata.offsetHdr[channel] = read.Signed();
        }
        // A single-channel map stores one set of values; copying it to the other two lets users of
        // the metadata index three channels without checking multichannel.
        for (std::size_t channel = channels; channel < 3; ++channel) {
            metadata.gainMapMin[channel] = metadata.gainMapMin[0];
            metadata.gainMapMax[channel] = metadata.gainMapMax[0];
            metadata.gamma[channel] = metadata.gamma[0];
            metadata.offsetSdr[channel] = metadata.offsetSdr[0];
            metadata.offsetHdr[channel] = metadata.offsetHdr[0];
        }
        for (double const gamma : metadata.gamma) {
            // Gamma is read unsigned, so this rejects a zero numerator; the copies made above are
            // covered as well.
            if (gamma <= 0.0) {
                return std::nullopt;
            }
        }
        return metadata;
    } catch (std::runtime_error const&) {
        return std::nullopt;
    }
}

std::optional<GainMapMetadata> ParseToneMapItem(std::vector<std::uint8_t> const& data) {
    // The emptiness test must come first, as it guards the access to data[0].
    if (data.empty() || data[0] != 0) {
        return std::nullopt;
    }
    return ParseIsoGainMapMetadata(std::vector<std::uint8_t>(data.begin() + 1, data.end()));
}

// With 8 bytes per fraction the result is 61 bytes for one channel (4 + 1 + 2 * 8 + 5 * 8) and 141
// for three. The common denominator flag stays clear because AppendFraction writes a denominator
// after every numerator.
std::vector<std::uint8_t> SerializeIsoGainMapMetadata(GainMapMetadata const& metadata) {
    std::vector<std::uint8_t> bytes = IsoGainMapVersion();
    bytes.push_back(static_cast<std::uint8_t>((metadata.multichannel ? multichannelFlag : 0) |
                                              (metadata.useBaseColourSpace ? baseColourSpaceFlag : 0)));
    AppendFraction(bytes, metadata.hdrCapacityMin, false);
    AppendFraction(bytes, metadata.hdrCapacityMax, false);
    std::size_t const channels = metadata.multichannel ? 3 : 1;
    for (std::size_t channel = 0; channel < channels; ++channel) {
        AppendFraction(bytes, metadata.gainMapMin[channel], true);
        AppendFraction(bytes, metadata.gainMapMax[channel], true);
        AppendFraction(bytes, metadata.gamma[channel], false);
        AppendFraction(bytes, metadata.offsetSdr[channel], true);
        AppendFraction(bytes, metadata.offsetHdr[channel], true);
    }
    return bytes;
}

std::vector<std::uint8_t> IsoGainMapVersion() {
    // Two big-endian 16-bit zeros: the minimum version and the writer version that
    // ParseIsoGainMapMetadata reads first.
    return {0, 0, 0, 0};
}

} // namespace HEIC
