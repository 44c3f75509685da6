/*
 * Keeps a drawing, its redo stack, its unsaved state and its recovery journal in step. Edits go to
 * the drawing, whose callbacks pass each change on to the journal and then look at how the journal
 * fared. A journal recovered from an earlier run is held until the drawing is safe elsewhere or
 * refused. Trouble is queued as notices for the caller to collect.
 */
#include "document/document.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "files/drawingFile.h"
#include "text/translation.h"

using translation::fill;

namespace {

// One name for one file however it is named: links resolved, and for a
// file that is not there, the absolute path.
std::string canonical(const std::string& path)
{
    // Given a null buffer, realpath allocates the result, which has to be freed here. It fails for
    // a missing file, so an absent /tmp/a/../b.txt comes out as /tmp/b.txt from the fallback
    // below.
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

} // namespace

Document::Document(std::string journalFolder) : folder(journalFolder), journal(std::move(journalFolder))
{
    // The callbacks capture this, so the document must stay at one address for as long as the
    // drawing may call them.
    drawing.addClient({[this](const ColoredSquare& s) {
                           journal.added(s);
                           journalChanged();
                       },
                       [this] {
                           journal.removedLast();
                           journalChanged();
                       },
                       [this](const SquareList& all) {
                           journal.replaced(all);
                           journalChanged();
                       }});
}

void Document::markDirty()
{
    unsaved = true;
    if (!journal.active()) {
        // The journal starts from the drawing as it stands; in add, removeLast and redo that is
        // before the change, which the drawing's callback then records.
        journal.start(drawing.list());
        journalChanged();
    }
}

void Document::add(const ColoredSquare& square)
{
    if (drawing.list().size() >= maxSquares)
        return; // the application says so before a square is begun
    markDirty();
    // A new square ends the chance to redo; one turned away at the limit above leaves the stack
    // alone.
    undone.clear();
    drawing.add(square);
}

void Document::removeLast()
{
    if (drawing.empty())
        return;
    markDirty();
    // Undone squares stack up, newest undo last: after drawing A, B, C and undoing twice the stack
    // is C, B, and redo brings back B first.
    undone.push_back(drawing.back());
    drawing.removeLast();
}

void Document::redo()
{
    if (undone.empty())
        return;
    ColoredSquare square = undone.back();
    undone.pop_back();
    markDirty();
    // Goes to the drawing directly, because this class's own add would clear the squares still
    // waiting to be redone.
    drawing.add(square);
}

// Leaves the unsaved state as it was; the caller settles that with markDirty or markSaved.
void Document::replace(SquareList&& squares)
{
    undone.clear();
    drawing.replace(std::move(squares));
}

void Document::markSaved()
{
    unsaved = false;
    journal.discard();
    dropRecovered();
}

void Document::cameFrom(const std::string& path, const FileStamp& stamp, bool saved)
{
    source = {canonical(path), stamp, saved};
}

// Moves only the stamp forward, and only for the file the drawing came from; whether it was opened
// or saved there is kept, as onDisk words its answer by that.
void Document::unchangedBySave(const std::string& path, const FileStamp& stamp)
{
    if (stamp.known && source.stamp.known && canonical(path) == source.path)
        source.stamp = stamp;
}

Document::OnDisk Document::onDisk(const std::string& path) const
{
    // With no known stamp, or for a different file, there is nothing to compare against, so no
    // change is reported.
    if (!source.stamp.known || canonical(path) != source.path)
        return OnDisk::asKnown;
    FileStamp now = stampOf(path);
    if (!now.known || now == source.stamp) // gone: nothing is replaced
        return OnDisk::asKnown;
    return source.saved ? OnDisk::changedSinceSaved : OnDisk::changedSinceOpened;
}

void Document::recover(OrphanJournal&& left)
{
    // The old journal is held on to while its drawing is taken over. It is removed through
    // journalChanged once the new journal is complete, so a failure to write the new one leaves
    // the old one on disk.
    recovered = std::move(left);
    undone.clear();
    drawing.replace(recovered.takeDrawing());
    markDirty(); // the drawing goes into this program's journal
}

void Document::refuse(OrphanJournal&& left)
{
    recovered = std::move(left);
    dropRecovered();
}

void Document::syncIfDue()
{
    if (unsaved && !journal.active())
        journal.start(drawing.list()); // a journal that could not start, when its next try is due
    else if (journal.rewriteDue())
        journal.rewrite(drawing.list()); // one whose sync failed, written whole again
    journal.syncIfDue();
    // A start, rewrite or sync above may have failed or completed the journal, so both outcomes
    // are looked at here.
    journalChanged();
}

std::vector<Document::Notice> Document::notices()
{
    // Moving the vector out leaves it empty, so each notice is handed over once.
    return std::move(waiting);
}

// After every change to the journal: once, when changes can no longer be
// kept; and a recovered journal goes once this program's own holds the drawing.
void Document::journalChanged()
{
    if (!journal.problem().empty() && !journalProblemTold)
        tellJournalProblem(journal.problem());
    if (journal.complete()) {
        journalEverKept = true;
        dropRecovered();
    }
}

void Document::checkJournalFolder()
{
    std::string problem = journal.checkFolder();
    if (!problem.empty() && !journalProblemTold)
        tellJournalProblem(problem);
}

void Document::tellJournalProblem(const std::string& problem)
{
    // This flag is shared by the folder check and the journal's own errors, so whichever comes
    // first is told and the other stays quiet.
    journalProblemTold = true;
    waiting.push_back({journalEverKept ? _("Unsaved changes can no longer be kept for recovery.")
                                       : _("Unsaved changes cannot be kept for recovery."),
                       fill(_("If BrenmoV2 ends suddenly, changes since the last save may be lost: %s."), {problem})});
}

// Does nothing when no recovered journal is held, which lets journalChanged call it after every
// change. A failed removal is not fatal: it is printed and queued as a notice.
void Document::dropRecovered()
{
    if (!recovered.found())
        return;
    std::string where = recovered.where();
    std::string problem = recovered.remove();
    if (!problem.empty()) {
        translation::printError("brenmo: " + fill(_("cannot remove the recovery journal %s: %s"), {where, problem}));
        waiting.push_back({fill(_("The recovery journal %s could not be removed: %s."), {where, problem}),
                           _("The same drawing may be offered again at the next start.")});
    }
}
