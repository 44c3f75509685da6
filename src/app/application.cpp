#include "app/application.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <iostream>
#include <thread>

#include "app/keyTable.h"
#include "app/startUp.h"
#include "canvas/drawingExport.h"
#include "canvas/frame.h"
#include "window/windowSystem.h"
#include "recovery/journalRecords.h"
#include "text/threadStart.h"
#include "text/translation.h"

namespace {

using translation::fill;

std::vector<windowSystem::FileFilter> fileFilters()
{
    return {{_("Colored Square Files (*.cs)"), "*.cs"}, {_("All Files (*.*)"), "*.*"}};
}

// The order of ImageKind after none.
std::vector<windowSystem::FileFilter> imageFilters()
{
    return {{_("PNG Image (*.png)"), "*.png"}, {_("SVG Image (*.svg)"), "*.svg"}};
}

int startFailure(const std::string& what)
{
    translation::printError("brenmo: " + what);
    return 1;
}

} // namespace

// A big paint of the canvas runs beside the window, which it wakes when done.
Application::Application() : paintedCanvas(512, 512, windowSystem::wakeUp)
{
    document.addClient({nullptr, [this] { paintedCanvas.removedLast(document.squares().size()); },
                        [this](const SquareList&) { paintedCanvas.invalidate(); }});
    // The journal keeps its time while a dialog waits for an answer.
    windowSystem::whileDialogsOpen([this] {
        document.syncIfDue();
        return document.msUntilSync();
    });
}

Application::~Application()
{
    windowSystem::whileDialogsOpen(nullptr);
}

// ---------------------------------------------------------------- start-up and loop

int Application::main(const std::string& fileAtStart)
{
    std::string problem = windowSystem::videoDriverProblem();
    if (!problem.empty())
        return startFailure(problem);
    windowSystem::nameWindowClass();
    problem = windowSystem::startVideo();
    if (!problem.empty())
        return startFailure(problem);
    atexit(SDL_Quit);
    int side = windowSystem::windowSide();
    // Beside the GL driver's start; the environment is no longer changed
    // from here on, which the lookup reads.
    windowSystem::findMenuFont(mainMenu());
    problem = windowSystem::openGlWindow(side);
    if (!problem.empty())
        return startFailure(problem);
    windowSystem::watchSession();
    windowSystem::setTitle("BrenmoV2");
    windowSystem::setWindowIcon();
    windowSystem::acceptDrops();
    reshape(side, side);
    myInit();
    windowSystem::whenUncovered([this] { renderScene(); });
    renderScene(); // the window is up and drawn before anything is asked
    startWith(fileAtStart);
    document.checkJournalFolder();
    for (;;) {
        // Every event waiting when a frame is due is handled, in order, before
        // it is drawn: a frame showing where the pointer was is not worth its
        // time. A flood of events still gets a frame at least every 100 ms.
        SDL_Event event;
        Uint32 due = SDL_GetTicks() + 100;
        for (bool got = nextEvent(event); got; got = SDL_GetTicks() < due && SDL_PollEvent(&event)) {
            if (windowSystem::routeEvent(event))
                dispatchEvent(event);
            showNotices();
        }
        document.syncIfDue();
        showNotices();
        renderScene();
    }
}

void Application::myInit()
{
    AttachMenu();
    blankCanvas();
}

// Once the window shows (app/startUp.h): the put-backs, the recovery offer,
// and the file named at start, opened as File > Open opens one.
bool Application::startWith(const std::string& fileAtStart)
{
    return startUp(fileAtStart, document, readWatch(),
                   [this](const std::string& fileName, DrawingRead& ahead) { openFile(fileName, &ahead); });
}

void Application::AttachMenu()
{
    windowSystem::attachMenu(mainMenu());
    windowSystem::listRecentIn(ID_FILE_RECENT, ID_FILE_RECENT_FIRST, recentCount);
}

// Takes one event; waits for it when nothing on screen is left to update,
// though not past the moment the journal is due to reach the disk.
bool Application::nextEvent(SDL_Event& event)
{
    if (SDL_PollEvent(&event))
        return true;
    if (windowSystem::wantsFrame())
        return false;
    return windowSystem::waitEvent(event, document.msUntilSync());
}

