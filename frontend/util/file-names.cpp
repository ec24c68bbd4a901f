/*
 * Builds and checks the paths under which output is stored. BuildOutputFilePath is the main route:
 * it probes the folder, turns the container into an extension, has the platform library format the
 * name, creates the parent folder and, unless overwriting is allowed, looks for a free name. The
 * other functions are independent helpers without shared state. Several edit the caller's string
 * in place, so the caller's old text is gone afterwards.
 */
#include "file-names.hpp"

#include "message-boxes.hpp"
#include "util/app-hooks.hpp"

#include <zoz.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QString>

#include <ctime>

std::string GetAppVersionString(bool platform)
{
	std::string version = zoz_get_version_string();
	if (platform) {
		version += " (";
		version += sizeof(void *) == 8 ? "64-bit, " : "32-bit, ";
		version += "linux)";
	}
	return version;
}

std::string CurrentDateTimeString()
{
	time_t now = time(nullptr);
	struct tm local;
	char buf[80];
	localtime_r(&now, &local);
	strftime(buf, sizeof(buf), "%Y-%m-%d, %X", &local);
	return buf;
}

std::string ContainerFileExtension(const char *container)
{
	// A null container becomes an empty text here, because building a std::string from null is
	// undefined; the result is then an empty extension.
	std::string name = container ? container : "";
	if (name == "fragmented_mp4" || name == "hybrid_mp4")
		return "mp4";
	if (name == "fragmented_mov")
		return "mov";
	if (name == "hls")
		return "m3u8";
	if (name == "mpegts")
		return "ts";
	return name;
}

// The colon is replaced too, so this suits patterns and relative names: "C:/a" would become
// "C_/a".
void ReplaceInvalidPathChars(std::string &path)
{
	for (char &c : path) {
		switch (c) {
		case '\\':
			c = '/';
			break;
		case '*':
		case '?':
		case '"':
		case '|':
		case ':':
		case '>':
		case '<':
			c = '_';
			break;
		default:
			break;
		}
	}
}

std::string AddFilenamePrefixSuffix(const std::string &pattern, const char *prefix, const char *suffix)
{
	std::string result = pattern;

	if (prefix && *prefix) {
		std::string pre = prefix;
		if (pre.back() != ' ')
			pre += ' ';

		// Both separator styles are still possible here, since the cleaning runs last; the later
		// one counts. Pattern "a/b" with prefix "Replay" and suffix "x" has its separator at 1, so
		// "Replay " goes in at 2 and the result is "a/Replay b x".
		size_t slash = result.rfind('/');
		size_t backslash = result.rfind('\\');
		size_t sep = std::string::npos;
		if (slash != std::string::npos && (backslash == std::string::npos || slash > backslash))
			sep = slash;
		else if (backslash != std::string::npos)
			sep = backslash;

		if (sep != std::string::npos && sep > 0)
			result.insert(sep + 1, pre);
		else
			result.insert(0, pre);
	}

	if (suffix && *suffix) {
		if (suffix[0] != ' ')
			result += ' ';
		result += suffix;
	}

	ReplaceInvalidPathChars(result);
	return result;
}

void EnsureParentFolder(std::string &path)
{
	for (char &c : path) {
		if (c == '\\')
			c = '/';
	}
	size_t slash = path.rfind('/');
	// A slash at index 0 is the root, which needs no creating.
	if (slash != std::string::npos && slash > 0)
		os_mkdirs(path.substr(0, slash).c_str());
}

void FindBestFilename(std::string &path, bool noSpace)
{
	if (!os_file_exists(path.c_str()))
		return;

	/* The counter belongs before the extension of the file name itself: a dot in a folder name or a leading dot
	 * is no extension, and a file without one gets the counter at its end instead of being overwritten. */
	size_t sep = path.find_last_of("/\\");
	size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
	size_t dot = path.rfind('.');
	// For "/v/a.b/clip.mp4" the name starts at 7 and the dot is at 11, giving "/v/a.b/clip
	// (2).mp4"; for "/v/a.b/clip" the last dot is at 4, inside the folder, so the counter goes to
	// the end.
	size_t insertAt = dot != std::string::npos && dot > nameStart ? dot : path.size();

	std::string head = path.substr(0, insertAt);
	std::string tail = path.substr(insertAt);
	for (int n = 2;; n++) {
		std::string candidate =
			head + (noSpace ? "_" + std::to_string(n) : " (" + std::to_string(n) + ")") + tail;
		if (!os_file_exists(candidate.c_str())) {
			path = candidate;
			return;
		}
	}
}

// Without a visible main window nothing is shown, so the empty path returned by
// BuildOutputFilePath is then the caller's only sign of failure.
static void WarnBadPath()
{
	QWidget *main = AppMainWindow();
	if (main && main->isVisible())
		QMessageBox::warning(main, QTStr("Output.BadPath.Title"), QTStr("Output.BadPath.Text"));
	/* Otherwise the tray message would carry it, and the tray shows nothing. */
}

std::string BuildOutputFilePath(const char *folder, const char *container, bool noSpace, bool overwrite,
				const char *pattern)
{
	// Opening the folder is the existence test; the handle is closed at once. Past this check
	// `folder` is not empty, which path.back() below relies on.
	os_dir_t *dir = folder && *folder ? os_opendir(folder) : nullptr;
	if (!dir) {
		WarnBadPath();
		return std::string();
	}
	os_closedir(dir);

	std::string path = folder;
	char last = path.back();
	if (last != '/' && last != '\\')
		path += '/';

	std::string ext = ContainerFileExtension(container);
	char *name = os_generate_formatted_filename(ext.c_str(), !noSpace, pattern ? pattern : "");
	path += name ? name : "";
	bfree(name);

	// The pattern may itself contain folders, so the parent is taken from the finished path, not
	// from `folder`.
	EnsureParentFolder(path);
	if (!overwrite)
		FindBestFilename(path, noSpace);
	return path;
}

bool MakeSafeDirName(const char *name, std::string &out)
{
	QString text = QString::fromUtf8(name ? name : "");
	if (text.isEmpty())
		return false;

	QString result;
	result.reserve(text.size());
	for (QChar c : text) {
		if (c.isSpace())
			result += QLatin1Char('_');
		else if (c == QLatin1Char('_') || c.isLetterOrNumber())
			result += c;
	}
	if (result.isEmpty())
		result = QStringLiteral("characters_only");

	out = result.toStdString();
	return !out.empty();
}

bool MakeUniquePath(std::string &path, const char *extension)
{
	std::string base = path;
	std::string ext = extension && *extension ? std::string(".") + extension : std::string();

	path = base + ext;
	// Each candidate starts again from `base`, so numbers don't pile up: "a" with "json" gives
	// "a.json", then "a2.json", then "a3.json".
	for (int n = 2; os_file_exists(path.c_str()); n++)
		path = base + std::to_string(n) + ext;
	return true;
}

bool IsRectOnAnyScreen(const QRect &rect)
{
	for (QScreen *screen : QGuiApplication::screens()) {
		if (screen->availableGeometry().intersects(rect))
			return true;
	}
	return false;
}
