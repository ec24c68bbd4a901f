/*
 * Turns an XSplit presentation into a scene-collection document. ImportCollection reads the text,
 * picks the canvas size and hands both to ConvertXSplitPresentation, which works in two passes:
 * the first registers a scene for each placement, the second converts the items inside them, so an
 * item can refer to a scene that comes later in the file. XSplitConverter carries the growing
 * source list, the used names and the id lookups through both passes. The finished document then
 * gets its name, platform translation and resolved paths.
 */
#include "importers/XSplitImporter.hpp"

#include "importers/import-support.hpp"

#include <util/platform.h>
#include <zoz-video.h>

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QString>

#include <unordered_map>

namespace {

/* Deepest element nesting parsed: the DOM frees its nodes recursively. Quoted attribute values are skipped, so a
 * "/>" inside one cannot hide an open element. */
bool XmlDepthWithinLimit(const QString &text)
{
	// Start tags raise the depth, end tags lower it and self-closing tags leave it alone:
	// "<a><b/></a>" peaks at 1.
	int depth = 0;
	qsizetype n = text.size();
	for (qsizetype i = 0; i < n; i++) {
		if (text[i] != '<' || i + 1 >= n)
			continue;
		QChar next = text[i + 1];
		if (next == '/') {
			depth--;
			continue;
		}
		if (next == '?' || next == '!')
			continue;
		// Null while outside quotes, otherwise the quote character that has to close the value.
		QChar quote;
		qsizetype j = i + 1;
		for (; j < n; j++) {
			QChar c = text[j];
			if (!quote.isNull()) {
				if (c == quote)
					quote = QChar();
			} else if (c == '"' || c == '\'') {
				quote = c;
			} else if (c == '>') {
				break;
			}
		}
		// No closing '>' was found, so the scan stops and leaves the verdict to the XML parser.
		if (j >= n)
			break;
		if (text[j - 1] != '/' && ++depth > kMaxImportDepth)
			return false;
		// Resumes behind the tag, so a '<' inside a quoted value is not taken for another tag.
		i = j;
	}
	return true;
}

/* The document of a bounded XML text; an empty document when it nests too deep or does not parse. */
QDomDocument ParseXml(const QString &text, bool *parsed = nullptr)
{
	QDomDocument document;
	// The depth check comes first, so no DOM is built for text it refuses.
	bool ok = XmlDepthWithinLimit(text) && document.setContent(text);
	if (!ok)
		document = QDomDocument();
	if (parsed)
		*parsed = ok;
	return document;
}

// A missing attribute gives an empty string, because namedItem then returns a null node.
QString Attribute(const QDomNamedNodeMap &attributes, const char *name)
{
	return attributes.namedItem(QString::fromLatin1(name)).nodeValue();
}

std::string AttributeUtf8(const QDomNamedNodeMap &attributes, const char *name)
{
	return Attribute(attributes, name).toStdString();
}

// Each round takes the text before the first '*' and then drops everything through the next '|':
// "a.mp4*0|b.mp4*1" gives "a.mp4" and "b.mp4". An empty playlist would still give one empty entry,
// so the caller tests for that first.
ImportJson ParseXSplitPlaylist(QString playlist)
{
	ImportJson files = ImportJson::array();
	for (;;) {
		files.push_back({{"value", playlist.section('*', 0, 0).toStdString()}});
		qsizetype bar = playlist.indexOf('|');
		if (bar < 0)
			break;
		playlist = playlist.mid(bar + 1);
	}
	return files;
}

// A playlist takes precedence over the item text. Without one, the part before "://" decides: no
// scheme means a local file, "smlndi" an NDI source without settings, and another scheme an ffmpeg
// input that is not a local file.
void ParseXSplitMediaItem(const QDomNamedNodeMap &attributes, ImportJson &source, ImportJson &settings)
{
	QString playlist = Attribute(attributes, "FilePlaylist");
	if (!playlist.isEmpty()) {
		source["id"] = "vlc_source";
		settings["playlist"] = ParseXSplitPlaylist(playlist);
		// For other values "loop" is left out rather than set to false.
		if (Attribute(attributes, "OpWhenFinished") == "2")
			settings["loop"] = true;
		return;
	}

	QString item = Attribute(attributes, "item");
	qsizetype scheme = item.indexOf("://");
	if (scheme < 0) {
		source["id"] = "ffmpeg_source";
		settings["local_file"] = QString(item).replace('\\', '/').toStdString();
		settings["is_local_file"] = true;
	} else if (item.left(scheme) == "smlndi") {
		source["id"] = "ndi_source";
	} else {
		source["id"] = "ffmpeg_source";
		settings["input"] = item.section('\\', 0, 0).toStdString();
		settings["is_local_file"] = false;
	}
}

// The options are a JSON object introduced by '*'. Parsing starts at its brace, or at the start of
// the item when there is no "*{"; text that does not parse gives empty settings.
ImportJson ParseXSplitTitle(QString item)
{
	qsizetype start = item.indexOf("*{");
	if (start >= 0)
		item = item.mid(start + 1);
	// Done before parsing, so JSON sees no backslash escapes in the text.
	item.replace('\\', '/');
	ImportJson options = ParseImportJson(item.toStdString());
	if (options.is_discarded())
		return ImportJson::object();

	std::string outline = TextOf(Member(options, "outline"));
	// A missing or different word gives 0, which also turns "outline" off below.
	int outlineSize = outline == "thin"      ? 10
			  : outline == "thinner" ? 5
			  : outline == "thick"   ? 20
			  : outline == "thicker" ? 40
						 : 0;
	std::string valign = TextOf(Member(options, "vertAlign"));
	if (valign == "middle")
		valign = "center";
	return {{"text", Member(options, "text")},
		{"font", {{"face", Member(options, "fontStyle")}, {"size", 200}}},
		{"outline", outlineSize != 0},
		{"outline_size", outlineSize},
		{"outline_color", HexTextToInt(TextOf(Member(options, "outlineColor")))},
		{"color", HexTextToInt(TextOf(Member(options, "color")))},
		{"align", Member(options, "textAlign")},
		{"valign", valign},
		{"alpha", Member(options, "opacity")}};
}

// Splits the item into two JSON texts, the image array and the members after it. For
// images":["a.png"],"delay":5} the first is ["a.png"]; the second becomes {"delay":5} once its
// comma is overwritten with a brace, and slide_time is 5 * 1000 + 700 = 5700. If either part is
// missing or does not parse, the settings are empty.
ImportJson ParseXSplitSlideshow(const QString &item)
{
	qsizetype match = item.indexOf(QStringLiteral("images\":["));
	if (match < 0)
		return ImportJson::object();
	// An offset of 8 instead of 9 keeps the opening bracket, which the array needs to parse.
	QString text = item.mid(match + 8).replace(QStringLiteral("\\\\"), QStringLiteral("/"));
	qsizetype close = text.indexOf(']');
	if (close < 0)
		return ImportJson::object();

	ImportJson images = ParseImportJson(text.left(close + 1).toStdString());
	if (images.is_discarded())
		return ImportJson::object();
	ImportJson files = ImportJson::array();
	for (const ImportJson &image : ArrayOf(images))
		files.push_back({{"value", TextOf(image)}});

	QString rest = text.mid(close + 1);
	if (rest.isEmpty())
		return ImportJson::object();
	rest[0] = '{';
	ImportJson options = ParseImportJson(rest.toStdString());
	if (options.is_discarded())
		return ImportJson::object();
	double delay = NumberOf(Member(options, "delay"));
	return {{"files", std::move(files)},
		{"randomize", Member(options, "random")},
		{"slide_time", delay * 1000 + 700}};
}

} // namespace

