/*
 * Trims a string in place, the end first so that the final erase has fewer characters to move; a
 * text of blanks alone ends up empty.
 */
#include "text-utils.hpp"

static bool IsSpaceOrTab(char c)
{
	return c == ' ' || c == '\t';
}

void StripSpacesAndTabs(std::string &text)
{
	while (!text.empty() && IsSpaceOrTab(text.back()))
		text.pop_back();

	size_t start = 0;
	while (start < text.size() && IsSpaceOrTab(text[start]))
		start++;
	text.erase(0, start);
}
