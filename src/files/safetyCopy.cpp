#include "files/safetyCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "files/textFile.h"
#include "text/translation.h"

// The copy's text: a header line; the new contents' size and FNV-1a hash;
// the length of the target's path, then the path and a line break; then the
// old contents to the end.

namespace {

const std::string header = "BrenmoV2 safety copy 1\n";
const std::string suffix = ".safety-copy";
const std::string unfinishedSuffix = ".safety-copy-new";

std::uint64_t fingerprint(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string newContentsLine(const std::string& next)
{
    return std::to_string(next.size()) + " " + std::to_string(fingerprint(next)) + "\n";
}

bool endsWith(const std::string& name, const std::string& end)
{
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

struct Parsed {
    std::string target;
    std::string newContents; // the size and hash line
    std::string old;
};

bool parse(const std::string& text, Parsed& parsed)
{
    if (text.compare(0, header.size(), header) != 0)
        return false;
    size_t pos = header.size();
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        return false;
    parsed.newContents = text.substr(pos, end + 1 - pos);
    pos = end + 1;
    end = text.find('\n', pos);
    if (end == std::string::npos)
        return false;
    size_t length = std::strtoull(text.c_str() + pos, nullptr, 10);
    pos = end + 1;
    if (pos + length >= text.size() || text[pos + length] != '\n')
        return false;
    parsed.target = text.substr(pos, length);
    parsed.old = text.substr(pos + length + 1);
    return true;
}

// Rewrites the file in place with `bytes`.
bool putBack(const std::string& target, const std::string& bytes, std::string& reason)
{
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool done = fd >= 0 && writeAll(fd, bytes, 0) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                fsync(fd) == 0;
    if (!done)
        reason = std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return done;
}

} // namespace

std::string SafetyCopy::keep(const std::string& folder, const std::string& target, const std::string& old,
                             const std::string& next)
{
    drop();
    if (folder.empty())
        return _("there is no folder for it (neither XDG_STATE_HOME nor HOME is set)");
    if (!makePrivateFolder(folder))
        return std::strerror(errno);
    static std::minstd_rand random(std::random_device{}());
    std::string name, temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        name = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
        temporary = name + unfinishedSuffix;
        saveStep("create safety copy");
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return std::strerror(errno);
        if (fd >= 0 && (flock(fd, LOCK_EX) != 0 || !stillNamed(fd, temporary))) {
            close(fd); // taken for a leftover meanwhile
            fd = -1;
        }
    }
    if (fd < 0)
        return std::strerror(EEXIST);
    std::string head = header + newContentsLine(next) + std::to_string(target.size()) + "\n" + target + "\n";
    saveStep("write safety copy");
    bool kept = writeAll(fd, head, 0) && writeAll(fd, old, static_cast<long long>(head.size()));
    saveStep("sync safety copy");
    kept = kept && fsync(fd) == 0;
    saveStep("rename safety copy");
    kept = kept && rename(temporary.c_str(), (name + suffix).c_str()) == 0;
    if (!kept) {
        std::string reason = std::strerror(errno);
        unlink(temporary.c_str());
        close(fd);
        fd = -1;
        return reason;
    }
    syncDirectory(folder);
    path = name + suffix;
    return "";
}

void SafetyCopy::drop()
{
    if (fd < 0)
        return;
    saveStep("drop safety copy");
    unlink(path.c_str());
    close(fd);
    fd = -1;
}

std::vector<std::string> restoreInterruptedSaves(const std::string& folder)
{
    std::vector<std::string> said;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return said;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        bool unfinished = endsWith(name, unfinishedSuffix);
        if (!unfinished && !endsWith(name, suffix))
            continue;
        std::string copy = folder + "/" + name;
        int fd = open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd); // a save running now
            continue;
        }
        if (unfinished) { // the save had not begun to write its file
            unlink(copy.c_str());
            close(fd);
            continue;
        }
        std::string text, now, reason;
        Parsed parsed;
        if (!readAll(fd, text) || !parse(text, parsed)) {
            said.push_back(
                translation::fill(_("A safety copy of a file that was being saved could not be read: %s."), {copy}));
            close(fd);
            continue;
        }
        bool whole = readTextFile(parsed.target, SIZE_MAX, "", now).ok &&
                     (newContentsLine(now) == parsed.newContents || now == parsed.old);
        if (whole || putBack(parsed.target, parsed.old, reason)) {
            if (!whole)
                said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and the save was "
                                                   "not finished. Its contents from before that save were put back."),
                                                 {parsed.target}));
            unlink(copy.c_str());
        } else {
            said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and its old contents "
                                               "could not be put back (%s). They are kept in %s."),
                                             {parsed.target, reason, copy}));
        }
        close(fd);
    }
    return said;
}
