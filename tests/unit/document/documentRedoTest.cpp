// Undo and Redo through the Document: a table of histories with the
// drawing, the unsaved flag and what can be undone or redone after each;
// and a redone square kept by the journal, for the next start to offer.

#include <gtest/gtest.h>

#include <string>

#include "../../childProcess.h"
#include "../../squares.h"
#include "../../tempFolder.h"
#include "document/document.h"
#include "files/drawingFile.h"
#include "recovery/journalFinder.h"

namespace {

// The n-th square drawn in a history, told apart by its corners and color.
ColoredSquare nth(int n)
{
    return square(static_cast<float>(n), static_cast<float>(-n), static_cast<float>(n + 10),
                  static_cast<float>(10 - n), n % 3);
}

const int openedSquare = 9; // what "o" opens

// The drawing as the numbers of its squares, "" when empty, "?" for a square
// no step made.
std::string numbersOf(const SquareList& squares)
{
    std::string numbers;
    for (const ColoredSquare& s : squares) {
        int n = static_cast<int>(s.square.topLeft[0]);
        numbers += formatDrawing({s}) == formatDrawing({nth(n)}) ? std::to_string(n) : "?";
    }
    return numbers;
}

// Steps: d a new square, u Undo (Backspace), r Redo, s Save, n New, o Open
// (a file of one square), as the application carries them out.
void run(Document& document, const std::string& steps)
{
    int drawn = 0;
    for (char step : steps) {
        switch (step) {
        case 'd': document.add(nth(++drawn)); break;
        case 'u': document.removeLast(); break;
        case 'r': document.redo(); break;
        case 's': document.markSaved(); break;
        case 'n':
            document.markSaved();
            document.clear();
            break;
        case 'o':
            document.markSaved();
            document.replace({nth(openedSquare)});
            break;
        default: FAIL() << "no step " << step;
        }
    }
}

struct History {
    const char* steps;
    const char* squares; // numbersOf after them
    bool unsaved, canUndo, canRedo;
};

const History histories[] = {
    {"", "", false, false, false},
    {"u", "", false, false, false},         // nothing to undo: nothing changes
    {"r", "", false, false, false},         // nothing to redo: nothing changes
    {"d", "1", true, true, false},
    {"du", "", true, false, true},
    {"dur", "1", true, true, false},
    {"durr", "1", true, true, false},       // a second Redo finds nothing
    {"ddduu", "1", true, true, true},
    {"ddduur", "12", true, true, true},     // the last taken away comes back first
    {"ddduurr", "123", true, true, false},  // in the order they were drawn
    {"ddduurrr", "123", true, true, false},
    {"ddud", "13", true, true, false},      // a new square clears what could be redone
    {"ddudr", "13", true, true, false},
    {"dduudu", "", true, false, true},      // only the new square waits now
    {"dduudur", "3", true, true, false},
    {"dus", "", false, false, true},        // a save keeps what can be redone
    {"dusr", "1", true, true, false},       // and redoing it is a change to save
    {"dsu", "", true, false, true},
    {"dun", "", false, false, false},       // New clears it
    {"dunr", "", false, false, false},
    {"duo", "9", false, true, false},       // so does Open
    {"duor", "9", false, true, false},
    {"ou", "", true, false, true},          // the opened square can be undone and redone
    {"our", "9", true, true, false},
};

void PrintTo(const History& h, std::ostream* out)
{
    *out << '"' << h.steps << '"';
}

class DocumentRedoTest : public testing::TestWithParam<History> {};

TEST_P(DocumentRedoTest, GivesTheDrawingAndTheUnsavedFlagAfterEachHistory)
{
    const History& h = GetParam();
    TempFolder folder;
    Document document(folder.file("state/brenmo"));
    run(document, h.steps);
    EXPECT_EQ(numbersOf(document.squares()), h.squares);
    EXPECT_EQ(document.dirty(), h.unsaved);
    EXPECT_EQ(document.canUndo(), h.canUndo);
    EXPECT_EQ(document.canRedo(), h.canRedo);
    // Unsaved changes, Redo's among them, are all in the journal.
    EXPECT_EQ(document.recoveryJournal().complete(), h.unsaved);
}

INSTANTIATE_TEST_SUITE_P(Histories, DocumentRedoTest, testing::ValuesIn(histories));

// A program ending suddenly after a Redo leaves the redone square in its
// journal, as it would a new one: the next start offers the drawing with it.
TEST(DocumentRedo, ARedoneSquareIsInTheJournalTheNextStartFinds)
{
    const struct {
        const char* steps;
        const char* squares;
    } cases[] = {{"dddur", "123"}, {"ddduurr", "123"}, {"ddduurud", "14"}, {"dsur", "1"}, {"ouur", "9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        TempFolder folder;
        std::string journals = folder.file("state/brenmo");
        int status = inChild(
            [&] {
                Document document(journals);
                run(document, c.steps);
                _exit(document.recoveryJournal().complete() ? 0 : 1); // as a killed program: no destructor runs
                return 1;
            },
            false);
        ASSERT_EQ(status, 0) << "the journal did not hold every change";
        OrphanJournal left = OrphanJournal::findNewest(journals);
        ASSERT_TRUE(left.found());
        EXPECT_EQ(numbersOf(left.drawing()), c.squares);
        left.remove();
    }
}

} // namespace
