// Screen and window capture against an X server the test starts itself (Xvfb on a free display number): the
// painted screen reaches the canvas, windows the test creates are listed and captured even when covered, and
// without any display the types still work and show nothing.

#include "test-capture-support.hpp"
#include "xvfb-server.hpp"

#include <memory>

using namespace captest;
using namespace testx11;
using namespace std::chrono_literals;

namespace {

std::vector<int> bgr(uint32_t rgb)
{
	return {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
}

} // namespace

// The engine started with DISPLAY pointing at a fresh Xvfb.
class X11Capture : public CaptureEngine {
protected:
	void SetUp() override
	{
		if (!have_xvfb())
			GTEST_SKIP() << "Xvfb is not installed";
		if (const char *d = std::getenv("DISPLAY"))
			saved_display = d;
		server = std::make_unique<Xvfb>();
		ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
		setenv("DISPLAY", server->display.c_str(), 1);
		client = std::make_unique<XClient>(server->display);
		ASSERT_TRUE(client->ok());
		CaptureEngine::SetUp();
	}

	void TearDown() override
	{
		if (!server)
			return;
		CaptureEngine::TearDown();
		client.reset();
		server.reset();
		if (saved_display.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", saved_display.c_str(), 1);
	}

	std::unique_ptr<Xvfb> server;
	std::unique_ptr<XClient> client;
	std::string saved_display;
};

TEST_F(X11Capture, MonitorCaptureShowsThePaintedScreen)
{
	client->paint_root(0xC08040);
	zoz_source_t *source = create("monitor_capture", "{\"capture_cursor\":false}");
	CanvasProbe canvas;
	ASSERT_TRUE(canvas.connected);
	show_on_canvas(source);

	ASSERT_TRUE(canvas.wait_for_color(10, 10, bgr(0xC08040), 3, 5s))
		<< "pixel B,G,R = " << canvas.pixel(10, 10)[0] << "," << canvas.pixel(10, 10)[1] << ","
		<< canvas.pixel(10, 10)[2];
	EXPECT_TRUE(canvas.wait_for_color(kCanvasCx - 1, kCanvasCy - 1, bgr(0xC08040), 3, 1s));
	EXPECT_EQ(zoz_source_get_width(source), 320u);
	EXPECT_EQ(zoz_source_get_height(source), 240u);

	// The capture is live: each new colour follows, grab after grab (more grabs than the capture has buffers to
	// lend, so each must come back once a newer one is shown).
	for (uint32_t rgb : {0x10E020u, 0x2040F0u, 0xF02060u, 0x606060u, 0xE0E010u}) {
		client->paint_root(rgb);
		EXPECT_TRUE(canvas.wait_for_color(10, 10, bgr(rgb), 3, 5s)) << std::hex << rgb;
	}
	zoz_source_release(source);
}

namespace {

// A display's draw callback filling what it draws with the colour in `param` (0xRRGGBB).
void fill_with(void *param, uint32_t cx, uint32_t cy)
{
	uint32_t rgb = static_cast<std::atomic<uint32_t> *>(param)->load();
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	struct vec4 c;
	vec4_set(&c, (float)((rgb >> 16) & 0xFF) / 255.0f, (float)((rgb >> 8) & 0xFF) / 255.0f,
		 (float)(rgb & 0xFF) / 255.0f, 1.0f);
	gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &c);
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, cx, cy);
}

} // namespace

// A display on a window of the X server presents every new frame into it (the preview does this 30 times a
// second): a colour changed frame after frame reaches the window each time.
TEST_F(X11Capture, ADisplayPresentsEachNewFrameIntoItsWindow)
{
	const uint16_t cx = 64, cy = 48;
	xcb_window_t win =
		client->make_window(0, 0, cx, cy, 0x000000, "preview", std::string("preview\0Preview\0", 16));
	std::atomic<uint32_t> color{0x3366CC};
	gs_init_data data = {};
	data.window.id = win;
	data.cx = cx;
	data.cy = cy;
	data.format = GS_BGRA;
	zoz_display_t *display = zoz_display_create(&data, 0xFF000000);
	ASSERT_NE(display, nullptr);
	zoz_display_add_draw_callback(display, fill_with, &color);

	auto shown = [&] { return client->pixel(win, 30, 20); };
	for (uint32_t rgb : {0x3366CCu, 0xE02010u, 0x10E040u, 0x808080u, 0x2040F0u}) {
		color = rgb;
		EXPECT_TRUE(wait_until([&] { return shown() == bgr(rgb); }, 5s)) << std::hex << rgb;
	}

	zoz_display_remove_draw_callback(display, fill_with, &color);
	zoz_display_destroy(display);
}

