// Looking at and driving a client window through Xlib and XTest.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "process.h"

namespace testing_support {

// The mapped client window whose WM_NAME is `title`, once it is viewable.
std::optional<Window> waitForWindow(Display* display, const std::string& title,
                                    milliseconds timeout);

std::string windowTitle(Display* display, Window window);  // _NET_WM_NAME

struct Size {
    int width;
    int height;
};
Size windowSize(Display* display, Window window);

// Gives the window keyboard focus and waits until the server reports it.
void focusWindow(Display* display, Window window);

// Real pointer motion through XTest, to window-relative coordinates.
void movePointer(Display* display, Window window, int x, int y);

// Real key events through XTest, by keysym on the current layout.
void pressKey(Display* display, unsigned long keysym);
void releaseKey(Display* display, unsigned long keysym);

// True when every pixel of the window's contents is black.
bool windowIsBlack(Display* display, Window window);

// Asks the window manager to close the window (_NET_CLOSE_WINDOW), the same
// request its title-bar button makes.
void requestClose(Display* display, Window window);

// Asks the window manager to resize the window.
void resizeWindow(Display* display, Window window, int width, int height);

}  // namespace testing_support
