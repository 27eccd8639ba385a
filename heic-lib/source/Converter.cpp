/*
 * Forwards the public calls to IMPL, which holds the progress callback, the cancel flag and the
 * batch conversion.
 */
#include "HEIC/Converter.hpp"

#include "ConverterIMPL.hpp"

namespace HEIC {

Converter::Converter() : impl(std::make_unique<IMPL>()) {}

Converter::~Converter() = default;

void Converter::SetProgressCallback(ProgressCallback callback) {
    std::lock_guard lock(impl->mutex);
    // The swap leaves the old callback in the parameter, so it is destroyed after the mutex is
    // released.
    impl->progressCallback.swap(callback);
}

void Converter::Cancel() {
    impl->cancelled = true;
}

bool Converter::IsCancelled() const {
    return impl->cancelled;
}

std::size_t Converter::Convert(std::vector<Path> const& files, Path const& destination,
                               ConversionParams const& params, bool execute) const {
    return impl->Convert(files, destination.GetPath(), params, ItemIDGetter(), execute);
}

} // namespace HEIC
