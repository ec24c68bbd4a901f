/*
 * Locates data files and works out which interface languages to try, best first. The system's
 * language tags are matched one by one against the sections of locale.ini, and the resulting ids
 * keep the user's order without repeats. The matching functions take their lists as parameters and
 * read no files; the GetPreferredLocales without parameters feeds them the real ones.
 */
#include "locale.hpp"

#include "LaunchOptions.hpp"
#include "data-paths.hpp"

#include <util/base.h>

#include <util/config-file.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>

/* Every start looks up its locale and theme files this way before the log file exists: the places tried are only
 * told with --verbose. */
static bool TryLogged(const char *file, const char *dir, std::string &out)
{
	const bool found = TryDataFilePath(file, dir, out);
	if (launchOptions.verboseLog)
		blog(LOG_DEBUG, "Attempted path: %s", out.c_str());
	return found;
}

bool GetDataFilePath(const char *file, std::string &out)
{
	// The first hit wins, so a data folder found relative to the working directory takes
	// precedence over the installed one.
	if (TryLogged(file, "data/rev-edeziv/", out))
		return true;
	if (TryLogged(file, "../../data/rev-edeziv/", out))
		return true;
	/* The installed (or in-tree) data folder of this build. */
	return TryLogged(file, TAVIX_DATA_DIR "/", out);
}

// Section names are the locale ids. Failures are thrown as string literals, so a caller has to
// catch const char *, not std::exception.
LocaleNames GetLocaleNames()
{
	std::string path;
	if (!GetDataFilePath("locale.ini", path))
		throw "Could not find locale.ini path";

	config_t *ini = nullptr;
	if (config_open(&ini, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		throw "Could not open locale.ini";

	LocaleNames names;
	size_t count = config_num_sections(ini);
	names.reserve(count);
	for (size_t i = 0; i < count; i++) {
		const char *section = config_get_section(ini, i);
		const char *name = config_get_string(ini, section, "Name");
		names.emplace_back(section, name ? name : "");
	}
	config_close(ini);
	return names;
}

std::vector<std::string> GetUserPreferredLocales()
{
	std::vector<std::string> result;
	for (QString tag : QLocale::system().uiLanguages()) {
		// Brings a tag such as "ko_KR" into the form "ko-KR" that the matching expects.
		tag.replace('_', '-');
		std::string text = tag.toStdString();
		if (text.empty())
			continue;
		if (text.size() > 259)
			text.resize(259);
		result.push_back(text);
	}
	return result;
}

// An id that the tag equals or starts with wins at once; otherwise the first id with the same two
// leading letters is used. With "en-US" and "en-GB" available, "en-GB" gives "en-GB" and "en-AU"
// gives "en-US"; no match gives an empty string.
std::string MatchAvailableLocale(const LocaleNames &available, const std::string &tag)
{
	std::string fallback;
	for (const auto &[id, name] : available) {
		if (tag.compare(0, id.size(), id) == 0 && tag.size() >= id.size())
			return id;
		if (fallback.empty() && id.size() >= 2 && tag.size() >= 2 && id.compare(0, 2, tag, 0, 2) == 0)
			fallback = id;
	}
	return fallback;
}

std::vector<std::string> GetPreferredLocales(const LocaleNames &available, const std::vector<std::string> &preferred)
{
	std::vector<std::string> result;
	for (const std::string &tag : preferred) {
		std::string id = MatchAvailableLocale(available, tag);
		// Several tags can lead to one id: "en-AU", "en-US", "ko-KR" become "en-US", "ko-KR" when
		// only those two are available.
		if (id.empty() || std::find(result.begin(), result.end(), id) != result.end())
			continue;
		result.push_back(id);
	}
	return result;
}

std::vector<std::string> GetPreferredLocales()
{
	return GetPreferredLocales(GetLocaleNames(), GetUserPreferredLocales());
}
