/*
 * Follows progress from the converter's messages to what the user sees. ProgressTracker splits a
 * text into file name and status, adds up percentages and counts the files that have ended;
 * ProgressDisplay keeps such a tracker and shows it as lines, as a bar or not at all. Two kinds of
 * input arrive side by side: a percentage increment with a text, which moves the bar, and a
 * FileReport, which alone counts a file. Display tests write to two string streams, so normal
 * output and problems are checked apart.
 */
#include "ProgressDisplay.hpp"
#include "ProgressTracker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using ::testing::HasSubstr;
using Outcome = ProgressTracker::Outcome;
using FileReport = HEIC::Converter::FileReport;
using State = FileReport::State;

// Leaves the failure reason empty, so what a test expects for a failed file must come from the
// state and the message alone.
FileReport Report(std::size_t index, State state, std::string const& message) {
    return {index, state, state == State::Converted ? 100.0 : 0.0, {}, {}, message};
}

TEST(ProgressTracker, ReadsTheFileAndTheOutcomeFromEachMessage) {
    struct Case {
        char const* message;
        char const* fileName;
        char const* status;
        Outcome outcome;
    };
    // The name ends at the last " - ", so "Holiday - best of - 2024.mov - Failed" keeps its own
    // dashes; without a separator the whole text is the status and the name is empty. Notes in
    // brackets may follow an ending, one or several, but nothing may come after them: "Successful
    // (kept) trailing" is still running. The ending must match as a whole, so "Conversion
    // successfully" is no success.
    Case const cases[] = {
        {"a.heic - Converting HEIC file", "a.heic", "Converting HEIC file", Outcome::Running},
        {"a.heic - Conversion successful", "a.heic", "Conversion successful", Outcome::Succeeded},
        {"a.heic - Conversion failed", "a.heic", "Conversion failed", Outcome::Failed},
        {"a.jpg - Conversion Failed", "a.jpg", "Conversion Failed", Outcome::Failed},
        {"clip.mov - Checking video file", "clip.mov", "Checking video file", Outcome::Running},
        {"clip.mov - Converting video file (42%)", "clip.mov", "Converting video file (42%)",
         Outcome::Running},
        {"clip.mov - Successful", "clip.mov", "Successful", Outcome::Succeeded},
        {"hlg.mov - Successful (HDR converted to SDR)", "hlg.mov", "Successful (HDR converted to SDR)",
         Outcome::Succeeded},
        {"hlg.mov - Converting video file (42%) (HDR converted to SDR)", "hlg.mov",
         "Converting video file (42%) (HDR converted to SDR)", Outcome::Running},
        {"hlg.mov - Failed (HDR converted to SDR)", "hlg.mov", "Failed (HDR converted to SDR)",
         Outcome::Failed},
        {"burst.heic - Conversion successful (HDR converted to SDR) (also burst-2.jpg)", "burst.heic",
         "Conversion successful (HDR converted to SDR) (also burst-2.jpg)", Outcome::Succeeded},
        {"a.heic - Conversion successfully", "a.heic", "Conversion successfully", Outcome::Running},
        {"mp.heic - Conversion successful (HDR converted to SDR) (motion photo video left out)", "mp.heic",
         "Conversion successful (HDR converted to SDR) (motion photo video left out)", Outcome::Succeeded},
        {"mp.heic - Conversion successful (motion photo video left out)", "mp.heic",
         "Conversion successful (motion photo video left out)", Outcome::Succeeded},
        {"spatial.mov - Successful (HDR converted to SDR) (second view of the spatial video left out)",
         "spatial.mov", "Successful (HDR converted to SDR) (second view of the spatial video left out)",
         Outcome::Succeeded},
        {"clip.mov - Successful (kept) trailing", "clip.mov", "Successful (kept) trailing", Outcome::Running},
        {"clip.mov - Failed", "clip.mov", "Failed", Outcome::Failed},
        {"Holiday - best of - 2024.mov - Failed", "Holiday - best of - 2024.mov", "Failed", Outcome::Failed},
        {"no separator", "", "no separator", Outcome::Running},
    };
    for (Case const& c : cases) {
        ProgressTracker::Report const report = ProgressTracker::Parse(c.message);
        EXPECT_EQ(report.fileName, c.fileName) << c.message;
        EXPECT_EQ(report.status, c.status) << c.message;
        EXPECT_EQ(report.outcome, c.outcome) << c.message;
    }
}

