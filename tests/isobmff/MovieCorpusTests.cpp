// The movie boxes on real QuickTime and MP4 files of the corpus.

#include <ISOBMFF/ISOBMFF.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {
// Whether this folder exists is not checked here but by SKIP_WITHOUT_VIDEOS when a test runs, so a
// checkout without the corpus still builds and starts.
const std::filesystem::path videoFolder = std::filesystem::path(HEIC_CORPUS_DIR) / "videos";

// The option has to be set before Parse, because it decides how media data is read. The parser and
// the stream are locals; the returned shared pointer is what keeps the box tree alive after they
// are gone. An exception from Parse is not caught, so an unreadable file fails the calling test.
std::shared_ptr<ISOBMFF::File> ParseVideo(const std::string& name, bool skipMediaData) {
    ISOBMFF::Parser parser;
    if (skipMediaData) {
        parser.SetOption(ISOBMFF::Parser::ParseOptions::SkipMediaDataPayload);
    }
    ISOBMFF::BinaryFileStream stream((videoFolder / name).string());
    parser.Parse(stream);
    return parser.GetParsedFile();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper alone and the test would go on. For the same reason it comes
// first in each test, before a file is opened.
#define SKIP_WITHOUT_VIDEOS()                                                                                \
    if (!std::filesystem::is_directory(videoFolder)) {                                                       \
        GTEST_SKIP() << "corpus videos not found at " << videoFolder;                                        \
    }

// Follows a path of child names from a container, each step the first child of that name.
template <typename T>
std::shared_ptr<T> Find(std::shared_ptr<ISOBMFF::Container> container, const std::vector<std::string>& path) {
    // Stays null for an empty path, so that case returns nullptr as well.
    std::shared_ptr<ISOBMFF::Box> box;
    for (const auto& name : path) {
        // The check sits at the start of the next step and not after the cast, so the last box on
        // a path may be a plain leaf. A missing child or a leaf in the middle leaves container
        // null and ends the search here.
        if (!container) {
            return nullptr;
        }
        box = container->FindChild(name);
        container = std::dynamic_pointer_cast<ISOBMFF::Container>(box);
    }
    // The cast also gives null when the box exists but has another class, so a test's ASSERT_NE on
    // the result covers both a missing box and a wrong type.
    return std::dynamic_pointer_cast<T>(box);
}

// Find takes the first trak, so the tests using this path depend on the video track coming first
// in the file.
const std::vector<std::string> videoSampleTable = {"moov", "trak", "mdia", "minf", "stbl"};

// Appends to a copy and leaves the shared prefix alone: {"stsd", "avc1"} gives moov, trak, mdia,
// minf, stbl, stsd, avc1.
std::vector<std::string> InVideoSampleTable(std::vector<std::string> rest) {
    auto path = videoSampleTable;
    path.insert(path.end(), rest.begin(), rest.end());
    return path;
}

struct Video {
    std::string file;
    std::string sampleEntry;   // "hvc1" or "avc1"
    std::string configuration; // "hvcC" or "avcC"
    uint16_t width;
    uint16_t height;
    // The language is packed as three five-bit letters, each stored as its character code minus
    // 0x60, and this is the first of them: 'u' is 0x75, so 0x75 - 0x60 = 21. In 0x7FFF all bits
    // are set, which gives 31.
    uint8_t language0; // 21 for "und" in MP4, 31 for QuickTime's unspecified 0x7FFF
};

// Names the parameter in failure messages instead of dumping its bytes.
void PrintTo(const Video& video, std::ostream* os) {
    *os << video.file;
}

// Width and height are the stored ones, before the display matrix is applied, so the rotated file
// is listed as 1280 x 720 and not 720 x 1280.
const std::vector<Video> videos = {
    {"hevc-1080p30-aac.mov", "hvc1", "hvcC", 1920, 1080, 31},
    {"hevc-720p-rotate90.mov", "hvc1", "hvcC", 1280, 720, 31},
    {"hevc-720p-10bit.mp4", "hvc1", "hvcC", 1280, 720, 21},
    {"h264-720p-aac.mov", "avc1", "avcC", 1280, 720, 31},
};

// The bool is the skipMediaData argument of ParseVideo. Four files times two settings run each
// TEST_P eight times, which shows that skipping media data leaves the movie boxes unchanged.
class MovieCorpus : public testing::TestWithParam<std::tuple<Video, bool>> {};

// True when the description holds the header line of a box named name followed by its property
// block (a generic box would show the header line alone).
bool DescribesBoxWithProperties(const std::string& text, const std::string& name) {
    const std::string header = "[ " + name + " ]";
    // A name can occur several times, for example one tkhd per track, so a header without a
    // property block does not end the search. Starting again at at + 1 guarantees progress.
    for (auto at = text.find(header); at != std::string::npos; at = text.find(header, at + 1)) {
        // When the header is on the first line rfind returns npos, and npos + 1 wraps to 0, the
        // start of the text.
        const auto lineStart = text.rfind('\n', at) + 1;
        const std::string indent = text.substr(lineStart, at - lineStart);
        // The dash is what separates properties from children: a block of child boxes also opens
        // with a brace, but goes on with "[ ". For a header indented by four spaces the expected
        // text is a newline, four spaces and the brace, then a newline, eight spaces and "- ".
        const std::string propertyBlockStart = "\n" + indent + "{\n" + indent + "    - ";
        if (text.compare(at + header.size(), propertyBlockStart.size(), propertyBlockStart) == 0) {
            return true;
        }
    }
    return false;
}

TEST_P(MovieCorpus, DescriptionShowsTheMovieBoxesWithTheirProperties) {
    SKIP_WITHOUT_VIDEOS();
    const auto& [video, skipMediaData] = GetParam();
    const auto file = ParseVideo(video.file, skipMediaData);
    ASSERT_NE(file, nullptr);

    const auto text = file->DescriptionText();
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(text.rfind("[ ISOBMFF::File ]\n{\n", 0), 0u);
    for (const std::string& name :
         {std::string("mvhd"), std::string("tkhd"), std::string("mdhd"), std::string("dref"),
          std::string("url "), std::string("stsd"), video.sampleEntry, video.configuration,
          std::string("stts"), std::string("stss")}) {
        EXPECT_TRUE(DescribesBoxWithProperties(text, name)) << name << " not described in " << video.file;
    }
}

TEST_P(MovieCorpus, ReadsTheHeadersAndTheVideoSampleTable) {
    SKIP_WITHOUT_VIDEOS();
    const auto& [video, skipMediaData] = GetParam();
    const auto file = ParseVideo(video.file, skipMediaData);

    const auto mvhd = Find<ISOBMFF::MVHD>(file, {"moov", "mvhd"});
    ASSERT_NE(mvhd, nullptr);
    // The time values in this test agree with each other: 2000 / 1000 is 2 seconds, the media
    // header gives 30720 / 15360 = 2 seconds, and 60 samples of 512 ticks make 30720.
    EXPECT_EQ(mvhd->GetTimescale(), 1000u);
    EXPECT_EQ(mvhd->GetDuration(), 2000u);
    // Rate is 16.16 fixed point and volume 8.8, both returned as stored: 65536 and 256 each mean
    // 1.0.
    EXPECT_EQ(mvhd->GetRate(), 65536u);
    EXPECT_EQ(mvhd->GetVolume(), 256u);

    const auto tkhd = Find<ISOBMFF::TKHD>(file, {"moov", "trak", "tkhd"});
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(tkhd->GetTrackID(), 1u);
    // The track header stores its size as 16.16 fixed point, but the getter returns pixels: 1920
    // and not 1920 * 65536. The sample entry further down holds plain integers.
    EXPECT_FLOAT_EQ(tkhd->GetWidth(), video.width);
    EXPECT_FLOAT_EQ(tkhd->GetHeight(), video.height);

    const auto mdhd = Find<ISOBMFF::MDHD>(file, {"moov", "trak", "mdia", "mdhd"});
    ASSERT_NE(mdhd, nullptr);
    EXPECT_EQ(mdhd->GetTimescale(), 15360u);
    EXPECT_EQ(mdhd->GetDuration(), 30720u);
    EXPECT_EQ(mdhd->GetLanguage0(), video.language0);

    const auto url = Find<ISOBMFF::URL>(file, {"moov", "trak", "mdia", "minf", "dinf", "dref", "url "});
    ASSERT_NE(url, nullptr);
    // Flag 1 says that the media data is in the same file, so the box needs no location.
    EXPECT_EQ(url->GetFlags(), 1u);

    const auto entry =
        Find<ISOBMFF::VisualSampleEntry>(file, InVideoSampleTable({"stsd", video.sampleEntry}));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetWidth(), video.width);
    EXPECT_EQ(entry->GetHeight(), video.height);
    // 16.16 fixed point returned as stored: 72 * 65536 = 4718592, that is 72 dpi.
    EXPECT_EQ(entry->GetHorizontalResolution(), 4718592u);
    EXPECT_EQ(entry->GetFrameCount(), 1u);
    EXPECT_EQ(entry->GetDepth(), 24u);
    // FFmpeg stores the compressor name with a leading length byte, which is kept.
    EXPECT_EQ(entry->GetCompressorName().substr(0, 5), "\x15Lavc");
    EXPECT_NE(entry->FindChild(video.configuration), nullptr);

    const auto stts = Find<ISOBMFF::STTS>(file, InVideoSampleTable({"stts"}));
    ASSERT_NE(stts, nullptr);
    // The table is run-length coded, and a constant frame rate needs a single run. A delta of 512
    // at 15360 ticks per second is 30 frames per second.
    EXPECT_EQ(stts->GetSampleCounts(), (std::vector<uint32_t>{60}));
    EXPECT_EQ(stts->GetSampleDeltas(), (std::vector<uint32_t>{512}));

    const auto stss = Find<ISOBMFF::STSS>(file, InVideoSampleTable({"stss"}));
    ASSERT_NE(stss, nullptr);
    // Sample numbers start at 1, so only the first frame is a sync sample.
    EXPECT_EQ(stss->GetSampleNumbers(), (std::vector<uint32_t>{1}));
}

// GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
// unique. "hevc-1080p30-aac.mov" becomes "hevc_1080p30_aac_mov", and the suffix keeps its two runs
// apart.
INSTANTIATE_TEST_SUITE_P(Videos, MovieCorpus, testing::Combine(testing::ValuesIn(videos), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Video, bool>>& info) {
                             std::string name = std::get<0>(info.param).file;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a signed char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name +
                                    (std::get<1>(info.param) ? "_SkippingMediaData" : "_WithMediaData");
                         });

TEST(MovieCorpusDetails, RotatedTrackKeepsItsDisplayMatrixAsStored) {
    SKIP_WITHOUT_VIDEOS();
    const auto file = ParseVideo("hevc-720p-rotate90.mov", true);
    const auto tkhd = Find<ISOBMFF::TKHD>(file, {"moov", "trak", "tkhd"});
    ASSERT_NE(tkhd, nullptr);
    // The entries are printed as unsigned raw values: 4294901760 is 0xFFFF0000, or -1.0 in 16.16.
    // With b = 1.0 and c = -1.0 this is a quarter turn, and x = 720 * 65536 moves the picture back
    // into view by its stored height. w is 2.30 fixed point, so 1.0 is 1 << 30.
    EXPECT_EQ(tkhd->GetMatrix().DescriptionText(), "{ a = 0, b = 65536, u = 0, c = 4294901760, d = 0, v = 0, "
                                                   "x = 47185920, y = 0, w = 1073741824 }");
}

