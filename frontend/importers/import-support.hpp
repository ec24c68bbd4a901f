#pragma once

/* What the importers share: bounded reading of untrusted files, json11-style lenient member access, the
 * platform translation and relative-path resolution every importer ends with, and unique-name bookkeeping. */

#include "importers/Importer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

/* Largest collection file an importer reads; larger files count as unreadable. */
constexpr int64_t kMaxImportFileSize = 64ll * 1024 * 1024;
/* Deepest nesting of blocks or elements an importer of a text or XML format accepts from a file. */
constexpr int kMaxImportDepth = 64;
/* Deepest nesting of JSON arrays and objects accepted, as deep as the collection format's own JSON reader goes. */
constexpr int kMaxImportJsonDepth = 200;

/* The whole file as UTF-8 text up to its first NUL byte; empty when missing, unreadable or too large. */
std::optional<std::string> ReadImportFile(const std::string &path);
/* Parses JSON text; a discarded value on a syntax error or nesting deeper than kMaxImportJsonDepth. */
ImportJson ParseImportJson(const std::string &text);
/* Serialises a document on one line, members in key order; invalid UTF-8 is replaced, never thrown on. */
std::string DumpImportJson(const ImportJson &document);

/* The member `key` of `value`, or a null value when `value` is no object or lacks it (borrowed). */
const ImportJson &Member(const ImportJson &value, const char *key);
/* The text of `value`, empty when it is no text. */
std::string TextOf(const ImportJson &value);
/* `value` as a 32-bit integer (doubles truncated toward zero and clamped), 0 when it is no number. */
int IntOf(const ImportJson &value);
/* `value` as a double, 0 when it is no number. */
double NumberOf(const ImportJson &value);
/* `value` as a boolean, false when it is no boolean. */
bool BoolOf(const ImportJson &value);
/* `value` when it is an array, else an empty array (borrowed). */
const ImportJson &ArrayOf(const ImportJson &value);
/* `value` when it is an object, else an empty object (copy). */
ImportJson ObjectOf(const ImportJson &value);

/* The folder that holds `path`, absolute, with "/" separators and no trailing separator. */
std::string FolderOfFile(const std::string &path);

/* Turns sources of other platforms into the source types this engine registers, in place. */
void TranslatePlatformSources(ImportJson &collection);
/* Makes every "./" path text below `value` absolute when it stays inside `baseDir`, in place. */
void ResolveRelativePaths(ImportJson &value, const std::string &baseDir, int depth = 0);
/* The absolute form of one "./" path inside `baseDir`, or `relative` itself when it would leave the folder. */
std::string ResolveRelativePath(const std::string &relative, const std::string &baseDir);

/* `text` with every `pattern` replaced by `replacement` (a non-empty pattern the replacement does not contain). */
std::string ReplaceAll(std::string text, const std::string &pattern, const std::string &replacement);

/* Names given so far in one collection, with the unique-name rule of each format. Taken candidates stay taken, so
 * each base name resumes its counter where the last search ended instead of trying every number again. */
class ImportNames {
public:
	bool Taken(const std::string &name) const { return names.count(name) != 0; }
	void Add(const std::string &name) { names.insert(name); }
	/* The first of base, then format(base, n) for n = first, first + 1, ... that is not taken (not added). */
	template <typename Format> std::string Unique(const std::string &base, long first, Format format)
	{
		if (!Taken(base))
			return base;
		auto it = next.find(base);
		long n = it == next.end() ? first : it->second;
		std::string candidate = format(base, n);
		while (Taken(candidate))
			candidate = format(base, ++n);
		next[base] = n;
		return candidate;
	}

private:
	std::unordered_set<std::string> names;
	std::unordered_map<std::string, long> next;
};
