// Built-in constants of the program: the window it opens and a few numbers.
#pragma once

namespace VARS {

inline const char* WINDOW_NAME = "Tollivane";
// The build names it, as it names the menu entry the window belongs to.
constexpr const char* APP_ID = TOLLIVANE_APP_ID;
constexpr int WINDOW_WIDTH = 980;
constexpr int WINDOW_HEIGHT = 540;
constexpr double pi = 3.141592653589793;

}  // namespace VARS
