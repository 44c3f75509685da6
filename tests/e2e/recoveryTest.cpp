// A drawing left unsaved by a program that was killed comes back at the
// next start, if the user wants it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "files/drawingFile.h"
#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

class RecoveryTest : public testing::Test {
protected:
    // Every program of the test shares one state folder, as one user's do.
    std::unique_ptr<Program> start(const std::vector<std::string>& arguments = {})
    {
        auto program = std::make_unique<Program>(screen, Program::defaultColors, false,
                                                 std::vector<std::pair<std::string, std::string>>{
                                                     {"XDG_STATE_HOME", state.path}},
                                                 arguments);
        return program;
    }

    // Draws a red and a green square, then kills the program.
    void drawAndKill()
    {
        auto program = start();
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        canvas.drawSquare(100, 100, 200, 200);
        canvas.drawSquare(300, 300, 400, 400, 1);
        // Once the point is away from it, the square shows only if it was finished.
        ASSERT_TRUE(canvas.park());
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(350, 350, green); }));
        // Killed once both squares are in the journal on disk, as they are
        // a second after they were drawn at the latest.
        ASSERT_TRUE(waitFor([&] { return journaledSquares() == 2; })) << journaledSquares();
        program->signal(SIGKILL);
        ASSERT_EQ(program->exitStatus(), 128 + SIGKILL);
    }

    // The squares the journals in the state folder add ("A" lines); a
    // journal still being made does not count.
    size_t journaledSquares() const
    {
        size_t added = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(state.file("brenmo"), error)) {
            if (entry.path().extension() != ".journal")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                added += line.rfind("A ", 0) == 0;
        }
        return added;
    }

    bool asksAtStart(Canvas& canvas, double seconds = 10)
    {
        return canvas.waitForDialog("BrenmoV2", seconds) != 0;
    }

    Screen screen;
    TempFolder state;
};

TEST_F(RecoveryTest, TheAnswerDecidesWhatBecomesOfTheDrawing)
{
    struct Case {
        const char* name;
        bool yes; // Yes brings the drawing back, unsaved; No throws it away
    } cases[] = {{"Yes", true}, {"No", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawAndKill();
        auto program = start();
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no offer to recover";
        if (c.yes)
            screen.key("Return");
        else
            screen.chord("Alt_L", "n");
        ASSERT_TRUE(canvas.waitGone(ask));
        canvas.moveTo(480, 60);
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(480, 60, red); }));
        EXPECT_TRUE(canvas.pixelIs(150, 150, c.yes ? red : black)) << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(350, 350, c.yes ? green : black)) << canvas.pixel(350, 350);

        screen.close(program->window);
        if (c.yes) { // unsaved: Exit asks
            ask = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(ask, 0u) << "the recovered drawing counts as saved";
            screen.chord("Alt_L", "n");
        }
        EXPECT_EQ(program->exitStatus(), 0);

        // A clean end leaves nothing to offer.
        program = start();
        ASSERT_NE(program->window, 0u);
        Canvas again{screen, *program};
        EXPECT_FALSE(asksAtStart(again, 2));
    }
}

TEST_F(RecoveryTest, AFileNamedAtStartGivesWayToTheRecoveredDrawingAndTheWindowSaysSo)
{
    TempFolder drawings;
    // A blue square where the killed program's drawing has none.
    std::string asked = drawings.write("asked for.cs", "-206 144 \n-106 244 \n2\n");
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        drawAndKill();
        auto program = start({asked});
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no offer to recover";
        if (yes)
            screen.key("Return");
        else
            screen.chord("Alt_L", "n");
        ASSERT_TRUE(canvas.waitGone(ask));
        if (yes) {
            Window told = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(told, 0u) << "the window does not say the file was not opened";
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(told));
        }
        canvas.moveTo(480, 60);
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(480, 60, red); }));
        EXPECT_TRUE(canvas.pixelIs(150, 150, yes ? red : black)) << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(-156 + 256, 194 + 256, yes ? black : paletteColors[2]))
            << canvas.pixel(100, 450);
        if (!yes) { // nothing else came up
            EXPECT_FALSE(waitFor([&] { return screen.windows("BrenmoV2").size() > 1; }, 1));
        }
        program->signal(SIGKILL);
        program->exitStatus();
        std::filesystem::remove_all(state.path);
        std::filesystem::create_directory(state.path);
    }
}

