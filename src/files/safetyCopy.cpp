#include "files/safetyCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

struct Parsed {
    std::string target;
    std::string newContents; // the size and hash line
    std::string old;
};

// A damaged copy is refused, whatever numbers it holds.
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
    if (end == std::string::npos || end == pos)
        return false;
    size_t length = 0;
    for (size_t i = pos; i < end; i++) {
        if (text[i] < '0' || text[i] > '9' || length > text.size() / 10)
            return false; // not a length, or longer than the copy
        length = length * 10 + static_cast<size_t>(text[i] - '0');
    }
    pos = end + 1;
    if (length >= text.size() - pos || text[pos + length] != '\n')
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

// Copies that saves in this program left, held until the program ends
// or the file is whole again.
struct LeftCopy {
    std::string target;
    PrivateFile file;
};

std::vector<LeftCopy>& leftCopies()
{
    static std::vector<LeftCopy> left;
    return left;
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
    PrivateFile made =
        saveStepGoesOn("create safety copy") ? PrivateFile::create(folder, "", unfinishedSuffix, 0600) : PrivateFile();
    if (!made.held())
        return std::strerror(errno);
    std::string head = header + newContentsLine(next) + std::to_string(target.size()) + "\n" + target + "\n";
    bool kept = saveStepGoesOn("write safety copy") && writeAll(made.fd(), head, 0) &&
                writeAll(made.fd(), old, static_cast<long long>(head.size()));
    bool goesOn = saveStepGoesOn("sync safety copy");
    kept = kept && goesOn && fsync(made.fd()) == 0;
    goesOn = saveStepGoesOn("rename safety copy");
    std::string path = made.path();
    kept = kept && goesOn && made.renameTo(path.substr(0, path.size() - unfinishedSuffix.size()) + suffix);
    if (!kept) {
        std::string reason = std::strerror(errno);
        made.remove();
        return reason;
    }
    if (saveStepGoesOn("sync safety folder"))
        syncDirectory(folder);
    file = std::move(made);
    this->target = target;
    return "";
}

void SafetyCopy::drop()
{
    if (!file.held())
        return;
    if (saveStepGoesOn("drop safety copy"))
        file.remove();
    file.release(); // when it could not be removed, the next start finds the file whole and removes it
}

void SafetyCopy::leave()
{
    if (file.held())
        leftCopies().push_back({target, std::move(file)});
}

bool SafetyCopy::leftOld(const std::string& target, std::string& old)
{
    for (const LeftCopy& left : leftCopies()) {
        std::string text;
        Parsed parsed;
        if (left.target == target && readAll(left.file.fd(), text) && parse(text, parsed)) {
            old = std::move(parsed.old);
            return true;
        }
    }
    return false;
}

void SafetyCopy::dropLeft(const std::string& target)
{
    std::vector<LeftCopy>& left = leftCopies();
    for (auto copy = left.begin(); copy != left.end();) {
        if (copy->target == target) {
            copy->file.remove();
            copy = left.erase(copy);
        } else {
            ++copy;
        }
    }
}

std::vector<std::string> restoreInterruptedSaves(const std::string& folder)
{
    std::vector<std::string> said;
    for (const std::string& name : namesEndingWith(folder, unfinishedSuffix)) {
        // The save had not begun to write its file.
        PrivateFile unfinished = PrivateFile::take(folder + "/" + name);
        unfinished.remove();
    }
    for (const std::string& name : namesEndingWith(folder, suffix)) {
        std::string path = folder + "/" + name;
        PrivateFile copy = PrivateFile::take(path);
        if (!copy.held())
            continue; // a save running now, or one that ended and removed it
        std::string text, now, reason;
        Parsed parsed;
        if (!readAll(copy.fd(), text) || !parse(text, parsed)) {
            said.push_back(
                translation::fill(_("A safety copy of a file that was being saved could not be read: %s."), {path}));
            continue;
        }
        bool whole = readTextFile(parsed.target, SIZE_MAX, "", now).ok &&
                     (newContentsLine(now) == parsed.newContents || now == parsed.old);
        if (whole || putBack(parsed.target, parsed.old, reason)) {
            if (!whole)
                said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and the save was "
                                                   "not finished. Its contents from before that save were put back."),
                                                 {parsed.target}));
            copy.remove();
        } else {
            said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and its old contents "
                                               "could not be put back (%s). They are kept in %s."),
                                             {parsed.target, reason, path}));
        }
    }
    return said;
}