void Application::dispatchEvent(SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: processKeys(&event.key); break;
    case SDL_MOUSEMOTION: processMotion(&event.motion); break;
    case SDL_MOUSEBUTTONDOWN: processButton(&event.button); break;
    case SDL_QUIT: fileExit(); break;
    case windowSystem::commandEvent: dispatchCommand(event.user.code & 0xFFFF); break;
    case windowSystem::dropEvent: openDropped(); break;
    default: break;
    }
}

void Application::dispatchCommand(int command)
{
    switch (command) {
    case ID_FILE_NEW: fileNew(); break;
    case ID_FILE_OPEN: fileOpen(); break;
    case ID_FILE_SAVE: fileSave(); break;
    case ID_FILE_EXPORT: fileExport(); break;
    case ID_FILE_EXIT: fileExit(); break;
    case ID_EDIT_UNDO: editUndo(); break;
    case ID_EDIT_REDO: editRedo(); break;
    case ID_EDIT_COPY: editCopy(); break;
    case ID_HELP_ABOUT: windowSystem::messageBox("Brenmo V2", _("About"), MB_OK); break;
    default:
        if (command >= ID_FILE_RECENT_FIRST && command < ID_FILE_RECENT_FIRST + recentCount)
            fileOpenRecent(windowSystem::recentDrawing(command));
        break;
    }
}

// ---------------------------------------------------------------- canvas and frame

void Application::mouseInWorld(int x, int y)
{
    const CanvasMapping& canvas = windowSystem::canvasMapping();
    mousePos[0] = canvas.worldX(x);
    mousePos[1] = canvas.worldY(y);
}

void Application::blankCanvas()
{
    int x, y;
    windowSystem::pointerPosition(x, y);
    mouseInWorld(x, y);
    stopDrawing();
    document.markSaved();
    activeColor = 0;
    document.clear();
    document.forgetFile();
}

// The world's bounds are the same at every size (CanvasMapping); the canvas
// is painted at the viewport's size.
void Application::reshape(int w, int h)
{
    paintedCanvas.resize(w, h);
    CanvasMapping{w, h}.project();
}

void Application::renderScene()
{
    const CanvasMapping& canvas = windowSystem::askServerForWindowSize();
    if (canvas.width != paintedCanvas.width() || canvas.height != paintedCanvas.height())
        reshape(canvas.width, canvas.height);
    clearFrame();
    paintedCanvas.draw(document.squares(), colorBank);
    windowSystem::busyPointer(paintedCanvas.painting());
    drawPointerPoint(canvas, mousePos, colorBank.colorFor(activeColor));
    if (currently)
        cs1.square.render();
    showEditState();
    windowSystem::showFrame();
}

// ---------------------------------------------------------------- pointer and keys

void Application::processMotion(SDL_MouseMotionEvent* mouse)
{
    if (keyboardPointer.echo(mouse->x, mouse->y))
        return;
    mouseInWorld(mouse->x, mouse->y);
    if (currently)
        cs1.square.bottomRight = mousePos;
}

void Application::processButton(SDL_MouseButtonEvent* mouse)
{
    mouseInWorld(mouse->x, mouse->y);
    if (mouse->button == SDL_BUTTON_LEFT)
        leftPress();
    else if (mouse->button == SDL_BUTTON_RIGHT)
        advanceColor();
}

void Application::leftPress()
{
    if (currently)
        finishDrawingSquare();
    else
        startDrawingSquare();
}

// The point stays on the canvas below the menu bar, as the pointer does
// while a square is drawn; the pointer follows it there.
void Application::stepPointer(int dx, int dy)
{
    const CanvasMapping& canvas = windowSystem::canvasMapping();
    int bar = windowSystem::menuHeight();
    mousePos[0] = std::clamp(mousePos[0] + static_cast<float>(dx), CanvasMapping::left, CanvasMapping::right);
    mousePos[1] = std::clamp(mousePos[1] + static_cast<float>(dy), canvas.worldY(bar), CanvasMapping::bottom);
    if (currently)
        cs1.square.bottomRight = mousePos;
    int x = canvas.pointerX(mousePos[0]), y = std::max(bar, canvas.pointerY(mousePos[1]));
    int nowX, nowY;
    windowSystem::pointerPosition(nowX, nowY);
    if (keyboardPointer.send(x, y, nowX, nowY))
        windowSystem::movePointer(x, y);
}

