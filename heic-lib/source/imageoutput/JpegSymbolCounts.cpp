/*
 * Gathers Huffman statistics from quantized coefficients and makes code tables from them, as two
 * steps that can be run apart. CountScanSymbols walks a scan MCU by MCU, and CountBlock adds the
 * symbols that would code each block to the counts of its table slot. The counts of several parts
 * are summed with +=, then MakeOptimalTable turns one slot's counts into code lengths and a symbol
 * list. Counting must match the coder symbol for symbol, since a symbol counted zero times gets no
 * code.
 */
#include "imageoutput/JpegSymbolCounts.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace HEIC {

namespace {

// The coefficient of each position of the zigzag order in a block stored in natural order.
constexpr std::array<int, DCTSIZE2> zigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// An AC symbol has the number of zeros before a coefficient in its high four bits and the
// coefficient's bit length in the low four; these two have length 0 and carry no coefficient.
constexpr int endOfBlock = 0x00;
constexpr int sixteenZeros = 0xF0;
// Code lengths libjpeg's table making allows before limiting them to 16 bits.
constexpr int longestCode = 32;

// The bits the absolute value needs: 0 gives 0, -5 gives 3 and 255 gives 8.
int Magnitude(int value) {
    return std::bit_width(static_cast<unsigned>(std::abs(value)));
}

void CountBlock(JCOEF const* block, int& lastDc, JpegSymbolCounts::Counts& dc, JpegSymbolCounts::Counts& ac) {
    // DC is coded as the difference from the component's block before, so blocks must be counted
    // in coding order.
    ++dc[Magnitude(block[0] - lastDc)];
    lastDc = block[0];
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        int const coefficient = block[zigzag[k]];
        if (coefficient == 0) {
            ++run;
            continue;
        }
        // A symbol holds a run of 15 at most: 35 zeros before -5 count 0xF0 twice, then 0x33. This
        // waits for a nonzero coefficient, because zeros that reach the block's end take one end
        // of block instead.
        for (; run > 15; run -= 16) {
            ++ac[sixteenZeros];
        }
        ++ac[(run << 4) + Magnitude(coefficient)];
        run = 0;
    }
    if (run > 0) {
        ++ac[endOfBlock];
    }
}

// One component's blocks of one MCU: the real ones as they are coded, each dummy one as a repeated DC and an
// end of block.
void CountMcuBlocks(JBLOCKARRAY rows, jpeg_component_info const& component, bool lastColumn, bool lastRow,
                    JDIMENSION firstColumn, int& lastDc, JpegSymbolCounts::Counts& dc,
                    JpegSymbolCounts::Counts& ac) {
    int const columns = lastColumn ? component.last_col_width : component.MCU_width;
    int const realRows = lastRow ? component.last_row_height : component.MCU_height;
    for (int y = 0; y < component.MCU_height; ++y) {
        // Rows below the real ones are dummies throughout, and rows[y] is not read for them.
        int const real = y < realRows ? columns : 0;
        for (int x = 0; x < real; ++x) {
            CountBlock(rows[y][firstColumn + x], lastDc, dc, ac);
        }
        int const dummies = component.MCU_width - real;
        // A repeated DC is a difference of 0, so lastDc stays as it is.
        dc[0] += dummies;
        ac[endOfBlock] += dummies;
    }
}

} // namespace

JpegSymbolCounts& JpegSymbolCounts::operator+=(JpegSymbolCounts const& other) {
    for (std::size_t slot = 0; slot < dc.size(); ++slot) {
        for (std::size_t symbol = 0; symbol < dc[slot].size(); ++symbol) {
            dc[slot][symbol] += other.dc[slot][symbol];
            ac[slot][symbol] += other.ac[slot][symbol];
        }
    }
    return *this;
}

