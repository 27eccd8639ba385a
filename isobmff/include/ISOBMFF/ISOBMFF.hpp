#pragma once

// The whole ISO base media file reader.

#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/FullBox.hpp>
#include <ISOBMFF/Matrix.hpp>
#include <ISOBMFF/Parser.hpp>
