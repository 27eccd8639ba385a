/*
 * Finds out whether images can be converted here by converting a small corpus file to JPEG in a
 * temporary folder, once per process, and keeps the answer.
 */
#include "TestSupport.hpp"

#include <HEIC/Converter.hpp>

#include <QTemporaryDir>

#include <stdexcept>

bool imageConversionAvailable() {
    static bool const available = [] {
        QTemporaryDir destination;
        HEIC::Converter::ConversionParams params;
        params.imageFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
        params.imageQuality = 90;
        params.keepEXIF = true;
        try {
            HEIC::Converter().Convert(
                {HEIC::Path(corpusFile("images/pug-64x64-thumbnails.heic").toStdString())},
                HEIC::Path(destination.path().toStdString()), params, true);
            return true;
        } catch (std::runtime_error const& error) {
            // A failure with any other text still counts as available, so it surfaces in the tests
            // instead of silently skipping them.
            return std::string(error.what()).find("is not available") == std::string::npos;
        }
    }();
    return available;
}
