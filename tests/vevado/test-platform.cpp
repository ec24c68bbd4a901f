/*
 * Exercises the platform layer's C functions against the real system: file names, safe file
 * replacement, user folders, text conversion, clocks, sleep inhibition and shared libraries.
 * Strings the library allocates are held in a small owner that releases them with bfree. File
 * tests run in a fresh temporary folder that is deleted afterwards, and environment changes are
 * undone by a guard when the test ends. The safe-write tests also share an injected fault that
 * lives in the library, so their fixture clears it after the test. Expected files are checked with
 * plain stdio and lstat helpers, so a library error cannot hide itself.
 */
#include <gtest/gtest.h>

#include "util/bmem.h"
#include "util/platform.h"
#include "util/platform-internal.h"

#include <cerrno>
#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* bmalloc'd string owned by the test. */
struct BStr {
	// Owned pointer, possibly null. Copying is deleted because two owners would free the same
	// block twice.
	char *ptr;
	explicit BStr(char *p) : ptr(p) {}
	~BStr() { bfree(ptr); }
	BStr(const BStr &) = delete;
	BStr &operator=(const BStr &) = delete;
	// A null result becomes the text "<null>", so a comparison fails with a readable message
	// instead of building a std::string from a null pointer.
	std::string str() const { return ptr ? ptr : "<null>"; }
};

// Returns nullopt when the file cannot be opened and an empty string for an empty file. A test
// expecting "" therefore fails if the file is missing.
std::optional<std::string> read_file(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return std::nullopt;
	std::string out;
	char buf[4096];
	size_t got;
	while ((got = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, got);
	fclose(f);
	return out;
}

// ASSERT_NE needs a function returning void, and on failure it leaves this helper only; the
// calling test carries on with a recorded failure.
void write_file(const std::string &path, const std::string &content)
{
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	fwrite(content.data(), 1, content.size(), f);
	fclose(f);
}

// lstat does not follow links, so a dangling symlink left behind still counts as existing.
bool exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

class TempDir : public ::testing::Test {
protected:
	std::string dir;

	void SetUp() override
	{
		// Must be a writable array, because mkdtemp replaces the X characters in place with the
		// name it created.
		char templ[] = "/tmp/vevado-platform-XXXXXX";
		ASSERT_NE(mkdtemp(templ), nullptr);
		dir = templ;
	}
	// Removes the whole tree, including whatever a failing test left in it. Derived fixtures that
	// override this must still call it.
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir + "'";
		(void)!system(cmd.c_str());
	}
	std::string at(const std::string &name) const { return dir + "/" + name; }
};

/* Sets environment variables for one test and restores them afterwards. */
class EnvGuard {
	// One entry per call to set(), in call order; nullopt records that the variable was unset,
	// which differs from being empty.
	std::vector<std::pair<std::string, std::optional<std::string>>> saved;

public:
	void set(const char *name, const char *value)
	{
		// getenv points into the environment itself, so the old value is copied into a std::string
		// before setenv or unsetenv can change it.
		const char *old = getenv(name);
		saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~EnvGuard()
	{
		// Reverse order matters when a name is set more than once. After unset, "/a", "/b" the
		// saved values are nullopt and "/a"; undoing from the back writes "/a" first and then
		// unsets, ending at the starting state.
		for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
			if (it->second)
				setenv(it->first.c_str(), it->second->c_str(), 1);
			else
				unsetenv(it->first.c_str());
		}
	}
};

} // namespace

/* ---- formatted file names ---- */

