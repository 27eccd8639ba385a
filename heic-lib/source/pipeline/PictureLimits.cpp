/*
 * Turns away a picture whose references would cost too much, judging by declared sizes alone. The
 * list of references is folded into one entry per distinct item with a count, then pixels,
 * referenced bytes and stored bytes are summed over the entries and each sum is held against its
 * limit. The sums saturate, so a huge total cannot wrap round to a small one and pass. Each check
 * reports by throwing, so a normal return means that all of them held.
 */
#include "pipeline/PictureLimits.hpp"

#include "HEIC/File.hpp"
#include "HEIC/ImageInfo.hpp"
#include "items/ItemProperties.hpp"

#include <ISOBMFF/ISPE.hpp>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

// What one referenced item declares, and how often the picture references it.
struct ReferencedItem {
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
};

// An item without an `ispe` property counts as 0 pixels and so adds nothing to the sum. Widening
// the width first makes the product a 64-bit one.
std::uint64_t DeclaredPixels(File const& file, std::uint32_t itemID) {
    auto const size = FirstProperty<ISOBMFF::ISPE>(file.GetItemProperties(itemID));
    return size ? std::uint64_t{size->GetDisplayWidth()} * size->GetDisplayHeight() : 0;
}

// a * b + c, saturating instead of wrapping round: a sum past 64 bits is past every limit as well.
std::uint64_t AddTimes(std::uint64_t c, std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Tests for overflow by dividing, which cannot itself overflow: with c = 10 and a = 4, b fits
    // up to (most - 10) / 4. The test for a = 0 keeps the division defined, and the result is then
    // c.
    if (a != 0 && b > (most - c) / a) {
        return most;
    }
    return c + a * b;
}

// Each distinct item is looked up once, however often it is referenced.
std::map<std::uint32_t, ReferencedItem> CountReferences(File const& file,
                                                        std::vector<std::uint32_t> const& references) {
    std::map<std::uint32_t, ReferencedItem> items;
    for (std::uint32_t const itemID : references) {
        // An ID seen before keeps its entry, so a repeat only raises the count.
        auto [entry, added] = items.try_emplace(itemID);
        if (added) {
            entry->second.pixels = DeclaredPixels(file, itemID);
            entry->second.bytes = file.GetItemDataSize(itemID);
            CheckImagePixels(entry->second.pixels);
        }
        ++entry->second.count;
    }
    return items;
}

void CheckReferencedBytes(std::uint64_t referenced) {
    if (referenced > maxPictureCodedBytes) {
        throw std::runtime_error("Picture references " + std::to_string(referenced) +
                                 " bytes of coded data, more than the limit of " +
                                 std::to_string(maxPictureCodedBytes) + " bytes");
    }
}

// Items over the same bytes count separately here: two items of 600 bytes each in a file of 1000
// bytes make 1200 and are refused.
void CheckStoredBytes(std::uint64_t stored, std::uint64_t fileSize) {
    if (stored > fileSize) {
        throw std::runtime_error("Picture's items hold " + std::to_string(stored) +
                                 " bytes, more than the file's " + std::to_string(fileSize) + " bytes");
    }
}

} // namespace

void CheckPictureReferences(File const& file, std::uint32_t itemID,
                            std::vector<std::uint32_t> const& references) {
    // Comes first, so that the loop over the references below is bounded.
    if (references.size() > maxPictureReferences) {
        throw std::runtime_error("Picture of " + std::to_string(references.size()) +
                                 " references exceeds the limit of " + std::to_string(maxPictureReferences) +
                                 " references");
    }
    CheckImagePixels(DeclaredPixels(file, itemID));
    std::uint64_t pixels = 0, referenced = 0, stored = 0;
    for (auto const& [referencedID, item] : CountReferences(file, references)) {
        // A 512 x 512 item of 1000 bytes referenced 48 times adds 12582912 pixels and 48000
        // referenced bytes, but only 1000 stored bytes.
        pixels = AddTimes(pixels, item.pixels, item.count);
        referenced = AddTimes(referenced, item.bytes, item.count);
        stored = AddTimes(stored, item.bytes, 1);
    }
    CheckImagePixels(pixels);
    CheckReferencedBytes(referenced);
    CheckStoredBytes(stored, file.GetFileSize());
}

} // namespace HEIC
