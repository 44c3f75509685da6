/*
 * Replays journal texts into a drawing and checks where reading stops. A journal is a header line
 * followed by one record a line, "A" adding a square and "R" removing the last. The first test
 * feeds whole, torn and damaged texts to replayJournal; the second sends squares through
 * appendRecord and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../squares.h"
#include "files/drawingFile.h"
#include "recovery/journalRecords.h"

namespace {

using Squares = SquareList;

// Spelt out apart from journalHeader, so a change of the header's text makes these cases fail.
const char header[] = "BrenmoV2 recovery journal 1\n";

TEST(JournalRecords, ReplayGivesTheDrawingTheyRecorded)
{
    struct Case {
        const char* name;
        std::string text;
        size_t squares; // the drawing replayed
        long long line; // > 0: damaged there
    } cases[] = {
        {"clean", std::string(header) + "A 1 2 3 4 0\nA -5.5 6 7 8 2\nR\nA 9 10 11 12 1\n", 2, 0},
        {"torn last record", std::string(header) + "A 1 2 3 4 0\nA 5 6 7", 1, 0},
        {"torn removal", std::string(header) + "A 1 2 3 4 0\nR", 1, 0},
        {"torn header", "BrenmoV2 recovery jou", 0, 0},
        {"nothing at all", "", 0, 0},
        {"unknown version", "BrenmoV2 recovery journal 2\nA 1 2 3 4 0\n", 0, 1},
        {"not a journal", "-100 -50 \n20 30 \n2\n", 0, 1},
        {"a damaged record", std::string(header) + "A 1 2 3 4 0\nA 1 x 3 4 0\nA 1 2 3 4 0\n", 1, 3},
        {"a removal of nothing", std::string(header) + "R\n", 0, 2},
        // Numbers that read as floats but are no corner: a square with one
        // would save into a file that no reader takes.
        {"not a number", std::string(header) + "A 1 2 3 4 0\nA nan 2 3 4 0\n", 1, 3},
        {"infinite", std::string(header) + "A 1 2 3 4 0\nA 1 2 -inf 4 0\n", 1, 3},
        {"infinity spelt out", std::string(header) + "A 1 2 3 4 0\nA 1 infinity 3 4 0\n", 1, 3},
        {"too large for a float", std::string(header) + "A 1 2 3 4 0\nA 1 2 3 1e39 0\n", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Squares replayed = {square(0, 0, 1, 1, 0)}; // replaced, not added to
        FileResult result = replayJournal(c.text, replayed);
        EXPECT_EQ(result.ok, c.line == 0) << result.reason;
        EXPECT_EQ(result.line, c.line);
        // What the list holds after a failed replay is not pinned down here.
        if (c.line == 0) {
            EXPECT_EQ(replayed.size(), c.squares);
        }
    }
    Squares replayed;
    ASSERT_TRUE(replayJournal(cases[0].text, replayed).ok);
    EXPECT_EQ(formatDrawing(replayed), "1 2 \n3 4 \n0\n9 10 \n11 12 \n1\n");
}

TEST(JournalRecords, WhatIsAppendedReplaysToTheSameSquare)
{
    // A third has no exact decimal form, so the record needs enough digits to give the same float
    // back. That is why the corner is also compared as a number below.
    const float odd = 1.0f / 3.0f;
    for (const ColoredSquare& s : {square(odd, -7, 100, 200, 1), square(-256, -256, 255, 255, 12), square(0, 0, 0, 0, 0)}) {
        std::string text(journalHeader);
        appendRecord(text, s);
        Squares replayed;
        ASSERT_TRUE(replayJournal(text, replayed).ok) << text;
        ASSERT_EQ(replayed.size(), 1u) << text;
        EXPECT_EQ(formatDrawing(replayed), formatDrawing(Squares{s})) << text;
        EXPECT_EQ(replayed.front().square.topLeft[0], s.square.topLeft[0]) << text;
    }
}

} // namespace
