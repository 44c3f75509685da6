#include <gtest/gtest.h>

#include <dirent.h>
#include <libintl.h>
#include <locale.h>

#include <cctype>
#include <clocale>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>

#include "../../squares.h"
#include "../../tempFolder.h"
#include "app/mainMenu.h"
#include "canvas/drawingExport.h"
#include "menu/menuLabel.h"
#include "files/colorBank.h"
#include "files/drawingFile.h"
#include "recovery/journalRecords.h"
#include "recovery/journalWriter.h"
#include "text/translation.h"

namespace {

TEST(Translation, FillPutsTheValuesInTheirPlaces)
{
    struct Case {
        const char* pattern;
        std::initializer_list<std::string> values;
        const char* filled;
    } cases[] = {
        {"Could not open \"%s\":\n%s.", {"a.cs", "No such file"}, "Could not open \"a.cs\":\nNo such file."},
        {"%2$s, then %1$s", {"one", "two"}, "two, then one"},
        {"\"%1$s\" or \"%1$s\"", {"x"}, "\"x\" or \"x\""},
        {"100%% of %s", {"it"}, "100% of it"},
        {"a value with %s in it: %s", {"%s", "%1$s"}, "a value with %s in it: %1$s"}, // values are not patterns
        {"%s and %s", {"only one"}, "only one and %s"},                              // too few: left as written
        {"%3$s", {"a"}, "%3$s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translation::fill(c.pattern, c.values), c.filled) << c.pattern;
}

std::vector<std::string> languages()
{
    std::ifstream in(BRENMO_SOURCE_DIR "/po/LINGUAS");
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            all.push_back(line);
    return all;
}

// Messages in `language` from the translations the build made, whatever
// locales this machine has; back to the untranslated C locale at the end.
class Messages {
public:
    explicit Messages(const std::string& language)
    {
        setlocale(LC_ALL, "C.UTF-8");
        setenv("LANGUAGE", language.c_str(), 1);
        bindtextdomain("brenmo", BRENMO_BINARY_DIR "/locale");
        bind_textdomain_codeset("brenmo", "UTF-8");
        textdomain("brenmo"); // forgets what was looked up before
    }
    ~Messages()
    {
        unsetenv("LANGUAGE");
        setlocale(LC_ALL, "C");
        textdomain("brenmo");
    }
};

TEST(Translation, EveryMenuHasOneAccessKeyPerItemInEveryLanguage)
{
    std::vector<std::string> all = languages();
    ASSERT_GE(all.size(), 5u);
    all.push_back("en"); // the message ids themselves
    for (const std::string& language : all) {
        SCOPED_TRACE(language);
        Messages messages(language);
        std::vector<windowSystem::Menu> menus = mainMenu();
        if (language != "en") {
            EXPECT_NE(menus[0].label, "&File") << "no translation was loaded";
        }
        std::set<char32_t> titleKeys;
        for (const windowSystem::Menu& menu : menus) {
            MenuLabel title = parseMenuLabel(menu.label);
            EXPECT_NE(title.access, 0u) << menu.label;
            EXPECT_TRUE(titleKeys.insert(title.access).second) << "shared by two titles: " << menu.label;
            std::set<char32_t> itemKeys;
            for (const windowSystem::MenuItem& item : menu.items) {
                MenuLabel label = parseMenuLabel(item.label);
                EXPECT_NE(label.access, 0u) << item.label;
                EXPECT_EQ(std::count(item.label.begin(), item.label.end(), '&'), 1) << item.label;
                EXPECT_TRUE(itemKeys.insert(label.access).second) << "shared in " << menu.label << ": " << item.label;
            }
        }
        // A shortcut keeps its key: Ctrl+N is typed with N in every language.
        const struct {
            size_t menu, item;
            const char* key;
        } keys[] = {{0, 0, "+N"}, {0, 1, "+O"}, {0, 3, "+S"}, {0, 4, "+E"}, {1, 0, "+Z"}, {1, 1, "+Z"}}; // Open Recent (0, 2) has none
        ASSERT_EQ(menus.size(), 3u);
        for (const auto& k : keys) {
            const std::string& shortcut = parseMenuLabel(menus[k.menu].items[k.item].label).shortcut;
            ASSERT_GE(shortcut.size(), 2u) << menus[k.menu].items[k.item].label;
            EXPECT_EQ(shortcut.substr(shortcut.size() - 2), k.key) << shortcut;
        }
    }
}

// Lines for the terminal in the character set of the user's locale: the
// same bytes in UTF-8 and in C, converted in an 8-bit locale, where what it
// lacks is spelled in it or is "?", and bytes that are no UTF-8 (a file
// name in the locale's own set) stay as they are.
struct TerminalCase {
    const char* locale;
    std::string shown;
};

void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.locale;
}

class LinesForTheTerminal : public testing::TestWithParam<TerminalCase> {
protected:
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

const std::string russian = "не удаётся «ф.cs» € 😀 \xe4";

TEST_P(LinesForTheTerminal, ComeInTheLocalesCharacterSet)
{
    const TerminalCase& c = GetParam();
    if (!setlocale(LC_ALL, c.locale))
        GTEST_SKIP() << c.locale << " is not generated on this machine (locale-gen; scripts/setup --tests does it)";
    EXPECT_EQ(translation::forTerminal(russian), c.shown);
    testing::internal::CaptureStderr();
    translation::printError(russian);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown + "\n");
}

INSTANTIATE_TEST_SUITE_P(Translation, LinesForTheTerminal,
                         testing::Values(TerminalCase{"C", russian}, TerminalCase{"ru_RU.UTF-8", russian},
                                         TerminalCase{"ru_RU.KOI8-R",
                                                      "\xce\xc5 \xd5\xc4\xc1\xa3\xd4\xd3\xd1 <<\xc6.cs>> EUR ? \xe4"}),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             std::string name;
                             for (const char* c = info.param.locale; *c; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A locale whose numbers differ from C's: a comma before the fraction and
// a thousands separator; its characters too, an 8-bit set among them, where
// bytes that are no ASCII may be letters or spaces. Skipped where this
// machine has not generated it.
class NumbersIn : public testing::TestWithParam<const char*> {};

struct Written {
    std::string drawing, journal, svg, palette;
    std::string damage; // what the readers made of bytes an 8-bit set calls spaces and letters
    SquareList read, replayed;
    std::vector<float> colors;
};

Written writeAndRead()
{
    const SquareList squares = {square(-100.5f, -50.25f, 20.125f, 30, 2), square(0.5f, 1234.75f, -5, -7.5f, 0)};
    Written w;
    TempFolder folder;
    EXPECT_TRUE(writeDrawing(folder.file("a.cs"), squares, folder.file("state")).ok);
    w.drawing = folder.read("a.cs");
    EXPECT_TRUE(readDrawing(folder.file("a.cs"), w.read).ok);

    std::string journals = folder.file("journals");
    {
        RecoveryJournal journal(journals);
        journal.start(squares);
        journal.added(square(3.75f, -2.5f, 8, 9.5f, 1));
        journal.syncIfDue();
        std::vector<std::string> problems;
        DIR* dir = opendir(journals.c_str());
        for (dirent* e; dir && (e = readdir(dir));) {
            std::string name = e->d_name;
            if (name.size() > 8 && name.substr(name.size() - 8) == ".journal")
                w.journal = folder.read("journals/" + name);
        }
        if (dir)
            closedir(dir);
        EXPECT_TRUE(replayJournal(w.journal, w.replayed).ok);
    }

    folder.write("colorBank.txt", "0.5 0.25 1\n1.5e-1 0 .75\n");
    testing::internal::CaptureStdout();
    ColorBank colors(folder.file("colorBank.txt"), true);
    w.palette = testing::internal::GetCapturedStdout();
    for (int i = 0; i < colors.size(); i++)
        for (int c = 0; c < 3; c++)
            w.colors.push_back(colors[i][c]);
    EXPECT_TRUE(exportDrawing(folder.file("a.svg"), ImageKind::svg, squares, colors, folder.file("state")).ok);
    w.svg = folder.read("a.svg");

    // No-break spaces of Latin-1 and KOI8-R and a letter of both, in and
    // after numbers: damage in every locale, found on the same line.
    for (const char* text :
         {"1 2 \n3 4 \n0\n5\xa0 6 \n7 8 \n1\n", "1 2 \n3 4 \n0\n5 6 \n7\x9a 8 \n1\n", "1 2 \n3 4 \n\xc1\n"}) {
        SquareList damaged;
        FileResult read = readDrawing(folder.write("damaged.cs", text), damaged);
        w.damage += std::to_string(read.ok) + " at " + std::to_string(read.line) + ": " + formatDrawing(damaged) + "; ";
    }
    folder.write("colorBank.txt", "0.5 0.25 1\n0.5\x9a 1 1\n\xa0 0 0 1\n");
    testing::internal::CaptureStderr(); // what is wrong, in the locale's language
    ColorBank stopped(folder.file("colorBank.txt"), false);
    testing::internal::GetCapturedStderr();
    w.damage += std::to_string(stopped.size()) + " colors";
    return w;
}

TEST_P(NumbersIn, AreReadAndWrittenAsInTheCLocale)
{
    const Written classic = writeAndRead();
    ASSERT_FALSE(classic.journal.empty());
    ASSERT_EQ(classic.palette, "x = 0.5 y = 0.25 z = 1 w = 0 \nx = 0.15 y = 0 z = 0.75 w = 0 \n");

    const char* name = GetParam();
    if (!setlocale(LC_ALL, name))
        GTEST_SKIP() << name << " is not generated on this machine (locale-gen; scripts/setup --tests does it)";
    std::locale::global(std::locale(name)); // streams too, as a library might leave them
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    Written local = writeAndRead();
    std::locale::global(std::locale::classic());
    setlocale(LC_ALL, "C");

    EXPECT_EQ(local.drawing, classic.drawing);
    EXPECT_EQ(local.journal, classic.journal);
    EXPECT_EQ(local.svg, classic.svg);
    EXPECT_EQ(local.palette, classic.palette);
    EXPECT_EQ(local.colors, classic.colors);
    EXPECT_EQ(local.damage, classic.damage);
    // Each is damage on its own line; what comes before it is kept.
    EXPECT_EQ(classic.damage, "0 at 4: 1 2 \n3 4 \n0\n; 0 at 5: 1 2 \n3 4 \n0\n; 0 at 3: ; 1 colors");
    EXPECT_EQ(formatDrawing(local.read), formatDrawing(classic.read));
    EXPECT_EQ(formatDrawing(local.replayed), formatDrawing(classic.replayed));
    EXPECT_EQ(classic.read.size(), 2u);
    EXPECT_EQ(classic.replayed.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersIn, testing::Values("de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.KOI8-R"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
