/*
 * Keeps which virtual keys are down in a 256-bit set; codes of 256 and above are never stored and
 * always read as up.
 */
#include "platform/backend/InputRules.h"

#include "platform/backend/Keys.h"

namespace vor {

void KeyboardState::Set(std::uint16_t vk, bool down) {
    if (vk < FDown.size()) FDown[vk] = down;
}

void KeyboardState::Press(std::uint16_t vk, std::uint16_t sided) {
    Set(vk, true);
    if (sided) Set(sided, true);
}

void KeyboardState::Release(std::uint16_t vk, std::uint16_t sided) {
    Set(vk, false);
    if (sided) Set(sided, false);
    // Example: releasing the left Shift while the right one is held keeps VK_SHIFT down.
    if (vk == VK_SHIFT) Set(VK_SHIFT, Down(VK_LSHIFT) || Down(VK_RSHIFT));
    if (vk == VK_CONTROL) Set(VK_CONTROL, Down(VK_LCONTROL) || Down(VK_RCONTROL));
    if (vk == VK_MENU) Set(VK_MENU, Down(VK_LMENU) || Down(VK_RMENU));
}

} // namespace vor
