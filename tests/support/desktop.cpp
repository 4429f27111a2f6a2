// A desktop's input and pixels by default: through XTest and XGetImage on
// the tests' own X server.
#include "desktop.h"

#include <thread>

#include "x_window.h"

namespace testing_support {

void Desktop::sendKeys(const std::vector<KeyEvent>& events)
{
    testing_support::sendKeys(connection(), events);
}

void Desktop::movePointerThrough(const WindowPlace& place, const std::vector<Point>& points)
{
    testing_support::movePointerThrough(connection(), place.base, points);
}

std::optional<bool> Desktop::showsBlack(const WindowPlace& place)
{
    Display* display = connection();
    if (place.wholeWindow) {
        return windowIsBlack(display, place.base);
    }
    // A compositor draws the pointer into the picture: out of the way, and
    // a frame of the compositor's later.
    movePointer(display, place.base, 0, 0);
    std::this_thread::sleep_for(milliseconds(100));
    return areaIsBlack(display, place.base, place.x, place.y, place.width, place.height);
}

}  // namespace testing_support
