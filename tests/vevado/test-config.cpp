/*
 * Exercises the INI-style configuration store: parsing, typed reads, defaults, saving and access
 * from several threads. Text enters through a file or a string, is changed through the setters and
 * is compared again after a save, either byte by byte or by opening the file anew. User values lie
 * over defaults, and only the user values reach the disk. File tests work in a temporary folder of
 * their own, and handles are mostly held by a smart pointer so that a failed ASSERT still closes
 * them.
 */
#include <gtest/gtest.h>

#include "util/config-file.h"
#include "util/platform-internal.h"

#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ConfigFile : public ::testing::Test {
protected:
	fs::path dir;

	void SetUp() override
	{
		// mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
		// to a literal.
		char tmpl[] = "/tmp/vevado-config-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}

	void TearDown() override
	{
		// Cleared here as well, so a test that stops while the fault is set does not break the
		// saves of later tests.
		os_set_safe_write_fault(OS_SAFE_WRITE_NO_FAULT);
		// With an error code remove_all reports failure without throwing, so a cleanup problem
		// does not fail the test.
		std::error_code ec;
		fs::remove_all(dir, ec);
	}

	std::string path(const char *name) const { return (dir / name).string(); }

	static void write(const std::string &file, const std::string &text)
	{
		// Binary mode, here and in read(), keeps CRs and the byte order mark exactly as given.
		std::ofstream out(file, std::ios::binary);
		out << text;
	}

	static std::string read(const std::string &file)
	{
		std::ifstream in(file, std::ios::binary);
		std::stringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}
};

struct config_closer {
	void operator()(config_t *c) const { config_close(c); }
};
using config_ptr = std::unique_ptr<config_t, config_closer>;

// Makes a config with no file behind it: reads and setters work, but both kinds of save return
// CONFIG_ERROR, as OpenModesAndErrors checks.
config_ptr open_text(const char *text)
{
	config_t *c = nullptr;
	EXPECT_EQ(config_open_string(&c, text), CONFIG_SUCCESS);
	return config_ptr(c);
}

} // namespace

