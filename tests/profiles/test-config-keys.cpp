/* The key tables of the configuration files: the defaults each registers (compared with those the studio registered
 * before the tables, captured into tests/profiles/data/defaults-*.ini), and a basic.ini of the last release read
 * through the table's keys. */

#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/tavix-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the key tables of the configuration files from two sides: the defaults they register and
// their ability to read older files. The table macros are expanded into arrays of section and name
// pairs, which drive both the dump of defaults and the search for unknown keys. The default tests
// start from empty in-memory configs, register groups into them and compare the dump with captured
// text. The old-file tests load a saved ini first, register defaults on top and then read through
// the typed keys, so a stored value has to win over a default.
struct KeysTableEntry {
	const char *section;
	const char *name;
};

// Each table macro takes three macros and applies them to its rows: keys without a default, keys
// with a fixed value and keys whose default comes from a field of Defaults. All three reduce a row
// to the same pair here. The trailing comma lets the rows chain inside the braces, and Section is
// turned into text while Name is used as it stands.
#define TEST_KEY(Section, Id, Name, Kind) {#Section, Name},
#define TEST_DEF(Group, Section, Id, Name, Kind, Value) {#Section, Name},
#define TEST_RUN(Group, Section, Id, Name, Kind, Field) {#Section, Name},
const std::vector<KeysTableEntry> basicKeys = {TAVIX_BASIC_INI_KEYS(TEST_KEY, TEST_DEF, TEST_RUN)};
const std::vector<KeysTableEntry> userKeys = {TAVIX_USER_INI_KEYS(TEST_KEY, TEST_DEF, TEST_RUN)};
const std::vector<KeysTableEntry> globalKeys = {TAVIX_GLOBAL_INI_KEYS(TEST_KEY, TEST_DEF, TEST_RUN)};
const std::vector<KeysTableEntry> tavixKeys = {TAVIX_TAVIX_INI_KEYS(TEST_KEY, TEST_DEF, TEST_RUN)};
#undef TEST_KEY
#undef TEST_DEF
#undef TEST_RUN

// Owns one config, opened from empty text and closed on destruction. A test that loads other text
// has to close the first handle and put the new one in the same field, so that the destructor
// closes exactly the handle in use. Don't copy it: both copies would close the same pointer.
struct KeysTestConfig {
	config_t *config = nullptr;
	KeysTestConfig() { config_open_string(&config, ""); }
	~KeysTestConfig() { config_close(config); }
};

/* The defaults of a file as "[Section]" blocks of "key=value" lines, sections and keys sorted. */
std::string DumpTableDefaults(config_t *config, const std::vector<KeysTableEntry> &keys)
{
	// The set sorts by section and then by name, so the dump doesn't depend on the order of rows
	// in the table, and a key listed twice is printed once.
	std::set<std::pair<std::string, std::string>> registered;
	for (const KeysTableEntry &key : keys)
		if (config_has_default_value(config, key.section, key.name))
			registered.insert({key.section, key.name});
	std::string out, last;
	for (const auto &[section, name] : registered) {
		// A header is written when the section changes, with a blank line before it except for the
		// first. Keys x=1 and y=2 in A and z=3 in B give "[A]", "x=1", "y=2", an empty line,
		// "[B]", "z=3". The captured files need exactly this layout.
		if (section != last)
			out += (last.empty() ? "[" : "\n[") + section + "]\n";
		last = section;
		const char *value = config_get_string(config, section.c_str(), name.c_str());
		// A null value is printed as "key=", because adding a null pointer to a std::string is
		// undefined.
		out += name + "=" + (value ? value : "") + "\n";
	}
	return out;
}

std::string ReadKeysData(const char *name)
{
	QFile file(QStringLiteral(SUITE_SOURCE_DIR "/data/") + QString::fromUtf8(name));
	// A fatal ASSERT can't be used in a function that returns a value. A file that doesn't open is
	// therefore recorded as a failure and the caller goes on with empty text.
	EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
	return file.readAll().toStdString();
}

} // namespace

