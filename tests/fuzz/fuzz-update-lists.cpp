// The update channel's lists: the input is a whatsnew.json and a branches.json text at once, as the update check
// downloads them. The what's-new list is converted, an entry chosen and the increment rule applied to it; the branch
// list is taken as a download and, apart, read back as the cached branches.json. Nothing may crash (every error of
// the text ends as a refusal), the increment rule shows a page at most once, and both ways to the branch list give
// the built-in "stable" entry followed by the same branches.

#include "fuzz-support.h"

#include "update/UpdateBranches.hpp"
#include "update/UpdateChannel.hpp"
#include "update/WhatsNew.hpp"

#include <util/config-file.h>

#include <QList>

#include <filesystem>
#include <string>
#include <vector>

namespace {

bool sameBranches(const QList<UpdateBranch> &a, const QList<UpdateBranch> &b)
{
	if (a.size() != b.size())
		return false;
	for (qsizetype i = 0; i < a.size(); i++)
		if (a[i].name != b[i].name || a[i].display_name != b[i].display_name ||
		    a[i].description != b[i].description || a[i].is_enabled != b[i].is_enabled ||
		    a[i].is_visible != b[i].is_visible)
			return false;
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	UpdateChannelSettings settings;
	settings.configRoot = fuzz::scratch().path("config");
	std::filesystem::create_directories(settings.configRoot + "/tavixlive/updates");
	SetUpdateChannelSettings(settings);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);

	std::vector<WhatsNewEntry> entries;
	std::string error;
	if (ParseWhatsNewList(text, entries, error)) {
		std::string url;
		int increment = 0;
		if (SelectWhatsNewEntry(entries, url, increment)) {
			config_t *global = nullptr;
			if (config_open_string(&global, "") != CONFIG_SUCCESS)
				abort();
			const bool first = ShouldShowWhatsNew(global, increment);
			if (ShouldShowWhatsNew(global, increment) && first)
				abort();
			config_close(global);
		}
	} else if (error.empty()) {
		abort();
	}

	QList<UpdateBranch> parsed;
	error.clear();
	const bool branchesParse = ParseUpdateBranchList(text, parsed, error);
	if (!branchesParse && (error.empty() || !parsed.isEmpty()))
		abort();

	/* The cache holds the same text: a download that does not parse falls back to it. */
	if (!QuickWriteFile(GetUpdateConfigPath("tavixlive/updates/branches.json"), text))
		abort();
	UpdateBranchStore downloaded;
	downloaded.StoreUpdateBranches(text);
	const QList<UpdateBranch> fromDownload = downloaded.GetUpdateBranches();
	if (fromDownload.isEmpty() || fromDownload[0].name != QLatin1String("stable") ||
	    !sameBranches(fromDownload.mid(1), parsed))
		abort();

	UpdateBranchStore cached;
	const QList<UpdateBranch> fromCache = cached.GetUpdateBranches();
	if (!sameBranches(fromCache, fromDownload))
		abort();
	return 0;
}
