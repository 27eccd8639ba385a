#pragma once

#include "HEIC/ImageInfo.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace HEIC {

class File;

// Puts the tiles of an item together into its canvas while they are being decoded, so that no decoded
// tile is kept beyond its placement. The first tile gives the grid its tile size (and a picture of one
// tile its size), so it must be placed before any other. What ComposeGrid would refuse is refused all the
// same, with the same message, once every tile has been placed: CheckGeometry, then TakeCanvas throw the
// failures in the order in which the geometry and ComposeGrid find them.
class GridComposer {
public:
    GridComposer(File const& file, std::uint32_t itemID, std::size_t tileCount, bool ignoreRotation);
    // An auxiliary image follows its master picture: it is cropped and turned like master.
    GridComposer(File const& file, std::uint32_t itemID, std::size_t tileCount, ImageGeometry const& master);
    GridComposer(GridComposer const&) = delete;
    GridComposer& operator=(GridComposer const&) = delete;

    // Takes decoded tile `index`; once tile 0 is placed, several lanes may place other tiles at once.
    void Place(std::size_t index, TileView const& tile);

    // Throws what reading the item's geometry threw.
    void CheckGeometry() const;

    // The composed picture; throws when the tiles do not make the grid or the canvas cannot be had.
    PictureCanvas TakeCanvas();

    // How the tiles were put together (once the first tile has been placed).
    ImageGeometry const& GetGeometry() const { return geometry; }

private:
    void Start(ImageInfo const& first);
    void Fit(std::size_t index, TileView const& tile);

    File const& file;
    std::uint32_t const itemID;
    bool const ignoreRotation;
    std::optional<ImageGeometry> const master;
    ImageGeometry geometry;
    TileGrid grid{};
    PictureCanvas canvas;
    std::exception_ptr geometryFailure;
    std::exception_ptr gridFailure;
    std::exception_ptr canvasFailure;
    std::vector<std::exception_ptr> tileFailures;
};

} // namespace HEIC
