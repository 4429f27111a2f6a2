// Xlib and XTest helpers for the end-to-end tests.
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Xlib runs a display's I/O error exit handler after this one returns, and the default there calls
// exit(). Returning is therefore not enough to survive; keepRunning, which openConnection
// installs, does that part.
int reportLostConnection(Display* display)
{
    std::fprintf(stderr, "the test harness lost its X connection to %s\n", DisplayString(display));
    return 0;
}

// In place of exit(): the connection is marked gone, the process goes on.
void keepRunning(Display* /*display*/, void* /*data*/) {}

}  // namespace

Display* openConnection(const std::string& name)
{
    // This handler is global to the process, while the exit handler below belongs to one display,
    // so it can only be set after XOpenDisplay has succeeded.
    XSetIOErrorHandler(reportLostConnection);
    Display* display = XOpenDisplay(name.c_str());
    if (display != nullptr) {
        XSetIOErrorExitHandler(display, keepRunning, nullptr);
    }
    return display;
}

namespace {

// The window below `root` that process `pid` made. The server is shared
// between tests, so a title alone could pick a window left over from an
// earlier one; and the title is for the tests to check, not to find by.
std::optional<Window> findWindowOf(Display* display, Window root, pid_t pid)
{
    // A window without the property gives an empty optional, which never equals `pid`, so
    // XFetchName runs only for windows that carry the right pid.
    char* name = nullptr;
    if (numberProperty(display, root, "_NET_WM_PID", XA_CARDINAL) == pid &&
        XFetchName(display, root, &name) != 0 && name != nullptr) {
        XFree(name);  // a client window: the frame around it has no WM_NAME
        return root;
    }
    std::optional<Window> found;
    // The search goes depth first and tests a window before its children, so the outermost match
    // wins; among siblings it is the lowest in the stacking order. A window destroyed during the
    // walk has no tree and is passed over.
    if (const auto tree = queryTree(display, root)) {
        for (auto child = tree->children.begin(); child != tree->children.end() && !found;
             ++child) {
            found = findWindowOf(display, *child, pid);
        }
    }
    return found;
}

// IsViewable needs every ancestor mapped too: a client mapped inside a frame that is still
// unmapped does not count. A window that has gone counts as not viewable.
bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The event goes to the root, with `window` only naming its subject. The two substructure masks
// deliver it to whoever manages the root's children, which is the window manager.
void sendRootMessage(Display* display, Window window, const char* type, long data0, long data1,
                     long data2, long data3, long data4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data0;
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    event.xclient.data.l[3] = data3;
    event.xclient.data.l[4] = data4;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// Queues the event; the caller flushes.
void queueKey(Display* display, unsigned long keysym, bool down)
{
    // The keycode names a physical key, not a shift level: XK_A and XK_a give the same key, and no
    // Shift is pressed here. The caller sends the modifiers itself.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) {
        throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

void fakeKey(Display* display, unsigned long keysym, bool down)
{
    queueKey(display, keysym, down);
    XSync(display, False);
}

}  // namespace

std::optional<long> numberProperty(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    // Success alone proves nothing: a missing property or one of another type also succeeds, with
    // a count of 0, and `data` may still be allocated. Hence the count and format checks, and the
    // free outside them. Of a longer property only the first item is read.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type,
                           &actualType, &format, &count, &remaining, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        value = *reinterpret_cast<long*>(data);  // Xlib hands 32-bit items over as longs
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

std::optional<Tree> queryTree(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    // A childless window gives a null pointer and a count of 0, which makes an empty vector. The
    // list is copied because Xlib's own is freed next.
    Tree tree{parent, std::vector<Window>(children, children + count)};
    if (children != nullptr) {
        XFree(children);
    }
    return tree;
}

std::optional<Window> waitForWindow(Display* display, pid_t pid, milliseconds timeout,
                                    const std::function<bool()>& keepWaiting)
{
    const auto deadline = Clock::now() + timeout;
    // `keepWaiting` is asked before each look, so a false answer or a timeout of zero returns
    // nothing without searching. The caller cannot tell the two apart.
    while (Clock::now() < deadline && keepWaiting()) {
        XSync(display, False);
        const auto window = findWindowOf(display, DefaultRootWindow(display), pid);
        // A program may set its pid well before it maps the window, so a match that is not yet
        // viewable is looked up afresh in the next round.
        if (window && viewable(display, *window)) {
            return window;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
}

std::optional<ClassHint> windowClass(Display* display, Window window)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    // Either string may be null, and a std::string must not be built from null.
    ClassHint found{hint.res_name != nullptr ? hint.res_name : "",
                    hint.res_class != nullptr ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return found;
}

std::optional<WindowFacts> describeXWindow(Display* display, pid_t pid)
{
    const auto window = waitForWindow(display, pid, milliseconds(2000), [] { return true; });
    if (!window) {
        return std::nullopt;
    }
    WindowFacts facts;
    facts.title = windowTitle(display, *window);
    const Size size = windowSize(display, *window);
    facts.width = size.width;
    facts.height = size.height;
    // Without a WM_CLASS the window is still described, with both names left as WindowFacts has
    // them by default.
    if (const auto hint = windowClass(display, *window)) {
        facts.appId = hint->className;
        facts.instance = hint->instance;
    }
    return facts;
}

std::string windowTitle(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so 1024 reads at most 4096 bytes and a longer title is cut
    // there. A window with only the older WM_NAME gives an empty title.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return title;
}

Size windowSize(Display* display, Window window)
{
    // Zeroed so that a window that has gone reports 0 by 0 instead of stray values.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
}

void focusWindow(Display* display, Window window)
{
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
        // Asking once may not do: the server refuses focus to a window that is not viewable, and a
        // window manager may move it elsewhere. So the request is repeated until the server names
        // exactly this window.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused == window) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    throw std::runtime_error("window did not take the focus");
}

void movePointer(Display* display, Window window, int x, int y)
{
    movePointerThrough(display, window, {{x, y}});
}

void movePointerThrough(Display* display, Window window, const std::vector<Point>& points)
{
    int originX = 0;
    int originY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates. With the window's corner at (100, 50), the
    // point (10, 20) becomes (110, 70). The corner is read once, before the batch, so the points
    // assume a window that stays put.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &originX, &originY,
                          &child);
    for (const Point& point : points) {
        XTestFakeMotionEvent(display, DefaultScreen(display), originX + point.x, originY + point.y,
                             CurrentTime);
    }
    XSync(display, False);
}

void sendKeys(Display* display, const std::vector<KeyEvent>& events)
{
    for (const KeyEvent& event : events) {
        queueKey(display, event.keysym, event.down);
    }
    XSync(display, False);
}

void pressKey(Display* display, unsigned long keysym)
{
    // The server holds the key down until releaseKey is called with the same keysym.
    fakeKey(display, keysym, true);
}

void releaseKey(Display* display, unsigned long keysym)
{
    fakeKey(display, keysym, false);
}

bool windowIsBlack(Display* display, Window window)
{
    const Size size = windowSize(display, window);
    return areaIsBlack(display, window, 0, 0, size.width, size.height);
}

bool areaIsBlack(Display* display, Window window, int x, int y, int width, int height)
{
    // The server refuses a rectangle that leaves the window or the screen, or a window that is not
    // viewable. The image is then null, and the caller gets an exception, not a verdict on the
    // colour.
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("XGetImage failed");
    }
    bool black = true;
    for (int row = 0; row < height && black; ++row) {
        for (int column = 0; column < width && black; ++column) {
            // Only the low 24 bits count, so 0xFF000000 is black and 0x00000001 is not.
            black = (XGetPixel(image, column, row) & 0xFFFFFFUL) == 0;
        }
    }
    XDestroyImage(image);
    return black;
}

void clickAt(Display* display, Window window, int x, int y)
{
    // A fake button event carries no position and lands wherever the pointer is, so the move has
    // to come first.
    movePointer(display, window, x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void requestClose(Display* display, Window window)
{
    // Source indication 2: a pager or user action, as a title-bar click is.
    sendRootMessage(display, window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
}

// Under a window manager this is only a request, which it may delay or alter. The new size need
// not be in place on return.
void resizeWindow(Display* display, Window window, int width, int height)
{
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

}  // namespace testing_support
