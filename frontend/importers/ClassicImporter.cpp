/*
 * Turns the brace-delimited text of a classic scene collection into the JSON document of a
 * collection. ImportCollection reads the file, ParseClassicText builds an intermediate tree with
 * "globals" and "scenes", and BuildClassicCollection flattens that tree into one source list in
 * which scenes are sources too. The parser moves a single line cursor through the mutually
 * recursive List and Block, while the builder remembers the sources appended so far by name.
 * Globals must be converted before scenes, because scene entries refer back to them by name.
 */
#include "importers/ClassicImporter.hpp"

#include "importers/import-support.hpp"

#include <util/platform.h>

#include <QByteArray>

#include <climits>
#include <cstring>

// Cuts at the first LF, else the first 0xFF, else the first NUL, and erases the line with its
// terminator from the buffer. Without a terminator it returns an empty string and leaves the
// buffer as it was, so an empty result alone does not tell a blank line from an unfinished one.
std::string TakeFirstLine(std::string &buffer)
{
	/* Only the line end taken off needs its CR LF folded: the next call folds the next one. */
	size_t cut = buffer.find('\n');
	if (cut == std::string::npos)
		cut = buffer.find('\xff');
	if (cut == std::string::npos)
		cut = buffer.find('\0');
	if (cut == std::string::npos)
		return std::string();

	size_t end = cut;
	if (buffer[cut] == '\n') {
		while (end > 0 && buffer[end - 1] == '\r')
			end--;
	}
	std::string line = buffer.substr(0, end);
	buffer.erase(0, cut + 1);
	return line;
}

// Accepts both slash kinds and drops just the last extension: "dir/a.b.xconfig" gives "a.b".
std::string FileStem(const std::string &path)
{
	size_t slash = path.find_last_of("/\\");
	std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
	size_t dot = file.rfind('.');
	return dot == std::string::npos ? file : file.substr(0, dot);
}

namespace {

/* Lines of classic text, CR LF read as LF. Blank lines are skipped and a last line without a line end is still
 * read, so a stray empty line or a missing final line end loses nothing. */
class ClassicLines {
public:
	explicit ClassicLines(const std::string &source)
	{
		text.reserve(source.size());
		for (size_t i = 0; i < source.size(); i++) {
			// A run of CRs is dropped only when an LF follows it, so "a\r\r\nb\rc" becomes
			// "a\nb\rc". Setting i to run - 1 lets the loop's increment land on the LF, which is
			// then copied.
			if (source[i] == '\r') {
				size_t run = i;
				while (run < source.size() && source[run] == '\r')
					run++;
				if (run < source.size() && source[run] == '\n') {
					i = run - 1;
					continue;
				}
			}
			text += source[i];
		}
	}

	// A returned line has at least one character other than a space, which is what lets the parser
	// call line.back() unchecked. The 0xFF byte ends a line only when no LF remains ahead. After
	// the last line pos may be one past the size, which the loop condition covers.
	bool Next(std::string &line)
	{
		while (pos < text.size()) {
			size_t cut = text.find('\n', pos);
			if (cut == std::string::npos)
				cut = text.find('\xff', pos);
			if (cut == std::string::npos)
				cut = text.size();
			line = text.substr(pos, cut - pos);
			pos = cut + 1;
			if (line.find_first_not_of(' ') != std::string::npos)
				return true;
		}
		return false;
	}

private:
	std::string text;
	size_t pos = 0;
};

// Only spaces count, not tabs. A line of nothing but spaces gives its full length, still a valid
// position for substr and compare.
size_t LeadingBlanks(const std::string &line)
{
	size_t at = line.find_first_not_of(' ');
	return at == std::string::npos ? line.size() : at;
}

/* The key before the line's first ":" (without the blank before it), or the whole line after its leading blanks. */
std::string LineKey(const std::string &line)
{
	size_t start = LeadingBlanks(line);
	size_t colon = line.find(':');
	if (colon == std::string::npos)
		return line.substr(start);
	// A line that starts with the colon has no key before it and is returned whole. Past this
	// check at least one key character precedes the colon, so end - 1 is in range.
	if (colon <= start)
		return line.substr(start);
	size_t end = colon;
	if (line[end - 1] == ' ')
		end--;
	return line.substr(start, end - start);
}

// Turns each doubled backslash into one forward slash, so C:\\a becomes C:/a; a single backslash
// stays.
std::string BackslashRule(const std::string &text)
{
	return ReplaceAll(text, "\\\\", "/");
}

// The form that each value takes once a text key occurs more than once in a block.
ImportJson ClassicValue(const std::string &text)
{
	return ImportJson{{"value", BackslashRule(text)}};
}

/* atoi without its undefined overflow: leading white space and a sign, digits up to the first other byte, clamped. */
int ClassicInteger(const std::string &text)
{
	size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
		i++;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	long long value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
		value = value * 10 + (text[i] - '0');
		// Stopping just past 2147483648 keeps the sum far inside 64 bits however many digits
		// follow. "-2147483648" still comes out exact, while "2147483648" is clamped to
		// 2147483647.
		if (value > (long long)INT_MAX + 1)
			break;
	}
	if (negative)
		value = -value;
	return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : (int)value;
}

