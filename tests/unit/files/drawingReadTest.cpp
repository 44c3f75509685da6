// Every drawing opened is read one way: ahead on a thread when it was named
// early, else when asked for; either way one busy spell for the caller and
// the same squares, and the same answer to a file that cannot be read.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../../tempFolder.h"
#include "files/drawingFile.h"
#include "files/drawingRead.h"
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

} // namespace