TEST(PlatformFilename, PatternTable)
{
	/* 2024-03-05 07:08:09 UTC, a Tuesday; gmtime fills the zone fields. */
	time_t fixed = 1709622489;
	struct tm t;
	ASSERT_NE(gmtime_r(&fixed, &t), nullptr);

	// A null and an empty ext both mean no extension and no dot. With space false, blanks in the
	// result turn into underscores. The doubled specifiers use the opposite case to strftime: for
	// 07:08 in March, "%MM%mm" is month then minute, 03 and 08, while "%m%M" gives the same digits
	// through the single-letter forms.
	struct Case {
		const char *format;
		const char *ext;
		bool space;
		const char *expected;
	} cases[] = {
		{"%CCYY-%MM-%DD %hh-%mm-%ss", "mkv", true, "2024-03-05 07-08-09.mkv"},
		{"%CCYY-%MM-%DD %hh-%mm-%ss", "mkv", false, "2024-03-05_07-08-09.mkv"},
		{"%YY%MM%DD", "", true, "240305"},
		{"%YY%MM%DD", nullptr, true, "240305"},
		{"100%% %d", "txt", true, "100% 05.txt"},
		{"%%CCYY", nullptr, true, "%CCYY"},
		{"%a %A %b %B", nullptr, true, "Tue Tuesday Mar March"},
		{"%H:%M:%S %p %I", nullptr, true, "07_08_09 AM 07"},
		{"%y %Y %m", nullptr, false, "24_2024_03"},
		{"%z %Z", nullptr, true, "+0000 GMT"},
		/* month and minute differ only by case */
		{"%MM%mm %m%M", nullptr, true, "0308 0308"},
		/* sub-folders survive, characters invalid in names do not */
		{"rec/%hh:%mm", "mp4", true, "rec/07_08.mp4"},
		{"a*b?c\"d<e>f|g\\h", nullptr, true, "a_b_c_d_e_f_g\\h"},
		/* unknown specifiers and a lone trailing % stay as written */
		{"%q%CC %", nullptr, true, "%q%CC %"},
		{"", "flv", true, ".flv"},
	};

	// The pattern and the space flag are added to the message because several rows share a pattern
	// and differ in the flag alone.
	for (const auto &c : cases) {
		BStr name(os_generate_formatted_filename_tm(c.ext, c.space, c.format, &t));
		EXPECT_EQ(name.str(), c.expected) << "format \"" << c.format << "\" space " << c.space;
	}
}

// The clock is not fixed here, so the test checks the shape of the name: 19 characters of date and
// time plus 4 for ".mkv", 23 in total.
TEST(PlatformFilename, CurrentTimeHasExtensionAndNoBlanks)
{
	BStr name(os_generate_formatted_filename("mkv", false, "%CCYY-%MM-%DD %hh-%mm-%ss"));
	ASSERT_NE(name.ptr, nullptr);
	std::string s = name.str();
	EXPECT_EQ(s.size(), strlen("2024-03-05_07-08-09.mkv"));
	EXPECT_EQ(s.find(' '), std::string::npos);
	EXPECT_EQ(s.substr(s.size() - 4), ".mkv");
}

/* ---- safe replacement ---- */

class PlatformSafeWrite : public TempDir {
protected:
	// The fault setting outlives a single call, so it is cleared here even when a test returns
	// early or leaves it set. Otherwise later saves in the same process would fail.
	void TearDown() override
	{
		os_set_safe_write_fault(OS_SAFE_WRITE_NO_FAULT);
		TempDir::TearDown();
	}
};

TEST_F(PlatformSafeWrite, ReplacesKeepsBackupAndPermissions)
{
	std::string path = at("global.ini");
	write_file(path, "old");
	// chmod is not affected by the umask, so the starting mode is exactly 0644. A file saved for
	// the first time ends up 0600, which makes a mode lost during replacement visible.
	chmod(path.c_str(), 0644);
	write_file(path + ".bak", "older");

	// The extensions are passed without a dot; the names checked below are the path plus ".tmp"
	// and ".bak". The earlier backup "older" is replaced by the content being overwritten, "old".
	ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "new", 3, false, "tmp", "bak"));
	EXPECT_EQ(read_file(path), "new");
	EXPECT_EQ(read_file(path + ".bak"), "old");
	EXPECT_FALSE(exists(path + ".tmp"));
	EXPECT_FALSE(exists(path + ".bak.tmp"));

	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0644u) << "a replaced file keeps its mode";
}

TEST_F(PlatformSafeWrite, NewFileIsPrivateAndGetsNoBackup)
{
	std::string path = at("service.json");

	ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "{}", 2, true, "tmp", "bak"));
	// The true flag puts the three UTF-8 BOM bytes before the content. The length argument of 2
	// counts the content alone.
	EXPECT_EQ(read_file(path), "\xEF\xBB\xBF{}");
	EXPECT_FALSE(exists(path + ".bak"));

	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	/* Without a backup extension no backup appears, and empty content is valid. */
	ASSERT_TRUE(os_safe_replace_file(path.c_str(), nullptr, 0, "tmp", nullptr));
	// The file already existed before this second save, so the absent backup now follows from the
	// null backup extension and not from the file being new.
	EXPECT_EQ(read_file(path), "");
	EXPECT_FALSE(exists(path + ".bak"));
}