// "#FF8000" gives 16744448 and an empty text 0. The sum is unsigned, so eight digits can reach the
// sign bit: "FFFFFFFF" gives -1.
int HexTextToInt(std::string text)
{
	if (!text.empty() && text[0] == '#')
		text.erase(0, 1);
	uint32_t value = 0;
	for (unsigned char c : text) {
		// The offsets map '0' to 0 and both 'a' and 'A' to 10, so 'c' is 99 - 87 = 12.
		uint32_t digit = c >= '0' && c <= '9' ? c - 48u : c >= 'a' && c <= 'f' ? c - 87u : c - 55u;
		value = value * 16u + digit;
	}
	return (int32_t)value;
}

// The caller passes a source without an "id" and empty settings. An unlisted type, or a type 8
// item with none of the three prefixes, leaves both as they are, so that source stays in the
// collection without an "id".
void ConvertXSplitItemType(int type, const QDomNamedNodeMap &attributes, ImportJson &source, ImportJson &settings)
{
	QString item = Attribute(attributes, "item");
	switch (type) {
	case 1:
		ParseXSplitMediaItem(attributes, source, settings);
		break;
	case 2: {
		QString audio = Attribute(attributes, "itemaudio");
		if (audio.isEmpty()) {
			source["id"] = "dshow_input";
			break;
		}
		source["id"] = "wasapi_input_capture";
		// The device follows the six characters of "\wave:"; without that marker the first five
		// characters are dropped instead.
		qsizetype wave = audio.indexOf(QStringLiteral("\\wave:"));
		QString device = wave >= 0 ? audio.mid(wave + 6) : audio.mid(5);
		settings["device_id"] = (QStringLiteral("{0.0.1.00000000}.") + device).toLower().toStdString();
		break;
	}
	case 4:
		source["id"] = "image_source";
		settings["file"] = QString(item).replace('\\', '/').toStdString();
		break;
	case 5: {
		// The attribute value is itself XML, and the attributes of its root describe the capture.
		// If it does not parse, these come out empty and the item ends as a window capture for
		// ":class:".
		QDomNamedNodeMap embedded = ParseXml(item).documentElement().attributes();
		if (!Attribute(embedded, "desktop").isEmpty()) {
			source["id"] = "monitor_capture";
			// The cursor flag sits on the outer item, not in the embedded XML.
			settings["capture_cursor"] = Attribute(attributes, "ScrCapShowMouse").toInt() == 1;
			break;
		}
		source["id"] = "window_capture";
		QString module = Attribute(embedded, "module");
		QString windowClass = Attribute(embedded, "class");
		if (windowClass.isEmpty())
			windowClass = "class";
		// Without a backslash lastIndexOf gives -1, so the whole module text is kept. Window
		// "Notes", class "Edit" and module "C:\app\notes.exe" give "Notes:Edit:notes.exe".
		QString executable = module.mid(module.lastIndexOf('\\') + 1);
		settings["window"] =
			(Attribute(embedded, "window") + ":" + windowClass + ":" + executable).toStdString();
		settings["priority"] = 2;
		break;
	}
	case 7: {
		// These entities can remain in the value after the outer parse and have to be undone
		// before the inner one.
		QString escaped = QString(item)
					  .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
					  .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
					  .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
		QDomNamedNodeMap embedded = ParseXml(escaped).documentElement().attributes();
		source["id"] = "game_capture";
		// Title and class stay empty, so an imagename of "game.exe" gives "::game.exe".
		settings["window"] = "::" + AttributeUtf8(embedded, "imagename");
		settings["capture_mode"] = "window";
		break;
	}
	case 8:
		if (item.startsWith(QStringLiteral("html:plugin:imageslideshowplg*"))) {
			source["id"] = "slideshow";
			settings = ParseXSplitSlideshow(item);
		} else if (item.startsWith(QStringLiteral("html:plugin:titleplg"))) {
			source["id"] = "text_gdiplus";
			settings = ParseXSplitTitle(item);
		} else if (item.startsWith(QStringLiteral("http"))) {
			source["id"] = "browser_source";
			settings["url"] = item.section('*', 0, 0).toStdString();
		}
		break;
	default:
		break;
	}
}

