// The "image-source" module as the engine loads it: colour boxes, pictures decoded from files the ffmpeg tool
// makes, missing files and their replacement, and the slide show's list, procedures and media controls.

#include "test-image-source-support.hpp"

#include "callback/calldata.h"
#include "callback/proc.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <pthread.h>
#include <string>

namespace {
// Set on a thread, its next pthread_create fails (and the flag goes): a module that cannot start a thread of its own.
thread_local bool next_thread_fails = false;
} // namespace

// The modules the engine loads take pthread_create from here before the C library.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
								     void *(*start)(void *), void *arg)
{
	using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
	static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
	if (next_thread_fails) {
		next_thread_fails = false;
		return EAGAIN;
	}
	return real(thread, attr, start, arg);
}

using namespace plugtest;

namespace {

class ImageSourceModule : public PluginEngine {};

long long call_int_proc(zoz_source_t *source, const char *name)
{
	calldata_t cd;
	calldata_init(&cd);
	proc_handler_t *ph = zoz_source_get_proc_handler(source);
	EXPECT_TRUE(proc_handler_call(ph, name, &cd)) << name;
	long long value = calldata_int(&cd, name);
	calldata_free(&cd);
	return value;
}

std::string json_string(const std::string &text)
{
	std::string out = "\"";
	for (char c : text)
		out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
	return out + "\"";
}

} // namespace

TEST_F(ImageSourceModule, RegistersItsTypesWithIconsAndNames)
{
	struct Row {
		const char *id;
		enum zoz_icon_type icon;
		const char *name;
		uint32_t flags;
	} rows[] = {
		{"image_source", ZOZ_ICON_TYPE_IMAGE, "Image", ZOZ_SOURCE_VIDEO},
		{"color_source", ZOZ_ICON_TYPE_COLOR, "Color Source", ZOZ_SOURCE_VIDEO},
		{"slideshow", ZOZ_ICON_TYPE_SLIDESHOW, "Image Slide Show",
		 ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.id);
		EXPECT_EQ(zoz_source_get_icon_type(row.id), row.icon);
		EXPECT_STREQ(zoz_source_get_display_name(row.id), row.name);
		EXPECT_EQ(zoz_get_source_output_flags(row.id) & row.flags, row.flags);
		EXPECT_TRUE(zoz_is_source_configurable(row.id));
	}

	// The toolbar labels its path field with the module's text for "File"; the dialog reads the path property.
	EXPECT_STREQ(zoz_module_get_locale_text(zoz_get_module("image-source"), "File"), "Image File");
	zoz_properties_t *props = zoz_get_source_properties("image_source");
	ASSERT_NE(props, nullptr);
	zoz_property_t *file = zoz_properties_get(props, "file");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(zoz_property_get_type(file), ZOZ_PROPERTY_PATH);
	EXPECT_NE(std::string(zoz_property_path_filter(file)).find("*.png"), std::string::npos);
	zoz_properties_destroy(props);
}

TEST_F(ImageSourceModule, ColorSourceDrawsItsColourAtItsSize)
{
	struct Row {
		const char *what;
		const char *settings;
		uint32_t cx, cy;
		std::vector<int> rgba;
	} rows[] = {
		// 0xAABBGGRR: the low byte is red
		{"red", R"({"color": 4278190335, "width": 8, "height": 4})", 8, 4, {255, 0, 0, 255}},
		{"green", R"({"color": 4278255360, "width": 3, "height": 5})", 3, 5, {0, 255, 0, 255}},
		{"blue", R"({"color": 4294901760, "width": 6, "height": 6})", 6, 6, {0, 0, 255, 255}},
		// straight alpha composited over a transparent target
		{"half-transparent white",
		 R"({"color": 2164260863, "width": 4, "height": 4})",
		 4,
		 4,
		 {128, 128, 128, 128}},
		// defaults: light grey over the whole canvas
		{"defaults", "", kCanvasCx, kCanvasCy, {0xD1, 0xD1, 0xD1, 255}},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		zoz_source_t *color = create("color_source", row.settings);
		EXPECT_EQ(zoz_source_get_width(color), row.cx);
		EXPECT_EQ(zoz_source_get_height(color), row.cy);
		EXPECT_TRUE(all_pixels(render(color), row.rgba));
		zoz_source_release(color);
	}
}

