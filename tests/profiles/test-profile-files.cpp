/* Profile import and export (file sets, refusals, permissions), the per-profile encoder defaults and the
 * replacement of unavailable simple-mode encoders, and the active basic.ini as another ini reader sees it. */

#include "profiles-fixture.hpp"

#include <zoz-encoder.h>
#include <util/config-file.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <map>

using namespace profilestest;

namespace {

// Checks how profiles travel in and out of the profiles folder and which encoders a profile ends
// up with. Import and export run against a temporary folder outside the profiles, and the tests
// look at the copied files, their permissions, the catalogue and the menu. The encoder cases
// register fake encoder types, store a choice in the active config, run InitProfileEncoderDefaults
// and compare both the config in memory and the file on disk. The last test saves a profile and
// has Python's configparser read it back.
const char *FakeEncoderName(void *typeData)
{
	return static_cast<const char *>(typeData);
}

// Returns null, so no encoder instance comes out of this type; the tests only need the type to be
// registered.
void *FakeEncoderCreate(zoz_data_t *, zoz_encoder_t *)
{
	return nullptr;
}

void FakeEncoderDestroy(void *) {}

size_t FakeEncoderFrameSize(void *)
{
	return 1024;
}

bool FakeEncoderEncode(void *, struct encoder_frame *, struct encoder_packet *, bool *)
{
	return false;
}

/* Registers an encoder type under `id` that only has to exist. */
void RegisterFakeEncoder(const char *id, enum zoz_encoder_type type, const char *codec)
{
	// Zeroed first, so that callbacks not set below are null.
	zoz_encoder_info info = {};
	info.id = id;
	info.type = type;
	info.codec = codec;
	// Points at the same text as the id, which FakeEncoderName hands back as the display name. The
	// text must therefore outlive this call; the callers pass string literals. The cast is needed
	// because type_data is not const.
	info.type_data = (void *)id;
	info.get_name = FakeEncoderName;
	info.create = FakeEncoderCreate;
	info.destroy = FakeEncoderDestroy;
	info.encode = FakeEncoderEncode;
	if (type == ZOZ_ENCODER_AUDIO)
		info.get_frame_size = FakeEncoderFrameSize;
	zoz_register_encoder(&info);
}

// Reads the effective value, so a registered default counts as well as a stored one: the "plain"
// case stores no encoder and still reads "x264". A missing value becomes an empty string.
std::string Stored(config_t *config, const char *section, const char *key)
{
	const char *value = config_get_string(config, section, key);
	return value ? value : "";
}

} // namespace

class ProfileFilesTest : public ProfilesTest {
protected:
	/* A folder to import from, named `name`, holding the given files with their texts. */
	std::string MakeSource(const char *name, const std::map<std::string, std::string> &files)
	{
		std::string folder = (outside.path() + "/" + name).toStdString();
		fs::create_directories(folder);
		for (const auto &[file, text] : files)
			WriteTextFile(QString::fromStdString(folder + "/" + file), QByteArray::fromStdString(text));
		return folder;
	}

	// A new folder for each test, removed with the fixture.
	QTemporaryDir outside;
};

TEST_F(ProfileFilesTest, ImportCarriesOnlyTheProfileFileSet)
{
	std::string source = MakeSource("Imported", {{"basic.ini", "[General]\nName=Fancy\n"},
						     {"service.json", "{\"settings\":{\"key\":\"k\"}}"},
						     {"recordEncoder.json", "{}"},
						     {"notes.txt", "left behind"}});
	// Drops the events of the start-up, so that the check at the end sees only those of the
	// import.
	events.clear();
	ASSERT_TRUE(main->ImportProfile(QString::fromStdString(source)));

	EXPECT_EQ(FilesIn(ProfileFolder("Imported")),
		  (std::vector<std::string>{"basic.ini", "recordEncoder.json", "service.json"}));
	EXPECT_EQ(Permissions(ProfileFolder("Imported")), 0700u);
	EXPECT_EQ(Permissions(ProfileFolder("Imported") + "/service.json"), 0600u);
	// The catalogue is keyed by the name inside basic.ini, while the folder keeps the name of the
	// source folder.
	ASSERT_EQ(main->profiles.count("Fancy"), 1u);
	EXPECT_EQ(main->profiles.at("Fancy").directoryName, "Imported");
	EXPECT_EQ(MenuEntries(), (QStringList{"Fancy", "Untitled"}));
	// Importing adds a profile without switching to it.
	EXPECT_EQ(CurrentSetting("Profile"), "Untitled");
	EXPECT_TRUE(events.empty());
}

