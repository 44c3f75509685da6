#pragma once

#include <SDL.h>

#include <functional>
#include <list>
#include <string>

#include "app/keyboardPointer.h"
#include "app/mainMenu.h"
#include "canvas/paintedCanvas.h"
#include "document/document.h"
#include "files/colorBank.h"
#include "files/drawingFile.h"
#include "files/drawingRead.h"
#include "model/coloredSquare.h"
#include "model/vertexVector.h"

// The program: one window, the drawing, the palette and the input state.
class Application {
public:
    Application();
    ~Application();

    // Opens the window, with the drawing `fileAtStart` open when one is
    // named, and runs until the user exits; returns 1 only when the window
    // cannot be had.
    int main(const std::string& fileAtStart = "");

private:
    friend class ApplicationTest;

    VertexVector mousePos;  // pointer position in world coordinates
    ColoredSquare cs1;      // the square in progress, while `currently`
    bool currently = false;
    Document document; // the squares, in drawing order, with the unsaved flag and the journal
    ColorBank colorBank;
    int activeColor = 0; // palette index of the pointer and the next square
    PaintedCanvas paintedCanvas; // the squares as the last frame showed them, at the viewport's size
    KeyboardPointer keyboardPointer; // the pointer's steps from the keyboard, until they are reported

    // Start-up, the loop and the frame.
    void myInit();
    void AttachMenu();
    void blankCanvas();
    void reshape(int w, int h);
    void renderScene();
    void mouseInWorld(int x, int y);
    bool nextEvent(SDL_Event& event);
    void dispatchEvent(SDL_Event& event);
    void dispatchCommand(int command);
    bool startWith(const std::string& fileAtStart); // true when a drawing was recovered

    // Pointer, keyboard and the drawing state.
    void processMotion(SDL_MouseMotionEvent* mouse);
    void processButton(SDL_MouseButtonEvent* mouse);
    void processKeys(SDL_KeyboardEvent* key);
    void leftPress(); // the left button or Space
    void stepPointer(int dx, int dy); // an arrow key, in world units
    void startDrawingSquare();
    void finishDrawingSquare();
    void stopDrawing();
    void advanceColor();
    void editUndo(); // the last square taken away (Backspace)
    void editRedo(); // the square last taken away put back
    void editCopy(); // the drawing as an image on the desktop's clipboard
    void showEditState(); // Undo and Redo greyed when they would do nothing
    // Shows what the document has to tell, once a change is done.
    void showNotices();

    // Document commands.
    int warnSave();
    bool askToSave(); // the save question; false: leave the command
    void fileNew();
    void fileOpen();
    void fileOpenRecent(const std::string& fileName); // a drawing of File > Open Recent
    void fileSave();
    void fileExport(); // the drawing as an image; the drawing itself stays as it is
    void fileExit();
    void openDropped(); // a file dropped on the window, opened as File > Open opens one
    bool fileIO(int method); // true when a name was chosen and the file was read or written
    // Loads it in place of the drawing, or takes it from `ahead` where that
    // reads it; says what went wrong.
    bool openFile(const std::string& fileName, DrawingRead* ahead = nullptr);
    // The question before the drawing replaces the file, when another
    // program changed it since it was opened or saved here; "" otherwise.
    std::string changedQuestion(const std::string& fileName) const;

    // Drawing files.
    FileResult saveFile(const std::string& fileName);
    FileResult awaitBeside(const std::function<FileResult()>& work, const char* place);
    FileResult loadFile(const std::string& fileName, SquareList& loaded, DrawingRead* ahead = nullptr);
    // How the application hears of a read: the busy pointer, and the
    // journal's sync kept meanwhile.
    DrawingRead::Watch readWatch();
};
