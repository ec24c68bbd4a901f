/* Pure rules of the update channel: version packing and offers, branch lists, updater arguments and what's new. */

#include "test-update-support.hpp"

#include <update/AutoUpdateThread.hpp>
#include <update/UpdateBranches.hpp>
#include <update/UpdateChannel.hpp>
#include <update/UpdateManifest.hpp>
#include <update/WhatsNew.hpp>

#include <QTemporaryDir>

namespace {

// Checks the rules that decide which update is offered, which branch is followed, how the updater
// is started and when news is shown, mostly with tables of inputs and expected results. Manifest
// builds the JSON that the version tests parse or alter. ChannelScope installs channel settings
// and empties the shared branch store, then undoes both, so that branch tests do not see each
// other's lists. News goes through three steps: parsing the list, selecting an entry for the
// running version, and comparing its increment with the stored one.
std::string Manifest(int major, int minor, int patch, int beta = 0, int rc = 0, const char *commit = "")
{
	// ManifestFieldTypes searches this text for exact pieces such as "version_patch": 4 and
	// replaces them by length, so changes to spacing or field order here can break those tests.
	return FormatString(R"({"packages": [{"name": "core", "files": [{"compressed_hash": "a", "hash": "b",
		"name": "bin/x", "size": 12}], "removed_files": ["old"]}], "version_major": %d, "version_minor": %d,
		"version_patch": %d, "beta": %d, "rc": %d, "commit": "%s", "vc2019_redist_x64": "", "notes": "<p>n</p>"})",
			    major, minor, patch, beta, rc, commit);
}

/* Points the channel's configuration root at a scratch folder for one test. */
class ChannelScope {
public:
	// Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
	// constructor.
	ChannelScope()
	{
		EXPECT_TRUE(dir.isValid());
		EXPECT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);
		UpdateChannelSettings s;
		s.baseUrl = "https://channel.invalid/";
		s.configRoot = dir.path().toStdString();
		s.globalConfig = cfg;
		SetUpdateChannelSettings(s);
		// The store belongs to the whole process, so a list loaded by an earlier test has to go
		// before the new folder counts.
		GetUpdateBranchStore().Reset();
		// QFile does not create missing folders, so WriteCache needs this path to exist.
		QDir(dir.path()).mkpath("tavixlive/updates");
	}
	~ChannelScope()
	{
		// The settings hold the configuration pointer, so they are replaced before config_close()
		// frees it.
		SetUpdateChannelSettings(UpdateChannelSettings());
		GetUpdateBranchStore().Reset();
		config_close(cfg);
	}
	// Truncates, so each call replaces the whole cache. It must run before the first
	// GetUpdateBranches() of a scope, because the store reads the file just once. A failed ASSERT
	// leaves this helper but not the calling test.
	void WriteCache(const QByteArray &text)
	{
		QFile f(dir.path() + "/tavixlive/updates/branches.json");
		ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(text);
	}

	QTemporaryDir dir;
	// Owned by this scope; the channel settings merely borrow it.
	config_t *cfg = nullptr;
};

} // namespace

