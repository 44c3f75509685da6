// Every drawing opened is read one way: ahead on a thread when it was named
// early, else when asked for; either way one busy spell for the caller and
// the same squares, and the same answer to a file that cannot be read.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../tempFolder.h"
#include "files/drawingFile.h"
#include "files/drawingRead.h"
#include "files/textFile.h"
#include "text/threadStart.h"

namespace {

struct Heard {
    std::vector<bool> busy; // each busy(on), in order
    std::vector<double> progress;
    DrawingRead::Watch watch()
    {
        return {[this](bool on) { busy.push_back(on); }, [this](double done) { progress.push_back(done); }};
    }
};

TEST(DrawingReadTest, AheadOrNowTheSameSquaresInOneBusySpell)
{
    TempFolder folder;
    SquareList drawing;
    for (int i = 0; i < 2000; i++)
        drawing.push_back(static_cast<float>(i % 200 - 100), -5, static_cast<float>(i % 200 - 90), 5, i % 3);
    std::string path = folder.file("drawing.cs");
    ASSERT_TRUE(writeDrawing(path, drawing, folder.file("copies")).ok);
    std::string missing = folder.file("missing.cs");
    struct Case {
        const char* what;
        std::string ahead; // "" none
        bool threads;
        std::string read;
        bool ok;
    } cases[] = {
        {"read ahead, then taken", path, true, path, true},
        {"ahead of another file: read now", missing, true, path, true},
        {"nothing ahead", "", true, path, true},
        {"no thread to be had: read when asked", path, false, path, true},
        {"a file that is not there, ahead", missing, true, missing, false},
        {"a file that is not there, now", "", true, missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static bool threads;
        threads = c.threads;
        threadMayStart = [](const char* place) { return threads || std::strcmp(place, "read ahead") != 0; };
        Heard heard;
        SquareList read;
        read.push_back(0, 0, 1, 1, 0); // what was there before goes
        FileResult result;
        {
            DrawingRead reading(heard.watch());
            reading.ahead(c.ahead);
            result = reading.read(c.read, read);
        }
        threadMayStart = [](const char*) { return true; };
        EXPECT_EQ(heard.busy, (std::vector<bool>{true, false}));
        for (double done : heard.progress) {
            EXPECT_GE(done, 0);
            EXPECT_LE(done, 1);
        }
        EXPECT_EQ(result.ok, c.ok) << result.reason;
        if (c.ok) {
            EXPECT_TRUE(formatDrawing(read) == formatDrawing(drawing));
        } else {
            EXPECT_EQ(result.reason, std::strerror(ENOENT));
            EXPECT_EQ(read.size(), 0u);
        }
    }
}

TEST(DrawingReadTest, AReadAheadIsTakenOnceAndThenTheFileIsReadAfresh)
{
    TempFolder folder;
    std::string path = folder.write("drawing.cs", "1 2 \n3 4 \n0\n");
    Heard heard;
    DrawingRead reading(heard.watch());
    reading.ahead(path);
    SquareList first, second;
    ASSERT_TRUE(reading.read(path, first).ok);
    folder.write("drawing.cs", "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n");
    ASSERT_TRUE(reading.read(path, second).ok);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 2u) << "the second open reads the file as it is now";
}

// A watch that stops the read (as Esc does) when told its progress for the
// `stopAt`th time (from 0), and counts the pieces read on the reading thread.
std::atomic<int> piecesRead{0};

TEST(DrawingReadTest, AStoppedReadEndsAtItsNextPieceAndKeepsNothing)
{
    TempFolder folder;
    // Pieces of a megabyte: eight of them, read in two parts side by side;
    // three, in one.
    std::string line = "-100 -50 \n20 30 \n1\n";
    std::string big, small;
    while (big.size() < (8u << 20))
        big += line;
    while (small.size() < (3u << 20))
        small += line;
    std::string bigPath = folder.write("big.cs", big), smallPath = folder.write("small.cs", small);
    struct Case {
        const char* what;
        std::string path;
        bool ahead;       // named ahead, and taken
        const char* noThreadFor; // a place where no thread can be had, or ""
        int stopAt;
    } cases[] = {
        {"one part, read now", smallPath, false, "", 1},
        {"two parts side by side, read now", bigPath, false, "", 2},
        {"two parts, no thread for the second", bigPath, false, "read in two", 2},
        {"no thread to read ahead: read now", bigPath, true, "read ahead", 2},
        {"read ahead, stopped as it is taken", bigPath, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const char* refused;
        refused = c.noThreadFor;
        threadMayStart = [](const char* place) { return std::strcmp(place, refused) != 0; };
        // A read ahead waits at its third piece until the stop is said, so
        // that it is still under way when it is taken.
        static std::atomic<bool> stopSaid;
        static std::thread::id test;
        stopSaid = false;
        test = std::this_thread::get_id();
        readStep = [](std::size_t piece) {
            piecesRead++;
            while (piece == 2 && std::this_thread::get_id() != test && !stopSaid)
                std::this_thread::yield();
        };
        piecesRead = 0;
        Heard heard;
        int told = 0;
        DrawingRead::Watch watch = heard.watch();
        watch.progress = [&](double) {
            if (told++ == c.stopAt) {
                stopSaid = true;
                throw ReadStopped();
            }
        };
        SquareList into;
        into.push_back(0, 0, 1, 1, 0);
        bool stopped = false;
        {
            DrawingRead reading(watch);
            if (c.ahead)
                reading.ahead(c.path);
            try {
                reading.read(c.path, into);
            } catch (const ReadStopped&) {
                stopped = true;
            }
        } // and the read ahead, when there was one, is over
        threadMayStart = [](const char*) { return true; };
        readStep = [](std::size_t) {};
        EXPECT_TRUE(stopped) << "the read was not stopped";
        EXPECT_EQ(heard.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(into.size(), 0u) << "squares of a stopped read were kept";
        // Read on this thread, a piece follows each progress told: none
        // after the one that stopped it.
        if (!c.ahead || std::strcmp(c.noThreadFor, "read ahead") == 0) {
            EXPECT_EQ(piecesRead, c.stopAt);
        }
    }
}

} // namespace