TEST(MovieCorpusDetails, H264ConfigurationHoldsOneSequenceAndOnePictureParameterSet) {
    SKIP_WITHOUT_VIDEOS();
    const auto file = ParseVideo("h264-720p-aac.mov", true);
    const auto avcC = Find<ISOBMFF::AVCC>(file, InVideoSampleTable({"stsd", "avc1", "avcC"}));
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(avcC->GetAVCProfile(), 100u);
    EXPECT_EQ(avcC->GetAVCLevel(), 31u);
    // 3 means that each NAL unit in the samples is preceded by a four-byte length.
    EXPECT_EQ(avcC->GetLengthSizeMinusOne(), 3u);
    // ASSERT and not EXPECT, because the lines below index element 0.
    ASSERT_EQ(avcC->GetSequenceParameterSets().size(), 1u);
    ASSERT_EQ(avcC->GetPictureParameterSets().size(), 1u);
    EXPECT_EQ(avcC->GetSequenceParameterSets()[0]->GetData().size(), 26u);
    // The low five bits of the first NAL byte are the unit type: 0x67 & 0x1F = 7 here and 0x68 &
    // 0x1F = 8 for the picture parameter set.
    EXPECT_EQ(avcC->GetSequenceParameterSets()[0]->GetData()[0] & 0x1F, 7) << "an SPS NAL unit";
    EXPECT_EQ(avcC->GetPictureParameterSets()[0]->GetData()[0] & 0x1F, 8) << "a PPS NAL unit";
}

