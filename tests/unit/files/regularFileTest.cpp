// The one way the program opens a file it was given by name: a regular file
// opens; anything else is refused at once, with the reason a user reads,
// and a FIFO with no writer never makes the open wait.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "../../tempFolder.h"
#include "files/regularFile.h"

namespace {

TEST(RegularFileTest, OnlyARegularFileOpensAndEveryOtherKindSaysWhy)
{
    TempFolder folder;
    folder.write("drawing.cs", "1 2 \n3 4 \n0\n");
    ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0); // no writer: a blocking open would wait forever
    ASSERT_EQ(symlink(folder.file("drawing.cs").c_str(), folder.file("link").c_str()), 0);
    struct Case {
        const char* name;
        int flags;
        bool ok;
        int error;
        std::string reason;
    } cases[] = {
        {"drawing.cs", O_RDONLY, true, 0, ""},
        {"drawing.cs", O_RDWR, true, 0, ""},
        {"link", O_RDONLY, true, 0, ""}, // followed where links are not refused
        {"link", O_RDONLY | O_NOFOLLOW, false, ELOOP, "Is a symbolic link, not a regular file"},
        {"folder", O_RDONLY, false, 0, std::strerror(EISDIR)},
        {"fifo", O_RDONLY, false, 0, "Is a FIFO, not a regular file"},
        {"missing.cs", O_RDONLY, false, ENOENT, std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        RegularFile file(folder.file(c.name), c.flags);
        EXPECT_EQ(file.ok(), c.ok);
        EXPECT_EQ(file.error(), c.error);
        EXPECT_EQ(file.reason(), c.reason);
        if (c.ok) {
            EXPECT_TRUE(S_ISREG(file.state().st_mode));
        } else {
            EXPECT_FALSE(file.failure().ok); // as a read or write reports it
            EXPECT_EQ(file.failure().reason, c.reason);
        }
    }
}

TEST(RegularFileTest, ItsDescriptorIsClosedWithItUnlessReleased)
{
    TempFolder folder;
    std::string path = folder.write("drawing.cs", "0 0 \n1 1 \n0\n");
    int kept;
    {
        RegularFile file(path, O_RDONLY);
        ASSERT_TRUE(file.ok());
        kept = file.fd();
    }
    EXPECT_EQ(fcntl(kept, F_GETFD), -1) << "closed with the object";
    {
        RegularFile file(path, O_RDONLY);
        kept = file.release();
        EXPECT_EQ(file.fd(), -1);
    }
    EXPECT_NE(fcntl(kept, F_GETFD), -1) << "the caller's after release";
    EXPECT_TRUE(fcntl(kept, F_GETFD) & FD_CLOEXEC);
    close(kept);
    RegularFile missing(folder.file("missing.cs"), O_RDONLY);
    EXPECT_EQ(missing.release(), -1);
}

TEST(RegularFileTest, WhatRunsOnceItIsOpenComesBeforeItsStateIsTaken)
{
    TempFolder folder;
    std::string path = folder.write("drawing.cs", "");
    int runs = 0;
    RegularFile file(path, O_RDONLY, [&] {
        runs++;
        folder.write("drawing.cs", "0 0 \n1 1 \n0\n"); // the same file, grown
    });
    EXPECT_TRUE(file.ok());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(file.state().st_size, 12) << "the state is the file's after the hook";
    RegularFile missing(folder.file("missing.cs"), O_RDONLY, [&] { runs++; });
    EXPECT_EQ(runs, 1) << "nothing opened, nothing to run";
}

} // namespace
