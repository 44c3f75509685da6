// The application tests' main. The code under test may end the process with
// exit(); outside a death test that would end the run with status 0 in the
// middle of a test, as if everything had passed. Here it fails instead.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

pid_t testProcess = 0;

void onExit()
{
    if (getpid() != testProcess || !GTEST_FLAG_GET(internal_run_death_test).empty())
        return; // a death test's own process, where exiting is the point
    if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
        std::fprintf(stderr, "\nThe process exited in the middle of %s.%s\n", test->test_suite_name(),
                     test->name());
        std::fflush(stderr);
        _exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testProcess = getpid();
    std::atexit(onExit);
    return RUN_ALL_TESTS();
}
