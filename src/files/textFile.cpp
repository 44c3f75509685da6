#include "files/textFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/regularFile.h"
#include "text/translation.h"

namespace {
void noReadStep(std::size_t) {}
} // namespace

void (*readStep)(std::size_t piece) = noReadStep;

namespace {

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

FileResult readOneVersion(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                          const std::function<FileResult(int fd, std::size_t size)>& readOnce)
{
    for (int read = 0; read < 2; read++) {
        RegularFile file(path, O_RDONLY);
        if (!file.ok())
            return file.failure();
        int fd = file.fd();
        struct stat st;
        if (!stateBeforeRead(fd, st))
            return systemFailure();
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
