#pragma once

#include <QtGlobal>

// The conversion parameters as the application keeps them; the library's ConversionParams has the
// same fields, with the formats narrowed to 32 bits.
struct HEICConversionParams {
    qint64 imageFormat;
    quint32 imageQuality;
    float imageDownscale;
    bool keepEXIF;
    qint64 videoFormat;
    quint32 videoQuality;
    float videoDownscale;
};
