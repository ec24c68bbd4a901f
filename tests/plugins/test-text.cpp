// The "text-freetype2" module's "text_gdiplus" source: text drawn with FreeType from fonts fontconfig finds,
// Hangul through font fallback, how outline, extents, lines and vertical layout size the picture, colours in the
// 0xAABBGGRR layout, and text read from a file.

#include "test-image-source-support.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace plugtest;

namespace {

class TextSourceModule : public PluginEngine {
protected:
	// Settings with the text and a fixed font, plus `extra` members (JSON, without braces).
	static std::string settings(const std::string &text, const std::string &extra = "", int size = 32)
	{
		std::string json = "{\"text\": \"" + text +
				   "\", \"font\": {\"face\": \"DejaVu Sans\", \"size\": " + std::to_string(size) + "}";
		if (!extra.empty())
			json += ", " + extra;
		return json + "}";
	}

	struct Size {
		uint32_t cx, cy;
	};

	static Size size_of(const std::string &json)
	{
		zoz_source_t *text = create("text_gdiplus", json);
		Size s = {zoz_source_get_width(text), zoz_source_get_height(text)};
		zoz_source_release(text);
		return s;
	}
};

} // namespace

TEST_F(TextSourceModule, RegistersTheTextTypeWithItsKeys)
{
	EXPECT_EQ(zoz_source_get_icon_type("text_gdiplus"), ZOZ_ICON_TYPE_TEXT);
	EXPECT_STREQ(zoz_source_get_display_name("text_gdiplus"), "Text");

	zoz_properties_t *props = zoz_get_source_properties("text_gdiplus");
	ASSERT_NE(props, nullptr);
	ASSERT_NE(zoz_properties_get(props, "font"), nullptr);
	EXPECT_EQ(zoz_property_get_type(zoz_properties_get(props, "font")), ZOZ_PROPERTY_FONT);
	for (const char *key : {"text", "read_from_file", "file", "color", "opacity", "outline", "outline_color",
				"outline_size", "outline_opacity", "bk_color", "bk_opacity", "extents", "extents_cx",
				"extents_cy", "extents_wrap", "align", "valign", "vertical"})
		EXPECT_NE(zoz_properties_get(props, key), nullptr) << key;
	zoz_properties_destroy(props);
}

TEST_F(TextSourceModule, DrawsLatinAndHangulText)
{
	zoz_source_t *hello = create("text_gdiplus", settings("Hello"));
	Image latin = render(hello);
	ASSERT_FALSE(latin.empty());
	EXPECT_GT(latin.opaque_count(128), 20u);
	// default colour is opaque white
	bool white = false;
	for (size_t i = 0; i + 3 < latin.rgba.size(); i += 4)
		white |= latin.rgba[i] == 255 && latin.rgba[i + 1] == 255 && latin.rgba[i + 2] == 255 &&
			 latin.rgba[i + 3] == 255;
	EXPECT_TRUE(white);
	zoz_source_release(hello);

	// Hangul comes from a fallback font: it must not draw as the boxes of characters no font has.
	zoz_source_t *korean = create("text_gdiplus", settings("안녕"));
	zoz_source_t *boxes = create("text_gdiplus", settings("\uE000\uE001"));
	Image hangul = render(korean);
	Image missing = render(boxes);
	ASSERT_FALSE(hangul.empty());
	EXPECT_GT(hangul.opaque_count(128), 20u);
	EXPECT_TRUE(hangul.width != missing.width || hangul.height != missing.height || hangul.rgba != missing.rgba);
	zoz_source_release(korean);
	zoz_source_release(boxes);
}

TEST_F(TextSourceModule, WidthGrowsWithTheTextAndLinesStack)
{
	Size one = size_of(settings("a"));
	Size two = size_of(settings("aa"));
	Size four = size_of(settings("aaaa"));
	ASSERT_GT(one.cx, 0u);
	EXPECT_GT(two.cx, one.cx);
	EXPECT_GT(four.cx, two.cx);
	EXPECT_EQ(one.cy, four.cy);

	Size lines = size_of(settings("aaaa\\naa"));
	EXPECT_EQ(lines.cx, four.cx);
	EXPECT_EQ(lines.cy, 2 * four.cy);
	// a Windows line end is one line end
	EXPECT_EQ(size_of(settings("aaaa\\r\\naa")).cy, lines.cy);

	// empty text has no size
	EXPECT_EQ(size_of(settings("")).cx, 0u);
}