// Stores one "key : value" line in the block, choosing the type by the value's first character: a
// quote, letter, slash or backslash makes it text, the rest a number. A repeated number overwrites
// the earlier one, whereas repeated text is collected into an array.
void ParseValueLine(ImportJson &block, const std::string &line)
{
	if (line.empty() || line[0] == ':')
		return;
	std::string key = LineKey(line);
	size_t colon = line.find(':');
	// Skips the colon and the blank after it: in "cx : 640" the colon is at 3, so the value starts
	// at 5.
	size_t from = colon == std::string::npos ? 1 : colon + 2;
	std::string value = from < line.size() ? line.substr(from) : std::string();

	signed char first = value.empty() ? 0 : (signed char)value[0];
	bool unquoted =
		(first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '\\' || first == '/';
	std::string text;
	if (unquoted) {
		text = value;
	} else if (first == '"') {
		text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
	} else {
		if (value.find('.') != std::string::npos)
			block[key] = os_strtod(value.c_str());
		else
			block[key] = ClassicInteger(value);
		return;
	}

	if (!block.contains(key)) {
		block[key] = BackslashRule(text);
		return;
	}
	// The second text turns the stored string into an array, so "a" then "b" gives [{"value":
	// "a"}, {"value": "b"}]. The array is built aside and moved in last, because existing refers
	// to the entry being replaced.
	const ImportJson &existing = block[key];
	ImportJson list = existing.is_array() ? existing : ImportJson::array();
	if (existing.is_string())
		list.push_back(ClassicValue(existing.get<std::string>()));
	list.push_back(ClassicValue(text));
	block[key] = std::move(list);
}

// List and Block share the cursor in lines: each call reads up to and including its own closing
// line, and its caller goes on from there. The end of the text closes whatever is still open.
struct ClassicParser {
	ClassicLines lines;
	bool tooDeep = false;

	ImportJson List(int depth);
	ImportJson Block(int depth);
};

/* The entries of a list whose opener was just read. A line without ":" among them is skipped, not the list. */
ImportJson ClassicParser::List(int depth)
{
	ImportJson list = ImportJson::array();
	// Bounds the recursion for deeply nested input. The flag ends the loops of all enclosing
	// calls, and ParseClassicText then returns false.
	if (depth > kMaxImportDepth) {
		tooDeep = true;
		return list;
	}
	std::string line;
	while (!tooDeep && lines.Next(line)) {
		if (line.back() == '}')
			break;
		if (line.find(':') == std::string::npos)
			continue;
		std::string name = LineKey(line);
		ImportJson block = Block(depth + 1);
		// Set after the body is read, so the name from the entry's opening line wins over a "name"
		// value inside it.
		block["name"] = name;
		list.push_back(std::move(block));
	}
	return list;
}

/* The body of the block whose opener was just read; nested blocks and lists are always kept. */
ImportJson ClassicParser::Block(int depth)
{
	ImportJson block = ImportJson::object();
	if (depth > kMaxImportDepth) {
		tooDeep = true;
		return block;
	}
	std::string line;
	while (!tooDeep && lines.Next(line)) {
		if (line.back() == '}')
			break;
		// Tested before the general "{" case, because this line ends in "{" too but must give an
		// array of named entries, not an object.
		if (line.compare(LeadingBlanks(line), 7, "sources") == 0)
			block["sources"] = List(depth + 1);
		else if (line.back() == '{')
			block[LineKey(line)] = Block(depth + 1);
		else
			ParseValueLine(block, line);
	}
	return block;
}

/* Whether the text starts like a classic collection (line end CR LF, or a bare LF from a converted copy). */
bool HasClassicHeader(const std::string &text)
{
	return text.rfind("scenes : {\r\n", 0) == 0 || text.rfind("scenes : {\n", 0) == 0;
}

} // namespace

