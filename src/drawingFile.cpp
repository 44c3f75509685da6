#include "drawingFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileResult failure(std::string reason, int line = 0)
{
    return FileResult{false, std::move(reason), line};
}

FileResult systemFailure()
{
    return failure(std::strerror(errno));
}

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
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return false;
        target.resize(static_cast<size_t>(n));
        path = (target[0] == '/') ? target : directoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void syncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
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
            std::string token(text.data() + start, end);
            value = std::strtof(token.c_str(), nullptr);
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

    int currentLine() const { return line; }

    // The text that could not be read, shortened for a message.
    std::string token() const
    {
        size_t end = pos;
        while (end < text.size() && !isSpace(text[end]) && end - pos < 24)
            end++;
        return std::string(text.substr(pos, end - pos));
    }

private:
    static constexpr size_t npos = std::string_view::npos;

    // Where the digits of a number start, past an optional "+"; npos when the
    // text here is no decimal number (so "nan", "inf" and hex are refused).
    size_t numberStart() const
    {
        size_t p = pos;
        if (p < text.size() && text[p] == '+')
            p++;
        size_t digits = (p < text.size() && text[p] == '-') ? p + 1 : p;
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
    int line = 1;
};

} // namespace

std::string formatDrawing(const std::list<ColoredSquare>& squares)
{
    std::ostringstream f;
    f.imbue(std::locale::classic());
    for (const ColoredSquare& s : squares) {
        s.square.topLeft.aWriteFile(f, 2);
        s.square.bottomRight.aWriteFile(f, 2);
        f << s.color << "\n";
    }
    return f.str();
}

FileResult writeDrawing(const std::string& fileName, const std::list<ColoredSquare>& squares)
{
    std::string target = fileName;
    if (!resolveLinks(target))
        return systemFailure();

    mode_t mode = 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }();
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return systemFailure();
        }
        // Renaming would replace a file the user may not write: refuse instead.
        if (access(target.c_str(), W_OK) != 0)
            return systemFailure();
        mode = st.st_mode & 07777;
    }

    std::string dir = directoryOf(target);
    std::string temp = dir + "/.brenmo-save-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return systemFailure();
    std::string text = formatDrawing(squares);
    bool written = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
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

FileResult parseDrawing(std::string_view text, std::list<ColoredSquare>& squares)
{
    Scanner in(text);
    while (in.more()) {
        int firstLine = in.currentLine();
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
    int fd = open(fileName.c_str(), O_RDONLY);
    if (fd < 0)
        return systemFailure();
    std::string text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int savedErrno = errno;
            close(fd);
            errno = savedErrno;
            return systemFailure();
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return parseDrawing(text, squares);
}
