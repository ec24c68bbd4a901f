#pragma once

/* Local files of kit sources: the "http://absolute/" address of a file and what such an address may serve. */

#include <optional>
#include <string>

namespace kit {

/* The "http://absolute/..." address of a local file path (empty for an empty path). */
std::string LocalFileToUrl(const std::string &path);

/* The canonical folder of `local_file`, the only folder its page may read; empty when the file has none. */
std::string LocalRootFor(const std::string &local_file);

/* The file an escaped URL path ("/" + file path) names, when it lies inside `root`; nothing otherwise. */
std::optional<std::string> ResolveLocalPath(const std::string &escaped_url_path, const std::string &root);

/* The MIME type served for `path`, by its extension ("woff2" counts as "woff"). */
std::string MimeTypeForPath(const std::string &path);

/* Gives `root` a token its page's requests of "http://absolute/" carry; the token is random and stays until
 * forgotten. */
std::string AddLocalRoot(const std::string &root);
void ForgetLocalRoot(const std::string &token);
/* The root of a token (empty when unknown). */
std::string LocalRootOfToken(const std::string &token);

/* UTF-8 text to wide text (empty for empty or invalid text). */
std::wstring Utf8ToWide(const std::string &text);

} // namespace kit
