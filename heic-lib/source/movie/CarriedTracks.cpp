/*
 * Works out which tracks of a source movie the rewritten movie lacks and prepares copies of them
 * for it. A track is carried when its handler is neither video nor sound and the written movie has
 * no track with its sample entry type. CarryDataTracks chooses and collects, leaving both movies
 * unchanged, and AddTracks then puts the result into the written one. In between, the caller has
 * to shift the chunk offsets, which count from the start of the collected samples, to where those
 * samples land in the file. Box fields go through Read and Write, which throw beyond the end of a
 * payload.
 */
#include "movie/CarriedTracks.hpp"

#include "movie/TrackBoxes.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace HEIC {

namespace {

// Version and flags, then the entry count, of every sample table box.
constexpr std::size_t tableHeaderSize = 8;

[[noreturn]] void Damaged() {
    throw std::runtime_error("The movie header is damaged");
}

// Big-endian, as movie boxes store numbers: the bytes 00 00 02 58 read as 600. The bounds check
// turns a table shorter than its entry count into an exception, which CarryDataTracks catches
// while it prepares a track.
std::uint64_t Read(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::size_t width) {
    if (bytes.size() < offset + width) {
        Damaged();
    }
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = value << 8 | bytes[offset + index];
    }
    return value;
}

void Write(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
    if (bytes.size() < offset + width) {
        Damaged();
    }
    // The lowest byte goes in last place, so the loop runs backwards while value shifts down.
    for (std::size_t index = width; index-- > 0;) {
        bytes[offset + index] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

void Append(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t width) {
    // Write does not grow the vector, so the room has to be made first.
    bytes.resize(bytes.size() + width);
    Write(bytes, bytes.size() - width, width, value);
}

MovieBox const& Child(MovieBox const& box, std::string_view type) {
    MovieBox const* child = box.FindChild(type);
    if (!child) {
        Damaged();
    }
    return *child;
}

// FindChild hands out const boxes only, so the overload for changing a box searches the children
// itself.
MovieBox& Child(MovieBox& box, std::string_view type) {
    auto const child = std::find_if(box.children.begin(), box.children.end(),
                                    [type](MovieBox const& candidate) { return candidate.type == type; });
    if (child == box.children.end()) {
        Damaged();
    }
    return *child;
}

// The pointers lead into movie.children and hold only as long as that vector is not changed.
std::vector<MovieBox const*> Tracks(MovieBox const& movie) {
    std::vector<MovieBox const*> tracks;
    for (MovieBox const& child : movie.children) {
        if (child.type == "trak") {
            tracks.push_back(&child);
        }
    }
    return tracks;
}

// The first entry follows the 8-byte table header: 4 bytes of entry size, then its four-character
// type at offset 12, hence the minimum of 16 bytes. The result is empty for a track without a
// sample description or without entries.
std::string SampleEntryType(MovieBox const& track) {
    MovieBox const* table = SampleTable(track);
    MovieBox const* description = table ? table->FindChild("stsd") : nullptr;
    if (!description || Read(description->payload, 4, 4) == 0 || description->payload.size() < 16) {
        return "";
    }
    return std::string(reinterpret_cast<char const*>(description->payload.data() + 12), 4);
}

// The movie header's time scale, in which track durations and edits count.
std::uint32_t MovieTimeScale(MovieBox const& movie) {
    MovieBox const& header = Child(movie, "mvhd");
    // Version 1 stores the two times before the scale in 8 bytes each, so the scale sits at 4 + 16
    // = 20 instead of 4 + 8 = 12.
    bool const wide = Read(header.payload, 0, 1) == 1;
    return static_cast<std::uint32_t>(Read(header.payload, wide ? 20 : 12, 4));
}

bool IsMuxedMedia(std::string const& handler) {
    return handler == "vide" || handler == "soun";
}

// The written track that stands for each source track of video or sound: the n-th of its handler type.
std::map<std::uint32_t, std::uint32_t> MuxedTrackIDs(MovieBox const& source, MovieBox const& written) {
    std::map<std::string, std::vector<std::uint32_t>> writtenByHandler;
    for (MovieBox const* track : Tracks(written)) {
        writtenByHandler[HandlerType(*track)].push_back(TrackID(*track).value_or(0));
    }
    std::map<std::string, std::size_t> seen;
    std::map<std::uint32_t, std::uint32_t> ids;
    for (MovieBox const* track : Tracks(source)) {
        std::string const handler = HandlerType(*track);
        // The count goes up before the checks, so a source track without an ID still takes its
        // place and later tracks pair with the right ones. The second sound track of the source
        // maps to the second one written, and to nothing if only one was written.
        std::size_t const order = seen[handler]++;
        if (IsMuxedMedia(handler) && order < writtenByHandler[handler].size() && TrackID(*track)) {
            ids[*TrackID(*track)] = writtenByHandler[handler][order];
        }
    }
    return ids;
}

// The size of every chunk: the sizes of its samples, which the sample-to-chunk table assigns in runs.
std::vector<std::uint64_t> ChunkSizes(MovieBox const& table, std::size_t chunkCount) {
    std::vector<std::uint8_t> const& sizes = Child(table, "stsz").payload;
    std::uint64_t const commonSize = Read(sizes, 4, 4);
    std::uint64_t const sampleCount = Read(sizes, 8, 4);
    std::vector<std::uint8_t> const& runs = Child(table, "stsc").payload;
    std::uint64_t const runCount = Read(runs, 4, 4);
    std::vector<std::uint64_t> chunks(chunkCount, 0);
    std::uint64_t sample = 0;
    for (std::uint64_t run = 0; run < runCount; ++run) {
        std::uint64_t const first = Read(runs, tableHeaderSize + 12 * run, 4);
        std::uint64_t const next =
            run + 1 < runCount ? Read(runs, tableHeaderSize + 12 * (run + 1), 4) : chunkCount + 1;
        std::uint64_t const perChunk = Read(runs, tableHeaderSize + 12 * run + 4, 4);
        // Chunks are numbered from 1 and runs must not go backwards or past the last chunk,
        // otherwise chunk - 1 below would index outside chunks.
        if (first == 0 || next < first || next > chunkCount + 1) {
            Damaged();
        }
        for (std::uint64_t chunk = first; chunk < next; ++chunk) {
            for (std::uint64_t index = 0; index < perChunk; ++index, ++sample) {
                if (sample >= sampleCount) {
                    Damaged();
                }
                // A common size other than 0 applies to every sample, and the table of single
                // sizes is then not consulted.
                chunks[chunk - 1] += commonSize != 0 ? commonSize : Read(sizes, 12 + 4 * sample, 4);
            }
        }
    }
    return chunks;
}

std::vector<std::uint64_t> ChunkOffsets(MovieBox const& table) {
    MovieBox const* wide = table.FindChild("co64");
    MovieBox const& offsets = wide ? *wide : Child(table, "stco");
    std::size_t const width = wide ? 8 : 4;
    std::uint64_t const count = Read(offsets.payload, 4, 4);
    std::vector<std::uint64_t> chunks;
    // Nothing is reserved from count, so a count larger than the table ends at the first read past
    // the payload.
    for (std::uint64_t chunk = 0; chunk < count; ++chunk) {
        chunks.push_back(Read(offsets.payload, tableHeaderSize + width * chunk, width));
    }
    return chunks;
}

// Gives the track's chunks their places in the added media data, after what is there already.
void MoveChunks(MovieBox& track, CarriedTracks& carried) {
    MovieBox& table = Child(Child(Child(track, "mdia"), "minf"), "stbl");
    // Offsets and sizes are both read before the old offset table is removed below, since
    // ChunkSizes needs the chunk count from it.
    std::vector<std::uint64_t> const offsets = ChunkOffsets(table);
    std::vector<std::uint64_t> const sizes = ChunkSizes(table, offsets.size());
    MovieBox moved{"co64", {0, 0, 0, 0}, {}, false};
    Append(moved.payload, offsets.size(), 4);
    for (std::size_t chunk = 0; chunk < offsets.size(); ++chunk) {
        // The chunk starts where the samples collected so far end. Two chunks of 100 and 50 bytes
        // in an empty carried get the offsets 0 and 100 and leave samplesSize at 150, while
        // samples keeps their old places in the source for copying.
        Append(moved.payload, carried.samplesSize, 8);
        carried.samples.push_back({"mdat", offsets[chunk], sizes[chunk]});
        carried.samplesSize += sizes[chunk];
    }
    table.RemoveChildren("stco");
    table.RemoveChildren("co64");
    table.children.push_back(std::move(moved));
}

void SetTrackID(MovieBox& track, std::uint32_t id) {
    MovieBox& header = Child(track, "tkhd");
    // Creation and modification time stand before the ID and take 8 bytes each in version 1, 4
    // each in version 0.
    std::size_t const timesSize = Read(header.payload, 0, 1) == 1 ? 16 : 8;
    Write(header.payload, 4 + timesSize, 4, id);
}

// A duration of 6000 at scale 600 becomes 10000 at scale 1000, and fractions are cut off. A source
// scale of 0 leaves the duration as it is, which avoids a division by zero. The product is formed
// in floating point because it may exceed 64 bits.
std::uint64_t Rescaled(std::uint64_t duration, std::uint32_t from, std::uint32_t to) {
    return from == 0 ? duration : static_cast<std::uint64_t>(static_cast<long double>(duration) * to / from);
}

// Track durations and edit lengths count in the movie's time scale, which the muxer chose anew.
void RescaleDurations(MovieBox& track, std::uint32_t from, std::uint32_t to) {
    MovieBox& header = Child(track, "tkhd");
    bool const wide = Read(header.payload, 0, 1) == 1;
    std::size_t const durationAt = wide ? 28 : 20;
    std::size_t const width = wide ? 8 : 4;
    Write(header.payload, durationAt, width, Rescaled(Read(header.payload, durationAt, width), from, to));
    MovieBox* edits = nullptr;
    for (MovieBox& child : track.children) {
        edits = child.type == "edts" ? &child : edits;
    }
    if (!edits) {
        return;
    }
    // MovieBox does not treat edts as a container, so its payload is still raw bytes: it is parsed
    // here, changed and written back below.
    std::vector<MovieBox> lists = MovieBox::ParseAll(edits->payload);
    for (MovieBox& list : lists) {
        if (list.type != "elst") {
            continue;
        }
        std::size_t const entryWidth = Read(list.payload, 0, 1) == 1 ? 8 : 4;
        std::uint64_t const count = Read(list.payload, 4, 4);
        for (std::uint64_t entry = 0; entry < count; ++entry) {
            std::size_t const at = tableHeaderSize + (2 * entryWidth + 4) * entry;
            // Only the entry's length is rescaled. The media time after it counts in the track's
            // own media time scale, which stays the same, and the last 4 bytes are the rate.
            Write(list.payload, at, entryWidth, Rescaled(Read(list.payload, at, entryWidth), from, to));
        }
    }
    edits->payload.clear();
    for (MovieBox const& list : lists) {
        list.AppendTo(edits->payload);
    }
}

// References to tracks the written movie does not hold are dropped, and a reference type left without
// any goes with them.
void RenumberReferences(MovieBox& track, std::map<std::uint32_t, std::uint32_t> const& ids) {
    auto const references = std::find_if(track.children.begin(), track.children.end(),
                                         [](MovieBox const& child) { return child.type == "tref"; });
    if (references == track.children.end()) {
        return;
    }
    std::vector<std::uint8_t> payload;
    // The payload of tref is a list of boxes, one for each reference type, and each holds nothing
    // but 32-bit track IDs.
    for (MovieBox reference : MovieBox::ParseAll(references->payload)) {
        std::vector<std::uint8_t> renumbered;
        for (std::size_t at = 0; at + 4 <= reference.payload.size(); at += 4) {
            auto const id = ids.find(static_cast<std::uint32_t>(Read(reference.payload, at, 4)));
            if (id != ids.end()) {
                Append(renumbered, id->second, 4);
            }
        }
        if (!renumbered.empty()) {
            reference.payload = std::move(renumbered);
            reference.AppendTo(payload);
        }
    }
    if (payload.empty()) {
        track.children.erase(references);
    } else {
        references->payload = std::move(payload);
    }
}

std::uint32_t LargestTrackID(MovieBox const& movie) {
    std::uint32_t largest = 0;
    for (MovieBox const* track : Tracks(movie)) {
        largest = std::max(largest, TrackID(*track).value_or(0));
    }
    return largest;
}

} // namespace

// Runs in three passes: choose the tracks and give out IDs, prepare each copy, then renumber
// references. The ID map joins the paired video and sound tracks with the carried ones, so that a
// carried track can refer to either kind.
CarriedTracks CarryDataTracks(MovieBox const& source, MovieBox const& written) {
    std::vector<std::string> writtenEntries;
    for (MovieBox const* track : Tracks(written)) {
        writtenEntries.push_back(SampleEntryType(*track));
    }
    std::map<std::uint32_t, std::uint32_t> ids = MuxedTrackIDs(source, written);
    std::vector<MovieBox const*> toCarry;
    for (MovieBox const* track : Tracks(source)) {
        std::string const entry = SampleEntryType(*track);
        // A track the muxer wrote itself (a timecode track it made from the video's tags, say) is kept once.
        if (!IsMuxedMedia(HandlerType(*track)) && TrackID(*track) &&
            std::find(writtenEntries.begin(), writtenEntries.end(), entry) == writtenEntries.end()) {
            toCarry.push_back(track);
            // The track is already in toCarry, so the first one gets the largest written ID plus
            // 1. A track left out later leaves a gap in the numbering, which does no harm.
            ids[*TrackID(*track)] = LargestTrackID(written) + static_cast<std::uint32_t>(toCarry.size());
        }
    }
    CarriedTracks carried;
    for (MovieBox const* sourceTrack : toCarry) {
        MovieBox track = *sourceTrack;
        // The preparation works on a copy of the result, so a track that fails halfway leaves no
        // sample ranges or size behind that would shift the tracks after it.
        CarriedTracks attempt = carried;
        try {
            MoveChunks(track, attempt);
            SetTrackID(track, ids.at(*TrackID(*sourceTrack)));
            RescaleDurations(track, MovieTimeScale(source), MovieTimeScale(written));
        } catch (std::runtime_error const&) {
            carried.leftOut.push_back(SampleEntryType(*sourceTrack));
            // Without its ID in the map, references from other tracks to this one are dropped.
            ids.erase(*TrackID(*sourceTrack));
            continue;
        }
        carried = std::move(attempt);
        carried.tracks.push_back(std::move(track));
    }
    // This waits until every track has been tried, because only then does ids hold just the tracks
    // that really go into the movie.
    for (MovieBox& track : carried.tracks) {
        RenumberReferences(track, ids);
    }
    return carried;
}

void AddTracks(MovieBox& written, std::vector<MovieBox> tracks) {
    for (MovieBox& track : tracks) {
        written.children.push_back(std::move(track));
    }
    // The header is looked up after the tracks are added, as push_back may move the children and
    // leave an earlier reference dangling.
    MovieBox& header = Child(written, "mvhd");
    // The next track ID ends the movie header.
    if (header.payload.size() < 4) {
        Damaged();
    }
    std::size_t const nextAt = header.payload.size() - 4;
    // An ID already further along is kept. With tracks 1 and 2 written, 3 and 4 carried and a
    // stored next ID of 3, the result is 5.
    std::uint64_t const next =
        std::max<std::uint64_t>(LargestTrackID(written) + 1, Read(header.payload, nextAt, 4));
    Write(header.payload, nextAt, 4, next);
}

} // namespace HEIC
