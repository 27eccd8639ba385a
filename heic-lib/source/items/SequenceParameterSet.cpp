#include "items/SequenceParameterSet.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace HEIC {

namespace {

// Thrown inside the reader on bytes that do not make a sequence parameter set; Read turns it into nothing.
struct Malformed {};

void Require(bool condition) {
    if (!condition) {
        throw Malformed{};
    }
}

// The payload without its emulation prevention bytes: a 3 after two zero bytes only keeps the payload from
// looking like a start code.
std::vector<std::uint8_t> PayloadOf(std::vector<std::uint8_t> const& unit, std::size_t headerBytes) {
    std::vector<std::uint8_t> payload;
    payload.reserve(unit.size());
    int zeros = 0;
    for (std::size_t i = headerBytes; i < unit.size(); ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        payload.push_back(unit[i]);
    }
    return payload;
}

// Reads bits most significant first, and Exp-Golomb codes; never past the end.
class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> const& bytes) : bytes(bytes) {}

    std::uint32_t Bits(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            Require(position < bytes.size() * 8);
            value = value << 1 | ((bytes[position / 8] >> (7 - position % 8)) & 1u);
            ++position;
        }
        return value;
    }

    bool Flag() { return Bits(1) != 0; }

    void Skip(unsigned count) {
        Require(count <= bytes.size() * 8 - position);
        position += count;
    }

    // ue(v), at most 32 bits of value: longer codes are malformed in every field read here.
    std::uint32_t Unsigned() {
        unsigned zeros = 0;
        while (!Flag()) {
            Require(++zeros < 32);
        }
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Bits(zeros));
    }

    // ue(v) that may not exceed largest.
    std::uint32_t Unsigned(std::uint32_t largest) {
        std::uint32_t const value = Unsigned();
        Require(value <= largest);
        return value;
    }

    // se(v): skipped only, its value is never needed.
    void SkipSigned() { static_cast<void>(Unsigned()); }

private:
    std::vector<std::uint8_t> const& bytes;
    std::size_t position = 0;
};

// The general profile fields less their first byte: 32 compatibility flags, 4 source flags and 44 bits of
// constraints; a sub-layer's profile takes 88 bits with its first byte, its level 8.
constexpr unsigned generalProfileBits = 8 + 80, levelBits = 8;

void SkipProfileTierLevel(BitReader& reader, unsigned maxSubLayersMinus1) {
    reader.Skip(generalProfileBits + levelBits);
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.Flag();
        levelPresent[i] = reader.Flag();
    }
    if (maxSubLayersMinus1 > 0) {
        reader.Skip(2 * (8 - maxSubLayersMinus1));
    }
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        reader.Skip((profilePresent[i] ? generalProfileBits : 0) + (levelPresent[i] ? levelBits : 0));
    }
}

void SkipScalingListData(BitReader& reader) {
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
        for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!reader.Flag()) {
                reader.Unsigned(matrixId);
                continue;
            }
            unsigned const coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                reader.SkipSigned();
            }
            for (unsigned i = 0; i < coefficients; ++i) {
                reader.SkipSigned();
            }
        }
    }
}

// The delta POCs of one short-term reference picture set, before and after the current picture; a set
// predicted from the one before it needs them to know how many flags it carries.
struct ReferenceSet {
    std::vector<std::int64_t> before;
    std::vector<std::int64_t> after;

    std::size_t Count() const { return before.size() + after.size(); }
};

// Bounds that keep hostile sets small: a picture has at most 16 references, and POC deltas fit in 16 bits.
constexpr std::size_t mostReferences = 16;
constexpr std::uint32_t largestPocDelta = (1u << 15) - 1;

std::vector<std::int64_t> ExplicitDeltas(BitReader& reader, std::uint32_t count, std::int64_t sign) {
    std::vector<std::int64_t> deltas;
    std::int64_t poc = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        poc += sign * (std::int64_t{reader.Unsigned(largestPocDelta)} + 1);
        reader.Skip(1);
        deltas.push_back(poc);
    }
    return deltas;
}

// The set predicted from reference by deltaRps: each of the reference's pictures (and the reference's own
// picture, last) is kept at its delta plus deltaRps where its use_delta flag says so, sorted as the
// explicit sets are (nearest first on either side).
ReferenceSet PredictedSet(BitReader& reader, ReferenceSet const& reference) {
    bool const negative = reader.Flag();
    std::int64_t const magnitude = std::int64_t{reader.Unsigned(largestPocDelta)} + 1;
    std::int64_t const deltaRps = negative ? -magnitude : magnitude;
    std::vector<std::int64_t> candidates(reference.before);
    candidates.insert(candidates.end(), reference.after.begin(), reference.after.end());
    candidates.push_back(0);
    ReferenceSet set;
    for (std::int64_t const delta : candidates) {
        bool const used = reader.Flag();
        bool const kept = used || reader.Flag();
        std::int64_t const poc = delta + deltaRps;
        if (kept && poc != 0) {
            (poc < 0 ? set.before : set.after).push_back(poc);
        }
    }
    std::sort(set.before.begin(), set.before.end(), std::greater<>());
    std::sort(set.after.begin(), set.after.end());
    Require(set.Count() <= mostReferences);
    return set;
}