// The globals line is compared first, since it also ends in "{"; any other opener at the top level
// is read as the scene list, and remaining lines are ignored. On false the tree may be partly
// filled.
bool ParseClassicText(const std::string &text, const std::string &name, ImportJson &tree)
{
	ClassicParser parser{ClassicLines(text)};
	tree = ImportJson{{"name", name}};
	std::string line;
	while (parser.lines.Next(line) && !parser.tooDeep) {
		if (line == "global sources : {")
			tree["globals"] = parser.List(1);
		else if (line.back() == '{')
			tree["scenes"] = parser.List(1);
	}
	return !parser.tooDeep;
}

int ConvertClassicColour(int colour)
{
	/* Swaps the red and blue bytes of an opaque colour; done in 64 bits and wrapped, as 32-bit arithmetic would. */
	int64_t a = (int32_t)((uint32_t)colour + 0x01000000u);
	// Adding 0x01000000 wraps an alpha of 0xFF to zero, leaving 24 bits. Since 65535 is 65536 - 1,
	// the product adds b - r to the high colour byte and takes it from the low one. For
	// 0xFF0000FF, a and b are 255 and r is 0; 255 + 255 * 65535 is 0xFF0000, and with alpha back
	// the result is 0xFFFF0000.
	int64_t b = a % 256;
	int64_t r = a / 65536;
	return (int32_t)(uint32_t)(uint64_t)(a + (b - r) * 65535 + 0xFF000000ll);
}

namespace {

int ReadInt(const ImportJson &data, const char *key)
{
	return IntOf(Member(data, key));
}

// Set only by exactly 1; other non-zero numbers count as off.
bool ReadFlag(const ImportJson &data, const char *key)
{
	return ReadInt(data, key) == 1;
}

std::string ReadText(const ImportJson &data, const char *key)
{
	return TextOf(Member(data, key));
}

ImportJson TextSettings(const ImportJson &data)
{
	bool bold = ReadFlag(data, "bold");
	bool italic = ReadFlag(data, "italic");
	int align = ReadInt(data, "align");
	const char *style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
	// The font flags add 1 for bold, 2 for italic and 4 for underline, so bold underlined text
	// gets 5; the style name covers bold and italic alone.
	return {
		{"color", ConvertClassicColour(ReadInt(data, "color"))},
		{"bk_color", ConvertClassicColour(ReadInt(data, "backgroundColor"))},
		{"outline_color", ConvertClassicColour(ReadInt(data, "outlineColor"))},
		{"text", Member(data, "text")},
		{"bk_opacity", ReadInt(data, "backgroundOpacity")},
		{"vertical", ReadFlag(data, "vertical")},
		{"opacity", ReadInt(data, "textOpacity")},
		{"outline", ReadFlag(data, "useOutline")},
		{"outline_opacity", ReadInt(data, "outlineOpacity")},
		{"outline_size", ReadInt(data, "outlineSize")},
		{"extents", ReadFlag(data, "useTextExtents")},
		{"extents_cx", ReadInt(data, "extentWidth")},
		{"extents_cy", ReadInt(data, "extentHeight")},
		{"read_from_file", ReadFlag(data, "mode")},
		{"extents_wrap", ReadFlag(data, "wrap")},
		{"file", BackslashRule(ReadText(data, "file"))},
		{"align", align == 0   ? "left"
			  : align == 1 ? "center"
				       : "right"},
		{"font",
		 {{"face", Member(data, "font")},
		  {"size", ReadInt(data, "fontSize")},
		  {"flags", (bold ? 1 : 0) + (italic ? 2 : 0) + (ReadFlag(data, "underline") ? 4 : 0)},
		  {"style", style}}},
	};
}

/* The browser settings, or a discarded value when they do not decode. */
ImportJson BrowserSettings(const ImportJson &data)
{
	// The settings are a JSON text wrapped in Base64, so they are decoded before they are parsed.
	QByteArray encoded = QByteArray::fromStdString(ReadText(data, "sourceSettings"));
	ImportJson parsed = ParseImportJson(QByteArray::fromBase64(encoded).toStdString());
	if (parsed.is_discarded())
		return parsed;
	return {{"css", Member(parsed, "CSS")},
		{"height", ReadInt(parsed, "Height")},
		{"width", ReadInt(parsed, "Width")},
		{"url", Member(parsed, "Url")}};
}

// Collects the output list. The index holds positions rather than pointers, because growing the
// array may move its elements.
struct ClassicBuilder {
	ImportJson sources = ImportJson::array();
	ImportNames names;
	std::unordered_map<std::string, size_t> firstByName;

