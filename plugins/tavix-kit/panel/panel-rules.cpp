/*
 * Makes the panel's decisions as plain functions, so the widget code only has to act on the
 * answers. The URL lists and their mutex are process-wide statics that the functions here never
 * lock themselves; callers lock around adding and scanning. The menu functions take item vectors
 * and return new ones: the edit comes first, then the filter that picks what is shown. The text
 * functions prepare dialog messages and the error page, and the last two check names without
 * touching disk or cookies.
 */
#include "panel-rules.hpp"

#include <util/base.h>
#include <util/dstr.h>

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace kit::panel {

std::vector<PopupUrlEntry> &PopupAllowedUrls()
{
	static std::vector<PopupUrlEntry> list;
	return list;
}

std::vector<PopupUrlEntry> &ForcedExternalUrls()
{
	static std::vector<PopupUrlEntry> list;
	return list;
}

// One mutex serves both lists and is not recursive: code that holds it must not call anything that
// locks it again on the same thread.
std::mutex &PopupUrlMutex()
{
	static std::mutex mutex;
	return mutex;
}

void AddUrlEntry(std::vector<PopupUrlEntry> &list, const std::string &url, QObject *object)
{
	list.push_back({url, QPointer<QObject>(object)});
}

// Dead entries older than the match stay in the list until a later scan reaches them, so the
// list's size is no count of live entries.
bool ScanUrlList(std::vector<PopupUrlEntry> &list, const std::string &url)
{
	// Going backwards keeps the erase simple: removing index i - 1 only shifts entries already
	// visited, so the next lower index is still right.
	for (size_t i = list.size(); i > 0; i--) {
		PopupUrlEntry &entry = list[i - 1];
		if (entry.tracked_object.isNull()) {
			list.erase(list.begin() + (ptrdiff_t)(i - 1));
			continue;
		}
		if (astrcmpi(entry.match_url.c_str(), url.c_str()) == 0)
			return true;
	}
	return false;
}

bool ExternalOpenAllowed(const std::string &url)
{
	// The host test also refuses forms that have no host at all, such as a mailto address or a
	// local file path with three slashes.
	QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
	if (!parsed.isValid() || parsed.host().isEmpty())
		return false;
	QString scheme = parsed.scheme().toLower();
	return scheme == "http" || scheme == "https";
}

std::string UrlForLog(const std::string &url)
{
	// Cuts at whichever mark comes first, so "a?b#c" gives "a"; text with neither mark is returned
	// whole.
	size_t end = url.find_first_of("?#");
	return end == std::string::npos ? url : url.substr(0, end);
}

bool OpenExternally(const std::string &url)
{
	if (!ExternalOpenAllowed(url)) {
		blog(LOG_WARNING,
		     "[tavix-kit]: Not opening '%s' in the system browser: only http and https are allowed",
		     UrlForLog(url).c_str());
		return false;
	}
	return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

const std::vector<int> &ZoomTable()
{
	static const std::vector<int> table = {25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
	return table;
}

// Looks the value up exactly, with no rounding to a near step: 100 with direction 1 gives 110, 400
// with direction 1 gives false, and so does 105 either way. On false, `next` is left untouched.
bool NextZoomPercent(int current, int direction, int *next)
{
	const std::vector<int> &table = ZoomTable();
	auto it = std::find(table.begin(), table.end(), current);
	if (it == table.end() || (direction != 1 && direction != -1))
		return false;
	size_t index = (size_t)(it - table.begin());
	if (direction == 1 && index + 1 >= table.size())
		return false;
	if (direction == -1 && index == 0)
		return false;
	*next = table[direction == 1 ? index + 1 : index - 1];
	return true;
}

static bool HasItem(const std::vector<MenuItem> &items, int id)
{
	return std::any_of(items.begin(), items.end(), [id](const MenuItem &item) { return item.id == id; });
}

std::vector<MenuItem> EditPanelMenu(std::vector<MenuItem> items, bool zoomed, bool muted, const TextLookup &pluginText,
				    const TextLookup &appText)
{
	// Back without any reload item gets one added, placed third so that it follows two leading
	// items; in a shorter menu it goes to the end.
	if (HasItem(items, CmdBack) && !HasItem(items, CmdReload) && !HasItem(items, CmdReloadNoCache)) {
		MenuItem reload{appText("RefreshBrowser"), CmdReloadNoCache, true, MenuCommand, false};
		items.insert(items.begin() + (ptrdiff_t)std::min<size_t>(2, items.size()), reload);
	}
	items.erase(
		std::remove_if(items.begin(), items.end(),
			       [](const MenuItem &item) { return item.id == CmdPrint || item.id == CmdViewSource; }),
		items.end());

	items.push_back({pluginText("Zoom.In"), CmdZoomIn, true, MenuCommand, false});
	if (zoomed)
		items.push_back({pluginText("Zoom.Reset"), CmdZoomReset, true, MenuCommand, false});
	items.push_back({pluginText("Zoom.Out"), CmdZoomOut, true, MenuCommand, false});
	items.push_back({QString(), -1, true, MenuSeparator, false});
	items.push_back({pluginText("CopyUrl"), CmdCopyUrl, true, MenuCommand, false});
	items.push_back({pluginText("Inspect"), CmdInspect, true, MenuCommand, false});
	items.push_back({appText("Mute"), CmdMute, true, MenuCheck, muted});
	return items;
}

// Keeps the order and the ids of the items, so a chosen item can still be traced to its command.
std::vector<MenuItem> ShownMenuItems(const std::vector<MenuItem> &items)
{
	std::vector<MenuItem> shown;
	for (const MenuItem &item : items)
		if (item.type == MenuCommand || item.type == MenuCheck || item.type == MenuSeparator)
			shown.push_back(item);
	return shown;
}

QString DialogMessage(const QString &message)
{
	// Allows at most one white-space character and one slash, in lower case only: "<br />"
	// matches, while "<BR>" stays as text.
	static const QRegularExpression br(QStringLiteral("<br\\s{0,1}\\/{0,1}>"));
	QString text = message;
	text.replace(br, QStringLiteral("\n"));
	return text;
}

QString DialogFullText(const QString &message, const QString &senderLine)
{
	// Both texts go into one arg() call, which fills the two places together; with chained calls,
	// a "%2" inside the page's message would be taken for the second place.
	return QStringLiteral("%1\n\n\n%2").arg(DialogMessage(message), senderLine);
}

QString DialogSenderLine(const QString &receivedFrom, const QString &parentTitle, const QString &origin)
{
	/* The parent title alone can be spoofed by any page shown in the panel; the origin says who really asks. */
	QString line = QString(receivedFrom).replace(QStringLiteral("%1"), parentTitle);
	if (!origin.isEmpty())
		line += QStringLiteral("\n") + origin;
	return line;
}

std::string HtmlEscape(const std::string &text)
{
	std::string out;
	out.reserve(text.size());
	for (char ch : text) {
		switch (ch) {
		case '&':
			out += "&amp;";
			break;
		case '<':
			out += "&lt;";
			break;
		case '>':
			out += "&gt;";
			break;
		case '"':
			out += "&quot;";
			break;
		case '\'':
			out += "&#39;";
			break;
		default:
			out += ch;
		}
	}
	return out;
}

// The search resumes after the inserted text. BuildErrorPage may replace a key by itself when no
// translation exists, and searching from the same position would then never end.
static void ReplaceAll(std::string &text, const std::string &from, const std::string &to)
{
	if (from.empty())
		return;
	for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
		text.replace(pos, from.size(), to);
}

// A text lookup that is empty or fails does not stop the page: a missing locale text shows its
// key, and a missing error text shows the raw error code.
std::string BuildErrorPage(const std::string &templateText, const std::string &failedUrl, const std::string &errorText,
			   const std::function<bool(const char *, std::string *)> &text)
{
	auto lookup = [&](const std::string &key) {
		std::string value;
		return text && text(key.c_str(), &value) ? value : key;
	};

	std::string page = templateText;
	ReplaceAll(page, "%%ERROR_URL%%", HtmlEscape(failedUrl));
	for (const char *key : {"Error.Title", "Error.Description", "Error.Retry"})
		ReplaceAll(page, key, HtmlEscape(lookup(key)));
	std::string code;
	// The error code is part of the key, so "X" is looked up as "ErrorCode.X"; when that fails,
	// the assignment below replaces whatever the lookup left in `code`.
	if (!text || !text(("ErrorCode." + errorText).c_str(), &code))
		code = errorText;
	ReplaceAll(page, "%%ERROR_CODE%%", HtmlEscape(code));
	return page;
}

// Treats both slashes as separators on every platform. "a/../b" is split into "a", ".." and "b"
// and refused, while "a..b" is one piece and passes; a colon in second place is refused as a drive
// prefix.
bool ValidStorageName(const std::string &name)
{
	if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
		return false;
	size_t start = 0;
	while (start <= name.size()) {
		size_t end = name.find_first_of("/\\", start);
		if (end == std::string::npos)
			end = name.size();
		if (name.compare(start, end - start, "..") == 0)
			return false;
		start = end + 1;
	}
	return true;
}

// For "a=1; b=2" and the name "b", the second piece " b=2" loses its leading space, its '=' is at
// index 1, and the text before it equals the whole name. A longer name such as "bc" does not
// match.
bool CookieLineHasName(const std::string &cookieLine, const std::string &name)
{
	if (name.empty())
		return false;
	size_t start = 0;
	while (start <= cookieLine.size()) {
		size_t end = cookieLine.find(';', start);
		if (end == std::string::npos)
			end = cookieLine.size();
		std::string pair = cookieLine.substr(start, end - start);
		size_t first = pair.find_first_not_of(' ');
		pair = first == std::string::npos ? std::string() : pair.substr(first);
		size_t equals = pair.find('=');
		if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size())
			return true;
		start = end + 1;
	}
	return false;
}

} // namespace kit::panel
