// The browser-kit and face-mask stand-in modules loaded through the module loader: how the engine registers,
// shows, mixes and describes their sources.

#include "audio-test-util.h"
#include "video-test-util.h"

#include "zoz-missing-files.h"
#include "zoz-properties.h"
#include "zoz-scene.h"
#include "build-modules.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using audio_test::kLeadNs;
using audio_test::kMs;
using audio_test::MixCapture;

// The -1 defaults match no byte value, so an entry the probe never filled compares unequal even to
// black {0, 0, 0}. The order b, g, r follows the first three bytes of a pixel in the output frame.
struct Pixel {
	int b = -1, g = -1, r = -1;
	bool operator==(const Pixel &o) const { return b == o.b && g == o.g && r == o.r; }
};

// Each test gets a freshly started engine with both modules loaded, and everything handed out by
// create() or show() is released in TearDown. Tests must therefore not release those objects
// themselves.
class PluginDoubles : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The string stays empty when the variable is unset, and TearDown reads empty as a request
		// to unset it again.
		if (const char *server = std::getenv("PULSE_SERVER"))
			saved_pulse_server = server;
		// This points the PulseAudio client library at a socket that does not exist, so results do
		// not depend on a sound server on the machine. It has to happen before the engine and the
		// modules start.
		setenv("PULSE_SERVER", "unix:/nonexistent/tavix-test-no-sound-server", 1);

		ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-plugin-doubles", nullptr));
		EXPECT_EQ(LoadModules(TEST_MODULE_DIR, std::string(TEST_MODULE_DIR) + "/data/%module%",
				      {"test-kit", "test-vede"}),
			  0u);
		// A fatal failure in SetUp makes googletest skip the test body but still run TearDown, so
		// the tests may rely on both modules being present.
		ASSERT_NE(zoz_get_module("test-kit"), nullptr);
		ASSERT_NE(zoz_get_module("test-vede"), nullptr);
	}

	void TearDown() override
	{
		// The order matters: the program channel lets go of the scene first, then the scene and
		// the sources are released, and only then does the engine shut down.
		zoz_set_output_source(0, nullptr);
		// The pointer is null in tests that never call show().
		if (scene)
			zoz_scene_release(scene);
		for (zoz_source_t *source : sources)
			zoz_source_release(source);
		zoz_shutdown();
		if (saved_pulse_server.empty())
			unsetenv("PULSE_SERVER");
		else
			setenv("PULSE_SERVER", saved_pulse_server.c_str(), 1);
	}

	// Creates a private source whose name equals its type id and records it for release in
	// TearDown. The caller borrows the pointer. Without json the settings are null, and that null
	// also goes through the release call.
	zoz_source_t *create(const char *id, const char *json = nullptr)
	{
		zoz_data_t *settings = json ? zoz_data_create_from_json(json) : nullptr;
		zoz_source_t *source = zoz_source_create_private(id, id, settings);
		zoz_data_release(settings);
		EXPECT_NE(source, nullptr);
		EXPECT_FALSE(zoz_obj_invalid(source));
		sources.push_back(source);
		return source;
	}

	// Puts `source` alone in a scene on the program channel.
	void show(zoz_source_t *source)
	{
		// The fixture keeps a single scene pointer, so call this once per test; a second call
		// would overwrite the reference that TearDown releases.
		scene = zoz_scene_create_private("doubles");
		ASSERT_NE(zoz_scene_add(scene, source), nullptr);
		zoz_set_output_source(0, zoz_scene_get_source(scene));
	}

	static std::vector<std::string> property_names(zoz_properties_t *props)
	{
		// The names are copied into strings, so the result stays usable after the property list is
		// destroyed.
		std::vector<std::string> names;
		for (zoz_property_t *p = zoz_properties_first(props); p; zoz_property_next(&p))
			names.emplace_back(zoz_property_name(p));
		return names;
	}

	std::string saved_pulse_server;
	zoz_scene_t *scene = nullptr;
	std::vector<zoz_source_t *> sources;
};

} // namespace