	void Append(const ImportJson &source)
	{
		std::string name = TextOf(Member(source, "name"));
		names.Add(name);
		// Must run before push_back, while the size still equals the new element's position.
		// emplace keeps an existing entry, so a name leads to the first source that had it.
		firstByName.emplace(name, sources.size());
		sources.push_back(source);
	}

	/* The converted source; empty when it cannot be converted (nothing is then added for it). */
	ImportJson Convert(const ImportJson &entry);
};

ImportJson ClassicBuilder::Convert(const ImportJson &entry)
{
	std::string cls = TextOf(Member(entry, "class"));
	std::string name = TextOf(Member(entry, "name"));

	// A reference to a source already in the list. The copy is marked "preexist" so that the scene
	// gets an item for it but the source is not appended twice.
	if (cls == "GlobalSource") {
		auto found = firstByName.find(name);
		if (found != firstByName.end()) {
			ImportJson copy = sources[found->second];
			copy["preexist"] = true;
			return copy;
		}
	}

	// The number follows the name without a separator: "Cam" with n = 2 is "Cam2".
	ImportJson out{{"name", names.Unique(name, 1, [](const std::string &base, long n) {
				return base + std::to_string(n);
			})}};
	ImportJson settings = ImportJson::object();
	const ImportJson &data = Member(entry, "data");

	if (cls == "TextSource") {
		out["id"] = "text_gdiplus";
		settings = TextSettings(data);
	} else if (cls == "MonitorCaptureSource") {
		out["id"] = "monitor_capture";
		settings = {{"monitor", ReadInt(data, "monitor")}, {"capture_cursor", ReadFlag(data, "captureMouse")}};
	} else if (cls == "BitmapImageSource") {
		out["id"] = "image_source";
		settings["file"] = BackslashRule(ReadText(data, "path"));
	} else if (cls == "BitmapTransitionSource") {
		out["id"] = "slideshow";
		const ImportJson &bitmap = Member(data, "bitmap");
		// ParseValueLine leaves a string for a key given once and an array for a repeated one;
		// wrapping the single value makes "files" an array either way.
		settings["files"] = bitmap.is_array() ? bitmap : ImportJson::array({bitmap});
	} else if (cls == "WindowCaptureSource") {
		out["id"] = "window_capture";
		// Colons separate the parts of the window string, so those inside a part are written as
		// #3A: title "A: b" with class "C" gives "A#3A b:C:". Slashes go back to the doubled
		// backslashes that BackslashRule replaced.
		std::string window = ReplaceAll(ReplaceAll(ReadText(data, "window"), "/", "\\\\"), ":", "#3A");
		std::string windowClass = ReplaceAll(ReadText(data, "windowClass"), ":", "#3A");
		settings = {{"window", window + ":" + windowClass + ":"}, {"priority", 0}};
	} else if (cls == "CLRBrowserSource") {
		settings = BrowserSettings(data);
		if (settings.is_discarded())
			return ImportJson::object();
		out["id"] = "browser_source";
	} else if (cls == "DeviceCapture") {
		out["id"] = "dshow_input";
		settings = {{"video_device_id", ReadText(data, "deviceName") + ":" + ReadText(data, "deviceID")},
			    {"resolution", std::to_string(ReadInt(data, "resolutionWidth")) + "x" +
						   std::to_string(ReadInt(data, "resolutionHeight"))}};
	} else if (cls == "GraphicsCapture") {
		// The title part before the first colon is left empty, so class "C" and executable "x.exe"
		// give ":C:x.exe".
		settings = {{"capture_mode", ReadFlag(data, "useHotkey") ? "hotkey" : "window"},
			    {"window", ":" + ReadText(data, "windowClass") + ":" + ReadText(data, "executable")},
			    {"capture_cursor", ReadFlag(data, "captureMouse")}};
	}

	out["settings"] = std::move(settings);
	return out;
}

ImportJson ConvertClassicSceneItem(const ImportJson &entry, const ImportJson &source)
{
	// The name comes from the converted source, not the entry, as Convert may have changed it to
	// keep it unique. "crop.top" and its siblings are flat keys with a dot in them, not nested
	// objects.
	return {
		{"name", Member(source, "name")},
		{"crop_top", ReadInt(entry, "crop.top")},
		{"crop_bottom", ReadInt(entry, "crop.bottom")},
		{"crop_left", ReadInt(entry, "crop.left")},
		{"crop_right", ReadInt(entry, "crop.right")},
		{"pos", {{"x", ReadInt(entry, "x")}, {"y", ReadInt(entry, "y")}}},
		{"bounds", {{"x", ReadInt(entry, "cx")}, {"y", ReadInt(entry, "cy")}}},
		{"bounds_type", 2},
		{"visible", true},
	};
}

} // namespace

