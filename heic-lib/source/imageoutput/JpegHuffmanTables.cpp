#include "imageoutput/JpegHuffmanTables.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace HEIC {

namespace {

// libjpeg reports a failure by calling error_exit, which must not return: this one jumps back to the
// transcoding, and its messages go nowhere.
struct JumpingErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
}

void Silence(j_common_ptr, int) {}

void Silence(j_common_ptr) {}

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

// Only C objects live here, so that a jump back from libjpeg skips nothing that needs destroying; the
// output buffer, which libjpeg allocates, is the caller's to free also after a failure.
bool Transcode(std::span<std::uint8_t const> jpeg, unsigned char** output, unsigned long* outputSize) {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    JumpingErrors errors{};
    source.err = target.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.emit_message = Silence;
    errors.manager.output_message = Silence;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        return false;
    }
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    KeepMarkers(&source);
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* const coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    target.write_JFIF_header = source.saw_JFIF_marker;
    target.optimize_coding = TRUE;
    jpeg_mem_dest(&target, output, outputSize);
    jpeg_write_coefficients(&target, coefficients);
    CopyMarkers(&source, &target);
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> WithOptimalHuffmanTables(std::span<std::uint8_t const> jpeg) {
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool const transcoded = Transcode(jpeg, &output, &outputSize);
    std::optional<std::vector<std::uint8_t>> optimized;
    if (transcoded) {
        optimized.emplace(output, output + outputSize);
    }
    std::free(output);
    return optimized;
}

} // namespace HEIC
