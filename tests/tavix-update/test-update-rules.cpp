/* The update routine's rules that need no network: version ordering, save names, the version decision, archives,
 * the updater argument and this platform's updater port. */
#include "tavix/update/ProgramUpdate.hpp"

#include <gtest/gtest.h>

#include <util/config-file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(UpdateRules, VersionsOrderByNumericComponents)
{
	struct Case {
		const char *a, *b;
		// Only the sign counts: the result is reduced to -1, 0 or 1 before comparing, so
		// compareVersions may return any magnitude.
		int order;
	};
	// Plain text order would get several of these wrong: "1.1.10" sorts before "1.1.7" as text,
	// and "2.0.0" after "10.0.0". Missing components count as zero, so "1.1" equals "1.1.0".
	const Case cases[] = {
		{"1.1.10", "1.1.7", 1}, {"1.2", "1.1.7", 1},    {"1.1.7", "1.1.7", 0},   {"1.1.07", "1.1.7", 0},
		{"1.1", "1.1.0", 0},    {"1.0.9", "1.1.7", -1}, {"2.0.0", "10.0.0", -1}, {"1.1.7.1", "1.1.7", 1},
	};
	for (const Case &c : cases) {
		const int got = ProgramUpdate::compareVersions(c.a, c.b);
		EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
	}
}

TEST(UpdateRules, SaveNameComesFromThePathOnly)
{
	struct Case {
		const char *url;
		const char *name;
	};
	// An empty name means that nothing usable was left. The encoded slashes in "..%2F..%2Fevil"
	// act as separators, so only "evil" remains, whereas a name holding encoded backslashes is
	// refused entirely.
	const Case cases[] = {
		{"https://host/upload/x/manifest.json", "manifest.json"},
		{"https://host/a/setup.exe?name=../../evil.exe", "setup.exe"},
		{"https://host/a/setup.exe#../../x", "setup.exe"},
		{"https://host/a/", ""},
		{"https://host/a/..", ""},
		{"https://host/a/.", ""},
		{"https://host", ""},
		{"https://host/a/..%2F..%2Fevil", "evil"},
		{"https://host/a/x%5C..%5Cevil", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ProgramUpdate::safeFileName(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.name))
			<< c.url;
}

TEST(UpdateRules, OnlyTheSameVersionTextWithBothFlagsGoesStraightToSignIn)
{
	struct Case {
		const char *what;
		const char *version;
		const char *ini;
		bool confirmed;
	};
	// The version is compared as text: "1.1.07" equals "1.1.7" in compareVersions but does not
	// count as confirmed here. Both flags must be present and true.
	const Case cases[] = {
		{"equal, both flags", "1.1.7", "[Download]\nplugin_dlls=true\nfaceunity_resources=true\n", true},
		{"trailing blank", "1.1.7 ", "[Download]\nplugin_dlls=true\nfaceunity_resources=true\n", false},
		{"zero-padded", "1.1.07", "[Download]\nplugin_dlls=true\nfaceunity_resources=true\n", false},
		{"no version record", "", "[Download]\nplugin_dlls=true\nfaceunity_resources=true\n", false},
		{"face resources flag missing", "1.1.7", "[Download]\nplugin_dlls=true\n", false},
		{"plug-in flag false", "1.1.7", "[Download]\nplugin_dlls=false\nfaceunity_resources=true\n", false},
		{"no flags", "1.1.7", "", false},
	};
	for (const Case &c : cases) {
		config_t *ini = nullptr;
		ASSERT_EQ(config_open_string(&ini, c.ini), CONFIG_SUCCESS);
		EXPECT_EQ(ProgramUpdate::versionConfirmed(c.version, ini, programVersion), c.confirmed) << c.what;
		config_close(ini);
	}
	// Without an INI the flags cannot be known, so the version is not confirmed.
	EXPECT_FALSE(ProgramUpdate::versionConfirmed("1.1.7", nullptr, programVersion));
}

/* Builds a ZIP archive with Python's zipfile: each pair is an entry name and its text. */
bool MakeZip(const QString &path, const QList<QPair<QString, QString>> &entries)
{
	QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', "
					"zipfile.ZIP_DEFLATED)\n");
	// JSON does the quoting: the compact object {"n":"lib"} loses its first five characters and
	// the closing brace, leaving "lib" with its quotes, which Python reads as a string literal.
	// Both values go to one arg() call, so a percent sign in the first is not taken for a
	// placeholder.
	for (const auto &[name, text] : entries)
		script += QStringLiteral("z.writestr(%1, %2)\n")
				  .arg(QString::fromUtf8(
					       QJsonDocument(QJsonObject{{"n", name}}).toJson(QJsonDocument::Compact))
					       .mid(5)
					       .chopped(1),
				       QString::fromUtf8(
					       QJsonDocument(QJsonObject{{"t", text}}).toJson(QJsonDocument::Compact))
					       .mid(5)
					       .chopped(1));
	script += QStringLiteral("z.close()\n");
	return QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}) == 0;
}

