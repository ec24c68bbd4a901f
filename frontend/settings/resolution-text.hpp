#pragma once

/* Resolution texts of the settings pages: "<width>x<height>" with each side in 32..16384. */

#include <cstdint>
#include <string>

/* Parses "<digits> x <digits>" (blanks allowed between the parts, x in either case); false for any other text, and
 * false with both outputs 0 when a side lies outside 32..16384. */
bool ParseResolution(const char *text, uint32_t &width, uint32_t &height);

/* "1920x1080" for 1920 and 1080. */
std::string FormatResolution(uint32_t width, uint32_t height);