TEST_F(ConfigFile, ReadsBomCrlfAndSpacingAndSavesInOriginalOrder)
{
	const std::string file = path("user.ini");
	write(file, "\xEF\xBB\xBF"
		    "; comment line\r\n"
		    "[General]\r\n"
		    "Language = ko-KR\r\n"
		    "Name=방송 장면 1  \r\n"
		    "Pre24.1Defaults=true\r\n"
		    "\r\n"
		    "[BasicWindow]\n"
		    "geometry=AdnQywADAAAAAA==\n"
		    "Empty=\n"
		    "[General]\n"
		    "Language=en-US\n"
		    "orphan line without equals\n");

	config_t *raw = nullptr;
	ASSERT_EQ(config_open(&raw, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	config_ptr cfg(raw);

	/* A repeated section merges into the first; a repeated key keeps its place and takes the last value. */
	EXPECT_STREQ(config_get_string(raw, "General", "Language"), "en-US");
	// The CR of the line end is removed, but the two spaces before it belong to the value and
	// stay.
	EXPECT_STREQ(config_get_string(raw, "General", "Name"), "방송 장면 1  ");
	EXPECT_STREQ(config_get_string(raw, "BasicWindow", "geometry"), "AdnQywADAAAAAA==");
	EXPECT_STREQ(config_get_string(raw, "BasicWindow", "Empty"), "");
	EXPECT_EQ(config_get_string(raw, "general", "Language"), nullptr) << "names are case-sensitive";

	ASSERT_EQ(config_num_sections(raw), 2u);
	EXPECT_STREQ(config_get_section(raw, 0), "General");
	EXPECT_STREQ(config_get_section(raw, 1), "BasicWindow");
	EXPECT_EQ(config_get_section(raw, 2), nullptr);
	// Three keys, not four: "Language = ko-KR" loses the space before the equals sign and so
	// matches the later "Language=en-US". The line without an equals sign adds no key.
	ASSERT_EQ(config_num_keys(raw, "General"), 3u);
	EXPECT_STREQ(config_get_key(raw, "General", 0), "Language");
	EXPECT_STREQ(config_get_key(raw, "General", 2), "Pre24.1Defaults");
	EXPECT_EQ(config_get_key(raw, "General", 3), nullptr);
	EXPECT_EQ(config_num_keys(raw, "Missing"), 0u);

	// A new section goes after the existing ones, and a new key goes at the end of its section.
	config_set_string(raw, "Basic", "SceneCollection", "제목 없음");
	config_set_int(raw, "BasicWindow", "MultiviewLayout", 3);
	ASSERT_EQ(config_save(raw), CONFIG_SUCCESS);

	// Saving writes a normal form: the byte order mark, the comment, the orphan line and the CRs
	// are gone, no spaces surround the equals sign, and one blank line separates sections. The
	// trailing spaces of Name survive because they are part of the value.
	EXPECT_EQ(read(file), "[General]\n"
			      "Language=en-US\n"
			      "Name=방송 장면 1  \n"
			      "Pre24.1Defaults=true\n"
			      "\n"
			      "[BasicWindow]\n"
			      "geometry=AdnQywADAAAAAA==\n"
			      "Empty=\n"
			      "MultiviewLayout=3\n"
			      "\n"
			      "[Basic]\n"
			      "SceneCollection=제목 없음\n");

	config_t *again = nullptr;
	ASSERT_EQ(config_open(&again, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	config_ptr cfg2(again);
	EXPECT_STREQ(config_get_string(again, "Basic", "SceneCollection"), "제목 없음");
	EXPECT_EQ(config_get_int(again, "BasicWindow", "MultiviewLayout"), 3);
}

TEST_F(ConfigFile, DefaultsAnswerReadsButAreNeverSaved)
{
	const std::string file = path("global.ini");
	config_t *raw = nullptr;
	// The file does not exist yet; CONFIG_OPEN_ALWAYS accepts that and gives an empty config.
	ASSERT_EQ(config_open(&raw, file.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
	config_ptr cfg(raw);

	config_set_default_uint(raw, "General", "MaxLogs", 10);
	config_set_default_int(raw, "General", "InfoIncrement", -1);
	config_set_default_bool(raw, "General", "EnableAutoUpdates", true);
	config_set_default_double(raw, "BasicWindow", "SnapDistance", 10.0);
	config_set_default_string(raw, "Video", "Renderer", "OpenGL");

	EXPECT_EQ(config_get_uint(raw, "General", "MaxLogs"), 10u);
	EXPECT_EQ(config_get_int(raw, "General", "InfoIncrement"), -1);
	EXPECT_TRUE(config_get_bool(raw, "General", "EnableAutoUpdates"));
	EXPECT_DOUBLE_EQ(config_get_double(raw, "BasicWindow", "SnapDistance"), 10.0);
	EXPECT_STREQ(config_get_string(raw, "Video", "Renderer"), "OpenGL");
	EXPECT_TRUE(config_has_default_value(raw, "General", "MaxLogs"));
	EXPECT_FALSE(config_has_user_value(raw, "General", "MaxLogs"));
	EXPECT_EQ(config_num_sections(raw), 0u) << "defaults are not part of the file's sections";

	// The user value 3 hides the default 10 without replacing it, which the removal further down
	// relies on.
	config_set_uint(raw, "General", "MaxLogs", 3);
	EXPECT_EQ(config_get_uint(raw, "General", "MaxLogs"), 3u);
	EXPECT_TRUE(config_has_user_value(raw, "General", "MaxLogs"));

	// With a null backup extension the save goes ahead without one. Of the five keys that have
	// defaults, just the one with a user value is written.
	ASSERT_EQ(config_save_safe(raw, "tmp", nullptr), CONFIG_SUCCESS);
	EXPECT_EQ(read(file), "[General]\nMaxLogs=3\n");

	// The first call removes the user value. The second finds none and returns false, although a
	// default still exists.
	EXPECT_TRUE(config_remove_value(raw, "General", "MaxLogs"));
	EXPECT_FALSE(config_remove_value(raw, "General", "MaxLogs"));
	EXPECT_FALSE(config_remove_value(raw, "Video", "Renderer")) << "a default is not a user value";
	EXPECT_FALSE(config_has_user_value(raw, "General", "MaxLogs"));
	EXPECT_EQ(config_get_uint(raw, "General", "MaxLogs"), 10u) << "the default shows again";
	EXPECT_STREQ(config_get_string(raw, "Video", "Renderer"), "OpenGL");

	// With neither a user value nor a default, a string reads as null, which callers must tell
	// apart from an empty value, while the other types read as zero or false.
	EXPECT_EQ(config_get_string(raw, "Nope", "Nope"), nullptr);
	EXPECT_EQ(config_get_int(raw, "Nope", "Nope"), 0);
	EXPECT_FALSE(config_get_bool(raw, "Nope", "Nope"));
	EXPECT_EQ(config_get_double(raw, "Nope", "Nope"), 0.0);
}

TEST_F(ConfigFile, NullStringIsAnEmptyUserValue)
{
	config_ptr cfg = open_text("");
	config_set_default_string(cfg.get(), "Stream1", "Key", "default");
	// Null does not remove the key. It is stored as an empty string, which then hides the default.
	config_set_string(cfg.get(), "Stream1", "Key", nullptr);
	EXPECT_TRUE(config_has_user_value(cfg.get(), "Stream1", "Key"));
	EXPECT_STREQ(config_get_string(cfg.get(), "Stream1", "Key"), "");
}

TEST_F(ConfigFile, LineBreaksInValuesCannotAddKeysOrSections)
{
	const std::string file = path("service.ini");
	config_ptr cfg(config_create(file.c_str()));
	config_set_string(cfg.get(), "Login", "idsave", "name\n[Evil]\r\nautologin=true");
	ASSERT_EQ(config_save(cfg.get()), CONFIG_SUCCESS);

	config_t *raw = nullptr;
	ASSERT_EQ(config_open(&raw, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	config_ptr again(raw);
	EXPECT_EQ(config_num_sections(raw), 1u);
	EXPECT_EQ(config_num_keys(raw, "Login"), 1u);
	EXPECT_FALSE(config_has_user_value(raw, "Evil", "autologin"));
	// Each CR or LF turns into one space: the single LF leaves one space before [Evil], the CR LF
	// pair leaves two after it.
	EXPECT_STREQ(config_get_string(raw, "Login", "idsave"), "name [Evil]  autologin=true");
}

TEST_F(ConfigFile, StrayCarriageReturnsSurviveASaveUnchanged)
{
	// "k=\r\r" is a value ending in a lone CR; a save must not change what reads back.
	config_t *raw = nullptr;
	// The CRs at the end of k are all dropped, leaving an empty value, while the CR inside m
	// becomes a space.
	ASSERT_EQ(config_open_string(&raw, "[A]\nk=\r\r\nm=x\ry\n"), CONFIG_SUCCESS);
	config_ptr cfg(raw);
	const std::string first_k = config_get_string(raw, "A", "k");
	const std::string first_m = config_get_string(raw, "A", "m");
	EXPECT_EQ(first_k, "");
	EXPECT_EQ(first_m, "x y");

	const std::string file = path("cr.ini");
	config_t *copy = config_create(file.c_str());
	config_set_string(copy, "A", "k", first_k.c_str());
	config_set_string(copy, "A", "m", first_m.c_str());
	ASSERT_EQ(config_save(copy), CONFIG_SUCCESS);
	config_close(copy);

	// raw can be reused because cfg still owns the first config. The saved copy was closed above,
	// so these values come from the file.
	ASSERT_EQ(config_open(&raw, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	config_ptr again(raw);
	EXPECT_EQ(std::string(config_get_string(raw, "A", "k")), first_k);
	EXPECT_EQ(std::string(config_get_string(raw, "A", "m")), first_m);
}

TEST(ConfigValues, TextReadAsBoolIntUintDouble)
{
	struct row {
		const char *text;
		bool b;
		int64_t i;
		uint64_t u;
		double d;
	};
	// Words give a bool in either case but read as 0 in the number types. Integers stop at the
	// first character that does not fit, so "2.5" gives 2 and "1e3" gives 1. Out of range gives 0:
	// "-1" as unsigned, and the largest uint64 as signed. The bool of a number agrees with its
	// signed reading, which is why that largest value is false.
	const row rows[] = {
		{"true", true, 0, 0, 0.0},
		{"TRUE", true, 0, 0, 0.0},
		{"False", false, 0, 0, 0.0},
		{"1", true, 1, 1, 1.0},
		{"0", false, 0, 0, 0.0},
		{"-1", true, -1, 0, -1.0},
		{"42 ", true, 42, 42, 42.0},
		{"+7", true, 7, 7, 7.0},
		{"2.5", true, 2, 2, 2.5},
		{"1e3", true, 1, 1, 1000.0},
		{"18446744073709551615", false, 0, UINT64_MAX, 18446744073709551615.0},
		{"9223372036854775807", true, INT64_MAX, 9223372036854775807ULL, 9223372036854775807.0},
		{"abc", false, 0, 0, 0.0},
		{"", false, 0, 0, 0.0},
	};

	config_ptr cfg = open_text("");
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		config_set_string(cfg.get(), "S", "k", r.text);
		EXPECT_EQ(config_get_bool(cfg.get(), "S", "k"), r.b);
		EXPECT_EQ(config_get_int(cfg.get(), "S", "k"), r.i);
		EXPECT_EQ(config_get_uint(cfg.get(), "S", "k"), r.u);
		EXPECT_DOUBLE_EQ(config_get_double(cfg.get(), "S", "k"), r.d);
	}
}

TEST(ConfigValues, NumbersWrittenAndReadIndependentOfLocale)
{
	/* A comma-decimal locale must not leak into the file or the parser. */
	std::string old = setlocale(LC_NUMERIC, nullptr);
	// The second locale is tried only if the first is not installed. If both fail, the current
	// locale stays in force.
	bool have_comma_locale = setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8");

	// The value d comes from text and tests the parser; the values set below test the writer.
	config_ptr cfg = open_text("[V]\nd=1.25\n");
	config_set_double(cfg.get(), "V", "a", 0.1);
	config_set_double(cfg.get(), "V", "b", 1.0);
	config_set_double(cfg.get(), "V", "c", -2.5e-7);
	config_set_int(cfg.get(), "V", "i", INT64_MIN);
	config_set_uint(cfg.get(), "V", "u", UINT64_MAX);
	config_set_bool(cfg.get(), "V", "t", true);

	EXPECT_STREQ(config_get_string(cfg.get(), "V", "a"), "0.1");
	EXPECT_STREQ(config_get_string(cfg.get(), "V", "b"), "1");
	EXPECT_STREQ(config_get_string(cfg.get(), "V", "c"), "-2.5e-07");
	EXPECT_STREQ(config_get_string(cfg.get(), "V", "i"), "-9223372036854775808");
	EXPECT_STREQ(config_get_string(cfg.get(), "V", "u"), "18446744073709551615");
	EXPECT_STREQ(config_get_string(cfg.get(), "V", "t"), "true");
	EXPECT_DOUBLE_EQ(config_get_double(cfg.get(), "V", "d"), 1.25);
	EXPECT_EQ(config_get_double(cfg.get(), "V", "a"), 0.1) << "shortest form round-trips exactly";
	EXPECT_EQ(config_get_int(cfg.get(), "V", "i"), INT64_MIN);

	// The locale belongs to the whole process, so it is put back for later tests. The checks above
	// are all EXPECT, so a failed one does not skip this line.
	setlocale(LC_NUMERIC, old.c_str());
	if (!have_comma_locale)
		std::printf("note: no comma-decimal locale installed; numbers were checked in the C locale\n");
}

TEST_F(ConfigFile, OpenModesAndErrors)
{
	const std::string missing = path("missing.ini");
	// A non-null junk pointer, so that the null check below proves a failed open clears the
	// output.
	config_t *raw = reinterpret_cast<config_t *>(0x1);
	EXPECT_EQ(config_open(&raw, missing.c_str(), CONFIG_OPEN_EXISTING), CONFIG_FILENOTFOUND);
	EXPECT_EQ(raw, nullptr);
	EXPECT_FALSE(fs::exists(missing));

	/* A folder cannot be read as a file: an error, not "not found". */
	EXPECT_EQ(config_open(&raw, dir.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_ERROR);
	EXPECT_EQ(raw, nullptr);

	ASSERT_EQ(config_open(&raw, missing.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
	config_ptr cfg(raw);
	EXPECT_EQ(config_num_sections(raw), 0u);
	EXPECT_FALSE(fs::exists(missing)) << "opening never writes";
	config_set_string(raw, "Login", "password", "secret");
	ASSERT_EQ(config_save(raw), CONFIG_SUCCESS);
	struct stat st;
	ASSERT_EQ(stat(missing.c_str(), &st), 0);
	// The mask drops the file type bits. 0600 lets only the owner read and write.
	EXPECT_EQ(st.st_mode & 0777, 0600u) << "new files may hold secrets";

	config_ptr no_file = open_text("[A]\nb=c\n");
	EXPECT_EQ(config_save(no_file.get()), CONFIG_ERROR);
	EXPECT_EQ(config_save_safe(no_file.get(), "tmp", "bak"), CONFIG_ERROR);

	// The folder is missing. Creating the config and setting a value do not touch the disk, so the
	// error appears at the save, which does not create folders.
	config_ptr bad_dir(config_create(path("no-such-dir/x.ini").c_str()));
	config_set_int(bad_dir.get(), "A", "b", 1);
	EXPECT_EQ(config_save(bad_dir.get()), CONFIG_ERROR);
	EXPECT_EQ(config_save_safe(bad_dir.get(), "tmp", "bak"), CONFIG_ERROR);
}

TEST_F(ConfigFile, SafeSaveKeepsBackupAndSurvivesAFailedRename)
{
	const std::string file = path("basic.ini");
	write(file, "[Output]\nMode=Simple\n");

	config_t *raw = nullptr;
	ASSERT_EQ(config_open(&raw, file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	config_ptr cfg(raw);

	config_set_string(raw, "Output", "Mode", "Advanced");
	// The two names are extensions added to the file's own name, giving basic.ini.tmp and
	// basic.ini.bak. The backup holds the content from before this save.
	ASSERT_EQ(config_save_safe(raw, "tmp", "bak"), CONFIG_SUCCESS);
	EXPECT_EQ(read(file), "[Output]\nMode=Advanced\n");
	EXPECT_EQ(read(file + ".bak"), "[Output]\nMode=Simple\n");
	EXPECT_FALSE(fs::exists(file + ".tmp"));

	config_set_string(raw, "Output", "Mode", "Broken");
	// Makes the step that renames the temporary file fail. The file must keep "Advanced", the
	// backup must still hold "Simple" and not the newer text, and no temporary file may be left.
	os_set_safe_write_fault(OS_SAFE_WRITE_RENAME_TEMP);
	EXPECT_EQ(config_save_safe(raw, "tmp", "bak"), CONFIG_ERROR);
	os_set_safe_write_fault(OS_SAFE_WRITE_NO_FAULT);
	EXPECT_EQ(read(file), "[Output]\nMode=Advanced\n");
	EXPECT_EQ(read(file + ".bak"), "[Output]\nMode=Simple\n");
	EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST(ConfigConcurrency, ReadersSeeConsistentValuesWhileAWriterRuns)
{
	constexpr int writes = 10000;
	config_ptr cfg = open_text("[Fixed]\nname=steady\n");
	// A read before the writer's first set returns this -1, which equals the readers' starting
	// value and so passes the order check.
	config_set_default_int(cfg.get(), "Live", "counter", -1);
	std::atomic<bool> done{false};
	std::atomic<int> failures{0};

	std::thread writer([&] {
		for (int i = 0; i < writes; i++) {
			config_set_int(cfg.get(), "Live", "counter", i);
			config_set_bool(cfg.get(), "Live", "flag", i & 1);
			// Removing the flag now and then makes the readers meet a key that comes and goes. The
			// counter stays, so the section Live is not emptied.
			if (i % 1000 == 0)
				config_remove_value(cfg.get(), "Live", "flag");
		}
		done = true;
	});

	std::vector<std::thread> readers;
	for (int r = 0; r < 3; r++) {
		readers.emplace_back([&] {
			int64_t last = -1;
			while (!done) {
				int64_t v = config_get_int(cfg.get(), "Live", "counter");
				// The writer only counts up from 0 to 9999, so a value below the last one read, or
				// 10000 and above, would be stale or torn.
				if (v < last || v >= writes)
					failures++;
				last = v;
				config_get_bool(cfg.get(), "Live", "flag");
				// The writer does not touch this section, so the returned text must stay readable
				// and unchanged while other keys are modified.
				if (strcmp(config_get_string(cfg.get(), "Fixed", "name"), "steady") != 0)
					failures++;
				// The count is read again on each pass. Sections are added but not removed here,
				// so an index below the count must still name one.
				for (size_t s = 0; s < config_num_sections(cfg.get()); s++) {
					if (!config_get_section(cfg.get(), s))
						failures++;
				}
			}
		});
	}

	// The writer sets done as its last act, which lets the readers leave their loops. All threads
	// use cfg and the counters by reference, so they must be joined before these go out of scope.
	writer.join();
	for (auto &t : readers)
		t.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(config_get_int(cfg.get(), "Live", "counter"), writes - 1);
}
