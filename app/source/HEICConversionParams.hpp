#pragma once

#include <HEIC/Converter.hpp>

// The conversion parameters of one batch, as the window hands them to the library: the library's own
// record, so that nothing is copied field by field between the two.
using HEICConversionParams = HEIC::Converter::ConversionParams;