TEST_F(PlatformSafeWrite, EveryFailingStepLeavesOriginalAndBackup)
{
	// Walks the step values as consecutive integers, so a step added before
	// OS_SAFE_WRITE_STEP_COUNT is covered without touching the test. Each step gets its own file,
	// so one failure cannot disturb the next round.
	for (int step = OS_SAFE_WRITE_OPEN_TEMP; step < OS_SAFE_WRITE_STEP_COUNT; step++) {
		SCOPED_TRACE("failing step " + std::to_string(step));
		std::string path = at("step" + std::to_string(step) + ".ini");
		write_file(path, "original");
		write_file(path + ".bak", "previous backup");

		os_set_safe_write_fault(step);
		EXPECT_FALSE(os_quick_write_utf8_file_safe(path.c_str(), "replacement", 11, false, "tmp", "bak"));
		// Cleared before the checks, so the fault is armed for one save only.
		os_set_safe_write_fault(OS_SAFE_WRITE_NO_FAULT);

		EXPECT_EQ(read_file(path), "original");
		EXPECT_EQ(read_file(path + ".bak"), "previous backup");
		EXPECT_FALSE(exists(path + ".tmp"));
		EXPECT_FALSE(exists(path + ".bak.tmp"));
	}
}

TEST_F(PlatformSafeWrite, FailureBeforeFirstSaveCreatesNothing)
{
	// The same file name is reused in each round, so leftovers from one failed save would show up
	// in the next. The last fault stays set until TearDown clears it.
	for (int step : {OS_SAFE_WRITE_WRITE_TEMP, OS_SAFE_WRITE_SYNC_TEMP, OS_SAFE_WRITE_RENAME_TEMP}) {
		std::string path = at("fresh.ini");
		os_set_safe_write_fault(step);
		EXPECT_FALSE(os_quick_write_utf8_file_safe(path.c_str(), "x", 1, false, "tmp", "bak"));
		EXPECT_FALSE(exists(path)) << step;
		EXPECT_FALSE(exists(path + ".tmp")) << step;
	}
}

TEST_F(PlatformSafeWrite, MissingFolderFails)
{
	std::string path = at("no/such/folder/file.ini");
	EXPECT_FALSE(os_quick_write_utf8_file_safe(path.c_str(), "x", 1, false, "tmp", "bak"));
	// Without a temporary or backup extension the call must still fail, as the parent folder does
	// not exist.
	EXPECT_FALSE(os_safe_replace_file(path.c_str(), "x", 1, nullptr, nullptr));
}

TEST_F(PlatformSafeWrite, FullDiskKeepsOriginal)
{
	std::string mnt = at("small");
	ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
	// Mounting needs privileges that a normal user or container often lacks, so the test is
	// skipped rather than failed there.
	if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
		GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
	// Unmounts when the test body ends, including early returns. This has to happen before
	// TearDown, since a folder that is still a mount point cannot be removed.
	struct Unmount {
		std::string path;
		~Unmount() { umount(path.c_str()); }
	} unmount{mnt};

	std::string path = mnt + "/scenes.json";
	std::string original(16 * 1024, 'o');
	write_file(path, original);
	write_file(path + ".bak", "backup");

	uint64_t free_bytes = os_get_free_disk_space(mnt.c_str());
	// Also proves that the query worked, because a failed one returns UINT64_MAX. The two files
	// already take part of the 64 KiB.
	EXPECT_LT(free_bytes, 64u * 1024u);

	// 256 KiB is four times the whole mount, so the write must run out of space however much the
	// existing files use.
	std::string big(256 * 1024, 'n');
	EXPECT_FALSE(os_quick_write_utf8_file_safe(path.c_str(), big.data(), big.size(), false, "tmp", "bak"));
	EXPECT_EQ(read_file(path), original);
	EXPECT_EQ(read_file(path + ".bak"), "backup");
	EXPECT_FALSE(exists(path + ".tmp"));
	EXPECT_FALSE(exists(path + ".bak.tmp"));

	/* Space is given back, so a small save still works. */
	EXPECT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "ok", 2, false, "tmp", "bak"));
	EXPECT_EQ(read_file(path), "ok");
	// The backup is the 16 KiB original, which shows that the failed save did not rotate the
	// backups.
	EXPECT_EQ(read_file(path + ".bak"), original);
}