TEST(ConfigKeys, DefaultsAreThoseRegisteredBeforeTheTables)
{
	/* The run-time values the capture was made with. */
	basic_ini::Defaults basic;
	basic.videoFolder = "/home/host/Videos";
	basic.baseCX = 1920;
	basic.baseCY = 1080;
	basic.outputCX = 1280;
	basic.outputCY = 720;
	basic.monitoringDeviceName = "Default device";
	basic.simpleEncoder = "nvenc";
	basic.aacEncoder = "ffmpeg_aac";
	user_ini::Defaults user;
	user.untitled = "Untitled";
	global_ini::Defaults global;
	global.configRoot = "/home/host/.config/tavixlive";

	// One config per file, so that equal section names in different files can't mix.
	KeysTestConfig basicIni, userIni, globalIni, tavixIni;
	basic_ini::RegisterDefaults(basicIni.config, basic_ini::Group::Profile, basic);
	basic_ini::RegisterDefaults(basicIni.config, basic_ini::Group::Encoders, basic);
	user_ini::RegisterDefaults(userIni.config, user_ini::Group::Names, user);
	user_ini::RegisterDefaults(userIni.config, user_ini::Group::General, user);
	global_ini::RegisterDefaults(globalIni.config, global_ini::Group::Global, global);
	tavix_ini::RegisterDefaults(tavixIni.config, tavix_ini::Group::Service);
	tavix_ini::RegisterDefaults(tavixIni.config, tavix_ini::Group::Assets);

	const struct {
		const char *file;
		config_t *config;
		// Refers to the arrays at namespace scope, which outlive the test, so no table is copied.
		const std::vector<KeysTableEntry> &keys;
	} files[] = {
		{"defaults-basic.ini", basicIni.config, basicKeys},
		{"defaults-user.ini", userIni.config, userKeys},
		{"defaults-global.ini", globalIni.config, globalKeys},
		{"defaults-tavix.ini", tavixIni.config, tavixKeys},
	};
	// The whole dump is compared as text, so a missing, additional or changed default among the
	// table's keys fails. When a default changes on purpose, the captured file has to change with
	// it.
	for (const auto &file : files)
		EXPECT_EQ(DumpTableDefaults(file.config, file.keys), ReadKeysData(file.file)) << file.file;

	/* Nothing is written to the files: a default is never a user value. */
	for (const auto &file : files)
		EXPECT_EQ(config_num_sections(file.config), 0u) << file.file;
}

TEST(ConfigKeys, GroupsRegisterOnlyTheirOwnDefaults)
{
	/* The encoders' defaults come once the encoder modules are loaded, after the profile's. */
	KeysTestConfig ini;
	// The braces pass a Defaults with no run-time values filled in. Only the Profile group is
	// registered, so StreamEncoder, which belongs to the encoders' defaults, must still be without
	// one.
	basic_ini::RegisterDefaults(ini.config, basic_ini::Group::Profile, {});
	EXPECT_FALSE(cfg::has_default_value(ini.config, basic_ini::SimpleOutput::StreamEncoder));
	EXPECT_TRUE(cfg::has_default_value(ini.config, basic_ini::SimpleOutput::VBitrate));
	/* A run-time text that is not known registers no default rather than an empty one. */
	EXPECT_FALSE(cfg::has_default_value(ini.config, basic_ini::SimpleOutput::FilePath));

	KeysTestConfig global;
	global_ini::RegisterDefaults(global.config, global_ini::Group::Global, {});
	// The path has no default while configRoot is not given, but the fixed value of MaxLogs is
	// registered all the same.
	EXPECT_FALSE(cfg::has_default_value(global.config, global_ini::Locations::Profiles));
	EXPECT_EQ(cfg::get_uint(global.config, global_ini::General::MaxLogs), 10u);
}