TEST(UpdateVersion, PackingAndOfferTable)
{
	// The major number sits at bit 40, the minor at 32, the patch at 16, the release candidate at
	// 8 and the beta at 0. The running version is thus 31.0.3: 0x1F is 31 and 0x30000 is 3 shifted
	// by 16.
	EXPECT_EQ(STUDIO_PACKED_VERSION, 0x1F0000030000ull);
	EXPECT_EQ(STUDIO_PACKED_VERSION, 34084860657664ull);
	EXPECT_EQ(PackUpdateVersion(31, 0, 4, 0, 0), 34084860723200ull);
	// With beta 3 and release candidate 2 both given, just the candidate is packed; the beta
	// number is used when the candidate is 0.
	EXPECT_EQ(PackUpdateVersion(31, 1, 0, 3, 2), (31ull << 40) | (1ull << 32) | (2ull << 8));
	EXPECT_EQ(PackUpdateVersion(31, 1, 0, 3, 0), (31ull << 40) | (1ull << 32) | 3ull);

	// On stable an offer needs a higher packed number: 31.0.4 is offered, 31.0.3 and 31.0.2 are
	// not, and 31.0.3 with beta 1 is, being larger by one. On beta a different number is enough,
	// so the older 31.0.2 is offered too. A commit replaces the number as version text, cut to
	// eight characters, and makes major 0 acceptable.
	struct Case {
		std::string manifest;
		const char *branch;
		bool ok;
		bool offered;
		// Null leaves the version text of that row unchecked.
		const char *versionText;
	} cases[] = {
		{Manifest(31, 0, 3), "stable", true, false, "34084860657664"},
		{Manifest(31, 0, 4), "stable", true, true, "34084860723200"},
		{Manifest(31, 0, 2), "stable", true, false, nullptr},
		{Manifest(31, 0, 2), "beta", true, true, nullptr},
		{Manifest(31, 0, 3), "beta", true, false, nullptr},
		{Manifest(31, 0, 3, 1), "stable", true, true, nullptr},
		{Manifest(32, 0, 0, 0, 0, "0123456789abcdef"), "stable", true, false, "01234567"},
		{Manifest(0, 0, 0, 0, 0, "abc"), "stable", true, false, "abc"},
		{Manifest(0, 5, 1), "stable", false, false, nullptr},
		{"not json", "stable", false, false, nullptr},
		{R"({"version_major": 31})", "stable", false, false, nullptr},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.manifest);
		// A new capture for each row, so a warning from an earlier row cannot satisfy the check
		// below.
		LogCapture log;
		bool offered = false;
		std::string notes, versionText;
		ASSERT_EQ(ParseUpdateManifest(c.manifest, offered, notes, versionText, c.branch), c.ok);
		if (!c.ok) {
			EXPECT_TRUE(log.Contains(LOG_WARNING, "ParseUpdateManifest: "));
			continue;
		}
		EXPECT_EQ(offered, c.offered);
		EXPECT_EQ(notes, "<p>n</p>");
		if (c.versionText) {
			EXPECT_EQ(versionText, c.versionText);
		}
	}

	LogCapture log;
	bool offered;
	std::string notes, versionText;
	EXPECT_FALSE(ParseUpdateManifest(Manifest(0, 5, 1), offered, notes, versionText, "stable"));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "ParseUpdateManifest: Invalid version number: 0.5.1"));
}

TEST(UpdateVersion, ManifestFieldTypes)
{
	bool offered;
	std::string notes, versionText;
	std::string floats = Manifest(31, 0, 4);
	// The fraction is cut off, not rounded: 4.9 gives patch 4 and so the packed number of 31.0.4.
	floats.replace(floats.find("\"version_patch\": 4"), 18, "\"version_patch\": 4.9");
	EXPECT_TRUE(ParseUpdateManifest(floats, offered, notes, versionText, "stable"));
	EXPECT_EQ(versionText, "34084860723200");

	std::string boolean = Manifest(31, 0, 3);
	// True counts as 1, which turns the running 31.0.3 into beta 1 of it and therefore into an
	// offer.
	boolean.replace(boolean.find("\"beta\": 0"), 9, "\"beta\": true");
	EXPECT_TRUE(ParseUpdateManifest(boolean, offered, notes, versionText, "stable"));
	EXPECT_TRUE(offered);

	std::string text = Manifest(31, 0, 4);
	// Numbers and booleans convert into each other, but a number written as text does not. One
	// such field inside a file entry refuses the whole manifest.
	text.replace(text.find("\"size\": 12"), 10, "\"size\": \"12\"");
	LogCapture log;
	EXPECT_FALSE(ParseUpdateManifest(text, offered, notes, versionText, "stable"));
	std::string noRemoved = Manifest(31, 0, 4);
	// The list of removed files is required, even if a package has nothing to remove.
	noRemoved.replace(noRemoved.find(", \"removed_files\": [\"old\"]"), 26, "");
	EXPECT_FALSE(ParseUpdateManifest(noRemoved, offered, notes, versionText, "stable"));

	// A number that no 64-bit integer holds has nothing to narrow: the manifest is refused.
	std::string huge = Manifest(31, 0, 4);
	huge.replace(huge.find("\"version_patch\": 4"), 18, "\"version_patch\": 1e44");
	EXPECT_FALSE(ParseUpdateManifest(huge, offered, notes, versionText, "stable"));
	// Within 64 bits a fraction narrows as its integer does (260 keeps 4 in eight bits).
	std::string wide = Manifest(31, 0, 4);
	wide.replace(wide.find("\"version_patch\": 4"), 18, "\"version_patch\": 260.5");
	EXPECT_TRUE(ParseUpdateManifest(wide, offered, notes, versionText, "stable"));
	EXPECT_EQ(versionText, "34084860723200");
}