TEST_F(ImageSourceModule, ImageSourceDecodesPictureFormatsAndReloadsOnUpdate)
{
	struct Row {
		const char *file;
		const char *color;
		int cx, cy; // even: the colour generator works in 4:2:0
		std::vector<int> rgba;
		int tolerance;
	} rows[] = {
		{"red.png", "red", 16, 16, {255, 0, 0, 255}, 2},
		{"blue.jpg", "blue", 24, 8, {0, 0, 255, 255}, 12},
		{"green.bmp", "0x00FF00", 6, 4, {0, 255, 0, 255}, 2},
		{"black.gif", "black", 10, 2, {0, 0, 0, 255}, 2}, // the GIF palette holds black exactly
	};

	zoz_source_t *image = create("image_source");
	EXPECT_EQ(zoz_source_get_width(image), 0u);
	for (const Row &row : rows) {
		SCOPED_TRACE(row.file);
		std::string path = make_picture(row.file, row.color, row.cx, row.cy);
		update(image, "{\"file\": " + json_string(path) + "}");
		EXPECT_EQ(zoz_source_get_width(image), (uint32_t)row.cx);
		EXPECT_EQ(zoz_source_get_height(image), (uint32_t)row.cy);
		EXPECT_TRUE(all_pixels(render(image), row.rgba, row.tolerance));
	}

	// A file that is not a picture leaves the source empty instead of showing the previous one.
	std::string text = media_dir() + "/not-a-picture.png";
	ASSERT_TRUE(os_quick_write_utf8_file(text.c_str(), "hello", 5, false));
	update(image, "{\"file\": " + json_string(text) + "}");
	EXPECT_EQ(zoz_source_get_width(image), 0u);
	EXPECT_TRUE(render(image).empty());
	zoz_source_release(image);
}

TEST_F(ImageSourceModule, ImageSourceReportsAMissingFileAndTakesItsReplacement)
{
	const std::string gone = media_dir() + "/no-such-picture.png";
	std::filesystem::remove(gone);
	zoz_source_t *image = create("image_source", "{\"file\": " + json_string(gone) + "}", "Logo");
	EXPECT_EQ(zoz_source_get_width(image), 0u);

	zoz_missing_files_t *missing = zoz_source_get_missing_files(image);
	ASSERT_EQ(zoz_missing_files_count(missing), 1u);
	zoz_missing_file_t *file = zoz_missing_files_get_file(missing, 0);
	EXPECT_EQ(std::string(zoz_missing_file_get_path(file)), gone);
	EXPECT_STREQ(zoz_missing_file_get_source_name(file), "Logo");

	// The missing-files dialog hands the new path to the file's callback, which points the source at it.
	std::string found = make_picture("replacement.png", "red", 4, 2);
	zoz_missing_file_issue_callback(file, found.c_str());
	zoz_missing_files_destroy(missing);

	zoz_data_t *settings = zoz_source_get_settings(image);
	EXPECT_EQ(std::string(zoz_data_get_string(settings, "file")), found);
	zoz_data_release(settings);
	EXPECT_EQ(zoz_source_get_width(image), 4u);
	EXPECT_EQ(zoz_source_get_height(image), 2u);

	missing = zoz_source_get_missing_files(image);
	EXPECT_EQ(zoz_missing_files_count(missing), 0u);
	zoz_missing_files_destroy(missing);

	// An empty path is not a missing file.
	update(image, R"({"file": ""})");
	missing = zoz_source_get_missing_files(image);
	EXPECT_EQ(zoz_missing_files_count(missing), 0u);
	zoz_missing_files_destroy(missing);
	zoz_source_release(image);
}

TEST_F(ImageSourceModule, SlideShowListsFilesAndFoldersAndSteps)
{
	// a folder of two pictures (plus a file that is not a picture), a bare path, and a path that is gone
	std::string folder = media_dir() + "/slides";
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	make_picture("slides/b.png", "blue", 6, 2);
	make_picture("slides/a.png", "red", 4, 2);
	ASSERT_TRUE(os_quick_write_utf8_file((folder + "/notes.txt").c_str(), "x", 1, false));
	std::string single = make_picture("slide-single.png", "white", 8, 2);
	std::string gone = media_dir() + "/slide-gone.png";
	std::filesystem::remove(gone);

	std::string settings = "{\"files\": [{\"value\": " + json_string(folder) + ", \"hidden\": false}, " +
			       json_string(single) + ", {\"value\": " + json_string(gone) +
			       "}], \"slide_time\": 3600000}";
	zoz_source_t *show = create("slideshow", settings, "Show");

	EXPECT_EQ(call_int_proc(show, "total_files"), 3);
	EXPECT_EQ(call_int_proc(show, "current_index"), 0);
	// the first slide (folder order by name: a.png) is there when update returned
	EXPECT_EQ(zoz_source_get_width(show), 4u);
	EXPECT_TRUE(all_pixels(render(show), {255, 0, 0, 255}));
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_PLAYING);

	struct Step {
		const char *what;
		void (*act)(zoz_source_t *);
		long long index;
		uint32_t width;
	} steps[] = {
		{"next", zoz_source_media_next, 1, 6},         {"next", zoz_source_media_next, 2, 8},
		{"next wraps", zoz_source_media_next, 0, 4},   {"previous wraps", zoz_source_media_previous, 2, 8},
		{"previous", zoz_source_media_previous, 1, 6}, {"restart", zoz_source_media_restart, 0, 4},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		step.act(show);
		EXPECT_EQ(call_int_proc(show, "current_index"), step.index);
		EXPECT_TRUE(wait_until([&] { return zoz_source_get_width(show) == step.width; }));
	}

	// a tick past the slide time moves on by itself
	zoz_source_video_tick(show, 3601.0f);
	EXPECT_EQ(call_int_proc(show, "current_index"), 1);

	// stop shows nothing until played again; pause keeps the slide
	zoz_source_media_stop(show);
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_STOPPED);
	EXPECT_EQ(render(show).opaque_count(), 0u);
	zoz_source_media_play_pause(show, false);
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_PLAYING);
	zoz_source_media_play_pause(show, true);
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_PAUSED);
	zoz_source_video_tick(show, 3601.0f);
	EXPECT_EQ(call_int_proc(show, "current_index"), 0);
	EXPECT_TRUE(wait_until([&] { return zoz_source_get_width(show) == 4u; }));
	EXPECT_TRUE(all_pixels(render(show), {255, 0, 0, 255}));

	zoz_source_release(show);
}