TEST(PlatformDisk, FailedQueryIsUnknownNotFull)
{
	// A failure reports the largest value, so a caller that warns below some threshold does not
	// mistake an unknown figure for a full disk.
	EXPECT_EQ(os_get_free_disk_space("/no/such/folder/anywhere"), UINT64_MAX);
	EXPECT_EQ(os_get_free_disk_space(nullptr), UINT64_MAX);
	uint64_t tmp_free = os_get_free_disk_space("/tmp");
	EXPECT_GT(tmp_free, 0u);
	EXPECT_NE(tmp_free, UINT64_MAX);
}

/* ---- user folders ---- */

TEST(PlatformPaths, ConfigPath)
{
	EnvGuard env;
	env.set("XDG_CONFIG_HOME", "/xdg/conf");
	char buf[512];

	const char *want = "/xdg/conf/tavixlive/global.ini";
	int len = os_get_config_path(buf, sizeof(buf), "tavixlive/global.ini");
	EXPECT_EQ(len, (int)strlen(want));
	EXPECT_STREQ(buf, want);

	/* Too small by one: an error, never a shortened path. */
	char small[31];
	ASSERT_EQ(strlen(want), sizeof(small) - 1);
	// The size includes the terminating zero and the return value does not: the path has 30
	// characters, so 31 bytes suffice and 30 fail. On failure the buffer is set to an empty
	// string, so no partial path can be used.
	EXPECT_EQ(os_get_config_path(small, sizeof(small), "tavixlive/global.ini"), (int)strlen(want));
	EXPECT_EQ(os_get_config_path(small, sizeof(small) - 1, "tavixlive/global.ini"), -1);
	EXPECT_STREQ(small, "");
	EXPECT_EQ(os_get_config_path(nullptr, 0, "x"), -1);

	// A null name asks for the base folder itself, without a trailing slash.
	EXPECT_EQ(os_get_config_path(buf, sizeof(buf), nullptr), (int)strlen("/xdg/conf"));
	EXPECT_STREQ(buf, "/xdg/conf");

	BStr ptr(os_get_config_path_ptr("tavixlive/basic"));
	EXPECT_EQ(ptr.str(), "/xdg/conf/tavixlive/basic");

	/* Empty or relative values are ignored in favour of ~/.config. */
	env.set("HOME", "/home/someone");
	for (const char *ignored : {"", "relative/conf"}) {
		env.set("XDG_CONFIG_HOME", ignored);
		EXPECT_GT(os_get_config_path(buf, sizeof(buf), "a.ini"), 0);
		EXPECT_STREQ(buf, "/home/someone/.config/a.ini");
	}
	// With neither variable there is no base to build on: the buffer form returns -1 and the
	// allocating form returns null.
	env.set("XDG_CONFIG_HOME", nullptr);
	env.set("HOME", nullptr);
	EXPECT_EQ(os_get_config_path(buf, sizeof(buf), "a.ini"), -1);
	BStr none(os_get_config_path_ptr("a.ini"));
	EXPECT_EQ(none.ptr, nullptr);
}

TEST(PlatformPaths, ProgramDataAndFilesPath)
{
	EnvGuard env;
	char buf[512];

	env.set("XDG_DATA_DIRS", ":relative/share:/opt/share:/usr/share");
	// The empty and the relative entry are passed over and the first absolute one wins. The
	// "%module%" placeholder is copied through unchanged.
	EXPECT_GT(os_get_program_data_path(buf, sizeof(buf), "tavixlive/plugins/%module%"), 0);
	EXPECT_STREQ(buf, "/opt/share/tavixlive/plugins/%module%");

	env.set("XDG_DATA_DIRS", nullptr);
	EXPECT_GT(os_get_program_data_path(buf, sizeof(buf), "x"), 0);
	EXPECT_STREQ(buf, "/usr/share/x");
	// "/usr/share/x" has 12 characters and cannot fit in 5 bytes.
	EXPECT_EQ(os_get_program_data_path(buf, 5, "x"), -1);

	BStr files(os_get_program_files_path("tavixlive"));
	std::string s = files.str();
	EXPECT_EQ(s.front(), '/');
	// The part in front depends on where the program is installed, so the test pins the leading
	// slash and the ending only.
	EXPECT_EQ(s.substr(s.size() - strlen("/lib/tavixlive")), "/lib/tavixlive");
}

