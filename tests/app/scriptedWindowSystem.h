#pragma once

// The window system the application tests link: nothing is shown, every
// question is answered from a queue the test fills, and what was asked is kept.

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

struct Asked {
    std::string text;
    std::string caption;
    unsigned style;
    std::string detail;
};

extern std::deque<int> answers;                          // message box answers, in order
extern std::deque<std::optional<std::string>> fileNames; // a chosen path, or nullopt to cancel
extern std::vector<Asked> asked;                         // every message box shown
extern std::vector<std::string> dialogs;                 // "open", "save" or "export", in order
extern int chosenFilter;                                 // the filter an export dialog reports
extern bool confined;
extern int keyboardModeEntries;
extern int pointerX, pointerY; // client coordinates
extern int pointerMoves;       // the times the program sent the pointer somewhere
// Also says on standard error what is asked ("asked: caption: text",
// "dialog: save"), for a process that exits before it can be looked at.
extern bool echo;

void reset();

} // namespace scripted
