/*
 * Turns what stat and fstat report into comparable stamps. Both stampOf overloads go through
 * stampFrom, so a stamp taken from a descriptor equals one taken by path while the file stays the
 * same.
 */
#include "files/fileStamp.h"

#include <sys/stat.h>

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

bool untouchedBetween(const FileStamp& before, const FileStamp& after)
{
    return before == after && before.changeSeconds == after.changeSeconds &&
           before.changeNanoseconds == after.changeNanoseconds;
}

// Two unknown stamps are equal, since their other fields keep their zero defaults.
bool operator==(const FileStamp& a, const FileStamp& b)
{
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

FileStamp stampOf(int fd)
{
    struct stat st;
    // Whatever makes fstat fail gives an unknown stamp.
    return fstat(fd, &st) == 0 ? stampFrom(st) : FileStamp{};
}

FileStamp stampOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? stampFrom(st) : FileStamp{};
}