TEST(UpdateRules, ArchivesUnpackNestedEntriesAndRefuseEscapes)
{
	QTemporaryDir dir;
	const QString saveDir = dir.filePath("updates");
	QDir().mkpath(saveDir);
	const QString zip = dir.filePath("updater.zip");
	ASSERT_TRUE(MakeZip(zip, {{"filechecker.exe", "program"},
				  {"lib/deep/er/module.dll", "module"},
				  {"../outside.txt", "escaped"},
				  {"sub/../../outside2.txt", "escaped"},
				  {"/tmp/absolute-entry.txt", "absolute"}}));

	// The result counts the entries written: two of the five. Refused entries are skipped and do
	// not make the whole archive fail.
	EXPECT_EQ(ProgramUpdate::extractZip(zip, saveDir), 2);
	struct Case {
		QString path;
		bool present;
	};
	// The two "outside" paths are where the ".." entries would land, one level above saveDir. The
	// last path is where the absolute entry would appear if its leading slash were merely dropped.
	const Case cases[] = {
		{saveDir + "/filechecker.exe", true},         {saveDir + "/lib/deep/er/module.dll", true},
		{dir.filePath("outside.txt"), false},         {dir.filePath("outside2.txt"), false},
		{saveDir + "/tmp/absolute-entry.txt", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(QFileInfo::exists(c.path), c.present) << c.path.toStdString();
	QFile nested(saveDir + "/lib/deep/er/module.dll");
	ASSERT_TRUE(nested.open(QIODevice::ReadOnly));
	EXPECT_EQ(nested.readAll(), "module");

	QFile junk(dir.filePath("junk.zip"));
	ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
	junk.write("not an archive");
	junk.close();
	// -1 marks a file that cannot be read as an archive.
	EXPECT_EQ(ProgramUpdate::extractZip(junk.fileName(), saveDir), -1);
}

TEST(UpdateRules, UpdaterArgumentIsBase64OfTheSortedCompactObject)
{
	const QByteArray argument = ProgramUpdate::updaterArgument("/c/tavixlive", "/c/tavixlive/updates/manifest.json",
								   "https://static/upload/window_program/tavixlive");
	// With this option malformed base64 gives an empty result, so stray characters fail the
	// comparison instead of being skipped.
	const QByteArray json = QByteArray::fromBase64(argument, QByteArray::AbortOnBase64DecodingErrors);
	// Compared as text, so key order and the absence of spaces matter. In a raw string the doubled
	// backslashes are the JSON escapes themselves.
	EXPECT_EQ(json, R"({"apppath":"/c/tavixlive","manipath":"/c/tavixlive/updates/manifest.json",)"
			R"("regpath":"HKEY_LOCAL_MACHINE\\SOFTWARE\\TaVixVozo",)"
			R"("srcurl":"https://static/upload/window_program/tavixlive"})");
}

TEST(UpdateRules, ThisPlatformNeverRunsDownloadedCode)
{
	QTemporaryDir dir;
	const QString marker = dir.filePath("ran");
	const QString program = dir.filePath("filechecker.exe");
	QFile script(program);
	ASSERT_TRUE(script.open(QIODevice::WriteOnly));
	// If run, the script leaves the marker file behind. It is made executable below, so a missing
	// marker cannot be put down to file permissions.
	script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
	script.close();
	script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

	QStringList notices;
	NoticeUpdaterPort port([&](const QString &text) { notices << text; });
	QString error;
	// "e30=" is base64 for "{}", an empty argument object.
	EXPECT_EQ(port.runUpdater(program, "e30=", "1.2.0", &error), UpdaterPort::Outcome::Noticed);
	EXPECT_EQ(port.openInstaller(program, "1.2.0", &error), UpdaterPort::Outcome::Noticed);
	ASSERT_EQ(notices.size(), 2);
	EXPECT_TRUE(notices[0].contains("1.2.0"));
	EXPECT_TRUE(notices[1].contains(program));
	// A process started in the background would need a moment to create the marker, so the check
	// waits before looking for it.
	QTest::qWait(200);
	EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