void CountScanSymbols(j_decompress_ptr source, jvirt_barray_ptr* coefficients, j_compress_ptr target,
                      JpegSymbolCounts& counts) {
    // Predictions start at zero as after a restart, so one call must cover exactly one restart
    // interval. The counts are added to, not cleared.
    std::array<int, MAX_COMPS_IN_SCAN> lastDc{};
    for (JDIMENSION mcuRow = 0; mcuRow < source->MCU_rows_in_scan; ++mcuRow) {
        std::array<JBLOCKARRAY, MAX_COMPS_IN_SCAN> rows{};
        for (int c = 0; c < source->comps_in_scan; ++c) {
            jpeg_component_info const& component = *source->cur_comp_info[c];
            rows[c] = (*source->mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(source), coefficients[component.component_index],
                mcuRow * static_cast<JDIMENSION>(component.MCU_height),
                static_cast<JDIMENSION>(component.MCU_height), FALSE);
        }
        for (JDIMENSION mcuColumn = 0; mcuColumn < source->MCUs_per_row; ++mcuColumn) {
            for (int c = 0; c < source->comps_in_scan; ++c) {
                jpeg_component_info const& component = *source->cur_comp_info[c];
                // Components that share a table slot add to the same counts but keep their own
                // lastDc.
                jpeg_component_info const& coded = target->comp_info[component.component_index];
                CountMcuBlocks(rows[c], component, mcuColumn + 1 == source->MCUs_per_row,
                               mcuRow + 1 == source->MCU_rows_in_scan,
                               mcuColumn * static_cast<JDIMENSION>(component.MCU_width), lastDc[c],
                               counts.dc[coded.dc_tbl_no], counts.ac[coded.ac_tbl_no]);
            }
        }
    }
}

// Huffman's procedure with the tie rules of libjpeg (the highest symbol of the smallest count first), one
// reserved code point, then lengths above 16 folded into shorter ones.
bool MakeOptimalTable(JpegSymbolCounts::Counts counts, JHUFF_TBL& table) {
    std::array<int, 257> codeSize{};
    // Links the symbols of one subtree into a chain, -1 marking its end.
    std::array<int, 257> others;
    others.fill(-1);
    counts[256] = 1;
    auto const smallest = [&counts](int except) {
        int found = -1;
        long least = std::numeric_limits<long>::max();
        for (int i = 0; i <= 256; ++i) {
            // With <= the highest index wins a tie, so the reserved 256, counted once, is picked
            // first and ends up among the longest codes.
            if (counts[i] != 0 && counts[i] <= least && i != except) {
                least = counts[i];
                found = i;
            }
        }
        return found;
    };
    auto const lengthen = [&](int symbol) {
        ++codeSize[symbol];
        while (others[symbol] >= 0) {
            symbol = others[symbol];
            ++codeSize[symbol];
        }
        return symbol;
    };
    // Counts of 5 for symbol 0 and 2 for symbol 1 join 256 with 1, then that pair with 0: lengths
    // 1, 2 and 2. Once the reserved code is removed, symbol 0 has one bit and symbol 1 has two.
    for (;;) {
        int const first = smallest(-1);
        int const second = smallest(first);
        if (second < 0) {
            break;
        }
        counts[first] += counts[second];
        counts[second] = 0;
        // The first chain is lengthened before the second is hung on its end; otherwise the
        // second's symbols would grow twice.
        others[lengthen(first)] = second;
        lengthen(second);
    }
    std::array<int, longestCode + 1> bits{};
    for (int const size : codeSize) {
        if (size > longestCode) {
            return false;
        }
        if (size != 0) {
            ++bits[size];
        }
    }
    // The longest codes come in pairs. One of a pair takes their common prefix, a bit shorter; the
    // other shares a split code of length j, which becomes two of j + 1. The number of codes stays
    // the same.
    for (int i = longestCode; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) {
                --j;
            }
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    // The reserved code point goes: it has one of the longest codes.
    int longest = 16;
    while (bits[longest] == 0) {
        --longest;
    }
    --bits[longest];
    std::copy(bits.begin(), bits.begin() + 17, table.bits);
    int next = 0;
    // Symbols are ordered by their lengths before folding, hence the range up to 32: folding
    // changes how many codes have each length, not the order of the symbols. The reserved 256 is
    // left out.
    for (int size = 1; size <= longestCode; ++size) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[symbol] == size) {
                table.huffval[next++] = static_cast<UINT8>(symbol);
            }
        }
    }
    // libjpeg writes out only tables not yet marked as sent.
    table.sent_table = FALSE;
    return true;
}

} // namespace HEIC
