/* Local files of kit sources: addresses, the folder each page may read, MIME types. */

#include "kit-local-file.hpp"

#include <util/platform.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <map>
#include <mutex>

namespace kit {

namespace {

// Maps local files to page addresses and back, and keeps the folder that belongs to each token.
// LocalFileToUrl builds the address, and ResolveLocalPath turns an address path into a file, but
// only below the given root. Roots come from LocalRootFor and are stored by AddLocalRoot under a
// token until ForgetLocalRoot drops it. The mutex guards the token map, which is the only shared
// state.
std::mutex roots_lock;
std::map<std::string, std::string> roots;

void ReplaceFirst(std::string &text, const std::string &from, const std::string &to)
{
	size_t pos = text.find(from);
	if (pos != std::string::npos)
		text.replace(pos, from.size(), to);
}

/* Percent-decodes `text`, leaving the escapes of `keep` as they are. */
std::string DecodeExcept(const std::string &text, std::initializer_list<const char *> keep)
{
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '%' && i + 2 < text.size() && isxdigit((unsigned char)text[i + 1]) &&
		    isxdigit((unsigned char)text[i + 2])) {
			// Upper case makes "%2f" match the kept "%2F". A kept escape is copied as written:
			// "/a%2fb%20c" becomes "/a%2fb c".
			std::string esc = text.substr(i, 3);
			for (char &c : esc)
				c = (char)toupper((unsigned char)c);
			bool kept = false;
			for (const char *k : keep)
				kept = kept || esc == k;
			if (!kept) {
				out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
				i += 2;
				continue;
			}
		}
		out += text[i];
	}
	return out;
}

} // namespace

std::string LocalFileToUrl(const std::string &path)
{
	if (path.empty())
		return {};
	std::string url = QByteArray::fromStdString(path).toPercentEncoding("!'()*").toStdString();
	const size_t colon = url.find("%3A");
	const size_t slash = url.find("%2F");
	if (colon != std::string::npos && slash != std::string::npos && colon < slash)
		url.replace(colon, 3, ":");
	while (url.find("%5C") != std::string::npos)
		ReplaceFirst(url, "%5C", "/");
	while (url.find("%2F") != std::string::npos)
		ReplaceFirst(url, "%2F", "/");
	return "http://absolute/" + url;
}

std::string LocalRootFor(const std::string &local_file)
{
	if (local_file.empty())
		return {};
	QFileInfo info(QString::fromStdString(local_file));
	// The canonical form has links resolved, as ResolveLocalPath's prefix comparison needs. A
	// folder that does not exist gives an empty root, which that method refuses.
	const QString dir = info.absoluteDir().canonicalPath();
	return dir.toStdString();
}

std::optional<std::string> ResolveLocalPath(const std::string &escaped_url_path, const std::string &root)
{
	if (root.empty() || escaped_url_path.empty())
		return std::nullopt;
	/* Escaped separators stay escaped: they never become a path step. */
	std::string decoded = DecodeExcept(escaped_url_path, {"%2F", "%5C"});
	if (decoded.find('\0') != std::string::npos || decoded[0] != '/')
		return std::nullopt;
	// Drops the slash that ends the host part: "//home/u/a.html" becomes "/home/u/a.html".
	const std::string path = decoded.substr(1);
	const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
	if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
		return std::nullopt;
	const QString base = QString::fromStdString(root);
	// The comparison runs on the canonical path, after ".." and links are resolved. The added
	// slash keeps root "/u/web" from matching "/u/web2/a.html".
	if (!canonical.startsWith(base.endsWith('/') ? base : base + '/'))
		return std::nullopt;
	return canonical.toStdString();
}

std::string MimeTypeForPath(const std::string &path)
{
	const size_t dot = path.rfind('.');
	std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
	for (char &c : ext)
		c = (char)tolower((unsigned char)c);
	if (ext == "woff2")
		ext = "woff";
	// A slash here means the last dot was in a folder name, as in "/a.b/file", or that a path had
	// no dot.
	if (ext.empty() || ext.find('/') != std::string::npos)
		return "application/octet-stream";
	static QMimeDatabase db;
	const QMimeType type =
		db.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
	if (!type.isValid() || type.isDefault())
		return "application/octet-stream";
	return type.name().toStdString();
}

std::string AddLocalRoot(const std::string &root)
{
	// Each call makes a new token, even for a root already stored, so each token has to be
	// forgotten separately.
	const std::string token = QUuid::createUuid().toString(QUuid::Id128).toStdString();
	std::lock_guard<std::mutex> guard(roots_lock);
	roots[token] = root;
	return token;
}

void ForgetLocalRoot(const std::string &token)
{
	std::lock_guard<std::mutex> guard(roots_lock);
	roots.erase(token);
}

std::string LocalRootOfToken(const std::string &token)
{
	std::lock_guard<std::mutex> guard(roots_lock);
	auto it = roots.find(token);
	return it == roots.end() ? std::string() : it->second;
}

std::wstring Utf8ToWide(const std::string &text)
{
	if (text.empty())
		return {};
	const size_t len = os_utf8_to_wcs(text.c_str(), text.size(), nullptr, 0);
	if (!len)
		return {};
	std::wstring out(len, L'\0');
	// The first call only measured the length. The size passed here is one larger for the
	// terminator, which lands on the string's own closing null.
	os_utf8_to_wcs(text.c_str(), text.size(), out.data(), len + 1);
	return out;
}

} // namespace kit
