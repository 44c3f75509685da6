#include "app/startUp.h"

#include <utility>
#include <vector>

#include "files/safetyCopy.h"
#include "recovery/journalFinder.h"
#include "recovery/journalRecords.h"
#include "text/translation.h"
#include "window/windowSystem.h"

namespace {

using translation::fill;

// A drawing left unsaved by a program that ended without asking is offered
// back; it comes back unsaved. Closing the question keeps it for next time,
// and so does a drawing that cannot be recovered now.
bool offerRecovery(Document& document, OrphanJournal left, const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        windowSystem::messageBox(
            fill(_("A drawing that was not saved could not be recovered: %s.\nIt is kept for a later try."), {problem}),
            "BrenmoV2", MB_OK | MB_ICONWARNING);
    if (!left.found())
        return false;
    switch (windowSystem::messageBox(_("Recover the drawing that was not saved when BrenmoV2 last ended?"),
                                     "BrenmoV2", MB_YESNO | MB_ICONQUESTION)) {
    case IDYES:
        document.recover(std::move(left));
        return true;
    case IDNO:
        document.refuse(std::move(left));
        return false;
    default: return false;
    }
}

// A recovered drawing goes before the one named on the command line, and
// the window says so.
void sayRecoveredComesFirst(const std::string& fileName)
{
    translation::printError("brenmo: " + fill(_("%s is not opened: the recovered drawing is"), {fileName}));
    windowSystem::messageBox(fill(_("The recovered drawing is open, not \"%1$s\".\n"
                                    "Save the recovered drawing, then open \"%1$s\" with File > Open."),
                                  {fileName}),
                             "BrenmoV2", MB_OK | MB_ICONWARNING);
}

} // namespace

bool startUp(const std::string& fileAtStart, Document& document, const DrawingRead::Watch& watch,
             const OpenNamedFile& open)
{
    std::vector<std::string> putBack = restoreInterruptedSaves(journalFolder());
    std::vector<std::string> problems;
    OrphanJournal left = OrphanJournal::findNewest(journalFolder(), &problems);
    DrawingRead ahead(watch);
    ahead.ahead(left.found() ? "" : fileAtStart);
    windowSystem::startGtk();
    for (const std::string& said : putBack)
        windowSystem::messageBox(said, "BrenmoV2", MB_OK | MB_ICONWARNING);
    bool recovered = offerRecovery(document, std::move(left), problems);
    if (fileAtStart.empty())
        return recovered;
    if (recovered)
        sayRecoveredComesFirst(fileAtStart);
    else
        open(fileAtStart, ahead);
    return recovered;
}
