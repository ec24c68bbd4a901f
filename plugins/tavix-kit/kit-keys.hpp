#pragma once

/* Keys of the interaction view as the page's engine takes them: the studio hands over X11 keysyms on this
 * platform, the engine's key events carry Windows virtual key codes. */

#include <cstdint>

namespace kit {

/* The Windows virtual key code of an X11 keysym (letters and digits by their key, punctuation by its US-layout key);
 * 0 for a keysym that names no key of its own (the key's text still reaches the page). */
int WindowsKeyCodeFromKeysym(uint32_t keysym);

} // namespace kit
