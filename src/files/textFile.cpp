#include "files/textFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/translation.h"

namespace {
int noStep(const char*) { return 0; }
void noReadStep(std::size_t) {}
} // namespace

int (*saveStep)(const char* step) = noStep;
void (*readStep)(std::size_t piece) = noReadStep;

bool saveStepGoesOn(const char* step)
{
    int error = errno; // what a failure before the step said stays
    int injected = saveStep(step);
    errno = injected != 0 ? injected : error;
    return injected == 0;
}

FileResult failure(std::string reason, long long line)
{
    return FileResult{false, std::move(reason), line, "", {}};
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

bool syncDirectory(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return synced;
}

bool stillNamed(int fd, const std::string& path)
{
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && opened.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Creates the folder and the missing ones above it (mode 0700); the folder
// itself must be a real folder of this user, not a link to somewhere else.
bool makePrivateFolder(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EPERM;
        return false;
    }
    return true;
}

std::string notRegularReason(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "";
    case S_IFDIR: return std::strerror(EISDIR);
    case S_IFIFO: return _("Is a FIFO, not a regular file");
    case S_IFCHR:
    case S_IFBLK: return _("Is a device, not a regular file");
    case S_IFSOCK: return _("Is a socket, not a regular file");
    default: return _("Is not a regular file");
    }
}

namespace {

FileStamp stampFrom(const struct stat& st)
{
    FileStamp stamp;
    stamp.known = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    stamp.changeSeconds = st.st_ctim.tv_sec;
    stamp.changeNanoseconds = st.st_ctim.tv_nsec;
    return stamp;
}

// The state of the open file from which a read begins. A kernel that stamps
// files with a coarse clock gives a change made within the same tick as the
// file's last one the same times: where the file last changed in the
// clock's current tick, this waits (a few milliseconds at most) for the next
// one, so that any change made from then on shows in its times.
bool stateBeforeRead(int fd, struct stat& st)
{
    for (int tries = 0;; tries++) {
        timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now); // before the stat: a change after it is stamped no earlier
        if (fstat(fd, &st) != 0)
            return false;
        const timespec& changed = st.st_ctim;
        bool thisTick = changed.tv_sec > now.tv_sec || (changed.tv_sec == now.tv_sec && changed.tv_nsec >= now.tv_nsec);
        if (!thisTick || tries == 50) // a file stamped ahead of this clock gains nothing from waiting
            return true;
        usleep(500);
    }
}

} // namespace

bool untouchedBetween(const FileStamp& before, const FileStamp& after)
{
    return before == after && before.changeSeconds == after.changeSeconds &&
           before.changeNanoseconds == after.changeNanoseconds;
}

bool operator==(const FileStamp& a, const FileStamp& b)
{
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

FileStamp stampOf(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? stampFrom(st) : FileStamp{};
}

FileStamp stampOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? stampFrom(st) : FileStamp{};
}

FileResult readOneVersion(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                          const std::function<FileResult(int fd, std::size_t size)>& readOnce)
{
    for (int read = 0; read < 2; read++) {
        // Non-blocking: opening a FIFO with no writer must not wait for one.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return systemFailure();
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{fd};
        struct stat st;
        if (!stateBeforeRead(fd, st))
            return systemFailure();
        if (std::string kind = notRegularReason(st.st_mode); !kind.empty())
            return failure(kind);
        if (static_cast<unsigned long long>(st.st_size) > maxBytes)
            return failure(translation::fill(_("Is larger than %s"), {limitName}));
        FileStamp before = stampFrom(st);
        FileResult result = readOnce(fd, static_cast<std::size_t>(st.st_size));
        // After the last byte read: a change between any two pieces shows
        // here, whatever the read made of it (a damaged line, a file grown
        // too large, or a text that looks whole).
        if (untouchedBetween(before, stampOf(fd))) {
            if (result.ok || result.line > 0)
                result.stamp = before;
            return result;
        }
    }
    return failure(_("It changed while it was read, twice: another program is writing it. Try again once it has finished"));
}

FileResult readTextFileInPieces(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                                const std::function<bool(std::string_view piece, bool last)>& take,
                                const std::function<void()>& again)
{
    bool first = true;
    return readOneVersion(path, maxBytes, limitName, [&](int fd, std::size_t) {
        if (!first && again)
            again();
        first = false;
        std::string piece(1 << 20, '\0');
        for (std::size_t total = 0, pieces = 0;; pieces++) {
            readStep(pieces);
            ssize_t n;
            do
                n = ::read(fd, piece.data(), piece.size());
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return systemFailure();
            total += static_cast<std::size_t>(n);
            if (total > maxBytes) // it grew while read
                return failure(translation::fill(_("Is larger than %s"), {limitName}));
            if (!take(std::string_view(piece.data(), static_cast<std::size_t>(n)), n == 0) || n == 0)
                return FileResult{};
        }
    });
}

FileResult readTextFile(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                        std::string& text)
{
    text.clear();
    FileResult result = readTextFileInPieces(
        path, maxBytes, limitName,
        [&](std::string_view piece, bool) {
            text.append(piece);
            return true;
        },
        [&] { text.clear(); });
    if (!result.ok)
        text.clear();
    return result;
}

bool readAll(int fd, std::string& text)
{
    char buffer[65536];
    for (off_t offset = 0;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

bool writeAll(int fd, const std::string& text, long long offset)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = offset < 0 ? write(fd, p, left) : pwrite(fd, p, left, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    const std::string_view mark = "\xEF\xBB\xBF";
    if (text.substr(0, mark.size()) == mark)
        text.remove_prefix(mark.size());
    return text;
}

namespace {

// The length of the UTF-8 character that `text` starts with, or 0 when it
// starts with none (a stray byte, an overlong form, a surrogate, past
// U+10FFFF, or cut short).
std::size_t utf8Length(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; i++)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // The second byte's range where the lead alone does not decide.
    unsigned char second = length > 1 ? byte(1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

std::string visibleToken(std::string_view token)
{
    std::string shown;
    for (std::size_t at = 0; at < token.size();) {
        unsigned char u = static_cast<unsigned char>(token[at]);
        std::size_t length = utf8Length(token.substr(at));
        if (length == 0 || u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            shown += escaped;
            at++;
        } else {
            shown.append(token, at, length);
            at += length;
        }
    }
    return shown;
}

