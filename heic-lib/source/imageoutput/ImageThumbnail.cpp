/*
 * Fills a complete set of conversion parameters from a thumbnail request and returns the path that
 * the converter's thumbnail extraction reports.
 */
#include "HEIC/ImageThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/Path.hpp"

namespace HEIC {

std::string MakeImageThumbnail(std::string const& source, std::string const& destination,
                               ThumbnailRequest const& request) {
    using Params = Converter::ConversionParams;
    Params params{};
    // Any requested format other than PNG ends up as JPEG.
    params.imageFormat = request.format == ThumbnailRequest::Format::PNG ? Params::png : Params::jpeg;
    params.imageQuality = 100;
    params.imageDownscale = 0.0F;
    params.keepEXIF = true;
    params.videoFormat = Params::none;
    params.videoQuality = 70;
    params.videoDownscale = 1.0F;
    return Converter().ExtractThumbnail(Path(source), Path(destination), params, request.side).GetPath();
}

} // namespace HEIC
