// A test that hangs is ended well before the test runner's own time limit,
// after saying where it stood: the threads' stacks (through gdb, where it is
// installed) and the processes it started. A bare timeout says nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Below the 600 s the test runner allows a test.
constexpr std::chrono::seconds patience{480};

class Watchdog : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        name = std::string(test.test_suite_name()) + "." + test.name();
        deadline = std::chrono::steady_clock::now() + patience;
        running = true;
        if (!watcher.joinable())
            watcher = std::thread([this] { watch(); });
        changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        changed.notify_all();
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            changed.notify_all();
        }
        if (watcher.joinable())
            watcher.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended) {
            if (!running) {
                changed.wait(lock);
                continue;
            }
            if (changed.wait_until(lock, deadline) == std::cv_status::timeout && running &&
                std::chrono::steady_clock::now() >= deadline) {
                tell();
                std::abort();
            }
        }
    }

    void tell()
    {
        std::fprintf(stderr, "\n%s has run for %lld s: it hangs. Where it stood:\n", name.c_str(),
                     static_cast<long long>(patience.count()));
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY); // a child may attach where ptrace is restricted
        std::string pid = std::to_string(getpid());
        std::string command = "ps -o pid,stat,wchan:24,args --ppid " + pid + " -p " + pid + " >&2; " +
                              "command -v gdb >/dev/null && for p in " + pid + " $(pgrep -P " + pid +
                              " -x brenmo); do gdb -batch -nx -p $p -ex 'thread apply all bt' >&2 2>&1; done";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "(no stacks: gdb is missing or could not attach)\n");
        std::fflush(stderr);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::thread watcher;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
    bool ended = false;
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

} // namespace
