#include "imageoutput/JpegHuffmanTables.hpp"

#include "common/FreeCoreLoop.hpp"
#include "imageoutput/JpegErrorJump.hpp"
#include "imageoutput/JpegRestartBands.hpp"
#include "imageoutput/JpegSymbolCounts.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace HEIC {

namespace {

// The markers a reader needs from the source before its frame, except a JFIF marker, which the target
// writes itself when it writes one.
void KeepMarkers(j_decompress_ptr source) {
    jpeg_save_markers(source, JPEG_COM, 0xFFFF);
    for (int app = 0; app < 16; ++app) {
        jpeg_save_markers(source, JPEG_APP0 + app, 0xFFFF);
    }
}

void CopyMarkers(j_decompress_ptr source, j_compress_ptr target) {
    for (jpeg_saved_marker_ptr marker = source->marker_list; marker != nullptr; marker = marker->next) {
        bool const jfif = marker->marker == JPEG_APP0 && marker->data_length >= 5 &&
                          std::equal(marker->data, marker->data + 5, "JFIF");
        if (!(jfif && target->write_JFIF_header)) {
            jpeg_write_marker(target, marker->marker, marker->data, marker->data_length);
        }
    }
}

// The optimal tables of a picture's counts, for the slots its components use.
struct OptimalTables {
    std::array<std::optional<JHUFF_TBL>, NUM_HUFF_TBLS> dc;
    std::array<std::optional<JHUFF_TBL>, NUM_HUFF_TBLS> ac;
};

bool MakeTable(JpegSymbolCounts::Counts const& counts, std::optional<JHUFF_TBL>& table) {
    if (std::all_of(counts.begin(), counts.end(), [](long n) { return n == 0; })) {
        return true;
    }
    return MakeOptimalTable(counts, table.emplace());
}

std::optional<OptimalTables> MakeTables(JpegSymbolCounts const& counts) {
    OptimalTables tables;
    for (std::size_t slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
        if (!MakeTable(counts.dc[slot], tables.dc[slot]) || !MakeTable(counts.ac[slot], tables.ac[slot])) {
            return std::nullopt;
        }
    }
    return tables;
}

void UseTables(std::array<std::optional<JHUFF_TBL>, NUM_HUFF_TBLS> const& tables, JHUFF_TBL** slots,
               j_compress_ptr target) {
    for (std::size_t slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
        if (!tables[slot]) {
            continue;
        }
        if (slots[slot] == nullptr) {
            slots[slot] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(target));
        }
        *slots[slot] = *tables[slot];
    }
}

// What a transcoding does between reading the source's coefficients and finishing: count them, or write them
// with the given tables (libjpeg's own optimal ones without).
struct BandWork {
    JpegSymbolCounts* counts = nullptr;
    OptimalTables const* tables = nullptr;
    std::uint32_t restartInterval = 0;
    bool keepMarkers = true;
};

// Only C objects live here, so that a jump back from libjpeg skips nothing that needs destroying; the
// output buffer, which libjpeg allocates, is the caller's to free also after a failure. Without work the
// picture is written whole with libjpeg's own optimal tables.
bool Transcode(std::span<std::uint8_t const> jpeg, BandWork const& work, unsigned char** output,
               unsigned long* outputSize) {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    JpegErrorJump errors{};
    source.err = target.err = JumpOnJpegError(errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        return false;
    }
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (work.keepMarkers) {
        KeepMarkers(&source);
    }
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* const coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    if (work.counts != nullptr) {
        CountScanSymbols(&source, coefficients, &target, *work.counts);
    } else {
        target.write_JFIF_header = source.saw_JFIF_marker;
        target.optimize_coding = work.tables == nullptr;
        target.restart_interval = work.restartInterval;
        if (work.tables != nullptr) {
            UseTables(work.tables->dc, target.dc_huff_tbl_ptrs, &target);
            UseTables(work.tables->ac, target.ac_huff_tbl_ptrs, &target);
        }
        jpeg_mem_dest(&target, output, outputSize);
        jpeg_write_coefficients(&target, coefficients);
        if (work.keepMarkers) {
            CopyMarkers(&source, &target);
        }
        jpeg_finish_compress(&target);
    }
    jpeg_finish_decompress(&source);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return true;
}

struct FreeOutput {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

std::optional<std::vector<std::uint8_t>> TranscodeToBytes(std::span<std::uint8_t const> jpeg,
                                                          BandWork const& work) {
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool const transcoded = Transcode(jpeg, work, &output, &outputSize);
    std::unique_ptr<unsigned char, FreeOutput> const owned(output);
    if (!transcoded) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(output, output + outputSize);
}

// The bands' symbols counted, tables made for the whole picture, and each band coded with them on the free
// cores; its coefficients are read twice, so that no band's are kept from one pass to the next.
std::optional<std::vector<std::uint8_t>> TranscodeBands(JpegRestartBands const& cut,
                                                        FreeCoreLoop const& cores) {
    std::size_t const count = cut.bands.size();
    std::vector<JpegSymbolCounts> counts(count);
    std::vector<char> counted(count);
    cores.Run(count, [&](std::size_t index) {
        unsigned char* none = nullptr;
        unsigned long noSize = 0;
        counted[index] = Transcode(cut.bands[index], {&counts[index], nullptr, 0, false}, &none, &noSize);
    });
    if (std::find(counted.begin(), counted.end(), 0) != counted.end()) {
        return std::nullopt;
    }
    for (std::size_t index = 1; index < count; ++index) {
        counts.front() += counts[index];
    }
    std::optional<OptimalTables> const tables = MakeTables(counts.front());
    if (!tables) {
        return std::nullopt;
    }
    std::vector<std::optional<std::vector<std::uint8_t>>> coded(count);
    cores.Run(count, [&](std::size_t index) {
        coded[index] = TranscodeToBytes(cut.bands[index], {nullptr, &*tables, cut.mcusPerBand, index == 0});
    });
    JpegRestartBands joined{{}, cut.mcusPerBand, cut.height};
    for (std::optional<std::vector<std::uint8_t>>& band : coded) {
        if (!band) {
            return std::nullopt;
        }
        joined.bands.push_back(std::move(*band));
    }
    return JoinAtRestartMarkers(joined);
}

} // namespace

std::optional<std::vector<std::uint8_t>> WithOptimalHuffmanTables(std::span<std::uint8_t const> jpeg) {
    // A picture coded in bands is transcoded in them where cores are free, and keeps its restart markers.
    if (std::optional<JpegRestartBands> const cut = CutAtRestartMarkers(jpeg); cut && cut->bands.size() > 1) {
        FreeCoreLoop const cores(std::min(cut->bands.size(), jpegBandThreads));
        if (cores.GetThreads() > 1) {
            if (std::optional<std::vector<std::uint8_t>> joined = TranscodeBands(*cut, cores)) {
                return joined;
            }
        }
    }
    return TranscodeToBytes(jpeg, {});
}

std::vector<std::uint8_t> WithOwnHuffmanTables(std::span<std::uint8_t const> jpeg) {
    std::optional<std::vector<std::uint8_t>> optimized = WithOptimalHuffmanTables(jpeg);
    return optimized ? std::move(*optimized) : std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
}

} // namespace HEIC