// Each key as the table (app/keyTable.h) has it: a menu command goes as the
// menu's own choice of it does.
void Application::processKeys(SDL_KeyboardEvent* key)
{
    switch (int command = keyCommand(key->keysym.sym, key->keysym.mod)) {
    case 0: break;
    case KEY_STOP_DRAWING: stopDrawing(); break;
    case KEY_LEFT_PRESS: leftPress(); break;
    case KEY_NEXT_COLOR: advanceColor(); break;
    case KEY_MENU_MODE: windowSystem::enterMenuKeyboardMode(); break;
    case KEY_STEP_POINTER:
        if (int dx, dy; KeyboardPointer::step(key->keysym.sym, key->keysym.mod, dx, dy))
            stepPointer(dx, dy);
        break;
    default: dispatchCommand(command); break;
    }
}

void Application::startDrawingSquare()
{
    // A drawing with one more square would save into a file that no reader takes.
    if (document.squares().size() >= maxSquares) {
        windowSystem::messageBox(fill(_("The drawing holds %s squares, the most a drawing can hold."),
                                      {std::to_string(maxSquares)}),
                                 "BrenmoV2", MB_OK | MB_ICONWARNING,
                                 _("Remove a square with Backspace before drawing another."));
        return;
    }
    cs1.square.topLeft = mousePos;
    cs1.square.bottomRight = cs1.square.topLeft;
    currently = true;
    document.markDirty();
    windowSystem::confinePointer(true);
}

void Application::finishDrawingSquare()
{
    cs1.color = activeColor;
    document.add(cs1);
    stopDrawing();
}

void Application::stopDrawing()
{
    currently = false;
    windowSystem::confinePointer(false);
}

// Outside every change: a message box runs its own loop, which paints the
// window, so it never opens while the document's copies are being told; and
// never while a square is in progress, whose next click it would take.
void Application::showNotices()
{
    if (currently)
        return;
    for (const Document::Notice& notice : document.notices())
        windowSystem::messageBox(notice.text, "BrenmoV2", MB_OK | MB_ICONWARNING, notice.detail);
}

// Both go through the document, which keeps the journal and the unsaved
// flag; a held key repeats them between frames as fast as events come, and
// the painted canvas catches up once a frame (canvas/paintedCanvas.h).
// A square in progress goes on, as with Backspace.
void Application::editUndo()
{
    document.removeLast();
}

void Application::editRedo()
{
    document.redo();
}

// The drawing as the export draws it, for other programs to paste: a PNG,
// and an SVG where it stays small enough to be handed around. Both are made
// beside the window from a copy of the squares, which costs next to nothing.
void Application::editCopy()
{
    constexpr std::size_t mostSquaresAsSvg = 100000; // about 10 MB of SVG
    SquareList squares = document.squares();
    ColorBank colors = colorBank;
    windowSystem::copyToClipboard([squares, colors] {
        std::vector<windowSystem::ClipboardOffer> offers;
        std::string png, reason;
        if (pngImage(squares, colors, png, reason))
            offers.push_back({"image/png", std::move(png)});
        if (squares.size() <= mostSquaresAsSvg)
            offers.push_back({"image/svg+xml", svgImage(squares, colors)});
        return offers;
    });
}

// Undo and Redo are greyed while there is nothing to undo or redo.
void Application::showEditState()
{
    windowSystem::enableMenuItem(ID_EDIT_UNDO, document.canUndo());
    windowSystem::enableMenuItem(ID_EDIT_REDO, document.canRedo());
}

void Application::advanceColor()
{
    activeColor += 1;
    if (activeColor >= colorBank.size())
        activeColor = 0;
}

// ---------------------------------------------------------------- document commands

int Application::warnSave()
{
    return windowSystem::messageBox(_("Do you want to save changes?"), "BrenmoV2",
                                    MB_YESNOCANCEL | MB_ICONEXCLAMATION);
}

