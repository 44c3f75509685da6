#pragma once

// The program's private files (recovery journals, safety copies, save
// temporaries), made, found, taken and removed here only. Their owner makes
// one under a name no other has, locks it (flock) and checks that the name
// still leads to it; it holds the lock for as long as it lives. A finder
// takes a file only when no one holds it and its name still leads to it
// once locked, and removes it only while it holds that lock. So no finder
// takes or acts on a file whose owner runs, nor on one that its owner
// removed or renamed after the finder saw it.
//
// Does not decide what a file holds or when it is left behind: the journal,
// the safety copy and the save do.

#include <string>
#include <vector>

// For tests: called at each step that changes what a finder can see
// ("created", "locked", "renaming", "removing", "released"; a finder's
// "opened" before it locks), with the file's path.
extern void (*privateFileStep)(const char* step, const std::string& path);

class PrivateFile {
public:
    PrivateFile() = default;
    ~PrivateFile() { release(); }
    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // A new file in `folder`, named `prefix`, something unique, then
    // `suffix`; open for writing, with `mode` (less the umask), and locked.
    // Not held() when none could be made, with errno.
    static PrivateFile create(const std::string& folder, const std::string& prefix, const std::string& suffix,
                              unsigned mode);
    // The file at `path`, when it is a regular file no one holds and it
    // still has that name once locked; open for reading. Otherwise not
    // held(), and `problem` (when given) says why, unless its owner runs or
    // it is gone, which are no problem.
    static PrivateFile take(const std::string& path, std::string* problem = nullptr);
    // Whether `name` (without its folder) is one that create() makes with
    // `prefix` and `suffix`: those, and exactly the unique part between.
    static bool madeWith(const std::string& name, const std::string& prefix, const std::string& suffix);

    bool held() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    const std::string& path() const { return name; }

    // Gives it another name, under its lock; false with errno.
    bool renameTo(const std::string& to);
    // Removes it under its lock, then lets it go: 0, or errno when its name
    // could not be removed (it is held still).
    int remove();
    // Lets go of it (closes it); the file stays for a finder.
    void release();

private:
    std::string name;
    int descriptor = -1;
};

// The names in `folder` that end in `suffix` (and are longer than it).
std::vector<std::string> namesEndingWith(const std::string& folder, const std::string& suffix);
// The names in `folder` that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix);
