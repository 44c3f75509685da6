#pragma once

// The window system the application tests link: nothing is shown, every
// question is answered from a queue the test fills, and what was asked is kept.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/windowSystem.h"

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
// The Save dialog asks before it replaces an existing file: the questions
// asked ("" for the usual one), and what another program does to the file
// once the question is answered, while the dialog is still open.
extern std::vector<std::string> replaceQuestions;
extern std::function<void(const std::string& path)> afterReplaceQuestion;
extern windowSystem::DroppedFile dropped;  // what droppedFile() gives
extern std::vector<bool> dropsFinished;   // finishDrop's words, in order
extern std::vector<windowSystem::ClipboardOffer> copied; // what the last copy made
extern std::vector<std::string> recent; // the drawings rememberRecent was told of, in order
extern std::vector<std::string> recentShown; // what File > Open Recent shows, the first item first
extern int recentFirstCommand;               // its first item's command, as listRecentIn was told
// While it returns false, the next dialog stays open, and the program's
// work while dialogs are open runs on its timer meanwhile (see
// windowSystem::whileDialogsOpen); the test fails when that work asks for
// no more time or 10 s pass first.
extern std::function<bool()> holdOpenUntil;
extern bool busy;       // between windowSystem::busy(true) and busy(false)
extern int busySpells;  // how often it became busy
// Esc is pressed once the program has told its progress this many times
// in a busy spell; -1: never.
extern int escAfterProgress;
extern int progressTold; // in the busy spell under way, or the last one
extern int pointerMoves;       // the times the program sent the pointer somewhere
extern std::map<int, bool> menuEnabled; // the last word on each item greyed or not, by command
// Also says on standard error what is asked ("asked: caption: text",
// "dialog: save"), for a process that exits before it can be looked at.
extern bool echo;
// When set, answers every message box in place of `answers`.
extern std::function<int(const Asked& box)> answerer;

void reset();

} // namespace scripted