bool Application::askToSave()
{
    if (!document.dirty())
        return true;
    switch (warnSave()) {
    case IDCANCEL: return false;
    case IDYES: fileSave(); return !document.dirty(); // keep the drawing unless it was saved
    default: return true;
    }
}

void Application::fileNew()
{
    if (askToSave())
        blankCanvas();
}

// The drawing is replaced only by one that was read: a cancelled dialog or
// a file that cannot be read leaves it, unsaved changes and all.
void Application::fileOpen()
{
    if (askToSave())
        fileIO(ID_FILE_OPEN);
}

// As File > Open with the file chosen: the path is taken as the menu
// showed it, before the save question can change the list.
void Application::fileOpenRecent(const std::string& fileName)
{
    if (!fileName.empty() && askToSave())
        openFile(fileName);
}

void Application::fileSave()
{
    if (fileIO(ID_FILE_SAVE))
        document.markSaved();
}

// The kind is the name's when it has a known extension, else the chosen filter's.
void Application::fileExport()
{
    std::string szFileName;
    int filter = 0;
    if (!windowSystem::saveFileDialog(imageFilters(), "", szFileName, &filter))
        return;
    ImageKind kind = imageKindOf(szFileName);
    if (kind == ImageKind::none)
        kind = filter == 1 ? ImageKind::svg : ImageKind::png;
    const SquareList squares = document.squares();
    const std::string folder = journalFolder();
    FileResult result =
        awaitBeside([&] { return exportDrawing(szFileName, kind, squares, colorBank, folder); }, "export");
    if (!result.ok)
        windowSystem::messageBox(fill(_("Could not export \"%s\":\n%s."), {szFileName, result.reason}), "BrenmoV2",
                                 MB_OK | MB_ICONWARNING);
    else if (!result.note.empty())
        windowSystem::messageBox(fill(_("\"%s\" was exported."), {szFileName}), "BrenmoV2", MB_OK | MB_ICONWARNING,
                                 result.note);
}

void Application::fileExit()
{
    bool asking = document.dirty();
    bool leave = askToSave();
    if (asking)
        windowSystem::forgetCloseRequests();
    if (leave) {
        document.markSaved(); // nothing is left to recover: exit() runs no destructors of locals
        windowSystem::keepClipboard();
        exit(0);
    }
}

// The drop is carried out when the file is opened: after the save question
// (Cancel, or a save that did not happen, keeps the drawing and refuses the
// drop) and only if it could be read. Of several files the first is opened,
// and the window says so.
void Application::openDropped()
{
    windowSystem::DroppedFile dropped = windowSystem::droppedFile();
    bool opened = askToSave() && openFile(dropped.path);
    windowSystem::finishDrop(opened);
    if (opened && dropped.count > 1)
        windowSystem::messageBox(
            fill(ngettext("%s file was dropped; only the first, \"%s\", was opened.",
                          "%s files were dropped; only the first, \"%s\", was opened.",
                          static_cast<unsigned long>(dropped.count)),
                 {std::to_string(dropped.count), dropped.path}),
            "BrenmoV2", MB_OK | MB_ICONWARNING);
}

// A read the user stopped (Esc) leaves everything as it was, and says nothing.
bool Application::openFile(const std::string& fileName, DrawingRead* ahead)
{
    SquareList loaded;
    FileResult result;
    try {
        result = loadFile(fileName, loaded, ahead);
    } catch (const ReadStopped&) {
        return false;
    }
    if (result.ok || result.line > 0) { // a damaged file still gives what comes before the damage
        blankCanvas();
        document.replace(std::move(loaded));
        document.cameFrom(fileName, result.stamp, false);
    }
    if (result.ok)
        windowSystem::rememberRecent(fileName); // found again among the desktop's recent files
    if (!result.ok) {
        std::string text =
            result.line > 0
                ? fill(_("\"%s\" is damaged at line %s: %s.\nThe squares before that line were loaded."),
                       {fileName, std::to_string(result.line), result.reason})
                : fill(_("Could not open \"%s\":\n%s."), {fileName, result.reason});
        windowSystem::messageBox(text, "BrenmoV2", MB_OK | MB_ICONWARNING);
    }
    return result.ok;
}

