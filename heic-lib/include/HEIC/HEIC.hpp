#pragma once

// The conversion library in one include.

#include "HEIC/BaseFile.hpp"
#include "HEIC/CompatibleExtensions.hpp"
#include "HEIC/Converter.hpp"
#include "HEIC/DestinationFolder.hpp"
#include "HEIC/FFmpegLog.hpp"
#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"
#include "HEIC/ImageInfo.hpp"
#include "HEIC/ImageThumbnail.hpp"
#include "HEIC/InputFiles.hpp"
#include "HEIC/ItemIDGetter.hpp"
#include "HEIC/OutputPath.hpp"
#include "HEIC/Path.hpp"
#include "HEIC/ProgressTexts.hpp"
#include "HEIC/Task.hpp"
#include "HEIC/ThumbnailRequest.hpp"
#include "HEIC/ThumbnailSize.hpp"
#include "HEIC/Transcode.hpp"
#include "HEIC/VideoFile.hpp"
#include "HEIC/VideoThumbnail.hpp"
