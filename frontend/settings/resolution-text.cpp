#include "settings/resolution-text.hpp"

#include <cctype>

static void SkipBlanks(const char *&p)
{
	while (*p && isspace((unsigned char)*p))
		p++;
}

/* Reads one run of digits; the value saturates so that long runs stay out of range instead of wrapping. */
static bool ReadNumber(const char *&p, uint64_t &value)
{
	if (!isdigit((unsigned char)*p))
		return false;
	value = 0;
	while (isdigit((unsigned char)*p)) {
		if (value < 1000000)
			value = value * 10 + (uint64_t)(*p - '0');
		p++;
	}
	return true;
}

bool ParseResolution(const char *text, uint32_t &width, uint32_t &height)
{
	if (!text)
		return false;

	const char *p = text;
	uint64_t cx = 0, cy = 0;

	SkipBlanks(p);
	if (!ReadNumber(p, cx))
		return false;
	SkipBlanks(p);
	if (*p != 'x' && *p != 'X')
		return false;
	p++;
	/* The separator is a word of its own: "1920xx1080" or "1920xy1080" is no resolution. */
	if (isalpha((unsigned char)*p))
		return false;
	SkipBlanks(p);
	if (!ReadNumber(p, cy))
		return false;
	SkipBlanks(p);
	if (*p)
		return false;

	if (cx < 32 || cx > 16384 || cy < 32 || cy > 16384) {
		width = 0;
		height = 0;
		return false;
	}
	width = (uint32_t)cx;
	height = (uint32_t)cy;
	return true;
}

std::string FormatResolution(uint32_t width, uint32_t height)
{
	return std::to_string(width) + "x" + std::to_string(height);
}
