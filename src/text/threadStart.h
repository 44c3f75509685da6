#pragma once

// The one door through which the program starts its threads. A thread is
// never needed, only faster or kinder to the window: where the system has
// none to give (a limit on processes, little memory), startThread says so and
// the caller does the work itself, on its own thread, instead of ending in
// std::terminate. Every layer may use it.

#include <functional>
#include <thread>

// Starts `work` on a new thread, held in `thread`; false when none could be
// had, `work` not run and `thread` left as it was.
bool startThread(std::thread& thread, std::function<void()> work, const char* place);

// For tests: asked with the name of the place before each start; false
// makes that start fail as though the system had no thread to give.
// Places: "read in two", "journal", "raster", "read ahead", "menu font",
// "drop check", "drops while busy", "clipboard", "paint",
// "save", "export".
extern bool (*threadMayStart)(const char* place);
