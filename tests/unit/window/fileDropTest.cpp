// What a list of files dropped on the window comes to: the first one, when
// it is a drawing on this machine, and how many there were.

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

#include "../../tempFolder.h"
#include "window/fileDrop.h"

namespace {

// Writes real files, a folder and a link to disk, then hands one URI list per row to
// fileDrop::choose and compares all three fields of the Choice it returns. The entries have to
// exist before the loop runs, since the rows for a folder, a link and a missing file differ only
// in what is on disk. The rows share that folder but nothing else, so their order is free.
TEST(FileDropTest, TheFirstFileIsTakenOnlyWhenItIsALocalDrawing)
{
    TempFolder folder;
    folder.write("a.cs", "");
    folder.write("with space.cs", "");
    folder.write("LOUD.CS", "");
    folder.write("picture.png", "");
    folder.write(".cs", "");
    // A folder named like a drawing: the extension alone must not be enough to be taken.
    std::filesystem::create_directory(folder.file("folder.cs"));
    // The expected path for this one is the link's own, not that of a.cs behind it.
    std::filesystem::create_symlink(folder.file("a.cs"), folder.file("link.cs"));
    const std::string in = "file://" + folder.path + "/";
    // GLib owns the returned string, so it is copied and not freed.
    const std::string host = g_get_host_name();
    struct Case {
        const char* what;
        std::string list;
        bool taken;
        // Compared in refused rows too, where it must be empty.
        std::string path; // when taken
        // Counts the URIs listed, taken or not, and leaves out comment lines: picture.png followed
        // by a.cs is refused, yet gives 2.
        int count;
    } cases[] = {
        {"one drawing", in + "a.cs\r\n", true, folder.file("a.cs"), 1},
        {"without the last line break", in + "a.cs", true, folder.file("a.cs"), 1},
        {"lines ending in a bare line feed", in + "a.cs\n" + in + "picture.png\n", true, folder.file("a.cs"), 2},
        {"an escaped space", in + "with%20space.cs\r\n", true, folder.file("with space.cs"), 1},
        {"the extension in capitals", in + "LOUD.CS\r\n", true, folder.file("LOUD.CS"), 1},
        {"a link to a drawing", in + "link.cs\r\n", true, folder.file("link.cs"), 1},
        {"localhost", "file://localhost" + folder.path + "/a.cs\r\n", true, folder.file("a.cs"), 1},
        {"this machine by name", "file://" + host + folder.path + "/a.cs\r\n", true, folder.file("a.cs"), 1},
        {"a comment first", "# from a file manager\r\n" + in + "a.cs\r\n", true, folder.file("a.cs"), 1},
        {"several, a drawing first", in + "a.cs\r\n" + in + "picture.png\r\n" + in + "folder.cs\r\n", true,
         folder.file("a.cs"), 3},
        {"several, a drawing second", in + "picture.png\r\n" + in + "a.cs\r\n", false, "", 2},
        {"another kind of file", in + "picture.png\r\n", false, "", 1},
        {"a folder", in + "folder.cs\r\n", false, "", 1},
        {"a file that is not there", in + "missing.cs\r\n", false, "", 1},
        {"only an extension", in + ".cs\r\n", false, "", 1},
        {"another machine", "file://elsewhere.example.org" + folder.path + "/a.cs\r\n", false, "", 1},
        {"a remote file", "sftp://example.org" + folder.path + "/a.cs\r\n", false, "", 1},
        {"a relative URI", "a.cs\r\n", false, "", 1},
        {"nothing", "", false, "", 0},
        {"only a comment", "# nothing\r\n", false, "", 0},
    };
    for (const Case& c : cases) {
        // Names the row in a failure; the EXPECT checks let the remaining rows run.
        SCOPED_TRACE(c.what);
        fileDrop::Choice choice = fileDrop::choose(c.list);
        EXPECT_EQ(choice.taken, c.taken);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.count, c.count);
    }
}

} // namespace
