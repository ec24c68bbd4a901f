#pragma once

/* The decisions of the browser panels that need no engine: URL lists, the system-browser filter, zoom steps, the
 * context-menu edit, script-dialog texts, the error page and cookie storage names. */

#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kit::panel {

/* One entry of a panel URL list; dead (never matching) once the object that asked for it is gone. */
struct PopupUrlEntry {
	std::string match_url;
	QPointer<QObject> tracked_object;
};

/* URLs a panel page may open as a popup window. */
std::vector<PopupUrlEntry> &PopupAllowedUrls();
/* URLs a panel hands to the system's web browser instead of navigating to them. */
std::vector<PopupUrlEntry> &ForcedExternalUrls();
/* Guards both lists, for writers and scanners alike. */
std::mutex &PopupUrlMutex();

/* Appends an entry (caller holds the mutex); an entry added for a null object is dead from the start. */
void AddUrlEntry(std::vector<PopupUrlEntry> &list, const std::string &url, QObject *object);
/* Walks the list from its newest entry, erasing dead entries met, until a live entry equals `url` whole ignoring
 * ASCII case; true on such a match (caller holds the mutex). */
bool ScanUrlList(std::vector<PopupUrlEntry> &list, const std::string &url);

/* Whether a page-supplied address may be handed to the system's web browser (http and https only). */
bool ExternalOpenAllowed(const std::string &url);
/* Hands `url` to the system's web browser when allowed; otherwise logs and drops it. */
bool OpenExternally(const std::string &url);
/* `url` without its query and fragment, for log lines. */
std::string UrlForLog(const std::string &url);

/* Whether the cookie line a page's scripts read ("a=1; b=2") holds a cookie named exactly `name` (a nameless
 * cookie, written without '=', never matches). */
bool CookieLineHasName(const std::string &cookieLine, const std::string &name);

/* The zoom steps in percent. */
const std::vector<int> &ZoomTable();
/* The percent one step in `direction` (-1 or 1) away from `current`; false when `current` is not a step or is the
 * last step that way. */
bool NextZoomPercent(int current, int direction, int *next);

/* Item types of a context menu. */
enum MenuItemType { MenuNone = 0, MenuCommand = 1, MenuCheck = 2, MenuRadio = 3, MenuSeparator = 4, MenuSubmenu = 5 };

/* Command ids of the context menu: the engine's below 220, the panel's own from 220. */
enum MenuCommandId {
	CmdBack = 100,
	CmdForward = 101,
	CmdReload = 102,
	CmdReloadNoCache = 103,
	CmdPrint = 131,
	CmdViewSource = 132,
	CmdInspect = 220,
	CmdMute = 221,
	CmdZoomIn = 222,
	CmdZoomReset = 223,
	CmdZoomOut = 224,
	CmdCopyUrl = 225,
};

struct MenuItem {
	QString label;
	int id = 0;
	bool enabled = true;
	int type = MenuCommand;
	bool checked = false;
};

/* Looks up a menu label: the plug-in's text for a key, or the application's translation. */
using TextLookup = std::function<QString(const char *key)>;

/* The panel's edit of the engine's menu: reload when missing, no Print or View source, the zoom items (reset only
 * while zoomed), a separator, Copy URL, Inspect and the Mute check item. */
std::vector<MenuItem> EditPanelMenu(std::vector<MenuItem> items, bool zoomed, bool muted, const TextLookup &pluginText,
				    const TextLookup &appText);
/* The items a menu shows: commands, check items and separators (none, radio and submenu items are left out). */
std::vector<MenuItem> ShownMenuItems(const std::vector<MenuItem> &items);

/* A script dialog's message with each <br>, <br/> and <br /> turned into a line feed. */
QString DialogMessage(const QString &message);
/* The text of a script dialog: the message, three line feeds, then the sender line. */
QString DialogFullText(const QString &message, const QString &senderLine);
/* The sender line: `receivedFrom` with %1 the panel's parent title, then the page's origin on its own line. */
QString DialogSenderLine(const QString &receivedFrom, const QString &parentTitle, const QString &origin);

/* `text` safe to place in HTML text or a quoted attribute. */
std::string HtmlEscape(const std::string &text);
/* The error page made from the template: the failed URL, the locale texts and the error code, each escaped. */
std::string BuildErrorPage(const std::string &templateText, const std::string &failedUrl, const std::string &errorText,
			   const std::function<bool(const char *, std::string *)> &text);

/* Whether a cookie storage name stays inside the configuration folder: not empty, not absolute, no "..". */
bool ValidStorageName(const std::string &name);

} // namespace kit::panel