TEST(ProgressTracker, AddsIncrementsOverTheWholeBatch) {
    ProgressTracker tracker(4);
    tracker.Add(0, "a.heic - Converting HEIC file");
    tracker.Add(100, "a.heic - Conversion successful");
    tracker.Add(0, "clip.mov - Converting video file");
    tracker.Add(50, "clip.mov - Converting video file (50%)");
    // The increments 0, 100, 0 and 50 add up to 150, and four files make a whole of 400. The names
    // play no part in the sum.
    EXPECT_DOUBLE_EQ(tracker.Fraction(), 150.0 / 400.0);
    // One NaN added to the sum would turn every later fraction into NaN, so such an increment has
    // to be dropped.
    tracker.Add(std::numeric_limits<double>::quiet_NaN(), "d.mp4 - Converting video file (0%)");
    EXPECT_DOUBLE_EQ(tracker.Fraction(), 150.0 / 400.0);
    EXPECT_EQ(tracker.FilesFinished(), 0u) << "success texts alone count no file";
}

// Each file counts once, at its end, whatever its texts said on the way.
TEST(ProgressTracker, CountsEachFileAtTheEndOfItsReport) {
    struct Case {
        FileReport report;
        Outcome outcome;
        char const* line;
    };
    // The state decides and the text only fills in the wording: a Failed report whose last text
    // was "Converting HEIC file" is shown as "Conversion failed". Cancelled depends on the text:
    // with "long.mov - Failed" the file had begun and counts as failed, with an empty message it
    // counts as nothing. A skipped file is not counted either, though its message names it.
    Case const cases[] = {
        {Report(0, State::Converting, "burst.heic - Converting HEIC file"), Outcome::Running, ""},
        {Report(0, State::Converted, "burst.heic - Conversion successful (also burst-2.jpg and burst-3.jpg)"),
         Outcome::Succeeded, "burst.heic - Conversion successful (also burst-2.jpg and burst-3.jpg)"},
        {Report(1, State::Failed, "broken.heic - Converting HEIC file"), Outcome::Failed,
         "broken.heic - Conversion failed"},
        {Report(2, State::Failed, "clip.mov - Failed"), Outcome::Failed, "clip.mov - Failed"},
        {Report(3, State::Converted, "hlg.mov - Successful (HDR converted to SDR)"), Outcome::Succeeded,
         "hlg.mov - Successful (HDR converted to SDR)"},
        {Report(4, State::Cancelled, "long.mov - Failed"), Outcome::Failed, "long.mov - Failed"},
        {Report(5, State::Cancelled, ""), Outcome::Running, ""},
        {Report(6, State::Skipped, "notes.txt - Converting HEIC file"), Outcome::Running, ""},
    };
    ProgressTracker tracker(7);
    for (Case const& c : cases) {
        ProgressTracker::Report const report = tracker.AddFile(c.report);
        EXPECT_EQ(report.outcome, c.outcome) << c.report.message;
        // A Running result has no line to compare, which is why those cases leave theirs empty.
        if (report.outcome != Outcome::Running) {
            EXPECT_EQ(report.fileName + " - " + report.status, c.line);
        }
    }
    // Eight reports cover seven files, as file 0 reports twice. Two succeeded and three failed;
    // the cancelled file without a message and the skipped one are left out.
    EXPECT_EQ(tracker.FilesFinished(), 5u);
    // The names are those in the messages, in the order in which the files ended.
    EXPECT_EQ(tracker.SucceededFiles(), (std::vector<std::string>{"burst.heic", "hlg.mov"}));
    EXPECT_EQ(tracker.FailedFiles(), (std::vector<std::string>{"broken.heic", "clip.mov", "long.mov"}));
}

TEST(ProgressTracker, NeverShowsMoreThanTheWhole) {
    ProgressTracker tracker(1);
    tracker.Add(100, "a.heic - Conversion successful");
    tracker.Add(100, "a.heic - Conversion successful");
    // Two increments of 100 for a single file would make 200%, so the fraction stops at 1.
    EXPECT_DOUBLE_EQ(tracker.Fraction(), 1.0);
    // An empty batch has a whole of zero; the answer must be 0 and not the result of dividing by
    // it.
    EXPECT_DOUBLE_EQ(ProgressTracker(0).Fraction(), 0.0);
}