TEST_F(PluginDoubles, TypesRegisterWithTheirFlagsIconsNamesAndTypeOnlyProperties)
{
	EXPECT_EQ(zoz_get_source_output_flags("tavix_kit_alert"), 0x80ABu);
	EXPECT_EQ(zoz_get_source_output_flags("qlor_vede_source"), 0x85u);
	EXPECT_EQ(zoz_source_get_icon_type("tavix_kit_alert"), ZOZ_ICON_TYPE_BROWSER);
	EXPECT_EQ(zoz_source_get_icon_type("qlor_vede_source"), ZOZ_ICON_TYPE_CAMERA);
	EXPECT_STREQ(zoz_source_get_display_name("tavix_kit_alert"), "AlertBox");
	EXPECT_STREQ(zoz_source_get_display_name("qlor_vede_source"), "QlorVedeSource");

	// The face-mask source describes nothing for the type alone; the kit lists its whole table either way.
	zoz_properties_t *vede = zoz_get_source_properties("qlor_vede_source");
	ASSERT_NE(vede, nullptr);
	EXPECT_TRUE(property_names(vede).empty());
	zoz_properties_destroy(vede);

	zoz_properties_t *kit = zoz_get_source_properties("tavix_kit_alert");
	ASSERT_NE(kit, nullptr);
	// The vectors are compared element by element, so a changed order fails just like an added or
	// renamed key.
	const std::vector<std::string> kit_keys = {"is_local_file",
						   "local_file",
						   "url",
						   "width",
						   "height",
						   "reroute_audio",
						   "fps_custom",
						   "fps",
						   "css",
						   "shutdown",
						   "restart_when_active",
						   "webpage_control_level",
						   "refreshnocache"};
	EXPECT_EQ(property_names(kit), kit_keys);
	EXPECT_EQ(zoz_properties_get_flags(kit), (uint32_t)ZOZ_PROPERTIES_DEFER_UPDATE);
	zoz_properties_destroy(kit);

	zoz_data_t *defaults = zoz_get_source_defaults("tavix_kit_alert");
	ASSERT_NE(defaults, nullptr);
	EXPECT_EQ(zoz_data_get_int(defaults, "width"), 800);
	EXPECT_EQ(zoz_data_get_int(defaults, "height"), 600);
	EXPECT_EQ(zoz_data_get_int(defaults, "fps"), 30);
	EXPECT_EQ(zoz_data_get_int(defaults, "webpage_control_level"), 1);
	EXPECT_FALSE(zoz_data_get_bool(defaults, "reroute_audio"));
	EXPECT_STREQ(zoz_data_get_string(defaults, "css"),
		     "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; overflow: hidden; }");
	// No default is registered for this key at all, which is a stronger check than reading back an
	// empty string.
	EXPECT_FALSE(zoz_data_has_default_value(defaults, "local_file"));
	zoz_data_release(defaults);
}

