#include "JpegTablesOracle.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace JpegTablesOracle {

namespace {

struct FailureJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<FailureJump*>(info->err)->jump, 1);
}

Table Copy(JQUANT_TBL const* table) {
    Table copy{};
    for (std::size_t index = 0; index < copy.size(); ++index) {
        copy[index] = table->quantval[index];
    }
    return copy;
}

} // namespace

std::optional<Tables> ReadTables(std::vector<std::uint8_t> const& jpeg) {
    jpeg_decompress_struct info{};
    FailureJump failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JumpBack;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    std::optional<Tables> tables;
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
    Tables const tables{Copy(info.quant_tbl_ptrs[0]), Copy(info.quant_tbl_ptrs[1])};
    jpeg_destroy_compress(&info);
    return tables;
}

Table WithEncoderDc(Table table) {
    table[0] = 8;
    return table;
}

} // namespace JpegTablesOracle
