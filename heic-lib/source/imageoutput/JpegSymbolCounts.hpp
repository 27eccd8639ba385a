#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace HEIC {

// How often each Huffman symbol of a baseline scan occurs, per table slot: what libjpeg's optimizing pass
// gathers, counted here so that the counts of several bands of one picture add up to the picture's. libjpeg
// keeps its own counting and table making internal.
struct JpegSymbolCounts {
    // 256 symbols and the code point that keeps any code from being all ones.
    using Counts = std::array<long, 257>;
    std::array<Counts, NUM_HUFF_TBLS> dc{};
    std::array<Counts, NUM_HUFF_TBLS> ac{};

    JpegSymbolCounts& operator+=(JpegSymbolCounts const& other);
};

// Counts the symbols the coefficients of source's single interleaved scan are coded with from one restart
// to the end, in the table slots target assigns its components (dummy blocks at the right and bottom edges
// as libjpeg writes them: the DC of the block before, no AC).
void CountScanSymbols(j_decompress_ptr source, jvirt_barray_ptr* coefficients, j_compress_ptr target,
                      JpegSymbolCounts& counts);

// The optimal table for these counts made as libjpeg makes it (codes of at most 16 bits); false when the
// counts give codes too long for its length limiting.
bool MakeOptimalTable(JpegSymbolCounts::Counts counts, JHUFF_TBL& table);

} // namespace HEIC
