#pragma once

#include <string>

/* Removes spaces and tabs (only those) at both ends of `text`, in place. */
void StripSpacesAndTabs(std::string &text);
