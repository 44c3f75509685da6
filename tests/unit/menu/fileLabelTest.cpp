// A file's path as a menu label, whatever bytes its name holds: shown
// whole where it fits, nothing in it an access key or a shortcut, nothing
// that breaks the strip's line.

#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "menu/fileLabel.h"
#include "menu/menuLabel.h"

namespace {

TEST(FileLabel, HostileNamesAreShownSafelyAndNothingInThemIsAKey)
{
    // With end.cs this path is 215 characters; the expected label keeps 19 from its start and 40
    // from its end around the one-character ellipsis, 60 in all.
    const std::string longFolder = "/home/u/" + std::string(200, 'd') + "/";
    struct Case {
        const char* name;
        int number;
        std::string path;
        // A valid character that may not be shown becomes one U+FFFD however many bytes it has, as
        // the C1 control's two; malformed input gets one for each bad byte, so a cut-off \xe2\x82
        // gives two.
        std::string text;   // as the strip draws it
        char32_t access;    // the item's access key
    } cases[] = {
        {"a plain path", 1, "/home/u/a.cs", "1. /home/u/a.cs", U'1'},
        {"the ninth", 9, "/a.cs", "9. /a.cs", U'9'},
        {"the tenth: 0, as desktop programs have it", 10, "/a.cs", "10. /a.cs", U'0'},
        {"an ampersand", 2, "/d/R&D/a&b.cs", "2. /d/R&D/a&b.cs", U'2'},
        {"an ampersand first, as an access key's mark", 10, "/&x/&&y.cs", "10. /&x/&&y.cs", U'0'},
        {"a tab, the shortcut's separator", 1, "/d/a\tCtrl+Q.cs", "1. /d/a\uFFFDCtrl+Q.cs", U'1'},
        {"newlines", 1, "/d/a\nb\r.cs", "1. /d/a\uFFFDb\uFFFD.cs", U'1'},
        {"control characters", 1, std::string("/d/\x01\x1b[31m\x7f", 10) + ".cs", "1. /d/\uFFFD\uFFFD[31m\uFFFD.cs", U'1'},
        {"a C1 control", 1, "/d/a\xc2\x85" "b.cs", "1. /d/a\uFFFDb.cs", U'1'},
        {"a right-to-left override", 1, "/d/a\u202Esc.exe", "1. /d/a\uFFFDsc.exe", U'1'},
        {"bytes that are no UTF-8", 1, "/d/\xff\xfe.cs", "1. /d/\uFFFD\uFFFD.cs", U'1'},
        {"a character cut short", 1, "/d/a\xe2\x82.cs", "1. /d/a\uFFFD\uFFFD.cs", U'1'},
        {"an overlong encoding", 1, "/d/\xc0\xafx.cs", "1. /d/\uFFFD\uFFFDx.cs", U'1'},
        {"another script, whole", 3, "/д/рисунок №1.cs", "3. /д/рисунок №1.cs", U'3'},
        {"a long path: its middle left out, the file's own name kept", 4, longFolder + "end.cs",
         "4. /home/u/" + std::string(11, 'd') + "\u2026" + std::string(33, 'd') + "/end.cs", U'4'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw = fileLabel::numbered(c.number, c.path);
        // Checked after parsing, since the parser takes a single & as the key's mark: the path's
        // own must arrive doubled to come out as R&D.
        MenuLabel label = parseMenuLabel(raw);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.access, c.access);
        // A tab left in the path would end the text there and turn Ctrl+Q.cs into a shortcut.
        EXPECT_EQ(label.shortcut, "");
        EXPECT_TRUE(g_utf8_validate(label.text.c_str(), static_cast<gssize>(label.text.size()), nullptr));
        // Tabs and line breaks are valid UTF-8, so the check above lets them through.
        EXPECT_EQ(label.text.find_first_of("\t\n\r"), std::string::npos);
        // Counted in characters, not bytes: up to 4 for "10. " and 60 for the path.
        EXPECT_LE(g_utf8_strlen(label.text.c_str(), -1), 4 + 60);
    }
}

TEST(FileLabel, TheWholePathShownForTheAccessibleDescription)
{
    const std::string longPath = "/home/u/" + std::string(300, 'x') + ".cs";
    EXPECT_EQ(fileLabel::shown(longPath), longPath); // never shortened
    // Compared without parsing, so the ampersand must stay single here.
    EXPECT_EQ(fileLabel::shown("/d/a&b\tc\xff.cs"), "/d/a&b\uFFFDc\uFFFD.cs");
}

} // namespace
