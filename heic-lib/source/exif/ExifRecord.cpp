/*
 * Fills an ExifRecord from one block of bytes that starts with "Exif" and two zero bytes, followed
 * by a TIFF structure. ParseExifBlock checks the marker, byte order and IFD0, then walks IFD0
 * first, because its entries say where the Exif sub-IFD and the GPS IFD lie. Entries of the first
 * two directories pass through Entry, which locates and bounds-checks the values before a setter
 * copies them by tag; GPS entries are read straight from the TiffReader. Fields are written as
 * entries are met, so a block rejected halfway leaves the earlier ones set, and a field without a
 * usable entry keeps its previous value.
 */
#include "exif/ExifRecord.hpp"

#include "exif/TiffReader.hpp"

#include <cstring>
#include <utility>

namespace HEIC {

namespace {

// Offsets inside a TIFF structure count from its header, which follows "Exif" and two zero bytes.
constexpr std::uint64_t TiffStart = 6;
// Two bytes of tag, two of format, four of count and four that hold either the values themselves
// or their offset.
constexpr std::uint64_t EntrySize = 12;

using namespace TiffType;

// One IFD entry of IFD0 or the Exif sub-IFD, with the place of its values resolved and checked.
class Entry {
public:
    // Values of four bytes or less sit in the entry's last field, longer ones at the offset stored
    // there: an Ascii entry with count 4 is read at position + 8, one with count 5 at TiffStart +
    // rawValue. The four header fields are read without a check here, so the caller must make sure
    // that the entry lies inside the block.
    Entry(TiffReader const& reader, std::uint64_t position)
        : reader(reader), tag(reader.U16(position)), format(reader.U16(position + 2)),
          count(reader.U32(position + 4)), rawValue(reader.U32(position + 8)) {
        // Kept in 64 bits, since a count near the 32-bit limit times 8 would otherwise wrap to a
        // small length and pass the bounds check.
        std::uint64_t const elementSize = ElementSize();
        std::uint64_t const length = count * elementSize;
        bool const inEntry = format != Rational && length <= 4;
        valuePosition = inEntry ? position + 8 : TiffStart + rawValue;
        // Format 0, formats beyond SignedRational and the two small signed ones are rejected. A
        // format that ElementSize gives no size for is still valid but counts as having no values,
        // so nothing is looked up for it.
        valid = format != 0 && format <= SignedRational && format != SignedByte && format != SignedShort &&
                (inEntry || elementSize == 0 || reader.Holds(valuePosition, length));
    }

    bool IsValid() const { return valid; }
    std::uint16_t Tag() const { return tag; }
    std::uint16_t Format() const { return format; }
    // The last four bytes as a number, whatever the format; the directory pointers in IFD0 are
    // taken from here and checked only when they are followed.
    std::uint32_t RawValue() const { return rawValue; }
    bool HasValues() const { return count > 0 && ElementSize() > 0; }
    // Zero for a format without a known element size, so a loop over the values does not run.
    std::uint32_t Count() const { return ElementSize() > 0 ? count : 0; }

    // The index is not compared with the count, and any format but Byte and Short is read as four
    // bytes, so callers test the format and HasValues first.
    std::uint32_t Integer(std::uint32_t index = 0) const {
        switch (format) {
        case Byte:
            return reader.U8(valuePosition + index);
        case Short:
            return reader.U16(valuePosition + 2 * std::uint64_t{index});
        default:
            return reader.U32(valuePosition + 4 * std::uint64_t{index});
        }
    }
    double RationalValue(std::uint32_t index = 0) const {
        return reader.RationalAt(valuePosition + 8 * std::uint64_t{index});
    }
    std::string Text() const { return reader.TextAt(valuePosition, count); }

private:
    // Zero stands for a format whose values this class does not read; SignedRational is among
    // them.
    std::uint64_t ElementSize() const {
        switch (format) {
        case Byte:
        case Ascii:
            return 1;
        case Short:
            return 2;
        case Long:
            return 4;
        case Rational:
            return 8;
        default:
            return 0;
        }
    }

