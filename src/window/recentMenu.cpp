// File > Open Recent: the desktop's recently used drawings, as GTK's recent
// manager in the module keeps them, in a submenu of the menu bar. The list
// is read again when it changed (GTK watches its file, so another copy of
// the program saving shows here too) and when a menu drops, so that a file
// deleted meanwhile shows greyed.

#include <sys/stat.h>

#include "menu/fileLabel.h"
#include "menu/menuBar.h"
#include "window/desktopState.h"
#include "window/gtkModule.h"
#include "window/windowSystem.h"

namespace windowSystem {
namespace {

struct RecentMenu {
    int command = 0; // the submenu's item; 0 until listRecentIn
    int firstCommand = 0;
    int most = 0;
    bool stale = true;
    int dropped = -1; // the menu down at the last frame
    std::vector<std::string> paths; // as shown
    std::vector<bool> there;        // and whether each was a file then
} recent;

bool isFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void readList()
{
    std::vector<std::string> paths;
    const gtkModule::Table* gtk = gtkModule::loaded();
    if (gtk && desktopState().gtkStarted)
        paths = gtk->recentDrawings(static_cast<size_t>(recent.most));
    std::vector<bool> there;
    for (const std::string& path : paths)
        there.push_back(isFile(path));
    if (paths == recent.paths && there == recent.there)
        return; // as shown: a submenu open on it stays open
    recent.paths = paths;
    recent.there = there;
    std::vector<MenuItem> items;
    for (size_t i = 0; i < paths.size(); i++) {
        MenuItem item{fileLabel::numbered(static_cast<int>(i) + 1, paths[i]), recent.firstCommand + static_cast<int>(i),
                      there[i]};
        item.detail = fileLabel::shown(paths[i]);
        items.push_back(item);
    }
    menuBar::setSubmenu(recent.command, items);
}

} // namespace

void recentListChanged()
{
    recent.stale = true;
    if (menuBar::attached()) {
        SDL_Event event = {};
        event.type = SDL_VIDEOEXPOSE; // a frame, to show it
        SDL_PushEvent(&event);
    }
}

void followRecentList()
{
    if (!recent.command || !menuBar::attached())
        return;
    int dropped = menuBar::shown().dropped;
    bool justDropped = dropped >= 0 && dropped != recent.dropped;
    recent.dropped = dropped;
    if (!recent.stale && !justDropped)
        return;
    recent.stale = false;
    readList();
}

void listRecentIn(int command, int firstCommand, int most)
{
    recent.command = command;
    recent.firstCommand = firstCommand;
    recent.most = most;
    recent.stale = true;
}

std::string recentDrawing(int command)
{
    int at = command - recent.firstCommand;
    if (!recent.command || at < 0 || at >= static_cast<int>(recent.paths.size()))
        return "";
    return recent.paths[static_cast<size_t>(at)];
}

} // namespace windowSystem