bool Application::fileIO(int method)
{
    std::string szFileName;
    if (method == ID_FILE_OPEN) {
        if (!windowSystem::openFileDialog(fileFilters(), szFileName))
            return false;
        return openFile(szFileName);
    }
    // The dialog asks when the name is confirmed; a change made after that
    // (or to a file that was not there then) is asked about here.
    std::string askedAbout;
    FileStamp askedStamp;
    auto question = [&](const std::string& path) {
        std::string asked = changedQuestion(path);
        askedAbout = asked.empty() ? "" : path;
        askedStamp = stampOf(path);
        return asked;
    };
    if (!windowSystem::saveFileDialog(fileFilters(), "cs", szFileName, nullptr, question))
        return false;
    std::string late = changedQuestion(szFileName);
    if (!late.empty() && !(askedAbout == szFileName && stampOf(szFileName) == askedStamp) &&
        windowSystem::messageBox(late, _("Confirm Save As"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    FileResult result = saveFile(szFileName);
    if (!result.ok) {
        translation::printError("brenmo: " + fill(_("cannot save %s: %s"), {szFileName, result.reason}));
        windowSystem::messageBox(_("Error!"), _("Title"), MB_OK,
                                 fill(_("\"%s\" could not be saved: %s."), {szFileName, result.reason}));
        document.unchangedBySave(szFileName, result.stamp); // its old contents put back
    } else {
        document.cameFrom(szFileName, result.stamp, true);
        windowSystem::rememberRecent(szFileName);
    }
    if (result.ok && !result.note.empty()) {
        translation::printError("brenmo: " + szFileName + ": " + result.note);
        windowSystem::messageBox(fill(_("\"%s\" was saved."), {szFileName}), "BrenmoV2", MB_OK | MB_ICONWARNING,
                                 result.note);
    }
    return result.ok;
}

std::string Application::changedQuestion(const std::string& fileName) const
{
    std::string name = fileName.substr(fileName.rfind('/') + 1);
    switch (document.onDisk(fileName)) {
    case Document::OnDisk::changedSinceOpened:
        return fill(_("\u201c%s\u201d was changed by another program since you opened it. Do you want to replace it?"),
                    {name});
    case Document::OnDisk::changedSinceSaved:
        return fill(_("\u201c%s\u201d was changed by another program since you saved it. Do you want to replace it?"),
                    {name});
    case Document::OnDisk::asKnown: break;
    }
    return "";
}

// ---------------------------------------------------------------- drawing files

FileResult Application::saveFile(const std::string& fileName)
{
    const SquareList squares = document.squares();
    const std::string folder = journalFolder();
    return awaitBeside([&] { return writeDrawing(fileName, squares, folder); }, "save");
}

// Work whose result the user waits for (a save, an export), done on a
// thread of its own (here where none can be had) while the window stays
// busy, as while a drawing is read: the pointer says so, the window
// manager's pings are answered, drops are refused at once, and input given
// meanwhile is dropped when it takes half a second or more.
FileResult Application::awaitBeside(const std::function<FileResult()>& work, const char* place)
{
    FileResult result;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    windowSystem::busy(true);
    std::atomic<bool> done{false};
    std::thread beside;
    if (startThread(beside,
                    [&] {
                        run();
                        done = true;
                        windowSystem::wakeUp();
                    },
                    place)) {
        while (!done) {
            windowSystem::busyWait(100);
            document.syncIfDue(); // the journal keeps its second meanwhile
        }
        beside.join();
    } else {
        run();
    }
    windowSystem::busy(false);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// Read as DrawingRead reads every drawing (files/drawingRead.h): from
// `ahead` where that reads this file, else now.
FileResult Application::loadFile(const std::string& fileName, SquareList& loaded, DrawingRead* ahead)
{
    if (ahead)
        return ahead->read(fileName, loaded);
    DrawingRead now(readWatch());
    return now.read(fileName, loaded);
}

// The pointer shows the program busy while it reads, and the journal keeps
// its second meanwhile: a long read does not hold back its sync. Esc stops
// the read.
DrawingRead::Watch Application::readWatch()
{
    return {windowSystem::busy, [this](double done) {
                windowSystem::busyProgress(done);
                if (windowSystem::stopAsked())
                    throw ReadStopped();
                document.syncIfDue();
            }};
}