TEST_F(ProfileFilesTest, ImportRefusals)
{
	// The folder name clashes with the existing profile's folder even though the name inside the
	// ini differs, so the folder alone decides this refusal.
	std::string existing = MakeSource("Untitled", {{"basic.ini", "[General]\nName=Different\n"}});
	std::string missing = MakeSource("NoIni", {{"service.json", "{}"}});

	struct Case {
		std::string folder;
		int boxes;
		const char *logged;
	};
	// A missing basic.ini is only logged, while the other refusals show one box each. A null text
	// means that no log message is checked.
	const Case cases[] = {
		{existing, 1, nullptr},
		{missing, 0, "necessary file 'basic.ini' not found"},
		{"/", 1, "Cannot import a profile from folder '/'"},
		{".", 1, "Cannot import a profile from folder '.'"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.folder);
		// Log and answerer are made anew for each row, so the counts and messages of earlier rows
		// don't carry over.
		LogCapture log;
		dockstest::BoxAnswerer answerer(QTStr("OK"));
		EXPECT_FALSE(main->ImportProfile(QString::fromStdString(c.folder)));
		EXPECT_EQ(answerer.asked, c.boxes);
		if (c.logged) {
			EXPECT_TRUE(log.Contains(c.logged));
		}
		/* Nothing is left in the profiles folder, so a second try meets the same answer. */
		EXPECT_EQ(FilesIn(ProfilesFolder().toStdString()), std::vector<std::string>{"Untitled"});
		EXPECT_EQ(MenuEntries(), QStringList{"Untitled"});
	}
}

TEST_F(ProfileFilesTest, ImportingADuplicateNameKeepsOneEntry)
{
	std::string source = MakeSource("Twin", {{"basic.ini", "[General]\nName=Untitled\n"}});
	ASSERT_TRUE(main->ImportProfile(QString::fromStdString(source)));
	// The folder is copied even though its profile name is already taken; only the catalogue and
	// the menu stay at one entry.
	EXPECT_TRUE(fs::exists(ProfileFolder("Twin") + "/basic.ini"));
	EXPECT_EQ(MenuEntries(), QStringList{"Untitled"});
	EXPECT_EQ(main->profiles.size(), 1u);
}

TEST_F(ProfileFilesTest, ExportCopiesPresentFilesAndOverwrites)
{
	std::string profile = ProfileFolder("Untitled");
	WriteTextFile(QString::fromStdString(profile + "/service.json"), "{\"first\":1}");
	WriteTextFile(QString::fromStdString(profile + "/streamEncoder.json"), "{}");
	WriteTextFile(QString::fromStdString(profile + "/notes.txt"), "not exported");

	ASSERT_TRUE(main->ExportProfile(outside.path()));
	// The export goes into a folder named after the profile, below the one passed in.
	std::string target = (outside.path() + "/Untitled").toStdString();
	EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"basic.ini", "service.json", "streamEncoder.json"}));
	EXPECT_EQ(Permissions(target), 0700u);
	for (const char *file : {"basic.ini", "service.json", "streamEncoder.json"})
		EXPECT_EQ(Permissions(target + "/" + file), 0600u) << file;

	WriteTextFile(QString::fromStdString(profile + "/service.json"), "{\"second\":2}");
	ASSERT_TRUE(main->ExportProfile(outside.path()));
	EXPECT_EQ(ReadTextFile(QString::fromStdString(target + "/service.json")), "{\"second\":2}");

	/* The export is a valid import source. */
	main->RenameCurrentProfile("Renamed");
	// The rename has freed the folder name "Untitled"; without it the import would be refused as a
	// clash, as in ImportRefusals.
	ASSERT_TRUE(main->ImportProfile(QString::fromStdString(target)));
	EXPECT_EQ(main->profiles.at("Untitled").directoryName, "Untitled");
	EXPECT_EQ(ReadTextFile(QString::fromStdString(ProfileFolder("Untitled") + "/service.json")), "{\"second\":2}");
}

// One row of the encoder table. A null storedStream leaves the config untouched, so the defaults
// are read. Otherwise the value is stored for both streaming and recording, and both must end up
// as expectedStream. The saved flag tells whether that result must also be found in the file.
struct EncoderCase {
	const char *label;
	std::vector<const char *> registered;
	bool pre23;
	const char *storedStream;
	const char *expectedStream;
	const char *expectedAudio;
	bool saved;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const EncoderCase &c, std::ostream *os)
{
	*os << c.label;
}

class EncoderDefaultsTest : public ProfilesTest, public testing::WithParamInterface<EncoderCase> {};

