#include "files/saveSteps.h"

#include <cerrno>

namespace {
int noStep(const char*) { return 0; }
} // namespace

int (*saveStep)(const char* step) = noStep;

bool saveStepGoesOn(const char* step)
{
    int error = errno; // what a failure before the step said stays
    int injected = saveStep(step);
    errno = injected != 0 ? injected : error;
    return injected == 0;
}
