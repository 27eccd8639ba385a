/*
 * Checks which names FailureReport::UnnamedFailures() returns: files to convert that neither
 * succeeded nor appear in the failure text. Each Case describes one batch, and the helpers build
 * the names and text of a long one. Names carry no folder, so equal names have to be matched by
 * number, not just by presence.
 */
#include "FailureReport.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Names = std::vector<std::string>;

// unnamed is the expected result and is compared in order.
struct Case {
    char const* what;
    Names toConvert;
    Names succeeded;
    std::string failureText;
    Names unnamed;
};

class FailureReportTest : public ::testing::TestWithParam<Case> {};

TEST_P(FailureReportTest, NamesEveryFileNotConvertedThatTheFailureTextLeavesOut) {
    Case const& c = GetParam();
    EXPECT_EQ(FailureReport::UnnamedFailures(c.toConvert, c.succeeded, c.failureText), c.unnamed) << c.what;
}

std::string NumberedName(int i) {
    std::ostringstream name;
    name << "f" << i << ".heic";
    return name.str();
}

// Names f0.heic to f9.heic whatever count says, so count should be at least 10.
std::string ManyFailures(int count) {
    std::ostringstream text;
    text << "Failed to convert " << count << " items, including:\n\n";
    for (int i = 0; i < 10; ++i) {
        text << "  - " << NumberedName(i) << ": Bad item ID\n";
    }
    return text.str();
}

// The end is left out: Numbered(10, 12) gives f10.heic and f11.heic.
Names Numbered(int from, int to) {
    Names names;
    for (int i = from; i < to; ++i) {
        names.push_back(NumberedName(i));
    }
    return names;
}

// A plain text search would find a.heic inside a.heic.heic and miss a failure. One success covers
// only one of two equal names, so the second IMG_1.HEIC is still reported. Of twelve failures the
// text lists ten, which leaves f10.heic and f11.heic.
INSTANTIATE_TEST_SUITE_P(
    Batches, FailureReportTest,
    ::testing::Values(
        Case{"all converted", {"a.heic", "b.mov"}, {"b.mov", "a.heic"}, "", {}},
        Case{"one thrown failure is named",
             {"a.heic", "b.mov"},
             {"b.mov"},
             "Failed to convert a.heic: Bad item ID",
             {}},
        Case{"a video failing only in progress", {"a.heic", "b.mov"}, {"a.heic"}, "", {"b.mov"}},
        Case{"both kinds",
             {"a.heic", "b.mov", "c.heic"},
             {"c.heic"},
             "Failed to convert a.heic: Bad item ID",
             {"b.mov"}},
        Case{"a name that only starts like a named one",
             {"a.heic", "a.heic.heic"},
             {},
             "Failed to convert 2 items:\n\n  - a.heic.heic: x\n  - b.heic: y\n",
             {"a.heic"}},
        Case{"the same name in two folders, one converted",
             {"IMG_1.HEIC", "IMG_1.HEIC"},
             {"IMG_1.HEIC"},
             "",
             {"IMG_1.HEIC"}},
        Case{"the same name in two folders, both named",
             {"IMG_1.HEIC", "IMG_1.HEIC"},
             {},
             "Failed to convert 2 items:\n\n  - IMG_1.HEIC: x\n  - IMG_1.HEIC: y\n",
             {}},
        Case{"beyond the ten the text lists", Numbered(0, 12), {}, ManyFailures(12), Numbered(10, 12)}));

} // namespace
