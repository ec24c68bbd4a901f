/*
 * Turns dropped data into a source: a file's suffix picks the kind, the kind picks the source type
 * id, and a web address is split into a browser source's name and settings. The functions share no
 * state, so they can be called in any order. A file that fits no table is refused, while a name
 * that is taken gets a number.
 */
#include "components/dropped-sources.hpp"

#include <zoz-source.h>
#include <zoz-video.h>

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <initializer_list>

static const char *textExtensions[] = {"txt", "log"};
static const char *htmlExtensions[] = {"htm", "html"};
static const char *imageExtensions[] = {"bmp", "gif", "jpeg", "jpg", "jxr", "png", "tga", "webp"};
static const char *mediaExtensions[] = {
	"3ga", "669",  "a52", "aac",  "ac3",   "adt",   "adts",  "aif", "aifc", "aiff", "amb",  "amr",  "aob", "ape",
	"au",  "awb",  "caf", "dts",  "flac",  "it",    "kar",   "m4a", "m4b",  "m4p",  "m5p",  "mid",  "mka", "mlp",
	"mod", "mpa",  "mp1", "mp2",  "mp3",   "mpc",   "mpga",  "mus", "oga",  "ogg",  "oma",  "opus", "qcp", "ra",
	"rmi", "s3m",  "sid", "spx",  "tak",   "thd",   "tta",   "voc", "vqf",  "w64",  "wav",  "wma",  "wv",  "xa",
	"xm",  "3g2",  "3gp", "3gp2", "3gpp",  "amv",   "asf",   "avi", "bik",  "crf",  "divx", "drc",  "dv",  "evo",
	"f4v", "flv",  "gvi", "gxf",  "iso",   "m1v",   "m2v",   "m2t", "m2ts", "m4v",  "mkv",  "mov",  "mp2", "mp2v",
	"mp4", "mp4v", "mpe", "mpeg", "mpeg1", "mpeg2", "mpeg4", "mpg", "mpv2", "mts",  "mtv",  "mxf",  "mxg", "nsv",
	"nuv", "ogg",  "ogm", "ogv",  "ogx",   "ps",    "rec",   "rm",  "rmvb", "rpl",  "thp",  "tod",  "ts",  "tts",
	"txd", "vob",  "vro", "webm", "wm",    "wmv",   "wtv",
};

template <size_t N> static bool InTable(const QString &suffix, const char *(&table)[N])
{
	// The suffix comes without its dot, as the table entries are written, so "PNG" matches "png"
	// but ".png" would not.
	for (const char *ext : table) {
		if (suffix.compare(QLatin1String(ext), Qt::CaseInsensitive) == 0)
			return true;
	}
	return false;
}

bool DropKindForFile(const QString &path, DropKind &kind)
{
	// Only the text after the last dot counts: "notes.old.TXT" gives "TXT" and becomes a text
	// file. On false, `kind` keeps the value the caller gave it.
	QString suffix = QFileInfo(path).suffix();
	if (suffix.isEmpty())
		return false;
	if (InTable(suffix, textExtensions))
		kind = DropKind_TextFile;
	else if (InTable(suffix, htmlExtensions))
		kind = DropKind_Html;
	else if (InTable(suffix, imageExtensions))
		kind = DropKind_Image;
	else if (InTable(suffix, mediaExtensions))
		kind = DropKind_Media;
	else
		return false;
	return true;
}

const char *DropKindSourceType(DropKind kind)
{
	// There is no default label; the return after the switch serves only values outside the enum.
	switch (kind) {
	case DropKind_RawText:
	case DropKind_TextFile:
		return "text_gdiplus";
	case DropKind_Image:
		return "image_source";
	case DropKind_Media:
		return "ffmpeg_source";
	case DropKind_Html:
	case DropKind_Url:
		return "browser_source";
	}
	return "";
}

bool IsWebAddress(const QString &url)
{
	// left() returns the whole string when it is shorter than asked, so short or empty input needs
	// no length check.
	return url.left(7).compare("http://", Qt::CaseInsensitive) == 0 ||
	       url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
}

void FillUrlSourceSettings(const QString &urlText, std::string &name, zoz_data_t *settings,
			   const struct zoz_video_info *ovi)
{
	QUrl url(urlText);
	// The query is taken still encoded, so that a "%26" inside a value is not read as a separator
	// between items.
	QUrlQuery query(url.query(QUrl::FullyEncoded));

	int width = (int)ovi->base_width;
	int height = (int)ovi->base_height;
	if (query.hasQueryItem("layer-width"))
		width = query.queryItemValue("layer-width").toInt();
	if (query.hasQueryItem("layer-height"))
		height = query.queryItemValue("layer-height").toInt();
	if (query.hasQueryItem("layer-css")) {
		/* A "+" is a space in a form-encoded query; percent-decoding alone would keep it. */
		QString css = query.queryItemValue("layer-css", QUrl::FullyEncoded);
		// Must come before the decoding: "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c". Done
		// afterwards, it would also turn the real plus into a space.
		css.replace("+", "%20");
		zoz_data_set_string(settings, "css", QUrl::fromPercentEncoding(css.toUtf8()).toUtf8().constData());
	}
	zoz_data_set_int(settings, "width", width);
	zoz_data_set_int(settings, "height", height);

	if (query.hasQueryItem("layer-name"))
		name = query.queryItemValue("layer-name", QUrl::FullyDecoded).toStdString();
	else
		name = url.host(QUrl::FullyDecoded).toStdString();

	// Removed only once they have all been read; the other query items stay in the address the
	// page is loaded from.
	for (const char *item : {"layer-width", "layer-height", "layer-name", "layer-css"})
		query.removeAllQueryItems(item);
	url.setQuery(query);
	zoz_data_set_string(settings, "url", url.toString().toUtf8().constData());
}

std::string MakeFreeSourceName(const std::string &base)
{
	std::string name = base;
	for (int n = 2;; n++) {
		zoz_source_t *existing = zoz_get_source_by_name(name.c_str());
		if (!existing)
			return name;
		// The lookup hands out a reference, so each taken name costs one release. The next
		// candidate is built from `base`, not from `name`: with "Cam" and "Cam (2)" taken the
		// result is "Cam (3)".
		zoz_source_release(existing);
		name = base + " (" + std::to_string(n) + ")";
	}
}
