#include "HEIC/VideoThumbnail.hpp"

#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using MediaFixtures::ScratchFolder;

// A clip stored sideways with a quarter-turn display matrix: its thumbnail is upright, so taller than wide,
// and fitted into the 96 x 96 square, named after the clip with the JPEG extension.
TEST(VideoThumbnail, IsTheFirstFrameUprightFittedIntoTheSquareAsAJpeg) {
    ScratchFolder const folder;
    std::filesystem::path const clip = folder / "sideways.mov";
    MediaFixtures::WriteClip(clip, 3, 90.0);
    std::filesystem::path const destination = folder / "";

    std::string const written = HEIC::MakeVideoThumbnail(clip.string(), destination.string());

    EXPECT_EQ(std::filesystem::path(written).filename(), "sideways.jpg");
    MediaFixtures::GrayImage const picture = MediaFixtures::DecodeFirstFrame(written);
    EXPECT_EQ(picture.height, 96);
    EXPECT_EQ(picture.width, 48);
}

TEST(VideoThumbnail, AnUnreadableVideoGivesTheEmptyText) {
    ScratchFolder const folder;
    std::filesystem::path const missing = folder / "missing.mov";
    EXPECT_EQ(HEIC::MakeVideoThumbnail(missing.string(), (folder / "").string()), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.jpg"));
}

TEST(VideoThumbnail, ASourceWithoutPictureOutputIsRefusedByName) {
    ScratchFolder const folder;
    std::string const source = (folder / "notes.txt").string();
    try {
        HEIC::MakeVideoThumbnail(source, (folder / "").string());
        FAIL() << "no error for " << source;
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot get thumbnail of video " + source);
    }
}

} // namespace
