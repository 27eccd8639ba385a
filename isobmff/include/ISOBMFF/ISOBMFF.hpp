#pragma once

// The whole ISO base media file reader.

#include <ISOBMFF/AVC1.hpp>
#include <ISOBMFF/AVCC.hpp>
#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/DREF.hpp>
#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/FRMA.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/FullBox.hpp>
#include <ISOBMFF/HVC1.hpp>
#include <ISOBMFF/MDHD.hpp>
#include <ISOBMFF/MVHD.hpp>
#include <ISOBMFF/Matrix.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/SCHM.hpp>
#include <ISOBMFF/STSD.hpp>
#include <ISOBMFF/STSS.hpp>
#include <ISOBMFF/STTS.hpp>
#include <ISOBMFF/TKHD.hpp>
#include <ISOBMFF/URL.hpp>
#include <ISOBMFF/URN.hpp>
#include <ISOBMFF/VisualSampleEntry.hpp>