TEST(MovieCorpusDetails, AudioSampleEntryStaysAGenericBox) {
    SKIP_WITHOUT_VIDEOS();
    const auto file = ParseVideo("hevc-1080p30-aac.mov", true);
    const auto moov = file->FindChildAs<ISOBMFF::ContainerBox>("moov");
    ASSERT_NE(moov, nullptr);
    std::shared_ptr<ISOBMFF::Box> audioEntry;
    // Find alone would look only into the first trak, which is the video track, so the tracks are
    // walked here. A child of moov that is no container casts to null, for which Find returns
    // nullptr.
    for (const auto& trak : moov->GetChildren()) {
        const auto stsd = Find<ISOBMFF::STSD>(std::dynamic_pointer_cast<ISOBMFF::Container>(trak),
                                              {"mdia", "minf", "stbl", "stsd"});
        if (stsd && stsd->FindChild("mp4a")) {
            audioEntry = stsd->FindChild("mp4a");
        }
    }
    ASSERT_NE(audioEntry, nullptr);
    EXPECT_FALSE(audioEntry->GetPayload().empty());
    // A generic box prints its header line alone, while its bytes remain available through
    // GetPayload.
    EXPECT_EQ(audioEntry->DescriptionText(), "[ mp4a ]");
}

TEST(MovieCorpusDetails, H264SampleTableDescribesItselfCompletely) {
    SKIP_WITHOUT_VIDEOS();
    const auto file = ParseVideo("h264-720p-aac.mov", true);
    const auto stsd = Find<ISOBMFF::STSD>(file, InVideoSampleTable({"stsd"}));
    ASSERT_NE(stsd, nullptr);
    // The compressor name begins with byte 0x15 = 21, the length of the text after it. The hex
    // escape ends before 'L' only because that is no hex digit. pasp has no class of its own here
    // and so shows no properties.
    EXPECT_EQ(stsd->DescriptionText(),
              "[ stsd ]\n"
              "{\n"
              "    - Version: 0\n"
              "    - Flags:   0x00000000\n"
              "}\n"
              "{\n"
              "    [ avc1 ]\n"
              "    {\n"
              "        - Version:               0\n"
              "        - Flags:                 0x00000000\n"
              "        - Data Reference Index:  1\n"
              "        - Width:                 1280\n"
              "        - Height:                720\n"
              "        - Horizontal Resolution: 4718592\n"
              "        - Vertical Resolution:   4718592\n"
              "        - Frame Count:           1\n"
              "        - Compressor Name:       \x15Lavc59.37.100 libx264\n"
              "        - Depth:                 24\n"
              "    }\n"
              "    {\n"
              "        [ avcC ]\n"
              "        {\n"
              "            - Configuration version:             1\n"
              "            - AVC profile:                       100\n"
              "            - Profile compatibility:             0\n"
              "            - AVC level:                         31\n"
              "            - Length size (minus one):           3\n"
              "            - Number of Sequence Parameter Sets: 1\n"
              "            - Number of Picture Parameter Sets:  1\n"
              "            - SPS NAL Units:                     1\n"
              "            - PPS NAL Units:                     1\n"
              "        }\n"
              "        {\n"
              "            [ NALUnit ]\n"
              "            {\n"
              "                - Length: 26\n"
              "                - Data:   67 64 00 1F AC D9 40 50 05 BB 01 10 00 00 03 00 10 00 "
              "00 03 03 C0 F1 83 19 60\n"
              "            }\n"
              "            [ NALUnit ]\n"
              "            {\n"
              "                - Length: 6\n"
              "                - Data:   68 EB E3 CB 22 C0\n"
              "            }\n"
              "        }\n"
              "        [ pasp ]\n"
              "    }\n"
              "}");
}
} // namespace
