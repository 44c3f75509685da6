/*
 * Makes, claims, renames and removes files that are held by an exclusive flock on an open
 * descriptor. A file is either created under a fresh name or taken over once no one else holds its
 * lock. The lock belongs to the open file and not to its name, so both ways check after locking
 * that the name still leads to that file. The name patterns let leftovers be found in a folder and
 * recognised.
 */
#include "files/privateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "files/privateFolder.h"
#include "files/regularFile.h"
#include "files/textFile.h"
#include "text/translation.h"

namespace {

void noStep(const char*, const std::string&) {}

// The unique part of a name: the process id, a dash, and a fixed number of
// random characters from a fixed alphabet, so that a file this program made
// can be told from any other by its name alone.
const std::string uniqueAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t randomLength = 12;
// Enough for the largest 32-bit signed id, 2147483647.
constexpr std::size_t maxProcessIdLength = 10;

std::string uniquePart()
{
    // The generator below is shared state, so each call draws from it under this lock.
    static std::mutex guard; // journals are made on one thread, saves on another
    static std::minstd_rand random(std::random_device{}());
    std::lock_guard<std::mutex> lock(guard);
    std::string part = std::to_string(getpid()) + "-";
    for (std::size_t i = 0; i < randomLength; i++)
        part += uniqueAlphabet[random() % uniqueAlphabet.size()];
    return part;
}

bool isUniquePart(const std::string& part)
{
    // For "4711-" and 12 characters the dash is at 4, so the size must be 4 + 1 + 12 = 17. A
    // second dash fails the last check, as the alphabet has none.
    std::size_t dash = part.find('-');
    if (dash == std::string::npos || dash == 0 || dash > maxProcessIdLength ||
        part.size() != dash + 1 + randomLength)
        return false;
    for (std::size_t i = 0; i < dash; i++)
        if (part[i] < '0' || part[i] > '9')
            return false;
    return part.find_first_not_of(uniqueAlphabet, dash + 1) == std::string::npos;
}

// A folder that can't be opened gives the same empty list as one without a match. `fits` is a
// plain function pointer, so its lambdas can't capture and get `part` passed in.
std::vector<std::string> namesWhere(const std::string& folder, bool (*fits)(const std::string&, const std::string&),
                                    const std::string& part)
{
    std::vector<std::string> names;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (fits(name, part))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

} // namespace

// Called without a null check, so it must always point to a function.
void (*privateFileStep)(const char* step, const std::string& path) = noStep;

PrivateFile::PrivateFile(PrivateFile&& other) noexcept : name(std::move(other.name)), descriptor(other.descriptor)
{
    other.descriptor = -1;
}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept
{
    if (this != &other) {
        // Closes the file held until now, which stays on disk under its name.
        release();
        name = std::move(other.name);
        descriptor = other.descriptor;
        other.descriptor = -1;
    }
    return *this;
}

PrivateFile PrivateFile::create(const std::string& folder, const std::string& prefix, const std::string& suffix,
                                unsigned mode)
{
    PrivateFile file;
    for (int attempt = 0; attempt < 100; attempt++) {
        file.name = folder + "/" + prefix + uniquePart() + suffix;
        // O_EXCL makes open fail with EEXIST when the name is taken, even by a symbolic link, so
        // no existing file is opened. Only that error leads to another name.
        int fd = open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return PrivateFile();
        if (fd < 0)
            continue;
        privateFileStep("created", file.name);
        // Until it is locked a finder may take it for a leftover and remove
        // it: then another is made.
        if (flock(fd, LOCK_EX) == 0 && stillNamed(fd, file.name)) {
            file.descriptor = fd;
            privateFileStep("locked", file.name);
            return file;
        }
        close(fd);
    }
    errno = EEXIST;
    return PrivateFile();
}

PrivateFile PrivateFile::take(const std::string& path, std::string* problem)
{
    PrivateFile file;
    // Reading is enough, since flock doesn't need a descriptor open for writing.
    RegularFile opened(path, O_RDONLY | O_NOFOLLOW, [&] { privateFileStep("opened", path); });
    if (!opened.ok()) {
        // A missing file is no problem to report, and neither is one locked by another below: both
        // just return nothing held.
        if (problem && opened.error() != ENOENT)
            *problem = opened.reason();
        return file;
    }
    // Else its owner runs, or it went meanwhile.
    if (flock(opened.fd(), LOCK_EX | LOCK_NB) == 0 && stillNamed(opened.fd(), path)) {
        file.name = path;
        file.descriptor = opened.release();
    }
    return file;
}

bool PrivateFile::renameTo(const std::string& to)
{
    privateFileStep("renaming", name);
    if (rename(name.c_str(), to.c_str()) != 0)
        return false;
    // Changed only after success, so a later remove() unlinks the new name. The lock stays through
    // the rename.
    name = to;
    return true;
}

int PrivateFile::remove()
{
    if (!held())
        return 0;
    privateFileStep("removing", name);
    // Unlinked while still locked, so no take() can claim the file in between. On failure the file
    // stays held and the error is returned.
    if (unlink(name.c_str()) != 0)
        return errno;
    release();
    return 0;
}

void PrivateFile::release()
{
    if (!held())
        return;
    close(descriptor); // the lock goes with it; what matters was synced before
    descriptor = -1;
    privateFileStep("released", name);
}

std::vector<std::string> namesEndingWith(const std::string& folder, const std::string& suffix)
{
    return namesWhere(
        folder,
        [](const std::string& name, const std::string& end) {
            // A name that is nothing but the suffix doesn't count, while namesStartingWith accepts
            // one equal to its prefix.
            return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        },
        suffix);
}

bool PrivateFile::madeWith(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    // The size test comes first: it keeps prefix and suffix from overlapping and the subtractions
    // below from wrapping round.
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           isUniquePart(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix)
{
    // rfind from position 0 can match only at the start, so the rest of the name isn't searched.
    return namesWhere(
        folder, [](const std::string& name, const std::string& start) { return name.rfind(start, 0) == 0; },
        prefix);
}
