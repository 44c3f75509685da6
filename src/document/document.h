#pragma once

// The drawing's one owner: its squares, whether they have unsaved changes,
// the recovery journal that keeps those changes, and a journal recovered at
// start-up until this program's own journal, or a save, holds its drawing.
// Every change to the squares goes through here, so the journal and the
// unsaved flag always follow them; other copies (the painted canvas) are
// told through a client of the drawing. It shows nothing: what the user
// should hear of waits in notices(), for the application to show once the
// change is done.

#include <string>
#include <vector>

#include "files/textFile.h"
#include "model/drawing.h"
#include "recovery/journalFinder.h"
#include "recovery/journalWriter.h"

class Document {
public:
    explicit Document(std::string journalFolder = ::journalFolder());
    Document(const Document&) = delete;

    const SquareList& squares() const { return drawing.list(); }
    bool dirty() const { return unsaved; } // unsaved changes
    // Where the unsaved changes are kept: complete() when it holds them all.
    const RecoveryJournal& recoveryJournal() const { return journal; }
    void addClient(Drawing::Client client) { drawing.addClient(std::move(client)); }

    // A change to come (a square begun): the drawing counts as unsaved and
    // its journal starts.
    void markDirty();
    void add(const ColoredSquare& square);
    // Backspace and Undo; nothing happens on an empty drawing. The square
    // taken away can come back with redo().
    void removeLast();
    // The square last taken away comes back at the end, as a change of its
    // own (journal and unsaved flag as for add()); nothing happens when no
    // square waits. A new square, or the drawing replaced, clears what waits:
    // a square would otherwise come back on top of a drawing it never was in.
    void redo();
    bool canUndo() const { return !drawing.empty(); }
    bool canRedo() const { return !undone.empty(); }
    // The squares become `squares` (moved, never copied); unsaved as it was.
    void replace(SquareList&& squares);
    // Saved, or thrown away: nothing is unsaved, and nothing is kept to recover.
    void markSaved();
    void clear() { replace({}); }

    // The file the drawing was last opened from or saved to (`saved`), and
    // what that file was then: it is not to be replaced without a word
    // once another program has changed it. Forgotten when the drawing is
    // thrown away (New).
    void cameFrom(const std::string& path, const FileStamp& stamp, bool saved);
    void forgetFile() { source = {}; }
    // A failed save left that file as it was, with `stamp` now: it still
    // holds what it did.
    void unchangedBySave(const std::string& path, const FileStamp& stamp);
    // How the file at `path` stands against that, when it is the same file.
    enum class OnDisk { asKnown, changedSinceOpened, changedSinceSaved };
    OnDisk onDisk(const std::string& path) const;

    // A journal left behind by a program that ended without asking. Taken:
    // its drawing becomes this one, unsaved, and the journal goes once this
    // program's own holds it. Refused: it goes now.
    void recover(OrphanJournal&& left);
    void refuse(OrphanJournal&& left);

    // The journal reaches the disk at most a second after a change: call
    // syncIfDue() within msUntilSync() milliseconds (-1: nothing waits).
    int msUntilSync() const { return journal.msUntilSync(); }
    void syncIfDue();

    // Says now, once, when no journal can be kept where journals go, rather
    // than at the first change.
    void checkJournalFolder();

    // What the user should be told since the last call, one text each:
    // the text, and a detail to show under it.
    struct Notice {
        std::string text, detail;
    };
    std::vector<Notice> notices();

private:
    void journalChanged();
    void tellJournalProblem(const std::string& problem);
    void dropRecovered();

    struct Source {
        std::string path; // absolute, links resolved
        FileStamp stamp;
        bool saved = false;
    };

    std::string folder; // where journals go
    Source source;      // where the drawing was last opened from or saved to
    Drawing drawing; // drawing order = file order
    SquareList undone; // squares taken away, the next to come back last; never saved
    bool unsaved = false;
    RecoveryJournal journal; // kept while unsaved
    OrphanJournal recovered; // where the drawing came from, until `journal` or a save holds it
    bool journalProblemTold = false;
    bool journalEverKept = false; // the journal held every change at some moment
    std::vector<Notice> waiting;
};