TEST_F(RecoveryTest, TwoProgramsRunningNeverOfferEachOthersDrawing)
{
    auto first = start();
    ASSERT_NE(first->window, 0u) << first->err();
    Canvas firstCanvas{screen, *first};
    firstCanvas.drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(waitFor([&] { return firstCanvas.pixelIs(150, 150, red); }));

    auto second = start();
    ASSERT_TRUE(second->running()) << second->err();
    EXPECT_TRUE(waitFor([&] { return screen.windows("BrenmoV2").size() >= 2; }));
    EXPECT_FALSE(waitFor([&] { return screen.windows("BrenmoV2").size() > 2; }, 2))
        << "a question came up beside the two windows";
    EXPECT_TRUE(first->running());
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line on standard error that starts with `start`, without its end of
// line; "" when there is none.
std::string lineStarting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

// The journal a killed program left, and a start that cannot recover it: a
// message names it, standard error says so in one line, and it stays where
// it is, as it was, for a later try.
struct Unrecoverable {
    const char* name;
    bool tooBigForTheMemory; // else damaged in its first record
    const char* detailStart; // how what is wrong with it begins
};

void PrintTo(const Unrecoverable& row, std::ostream* out)
{
    *out << row.name;
}

class UnrecoverableJournalTest : public RecoveryTest, public testing::WithParamInterface<Unrecoverable> {
protected:
    // The journals in the state folder.
    std::vector<std::string> journals() const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(state.file("brenmo"), error))
            if (entry.path().extension() == ".journal")
                found.push_back(entry.path().string());
        return found;
    }
};

TEST_P(UnrecoverableJournalTest, IsNamedInAMessageAndOnStandardErrorAndKept)
{
    const Unrecoverable& row = GetParam();
    std::unique_ptr<Program> program;
    std::string journal;
    if (!row.tooBigForTheMemory) {
        drawAndKill();
        ASSERT_EQ(journals().size(), 1u);
        journal = journals()[0];
        // Its first record (line 2) damaged where the program wrote it.
        std::string text = readWhole(journal);
        size_t first = text.find("\nA ");
        ASSERT_NE(first, std::string::npos) << text;
        text.replace(first + 1, 2, "A ten ");
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
        program = start();
    } else {
        // What the program maps once it is up and has shown a dialog,
        // with no journal to read.
        long mapped;
        {
            auto probe = start();
            ASSERT_NE(probe->window, 0u) << probe->err();
            Canvas canvas{screen, *probe};
            Window about = canvas.openAbout();
            ASSERT_NE(about, 0u);
            mapped = probe->mappedBytes();
            ASSERT_GT(mapped, 0);
        }
        // A killed program's journal of as many squares as a drawing holds,
        // each with a quarter unit, which takes them 20 bytes each, 2.1 GB,
        // and a program that may map 300 MB more than it needed to start and
        // show a dialog. (Squares as drawn would take 6 bytes each, 640 MB,
        // which may fit: the program maps less before GTK starts than the
        // figure it is given.)
        ASSERT_TRUE(std::filesystem::create_directories(state.file("brenmo")) ||
                    std::filesystem::is_directory(state.file("brenmo")));
        chmod(state.file("brenmo").c_str(), 0700);
        journal = state.file("brenmo/left.journal");
        ASSERT_GT(writeRepeated(journal, "BrenmoV2 recovery journal 1\n", "A 0 0 1.25 1 0\n",
                                static_cast<long long>(maxSquares)), 0);
        chmod(journal.c_str(), 0600);
        const long limit = mapped + (300L << 20);
        program = std::make_unique<Program>(
            screen, Program::defaultColors, false,
            std::vector<std::pair<std::string, std::string>>{{"XDG_STATE_HOME", state.path}},
            std::vector<std::string>{"--as=" + std::to_string(limit), BRENMO_BINARY}, "/usr/bin/prlimit");
    }
    const std::string left = readWhole(journal);
    ASSERT_NE(program->window, 0u) << program->err();
    Canvas canvas{screen, *program};
    Window message = canvas.waitForDialog("BrenmoV2", 120);
    ASSERT_NE(message, 0u) << "no message; " << (program->running() ? "running" : "ended") << ", standard error: \""
                           << program->err() << "\"";

    const std::string line = lineStarting(program->err(), "brenmo: " + journal + ": ");
    ASSERT_FALSE(line.empty()) << "no line on standard error naming the journal: " << program->err();
    const std::string ending = "; it is left as it is";
    ASSERT_GT(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
    const size_t from = std::string("brenmo: ").size() + journal.size() + 2;
    std::string detail = line.substr(from, line.size() - ending.size() - from);
    EXPECT_EQ(detail.rfind(row.detailStart, 0), 0u) << detail;
    const std::string expected = "A drawing that was not saved could not be recovered: " + journal + ": " + detail +
                                 ".\nIt is kept for a later try.";
    EXPECT_EQ(canvas.selectLabel(message, 0, expected), expected);
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(message));

    // Nothing else is offered, and the journal is where it was, as it was.
    EXPECT_EQ(canvas.waitForDialog("BrenmoV2", 2), 0u) << "a question came after the message";
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(readWhole(journal) == left) << "the journal was changed";
}

