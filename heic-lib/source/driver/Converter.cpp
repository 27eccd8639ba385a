/*
 * Forwards the public calls to one IMPL, which holds the callbacks, the cancel flag and the batch
 * dispatcher. A setter takes the mutex held during callbacks, so it must not be called from one.
 */
#include "HEIC/Converter.hpp"

#include "HEIC/OutputPath.hpp"
#include "driver/ConverterIMPL.hpp"
#include "driver/ItemIDGetters.hpp"

namespace HEIC {

Converter::Converter() : impl(std::make_unique<IMPL>()) {}

Converter::~Converter() = default;

void Converter::SetProgressCallback(ProgressCallback callback) {
    std::lock_guard lock(impl->mutex);
    // The old callback is destroyed with the parameter, after the lock is released.
    impl->progressCallback.swap(callback);
}

void Converter::SetFileCallback(FileCallback callback) {
    std::lock_guard lock(impl->mutex);
    impl->fileCallback.swap(callback);
}

void Converter::Cancel() {
    // The dispatcher reads this flag before it hands out each file.
    impl->cancelled = true;
}

bool Converter::IsCancelled() const {
    return impl->IsCancelled();
}

std::size_t Converter::Convert(std::vector<Path> const& files, Path const& destination,
                               ConversionParams const& params, bool execute) const {
    return impl->Convert(files, destination.GetPath(), params, PrimaryItemGetter, execute);
}

Path Converter::ExtractThumbnail(Path const& file, Path const& destination, ConversionParams params,
                                 std::uint32_t side) const {
    std::string const output = MakeImageOutputPath(file.GetPath(), destination.GetPath(), params.imageFormat);
    ThumbnailSize const thumbnail{1, side, side};
    // The file's own small picture decodes fastest; files without one give their primary image.
    try {
        return impl->ConvertImageFile(file, Path(output), ThumbnailItemGetter, params, thumbnail);
    } catch (...) {
        // Any failure of the first try leads here; an error of this second one reaches the caller.
        return impl->ConvertImageFile(file, Path(output), PrimaryItemGetter, params, thumbnail);
    }
}

} // namespace HEIC