TEST_F(X11Capture, PointerIsDrawnOnlyWhenAsked)
{
	client->paint_root(0x808080);
	// The pointer's hot spot goes to (20, 20); the default X cursor has black and white pixels around it.
	xcb_warp_pointer(client->conn, XCB_NONE, client->screen->root, 0, 0, 0, 0, 20, 20);
	client->sync();

	struct Case {
		bool cursor;
		bool drawn;
	};
	for (Case c : {Case{false, false}, Case{true, true}}) {
		SCOPED_TRACE(c.cursor ? "cursor on" : "cursor off");
		zoz_source_t *source = create("monitor_capture", std::string("{\"capture_cursor\":") +
									 (c.cursor ? "true" : "false") + "}");
		CanvasProbe canvas;
		show_on_canvas(source);
		ASSERT_TRUE(canvas.wait_for_color(2, 2, bgr(0x808080), 3, 5s));
		// Give the capture a few frames, then look for anything but the grey around the hot spot.
		uint32_t frames = zoz_get_total_frames();
		ASSERT_TRUE(wait_until([&] { return zoz_get_total_frames() >= frames + 5; }, 5s));
		bool differs = false;
		for (uint32_t y = 12; y < 28 && !differs; y++)
			for (uint32_t x = 12; x < 28 && !differs; x++)
				differs = !CanvasProbe::near(canvas.pixel(x, y), bgr(0x808080), 3);
		EXPECT_EQ(differs, c.drawn);
		zoz_set_output_source(0, nullptr);
		zoz_scene_release(scene);
		scene = nullptr;
		zoz_source_release(source);
	}
}

