/*
 * Drives libjpeg's C interface to read quantization tables from a header, to make them for a
 * quality and to code a picture. Each call creates and destroys its own libjpeg object, so the
 * functions share no state and may run in any order. ReadTables and EncodeScanlines install a jump
 * in place of libjpeg's exiting error handler, which turns a failure into an empty result;
 * LibjpegTables keeps the standard handler. LibjpegEncode holds the C++ objects around
 * EncodeScanlines, out of reach of the jump.
 */
#include "JpegTablesOracle.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace JpegTablesOracle {

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, which JumpBack
// casts to the whole struct.
struct FailureJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so control goes back to the setjmp of the
// function that started the work.
[[noreturn]] void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<FailureJump*>(info->err)->jump, 1);
}

jpeg_error_mgr* JumpOnFailure(FailureJump& failure) {
    // This fills in every handler, so the override of error_exit has to follow it.
    jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JumpBack;
    return &failure.manager;
}

Table Copy(JQUANT_TBL const* table) {
    Table copy{};
    for (std::size_t index = 0; index < copy.size(); ++index) {
        copy[index] = table->quantval[index];
    }
    return copy;
}

// jpeg_mem_dest allocates its buffer with malloc, so it must go back through free, not delete.
struct FreeOutput {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// Only C objects live here, so that a jump back from libjpeg skips nothing that needs destroying.
bool EncodeScanlines(Planes const& picture, int quality, JSAMPROW scanline, unsigned char** output,
                     unsigned long* outputSize) {
    jpeg_compress_struct info{};
    FailureJump failure{};
    info.err = JumpOnFailure(failure);
    // Set before the first libjpeg call that can fail; it returns 0 here and 1 after a jump from
    // JumpBack.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.in_color_space = JCS_YCbCr;
    info.input_components = 3;
    // The defaults depend on in_color_space, so that is set first; for YCbCr they halve chroma in
    // both directions.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_mem_dest(&info, output, outputSize);
    jpeg_start_compress(&info, TRUE);
    for (int row = 0; row < picture.height; ++row) {
        std::uint8_t const* y = picture.y + row * picture.lumaStride;
        // Halving comes before the multiplication, so rows 4 and 5 both start at 2 * chromaStride.
        std::uint8_t const* cb = picture.cb + row / 2 * picture.chromaStride;
        std::uint8_t const* cr = picture.cr + row / 2 * picture.chromaStride;
        for (int x = 0; x < picture.width; ++x) {
            scanline[3 * x] = y[x];
            scanline[3 * x + 1] = cb[x / 2];
            scanline[3 * x + 2] = cr[x / 2];
        }
        jpeg_write_scanlines(&info, &scanline, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::optional<Tables> ReadTables(std::vector<std::uint8_t> const& jpeg) {
    jpeg_decompress_struct info{};
    FailureJump failure{};
    info.err = JumpOnFailure(failure);
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    // libjpeg reads from the vector's own memory, which must stay unchanged until the object is
    // destroyed.
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    std::optional<Tables> tables;
    // A grey JPEG has one component and so gives no tables, as does one whose header defines no
    // table for either component.
    if (info.num_components >= 2 && info.quant_tbl_ptrs[info.comp_info[0].quant_tbl_no] &&
        info.quant_tbl_ptrs[info.comp_info[1].quant_tbl_no]) {
        tables = Tables{Copy(info.quant_tbl_ptrs[info.comp_info[0].quant_tbl_no]),
                        Copy(info.quant_tbl_ptrs[info.comp_info[1].quant_tbl_no])};
    }
    jpeg_destroy_decompress(&info);
    return tables;
}

Tables LibjpegTables(int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_YCbCr;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // jpeg_set_quality fills slot 0 for luminance and slot 1 for chrominance at once, so no
    // picture needs coding.
    Tables const tables{Copy(info.quant_tbl_ptrs[0]), Copy(info.quant_tbl_ptrs[1])};
    jpeg_destroy_compress(&info);
    return tables;
}

std::vector<std::uint8_t> LibjpegEncode(Planes const& picture, int quality) {
    std::vector<JSAMPLE> scanline(static_cast<std::size_t>(3 * picture.width));
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool const encoded = EncodeScanlines(picture, quality, scanline.data(), &output, &outputSize);
    // Takes the buffer before the vector is made, so it is freed even if that allocation throws.
    std::unique_ptr<unsigned char, FreeOutput> const owned(output);
    return encoded ? std::vector<std::uint8_t>(output, output + outputSize) : std::vector<std::uint8_t>{};
}

} // namespace JpegTablesOracle