TEST(UpdateBranchList, ParseTable)
{
	// The linux key decides when present, and windows is the fallback when it is absent: "d" is
	// kept and "e" dropped despite their windows values, "a" is kept through the fallback, and "c"
	// with neither key is dropped. One entry with a wrong type fails the whole list, leaving it
	// empty with an error text.
	struct Case {
		const char *json;
		bool ok;
		std::vector<const char *> names;
	} cases[] = {
		{"[]", true, {}},
		{"{}", false, {}},
		{"[1]", false, {}},
		{R"([{"name": "a", "windows": true}, {"name": "b", "windows": false}, {"name": "c"}])", true, {"a"}},
		{R"([{"name": "d", "windows": false, "linux": true}, {"name": "e", "windows": true, "linux": false}])",
		 true,
		 {"d"}},
		{R"([{"name": "a", "windows": true, "enabled": 1}])", false, {}},
		{R"([{"name": 5, "windows": true}])", false, {}},
		{"[{", false, {}},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.json);
		QList<UpdateBranch> list;
		std::string error;
		EXPECT_EQ(ParseUpdateBranchList(c.json, list, error), c.ok);
		EXPECT_EQ(error.empty(), c.ok);
		ASSERT_EQ((size_t)list.size(), c.names.size());
		for (size_t i = 0; i < c.names.size(); i++)
			EXPECT_EQ(list[(qsizetype)i].name.toStdString(), c.names[i]);
	}

	QList<UpdateBranch> list;
	std::string error;
	ASSERT_TRUE(ParseUpdateBranchList(R"([{"name": "n", "windows": true}])", list, error));
	// Missing optional fields are no error; they become an empty text or false, so a branch is
	// disabled unless its entry enables it.
	EXPECT_TRUE(list[0].display_name.isEmpty());
	EXPECT_FALSE(list[0].is_enabled);
	EXPECT_FALSE(list[0].is_visible);
}

TEST(UpdateBranchList, CacheIsReadOnceAndStableComesFirst)
{
	{
		ChannelScope scope;
		QFile::remove(scope.dir.path() + "/tavixlive/updates/branches.json");
		LogCapture log;
		auto list = GetUpdateBranchStore().GetUpdateBranches();
		ASSERT_EQ(list.size(), 1);
		EXPECT_EQ(list[0].name, "stable");
		EXPECT_TRUE(list[0].is_enabled && list[0].is_visible);
		// The second call must not try the file again, which the single log line below proves: a
		// failed read also counts as done.
		GetUpdateBranchStore().GetUpdateBranches();
		EXPECT_EQ(log.Count("Loading branches from file failed: Opening file failed."), 1u);
	}
	{
		ChannelScope scope;
		// An empty array is a valid cache, so nothing is logged and just the built-in stable
		// branch remains.
		scope.WriteCache("[]");
		LogCapture log;
		EXPECT_EQ(GetUpdateBranchStore().GetUpdateBranches().size(), 1);
		EXPECT_TRUE(log.Lines().empty());
	}
	{
		ChannelScope scope;
		// Valid JSON of the wrong shape is reported like a damaged file, and stable is still
		// available.
		scope.WriteCache("{}");
		LogCapture log;
		EXPECT_EQ(GetUpdateBranchStore().GetUpdateBranches().size(), 1);
		EXPECT_TRUE(log.Contains(LOG_WARNING, "Loading branches from file failed: "));
	}
	{
		ChannelScope scope;
		scope.WriteCache(
			R"([{"name": "beta", "windows": true, "enabled": true}, {"name": "stable", "windows": true}])");
		auto list = GetUpdateBranchStore().GetUpdateBranches();
		// The built-in stable entry is put in front of the two from the file. The file's own
		// stable entry stays last and is disabled, as it has no enabled field.
		ASSERT_EQ(list.size(), 3);
		EXPECT_EQ(list[0].name, "stable");
		EXPECT_TRUE(list[0].is_enabled);
		EXPECT_EQ(list[1].name, "beta");
		EXPECT_FALSE(list[2].is_enabled);

		/* A bad or empty download keeps what is known; after a download the cache is not read again. */
		LogCapture log;
		GetUpdateBranchStore().StoreUpdateBranches("oops");
		EXPECT_TRUE(log.Contains(LOG_WARNING, "Reading branches JSON response failed: "));
		GetUpdateBranchStore().StoreUpdateBranches("[]");
		EXPECT_EQ(GetUpdateBranchStore().GetUpdateBranches().size(), 3);
		GetUpdateBranchStore().StoreUpdateBranches(
			R"([{"name": "nightly", "windows": true, "enabled": true}])");
		auto updated = GetUpdateBranchStore().GetUpdateBranches();
		// A usable download replaces the earlier list instead of adding to it: beta is gone, and
		// stable is put in front of nightly again.
		ASSERT_EQ(updated.size(), 2);
		EXPECT_EQ(updated[1].name, "nightly");
	}
}

