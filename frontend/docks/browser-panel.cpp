#include "docks/browser-panel.hpp"

#include <util/platform.h>
#include <zoz.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

QCef *browserPanel = nullptr;
QCefCookieManager *profileCookieManager = nullptr;

/* The browser plug-in "tavix-kit" carries the panels; a module loaded as "zoz-browser" still serves when it is
 * absent. */
static void *BrowserModuleSymbol(const char *name)
{
	for (const char *moduleName : {"tavix-kit", "zoz-browser"}) {
		zoz_module_t *module = zoz_get_module(moduleName);
		void *lib = module ? zoz_get_module_lib(module) : nullptr;
		void *symbol = lib ? os_dlsym(lib, name) : nullptr;
		if (symbol)
			return symbol;
	}
	return nullptr;
}

QCef *CreateBrowserPanel()
{
	auto create = reinterpret_cast<CreateQCefFunc>(BrowserModuleSymbol("zoz_browser_create_qcef"));
	return create ? create() : nullptr;
}

int BrowserPanelVersion(int *cache)
{
	if (*cache == -1) {
		auto version =
			reinterpret_cast<QCefVersionFunc>(BrowserModuleSymbol("zoz_browser_qcef_version_export"));
		*cache = version ? version() : 0;
	}
	return *cache;
}

std::string GenerateCookieId()
{
	std::random_device device;
	std::mt19937_64 engine(device());
	char id[20];
	snprintf(id, sizeof(id), "%16llX", (unsigned long long)engine());
	return id;
}

/* A JSON string literal of `text`, escaped the way the stored docks list has always been written: control
 * characters as \uXXXX (lower-case), the usual short escapes, and the two line separators that break scripts. */
static void AppendJsonString(std::string &out, const std::string &text)
{
	out += '"';
	for (size_t i = 0; i < text.size(); i++) {
		unsigned char ch = (unsigned char)text[i];
		switch (ch) {
		case '\\':
			out += "\\\\";
			break;
		case '"':
			out += "\\\"";
			break;
		case '\b':
			out += "\\b";
			break;
		case '\f':
			out += "\\f";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (ch <= 0x1f) {
				char buf[8];
				snprintf(buf, sizeof(buf), "\\u%04x", ch);
				out += buf;
			} else if (ch == 0xe2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
				   ((unsigned char)text[i + 2] == 0xa8 || (unsigned char)text[i + 2] == 0xa9)) {
				out += (unsigned char)text[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
				i += 2;
			} else {
				out += (char)ch;
			}
		}
	}
	out += '"';
}

std::string SerializeBrowserDocks(const std::vector<BrowserDockEntry> &docks)
{
	std::string out = "[";
	for (size_t i = 0; i < docks.size(); i++) {
		if (i)
			out += ", ";
		/* Members in key order: title, url, uuid. */
		out += "{\"title\": ";
		AppendJsonString(out, docks[i].title.toStdString());
		out += ", \"url\": ";
		AppendJsonString(out, docks[i].url.toStdString());
		out += ", \"uuid\": ";
		AppendJsonString(out, docks[i].uuid.toStdString());
		out += "}";
	}
	out += "]";
	return out;
}

bool ParseBrowserDocks(const std::string &text, std::vector<BrowserDockEntry> &docks)
{
	docks.clear();
	nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
	if (root.is_discarded())
		return false;
	if (!root.is_array())
		return true;

	auto member = [](const nlohmann::json &object, const char *name) {
		if (!object.is_object())
			return QString();
		auto it = object.find(name);
		if (it == object.end() || !it->is_string())
			return QString();
		return QString::fromStdString(it->get<std::string>());
	};
	for (const nlohmann::json &element : root)
		docks.push_back({member(element, "title"), member(element, "url"), member(element, "uuid")});
	return true;
}

QString CleanDockUuid(const QString &uuid)
{
	QString id = uuid.isEmpty() ? QUuid::createUuid().toString() : uuid;
	static const QRegularExpression strip("[{}-]");
	id.replace(strip, "");
	return id;
}

std::string PopoutReferrerScript(const QString &url, const QString &host)
{
	if (host.isEmpty() || !url.contains(host + "/popout") || !url.contains("dashboard/vozo"))
		return std::string();

	/* The host must be the page's own host, not a look-alike that merely contains the text. */
	QUrl parsed(url);
	if (parsed.host().compare(host, Qt::CaseInsensitive) != 0)
		return std::string();

	static const QRegularExpression channelPath("^/popout/([^/]+)/");
	QRegularExpressionMatch match = channelPath.match(parsed.path(QUrl::FullyEncoded));
	QString channel = match.hasMatch() ? match.captured(1) : QString();
	if (channel.isEmpty())
		return std::string();

	/* The channel comes from an address the user pasted: it only ever enters the page as a string literal. */
	std::string referrer;
	AppendJsonString(referrer, ("https://" + host + "/" + channel + "/dashboard/vozo").toStdString());
	return "Object.defineProperty(document, 'referrer', {get : function() { return " + referrer + "; }});";
}
