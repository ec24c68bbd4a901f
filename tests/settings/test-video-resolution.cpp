/* Resolution texts of the settings pages: what ParseResolution accepts and rejects, and that FormatResolution writes
 * what it reads. */

#include "settings/resolution-text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ResolutionText, ParsesSizesWithinRange)
{
	// Blanks and tabs are allowed around the numbers and the separator, which may be a capital X.
	// Leading zeros are dropped, and both limits, 32 and 16384, are themselves accepted.
	struct Case {
		const char *text;
		uint32_t width, height;
	};
	const Case cases[] = {
		{"1920x1080", 1920, 1080},   {"3840 x 2160", 3840, 2160}, {"1920X1080", 1920, 1080},
		{" 1280x720 ", 1280, 720},   {"32x32", 32, 32},           {"16384x16384", 16384, 16384},
		{"\t640\tx\t360", 640, 360}, {"0001280x0720", 1280, 720},
	};
	for (const Case &c : cases) {
		// Start values that no case expects, so a result that was never written is noticed.
		uint32_t width = 1, height = 1;
		EXPECT_TRUE(ParseResolution(c.text, width, height)) << c.text;
		EXPECT_EQ(width, c.width) << c.text;
		EXPECT_EQ(height, c.height) << c.text;
	}
}

TEST(ResolutionText, RejectsOutOfRangeSizesAndZeroesThem)
{
	// Either side may be at fault: 31 is one too small, 16385 one too large. The twenty-digit
	// number exceeds 64 bits and must not wrap round into the range.
	for (const char *text :
	     {"31x1080", "1920x16385", "1920x31", "99999x1080", "99999999999999999999x1080", "0x0"}) {
		// Nonzero start values make the clearing of both results visible.
		uint32_t width = 7, height = 7;
		EXPECT_FALSE(ParseResolution(text, width, height)) << text;
		EXPECT_EQ(width, 0u) << text;
		EXPECT_EQ(height, 0u) << text;
	}
}

TEST(ResolutionText, RejectsOtherTexts)
{
	// The whole text has to fit the form, so leftovers, signs and decimals are refused.
	for (const char *text : {"1920x1080p", "x1080", "1920x", "1920", "", "1920*1080", "1920xx1080", "1920 x y 1080",
				 "-1920x1080", "1920x-1080", "1920x1080x720", "abc", "1920,5x1080"}) {
		uint32_t width = 0, height = 0;
		EXPECT_FALSE(ParseResolution(text, width, height)) << text;
	}
	uint32_t width = 0, height = 0;
	EXPECT_FALSE(ParseResolution(nullptr, width, height));
}

TEST(ResolutionText, FormatReadsBack)
{
	EXPECT_EQ(FormatResolution(1920, 1080), "1920x1080");
	// Covers both limits and an odd width, which has to come back unrounded.
	for (uint32_t side : {32u, 683u, 16384u}) {
		uint32_t width = 0, height = 0;
		ASSERT_TRUE(ParseResolution(FormatResolution(side, 32).c_str(), width, height));
		EXPECT_EQ(width, side);
		EXPECT_EQ(height, 32u);
	}
}

} // namespace
