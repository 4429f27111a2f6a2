// Storage of the key-event slot and the callback that fills it.
#include "key_event.h"

pressedKey lastPressedKey;
PendingPressStep stepBeforeNewPress = nullptr;

void keyTrack(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    if (lastPressedKey.pending && lastPressedKey.action == GLFW_CODES::ACTION_PRESS) {
        if (action != GLFW_CODES::ACTION_PRESS) {
            return;
        }
        if (stepBeforeNewPress != nullptr) {
            stepBeforeNewPress(window);
        }
    }
    lastPressedKey = pressedKey{action, key, scancode, mods, true};
}