TEST_P(EncoderDefaultsTest, DefaultsAndReplacement)
{
	const EncoderCase &c = GetParam();
	// Several cases with an empty list expect encoders registered by earlier cases to be gone, so
	// registrations must not carry over from one case to the next.
	for (const char *id : c.registered) {
		// Tells audio from video by the id alone. Both spellings are needed, for "CoreAudio_AAC"
		// and "libfdk_aac"; an id with neither, such as "ffmpeg_nvenc", is registered as a video
		// encoder.
		bool audio = strstr(id, "AAC") || strstr(id, "aac");
		RegisterFakeEncoder(id, audio ? ZOZ_ENCODER_AUDIO : ZOZ_ENCODER_VIDEO, audio ? "aac" : "h264");
	}
	// Has to be set before the defaults are worked out: with it on, x264 stays the default even
	// when "ffmpeg_nvenc" is registered.
	config_set_bool(App()->GetUserConfig(), "General", "Pre23Defaults", c.pre23);

	config_t *config = main->Config();
	std::string ini = main->GetCurrentProfile().profileFile;
	if (c.storedStream) {
		// Changes the config in memory only, so the line can reach the disk only if
		// InitProfileEncoderDefaults saves.
		config_set_string(config, "SimpleOutput", "StreamEncoder", c.storedStream);
		config_set_string(config, "SimpleOutput", "RecEncoder", c.storedStream);
	}

	main->InitProfileEncoderDefaults();
	EXPECT_EQ(Stored(config, "SimpleOutput", "StreamEncoder"), c.expectedStream);
	EXPECT_EQ(Stored(config, "SimpleOutput", "RecEncoder"), c.expectedStream);
	EXPECT_EQ(Stored(config, "AdvOut", "AudioEncoder"), c.expectedAudio);
	EXPECT_EQ(Stored(config, "AdvOut", "RecAudioEncoder"), c.expectedAudio);

	/* Only a replacement writes the file. */
	QByteArray onDisk = ReadTextFile(QString::fromStdString(ini));
	EXPECT_EQ(onDisk.contains(QByteArray("StreamEncoder=") + c.expectedStream), c.saved) << onDisk.constData();
}

// In "av1gone" the stored "nvenc_av1" has no encoder behind it, so it becomes "x264" and the file
// is saved; in "av1kept" the registered "ffmpeg_nvenc" keeps it and nothing is written.
// "nvenc_hevc" is replaced even with "ffmpeg_nvenc" present. For audio, "CoreAudio_AAC" wins over
// "libfdk_aac", which wins over "ffmpeg_aac". The labels become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
	Table, EncoderDefaultsTest,
	testing::Values(
		EncoderCase{"plain", {}, false, nullptr, "x264", "ffmpeg_aac", false},
		EncoderCase{"nvenc", {"ffmpeg_nvenc"}, false, nullptr, "nvenc", "ffmpeg_aac", false},
		EncoderCase{"pre23", {"ffmpeg_nvenc"}, true, nullptr, "x264", "ffmpeg_aac", false},
		EncoderCase{"av1kept", {"ffmpeg_nvenc"}, false, "nvenc_av1", "nvenc_av1", "ffmpeg_aac", false},
		EncoderCase{"av1gone", {}, false, "nvenc_av1", "x264", "ffmpeg_aac", true},
		EncoderCase{"qsvgone", {}, false, "qsv", "x264", "ffmpeg_aac", true},
		EncoderCase{"qsvkept", {"zoz_qsv11"}, false, "qsv", "qsv", "ffmpeg_aac", false},
		EncoderCase{"hevcgone", {"ffmpeg_nvenc"}, false, "nvenc_hevc", "x264", "ffmpeg_aac", true},
		EncoderCase{"lowcpu", {}, false, "x264_lowcpu", "x264_lowcpu", "ffmpeg_aac", false},
		EncoderCase{"fdk", {"libfdk_aac"}, false, nullptr, "x264", "libfdk_aac", false},
		EncoderCase{
			"coreaudio", {"libfdk_aac", "CoreAudio_AAC"}, false, nullptr, "x264", "CoreAudio_AAC", false}),
	[](const testing::TestParamInfo<EncoderCase> &info) { return std::string(info.param.label); });

TEST_F(ProfileFilesTest, ActiveBasicIniReadsBackWithConfigparser)
{
	ASSERT_TRUE(main->CreateNewProfile("Py Profile"));
	config_t *config = main->Config();
	// No fake QSV encoder is registered here, so the next call replaces this with "x264", which
	// the script must then print.
	config_set_string(config, "SimpleOutput", "StreamEncoder", "qsv");
	main->InitProfileEncoderDefaults();
	config_set_string(config, "Output", "FilenameFormatting", "%CCYY-%MM %hh");
	config_save_safe(config, "tmp", nullptr);

	std::string ini = main->GetCurrentProfile().profileFile;
	EXPECT_EQ(ini, ProfileFolder("Py_Profile") + "/basic.ini");
	// Interpolation is off because the filename format contains percent signs that configparser
	// would try to expand, and optionxform is replaced because it lower-cases keys by default. The
	// width is only tested for being positive, so the output doesn't depend on its exact value.
	const char *script = "import configparser, sys\n"
			     "p = configparser.ConfigParser(interpolation=None)\n"
			     "p.optionxform = str\n"
			     "p.read(sys.argv[1], encoding='utf-8')\n"
			     "print(p['General']['Name'])\n"
			     "print(p['SimpleOutput']['StreamEncoder'])\n"
			     "print(p['Output']['FilenameFormatting'])\n"
			     "print(int(p['Video']['BaseCX']) > 0)\n";
	QProcess python;
	python.start("python3", {"-c", script, QString::fromStdString(ini)});
	// Needs python3 on the path and allows it 30 seconds.
	ASSERT_TRUE(python.waitForFinished(30000));
	EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
	// Skipping empty parts drops the one after the last newline.
	EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
		  (QStringList{"Py Profile", "x264", "%CCYY-%MM %hh", "True"}));
}