TEST_F(TextSourceModule, OutlineExtentsAndVerticalLayoutSizeThePicture)
{
	const Size base = size_of(settings("Hi"));
	ASSERT_GT(base.cx, 0u);

	struct Row {
		const char *what;
		std::string json;
		std::function<bool(Size)> check;
	} rows[] = {
		{"outline 4 adds 2 on each side", settings("Hi", R"("outline": true, "outline_size": 4)"),
		 [&](Size s) { return s.cx == base.cx + 4 && s.cy == base.cy + 4; }},
		{"outline 5 adds 3 on each side", settings("Hi", R"("outline": true, "outline_size": 5)"),
		 [&](Size s) { return s.cx == base.cx + 6 && s.cy == base.cy + 6; }},
		{"outline size without outline on", settings("Hi", R"("outline": false, "outline_size": 9)"),
		 [&](Size s) { return s.cx == base.cx && s.cy == base.cy; }},
		{"extents fix the size", settings("Hi", R"("extents": true, "extents_cx": 200, "extents_cy": 90)"),
		 [&](Size s) { return s.cx == 200 && s.cy == 90; }},
		{"extents fix the size of an empty text",
		 settings("", R"("extents": true, "extents_cx": 30, "extents_cy": 20)"),
		 [&](Size s) { return s.cx == 30 && s.cy == 20; }},
		{"extents with outline keep their size",
		 settings(
			 "Hi",
			 R"("extents": true, "extents_cx": 120, "extents_cy": 70, "outline": true, "outline_size": 6)"),
		 [&](Size s) { return s.cx == 120 && s.cy == 70; }},
		{"vertical text is a column", settings("Hi", R"("vertical": true)"),
		 [&](Size s) { return s.cy == 2 * base.cy && s.cx < base.cy + 2; }},
		{"larger font, larger picture", settings("Hi", "", 64),
		 [&](Size s) { return s.cx > base.cx * 3 / 2 && s.cy > base.cy * 3 / 2; }},
	};
	for (const Row &row : rows) {
		Size s = size_of(row.json);
		EXPECT_TRUE(row.check(s))
			<< row.what << ": " << s.cx << "x" << s.cy << " (plain " << base.cx << "x" << base.cy << ")";
	}
}

TEST_F(TextSourceModule, WrappingInsideExtentsBreaksAtSpaces)
{
	const Size line = size_of(settings("word"));
	std::string extents =
		R"("extents": true, "extents_cx": )" + std::to_string(line.cx * 2) + R"(, "extents_cy": 400)";

	auto ink_rows = [](const Image &img) {
		uint32_t rows = 0;
		for (uint32_t y = 0; y < img.height; y++) {
			bool ink = false;
			for (uint32_t x = 0; x < img.width && !ink; x++)
				ink = img.at(x, y)[3] > 128;
			rows += ink;
		}
		return rows;
	};

	zoz_source_t *wrapped =
		create("text_gdiplus", settings("word word word word", extents + R"(, "extents_wrap": true)"));
	zoz_source_t *unwrapped =
		create("text_gdiplus", settings("word word word word", extents + R"(, "extents_wrap": false)"));
	Image w = render(wrapped), u = render(unwrapped);
	ASSERT_FALSE(w.empty());
	// wrapped into lines of at most two words: at least twice the inked rows of the single line
	EXPECT_GE(ink_rows(w), 2 * ink_rows(u));
	zoz_source_release(wrapped);
	zoz_source_release(unwrapped);
}

TEST_F(TextSourceModule, ColoursUseTheLowByteAsRedAndOpacityAsAlpha)
{
	// red text on a blue background, text at the top left of fixed extents
	std::string extra = R"("color": 4278190335, "bk_color": 4294901760, "bk_opacity": 100,
		"extents": true, "extents_cx": 80, "extents_cy": 60)";
	zoz_source_t *text = create("text_gdiplus", settings("I", extra, 40));
	Image img = render(text);
	ASSERT_EQ(img.width, 80u);
	const uint8_t *corner = img.at(79, 59);
	EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{0, 0, 255, 255}));
	int reddest = 0;
	for (uint32_t y = 0; y < img.height; y++)
		for (uint32_t x = 0; x < img.width; x++)
			if (img.at(x, y)[2] < 10)
				reddest = std::max(reddest, int(img.at(x, y)[0]));
	EXPECT_GE(reddest, 250);

	// half background opacity gives half alpha where there is no text
	update(text, R"({"bk_opacity": 50})");
	img = render(text);
	EXPECT_NEAR(img.at(79, 59)[3], 128, 2);
	zoz_source_release(text);
}

TEST_F(TextSourceModule, ReadsTextFromAFileAndFollowsItsChanges)
{
	const std::string path = media_dir() + "/text-source.txt";
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << "\xEF\xBB\xBF"
		    << "ab"; // with a byte-order mark
	}
	const Size short_text = size_of(settings("ab"));
	const Size long_text = size_of(settings("abcdef"));

	zoz_source_t *text =
		create("text_gdiplus", settings("ignored", "\"read_from_file\": true, \"file\": \"" + path + "\""));
	EXPECT_EQ(zoz_source_get_width(text), short_text.cx);

	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << "abcdef";
	}
	// a later modification time, whatever the file system's clock resolution
	std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
	zoz_source_video_tick(text, 1.5f);
	// the render thread ticks too and may be the one that reads the file
	EXPECT_TRUE(wait_until([&] { return zoz_source_get_width(text) == long_text.cx; }));

	// an unreadable file shows no text
	update(text, R"({"file": "/nonexistent/text-source.txt"})");
	EXPECT_EQ(zoz_source_get_width(text), 0u);
	zoz_source_release(text);
}
