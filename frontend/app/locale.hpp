#pragma once

/* Locale files and language choice: the available locales of "locale.ini" and the match between the user's
 * preferred display languages and them. */

#include <string>
#include <utility>
#include <vector>

using LocaleNames = std::vector<std::pair<std::string, std::string>>;

/* (locale id, language name) pairs in the order of locale.ini's sections; throws a text when locale.ini cannot be
 * found or opened. */
LocaleNames GetLocaleNames();

/* The user's preferred display languages as "xx-YY" tags, best first (from Qt's system locale: LANGUAGE, LC_ALL,
 * LC_MESSAGES, LANG). */
std::vector<std::string> GetUserPreferredLocales();

/* The available locale id that equals the start of `tag`, else the first whose two-letter language matches, else an
 * empty text. */
std::string MatchAvailableLocale(const LocaleNames &available, const std::string &tag);

/* Available locale ids matching `preferred` tags, best first, without duplicates. */
std::vector<std::string> GetPreferredLocales(const LocaleNames &available, const std::vector<std::string> &preferred);

/* Available locale ids matching the user's preferred languages, best first; throws like GetLocaleNames. */
std::vector<std::string> GetPreferredLocales();

/* Finds `file` in the program's data folder ("data/rev-edeziv/", "../../data/rev-edeziv/", then the installed
 * data folder); `out` holds the found path, or the last candidate tried; true when found. */
bool GetDataFilePath(const char *file, std::string &out);