TEST(PlatformPaths, AbsolutePathTable)
{
	char *cwd_raw = getcwd(nullptr, 0);
	ASSERT_NE(cwd_raw, nullptr);
	std::string cwd = cwd_raw;
	free(cwd_raw);
	// Expected result for "..". A working folder of "/home/u" gives "/home"; "/work" leaves an
	// empty string, which stands for the root.
	std::string parent = cwd.substr(0, cwd.rfind('/'));
	if (parent.empty())
		parent = "/";

	// Paths are resolved as text, so names that do not exist work too: "not/yet/../there.txt"
	// drops "yet" without looking for it. ".." at the root stays at the root, while "..b" and
	// "..." are ordinary names.
	struct Case {
		std::string in, expected;
	} cases[] = {
		{"/a/b/../c", "/a/c"},
		{"/a/./b//c/", "/a/b/c"},
		{"/a/b/..", "/a"},
		{"/../../x", "/x"},
		{"/..", "/"},
		{"/", "/"},
		{"/a/..b/.c/...", "/a/..b/.c/..."},
		{"not/yet/../there.txt", cwd + "/not/there.txt"},
		{".", cwd},
		{"..", parent},
	};
	for (const auto &c : cases) {
		char buf[4096];
		size_t len = os_get_abs_path(c.in.c_str(), buf, sizeof(buf));
		EXPECT_EQ(std::string(buf), c.expected) << c.in;
		EXPECT_EQ(len, c.expected.size()) << c.in;

		BStr ptr(os_get_abs_path_ptr(c.in.c_str()));
		EXPECT_EQ(ptr.str(), c.expected) << c.in;
	}

	char small[4];
	// Zero is the error value, as an absolute path has at least one character. The buffer is
	// emptied here as well.
	EXPECT_EQ(os_get_abs_path("/abcdef", small, sizeof(small)), 0u);
	EXPECT_STREQ(small, "");
	char buf[16];
	EXPECT_EQ(os_get_abs_path("", buf, sizeof(buf)), 0u);
	EXPECT_EQ(os_get_abs_path(nullptr, buf, sizeof(buf)), 0u);
}

TEST(PlatformPaths, ExtensionOfLastComponent)
{
	struct Case {
		const char *path;
		const char *ext;
	} cases[] = {
		{"clip.mkv", ".mkv"}, {"/a/b/archive.tar.gz", ".gz"}, {"/a/b.d/file", nullptr}, {"noext", nullptr},
		{"", nullptr},
	};
	// The result includes the dot and starts at the last one, so "archive.tar.gz" gives ".gz". The
	// dot in "/a/b.d/file" belongs to a folder and does not count.
	for (const auto &c : cases) {
		const char *ext = os_get_path_extension(c.path);
		if (!c.ext)
			EXPECT_EQ(ext, nullptr) << c.path;
		else
			EXPECT_STREQ(ext, c.ext) << c.path;
	}
	EXPECT_EQ(os_get_path_extension(nullptr), nullptr);
}

/* ---- files and folders ---- */

using PlatformFiles = TempDir;

TEST_F(PlatformFiles, MkdirsDistinguishesExistsFromError)
{
	// The trailing slash is deliberate: it must not produce an extra empty component or an error.
	std::string nested = at("a/b/c/");
	EXPECT_EQ(os_mkdirs(nested.c_str()), MKDIR_SUCCESS);
	EXPECT_EQ(os_mkdirs(nested.c_str()), MKDIR_EXISTS);
	EXPECT_EQ(os_mkdir(at("a/b").c_str()), MKDIR_EXISTS);
	EXPECT_EQ(os_mkdir(at("a/d").c_str()), MKDIR_SUCCESS);
	// os_mkdir creates one level, so the missing parent "x" makes it fail, unlike os_mkdirs.
	EXPECT_EQ(os_mkdir(at("x/y").c_str()), MKDIR_ERROR);

	/* A file in the way is an error, not "exists". */
	write_file(at("file"), "");
	EXPECT_EQ(os_mkdir(at("file").c_str()), MKDIR_ERROR);
	EXPECT_EQ(os_mkdirs(at("file/sub").c_str()), MKDIR_ERROR);
	EXPECT_EQ(os_mkdirs(""), MKDIR_ERROR);
}