TEST_F(PluginDoubles, FaceMaskFramesReachTheCanvasAndSizeTheSource)
{
	zoz_video_info ovi = vidtest::default_info();
	// Video has to be set up before zoz_get_video() is used below and before frames can be
	// counted.
	ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

	zoz_source_t *cam = create("qlor_vede_source");
	zoz_set_output_source(0, cam);
	// Until the first frame is pushed the source has no size of its own.
	EXPECT_EQ(zoz_source_get_width(cam), 0u);

	zoz_properties_t *props = zoz_source_properties(cam);
	zoz_property_t *ids = zoz_properties_get(props, "video_device_ids");
	ASSERT_NE(ids, nullptr);
	// The device list travels as JSON inside the property's description text, and here it holds no
	// devices.
	EXPECT_STREQ(zoz_property_description(ids), "{\"video_device_ids\":[]}");
	zoz_properties_destroy(props);

	// Pixels inside the first frame, inside only the larger one, and outside both.
	const std::vector<std::pair<uint32_t, uint32_t>> spots = {{4, 2}, {20, 12}, {40, 30}};
	std::vector<Pixel> values(spots.size());
	vidtest::FrameProbe probe;
	probe.inspect = [&](video_data *frame) {
		for (size_t i = 0; i < spots.size(); i++) {
			// Rows are linesize bytes apart, which can exceed width times 4 because of padding.
			// The spot {4, 2} is read at 2 * linesize + 16.
			const uint8_t *p = frame->data[0] + spots[i].second * frame->linesize[0] + spots[i].first * 4;
			values[i] = Pixel{p[0], p[1], p[2]};
		}
	};
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, vidtest::FrameProbe::callback, &probe));
	// Returns pixels from a frame drawn after the latest push. With 10 frames seen it waits for
	// the 13th, which passes over frames already under way. The inner block drops the mutex before
	// waiting so that the frame count can advance, and it is taken again to copy the values.
	auto next_frame = [&] {
		int from;
		{
			std::lock_guard<std::mutex> lock(probe.mutex);
			from = probe.frames;
		}
		EXPECT_TRUE(vidtest::wait_frames(2));
		EXPECT_TRUE(probe.wait(from + 3));
		std::lock_guard<std::mutex> lock(probe.mutex);
		return values;
	};
	// Pushes one solid frame with its colour given as 0xRRGGBB. The size checks directly after a
	// push rely on the procedure having taken effect by the time the call returns.
	auto push = [&](long long cx, long long cy, long long rgb) {
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_int(&cd, "width", cx);
		calldata_set_int(&cd, "height", cy);
		calldata_set_int(&cd, "color", rgb);
		EXPECT_TRUE(proc_handler_call(zoz_source_get_proc_handler(cam), "test_push_frame", &cd));
		calldata_free(&cd);
	};

	const Pixel none{0, 0, 0};
	// The bytes are reversed compared with the pushed number: 0xF08010 has red F0, green 80 and
	// blue 10, so it reads back as {0x10, 0x80, 0xF0}.
	const Pixel orange{0x10, 0x80, 0xF0};
	const Pixel teal{0x90, 0x90, 0x00};

	push(16, 8, 0xF08010);
	EXPECT_EQ(zoz_source_get_width(cam), 16u);
	EXPECT_EQ(zoz_source_get_height(cam), 8u);
	std::vector<Pixel> px = next_frame();
	EXPECT_EQ(px[0], orange);
	// Column 20, row 12 lies outside the 16x8 frame, so the empty canvas shows there; the 32x16
	// frame below covers it.
	EXPECT_EQ(px[1], none);
	EXPECT_EQ(px[2], none);

	// The green is used nowhere else in this test, so an accepted frame would show up in the
	// colour as well as in the width.
	push(0, 0, 0x00FF00);
	EXPECT_EQ(zoz_source_get_width(cam), 16u) << "a 0x0 frame is ignored";
	EXPECT_EQ(next_frame()[0], orange);

	push(32, 16, 0x009090);
	EXPECT_EQ(zoz_source_get_width(cam), 32u);
	EXPECT_EQ(zoz_source_get_height(cam), 16u);
	px = next_frame();
	EXPECT_EQ(px[0], teal);
	EXPECT_EQ(px[1], teal);
	EXPECT_EQ(px[2], none);

	// The output holds a pointer to the local probe, so it must be disconnected before the
	// function returns. For that reason only EXPECT checks, which do not return early, stand
	// between connect and here.
	video_output_disconnect(zoz_get_video(), vidtest::FrameProbe::callback, &probe);
}