TEST(UpdateBranchList, BranchSelectionTable)
{
	ChannelScope scope;
	GetUpdateBranchStore().StoreUpdateBranches(
		R"([{"name": "beta", "windows": true, "enabled": true}, {"name": "old", "windows": true, "enabled": false}])");

	// The return value tells whether the configured name is known, not whether it is used. "old"
	// is known but disabled, so the call succeeds and still falls back to stable; "gone" fails
	// with the same fallback. "Beta" fails because names are case-sensitive.
	struct Case {
		const char *configured; /* null: unset */
		bool listed;
		const char *branch;
		const char *manifest;
	} cases[] = {
		{nullptr, true, "stable", "manifest.json"},   {"stable", true, "stable", "manifest.json"},
		{"beta", true, "beta", "manifest_beta.json"}, {"old", true, "stable", "manifest.json"},
		{"gone", false, "stable", "manifest.json"},   {"Beta", false, "stable", "manifest.json"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.configured ? c.configured : "(unset)");
		// Clears the previous row's choice, so that a null row really tests the unset state.
		config_remove_value(scope.cfg, "General", "UpdateBranch");
		if (c.configured)
			config_set_string(scope.cfg, "General", "UpdateBranch", c.configured);
		// Both are passed in with the stable defaults and changed just for another usable branch,
		// as with manifest_beta.json.
		std::string branch = "stable", url = "https://channel.invalid/manifest.json";
		EXPECT_EQ(SelectBranchAndManifestUrl(branch, url), c.listed);
		EXPECT_EQ(branch, c.branch);
		EXPECT_EQ(url, std::string("https://channel.invalid/") + c.manifest);
	}
}

