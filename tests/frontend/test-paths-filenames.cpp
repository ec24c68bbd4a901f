/*
 * Checks the helpers that build file names and paths: version and date texts, container
 * extensions, prefixes, and names that avoid existing files. Most of them are plain text functions
 * run through tables of inputs and results. Those that look at the disk get a temporary folder,
 * where files are created between calls to force a clash.
 */
#include "app-test-util.hpp"

#include "util/file-names.hpp"

#include <util/platform.h>

#include <zoz.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>

TEST(FileNames, VersionAndDateTexts)
{
	EXPECT_EQ(GetAppVersionString(false), zoz_get_version_string());
	EXPECT_EQ(GetAppVersionString(true), std::string(zoz_get_version_string()) + " (64-bit, linux)");
	// Only the date and the comma are checked; the form of the time is left open.
	EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d, ")
			    .match(QString::fromStdString(CurrentDateTimeString()))
			    .hasMatch());
}

TEST(FileNames, ContainerExtensionsAndInvalidCharacters)
{
	// A container without an entry of its own passes through unchanged. Case matters, so "MP4"
	// stays in capitals.
	const std::pair<const char *, const char *> containers[] = {
		{"fragmented_mp4", "mp4"},
		{"hybrid_mp4", "mp4"},
		{"fragmented_mov", "mov"},
		{"hls", "m3u8"},
		{"mpegts", "ts"},
		{"mkv", "mkv"},
		{"MP4", "MP4"},
	};
	for (const auto &[container, ext] : containers)
		EXPECT_EQ(ContainerFileExtension(container), ext) << container;

	// The backslash becomes a folder separator; the other characters become underscores.
	std::string path = "a\\b*c?d\"e|f:g>h<i";
	ReplaceInvalidPathChars(path);
	EXPECT_EQ(path, "a/b_c_d_e_f_g_h_i");
}

