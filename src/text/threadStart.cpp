#include "text/threadStart.h"

#include <new>
#include <system_error>

namespace {
bool always(const char*) { return true; }
} // namespace

bool (*threadMayStart)(const char* place) = always;

bool startThread(std::thread& thread, std::function<void()> work, const char* place)
{
    if (!threadMayStart(place))
        return false;
    try {
        thread = std::thread(std::move(work));
    } catch (const std::system_error&) { // EAGAIN: no thread to be had
        return false;
    } catch (const std::bad_alloc&) { // nor the memory to start one
        return false;
    }
    return true;
}
