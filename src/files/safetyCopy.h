#pragma once

// A file rewritten in place is, for a moment, neither its old contents nor
// its new ones. Before that moment its old bytes are kept, synced, in a
// safety copy in the program's state folder; the copy goes once the new
// bytes are on disk. A start that finds a copy left by a save that was cut
// short puts the old bytes back, unless the file already holds all of the
// new ones.

#include <string>
#include <vector>

class SafetyCopy {
public:
    SafetyCopy() = default;
    ~SafetyCopy() { drop(); }
    SafetyCopy(const SafetyCopy&) = delete;
    SafetyCopy& operator=(const SafetyCopy&) = delete;

    // Keeps `old`, the bytes of `target` before it is rewritten to `next`,
    // in `folder`. "" when the copy is on disk, otherwise why not.
    std::string keep(const std::string& folder, const std::string& target, const std::string& old,
                     const std::string& next);
    // The save is over, one way or the other: the copy goes.
    void drop();

private:
    std::string path;
    int fd = -1; // locked while the save runs, so no other start restores it
};

// Puts back the files whose in-place save was cut short, from the copies in
// `folder` that no running program holds. One sentence for the user for
// each file that was put back or could not be.
std::vector<std::string> restoreInterruptedSaves(const std::string& folder);