TEST(ProgressDisplay, DurationText) {
    struct Case {
        long long seconds;
        char const* text;
    };
    // Seconds have two digits throughout, while minutes get a leading zero only behind an hour: 61
    // gives 1:01, and 3600 gives 1:00:00. The pair 3599 and 3600 checks the step to the longer
    // form.
    Case const cases[] = {{0, "0:00"},     {59, "0:59"},      {61, "1:01"},
                          {3599, "59:59"}, {3600, "1:00:00"}, {86399, "23:59:59"}};
    for (Case const& c : cases) {
        EXPECT_EQ(ProgressDisplay::DurationText(std::chrono::seconds(c.seconds)), c.text);
    }
}

TEST(ProgressDisplay, BarLineShowsPercentFilesTimesAndTheLatestMessage) {
    ProgressDisplay::BarState const state{0.25, 1, 4, std::chrono::seconds(30),
                                          "clip.mov - Converting video file (40%)"};
    std::string const line = ProgressDisplay::BarLine(state, 200);
    // A quarter of the 24 cells is 6 marks. 30 seconds for the first quarter leave three more of
    // the same length, 90 seconds, shown as 1:30. The percentage is padded to three places so that
    // the line does not shift when it grows.
    EXPECT_EQ(line, "[######------------------]  25%  1/4 files  0:30 elapsed  1:30 left  "
                    "clip.mov - Converting video file (40%)");
}

TEST(ProgressDisplay, BarLineBeforeAnyProgressHasNoRemainingTime) {
    ProgressDisplay::BarState const state{0.0, 0, 3, std::chrono::seconds(2),
                                          "a.heic - Converting HEIC file"};
    // With nothing done there is no rate to estimate from, and the formula would divide by zero,
    // so dashes take the place of the time.
    EXPECT_THAT(ProgressDisplay::BarLine(state, 200),
                HasSubstr("  0%  0/3 files  0:02 elapsed  --:-- left  "));
}

TEST(ProgressDisplay, BarLineFitsTheTerminalWithoutSplittingACharacter) {
    ProgressDisplay::BarState const state{1.0, 2, 2, std::chrono::seconds(5),
                                          "Ünïcödé.heic - Conversion successful"};
    std::string const full = ProgressDisplay::BarLine(state, 1000);
    // The bar, the counters and the times take 69 columns; then two characters and the spare column.
    std::string const cut = ProgressDisplay::BarLine(state, 72);
    EXPECT_EQ(cut, full.substr(0, cut.size()));
    // Ü takes more than one byte in UTF-8, so a cut that counted bytes would stop before the n.
    // Columns are counted in characters: 69 and 2 make 71, and one of the 72 stays free.
    EXPECT_THAT(cut, ::testing::EndsWith("left  Ün"));
}

// A file of three pictures is one file: its pictures' shares move the bar, its one line names the others.
TEST(ProgressDisplay, LinesStylePrintsOneLinePerFinishedFile) {
    std::ostringstream out;
    std::ostringstream err;
    ProgressDisplay display(out, err, ProgressDisplay::Style::Lines, 3, 80);
    display.Update(0, "burst.heic - Converting HEIC file");
    display.UpdateFile(Report(0, State::Converting, "burst.heic - Converting HEIC file"));
    for (int picture = 0; picture < 3; ++picture) {
        // Three shares of a third add up to the 100 of one file, so the other two files keep their
        // full part of the whole.
        display.Update(100.0 / 3, "burst.heic - Converting HEIC file");
    }
    // The text already reports success, but no line may appear until UpdateFile brings the end of
    // the file; otherwise the expected output would hold this line twice.
    display.Update(0, "burst.heic - Conversion successful (also burst-2.jpg and burst-3.jpg)");
    display.UpdateFile(
        Report(0, State::Converted, "burst.heic - Conversion successful (also burst-2.jpg and burst-3.jpg)"));
    display.Update(0, "clip.mov - Checking video file");
    display.Update(100, "clip.mov - Failed");
    display.UpdateFile(Report(1, State::Failed, "clip.mov - Failed"));
    display.Update(0, "broken.heic - Converting HEIC file");
    // The last text was still about converting; the printed line takes its ending from the Failed
    // state.
    display.UpdateFile(Report(2, State::Failed, "broken.heic - Converting HEIC file"));
    display.Finish();
    // The number in brackets counts the files that have ended so far, so it starts at 1 and does
    // not come from the report's index.
    EXPECT_EQ(out.str(), "[1/3] burst.heic - Conversion successful (also burst-2.jpg and burst-3.jpg)\n"
                         "[2/3] clip.mov - Failed\n[3/3] broken.heic - Conversion failed\n");
    EXPECT_EQ(display.Tracker().FilesSucceeded(), 1u);
}

