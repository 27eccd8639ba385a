#pragma once

#include <cstdint>
#include <string>

namespace HEIC {

// The commonly used tags of an EXIF block ("Exif", two zero bytes, then a TIFF structure). The converter
// itself only looks at whether a block parses and at its Orientation; the other fields are filled so that
// the record describes the block completely.
struct ExifRecord {
    bool IsLittleEndian = false;
    std::string ImageDescription;
    std::string Make;
    std::string Model;
    std::uint16_t Orientation = 0;
    std::uint16_t BitsPerSample = 0;
    std::string Software;
    std::string DateTime;
    std::string DateTimeOriginal;
    std::string DateTimeDigitized;
    std::string SubSecTimeOriginal;
    std::string RightsNotice;
    double ExposureTime = 0;
    double FNumber = 0;
    std::uint16_t ExposureProgram = 0;
    std::uint16_t ISOSpeedRatings = 0;
    double ShutterSpeedValue = 0;
    double ExposureBiasValue = 0;
    double SubjectDistance = 0;
    double FocalLength = 0;
    std::uint16_t FocalLengthIn35mmFilm = 0;
    char FlashFired = 0;
    std::uint16_t FlashReturn = 0;
    std::uint16_t FlashMode = 0;
    std::uint16_t MeteringMode = 0;
    std::uint32_t PixelXDimension = 0;
    std::uint32_t PixelYDimension = 0;
    double GPSLatitude = 0;
    double GPSLongitude = 0;
    double GPSAltitude = 0;
    char GPSAltitudeRef = 0;
    double GPSDOP = 0;
    double GPSLatitudeDegrees = 0;
    double GPSLatitudeMinutes = 0;
    double GPSLatitudeSeconds = 0;
    char GPSLatitudeRef = '?';
    double GPSLongitudeDegrees = 0;
    double GPSLongitudeMinutes = 0;
    double GPSLongitudeSeconds = 0;
    char GPSLongitudeRef = '?';
    double LensSpecFNumberMin = 0;
    double LensSpecFNumberMax = 0;
    double LensSpecFocalMin = 0;
    double LensSpecFocalMax = 0;
    double FocalPlaneXResolution = 0;
    double FocalPlaneYResolution = 0;
    std::uint16_t FocalPlaneResolutionUnit = 0;
    std::string LensMake;
    std::string LensModel;
    std::uint16_t SceneCaptureType = 0;
    std::uint16_t WhiteBalance = 0;
    std::uint16_t ExposureMode = 0;
    std::uint16_t SensingMethod = 0;
    std::uint16_t ColorSpace = 0;
    double ApertureValue = 0;
    double XResolution = 0;
    double YResolution = 0;
};

// Result codes of ParseExifBlock.
inline constexpr int ExifParsed = 0;
inline constexpr int ExifNotAnExifBlock = 1983;
inline constexpr int ExifUnknownByteOrder = 1984;
inline constexpr int ExifCorruptBlock = 1985;

// Clears the record for a new parse. ApertureValue, XResolution and YResolution keep their values.
void ResetExifRecord(ExifRecord& record);

// Reads IFD0, the Exif sub-IFD and the GPS IFD of the block into the record. Returns ExifParsed or one of
// the failure codes; fields read before a failure keep their values. Never reads outside data[0, size).
int ParseExifBlock(ExifRecord& record, std::uint8_t const* data, std::uint32_t size);

} // namespace HEIC