namespace {

// Lives for one conversion. Scenes are appended to `sources` before any item is converted, so
// placement i and its scene share the index i.
struct XSplitConverter {
	double width;
	double height;
	ImportJson sources = ImportJson::array();
	ImportNames names;
	// Both maps hold indexes rather than pointers, since appending to `sources` may move its
	// entries.
	std::unordered_map<std::string, size_t> sceneBySrcId;
	std::unordered_map<std::string, size_t> sourceBySrcId;

	/* The first entry showing that XSplit id; an empty id never names a scene, so no scene can hold itself
	 * through items that lack an id. */
	const ImportJson *Find(const std::string &srcId) const
	{
		if (!srcId.empty()) {
			auto scene = sceneBySrcId.find(srcId);
			if (scene != sceneBySrcId.end())
				return &sources[scene->second];
		}
		auto source = sourceBySrcId.find(srcId);
		return source == sourceBySrcId.end() ? nullptr : &sources[source->second];
	}

	// Appends one item for `first` and each sibling after it, linked to its source by name. A
	// source is created only when the item's id is not known yet, so repeated items share one.
	void Items(const QDomNode &first, ImportJson &items)
	{
		for (QDomNode node = first; !node.isNull(); node = node.nextSibling()) {
			QDomNamedNodeMap attributes = node.attributes();
			std::string srcId = AttributeUtf8(attributes, "srcid");
			double volume = Attribute(attributes, "volume").toDouble();
			int type = Attribute(attributes, "type").toInt(nullptr, 10);

			std::string name;
			// The pointer leads into `sources`, so the name is copied out before anything is
			// appended.
			if (const ImportJson *found = Find(srcId)) {
				name = TextOf(Member(*found, "name"));
			} else if (type == 11) {
				// A type 11 item names a scene through its "item" attribute; when nothing matches,
				// the item keeps an empty name.
				const ImportJson *scene = Find(AttributeUtf8(attributes, "item"));
				name = scene ? TextOf(Member(*scene, "name")) : std::string();
			} else {
				std::string base = AttributeUtf8(attributes, "cname");
				if (base.empty())
					base = AttributeUtf8(attributes, "name");
				// Numbering starts at 0: a second "Cam" becomes "Cam 0" and a third "Cam 1".
				name = names.Unique(base, 0, [](const std::string &b, long n) {
					return b + " " + std::to_string(n);
				});
				ImportJson source{{"name", name}, {"src_id", srcId}, {"volume", volume}};
				ImportJson settings = ImportJson::object();
				ConvertXSplitItemType(type, attributes, source, settings);
				source["settings"] = std::move(settings);
				// Unique does not reserve what it returns; without this call a later item could
				// get the same name.
				names.Add(name);
				// Has to precede the push_back, while size() is still the index of the new entry.
				sourceBySrcId.emplace(srcId, sources.size());
				sources.push_back(std::move(source));
			}

			double left = Attribute(attributes, "pos_left").toDouble();
			double top = Attribute(attributes, "pos_top").toDouble();
			double right = Attribute(attributes, "pos_right").toDouble();
			double bottom = Attribute(attributes, "pos_bottom").toDouble();
			// Edges are fractions of the canvas: at a width of 1920, left 0.25 and right 0.75 give
			// x 480 and a bounds width of 960.
			items.push_back({{"name", name},
					 {"visible", Attribute(attributes, "visible") == "1"},
					 {"bounds_type", 2},
					 {"pos", {{"x", left * width}, {"y", top * height}}},
					 {"bounds", {{"x", (right - left) * width}, {"y", (bottom - top) * height}}}});
		}
	}
};

} // namespace

