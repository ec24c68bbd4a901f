#pragma once

#include <cstdint>

/* Writes `cx` x `cy` pixels of four 16-bit floats each (R, G, B, A; rows top first, no padding) to `path` (UTF-8) as a
 * lossless JPEG XR file at 72 dpi; false when the file cannot be written. */
bool SaveJxr(const char *path, const uint8_t *halfPixels, uint32_t cx, uint32_t cy);