TEST_F(X11Capture, MonitorListNamesTheScreenAndAnUnknownIdFallsBack)
{
	zoz_properties_t *props = zoz_get_source_properties("monitor_capture");
	ASSERT_NE(props, nullptr);
	std::vector<std::string> ids = list_values(props, "monitor_id");
	ASSERT_EQ(ids.size(), 1u);
	EXPECT_FALSE(ids[0].empty());
	zoz_property_t *list = zoz_properties_get(props, "monitor_id");
	// The host counts displays from 1; the output's own name ("screen" under Xvfb) follows in brackets.
	EXPECT_EQ(std::string(zoz_property_list_item_name(list, 0)), "Display 1 (" + ids[0] + "): 320x240 @ 0,0");
	EXPECT_NE(zoz_properties_get(props, "capture_cursor"), nullptr);
	zoz_properties_destroy(props);

	// The listed id, a stale id and an out-of-range index all capture the one monitor there is.
	client->paint_root(0x3060A0);
	struct Case {
		const char *name;
		std::string settings;
	};
	const Case cases[] = {
		{"listed id", "{\"monitor_id\":\"" + ids[0] + "\",\"capture_cursor\":false}"},
		{"stale id", "{\"monitor_id\":\"HDMI-9\",\"capture_cursor\":false}"},
		{"imported index text", "{\"monitor\":\":3\",\"capture_cursor\":false}"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_source_t *source = create("monitor_capture", c.settings);
		zoz_source_inc_showing(source);
		EXPECT_TRUE(wait_until([&] { return zoz_source_get_width(source) == 320u; }, 5s));
		zoz_source_dec_showing(source);
		zoz_source_release(source);
	}
}

TEST_F(X11Capture, WindowIsListedAndCapturedEvenWhenCovered)
{
	client->paint_root(0x000000);
	client->make_window(20, 20, 100, 80, 0x2080F0, "tavix: capture test",
			    std::string("tavixtest\0TavixTest\0", 20));

	zoz_properties_t *props = zoz_get_source_properties("window_capture");
	ASSERT_NE(props, nullptr);
	std::vector<std::string> windows = list_values(props, "window");
	zoz_properties_destroy(props);
	// ":" inside the title is written "#3A" so the three parts stay apart.
	const std::string expected = "tavix#3A capture test:TavixTest:";
	ASSERT_NE(std::find(windows.begin(), windows.end(), expected), windows.end())
		<< "listed: " << ::testing::PrintToString(windows);

	// Another window on top must not show in the capture.
	client->make_window(0, 0, 200, 160, 0xFF0000, "cover", std::string("cover\0Cover\0", 12));

	zoz_source_t *source =
		create("window_capture", "{\"window\":\"" + expected + "\",\"priority\":1,\"cursor\":false}");
	CanvasProbe canvas;
	ASSERT_TRUE(canvas.connected);
	show_on_canvas(source);
	ASSERT_TRUE(canvas.wait_for_color(10, 10, bgr(0x2080F0), 3, 5s))
		<< "pixel B,G,R = " << canvas.pixel(10, 10)[0] << "," << canvas.pixel(10, 10)[1] << ","
		<< canvas.pixel(10, 10)[2];
	EXPECT_EQ(zoz_source_get_width(source), 100u);
	EXPECT_EQ(zoz_source_get_height(source), 80u);
	zoz_source_release(source);
}

TEST_F(X11Capture, WindowIsFoundAgainByItsPriorityAfterTheTitleChanged)
{
	client->make_window(0, 0, 64, 48, 0x40C040, "Document 2 - Editor", std::string("editor\0Editor\0", 14));
	struct Case {
		const char *name;
		const char *setting;
		int priority;
		bool found;
	};
	const Case cases[] = {
		{"class kept, title changed", "Document 1 - Editor:Editor:", 0, true},
		{"title must match", "Document 1 - Editor:Editor:", 1, false},
		{"exact title", "Document 2 - Editor:Editor:", 1, true},
		{"no executable known: by class", "Old title:Editor:editor-bin", 2, true},
		{"nothing in common", "Old title:Other:", 0, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_source_t *source =
			create("window_capture", std::string("{\"window\":\"") + c.setting +
							 "\",\"priority\":" + std::to_string(c.priority) + "}");
		zoz_source_inc_showing(source);
		bool found = wait_until([&] { return zoz_source_get_width(source) == 64u; }, c.found ? 5s : 500ms);
		EXPECT_EQ(found, c.found);
		zoz_source_dec_showing(source);
		zoz_source_release(source);
	}
}

// No X display at all.
class NoDisplayCapture : public CaptureEngine {
protected:
	void SetUp() override
	{
		if (const char *d = std::getenv("DISPLAY"))
			saved_display = d;
		unsetenv("DISPLAY");
		CaptureEngine::SetUp();
	}
	void TearDown() override
	{
		CaptureEngine::TearDown();
		if (!saved_display.empty())
			setenv("DISPLAY", saved_display.c_str(), 1);
	}
	std::string saved_display;
};

TEST_F(NoDisplayCapture, TypesRegisterListNothingAndShowNothing)
{
	for (const char *id : {"monitor_capture", "window_capture"}) {
		SCOPED_TRACE(id);
		EXPECT_STREQ(zoz_get_latest_input_type_id(id), id);
		zoz_properties_t *props = zoz_get_source_properties(id);
		ASSERT_NE(props, nullptr);
		EXPECT_TRUE(list_values(props, strcmp(id, "monitor_capture") == 0 ? "monitor_id" : "window").empty());
		zoz_properties_destroy(props);
	}

	zoz_source_t *monitor = create("monitor_capture");
	zoz_source_t *window = create("window_capture", "{\"window\":\"x:y:z\"}");
	show_on_canvas(monitor);
	zoz_source_inc_showing(window);
	uint32_t frames = zoz_get_total_frames();
	ASSERT_TRUE(wait_until([&] { return zoz_get_total_frames() >= frames + 5; }, 5s));
	EXPECT_EQ(zoz_source_get_width(monitor), 0u);
	EXPECT_EQ(zoz_source_get_width(window), 0u);
	zoz_source_dec_showing(window);
	zoz_source_release(window);
	zoz_source_release(monitor);
}