TEST(UpdaterArguments, VectorTable)
{
	// A branch other than stable is put first and the portable flag last. The flag is left out
	// when an argument already contains its text, even as part of a longer word as in the last
	// row; "-p" does not count. Arguments with spaces or quotes stay single list elements and are
	// not quoted again.
	struct Case {
		const char *branch;
		QStringList args;
		bool portable;
		QStringList expected;
	} cases[] = {
		{"stable", {}, false, {}},
		{"stable", {}, true, {"--portable"}},
		{"beta", {"--collection", "x --foo"}, false, {"--branch=beta", "--collection", "x --foo"}},
		{"stable", {"--portable"}, true, {"--portable"}},
		{"stable", {"-p", "say \"hi\""}, true, {"-p", "say \"hi\"", "--portable"}},
		{"beta", {"--profile", "a--portableb"}, true, {"--branch=beta", "--profile", "a--portableb"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(BuildUpdaterArguments(c.branch, c.args, c.portable), c.expected)
			<< c.args.join('|').toStdString();
}

TEST(WhatsNewRules, SelectionTable)
{
	// The entries are matched against the running 31.0.3. Major and minor must agree while the
	// patch is ignored, so "31.0.5" and "31" match but "31.1" does not. Entries for a beta or
	// release candidate are passed over. A missing or null os fits any system, otherwise linux
	// must be set. Of two matches, increment 2 wins over 1.
	struct Case {
		const char *json;
		int increment; /* -1: none */
		const char *url;
	} cases[] = {
		{R"([{"version": "31.0", "increment": 1, "url": "a"}, {"version": "31.0", "increment": 2, "url": "b"}])",
		 2, "b"},
		{R"([{"version": "31.0", "RC": 1, "increment": 3, "url": "a"}])", -1, ""},
		{R"([{"version": "31.0", "Beta": 2, "increment": 3, "url": "a"}])", -1, ""},
		{R"([{"version": "31.0", "os": {"macos": true}, "increment": 3, "url": "a"}])", -1, ""},
		{R"([{"version": "31.0", "os": {"windows": true}, "increment": 3, "url": "a"}])", -1, ""},
		{R"([{"version": "31.0", "os": {"linux": true}, "increment": 3, "url": "a"}])", 3, "a"},
		{R"([{"version": "31.0", "os": null, "increment": 4, "url": "a"}])", 4, "a"},
		{R"([{"version": "31.0.5", "increment": 5, "url": "a"}])", 5, "a"},
		{R"([{"version": "31", "increment": 6, "url": "a"}])", 6, "a"},
		{R"([{"version": "abc", "increment": 7, "url": "a"}])", -1, ""},
		{R"([{"version": "31.1", "increment": 7, "url": "a"}])", -1, ""},
		{R"([{"version": "31.0", "increment": 2.9, "RC": false, "url": "a"}])", 2, "a"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.json);
		std::vector<WhatsNewEntry> entries;
		std::string error;
		ASSERT_TRUE(ParseWhatsNewList(c.json, entries, error)) << error;
		std::string url;
		// Starts at 0 so that the -1 expected for rows without a match must have been written by
		// the call.
		int increment = 0;
		EXPECT_EQ(SelectWhatsNewEntry(entries, url, increment), c.increment != -1);
		EXPECT_EQ(increment, c.increment);
		EXPECT_EQ(url, c.url);
	}

	// Each text breaks one rule: the root must be an array of objects, os an object, increment a
	// number that fits 64 bits and url a text. A failure must also give an error text.
	for (const char *bad : {"{}", "[1]", R"([{"os": 3}])", R"([{"increment": "2"}])", R"([{"url": 1}])", "nope",
				R"([{"version": "31.0", "increment": 1e44, "url": "a"}])"}) {
		std::vector<WhatsNewEntry> entries;
		std::string error;
		EXPECT_FALSE(ParseWhatsNewList(bad, entries, error)) << bad;
		EXPECT_FALSE(error.empty());
	}
}

TEST(WhatsNewRules, IncrementTable)
{
	constexpr uint64_t v30 = 30ull << 40;
	// This is 31.0.1, the same major and minor as the running version but another patch, so the
	// stored increment still counts.
	constexpr uint64_t v3101 = (31ull << 40) | (1ull << 16);
	// Within one release news is shown when its increment is above the stored one: 1 against 2
	// shows and stores 2, while 3 against 2 shows nothing and keeps 3. With no version record or
	// an older release the stored value is ignored, so 9 drops to 2.
	struct Case {
		bool hasLast;
		uint64_t lastVersion;
		int64_t storedIncrement;
		int increment;
		bool shown;
		int64_t incrementAfter;
	} cases[] = {
		{false, 0, 5, 2, true, 2},    /* no record: counting starts over */
		{true, v30, 9, 2, true, 2},   /* older major.minor: reset */
		{true, v3101, 1, 2, true, 2}, /* same release, other patch: compared */
		{true, v3101, 2, 2, false, 2}, {true, v3101, 3, 2, false, 3}, {true, v3101, -1, 0, true, 0},
	};
	for (const Case &c : cases) {
		config_t *cfg = nullptr;
		ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);
		// Without a record the key is left unset instead of being written as 0.
		if (c.hasLast)
			config_set_uint(cfg, "General", "InfoLastVersion", c.lastVersion);
		config_set_int(cfg, "General", "InfoIncrement", c.storedIncrement);

		EXPECT_EQ(ShouldShowWhatsNew(cfg, c.increment), c.shown) << c.lastVersion << "/" << c.storedIncrement;
		// Read after the decision, because ShouldShowWhatsNew itself stores the new increment.
		EXPECT_EQ(config_get_int(cfg, "General", "InfoIncrement"), c.incrementAfter);
		if (!c.hasLast || c.lastVersion == v30) {
			// Starting over also records the running version; otherwise the next start would reset
			// again and repeat the same news.
			EXPECT_EQ(config_get_uint(cfg, "General", "InfoLastVersion"), STUDIO_PACKED_VERSION);
		}
		/* A second decision on the same increment shows nothing. */
		EXPECT_FALSE(ShouldShowWhatsNew(cfg, c.increment));
		config_close(cfg);
	}
}
