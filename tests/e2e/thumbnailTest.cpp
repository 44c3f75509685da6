// brenmo --thumbnail SIZE FILE OUT, as a file manager's thumbnail service
// runs it: no display, a PNG of at most SIZE pixels a side, nothing written
// for a damaged file, and a drawing too large to read in time shown as far
// as it was read.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../pngPixels.h"
#include "../tempFolder.h"
#include "harness.h"

namespace e2e {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Color at(const PngPixels& image, int x, int y)
{
    const std::uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The drawing's left half red (palette color 0), its right half black;
// the bottom-right quarter has a green square (color 1).
const char* const halves = "-256 -256 \n-1 255 \n0\n128 128 \n255 255 \n1\n";

TEST(ThumbnailTest, APreviewIsTheCanvasAtTheSizeAskedForAtMost512)
{
    struct Row {
        const char* size;
        int side;
    } rows[] = {{"128", 128}, {"256", 256}, {"512", 512}, {"1024", 512}, {"8", 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        TempFolder folder;
        folder.write("colorBank.txt", Program::defaultColors);
        folder.write("halves.cs", halves);
        Finished run = runWithoutDisplay(folder, {"--thumbnail", row.size, "halves.cs", "preview.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        PngPixels image = decodePng(folder.read("preview.png"));
        ASSERT_EQ(image.width, row.side);
        ASSERT_EQ(image.height, row.side);
        const int s = row.side;
        // Away from the edges, where a pixel's centre decides.
        EXPECT_TRUE(at(image, s / 8, s / 2).near(paletteColors[0])) << at(image, s / 8, s / 2);
        EXPECT_TRUE(at(image, s * 5 / 8, s / 8).near({0, 0, 0})) << at(image, s * 5 / 8, s / 8);
        EXPECT_TRUE(at(image, s * 7 / 8, s * 7 / 8).near(paletteColors[1])) << at(image, s * 7 / 8, s * 7 / 8);
    }
}

TEST(ThumbnailTest, WhatCannotBeShownWritesNothingAndSaysWhy)
{
    struct Row {
        const char* what;
        std::string text; // of the drawing, when there is one
        std::vector<std::string> arguments;
        int status;
        std::string err; // a part of standard error
    } rows[] = {
        {"a damaged drawing", "1 2 \n3 4 \n0\n5 x \n", {"--thumbnail", "128", "in.cs", "out.png"}, 1,
         "in.cs: line 4: \"x\" is not a coordinate"},
        {"an incomplete square", "1 2 \n3 4 \n", {"--thumbnail", "128", "in.cs", "out.png"}, 1,
         "the last square is incomplete"},
        {"no such drawing", "", {"--thumbnail", "128", "missing.cs", "out.png"}, 1, "missing.cs: "},
        {"a size of nothing", halves, {"--thumbnail", "0", "in.cs", "out.png"}, 2, "0 is no size in pixels"},
        {"a size that is no number", halves, {"--thumbnail", "12px", "in.cs", "out.png"}, 2,
         "12px is no size in pixels"},
        {"a negative size", halves, {"--thumbnail", "-5", "in.cs", "out.png"}, 2, "-5 is no size in pixels"},
        {"no image name", halves, {"--thumbnail", "128", "in.cs"}, 2, "--thumbnail takes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        folder.write("colorBank.txt", Program::defaultColors);
        if (!row.text.empty())
            folder.write("in.cs", row.text);
        Finished run = runWithoutDisplay(folder, row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out.png"))) << "an image was written";
    }
}

// Ten million squares each over the whole canvas take minutes to paint: the
// preview comes when the time is up, showing the squares painted by then.
TEST(ThumbnailTest, ADrawingTooLargeToReadInTimeShowsWhatWasRead)
{
    TempFolder folder;
    folder.write("colorBank.txt", Program::defaultColors);
    {
        std::ofstream out(folder.file("huge.cs"), std::ios::binary);
        std::string squares;
        for (int i = 0; i < 100000; i++)
            squares += "-256 -256 \n255 255 \n1\n";
        for (int i = 0; i < 100; i++)
            out << squares;
        out << "damage at the end, never reached\n";
    }
    Finished run = runWithoutDisplay(folder, {"--thumbnail", "256", "huge.cs", "preview.png"}, 120);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("too large to read in time"), std::string::npos) << run.err;
    PngPixels image = decodePng(folder.read("preview.png"));
    ASSERT_EQ(image.width, 256);
    for (int y : {0, 128, 255})
        for (int x : {0, 128, 255})
            EXPECT_TRUE(at(image, x, y).near(paletteColors[1])) << x << ", " << y << ": " << at(image, x, y);
}

// The thumbnail service of Xfce (tumbler), on a session bus of its own,
// finds the installed entry, runs the program by it and stores the preview
// where file managers look for it.
TEST(ThumbnailTest, AThumbnailServiceMakesThePreviewOfADrawing)
{
    glob_t found;
    bool there = glob("/usr/lib/*/tumbler-1/tumblerd", 0, nullptr, &found) == 0;
    std::string tumblerd = there ? found.gl_pathv[0] : "";
    globfree(&found);
    if (!there)
        GTEST_SKIP() << "tumbler is not installed (scripts/setup --tests installs it)";
    TempFolder home;
    // The entry as installed, run from the build; the drawing type known as
    // update-mime-database makes it known when the package is installed.
    std::filesystem::create_directories(home.file("share/thumbnailers"));
    std::filesystem::create_directories(home.file("share/mime/packages"));
    std::string entry = readFile(std::string(BRENMO_SOURCE_DIR) + "/data/org.brenmo.BrenmoV2.thumbnailer");
    ASSERT_NE(entry.find("Exec=brenmo "), std::string::npos) << entry;
    std::string binary = BRENMO_BINARY;
    for (const char* key : {"TryExec=brenmo", "Exec=brenmo"})
        entry.replace(entry.find(key), std::strlen(key), std::string(key, std::strlen(key) - 6) + binary);
    home.write("share/thumbnailers/org.brenmo.BrenmoV2.thumbnailer", entry);
    std::filesystem::copy_file(std::string(BRENMO_BINARY_DIR) + "/org.brenmo.BrenmoV2.mime.xml",
                               home.file("share/mime/packages/org.brenmo.BrenmoV2.xml"));
    ASSERT_EQ(std::system(("update-mime-database '" + home.file("share/mime") + "' >/dev/null 2>&1").c_str()), 0);
    home.write("colorBank.txt", Program::defaultColors);
    std::string drawing = home.write("halves.cs", halves);

    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty()) << "no session bus";
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"DBUS_SESSION_BUS_ADDRESS", bus.address},
        {"HOME", home.path},
        {"XDG_CACHE_HOME", home.file("cache")},
        {"XDG_CONFIG_HOME", home.file("config")},
        {"XDG_DATA_HOME", home.file("share")},
        {"XDG_DATA_DIRS", home.file("share") + ":/usr/share"},
    };
    pid_t service = fork();
    if (service == 0) {
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("DISPLAY");
        if (chdir(home.path.c_str()) != 0)
            _exit(126);
        int log = open("tumbler.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execl(tumblerd.c_str(), tumblerd.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(service, 0);
    std::string call = "DBUS_SESSION_BUS_ADDRESS='" + bus.address +
                       "' gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1"
                       " --object-path /org/freedesktop/thumbnails/Thumbnailer1"
                       " --method org.freedesktop.thumbnails.Thumbnailer1.Queue \"['file://" + drawing +
                       "']\" \"['application/x-brenmo-drawing']\" normal default 0 >/dev/null 2>&1";
    // Asked before the service has its name on the bus, the bus would start
    // the system's own service for it: the request waits until this one has it.
    std::string owner = "DBUS_SESSION_BUS_ADDRESS='" + bus.address +
                        "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                        " --method org.freedesktop.DBus.GetConnectionUnixProcessID"
                        " org.freedesktop.thumbnails.Thumbnailer1 2>/dev/null | grep -qx '(uint32 " +
                        std::to_string(service) + ",)'";
    ASSERT_TRUE(waitFor([&] { return std::system(owner.c_str()) == 0; }, 30))
        << "the service did not come on the bus; it said: " << home.read("tumbler.log");
    EXPECT_EQ(std::system(call.c_str()), 0) << "the service did not take the request";
    // Named by the MD5 of the file's URI, where file managers look for it.
    std::string digest;
    {
        std::string command = "printf '%s' 'file://" + drawing + "' | md5sum > '" + home.file("digest") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        digest = home.read("digest").substr(0, 32);
    }
    std::string preview = home.file("cache/thumbnails/normal/" + digest + ".png");
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(preview); }, 60))
        << "no preview at " << preview << "; the service said: " << home.read("tumbler.log");
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    PngPixels image = decodePng(readFile(preview));
    ASSERT_EQ(image.width, 128) << "not the normal size";
    EXPECT_TRUE(at(image, 16, 64).near(paletteColors[0])) << at(image, 16, 64);
    EXPECT_TRUE(at(image, 80, 16).near({0, 0, 0})) << at(image, 80, 16);
    EXPECT_TRUE(at(image, 112, 112).near(paletteColors[1])) << at(image, 112, 112);
}

} // namespace
} // namespace e2e