TEST(ConfigKeys, LastReleaseBasicIniReadsTheSame)
{
	KeysTestConfig ini;
	// The constructor has already opened an empty config. It is closed and the pointer cleared
	// before the old file's text is opened into the same field.
	config_close(ini.config);
	ini.config = nullptr;
	const std::string text = ReadKeysData("basic-last-release.ini");
	// Fatal, since every later check reads through this handle.
	ASSERT_EQ(config_open_string(&ini.config, text.c_str()), CONFIG_SUCCESS);
	basic_ini::Defaults defaults;
	defaults.videoFolder = "/home/host/Videos";
	defaults.baseCX = 1920;
	defaults.baseCY = 1080;
	defaults.outputCX = 1280;
	defaults.outputCY = 720;
	basic_ini::RegisterDefaults(ini.config, basic_ini::Group::Profile, defaults);

	/* Every key of the old file is a key of the table. */
	std::set<std::pair<std::string, std::string>> known;
	// Collects the pairs once, so that each key found in the file is a simple lookup.
	for (const KeysTableEntry &key : basicKeys)
		known.insert({key.section, key.name});
	// Walks what the file really holds rather than the table. A key dropped from the table or
	// renamed in it shows up here, even when no value check below mentions it.
	for (size_t s = 0; s < config_num_sections(ini.config); s++) {
		const char *section = config_get_section(ini.config, s);
		for (size_t k = 0; k < config_num_keys(ini.config, section); k++) {
			const char *name = config_get_key(ini.config, section, k);
			EXPECT_TRUE(known.count({section, name})) << section << "/" << name;
		}
	}

	using namespace basic_ini;
	EXPECT_STREQ(cfg::get_string(ini.config, Output::Mode), "Advanced");
	EXPECT_EQ(cfg::get_uint(ini.config, SimpleOutput::VBitrate), 6000u);
	EXPECT_EQ(cfg::get_int(ini.config, SimpleOutput::ABitrate), 192);
	// The folder name is not ASCII, so this also checks that UTF-8 text comes through unchanged.
	EXPECT_STREQ(cfg::get_string(ini.config, SimpleOutput::FilePath), "/home/host/녹화");
	// The registered defaults are 1280 by 720 for the output and 1920 for the base width. Reading
	// 1920, 1080 and 2560 shows that the file's values win even though the defaults were
	// registered after loading.
	EXPECT_EQ(cfg::get_uint(ini.config, Video::OutputCX), 1920u);
	EXPECT_EQ(cfg::get_uint(ini.config, Video::OutputCY), 1080u);
	EXPECT_EQ(cfg::get_uint(ini.config, Video::BaseCX), 2560u);
	EXPECT_EQ(cfg::get_uint(ini.config, Video::FPSNum), 30000u);
	EXPECT_STREQ(cfg::get_string(ini.config, Video::ColorRange), "Full");
	EXPECT_DOUBLE_EQ(cfg::get_double(ini.config, Audio::MeterDecayRate), 8.57);
	EXPECT_FALSE(cfg::get_bool(ini.config, Output::Reconnect));
	EXPECT_EQ(cfg::get_int(ini.config, Output::RetryDelay), 7);
	EXPECT_EQ(cfg::get_uint(ini.config, AdvOut::FFAudioMixes), 3u);
	EXPECT_EQ(cfg::get_uint(ini.config, AdvOut::Track2Bitrate), 320u);
	/* What the old file leaves out reads its default. */
	EXPECT_EQ(cfg::get_uint(ini.config, AdvOut::Track3Bitrate), 160u);
	EXPECT_STREQ(cfg::get_string(ini.config, SimpleOutput::NVENCPreset2), "p5");
	// This default comes from the videoFolder given above, whereas the simple output's path was
	// read from the file.
	EXPECT_STREQ(cfg::get_string(ini.config, AdvOut::FFFilePath), "/home/host/Videos");
	EXPECT_TRUE(cfg::get_bool(ini.config, Output::DelayPreserve));
}

