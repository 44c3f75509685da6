// The program started from a terminal or a desktop menu: its options, a
// drawing named on the command line, and the user's own palette.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness.h"
#include "recovery/journalRecords.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

// Runs the program to its end with `arguments`, without a display: not
// the one of whoever runs the tests either.
Finished run(const std::vector<std::string>& arguments)
{
    TempFolder folder;
    return runWithoutDisplay(folder, arguments);
}

TEST(CommandLineTest, HelpVersionAndUnknownOptions)
{
    Finished help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: brenmo [FILE]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    Finished version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "BrenmoV2 " BRENMO_VERSION "\n");

    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"-x"}, {"a.cs", "b.cs"}}) {
        SCOPED_TRACE(wrong[0]);
        Finished ran = run(wrong);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("Usage: brenmo [FILE]"), std::string::npos) << ran.err;
    }
}

TEST(CommandLineTest, ADrawingNamedOnTheCommandLineIsOpen)
{
    Screen screen;
    TempFolder drawings;
    std::string path = drawings.write("start with.cs", "-156 -156 \n-56 -56 \n1\n");
    Program program(screen, std::string(Program::defaultColors), false, {}, {path});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.moveTo(400, 450);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(400, 450, red); }));
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, green); })) << canvas.pixel(150, 150);
    // As File > Open leaves it: nothing unsaved, so closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0);
}

// Esc while a big drawing named at start is read stops the read: the program
// goes on with an empty drawing of no file, as it starts without one, and
// says nothing.
TEST(CommandLineTest, EscDuringTheReadOfADrawingNamedAtStartLeavesAnEmptyDrawing)
{
    Screen screen;
    TempFolder drawings;
    std::string path = drawings.file("big.cs");
    // Many tiny red squares at the centre, then a green one.
    ASSERT_GT(writeTinySquares(path, 100'000'000, "-156 -156 \n-56 -56 \n1\n"), 0);
    Program program(screen, std::string(Program::defaultColors), false, {}, {path});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.moveTo(400, 450);
    ASSERT_TRUE(waitFor([&] {
        int percent = -1;
        return std::sscanf(screen.title(program.window).c_str(), "BrenmoV2: %d%%", &percent) == 1;
    }, 120)) << "the read never showed its progress: the title says \"" << screen.title(program.window) << "\"";
    screen.key("Escape");
    ASSERT_TRUE(waitFor([&] { return screen.title(program.window) == "BrenmoV2"; }, 30))
        << "the read did not stop: the title says \"" << screen.title(program.window) << "\"";
    EXPECT_TRUE(canvas.shows(256, 256, black)) << "squares of the stopped read show: " << canvas.pixel(256, 256);
    EXPECT_TRUE(canvas.pixelIs(150, 150, black)) << canvas.pixel(150, 150);
    EXPECT_EQ(screen.windows("BrenmoV2").size(), 1u) << "a message came";
    // An empty drawing, nothing unsaved: closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_EQ(program.err(), "");
}

TEST(CommandLineTest, ADrawingThatCannotBeOpenedIsReportedAndTheProgramGoesOn)
{
    Screen screen;
    Program program(screen, std::string(Program::defaultColors), false, {}, {"missing.cs"});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window warning = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(warning, 0u) << "nothing said about missing.cs";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(warning));
    canvas.drawSquare(100, 100, 200, 200);
    canvas.moveTo(400, 450);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));
    EXPECT_TRUE(program.running());
}

// ---------------------------------------------------------------- a file changed while it is read

// A drawing of `squares` squares, the first half one square over and over,
// the second half another, both in `color`: whichever part of it is read
// shows on screen.
std::string halvesText(int x, int color, int squares)
{
    char first[64], second[64];
    std::snprintf(first, sizeof first, "%d -200 %d -140 %d\n", x, x + 60, color);
    std::snprintf(second, sizeof second, "%d 100 %d 160 %d\n", x, x + 60, color);
    std::string text;
    for (int i = 0; i < squares; i++)
        text += i < squares / 2 ? first : second;
    return text;
}

// The versions of the file: each paints its own two places, in its own color.
struct Version {
    int x, color;
    std::string text(int squares) const { return halvesText(x, color, squares); }
    // Where its halves show (the canvas's centre is the world's origin).
    bool halfShows(Canvas& canvas, int half) const
    {
        return canvas.pixelIs(x + 30 + 256, (half == 0 ? -170 : 130) + 256, paletteColors[color]);
    }
};
const Version versions[] = {{-200, 0}, {-30, 1}, {140, 2}};

// The program's process, found among this test's children by its name.
pid_t programProcess()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "brenmo")
                return child;
        }
    }
    return -1;
}

// Every thread of the process has stopped.
bool allStopped(pid_t pid)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        std::size_t paren = line.rfind(')');
        if (paren == std::string::npos || paren + 2 >= line.size() || (line[paren + 2] != 'T' && line[paren + 2] != 't'))
            return false;
    }
    return true;
}