TEST_F(PluginDoubles, KitAudioIsMixedOnlyWhileRerouted)
{
	zoz_audio_info2 info = {audio_test::kRate, SPEAKERS_STEREO, 0, false};
	// Audio is reset before the capture connects, so the capture attaches to the new
	// configuration.
	ASSERT_TRUE(zoz_reset_audio2(&info));
	MixCapture cap;
	cap.connect();

	zoz_source_t *kit =
		create("tavix_kit_alert", R"({"url": "https://example.invalid/alert", "reroute_audio": true})");
	EXPECT_TRUE(zoz_source_audio_active(kit));
	show(kit);

	// Schedules a 300 ms tone slightly in the future, waits until the capture covers its end, and
	// returns the RMS level of the part from 50 to 250 ms. Leaving out 50 ms at each end keeps the
	// start and the stop of the tone out of the measurement.
	auto play = [&]() {
		const uint64_t t0 = os_gettime_ns() + kLeadNs;
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_float(&cd, "amplitude", 0.5);
		calldata_set_int(&cd, "ms", 300);
		calldata_set_int(&cd, "ts", (long long)t0);
		EXPECT_TRUE(proc_handler_call(zoz_source_get_proc_handler(kit), "test_play_tone", &cd));
		calldata_free(&cd);
		EXPECT_TRUE(cap.wait_until_covered(t0 + 300 * kMs));
		return audio_test::rms(cap.samples(0, 0, t0 + 50 * kMs, t0 + 250 * kMs));
	};

	// A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
	EXPECT_NEAR(play(), 0.5 / std::sqrt(2.0), 0.01) << "rerouted page audio plays";

	zoz_data_t *off = zoz_data_create_from_json(R"({"reroute_audio": false})");
	zoz_source_update(kit, off);
	zoz_data_release(off);
	EXPECT_FALSE(zoz_source_audio_active(kit));
	// The tone procedure still succeeds and the capture still covers the period; only the level
	// falls to practically zero.
	EXPECT_LT(play(), 1e-4) << "audio of a page that is not rerouted stays out of the mixes";

	zoz_data_t *on = zoz_data_create_from_json(R"({"reroute_audio": true})");
	zoz_source_update(kit, on);
	zoz_data_release(on);
	EXPECT_TRUE(zoz_source_audio_active(kit));
	EXPECT_NEAR(play(), 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(PluginDoubles, KitReportsAMissingLocalFileAndTakesItsReplacement)
{
	// An empty file is enough, because only its existence is tested.
	const std::string existing = "/tmp/tavix-plugin-doubles-page.html";
	FILE *f = std::fopen(existing.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fclose(f);

	struct Row {
		// The label also serves as the source's name, which the missing-file entry must report
		// back.
		const char *what;
		bool local;
		std::string file;
		size_t missing;
	} rows[] = {
		{"missing local file", true, "/nonexistent/tavix/alert.html", 1},
		{"local file present", true, existing, 0},
		{"local file empty", true, "", 0},
		{"page from the network", false, "/nonexistent/tavix/alert.html", 0},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_bool(settings, "is_local_file", row.local);
		zoz_data_set_string(settings, "local_file", row.file.c_str());
		// Made without create() because each row releases its own source at the end of the loop
		// body.
		zoz_source_t *kit = zoz_source_create_private("tavix_kit_alert", row.what, settings);
		zoz_data_release(settings);

		zoz_missing_files_t *files = zoz_source_get_missing_files(kit);
		ASSERT_EQ(zoz_missing_files_count(files), row.missing);
		if (row.missing) {
			zoz_missing_file_t *file = zoz_missing_files_get_file(files, 0);
			EXPECT_EQ(zoz_missing_file_get_path(file), row.file);
			EXPECT_STREQ(zoz_missing_file_get_source_name(file), row.what);
			// Answering the entry with a new path must write that path into the source's settings,
			// which are read back next.
			zoz_missing_file_issue_callback(file, existing.c_str());
			zoz_data_t *now = zoz_source_get_settings(kit);
			EXPECT_EQ(zoz_data_get_string(now, "local_file"), existing);
			zoz_data_release(now);
			// A new list is requested because the first one was collected before the path was
			// replaced.
			zoz_missing_files_t *after = zoz_source_get_missing_files(kit);
			EXPECT_EQ(zoz_missing_files_count(after), 0u);
			zoz_missing_files_destroy(after);
		}
		zoz_missing_files_destroy(files);
		zoz_source_release(kit);
	}
	std::remove(existing.c_str());
}

TEST_F(PluginDoubles, KitJavascriptEventProcedureReachesOnlyItsSource)
{
	struct Seen {
		std::vector<std::pair<std::string, std::string>> events;
		// The signal passes its user pointer as param, so each connection fills its own Seen. The
		// strings are copied while the call data is still valid.
		static void on_event(void *param, calldata_t *cd)
		{
			static_cast<Seen *>(param)->events.emplace_back(calldata_string(cd, "eventName"),
									calldata_string(cd, "jsonString"));
		}
	};
	zoz_source_t *kit = create("tavix_kit_alert");
	zoz_source_t *other = create("tavix_kit_alert");
	Seen seen, seen_other;
	signal_handler_connect(zoz_source_get_signal_handler(kit), "javascript_event", Seen::on_event, &seen);
	signal_handler_connect(zoz_source_get_signal_handler(other), "javascript_event", Seen::on_event, &seen_other);

	auto call = [&](const char *name, const char *json) {
		calldata_t cd;
		calldata_init(&cd);
		// A null argument leaves the key out of the call data entirely, which is different from
		// passing an empty string.
		if (name)
			calldata_set_string(&cd, "eventName", name);
		if (json)
			calldata_set_string(&cd, "jsonString", json);
		EXPECT_TRUE(proc_handler_call(zoz_source_get_proc_handler(kit), "javascript_event", &cd));
		calldata_free(&cd);
	};
	call("donation", R"({"amount":5})");
	call("ping", nullptr);
	// A call without an event name succeeds but emits nothing, whereas the call without JSON above
	// arrives with the text "null". Three calls thus give two events.
	call(nullptr, "{}");

	const std::vector<std::pair<std::string, std::string>> expected = {{"donation", R"({"amount":5})"},
									   {"ping", "null"}};
	EXPECT_EQ(seen.events, expected);
	EXPECT_TRUE(seen_other.events.empty());

	// The handlers point at locals, while the sources live on until TearDown, so they are
	// disconnected here.
	signal_handler_disconnect(zoz_source_get_signal_handler(kit), "javascript_event", Seen::on_event, &seen);
	signal_handler_disconnect(zoz_source_get_signal_handler(other), "javascript_event", Seen::on_event,
				  &seen_other);
}
