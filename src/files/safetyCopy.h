#pragma once

// A file rewritten in place is, for a moment, neither its old contents nor
// its new ones. Before that moment its old bytes are kept, synced, in a
// safety copy in the program's state folder; the copy goes once the file
// holds, on disk, all of the new bytes or all of the old ones again. A start
// that finds a copy that no running program holds puts the old bytes back
// when the file is still the same file and holds what the cut save left;
// one that holds all of the new bytes or all of the old needs nothing, and
// one that was changed or replaced since is left alone, the copy kept.

#include <string>
#include <vector>

#include "files/privateFile.h"
#include "files/textFile.h"

class SafetyCopy {
public:
    SafetyCopy() = default;
    ~SafetyCopy() { drop(); }
    SafetyCopy(const SafetyCopy&) = delete;
    SafetyCopy& operator=(const SafetyCopy&) = delete;

    // Keeps `old`, the bytes of `target` (the file `identity` names) before
    // it is rewritten to `next`, in `folder`, with what tells the states
    // that rewrite can leave the file in. "" when the copy is on disk,
    // otherwise why not.
    std::string keep(const std::string& folder, const std::string& target, const FileStamp& identity,
                     const std::string& old, const std::string& next);
    bool kept() const { return file.held(); }
    // The file is whole again, new or old: the copy goes.
    void drop();
    // The file could not be made whole again: the copy stays, held while
    // this program runs, and the next start puts it back.
    void holdUntilNextStart();

    // When a save of `target` holds its copy (holdUntilNextStart), the old
    // bytes it keeps, the last the file held whole.
    static bool oldContentsHeldFor(const std::string& target, std::string& old);
    // `target` is whole again: the copies held for it go.
    static void dropHeldFor(const std::string& target);

private:
    std::string target;
    PrivateFile file; // locked while the save runs, so no other start restores it
};

// Puts back the files whose in-place save was cut short, from the copies in
// `folder` that no running program holds. One sentence for the user for
// each file that was put back or could not be.
std::vector<std::string> restoreInterruptedSaves(const std::string& folder);