TEST(ConfigKeys, LastReleaseUserAndServiceFilesReadTheSame)
{
	/* Keys chosen at run time stay out of the tables: the accessibility colours by name. */
	auto dynamic = [](const std::string &section, const std::string &name) {
		// Exempts only the keys of Accessibility other than the two fixed ones. ("Accessibility",
		// "ColorPreset") gives false and so must be in the table.
		return section == "Accessibility" && name != "ColorPreset" && name != "OverrideColors";
	};
	const struct {
		const char *file;
		const std::vector<KeysTableEntry> &keys;
	} files[] = {{"user-last-release.ini", userKeys}, {"tavix-last-release.ini", tavixKeys}};
	// The first half only checks that each stored key is known; the values are read in the second
	// half from freshly loaded configs.
	for (const auto &file : files) {
		KeysTestConfig ini;
		config_close(ini.config);
		ini.config = nullptr;
		const std::string text = ReadKeysData(file.file);
		// Fatal for the whole test, not just for this file: the second file is then not tried.
		ASSERT_EQ(config_open_string(&ini.config, text.c_str()), CONFIG_SUCCESS) << file.file;
		std::set<std::pair<std::string, std::string>> known;
		for (const KeysTableEntry &key : file.keys)
			known.insert({key.section, key.name});
		for (size_t s = 0; s < config_num_sections(ini.config); s++) {
			const char *section = config_get_section(ini.config, s);
			for (size_t k = 0; k < config_num_keys(ini.config, section); k++) {
				const char *name = config_get_key(ini.config, section, k);
				EXPECT_TRUE(known.count({section, name}) || dynamic(section, name))
					<< file.file << ": " << section << "/" << name;
			}
		}
	}

	KeysTestConfig user;
	config_close(user.config);
	user.config = nullptr;
	// The temporary string lives until the end of the full expression, so its text stays valid
	// during the call.
	ASSERT_EQ(config_open_string(&user.config, ReadKeysData("user-last-release.ini").c_str()), CONFIG_SUCCESS);
	// Only the General group is registered, so the profile name below has to come from the file
	// and not from a default of the Names group.
	user_ini::RegisterDefaults(user.config, user_ini::Group::General);
	EXPECT_STREQ(cfg::get_string(user.config, user_ini::Basic::Profile), "저녁 방송");
	EXPECT_FALSE(cfg::get_bool(user.config, user_ini::Basic::ConfigOnNewProfile));
	EXPECT_FALSE(cfg::get_bool(user.config, user_ini::General::ConfirmOnExit));
	EXPECT_FALSE(cfg::get_bool(user.config, user_ini::General::Pre24_1Defaults));
	EXPECT_DOUBLE_EQ(cfg::get_double(user.config, user_ini::BasicWindow::SnapDistance), 4.5);
	EXPECT_EQ(cfg::get_int(user.config, user_ini::BasicWindow::MultiviewLayout), 2);
	EXPECT_FALSE(cfg::get_bool(user.config, user_ini::BasicWindow::PreviewEnabled));
	/* Not in the old file: its default. */
	EXPECT_TRUE(cfg::get_bool(user.config, user_ini::BasicWindow::ShowStatusBar));

	KeysTestConfig tavix;
	config_close(tavix.config);
	tavix.config = nullptr;
	ASSERT_EQ(config_open_string(&tavix.config, ReadKeysData("tavix-last-release.ini").c_str()), CONFIG_SUCCESS);
	// Registered after loading, as with the other files, so the checks below also show that stored
	// values survive it.
	tavix_ini::RegisterDefaults(tavix.config, tavix_ini::Group::Service);
	EXPECT_EQ(cfg::get_int(tavix.config, tavix_ini::Service::RequestTimeoutMs), 20000);
	EXPECT_EQ(cfg::get_int(tavix.config, tavix_ini::Service::RequestDeadlineMs), 60000);
	EXPECT_STREQ(cfg::get_string(tavix.config, tavix_ini::Service::CaFile), "/etc/tavix/ca.pem");
}