ImportJson ConvertXSplitPresentation(const QString &text, double width, double height)
{
	// Tells a failed parse from well-formed XML without placements, which gives an empty source
	// list.
	bool parsed = false;
	QDomElement root = ParseXml(text, &parsed).documentElement();
	if (!parsed)
		return ImportJson(ImportJson::value_t::discarded);
	XSplitConverter c{width, height};

	std::string current;
	std::vector<QDomElement> placements;
	for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
		if (child.nodeName() != "placement")
			continue;
		QDomElement placement = child.toElement();
		std::string name = placement.attribute("name").toStdString();
		std::string id = placement.attribute("id").toStdString();
		// The first placement with a non-empty name becomes the current scene.
		if (current.empty())
			current = name;
		// Scene names are entered before items are converted, so an item called like a scene gets
		// a numbered name.
		c.names.Add(name);
		c.sceneBySrcId.emplace(id, c.sources.size());
		c.sources.push_back({{"id", "scene"}, {"name", name}, {"src_id", id}});
		placements.push_back(placement);
	}

	/* Items are read from the placements themselves, so other elements between them shift nothing. */
	for (size_t i = 0; i < placements.size(); i++) {
		ImportJson items = ImportJson::array();
		// Items appends to c.sources, so the scene is looked up by index afterwards instead of
		// through a reference held across the call.
		c.Items(placements[i].firstChild(), items);
		// Counted before `items` is moved from.
		size_t count = items.size();
		c.sources[i]["settings"] = {{"items", std::move(items)}, {"id_counter", (int)count}};
	}

	return {{"sources", std::move(c.sources)}, {"current_scene", current}, {"current_program_scene", current}};
}

