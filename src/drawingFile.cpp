#include "drawingFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

std::string directoryOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they name, so that saving through a link
// replaces the file and keeps the link. A missing end of the chain is fine.
bool resolveLinks(std::string& path)
{
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        // st_size may be 0 (some file systems) or stale: grow until it fits.
        std::string target(static_cast<size_t>(st.st_size) + 64, '\0');
        ssize_t n;
        while ((n = readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<size_t>(n) == target.size())
            target.resize(target.size() * 2);
        if (n < 0)
            return false;
        target.resize(static_cast<size_t>(n));
        path = (target[0] == '/') ? target : directoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

void syncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// What replaceByRename says when only a rewrite in place keeps the file as it is.
const char keepInPlace[] = "keep in place";

bool hasExtendedAttributes(const std::string& path)
{
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    return size > 0;
}

// A new file beside `target`, created with the mode a new file gets here
// (0666 less the umask and whatever a default ACL says); -1 with errno.
int createTemporary(const std::string& dir, std::string& temp)
{
    static std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; attempt++) {
        temp = dir + "/.brenmo-save-" + std::to_string(random() % 1000000000);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the text to a temporary file and renames it over `target`. With
// `old`, the temporary file first takes the old file's mode, owner and
// group; when it cannot take them, or the folder cannot be written, the
// result says keepInPlace and nothing has changed.
FileResult replaceByRename(const std::string& target, const std::string& text, const struct stat* old)
{
    std::string dir = directoryOf(target);
    std::string temp;
    int fd = createTemporary(dir, temp);
    if (fd < 0)
        return old && (errno == EACCES || errno == EPERM) ? failure(keepInPlace) : systemFailure();
    if (old) {
        struct stat made;
        bool same = fstat(fd, &made) == 0 &&
                    ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                     fchown(fd, old->st_uid, old->st_gid) == 0) &&
                    fchmod(fd, old->st_mode & 07777) == 0;
        if (!same) {
            close(fd);
            unlink(temp.c_str());
            return failure(keepInPlace);
        }
    }
    bool written = writeAll(fd, text, 0) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && rename(temp.c_str(), target.c_str()) != 0) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        errno = savedErrno;
        return systemFailure();
    }
    syncDirectory(dir);
    return FileResult{};
}

// Overwrites the file itself, so that it stays the same file. Its old bytes
// are kept in memory and put back if the new ones cannot all be written.
FileResult rewriteInPlace(const std::string& target, const std::string& text)
{
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemFailure();
    struct stat st;
    std::string old;
    FileResult result;
    if (fstat(fd, &st) != 0 || !readAll(fd, old)) {
        result = systemFailure();
    } else if (std::string kind = notRegularReason(st.st_mode); !kind.empty()) {
        result = failure(kind); // it changed since it was looked at
    } else if (!writeAll(fd, text, 0) || ftruncate(fd, static_cast<off_t>(text.size())) != 0 ||
               fsync(fd) != 0) {
        result = systemFailure();
        // The old bytes fit where they were: no new room is needed.
        if (!writeAll(fd, old, 0) || ftruncate(fd, static_cast<off_t>(old.size())) != 0 || fsync(fd) != 0)
            result.reason += "; the old contents could not all be put back";
    }
    close(fd);
    return result;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the text number by number, keeping count of lines.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text(text) {}

    // Skips whitespace; false at the end of the text.
    bool more()
    {
        for (; pos < text.size() && isSpace(text[pos]); pos++) {
            if (text[pos] == '\n')
                line++;
        }
        return pos < text.size();
    }

    bool readFloat(float& value)
    {
        size_t start = numberStart();
        if (start == npos)
            return false;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Too small to hold is read as the nearest float, as a stream
            // would; too large is damage.
            static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
            std::string token(text.data() + start, end);
            value = strtof_l(token.c_str(), nullptr, classic);
            if (std::isinf(value))
                return false;
        } else if (ec != std::errc()) {
            return false;
        }
        return finish(end);
    }

    bool readInt(int& value)
    {
        size_t start = numberStart();
        if (start == npos)
            return false;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        return ec == std::errc() && finish(end);
    }

    long long currentLine() const { return line; }

    // The text that could not be read, shortened for a message (never in the
    // middle of a UTF-8 character).
    std::string token() const
    {
        size_t end = pos;
        while (end < text.size() && !isSpace(text[end]) && end - pos < 24)
            end++;
        while (end > pos && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            end--;
        return visibleToken(text.substr(pos, end - pos));
    }

private:
    static constexpr size_t npos = std::string_view::npos;

    // Where the digits of a number start, past an optional "+"; npos when the
    // text here is no decimal number (so "nan", "inf", hex and "+-1" are refused).
    size_t numberStart() const
    {
        size_t p = pos;
        size_t digits = p;
        if (p < text.size() && text[p] == '+')
            digits = ++p;
        else if (p < text.size() && text[p] == '-')
            digits = p + 1;
        if (digits >= text.size())
            return npos;
        char c = text[digits];
        bool decimal = (c >= '0' && c <= '9') || c == '.';
        return decimal ? p : npos;
    }

    // A number must end at whitespace or at the end of the text.
    bool finish(const char* end)
    {
        size_t next = static_cast<size_t>(end - text.data());
        if (next < text.size() && !isSpace(text[next]))
            return false;
        pos = next;
        return true;
    }

    std::string_view text;
    size_t pos = 0;
    long long line = 1;
};

} // namespace