ReferenceSet ReadReferenceSet(BitReader& reader, std::vector<ReferenceSet> const& earlier) {
    if (!earlier.empty() && reader.Flag()) {
        return PredictedSet(reader, earlier.back());
    }
    std::uint32_t const before = reader.Unsigned(mostReferences);
    std::uint32_t const after = reader.Unsigned(mostReferences - before);
    ReferenceSet set;
    set.before = ExplicitDeltas(reader, before, -1);
    set.after = ExplicitDeltas(reader, after, 1);
    return set;
}

void SkipReferenceSets(BitReader& reader) {
    std::uint32_t const count = reader.Unsigned(64);
    std::vector<ReferenceSet> sets;
    for (std::uint32_t i = 0; i < count; ++i) {
        sets.push_back(ReadReferenceSet(reader, sets));
    }
}

void SkipLongTermReferences(BitReader& reader, unsigned pocLsbBits) {
    if (!reader.Flag()) {
        return;
    }
    std::uint32_t const count = reader.Unsigned(32);
    for (std::uint32_t i = 0; i < count; ++i) {
        reader.Skip(pocLsbBits + 1);
    }
}

void SkipPcm(BitReader& reader) {
    if (!reader.Flag()) {
        return;
    }
    reader.Skip(8);
    reader.Unsigned();
    reader.Unsigned();
    reader.Skip(1);
}

// The video usability information up to its signal type: aspect ratio, overscan, then the range and the
// colour description.
void ReadSignalType(BitReader& reader, SequenceParameterSet& parameters) {
    constexpr std::uint32_t extendedAspectRatio = 255;
    if (reader.Flag() && reader.Bits(8) == extendedAspectRatio) {
        reader.Skip(32);
    }
    if (reader.Flag()) {
        reader.Skip(1);
    }
    if (!reader.Flag()) {
        return;
    }
    reader.Skip(3);
    parameters.range = reader.Flag() ? ColourRange::Full : ColourRange::Limited;
    if (reader.Flag()) {
        reader.Skip(16);
        parameters.matrixCoefficients = static_cast<std::uint8_t>(reader.Bits(8));
    }
}

SequenceParameterSet ReadPayload(BitReader& reader) {
    SequenceParameterSet parameters;
    reader.Skip(4);
    unsigned const maxSubLayersMinus1 = reader.Bits(3);
    Require(maxSubLayersMinus1 < 7);
    reader.Skip(1);
    SkipProfileTierLevel(reader, maxSubLayersMinus1);
    reader.Unsigned(15);
    parameters.chromaFormat = static_cast<std::uint8_t>(reader.Unsigned(3));
    if (parameters.chromaFormat == 3) {
        reader.Skip(1);
    }
    parameters.width = reader.Unsigned();
    parameters.height = reader.Unsigned();
    if (reader.Flag()) {
        for (int side = 0; side < 4; ++side) {
            reader.Unsigned();
        }
    }
    parameters.bitDepth = static_cast<std::uint8_t>(8 + reader.Unsigned(8));
    reader.Unsigned(8);
    unsigned const pocLsbBits = 4 + reader.Unsigned(12);
    bool const orderingForEachSubLayer = reader.Flag();
    for (unsigned i = orderingForEachSubLayer ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        for (int field = 0; field < 3; ++field) {
            reader.Unsigned();
        }
    }
    for (int field = 0; field < 6; ++field) {
        reader.Unsigned();
    }
    if (reader.Flag() && reader.Flag()) {
        SkipScalingListData(reader);
    }
    reader.Skip(2);
    SkipPcm(reader);
    SkipReferenceSets(reader);
    SkipLongTermReferences(reader, pocLsbBits);
    reader.Skip(2);
    if (reader.Flag()) {
        ReadSignalType(reader, parameters);
    }
    return parameters;
}

} // namespace

std::optional<SequenceParameterSet> SequenceParameterSet::Read(std::vector<std::uint8_t> const& unit) {
    // The NAL unit header: forbidden bit, type (6 bits), layer (6 bits), temporal ID (3 bits).
    if (unit.size() < 2 || (unit[0] & 0x80) != 0 || (unit[0] >> 1 & 0x3F) != 33 || (unit[0] & 1) != 0 ||
        (unit[1] >> 3) != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> const payload = PayloadOf(unit, 2);
    BitReader reader(payload);
    try {
        return ReadPayload(reader);
    } catch (Malformed const&) {
        return std::nullopt;
    }
}

} // namespace HEIC
