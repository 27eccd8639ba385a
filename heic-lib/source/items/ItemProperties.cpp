#include "items/ItemProperties.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "items/SequenceParameterSet.hpp"

#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/COLR.hpp>

#include <cmath>

namespace HEIC {

namespace {

// One side of a clean aperture: its size and offset of the centre as fractions.
struct ApertureSide {
    double size;
    double centreOffset;
};

// The pixels [first, first + count) of a side of `extent` pixels, rounded as viewers round them; count 0
// when the aperture does not fall inside the side.
std::pair<std::int64_t, std::int64_t> Crop(ApertureSide const& side, std::uint32_t extent) {
    std::int64_t const count = std::llround(side.size);
    std::int64_t first = static_cast<std::int64_t>(
        std::floor(side.centreOffset + (extent - 1.0) / 2.0 - (side.size - 1.0) / 2.0));
    std::int64_t last = first + count - 1;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, std::int64_t{extent} - 1);
    return {first, last >= first ? last - first + 1 : 0};
}

// The range of an HEVC stream that states none. HEVC infers limited range then, and the writers that state
// nothing at all (the Nokia HEIF writer: no colour property, no video usability information) store
// studio-range samples, which libheif reads as limited too. The full range the MIAF documents give a coded
// image without a colour property would wash those pictures out.
constexpr ColourRange unstatedStreamRange = ColourRange::Limited;

} // namespace

void ReadDeclaredColour(PropertyList const& properties, ImageInfo& info) {
    for (auto const& property : properties) {
        auto const colour = std::dynamic_pointer_cast<ISOBMFF::COLR>(property);
        if (!colour || colour->GetColourType() != "nclx") {
            continue;
        }
        info.colourRange = colour->GetFullRangeFlag() ? ColourRange::Full : ColourRange::Limited;
        info.colourMatrix = FromFFmpeg(static_cast<AVColorSpace>(colour->GetMatrixCoefficients()));
        info.colourTransfer = static_cast<ColourTransfer>(colour->GetTransferCharacteristics());
        return;
    }
}

void ReadStatedColour(std::vector<std::uint8_t> const& sequenceParameterSet, ImageInfo& info) {
    std::optional<SequenceParameterSet> const stated = SequenceParameterSet::Read(sequenceParameterSet);
    if (!stated) {
        return;
    }
    if (info.colourRange == ColourRange::Unspecified) {
        info.colourRange = stated->range != ColourRange::Unspecified ? stated->range : unstatedStreamRange;
    }
    if (info.colourMatrix == ColourMatrix::Unspecified) {
        info.colourMatrix = FromFFmpeg(static_cast<AVColorSpace>(stated->matrixCoefficients));
    }
}

ColourMatrix ComposedMatrix(ColourMatrix declared, ColourMatrix decoded) {
    return declared == ColourMatrix::Unspecified || declared == ColourMatrix::RGB ? decoded : declared;
}

CropRectangle ReadCleanAperture(PropertyList const& properties, std::uint32_t width, std::uint32_t height) {
    CropRectangle const whole{0, 0, width, height};
    for (auto const& property : properties) {
        if (!property || property->GetName() != "clap") {
            continue;
        }
        // ISO/IEC 14496-12: width, height, horizontal and vertical centre offsets as numerator and
        // denominator, the offsets signed.
        std::vector<std::uint8_t> const payload = property->GetPayload();
        if (payload.size() < 32) {
            return whole;
        }
        ISOBMFF::BinaryDataStream stream(payload);
        std::uint32_t fields[8];
        for (std::uint32_t& field : fields) {
            field = stream.ReadU32BE();
        }
        if (fields[1] == 0 || fields[3] == 0 || fields[5] == 0 || fields[7] == 0) {
            return whole;
        }
        ApertureSide const horizontal{static_cast<double>(fields[0]) / fields[1],
                                      static_cast<double>(static_cast<std::int32_t>(fields[4])) / fields[5]};
        ApertureSide const vertical{static_cast<double>(fields[2]) / fields[3],
                                    static_cast<double>(static_cast<std::int32_t>(fields[6])) / fields[7]};
        auto const [left, cropWidth] = Crop(horizontal, width);
        auto const [top, cropHeight] = Crop(vertical, height);
        if (cropWidth == 0 || cropHeight == 0) {
            return whole;
        }
        return {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                static_cast<std::uint32_t>(cropWidth), static_cast<std::uint32_t>(cropHeight)};
    }
    return whole;
}

} // namespace HEIC