TEST_F(PlatformFiles, ListingSkipsDotEntriesAndMarksFolders)
{
	write_file(at("a.txt"), "a");
	ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
	// The folder flag describes what a link points to: the link to "sub" is reported as a folder,
	// the link to "a.txt" is not.
	ASSERT_EQ(symlink(at("sub").c_str(), at("link-to-sub").c_str()), 0);
	ASSERT_EQ(symlink(at("a.txt").c_str(), at("link-to-file").c_str()), 0);

	os_dir_t *listing = os_opendir(dir.c_str());
	ASSERT_NE(listing, nullptr);
	// Directory order is unspecified, so entries are compared as a set. A "." or ".." entry would
	// be an extra element and fail the comparison.
	std::set<std::pair<std::string, bool>> seen;
	while (struct os_dirent *ent = os_readdir(listing))
		seen.emplace(ent->d_name, ent->directory);
	os_closedir(listing);

	std::set<std::pair<std::string, bool>> want = {
		{"a.txt", false}, {"sub", true}, {"link-to-sub", true}, {"link-to-file", false}};
	EXPECT_EQ(seen, want);
	EXPECT_EQ(os_opendir(at("missing").c_str()), nullptr);
}

TEST_F(PlatformFiles, QuickReadAndWrite)
{
	std::string path = at("text.txt");
	ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), "\xED\x95\x9C", 3, true));
	EXPECT_EQ(read_file(path), "\xEF\xBB\xBF\xED\x95\x9C");
	BStr text(os_quick_read_utf8_file(path.c_str()));
	EXPECT_EQ(text.str(), "\xED\x95\x9C") << "the BOM is stripped";

	// Null data is accepted with length 0 and empties the existing file.
	ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), nullptr, 0, false));
	BStr empty(os_quick_read_utf8_file(path.c_str()));
	ASSERT_NE(empty.ptr, nullptr) << "an empty file reads as empty text, not as a failure";
	EXPECT_STREQ(empty.ptr, "");

	BStr missing(os_quick_read_utf8_file(at("missing").c_str()));
	EXPECT_EQ(missing.ptr, nullptr);
	EXPECT_FALSE(os_quick_write_utf8_file(at("no/dir/x").c_str(), "x", 1, false));

	/* Files of /proc report size 0 and must still be read whole. */
	BStr stat_text(os_quick_read_utf8_file("/proc/self/status"));
	ASSERT_NE(stat_text.ptr, nullptr);
	// Finding this field shows that reading went on past the reported size of 0, and that the text
	// is zero-terminated.
	EXPECT_NE(strstr(stat_text.ptr, "VmRSS"), nullptr);
}

TEST_F(PlatformFiles, CopyRenameUnlink)
{
	std::string a = at("a"), b = at("b"), c = at("c");
	write_file(a, "content");

	EXPECT_EQ(os_copyfile(a.c_str(), b.c_str()), 0);
	EXPECT_EQ(read_file(b), "content");
	EXPECT_EQ(os_copyfile(a.c_str(), b.c_str()), -1) << "never overwrites";
	EXPECT_EQ(os_copyfile(at("missing").c_str(), c.c_str()), -1);
	// A copy whose source cannot be opened must not leave an empty target behind.
	EXPECT_FALSE(exists(c));

	EXPECT_EQ(os_get_file_size(a.c_str()), 7);
	EXPECT_EQ(os_get_file_size(c.c_str()), -1);

	// Unlike os_copyfile, os_rename replaces an existing target: "a" still exists here and is
	// taken over by "b".
	EXPECT_EQ(os_rename(b.c_str(), a.c_str()), 0);
	EXPECT_FALSE(os_file_exists(b.c_str()));
	EXPECT_TRUE(os_file_exists(a.c_str()));
	EXPECT_EQ(os_unlink(a.c_str()), 0);
	EXPECT_EQ(os_unlink(a.c_str()), -1);

	ASSERT_EQ(os_mkdir(c.c_str()), MKDIR_SUCCESS);
	EXPECT_EQ(os_rmdir(c.c_str()), 0);
	EXPECT_FALSE(os_file_exists(c.c_str()));
}

/* ---- text ---- */