    // Held by reference, so an Entry must not outlive the reader; ReadDirectory keeps each one for
    // a single turn of its loop.
    TiffReader const& reader;
    std::uint16_t tag;
    std::uint16_t format;
    std::uint32_t count;
    std::uint32_t rawValue;
    std::uint64_t valuePosition = 0;
    bool valid = false;
};

// Like the setters below, leaves the field as it was when the entry has another format than the
// field expects.
void SetText(Entry const& entry, std::string& field) {
    if (entry.Format() == Ascii) {
        field = entry.Text();
    }
}

// Takes the first value only when an entry carries several, as an ISO speed entry may.
void SetShort(Entry const& entry, std::uint16_t& field) {
    if (entry.Format() == Short && entry.HasValues()) {
        field = static_cast<std::uint16_t>(entry.Integer());
    }
}

void SetRational(Entry const& entry, double& field) {
    if (entry.Format() == Rational && entry.HasValues()) {
        field = entry.RationalValue();
    }
}

// Where the Exif sub-IFD and the GPS IFD start; the block's size when IFD0 names none.
struct SubDirectories {
    std::uint64_t exif;
    std::uint64_t gps;
};

// Dispatches on the tag alone and leaves the format check to the setters. The two pointer tags
// store positions counted from the block's start, hence the added TiffStart, which is what the
// reader expects.
void ApplyIFD0Entry(Entry const& entry, ExifRecord& record, SubDirectories& directories) {
    switch (entry.Tag()) {
    case 0x010E:
        return SetText(entry, record.ImageDescription);
    case 0x010F:
        return SetText(entry, record.Make);
    case 0x0110:
        return SetText(entry, record.Model);
    case 0x0131:
        return SetText(entry, record.Software);
    case 0x0132:
        return SetText(entry, record.DateTime);
    case 0x8298:
        return SetText(entry, record.RightsNotice);
    case 0x0112:
        return SetShort(entry, record.Orientation);
    case 0x0102:
        return SetShort(entry, record.BitsPerSample);
    case 0x011A:
        return SetRational(entry, record.XResolution);
    case 0x011B:
        return SetRational(entry, record.YResolution);
    case 0x8769:
        directories.exif = TiffStart + entry.RawValue();
        return;
    case 0x8825:
        directories.gps = TiffStart + entry.RawValue();
        return;
    default:
        return;
    }
}

void SetFlash(Entry const& entry, ExifRecord& record) {
    if (entry.Format() != Short || !entry.HasValues()) {
        return;
    }
    // One number packs several facts: bit 0 is whether the flash fired, bits 1 and 2 the return
    // detection, bits 3 and 4 the mode. For 25 (binary 11001) that gives fired 1, return 0 and
    // mode 3; higher bits are dropped.
    std::uint32_t const flash = entry.Integer();
    record.FlashFired = static_cast<char>(flash & 1);
    record.FlashReturn = static_cast<std::uint16_t>(flash >> 1 & 3);
    record.FlashMode = static_cast<std::uint16_t>(flash >> 3 & 3);
}

// Exif lets writers store the pixel dimensions as Short or Long, so both are accepted.
void SetDimension(Entry const& entry, std::uint32_t& field) {
    if ((entry.Format() == Short || entry.Format() == Long) && entry.HasValues()) {
        field = entry.Integer();
    }
}

void SetLensRanges(Entry const& entry, ExifRecord& record) {
    if (entry.Format() != Rational) {
        return;
    }
    // In the order the four values are stored: shortest and longest focal length, then the
    // smallest f-number at each. An entry with fewer values fills the first fields and leaves the
    // rest.
    double* const fields[] = {&record.LensSpecFocalMin, &record.LensSpecFocalMax, &record.LensSpecFNumberMin,
                              &record.LensSpecFNumberMax};
    for (std::uint32_t index = 0; index < 4 && index < entry.Count(); ++index) {
        *fields[index] = entry.RationalValue(index);
    }
}

void ApplySubIFDEntry(Entry const& entry, ExifRecord& record) {
    switch (entry.Tag()) {
    case 0x829A:
        return SetRational(entry, record.ExposureTime);
    case 0x829D:
        return SetRational(entry, record.FNumber);
    case 0x9201:
        return SetRational(entry, record.ShutterSpeedValue);
    case 0x9202:
        return SetRational(entry, record.ApertureValue);
    case 0x9204:
        return SetRational(entry, record.ExposureBiasValue);
    case 0x9206:
        return SetRational(entry, record.SubjectDistance);
    case 0x920A:
        return SetRational(entry, record.FocalLength);
    case 0x8822:
        return SetShort(entry, record.ExposureProgram);
    case 0x8827:
        return SetShort(entry, record.ISOSpeedRatings);
    case 0x9207:
        return SetShort(entry, record.MeteringMode);
    case 0xA405:
        return SetShort(entry, record.FocalLengthIn35mmFilm);
    case 0xA210:
        return SetShort(entry, record.FocalPlaneResolutionUnit);
    case 0xA001:
        return SetShort(entry, record.ColorSpace);
    case 0xA217:
        return SetShort(entry, record.SensingMethod);
    case 0xA402:
        return SetShort(entry, record.ExposureMode);
    case 0xA403:
        return SetShort(entry, record.WhiteBalance);
    case 0xA406:
        return SetShort(entry, record.SceneCaptureType);
    case 0x9209:
        return SetFlash(entry, record);
    case 0x9003:
        return SetText(entry, record.DateTimeOriginal);
    case 0x9004:
        return SetText(entry, record.DateTimeDigitized);
    case 0x9291:
        return SetText(entry, record.SubSecTimeOriginal);
    case 0xA433:
        return SetText(entry, record.LensMake);
    case 0xA434:
        return SetText(entry, record.LensModel);
    case 0xA002:
        return SetDimension(entry, record.PixelXDimension);
    case 0xA003:
        return SetDimension(entry, record.PixelYDimension);
    case 0xA20E:
        return SetRational(entry, record.FocalPlaneXResolution);
    case 0xA20F:
        return SetRational(entry, record.FocalPlaneYResolution);
    case 0xA432:
        return SetLensRanges(entry, record);
    default:
        return;
    }
}

// firstEntry is the position after the directory's two-byte count, and the caller has already
// checked that count entries fit in the block. An invalid entry is skipped rather than failing the
// block; entries apply in stored order, so a later one can overwrite an earlier one with the same
// tag.
template <typename Apply>
void ReadDirectory(TiffReader const& reader, std::uint64_t firstEntry, std::uint32_t count, Apply apply) {
    for (std::uint32_t index = 0; index < count; ++index) {
        Entry const entry(reader, firstEntry + index * EntrySize);
        if (entry.IsValid()) {
            apply(entry);
        }
    }
}

// A GPS rational outside the block is not read and leaves its field as it was.
void ReadGPSRational(TiffReader const& reader, std::uint64_t position, double& field) {
    if (reader.Holds(position, 8)) {
        field = reader.RationalAt(position);
    }
}

// Degrees, minutes and seconds at the entry's offset, and the decimal degrees they make, signed by the
// direction read so far.
void ReadGPSCoordinate(TiffReader const& reader, std::uint64_t valuePosition, char reference,
                       char negativeReference, double& degrees, double& minutes, double& seconds,
                       double& decimal) {
    ReadGPSRational(reader, valuePosition, degrees);
    ReadGPSRational(reader, valuePosition + 8, minutes);
    ReadGPSRational(reader, valuePosition + 16, seconds);
    // 40 degrees, 26 minutes and 46.8 seconds make 40 + 0.43333 + 0.013 = 40.44633, or -40.44633
    // when the reference is 'S'. A part that could not be read enters the sum with the value its
    // field already had.
    decimal = degrees + minutes / 60.0 + seconds / 3600.0;
    if (reference == negativeReference) {
        decimal = -decimal;
    }
}

// A direction entry may come after its value, so it signs what has been read so far.
void ReadGPSReference(std::uint8_t first, char negativeReference, char& reference, double& value) {
    reference = first == 0 ? '?' : static_cast<char>(first);
    if (reference == negativeReference) {
        value = -value;
    }
}

// Reads the entry without the Entry class, as it needs the first value byte whatever the format
// and also accepts signed rationals. A rational takes eight bytes and never fits in the entry, so
// valuePosition is always taken as an offset; ReadGPSRational checks it before use.
void ApplyGPSEntry(TiffReader const& reader, std::uint64_t position, ExifRecord& record) {
    std::uint16_t const tag = reader.U16(position);
    std::uint16_t const format = reader.U16(position + 2);
    std::uint32_t const count = reader.U32(position + 4);
    std::uint64_t const valuePosition = TiffStart + reader.U32(position + 8);
    std::uint8_t const firstByte = reader.U8(position + 8);
    bool const rational = format == Rational || format == SignedRational;
    switch (tag) {
    case 0x0001:
        return ReadGPSReference(firstByte, 'S', record.GPSLatitudeRef, record.GPSLatitude);
    case 0x0002:
        if (rational && count == 3) {
            ReadGPSCoordinate(reader, valuePosition, record.GPSLatitudeRef, 'S', record.GPSLatitudeDegrees,
                              record.GPSLatitudeMinutes, record.GPSLatitudeSeconds, record.GPSLatitude);
        }
        return;
    case 0x0003:
        return ReadGPSReference(firstByte, 'W', record.GPSLongitudeRef, record.GPSLongitude);
    case 0x0004:
        if (rational && count == 3) {
            ReadGPSCoordinate(reader, valuePosition, record.GPSLongitudeRef, 'W', record.GPSLongitudeDegrees,
                              record.GPSLongitudeMinutes, record.GPSLongitudeSeconds, record.GPSLongitude);
        }
        return;
    case 0x0005:
        record.GPSAltitudeRef = static_cast<char>(firstByte);
        // A reference of 1 means below sea level. As with the directions, the sign is applied here
        // when the altitude came first and in the altitude's own case when the reference did.
        if (firstByte == 1) {
            record.GPSAltitude = -record.GPSAltitude;
        }
        return;
    case 0x0006:
        if (rational) {
            ReadGPSRational(reader, valuePosition, record.GPSAltitude);
            if (record.GPSAltitudeRef == 1) {
                record.GPSAltitude = -record.GPSAltitude;
            }
        }
        return;
    case 0x000B:
        if (rational) {
            ReadGPSRational(reader, valuePosition, record.GPSDOP);
        }
        return;
    default:
        return;
    }
}

int ParseGPSDirectory(TiffReader const& reader, std::uint64_t gps, ExifRecord& record) {
    // A missing GPS directory, or one whose start lies outside the block, is not an error: the
    // rest of the record stands.
    if (!reader.Holds(gps, 4)) {
        return ExifParsed;
    }
    std::uint16_t const count = reader.U16(gps);
    // Two bytes of count, the entries and the four-byte link to a next directory must all fit; the
    // loop below relies on this, because ApplyGPSEntry does not check the entry's own bytes.
    if (gps + EntrySize * count + 6 > reader.Size()) {
        return ExifCorruptBlock;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        ApplyGPSEntry(reader, gps + 2 + index * EntrySize, record);
    }
    return ExifParsed;
}

} // namespace

// Returns the record to its defaults except for the aperture value and the two resolutions, which
// survive. ParseExifBlock does not call this, so a reused record keeps old values unless it is
// reset first.
void ResetExifRecord(ExifRecord& record) {
    ExifRecord cleared;
    cleared.ApertureValue = record.ApertureValue;
    cleared.XResolution = record.XResolution;
    cleared.YResolution = record.YResolution;
    record = std::move(cleared);
}

int ParseExifBlock(ExifRecord& record, std::uint8_t const* data, std::uint32_t size) {
    static constexpr std::uint8_t marker[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The size is tested before memcmp so that a shorter block is not read past its end.
    if (data == nullptr || size < 6 || std::memcmp(data, marker, sizeof marker) != 0) {
        return ExifNotAnExifBlock;
    }
    // Six bytes of marker and eight of TIFF header: byte order, the number 42 and the offset of
    // IFD0. Below this the fixed positions 8 and 10 could not be read.
    if (size < 14) {
        return ExifCorruptBlock;
    }
    if (data[6] == 'I' && data[7] == 'I') {
        record.IsLittleEndian = true;
    } else if (data[6] == 'M' && data[7] == 'M') {
        record.IsLittleEndian = false;
    } else {
        return ExifUnknownByteOrder;
    }
    TiffReader const reader(data, size, record.IsLittleEndian);
    if (reader.U16(8) != 42) {
        return ExifCorruptBlock;
    }
    // Widened to 64 bits so that adding to an offset near the 32-bit limit cannot wrap past the
    // checks below.
    std::uint64_t const ifd0 = reader.U32(10);
    if (ifd0 + 6 >= size || ifd0 + 8 > size) {
        return ExifCorruptBlock;
    }
    std::uint16_t const count = reader.U16(TiffStart + ifd0);
    // The 12 is the 6 bytes before the TIFF header, 2 of count and 4 of next-directory link. With
    // IFD0 at offset 8 and 10 entries the block needs at least 8 + 120 + 12 = 140 bytes.
    if (ifd0 + EntrySize * count + 12 > size) {
        return ExifCorruptBlock;
    }

    // Starting at the block's end makes Holds fail for a directory that IFD0 does not name, so it
    // is skipped.
    SubDirectories directories{size, size};
    ReadDirectory(reader, TiffStart + ifd0 + 2, count,
                  [&](Entry const& entry) { ApplyIFD0Entry(entry, record, directories); });

    if (reader.Holds(directories.exif, 4)) {
        std::uint16_t const subCount = reader.U16(directories.exif);
        // Only 6 is added here, against 12 for IFD0, because directories.exif already includes
        // TiffStart.
        if (directories.exif + EntrySize * subCount + 6 > size) {
            return ExifCorruptBlock;
        }
        ReadDirectory(reader, directories.exif + 2, subCount,
                      [&](Entry const& entry) { ApplySubIFDEntry(entry, record); });
    }
    return ParseGPSDirectory(reader, directories.gps, record);
}

} // namespace HEIC
