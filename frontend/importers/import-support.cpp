/*
 * Gives the importers their common tools for reading, querying and reworking collections. File
 * text comes from ReadImportFile and becomes a tree in ParseImportJson, each checking its limit
 * before the expensive step. The accessors then read that tree leniently, answering null, empty,
 * false or zero for a wrong type, so callers can chain them without checks.
 * TranslatePlatformSources and ResolveRelativePaths finally rework a collection in place.
 */
#include "importers/import-support.hpp"

#include <util/bmem.h>
#include <util/platform.h>
#include <zoz-source.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>

std::optional<std::string> ReadImportFile(const std::string &path)
{
	// Checked before reading, so an oversized file is never loaded; a negative size counts as
	// unreadable.
	int64_t size = os_get_file_size(path.c_str());
	if (size < 0 || size > kMaxImportFileSize)
		return std::nullopt;
	char *text = os_quick_read_utf8_file(path.c_str());
	if (!text)
		return std::nullopt;
	std::string copy(text);
	// The buffer comes from the engine's allocator and has to go back through bfree.
	bfree(text);
	return copy;
}

/* Whether arrays and objects nest at most kMaxImportJsonDepth deep; the parser and every walk over the result
 * recurse. */
static bool JsonDepthWithinLimit(const std::string &text)
{
	int depth = 0;
	bool inString = false;
	for (size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		if (inString) {
			// Steps over the escaped character, so an escaped quote does not end the string and
			// later brackets in it stay uncounted.
			if (c == '\\')
				i++;
			else if (c == '"')
				inString = false;
			continue;
		}
		if (c == '"') {
			inString = true;
		} else if (c == '[' || c == '{') {
			if (++depth > kMaxImportJsonDepth)
				return false;
		} else if (c == ']' || c == '}') {
			depth--;
		}
	}
	return true;
}

ImportJson ParseImportJson(const std::string &text)
{
	if (!JsonDepthWithinLimit(text))
		return ImportJson(ImportJson::value_t::discarded);
	// The false turns exceptions off, which is why callers test for a discarded value.
	return ImportJson::parse(text, nullptr, false);
}

std::string DumpImportJson(const ImportJson &document)
{
	return document.dump(-1, ' ', false, ImportJson::error_handler_t::replace);
}

// The result refers into `value` or to one shared null, so it must not outlive `value` or the
// member it refers to.
const ImportJson &Member(const ImportJson &value, const char *key)
{
	static const ImportJson null;
	if (!value.is_object())
		return null;
	auto it = value.find(key);
	return it == value.end() ? null : *it;
}

std::string TextOf(const ImportJson &value)
{
	return value.is_string() ? value.get<std::string>() : std::string();
}

int IntOf(const ImportJson &value)
{
	constexpr double lowest = std::numeric_limits<int>::min();
	constexpr double highest = std::numeric_limits<int>::max();
	// Handled first because is_number_integer is also true for unsigned values, and reading a huge
	// one as int64_t could make it negative.
	if (value.is_number_unsigned()) {
		uint64_t whole = value.get<uint64_t>();
		return whole > INT32_MAX ? INT32_MAX : (int)whole;
	}
	if (value.is_number_integer() || value.is_number_float()) {
		double number = value.get<double>();
		// NaN would fail both range comparisons below and reach the cast, so it is caught here.
		if (std::isnan(number))
			return 0;
		if (value.is_number_integer()) {
			int64_t whole = value.get<int64_t>();
			return whole < INT32_MIN ? INT32_MIN : whole > INT32_MAX ? INT32_MAX : (int)whole;
		}
		// The range is tested before the cast, which is undefined for a double that does not fit:
		// 3e9 gives 2147483647 and -2.7 gives -2.
		return number <= lowest ? INT32_MIN : number >= highest ? INT32_MAX : (int)number;
	}
	return 0;
}

double NumberOf(const ImportJson &value)
{
	return value.is_number() ? value.get<double>() : 0.0;
}

bool BoolOf(const ImportJson &value)
{
	return value.is_boolean() && value.get<bool>();
}

// The static empty array lets callers loop over the result without testing the type.
const ImportJson &ArrayOf(const ImportJson &value)
{
	static const ImportJson empty = ImportJson::array();
	return value.is_array() ? value : empty;
}

ImportJson ObjectOf(const ImportJson &value)
{
	return value.is_object() ? value : ImportJson::object();
}