std::string formatDrawing(const std::list<ColoredSquare>& squares)
{
    std::string text;
    text.reserve(squares.size() * 28);
    char index[16];
    for (const ColoredSquare& s : squares) {
        s.square.topLeft.appendText(text, 2);
        s.square.bottomRight.appendText(text, 2);
        text.append(index, std::to_chars(index, index + sizeof index, s.color).ptr);
        text += '\n';
    }
    return text;
}

FileResult writeDrawing(const std::string& fileName, const std::list<ColoredSquare>& squares)
{
    std::string target = fileName;
    if (!resolveLinks(target))
        return systemFailure();
    std::string text = formatDrawing(squares);
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return systemFailure();
        return replaceByRename(target, text, nullptr);
    }
    if (std::string kind = notRegularReason(st.st_mode); !kind.empty())
        return failure(kind);
    // A rename would replace a file the user may not write: refuse instead.
    if (access(target.c_str(), W_OK) != 0)
        return systemFailure();
    if (st.st_nlink > 1 || hasExtendedAttributes(target))
        return rewriteInPlace(target, text);
    FileResult renamed = replaceByRename(target, text, &st);
    if (!renamed.ok && renamed.reason == keepInPlace)
        return rewriteInPlace(target, text);
    return renamed;
}

FileResult parseDrawing(std::string_view text, std::list<ColoredSquare>& squares)
{
    Scanner in(withoutByteOrderMark(text));
    while (in.more()) {
        long long firstLine = in.currentLine();
        ColoredSquare s;
        float* corners[] = {&s.square.topLeft[0], &s.square.topLeft[1], &s.square.bottomRight[0],
                            &s.square.bottomRight[1]};
        for (int i = 0; i < 5; i++) {
            if (i > 0 && !in.more())
                return failure("the last square is incomplete", firstLine);
            bool read = i < 4 ? in.readFloat(*corners[i]) : in.readInt(s.color);
            if (!read)
                return failure("\"" + in.token() + "\" is not " +
                                   (i < 4 ? "a coordinate" : "a palette index"),
                               in.currentLine());
        }
        squares.push_back(s);
    }
    return FileResult{};
}

FileResult readDrawing(const std::string& fileName, std::list<ColoredSquare>& squares)
{
    std::string text;
    FileResult result = readTextFile(fileName, maxDrawingBytes, "1 GiB, more than any drawing can be", text);
    if (!result.ok)
        return result;
    return parseDrawing(text, squares);
}