// A file's notes come under its line, or above the bar with its name; quiet shows none of them.
TEST(ProgressDisplay, EachStyleShowsTheNotesOfAFileAtItsEnd) {
    FileReport report = Report(0, State::Converted, "a.heic - Conversion successful");
    report.notes = {"Depth map not kept", "JPEG keeps no alpha: the picture is composed over white"};
    struct Case {
        ProgressDisplay::Style style;
        std::vector<std::string> shown;
    };
    for (Case const& c :
         {Case{ProgressDisplay::Style::Lines,
               {"[1/1] a.heic - Conversion successful\n    Depth map not kept\n    JPEG keeps no alpha: the "
                "picture is composed over white\n"}},
          Case{ProgressDisplay::Style::Bar,
               {"a.heic - Depth map not kept\n",
                "a.heic - JPEG keeps no alpha: the picture is composed over white\n"}},
          Case{ProgressDisplay::Style::Quiet, {}}}) {
        std::ostringstream out;
        std::ostringstream err;
        ProgressDisplay display(out, err, c.style, 1, 200);
        display.Update(100, "a.heic - Conversion successful");
        display.UpdateFile(report);
        display.Finish();
        for (std::string const& shown : c.shown) {
            // A search is enough, because in the bar style the notes stand among redraws and
            // escape codes. There each note carries the file name, as no line of the file stands
            // above it.
            EXPECT_THAT(out.str(), HasSubstr(shown));
        }
        // With nothing to look for, the loop above checks nothing, so silence needs a check of its
        // own.
        if (c.shown.empty()) {
            EXPECT_EQ(out.str(), "");
        }
        EXPECT_EQ(err.str(), "");
    }
}

TEST(ProgressDisplay, BarStyleRedrawsOneLineAndEndsIt) {
    std::ostringstream out;
    std::ostringstream err;
    ProgressDisplay display(out, err, ProgressDisplay::Style::Bar, 1, 200);
    display.Update(0, "a.heic - Converting HEIC file");
    display.Note("Cancelling");
    display.Problem("Error while decoding");
    display.Update(100, "a.heic - Conversion successful");
    display.UpdateFile(Report(0, State::Converted, "a.heic - Conversion successful"));
    display.Finish();
    std::string const text = out.str();
    // Redraws go back with a carriage return and add no newline. The problem's newline goes to the
    // other stream and is not counted here.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line for the note, one to end the bar";
    // The return and the erase code clear the bar, the note takes over that line, and the bar
    // starts again on the next one.
    EXPECT_THAT(text, HasSubstr("\r\x1b[KCancelling\n\r["));
    // The bar is cleared even though the problem is written to err: on a terminal both streams
    // share the screen, and the text would otherwise land behind the bar.
    EXPECT_THAT(text, HasSubstr("a.heic - Converting HEIC file\x1b[K\r\x1b[K\r["))
        << "the bar is cleared for the problem and drawn again";
    EXPECT_EQ(err.str(), "Error while decoding\n");
    EXPECT_THAT(text, HasSubstr("100%  1/1 files"));
    // The erase code after the message removes what is left of a longer line drawn before. Finish
    // then adds the newline, so that later output starts on a line of its own.
    EXPECT_THAT(text, ::testing::EndsWith("a.heic - Conversion successful\x1b[K\n"));
}

TEST(ProgressDisplay, QuietStylePrintsOnlyProblems) {
    std::ostringstream out;
    std::ostringstream err;
    ProgressDisplay display(out, err, ProgressDisplay::Style::Quiet, 1, 80);
    display.Update(0, "a.heic - Converting HEIC file");
    display.Note("Cancelling");
    display.Problem("Error while decoding");
    display.Update(100, "a.heic - Conversion failed");
    display.UpdateFile(Report(0, State::Failed, "a.heic - Conversion failed"));
    display.Finish();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Error while decoding\n");
    // Quiet silences the output and not the counting, so the tracker can still tell which files
    // failed.
    EXPECT_EQ(display.Tracker().FailedFiles(), std::vector<std::string>{"a.heic"});
}

} // namespace