// Skips leading lines that begin with "<?xml" and decides on the first other line. An empty line
// before that point refuses the file.
bool XSplitImporter::CanImport(const std::string &path)
{
	std::optional<std::string> text = ReadImportFile(path);
	if (!text)
		return false;
	/* The lines as TakeFirstLine gives them, read in place: a line needs a line end, trailing CRs are dropped. */
	size_t pos = 0;
	for (;;) {
		size_t cut = text->find('\n', pos);
		if (cut == std::string::npos)
			cut = text->find('\xff', pos);
		if (cut == std::string::npos)
			return false;
		size_t end = cut;
		// The bound on `pos` keeps the trimming inside the current line.
		while ((*text)[cut] == '\n' && end > pos && (*text)[end - 1] == '\r')
			end--;
		std::string_view line(text->data() + pos, end - pos);
		if (line.empty())
			return false;
		if (line.substr(0, 5) != "<?xml")
			return line.substr(0, 14) == "<configuration";
		pos = cut + 1;
	}
}

std::vector<std::string> XSplitImporter::FindCollectionFiles()
{
	std::vector<std::string> files;
	char folder[512];
	if (os_get_program_data_path(folder, sizeof(folder), "SplitMediaLabs/XSplit/Presentation2.0/") == -1)
		return files;

	// A folder that does not open ends the loop at once and leaves the list empty.
	os_dir_t *dir = os_opendir(folder);
	while (struct os_dirent *entry = dir ? os_readdir(dir) : nullptr) {
		if (entry->directory || entry->d_name[0] == '.')
			continue;
		if (strcmp(entry->d_name, "Placements.bpres") == 0) {
			files.push_back(std::string(folder) + entry->d_name);
			break;
		}
	}
	os_closedir(dir);
	return files;
}

// `result` is assigned only on success, whereas an empty `name` receives its default even if the
// import then fails.
int XSplitImporter::ImportCollection(const std::string &path, std::string &name, ImportJson &result)
{
	if (name.empty())
		name = "XSplit Import";
	std::optional<std::string> text = ReadImportFile(path);
	if (!text)
		return ImportResult::CannotRead;

	/* Item rectangles are fractions of the canvas; without a running video the common 1080p canvas stands in. */
	struct zoz_video_info video = {};
	double width = 1920, height = 1080;
	// A zero width or height also keeps the default canvas, since scaling by zero would collapse
	// the item rectangles.
	if (zoz_get_video_info(&video) && video.base_width && video.base_height) {
		width = video.base_width;
		height = video.base_height;
	}

	/* A presentation that is not well-formed fails instead of importing as an empty collection. */
	ImportJson document = ConvertXSplitPresentation(QString::fromStdString(*text), width, height);
	if (document.is_discarded())
		return ImportResult::ConversionFailed;
	document["name"] = name;
	TranslatePlatformSources(document);
	ResolveRelativePaths(document, FolderOfFile(path));
	result = std::move(document);
	return ImportResult::Success;
}
