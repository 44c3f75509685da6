/*
 * Finds, makes and flushes folders, and compares an open file with its name, leaving errno from
 * the system calls for the caller to report.
 */
#include "files/privateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // close() may change errno, so the one from fsync is put back.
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

bool makePrivateFolder(const std::string& folder)
{
    // For "/a/b" this makes "/a", then "/a/b": the search starts at 1 to pass over the root slash,
    // and npos makes substr give the whole path.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // EEXIST above also lets a file or a link pass; lstat sees the link itself.
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EPERM;
        return false;
    }
    return true;
}