TEST(FileNames, PrefixAndSuffix)
{
	struct Case {
		// The prefix goes after the last slash, so "rec/%hh:%mm" gives "rec/A %hh_%mm", but a
		// slash in first place does not count as a folder. A blank is added only where the part
		// does not bring its own, and null or empty means no part.
		const char *pattern, *prefix, *suffix, *result;
	} cases[] = {
		{"%CCYY-%MM-%DD %hh-%mm-%ss", "Replay", "End", "Replay %CCYY-%MM-%DD %hh-%mm-%ss End"},
		{"rec/%hh:%mm", "A", nullptr, "rec/A %hh_%mm"},
		{"a\\b/c", "P", nullptr, "a/b/P c"},
		{"/x", "P", nullptr, "P /x"},
		{"x", "P ", " S", "P x S"},
		{"x", "", "", "x"},
		{"x", nullptr, "S", "x S"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(AddFilenamePrefixSuffix(c.pattern, c.prefix, c.suffix), c.result) << c.pattern;
}

TEST(FileNames, FindBestFilenameNeverOverwrites)
{
	QTemporaryDir tmp;
	QString dir = tmp.path() + "/v.d";
	for (const char *name : {"x.mkv", "x (2).mkv", "y.mkv", "noext", "noext (2)", ".hidden"})
		WriteTextFile(dir + "/" + name, "data");

	struct Case {
		const char *name;
		// Picks the form of the counter: "_2" instead of " (2)".
		bool noSpace;
		const char *result;
	} cases[] = {
		{"free.mkv", false, "free.mkv"},
		{"x.mkv", false, "x (3).mkv"},
		{"y.mkv", true, "y_2.mkv"},
		{"y.mkv", false, "y (2).mkv"},
		/* No extension: the counter goes at the end (the dot of the folder "v.d" is not an extension). */
		{"noext", false, "noext (3)"},
		{"noext", true, "noext_2"},
		{".hidden", false, ".hidden (2)"},
	};
	for (const Case &c : cases) {
		std::string path = (dir + "/" + c.name).toStdString();
		// Changes the path in place and leaves it alone if the name is free. x.mkv and x (2).mkv
		// both exist, so the result is x (3).mkv.
		FindBestFilename(path, c.noSpace);
		EXPECT_EQ(path, (dir + "/" + c.result).toStdString()) << c.name;
	}
}

TEST(FileNames, BuildOutputFilePath)
{
	QTemporaryDir tmp;
	std::string folder = tmp.path().toStdString();

	// The missing folder "sub" is created on the way, and "hls" gives the extension m3u8.
	std::string first = BuildOutputFilePath(folder.c_str(), "hls", false, false, "sub/take");
	EXPECT_EQ(first, folder + "/sub/take.m3u8");
	EXPECT_TRUE(QDir(tmp.path() + "/sub").exists());
	// From here the name is taken, so the next two calls must count up.
	WriteTextFile(QString::fromStdString(first), "x");
	EXPECT_EQ(BuildOutputFilePath(folder.c_str(), "hls", false, false, "sub/take"), folder + "/sub/take (2).m3u8");
	EXPECT_EQ(BuildOutputFilePath(folder.c_str(), "hls", true, false, "sub/take"), folder + "/sub/take_2.m3u8");
	EXPECT_EQ(BuildOutputFilePath((folder + "/").c_str(), "mkv", true, true, "sub/take"), folder + "/sub/take.mkv");
	// The third argument also turns blanks inside the name into underscores.
	EXPECT_EQ(BuildOutputFilePath(folder.c_str(), "mkv", true, false, "a b"), folder + "/a_b.mkv");

	EXPECT_EQ(BuildOutputFilePath("", "mkv", false, false, "x"), "");
	EXPECT_EQ(BuildOutputFilePath(nullptr, "mkv", false, false, "x"), "");
	// Unlike "sub", a missing base folder is not created: the result is empty.
	std::string missing = folder + "/missing";
	EXPECT_EQ(BuildOutputFilePath(missing.c_str(), "mkv", false, false, "x"), "");
	EXPECT_FALSE(QDir(QString::fromStdString(missing)).exists());
}

TEST(FileNames, SafeDirNamesAndUniquePaths)
{
	struct Case {
		const char *name;
		bool ok;
		// Blanks and tabs become underscores, other signs are dropped and Korean letters stay. If
		// nothing is left, a fixed name is used; only an empty input fails, and its output is not
		// checked.
		const char *result;
	} cases[] = {
		{"My Scene #1", true, "My_Scene_1"}, {"###", true, "characters_only"}, {"", false, ""},
		{"장면 1", true, "장면_1"},          {"a\tb_c-d", true, "a_b_cd"},
	};
	for (const Case &c : cases) {
		std::string out;
		EXPECT_EQ(MakeSafeDirName(c.name, out), c.ok) << c.name;
		if (c.ok) {
			EXPECT_EQ(out, c.result) << c.name;
		}
	}

	QTemporaryDir tmp;
	std::string base = tmp.path().toStdString() + "/Untitled";
	std::string path = base;
	EXPECT_TRUE(MakeUniquePath(path, "json"));
	EXPECT_EQ(path, base + ".json");
	WriteTextFile(QString::fromStdString(base + ".json"), "{}");
	// The call rewrites its argument, so each attempt starts from the base again. The counter
	// follows the name directly: Untitled.json, Untitled2.json, Untitled3.json.
	path = base;
	MakeUniquePath(path, "json");
	EXPECT_EQ(path, base + "2.json");
	WriteTextFile(QString::fromStdString(base + "2.json"), "{}");
	path = base;
	MakeUniquePath(path, "json");
	EXPECT_EQ(path, base + "3.json");
	path = base;
	MakeUniquePath(path, nullptr);
	EXPECT_EQ(path, base);
}

TEST(FileNames, RectOnAnyScreen)
{
	QScreen *screen = QGuiApplication::primaryScreen();
	ASSERT_NE(screen, nullptr);
	QRect area = screen->availableGeometry();
	EXPECT_TRUE(IsRectOnAnyScreen(QRect(area.topLeft(), QSize(10, 10))));
	// Starts five pixels inside the right edge and runs far beyond it: a partial overlap is
	// enough.
	EXPECT_TRUE(IsRectOnAnyScreen(QRect(area.right() - 5, area.top(), 100, 100)));
	// Assumes that no second screen covers the area beyond the lower right corner.
	EXPECT_FALSE(IsRectOnAnyScreen(QRect(area.right() + 100, area.bottom() + 100, 50, 50)));
}