// Another program that changes the file while the program reads it. It
// watches the file (inotify): once the program has opened it and read a few
// pieces of it, it stops the program (SIGSTOP) and waits until every thread has
// stopped; if the program has not closed the file by then, it is stopped in
// the middle of the read for certain, and the change made now lands there,
// whatever the machine's load. Then it lets the program go on. One change a
// read: the next waits for the program to open the file again.
class ChangesDuringReads {
public:
    enum Change { rewrittenInPlace, replacedByRename };

    ChangesDuringReads(const std::string& path, std::vector<std::pair<Change, std::string>> changes)
        : path(path), changes(std::move(changes))
    {
        watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch();
        worker = std::thread([this] { run(); });
    }
    ~ChangesDuringReads()
    {
        finish();
        close(watcher);
    }
    // Once the program's window is up: the changes made and whether each
    // landed in the middle of a read.
    void finish()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }

    std::atomic<bool> stop{false};
    int made = 0, landedInRead = 0;
    std::string problem;

private:
    void watch() { inotify_add_watch(watcher, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE); }

    // Takes the next events (within `ms`), in order: how far the program's
    // latest read of the file has come. The kernel folds a read into the one
    // before while this test has not taken it: at least `reads` were made.
    // True when the file was closed among them.
    bool events(int ms)
    {
        pollfd p = {watcher, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        alignas(inotify_event) char buffer[4096];
        bool closed = false;
        for (ssize_t n; (n = read(watcher, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN)
                    opened = true, reads = 0;
                if ((event->mask & IN_ACCESS) && opened)
                    reads++;
                if (event->mask & IN_CLOSE_NOWRITE)
                    opened = false, reads = 0, closed = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return closed;
    }

    void run()
    {
        for (const auto& [change, text] : changes) {
            // An open by the program, then a few reads from it: a few
            // megabytes of this version are read, and more are to come.
            while (!stop && reads < 4)
                events(20);
            if (stop)
                return;
            pid_t program = programProcess();
            if (program < 0 || kill(program, SIGSTOP) != 0) {
                problem = "no program to stop";
                return;
            }
            while (!allStopped(program))
                usleep(200);
            bool closed = events(0); // all it did before it stopped
            landedInRead += !closed;
            if (change == rewrittenInPlace) {
                std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            } else {
                std::ofstream(path + ".new", std::ios::binary) << text;
                std::rename((path + ".new").c_str(), path.c_str());
                watch(); // the file now under the name
            }
            made++;
            events(0); // this test's own
            opened = false, reads = 0;
            kill(program, SIGCONT);
        }
    }

    std::string path;
    std::vector<std::pair<Change, std::string>> changes;
    int watcher = -1;
    bool opened = false; // by the program, and not closed since
    int reads = 0;       // since it was opened
    std::thread worker;
};

TEST(CommandLineTest, ADrawingChangedWhileReadAtStartOpensAsOneVersionOrIsRefused)
{
    // About 24 MB: the read takes long enough for the change to find the
    // program in the middle of it, on a quiet machine as on a busy one.
    const int squares = 1200000;
    using Change = ChangesDuringReads::Change;
    struct Case {
        const char* name;
        std::vector<Change> changes; // one a read, the file's versions 1, 2, ...
        int shown;                   // the version on screen, or -1: refused
    } cases[] = {
        {"truncated and rewritten in place", {Change::rewrittenInPlace}, 1},
        {"replaced by another file", {Change::replacedByRename}, 1},
        {"rewritten, then replaced during the second read", {Change::rewrittenInPlace, Change::replacedByRename}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        TempFolder drawings;
        std::string path = drawings.write("big.cs", versions[0].text(squares));
        std::vector<std::pair<Change, std::string>> changes;
        for (std::size_t i = 0; i < c.changes.size(); i++)
            changes.emplace_back(c.changes[i], versions[i + 1].text(squares * (i % 2 ? 3 : 2) / 4));
        ChangesDuringReads changer(path, changes);
        Program program(screen, std::string(Program::defaultColors), false, {}, {path});
        ASSERT_NE(program.window, 0u) << program.err();
        Canvas canvas{screen, program};
        if (c.shown >= 0) {
            const Version& shown = versions[c.shown];
            EXPECT_TRUE(waitFor([&] { return shown.halfShows(canvas, 0) && shown.halfShows(canvas, 1); }, 60))
                << "version " << c.shown << " is not shown";
        } else {
            Window refused = canvas.waitForDialog("BrenmoV2", 60);
            ASSERT_NE(refused, 0u) << "nothing said of the file";
            std::vector<Screen::TextLine> lines;
            waitFor([&] { return (lines = screen.textLines(refused)).size() >= 3; });
            ASSERT_GE(lines.size(), 3u) << "the file's name, the reason and the button's label";
            const std::string expected = "Could not open \"" + path +
                                         "\":\nIt changed while it was read, twice: another program is writing "
                                         "it. Try again once it has finished.";
            std::string said = canvas.selectLines(refused, 0, lines.size() - 2, expected);
            EXPECT_NE(said.find("changed while it was read"), std::string::npos) << said;
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(refused));
        }
        changer.finish();
        EXPECT_EQ(changer.problem, "");
        EXPECT_EQ(changer.made, static_cast<int>(c.changes.size()));
        EXPECT_EQ(changer.landedInRead, changer.made) << "a change came after the read it was meant for";
        canvas.moveTo(500, 500);
        // Nothing of any other version, not half of one.
        for (int v = 0; v < 3; v++) {
            for (int half = 0; half < 2 && v != c.shown; half++)
                EXPECT_FALSE(versions[v].halfShows(canvas, half)) << "half " << half << " of version " << v;
        }
    }
}

// With no thread to be had (the program at its user's limit of processes),
// a big drawing named at start is read on the one thread there is, not
// ahead of time nor in two parts side by side, and the journal of its first
// change is written at once: the program goes on, and nothing is lost.
TEST(CommandLineTest, WhereNoThreadCanBeHadABigDrawingNamedAtStartOpensAndItsChangesAreKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the limit on processes binds only a user without privilege: this test, as root, "
                        "runs the program as nobody under it";
    if (std::system("command -v prlimit >/dev/null 2>&1 && command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "prlimit and setpriv (util-linux) are needed";
    Screen screen;
    TempFolder files;
    chmod(files.path.c_str(), 0755);
    const int squares = 250000; // over 4 MiB, over 100,000 squares
    std::string path = files.write("big.cs", versions[0].text(squares));
    ASSERT_GE(std::filesystem::file_size(path), std::uintmax_t(4) << 20);
    // Run as nobody (the harness's unprivileged program), under a limit of
    // one process or thread for that user: no thread can start.
    std::string limited = files.write("limited", "#!/bin/sh\nexec prlimit --nproc=1:1 " BRENMO_BINARY " \"$@\"\n");
    chmod(limited.c_str(), 0755);
    EXPECT_NE(std::system("setpriv --reuid=65534 --regid=65534 --clear-groups -- prlimit --nproc=1:1 "
                          "sh -c '/bin/true & wait' 2>/dev/null"),
              0)
        << "the limit does not bind";

    // Mesa's software renderer paints on the program's own thread: without
    // threads of its own, which it cannot start either, it shows nothing.
    Program program(screen, std::string(Program::defaultColors), true, {{"LP_NUM_THREADS", "0"}}, {path}, limited);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.moveTo(500, 500);
    EXPECT_TRUE(waitFor([&] { return versions[0].halfShows(canvas, 0) && versions[0].halfShows(canvas, 1); }, 60))
        << "the drawing is not shown";
    canvas.drawSquare(300, 300, 350, 350);
    canvas.moveTo(500, 500);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(325, 325, paletteColors[0]); }));
    // The journal holds the drawing and the square.
    std::string journals = program.folder.file(".local/state/brenmo");
    SquareList journaled;
    EXPECT_TRUE(waitFor([&] {
        if (!std::filesystem::exists(journals))
            return false;
        for (const auto& entry : std::filesystem::directory_iterator(journals)) {
            if (entry.path().extension() != ".journal")
                continue;
            journaled.clear();
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            return replayJournal(text, journaled).ok && journaled.size() == squares + 1u;
        }
        return false;
    }, 60)) << journaled.size() << " squares in the journal";
    EXPECT_TRUE(program.running());
}

TEST(CommandLineTest, TheUsersPaletteIsUsedWhereTheWorkingFolderHasNone)
{
    Screen screen;
    TempFolder config;
    std::filesystem::create_directories(config.file("brenmo"));
    config.write("brenmo/colorBank.txt", "0 1 0\n1 0 0\n");
    // Started as from a desktop menu: in a folder with no colorBank.txt.
    Program program(screen, std::nullopt, false, {{"XDG_CONFIG_HOME", config.path}});
    ASSERT_NE(program.window, 0u) << program.err();
    EXPECT_EQ(program.err(), "colorBank.txt: none in the working folder; using " + config.path +
                                 "/brenmo/colorBank.txt\n");
    EXPECT_EQ(program.out(), "x = 0 y = 1 z = 0 w = 0 \nx = 1 y = 0 z = 0 w = 0 \n");
    Canvas canvas{screen, program};
    canvas.moveTo(300, 300);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, green); })) << canvas.pixel(300, 300);
}

// A palette that turns out to be another kind of file: its bytes are named
// in the line on standard error, never printed raw.
TEST(CommandLineTest, ABinaryPaletteIsNamedInPrintableText)
{
    Screen screen;
    Program program(screen, std::string("0 1 0\n\x89PNG\x1A\xFF\xC3(\xC3\xA9 0 0\n"));
    ASSERT_NE(program.window, 0u) << program.err();
    EXPECT_EQ(program.err(), "colorBank.txt: line 2: \"\\x89PNG\\x1A\\xFF\\xC3(\xC3\xA9\" is not a number\n");
    Canvas canvas{screen, program};
    canvas.moveTo(300, 300);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, green); })) << canvas.pixel(300, 300);
}

} // namespace
} // namespace e2e
