#include "pipeline/GridComposer.hpp"

namespace HEIC {

GridComposer::GridComposer(File const& file, std::uint32_t itemID, std::size_t tileCount, bool ignoreRotation)
    : file(file), itemID(itemID), ignoreRotation(ignoreRotation), tileFailures(tileCount) {}

GridComposer::GridComposer(File const& file, std::uint32_t itemID, std::size_t tileCount,
                           ImageGeometry const& master)
    : file(file), itemID(itemID), ignoreRotation(true), master(master), tileFailures(tileCount) {}

void GridComposer::Place(std::size_t index, TileView const& tile) {
    if (index == 0) {
        Start(tile.info);
    }
    Fit(index, tile);
}

// The geometry, the grid and the canvas, each only when everything before it succeeded.
void GridComposer::Start(ImageInfo const& first) {
    try {
        geometry = GetImageGeometry(file, itemID, tileFailures.size(), first, ignoreRotation);
        if (master) {
            geometry = FollowMaster(geometry, *master);
        }
    } catch (...) {
        geometryFailure = std::current_exception();
        return;
    }
    try {
        grid = CheckGrid(geometry, first, tileFailures.size());
    } catch (...) {
        gridFailure = std::current_exception();
        return;
    }
    try {
        canvas = AllocateGridCanvas(geometry, first);
    } catch (...) {
        canvasFailure = std::current_exception();
    }
}

// A tile is placed only when it fits the grid; a canvas that could not be had still has its tiles checked,
// since their failures come first.
void GridComposer::Fit(std::size_t index, TileView const& tile) {
    if (geometryFailure || gridFailure) {
        return;
    }
    try {
        CheckTile(index, tile, grid);
    } catch (...) {
        tileFailures[index] = std::current_exception();
        return;
    }
    if (!canvasFailure) {
        PlaceTile(canvas, geometry, grid, index, tile);
    }
}

void GridComposer::CheckGeometry() const {
    if (geometryFailure) {
        std::rethrow_exception(geometryFailure);
    }
}

PictureCanvas GridComposer::TakeCanvas() {
    if (gridFailure) {
        std::rethrow_exception(gridFailure);
    }
    for (std::exception_ptr const& failure : tileFailures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    if (canvasFailure) {
        std::rethrow_exception(canvasFailure);
    }
    return std::move(canvas);
}

} // namespace HEIC