std::string FolderOfFile(const std::string &path)
{
	return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

std::string ReplaceAll(std::string text, const std::string &pattern, const std::string &replacement)
{
	if (pattern.empty())
		return text;
	// Matches formed by an earlier replacement are replaced too: "aab" with "ab" turned into "b"
	// becomes "ab" and then "b".
	size_t at = 0;
	while ((at = text.find(pattern, at)) != std::string::npos) {
		text.replace(at, pattern.size(), replacement);
		/* The replacement never holds the pattern, but a new match may start inside it ("\\\\" -> "//"). */
		at = at >= pattern.size() ? at - pattern.size() + 1 : 0;
	}
	return text;
}

namespace {
// Kept leaves the settings as they are, Emptied discards them, and Cursor keeps them while
// carrying "show_cursor" over to "capture_cursor".
enum class Settings { Kept, Emptied, Cursor };
/* What becomes of "versioned_id": left as it is, set to the new type's, or (for a source the other platform gave
 * one) replaced by the new type's, since the old platform's versioned id names a type that is not here. */
enum class Version { Unchanged, Set, ReplacedWhenPresent };
struct PlatformType {
	const char *from;
	const char *to;
	Settings settings;
	Version version;
};
// The last row maps a type to itself so that its cursor setting is still carried over.
const PlatformType platformTypes[] = {
	{"text_ft2_source", "text_gdiplus", Settings::Kept, Version::Set},
	{"syphon-input", "game_capture", Settings::Emptied, Version::Set},
	{"coreaudio_input_capture", "wasapi_input_capture", Settings::Emptied, Version::Set},
	{"coreaudio_output_capture", "wasapi_output_capture", Settings::Emptied, Version::Set},
	{"pulse_input_capture", "wasapi_input_capture", Settings::Emptied, Version::Set},
	{"pulse_output_capture", "wasapi_output_capture", Settings::Emptied, Version::Set},
	{"jack_output_capture", "wasapi_output_capture", Settings::Emptied, Version::Set},
	{"alsa_input_capture", "wasapi_input_capture", Settings::Emptied, Version::Set},
	{"av_capture_input", "dshow_input", Settings::Emptied, Version::Set},
	{"v4l2_input", "dshow_input", Settings::Emptied, Version::Set},
	{"xcomposite_input", "window_capture", Settings::Emptied, Version::Set},
	{"xshm_input", "monitor_capture", Settings::Cursor, Version::ReplacedWhenPresent},
	{"monitor_capture", "monitor_capture", Settings::Cursor, Version::Unchanged},
};
} // namespace

// Works on copies and writes them back at the end. An entry that is no object becomes one holding
// just empty settings, and a collection without a source array gains an empty one.
void TranslatePlatformSources(ImportJson &collection)
{
	ImportJson members = ObjectOf(collection);
	ImportJson sources = ArrayOf(Member(members, "sources"));

	for (ImportJson &entry : sources) {
		ImportJson source = ObjectOf(entry);
		ImportJson settings = ObjectOf(Member(source, "settings"));
		std::string id = TextOf(Member(source, "id"));

		for (const PlatformType &type : platformTypes) {
			if (id != type.from)
				continue;
			source["id"] = type.to;
			if (type.settings == Settings::Emptied)
				settings = ImportJson::object();
			if (type.settings == Settings::Cursor) {
				// A missing or null "show_cursor" adds nothing; a value that is no boolean becomes
				// false.
				const ImportJson &cursor = Member(settings, "show_cursor");
				if (!cursor.is_null())
					settings["capture_cursor"] = BoolOf(cursor);
			}
			bool present = source.is_object() && source.contains("versioned_id");
			if (type.version == Version::Set || (type.version == Version::ReplacedWhenPresent && present)) {
				/* Without a registered type the old platform's versioned id would name a type that is
				 * not here. */
				const char *versioned = zoz_get_latest_input_type_id(type.to);
				if (versioned)
					source["versioned_id"] = versioned;
				else
					source.erase("versioned_id");
			}
			break;
		}
		source["settings"] = std::move(settings);
		entry = std::move(source);
	}

	members["sources"] = std::move(sources);
	collection = std::move(members);
}

// The caller must have checked for the leading "./", which substr(2) drops. With the base
// "C:/media", "./a/b.png" gives "C:/media/a/b.png", while "./../x.png" cleans to "C:/x.png" and is
// returned unchanged.
std::string ResolveRelativePath(const std::string &relative, const std::string &baseDir)
{
	char *absolute = os_get_abs_path_ptr(baseDir.c_str());
	if (!absolute)
		return relative;
	QString base = QDir::cleanPath(QString::fromUtf8(absolute));
	bfree(absolute);

	// The closing slash keeps a sibling such as "C:/media2" from passing as part of "C:/media"; a
	// root such as "C:/" already ends in one.
	QString prefix = base.endsWith('/') ? base : base + "/";
	QString rest = QString::fromStdString(relative.substr(2));
	QString joined = QDir::cleanPath(prefix + rest);
	if (joined != base && !joined.startsWith(prefix))
		return relative;
	if (joined == base)
		return prefix.toStdString();
	// cleanPath strips a trailing slash, so it is put back for a folder path.
	if (rest.endsWith('/'))
		joined += '/';
	return joined.toStdString();
}

// Only children are rewritten, so a bare string passed as `value` stays as it is.
void ResolveRelativePaths(ImportJson &value, const std::string &baseDir, int depth)
{
	if (depth > kMaxImportJsonDepth || !value.is_structured())
		return;
	for (auto &child : value) {
		if (child.is_string()) {
			const std::string &text = child.get_ref<const std::string &>();
			// `text` refers into `child`, which is overwritten only after the new string has been
			// built.
			if (text.size() >= 2 && text[0] == '.' && text[1] == '/')
				child = ResolveRelativePath(text, baseDir);
		} else if (child.is_structured()) {
			ResolveRelativePaths(child, baseDir, depth + 1);
		}
	}
}
