#pragma once

// Runs work in a child process, as user nobody when this process is root:
// root reads and writes files whatever their permissions say, so a test of
// permissions run as root would prove nothing.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// `work` returns the child's exit status. Returns that status, 99 when the
// user could not be changed, 100 when the child did not exit normally.
template <typename Work>
int inChild(Work work, bool unprivileged)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