TEST(PlatformText, WideConversionRoundTrip)
{
	const char *korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"; /* 3 syllables */
	// A null destination only counts. Length 0 means the text runs to its terminator, so the 9
	// bytes count as 3 characters.
	EXPECT_EQ(os_utf8_to_wcs(korean, 0, nullptr, 0), 3u);

	wchar_t *wide = nullptr;
	ASSERT_EQ(os_utf8_to_wcs_ptr(korean, 0, &wide), 3u);
	// The bytes ED 95 9C carry the bits D, 15 and 1C (hex), which combine to D55C.
	EXPECT_EQ(wide[0], (wchar_t)0xD55C);
	EXPECT_EQ(wide[3], (wchar_t)0);

	char *back = nullptr;
	ASSERT_EQ(os_wcs_to_utf8_ptr(wide, 0, &back), strlen(korean));
	EXPECT_STREQ(back, korean);
	bfree(back);

	/* A buffer too small fails rather than cutting a character in half. */
	wchar_t small[2];
	// Three characters plus the terminator need four elements.
	EXPECT_EQ(os_utf8_to_wcs(korean, 0, small, 2), 0u);
	EXPECT_EQ(small[0], (wchar_t)0);
	bfree(wide);

	wchar_t *bad = nullptr;
	// C3 opens a two-byte sequence, but 28 is not a continuation byte, so the text is rejected and
	// the pointer stays null.
	EXPECT_EQ(os_utf8_to_wcs_ptr("\xC3\x28", 0, &bad), 0u);
	EXPECT_EQ(bad, nullptr);

	wchar_t *empty = nullptr;
	// Empty input also returns 0, so the pointer is what separates it from an error: it is
	// allocated and holds just the terminator.
	EXPECT_EQ(os_utf8_to_wcs_ptr("", 0, &empty), 0u);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty[0], (wchar_t)0);
	bfree(empty);
}

TEST(PlatformText, StrtodIgnoresLocale)
{
	EXPECT_DOUBLE_EQ(os_strtod("1.5"), 1.5);
	// Parsing stops at the first character that is not part of the number, so the unit suffix is
	// ignored: -2.25e2 is -225.
	EXPECT_DOUBLE_EQ(os_strtod("-2.25e2px"), -225.0);
	EXPECT_DOUBLE_EQ(os_strtod(nullptr), 0.0);

	/* Only meaningful where a locale with a decimal comma is installed. */
	const char *locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
	for (const char *loc : locales) {
		// setlocale returns null for a locale that is not installed. With a decimal comma active,
		// plain strtod would stop at the dot and return 1. The locale is process-wide, so it goes
		// back to "C" before later tests run.
		if (setlocale(LC_NUMERIC, loc)) {
			EXPECT_DOUBLE_EQ(os_strtod("1.5"), 1.5) << loc;
			setlocale(LC_NUMERIC, "C");
			break;
		}
	}
}

/* ---- identifiers ---- */

TEST(PlatformUuid, FormatAndUniqueness)
{
	std::set<std::string> seen;
	for (int i = 0; i < 1000; i++) {
		BStr uuid(os_generate_uuid());
		ASSERT_NE(uuid.ptr, nullptr);
		std::string s = uuid.str();
		ASSERT_EQ(s.size(), 36u);
		for (size_t j = 0; j < s.size(); j++) {
			// Dashes split the 32 hex digits into groups of 8-4-4-4-12, which puts them at these
			// indexes.
			if (j == 8 || j == 13 || j == 18 || j == 23)
				ASSERT_EQ(s[j], '-') << s;
			else
				ASSERT_TRUE(strchr("0123456789abcdef", s[j])) << s;
		}
		// Index 14 holds the version digit, 4 for random UUIDs. The top two bits of the digit at
		// index 19 are the variant, 10 in binary, which leaves 8, 9, a or b.
		EXPECT_EQ(s[14], '4') << s;
		EXPECT_TRUE(strchr("89ab", s[19])) << s;
		seen.insert(s);
	}
	// The set drops duplicates, so a repeated value would make it smaller than the number of
	// rounds.
	EXPECT_EQ(seen.size(), 1000u);
}

/* ---- time and system figures ---- */