INSTANTIATE_TEST_SUITE_P(, UnrecoverableJournalTest,
                         testing::Values(Unrecoverable{"Damaged", false, "line 2: "},
                                         Unrecoverable{"TooBigForTheMemory", true,
                                                       "there is not enough memory"}),
                         [](const testing::TestParamInfo<Unrecoverable>& info) {
                             return std::string(info.param.name);
                         });

// Where no journal can be kept, the program still starts, says that
// unsaved changes cannot be kept for recovery, and one line on standard
// error says so.
enum class NoJournal { noFolderNamed, readOnlyFolder, fullFolder };

struct NoJournalRow {
    const char* name;
    NoJournal kind;
};

void PrintTo(const NoJournalRow& row, std::ostream* out)
{
    *out << row.name;
}

// A file system of its own, 64 KiB and three files, filled to the last
// block and file: a full disk.
class FullFolder {
public:
    explicit FullFolder(const std::string& path) : path(path)
    {
        if (mount("brenmo-test", path.c_str(), "tmpfs", 0, "size=64k,nr_inodes=3,mode=0700") != 0) {
            problem = std::strerror(errno);
            return;
        }
        mounted = true;
        std::filesystem::create_directory(path + "/brenmo");
        chmod((path + "/brenmo").c_str(), 0700);
        std::ofstream filler(path + "/brenmo/filler", std::ios::binary);
        std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; i++)
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ~FullFolder()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    std::string problem; // why it could not be made; "" when it was

private:
    std::string path;
    bool mounted = false;
};

class NoJournalTest : public testing::TestWithParam<NoJournalRow> {};

TEST_P(NoJournalTest, TheProgramStartsAndSaysSoInAMessageAndOnStandardError)
{
    const NoJournalRow& row = GetParam();
    Screen screen;
    TempFolder state;
    std::vector<std::pair<std::string, std::string>> environment = {{"XDG_STATE_HOME", state.path}};
    bool unprivileged = false;
    std::unique_ptr<FullFolder> full;
    switch (row.kind) {
    case NoJournal::noFolderNamed:
        environment = {{"HOME", Program::unset}, {"XDG_STATE_HOME", Program::unset}};
        break;
    case NoJournal::readOnlyFolder:
        // Read-only to the user the program runs as: not root, whom no
        // mode stops.
        chmod(state.path.c_str(), 0555);
        unprivileged = geteuid() == 0;
        break;
    case NoJournal::fullFolder:
        full = std::make_unique<FullFolder>(state.path);
        if (!full->problem.empty())
            GTEST_SKIP() << "a small file system cannot be mounted here: " << full->problem;
        break;
    }
    Program program(screen, Program::defaultColors, unprivileged, environment);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window message = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(message, 0u) << "no message that changes cannot be kept";
    const std::string said = "Unsaved changes cannot be kept for recovery.";
    EXPECT_EQ(canvas.selectLabel(message, 0, said), said);
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(message));

    // Printed as the program starts, before anything is drawn.
    auto told = [&] {
        std::string line = lineStarting(program.err(), "brenmo: ");
        return line.find("recovery") != std::string::npos;
    };
    EXPECT_TRUE(waitFor(told, 5)) << "no line on standard error; it holds: \"" << program.err() << "\"";

    canvas.drawSquare(100, 100, 200, 200);
    EXPECT_TRUE(canvas.shows(150, 150, paletteColors[0])) << "drawing does not go on";
    EXPECT_TRUE(program.running());
    // With no state folder named, a change, which no journal can keep, says
    // nothing more there: one line in all, once the program has taken it.
    if (row.kind != NoJournal::noFolderNamed)
        return;
    ASSERT_TRUE(screen.tookEarlierInput(program.window));
    auto lines = [&] {
        std::istringstream err(program.err());
        int count = 0;
        for (std::string line; std::getline(err, line);)
            count += line.rfind("brenmo: ", 0) == 0 && line.find("recovery") != std::string::npos;
        return count;
    };
    EXPECT_EQ(lines(), 1) << program.err();
}

INSTANTIATE_TEST_SUITE_P(, NoJournalTest,
                         testing::Values(NoJournalRow{"NeitherStateHomeNorHome", NoJournal::noFolderNamed},
                                         NoJournalRow{"ReadOnlyStateFolder", NoJournal::readOnlyFolder},
                                         NoJournalRow{"FullStateFolder", NoJournal::fullFolder}),
                         [](const testing::TestParamInfo<NoJournalRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
