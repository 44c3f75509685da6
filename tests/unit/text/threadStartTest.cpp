// Every place that starts a thread goes on without one where none can be
// had, and gives what it gives with one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "../../squares.h"
#include "../../tempFolder.h"
#include "canvas/canvasRaster.h"
#include "files/drawingFile.h"
#include "recovery/journalWriter.h"
#include "text/threadStart.h"

namespace {

// The place whose starts fail, and how many failed.
const char* failingPlace = nullptr;
// FailingAt sets this to zero when made but leaves it when destroyed, so the count of one run
// stays readable until the next.
int refused = 0;

// Names are compared by their text, not their address. With no failing place set, every start is
// allowed.
bool failAtPlace(const char* place)
{
    bool fail = failingPlace != nullptr && std::strcmp(place, failingPlace) == 0;
    refused += fail;
    return !fail;
}

// Only one may live at a time: the destructor puts back a hook that allows every start, not the
// one found before. It keeps the pointer to the name, so the text must outlive it.
struct FailingAt {
    explicit FailingAt(const char* place)
    {
        failingPlace = place;
        refused = 0;
        threadMayStart = failAtPlace;
    }
    ~FailingAt()
    {
        threadMayStart = [](const char*) { return true; };
        failingPlace = nullptr;
    }
};

TEST(ThreadStart, RunsTheWorkOnAThreadOrSaysThereIsNone)
{
    std::thread thread;
    std::thread::id ranOn;
    ASSERT_TRUE(startThread(thread, [&] { ranOn = std::this_thread::get_id(); }, "raster"));
    // Joining makes the thread's write to ranOn visible here and leaves the object empty, which
    // the joinable check below relies on.
    thread.join();
    EXPECT_NE(ranOn, std::this_thread::get_id());

    FailingAt failing("raster");
    bool ran = false;
    EXPECT_FALSE(startThread(thread, [&] { ran = true; }, "raster"));
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(ran);
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(startThread(thread, [&] { ran = true; }, "journal")); // only the place told fails
    thread.join();
    EXPECT_TRUE(ran);
}

// A drawing big enough for every place to want its thread: over 4 MiB of
// text, over 100,000 squares.
SquareList bigDrawing()
{
    SquareList squares;
    for (int i = 0; i < 300000; i++) {
        // Places repeat after 509 * 509 = 259081 squares. For i = 1000, x is 491 - 254 = 237 and y
        // is 1 - 254 = -253; the other corner is (243.5, -253), as 1000 % 7 is 6 and 1000 % 5 is
        // 0.
        float x = static_cast<float>(i % 509 - 254), y = static_cast<float>(i / 509 % 509 - 254);
        squares.push_back(x, y, x + static_cast<float>(i % 7) + 0.5f, y - static_cast<float>(i % 5), i % 3);
    }
    return squares;
}

// Reads the drawing back from the file.
std::string readInTwo(const TempFolder& folder, const SquareList& drawing)
{
    std::string path = folder.file("big.cs");
    // The first run writes the file and the second finds it there, so both read the same bytes and
    // only the reading is compared.
    if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(writeDrawing(path, drawing, folder.file("copies")).ok);
        EXPECT_GE(std::filesystem::file_size(path), std::uintmax_t(4) << 20) << "too small to be read in two";
    }
    SquareList read;
    FileResult result = readDrawing(path, read);
    EXPECT_TRUE(result.ok) << result.reason;
    return formatDrawing(read);
}

// Starts a journal of the drawing, adds a square, and gives what the
// journal holds once it is complete.
std::string journalOf(const TempFolder& folder, const SquareList& drawing)
{
    std::string journals = folder.file("state/brenmo");
    // The loop over the folder below keeps the text of the last file it meets, so no journal of an
    // earlier run may remain.
    std::filesystem::remove_all(journals);
    RecoveryJournal journal(journals);
    journal.start(drawing);
    journal.added(square(1, 2, 3, 4, 2));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Completion needs the repeated syncIfDue calls; the deadline turns a journal that never
    // completes into a failure instead of a hang.
    while (!journal.complete() && std::chrono::steady_clock::now() < deadline) {
        journal.syncIfDue(); // takes a journal whose thread is done
        usleep(1000);
    }
    EXPECT_TRUE(journal.complete()) << journal.problem();
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(journals)) {
        std::ifstream in(entry.path(), std::ios::binary);
        text = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    SquareList replayed;
    EXPECT_TRUE(replayJournal(text, replayed).ok);
    SquareList expected = drawing;
    expected.push_back(square(1, 2, 3, 4, 2));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which run to
    // megabytes.
    EXPECT_TRUE(formatDrawing(replayed) == formatDrawing(expected)) << "the journal does not hold the drawing";
    return formatDrawing(replayed);
}

std::string raster(const TempFolder&, const SquareList& drawing)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    std::vector<std::uint8_t> rgb(512 * 512 * 3, 0);
    rasterSquaresOnTwoCores(drawing.begin(), drawing.end(), colors, 512, 512, rgb.data());
    // The pixels go into a string only so that all three places share one return type.
    return std::string(rgb.begin(), rgb.end());
}

TEST(ThreadStart, EachPlaceGoesOnWithoutAThreadAndGivesTheSame)
{
    struct Place {
        const char* name;
        std::function<std::string(const TempFolder&, const SquareList&)> run;
    } places[] = {
        {"read in two", readInTwo},
        {"journal", journalOf},
        {"raster", raster},
    };
    TempFolder folder;
    const SquareList drawing = bigDrawing();
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        std::string withThreads = place.run(folder, drawing);
        std::string without;
        {
            FailingAt failing(place.name);
            without = place.run(folder, drawing);
            // Without this, a misspelt place name would refuse nothing and two threaded runs would
            // compare equal.
            EXPECT_GE(refused, 1) << "the place never asked for its thread";
        }
        EXPECT_TRUE(without == withThreads);
        // Two runs that both failed to give anything would also be equal.
        EXPECT_FALSE(without.empty());
    }
}

} // namespace
