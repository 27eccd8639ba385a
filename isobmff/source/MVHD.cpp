/*
 * Reads the movie-wide header: times, rate, volume, matrix and the next track ID. The fields sit
 * at fixed places after the times, so ReadPayload also has to consume the gaps it does not store.
 * Rate and volume are kept and shown as raw integers, with no fixed-point conversion.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/MVHD.hpp>

#include "HeaderTimes.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class MVHD::IMPL {
public:
    HeaderTimes times;
    uint32_t rate = 0;
    uint16_t volume = 0;
    Matrix matrix;
    uint32_t nextTrackID = 0;
};

MVHD::MVHD(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

MVHD::~MVHD() = default;

void MVHD::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // Needs the version, so it can only follow the FullBox read.
    impl->times = ReadHeaderTimes(stream, GetVersion());
    impl->rate = stream.ReadU32BE();
    impl->volume = stream.ReadU16BE();
    // These three reads skip 2 + 4 + 4 = 10 bytes between volume and matrix. Without them the
    // matrix would be taken from the wrong offset.
    stream.ReadU16BE();
    stream.ReadU32BE();
    stream.ReadU32BE();
    impl->matrix = stream.ReadTransformMatrix();
    // Skips another 6 * 4 = 24 bytes, which puts the stream at the next track ID.
    for (int i = 0; i < 6; ++i) {
        stream.ReadU32BE();
    }
    impl->nextTrackID = stream.ReadU32BE();
}

DisplayableObject::Properties MVHD::PropertyList() const {
    auto properties = FullBox::PropertyList();
    AppendHeaderTimes(properties, impl->times);
    properties.insert(properties.end(), {{"Rate", Text::Number(impl->rate)},
                                         {"Volume", Text::Number(impl->volume)},
                                         {"Matrix", impl->matrix.DescriptionText()},
                                         {"Next track ID", Text::Number(impl->nextTrackID)}});
    return properties;
}

uint64_t MVHD::GetCreationTime() const {
    return impl->times.creationTime;
}
uint64_t MVHD::GetModificationTime() const {
    return impl->times.modificationTime;
}
uint32_t MVHD::GetTimescale() const {
    return impl->times.timescale;
}
uint64_t MVHD::GetDuration() const {
    return impl->times.duration;
}
uint32_t MVHD::GetRate() const {
    return impl->rate;
}
uint16_t MVHD::GetVolume() const {
    return impl->volume;
}
Matrix MVHD::GetMatrix() const {
    return impl->matrix;
}
uint32_t MVHD::GetNextTrackID() const {
    return impl->nextTrackID;
}
} // namespace ISOBMFF