void BuildClassicCollection(const ImportJson &tree, ImportJson &document)
{
	ClassicBuilder builder;
	for (const ImportJson &global : ArrayOf(Member(tree, "globals"))) {
		ImportJson source = builder.Convert(global);
		if (!source.empty())
			builder.Append(source);
	}

	std::string current;
	for (const ImportJson &scene : ArrayOf(Member(tree, "scenes"))) {
		std::string sceneName = TextOf(Member(scene, "name"));
		// The first scene with a name becomes the current one.
		if (current.empty())
			current = sceneName;

		ImportJson items = ImportJson::array();
		const ImportJson &entries = ArrayOf(Member(scene, "sources"));
		// Walks the entries backwards, so the last one listed becomes the first item, while each
		// item's id keeps the original index: A, B, C become C, B, A with ids 2, 1, 0. Testing
		// before the decrement ends the loop at zero without using a wrapped index.
		for (size_t i = entries.size(); i-- > 0;) {
			ImportJson source = builder.Convert(entries[i]);
			/* A browser source whose settings do not decode is left out together with its item. */
			if (source.empty())
				continue;
			ImportJson item = ConvertClassicSceneItem(entries[i], source);
			item["id"] = (int)i;
			items.push_back(std::move(item));
			if (!source.contains("preexist"))
				builder.Append(source);
		}
		// Taken before items is moved into the scene's settings below.
		size_t count = items.size();
		builder.Append({{"id", "scene"},
				{"name", sceneName},
				{"settings", {{"items", std::move(items)}, {"id_counter", (int)count}}}});
	}

	document = {{"name", Member(tree, "name")},
		    {"current_scene", current},
		    {"current_program_scene", current},
		    {"sources", std::move(builder.sources)}};
}

bool ClassicImporter::CanImport(const std::string &path)
{
	std::optional<std::string> text = ReadImportFile(path);
	return text && HasClassicHeader(*text);
}

std::string ClassicImporter::GetCollectionName(const std::string &path)
{
	return FileStem(path);
}

std::vector<std::string> ClassicImporter::FindCollectionFiles()
{
	std::vector<std::string> files;
	char folder[512];
	if (os_get_config_path(folder, sizeof(folder), "ZOZ/sceneCollection/") == -1)
		return files;

	os_dir_t *dir = os_opendir(folder);
	while (struct os_dirent *entry = dir ? os_readdir(dir) : nullptr) {
		std::string name = entry->d_name;
		if (entry->directory || name.empty() || name[0] == '.' || name.size() <= 7)
			continue;
		// The extension must end the name: "a.xconfig" passes as 1 + 8 = 9, "a.xconfig.bak" does
		// not.
		size_t at = name.find(".xconfig");
		if (at != std::string::npos && at + 8 == name.size())
			files.push_back(std::string(folder) + name);
	}
	os_closedir(dir);
	return files;
}

// An empty name is filled from the file name, even if the conversion then fails. The result is
// assigned only on success, because the document is built aside and moved in last.
int ClassicImporter::ImportCollection(const std::string &path, std::string &name, ImportJson &result)
{
	std::optional<std::string> text = ReadImportFile(path);
	if (!text)
		return ImportResult::CannotRead;
	if (name.empty())
		name = FileStem(path);

	ImportJson tree;
	if (!ParseClassicText(*text, name, tree))
		return ImportResult::ConversionFailed;

	ImportJson document;
	BuildClassicCollection(tree, document);
	TranslatePlatformSources(document);
	ResolveRelativePaths(document, FolderOfFile(path));
	result = std::move(document);
	return ImportResult::Success;
}
