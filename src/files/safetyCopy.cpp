#include "files/safetyCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/privateFolder.h"
#include "files/regularFile.h"
#include "files/saveSteps.h"
#include "files/textFile.h"
#include "text/translation.h"

// The copy's text: a header line with its version. Then (since version 2)
// the target's device and inode; the new contents' size and FNV-1a hash
// (version 1 has only this line); the old contents' size and hash; the hash
// of each piece of the new contents (cut at every multiple of pieceSize and
// at the old contents' size), on one line; the length of the target's path,
// then the path and a line break; then the old contents to the end.
//
// A save cut short, its put-back cut short, or a put-back at the next start
// cut short leaves the file, piece by piece, with the old bytes or the new
// ones: the writes begin at offset 0, the system writes whole pages, and its
// size is the old one, the new one, or a multiple of a page between. Such a
// file is put back; any other was changed since, and is left alone.

namespace {

const std::string header = "BrenmoV2 safety copy 2\n";
const std::string firstHeader = "BrenmoV2 safety copy 1\n"; // only the new contents' size and hash
const std::string suffix = ".safety-copy";
const std::string unfinishedSuffix = ".safety-copy-new";
constexpr std::size_t pieceSize = 4096;

std::uint64_t fingerprint(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string sizeAndHashLine(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " " + std::to_string(fingerprint(bytes)) + "\n";
}

// Where the pieces of a file that held `oldSize` bytes and is rewritten to
// `newSize` begin and end, in order.
std::vector<std::size_t> pieceEnds(std::size_t oldSize, std::size_t newSize)
{
    std::vector<std::size_t> at;
    std::size_t largest = std::max(oldSize, newSize);
    for (std::size_t p = 0; p < largest; p += pieceSize)
        at.push_back(p);
    at.push_back(std::min(oldSize, newSize));
    at.push_back(largest);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

std::string newPiecesLine(const std::string& old, const std::string& next)
{
    std::vector<std::size_t> at = pieceEnds(old.size(), next.size());
    std::string line;
    for (std::size_t i = 0; i + 1 < at.size() && at[i + 1] <= next.size(); i++) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(fingerprint(std::string_view(next).substr(at[i], at[i + 1] - at[i])));
    }
    return line + "\n";
}

struct Parsed {
    int version = 0;
    std::string target;
    std::string newContents; // the size and hash line
    // Since version 2:
    unsigned long long device = 0, inode = 0;
    std::size_t newSize = 0;
    std::vector<std::uint64_t> newPieces;
    std::string old;
};

// The copy's text, a line at a time.
struct Reader {
    const std::string& text;
    std::size_t pos = 0;

    bool line(std::string_view& got)
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false;
        got = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        return true;
    }
};

// A number of decimal digits only, that fits.
bool number(std::string_view digits, unsigned long long& value)
{
    value = 0;
    if (digits.empty() || digits.size() > 20)
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        unsigned long long digit = static_cast<unsigned long long>(c - '0');
        if (value > (~0ull - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Numbers parted by single spaces; `count` of them.
bool numbers(std::string_view line, std::vector<unsigned long long>& values, std::size_t count)
{
    values.clear();
    while (!line.empty() && values.size() <= count) {
        std::size_t space = line.find(' ');
        unsigned long long value;
        if (!number(line.substr(0, space), value))
            return false;
        values.push_back(value);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (space != std::string_view::npos && line.empty())
            return false;
    }
    return values.size() == count;
}

// The version 2 lines before the path.
bool parseRecognition(Reader& in, Parsed& parsed, std::size_t& oldSize, std::uint64_t& oldHash)
{
    std::string_view line;
    std::vector<unsigned long long> values;
    if (!in.line(line) || !numbers(line, values, 2))
        return false;
    parsed.device = values[0];
    parsed.inode = values[1];
    // Each piece's hash takes more than one byte of the copy.
    if (!in.line(line) || !numbers(line, values, 2) || values[0] / pieceSize > in.text.size())
        return false;
    parsed.newContents = std::string(line) + "\n";
    parsed.newSize = static_cast<std::size_t>(values[0]);
    if (!in.line(line) || !numbers(line, values, 2) || values[0] > in.text.size())
        return false;
    oldSize = static_cast<std::size_t>(values[0]);
    oldHash = values[1];
    std::vector<std::size_t> at = pieceEnds(oldSize, parsed.newSize);
    std::size_t count = 0;
    while (count + 1 < at.size() && at[count + 1] <= parsed.newSize)
        count++;
    if (!in.line(line) || !numbers(line, values, count))
        return false;
    parsed.newPieces.assign(values.begin(), values.end());
    return true;
}

// A damaged copy is refused, whatever numbers it holds.
bool parse(const std::string& text, Parsed& parsed)
{
    Reader in{text};
    std::size_t oldSize = 0;
    std::uint64_t oldHash = 0;
    std::string_view line;
    if (text.compare(0, header.size(), header) == 0) {
        parsed.version = 2;
        in.pos = header.size();
        if (!parseRecognition(in, parsed, oldSize, oldHash))
            return false;
    } else if (text.compare(0, firstHeader.size(), firstHeader) == 0) {
        parsed.version = 1;
        in.pos = firstHeader.size();
        if (!in.line(line))
            return false;
        parsed.newContents = std::string(line) + "\n";
    } else {
        return false;
    }
    unsigned long long length = 0;
    if (!in.line(line) || !number(line, length) || length >= text.size() - in.pos ||
        text[in.pos + length] != '\n')
        return false; // not a length, or longer than the copy
    parsed.target = text.substr(in.pos, length);
    parsed.old = text.substr(in.pos + length + 1);
    return parsed.version == 1 || (parsed.old.size() == oldSize && fingerprint(parsed.old) == oldHash);
}

// Whether `now` is a state the cut save (or a put-back of it) could leave
// the file in: a size where a piece ends, and each piece up to it the old
// bytes or the new ones.
bool leftByTheSave(const std::string& now, const Parsed& copy)
{
    std::vector<std::size_t> at = pieceEnds(copy.old.size(), copy.newSize);
    if (now.size() < std::min(copy.old.size(), copy.newSize) || !std::binary_search(at.begin(), at.end(), now.size()))
        return false;
    for (std::size_t i = 0; i + 1 < at.size() && at[i + 1] <= now.size(); i++) {
        std::string_view piece = std::string_view(now).substr(at[i], at[i + 1] - at[i]);
        bool old = at[i + 1] <= copy.old.size() && piece == std::string_view(copy.old).substr(at[i], piece.size());
        bool next = at[i + 1] <= copy.newSize && fingerprint(piece) == copy.newPieces[i];
        if (!old && !next)
            return false;
    }
    return true;
}

// Rewrites the file in place with `bytes`, when it is still the file
// `copy` was made for: 0, -1 when it is another one now, or errno.
int putBack(const Parsed& copy, const std::string& bytes)
{
    RegularFile file(copy.target, O_WRONLY);
    if (!file.ok())
        return file.error() == ENOENT || file.error() == 0 ? -1 : file.error();
    const struct stat& st = file.state();
    if (st.st_dev != copy.device || st.st_ino != copy.inode)
        return -1;
    int fd = file.fd();
    if (!writeAll(fd, bytes, 0) || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0)
        return errno;
    return 0;
}

// What the file holds now: false with errno when it cannot be read; an
// `identity` unknown when there is no file.
bool readTarget(const std::string& target, std::string& now, FileStamp& identity)
{
    identity = FileStamp();
    RegularFile file(target, O_RDONLY);
    if (!file.ok()) // no file, or one of another kind: nothing of the copy's
        return file.error() == ENOENT || file.error() == 0;
    if (!readAll(file.fd(), now))
        return false;
    identity.known = true;
    identity.device = file.state().st_dev;
    identity.inode = file.state().st_ino;
    return true;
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

std::string SafetyCopy::keep(const std::string& folder, const std::string& target, const FileStamp& identity,
                             const std::string& old, const std::string& next)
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
    std::string head = header + std::to_string(identity.device) + " " + std::to_string(identity.inode) + "\n" +
                       sizeAndHashLine(next) + sizeAndHashLine(old) + newPiecesLine(old, next) +
                       std::to_string(target.size()) + "\n" + target + "\n";
    bool kept = saveStepGoesOn("write safety copy") && writeAll(made.fd(), head, 0) &&
                writeAll(made.fd(), old, static_cast<long long>(head.size()));
    bool goesOn = saveStepGoesOn("sync safety copy");
    kept = kept && goesOn && fsync(made.fd()) == 0;
    goesOn = saveStepGoesOn("rename safety copy");
    std::string path = made.path();
    kept = kept && goesOn && made.renameTo(path.substr(0, path.size() - unfinishedSuffix.size()) + suffix);
    // Until its name is on disk, a crash may leave it as an unfinished copy,
    // which the next start removes: it is no copy to count on.
    goesOn = saveStepGoesOn("sync safety folder");
    kept = kept && goesOn && syncDirectory(folder);
    if (!kept) {
        std::string reason = std::strerror(errno);
        made.remove();
        return reason;
    }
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

void SafetyCopy::holdUntilNextStart()
{
    if (file.held())
        leftCopies().push_back({target, std::move(file)});
}

bool SafetyCopy::oldContentsHeldFor(const std::string& target, std::string& old)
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

void SafetyCopy::dropHeldFor(const std::string& target)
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
        std::string text, now;
        Parsed parsed;
        if (!readAll(copy.fd(), text) || !parse(text, parsed)) {
            said.push_back(
                translation::fill(_("A safety copy of a file that was being saved could not be read: %s."), {path}));
            continue;
        }
        FileStamp identity;
        int error = readTarget(parsed.target, now, identity) ? 0 : errno;
        bool whole = error == 0 && identity.known &&
                     (sizeAndHashLine(now) == parsed.newContents || now == parsed.old);
        // A copy of the first version cannot tell what its save left: any
        // file that is not whole is left alone.
        bool cut = error == 0 && !whole && parsed.version >= 2 && identity.known &&
                   identity.device == parsed.device && identity.inode == parsed.inode && leftByTheSave(now, parsed);
        if (cut)
            error = putBack(parsed, parsed.old);
        if (whole || (cut && error == 0)) {
            if (!whole)
                said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and the save was "
                                                   "not finished. Its contents from before that save were put back."),
                                                 {parsed.target}));
            copy.remove();
        } else if (error > 0) {
            said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and its old contents "
                                               "could not be put back (%s). They are kept in %s."),
                                             {parsed.target, std::strerror(error), path}));
        } else {
            said.push_back(translation::fill(_("\"%s\" was being saved when BrenmoV2 ended, and the save was not "
                                               "finished, but the file was changed after that, so it was left as it "
                                               "is. Its contents from before that save are kept in %s."),
                                             {parsed.target, path}));
        }
    }
    return said;
}