TEST(PlatformTime, ClockAndSleepTo)
{
	uint64_t a = os_gettime_ns();
	uint64_t b = os_gettime_ns();
	// Equality is allowed because two quick readings may fall on the same clock value.
	EXPECT_LE(a, b);

	EXPECT_FALSE(os_sleepto_ns(a)) << "a target in the past returns at once";
	// Two milliseconds ahead. The true result says the call really waited, and the clock must not
	// read earlier than the target afterwards.
	uint64_t target = os_gettime_ns() + 2000000;
	EXPECT_TRUE(os_sleepto_ns(target));
	EXPECT_GE(os_gettime_ns(), target);

	struct timespec ts;
	// 3000000123 ns splits into 3 s and 123 ns. The function returns the pointer it was given.
	EXPECT_EQ(os_nstime_to_timespec(3000000123ULL, &ts), &ts);
	EXPECT_EQ(ts.tv_sec, 3);
	EXPECT_EQ(ts.tv_nsec, 123);
}

TEST(PlatformSystem, FiguresAreSane)
{
	int logical = os_get_logical_cores();
	int physical = os_get_physical_cores();
	EXPECT_GE(logical, 1);
	EXPECT_GE(physical, 1);
	// With several hardware threads per core the logical count is the larger one.
	EXPECT_LE(physical, logical);

	uint64_t total = os_get_sys_total_size();
	uint64_t avail = os_get_sys_free_size();
	EXPECT_GT(total, 0u);
	EXPECT_GT(avail, 0u);
	EXPECT_LE(avail, total);

	EXPECT_GT(os_get_proc_resident_size(), 0u);
	EXPECT_FALSE(os_get_emulation_status());
}

TEST(PlatformSystem, CpuUsageStaysInRange)
{
	os_cpu_usage_info_t *info = os_cpu_usage_info_start();
	ASSERT_NE(info, nullptr);

	/* Burn some processor time so the figure has something to count. */
	volatile uint64_t sink = 0;
	// Spins for 30 ms between start and query. The counter is volatile so that the compiler keeps
	// its updates.
	uint64_t until = os_gettime_ns() + 30000000;
	while (os_gettime_ns() < until)
		sink = sink + 1;

	double usage = os_cpu_usage_info_query(info);
	EXPECT_GE(usage, 0.0);
	EXPECT_LE(usage, 100.0);
	os_cpu_usage_info_destroy(info);
	// Destroying null is allowed, so cleanup code needs no check.
	os_cpu_usage_info_destroy(nullptr);
}

/* ---- sleep inhibition without a desktop ---- */

TEST(PlatformInhibit, NullInhibitorWithoutSessionBus)
{
	EnvGuard env;
	// The runtime folder is redirected as well, since a session bus socket is commonly found there
	// when the address is unset.
	env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
	env.set("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir");

	os_inhibit_t *info = os_inhibit_sleep_create("ZOZ Video/audio");
	ASSERT_NE(info, nullptr);
	// Without a bus, switching still reports success, so callers need no special case for systems
	// without a desktop. The object is then destroyed while active, without being switched off
	// first.
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, false));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	os_inhibit_sleep_destroy(info);
	os_inhibit_sleep_destroy(nullptr);
	// A null object is the one case here that reports false.
	EXPECT_FALSE(os_inhibit_sleep_set_active(nullptr, true));
}

TEST(PlatformInhibit, UnreachableBusGivesNullInhibitor)
{
	EnvGuard env;
	// Here an address is given but nothing listens there, so connecting fails instead of the
	// lookup. Creation must still return a usable object.
	env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus-socket");

	os_inhibit_t *info = os_inhibit_sleep_create("reason");
	ASSERT_NE(info, nullptr);
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	os_inhibit_sleep_destroy(info);
}

/* ---- shared libraries ---- */

TEST(PlatformDl, OpenLookUpClose)
{
	void *lib = os_dlopen("libm.so.6");
	ASSERT_NE(lib, nullptr);
	// Nothing checks the symbol's type, so the cast has to match the C signature of cos exactly.
	// The pointer must not be called after os_dlclose.
	auto cosine = reinterpret_cast<double (*)(double)>(os_dlsym(lib, "cos"));
	ASSERT_NE(cosine, nullptr);
	EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
	EXPECT_EQ(os_dlsym(lib, "no_such_symbol_here"), nullptr);
	// In glibc a null handle given to dlsym means the default search scope, where cos might be
	// found. The wrapper has to refuse null instead.
	EXPECT_EQ(os_dlsym(nullptr, "cos"), nullptr);
	os_dlclose(lib);

	EXPECT_EQ(os_dlopen("/no/such/library.so"), nullptr);
	os_dlclose(nullptr);
}