// A show whose decoding thread did not start keeps its first slide and says that it cannot play, instead of
// "playing" on a slide that never changes.
TEST_F(ImageSourceModule, SlideShowWithoutItsDecodingThreadReportsAnError)
{
	std::string red = make_picture("slide-no-thread-a.png", "red", 4, 2);
	std::string blue = make_picture("slide-no-thread-b.png", "blue", 6, 2);
	std::string settings = "{\"files\": [" + json_string(red) + ", " + json_string(blue) + "]}";

	next_thread_fails = true;
	zoz_source_t *show = create("slideshow", settings, "Threadless");
	ASSERT_FALSE(next_thread_fails) << "the show did not start a thread";
	EXPECT_EQ(zoz_source_get_width(show), 4u);
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_ERROR);
	zoz_source_media_next(show);
	EXPECT_EQ(zoz_source_media_get_state(show), ZOZ_MEDIA_STATE_ERROR);
	zoz_source_release(show);

	// the same list with its thread plays
	zoz_source_t *playing = create("slideshow", settings, "Threaded");
	EXPECT_EQ(zoz_source_media_get_state(playing), ZOZ_MEDIA_STATE_PLAYING);
	zoz_source_release(playing);
}

TEST_F(ImageSourceModule, SlideShowReportsEachMissingPathAndDropsOneOnAnEmptyReplacement)
{
	std::string kept = make_picture("slide-kept.png", "red", 2, 2);
	std::string gone1 = media_dir() + "/slide-gone-1.png";
	std::string gone2 = media_dir() + "/slide-gone-2.png";
	std::filesystem::remove(gone1);
	std::filesystem::remove(gone2);
	// importers write either objects or bare strings
	zoz_source_t *show = create("slideshow",
				    "{\"files\": [" + json_string(gone1) + ", {\"value\": " + json_string(kept) +
					    "}, {\"value\": " + json_string(gone2) + "}]}",
				    "Show");
	EXPECT_EQ(call_int_proc(show, "total_files"), 1);

	zoz_missing_files_t *missing = zoz_source_get_missing_files(show);
	ASSERT_EQ(zoz_missing_files_count(missing), 2u);
	EXPECT_EQ(std::string(zoz_missing_file_get_path(zoz_missing_files_get_file(missing, 0))), gone1);
	EXPECT_EQ(std::string(zoz_missing_file_get_path(zoz_missing_files_get_file(missing, 1))), gone2);

	// the first is replaced by a picture, the second cleared
	std::string found = make_picture("slide-found.png", "blue", 3, 3);
	zoz_missing_file_issue_callback(zoz_missing_files_get_file(missing, 0), found.c_str());
	zoz_missing_file_issue_callback(zoz_missing_files_get_file(missing, 1), "");
	zoz_missing_files_destroy(missing);

	zoz_data_t *settings = zoz_source_get_settings(show);
	zoz_data_array_t *files = zoz_data_get_array(settings, "files");
	ASSERT_EQ(zoz_data_array_count(files), 2u);
	for (size_t i = 0; i < 2; i++) {
		zoz_data_t *entry = zoz_data_array_item(files, i);
		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(std::string(zoz_data_get_string(entry, "value")), i == 0 ? found : kept);
		zoz_data_release(entry);
	}
	zoz_data_array_release(files);
	zoz_data_release(settings);

	EXPECT_EQ(call_int_proc(show, "total_files"), 2);
	missing = zoz_source_get_missing_files(show);
	EXPECT_EQ(zoz_missing_files_count(missing), 0u);
	zoz_missing_files_destroy(missing);
	zoz_source_release(show);
}

TEST_F(ImageSourceModule, EmptySlideShowAnswersItsProceduresAndIgnoresControls)
{
	zoz_source_t *show = create("slideshow");
	EXPECT_EQ(call_int_proc(show, "total_files"), 0);
	EXPECT_EQ(call_int_proc(show, "current_index"), 0);
	zoz_source_media_next(show);
	zoz_source_media_previous(show);
	zoz_source_media_play_pause(show, false);
	EXPECT_EQ(call_int_proc(show, "current_index"), 0);
	EXPECT_EQ(zoz_source_get_width(show), 0u);
	zoz_source_release(show);
}
