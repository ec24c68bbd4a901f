#include "video-test-util.h"
#include "core/video-internal.h"
#include "xvfb-server.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

using namespace vidtest;

namespace {

constexpr uint32_t kGrey = 0xFF4C4C4C; /* packed background: red in bits 0-7 */

gs_init_data offscreen(uint32_t cx, uint32_t cy)
{
	gs_init_data data = {};
	data.window.id = 0;
	data.cx = cx;
	data.cy = cy;
	data.format = GS_BGRA;
	data.zsformat = GS_ZS_NONE;
	return data;
}

struct Readback {
	std::vector<uint8_t> pixels;
	uint32_t linesize = 0;

	bool read(zoz_display_t *display)
	{
		uint8_t *data = nullptr;
		if (!zoz_display_read_pixels(display, &data, &linesize))
			return false;
		uint32_t cx, cy;
		zoz_display_size(display, &cx, &cy);
		pixels.assign(data, data + (size_t)linesize * cy);
		bfree(data);
		return true;
	}

	/* B, G, R of a pixel. */
	std::vector<int> at(uint32_t x, uint32_t y) const
	{
		const uint8_t *p = &pixels[(size_t)y * linesize + x * 4];
		return {p[0], p[1], p[2]};
	}
};

struct DrawLog {
	std::atomic<int> calls{0};
	std::atomic<uint32_t> cx{0}, cy{0};
	std::atomic<bool> outside_graphics{false};
	uint32_t color = 0xFF8000;
};

void draw_left_half(void *param, uint32_t cx, uint32_t cy)
{
	auto *log = static_cast<DrawLog *>(param);
	if (!gs_get_context())
		log->outside_graphics = true;
	log->cx = cx;
	log->cy = cy;
	fill_rect(log->color, cx / 2, cy);
	log->calls++;
}

/* Waits until the display drew `more` more times and then presented one more frame. */
bool wait_draws(DrawLog &log, int more)
{
	int target = log.calls.load() + more;
	return wait_until([&] { return log.calls.load() >= target; }) && wait_frames(2);
}

TEST_F(VideoFixture, OffscreenDisplayShowsWhatItsCallbackDrew)
{
	start_video();
	gs_init_data data = offscreen(40, 20);
	zoz_display_t *display = zoz_display_create(&data, kGrey);
	ASSERT_NE(display, nullptr);

	DrawLog log;
	zoz_display_add_draw_callback(display, draw_left_half, &log);
	ASSERT_TRUE(wait_draws(log, 2));

	Readback rb;
	ASSERT_TRUE(rb.read(display));
	EXPECT_EQ(rb.linesize, 40u * 4);
	EXPECT_EQ(rb.at(2, 10), (std::vector<int>{0x00, 0x80, 0xFF})) << "drawn colour, BGR";
	EXPECT_EQ(rb.at(30, 10), (std::vector<int>{0x4C, 0x4C, 0x4C})) << "background";
	EXPECT_EQ(log.cx.load(), 40u);
	EXPECT_EQ(log.cy.load(), 20u);
	EXPECT_FALSE(log.outside_graphics);

	/* Resizing and a new background colour show on the next frames. */
	zoz_display_resize(display, 24, 12);
	zoz_display_set_background_color(display, 0x0000FF); /* red */
	uint32_t cx, cy;
	zoz_display_size(display, &cx, &cy);
	EXPECT_EQ(cx, 24u);
	EXPECT_EQ(cy, 12u);
	ASSERT_TRUE(wait_draws(log, 2));
	ASSERT_TRUE(rb.read(display));
	EXPECT_EQ(rb.linesize, 24u * 4);
	EXPECT_EQ(log.cx.load(), 24u);
	EXPECT_EQ(rb.at(20, 6), (std::vector<int>{0x00, 0x00, 0xFF}));

	zoz_display_remove_draw_callback(display, draw_left_half, &log);
	zoz_display_destroy(display);
}

/* A display in a window: each frame reaches the window whole, at every size (a larger one needs new shared
 * memory, a smaller one fits in what there is), and so it does from a server without shared memory. */
TEST_F(VideoFixture, WindowDisplayShowsWhatItsCallbackDrewAtEverySize)
{
	if (!testx11::have_xvfb())
		GTEST_SKIP() << "Xvfb is not installed";
	start_video();
	for (bool shared_memory : {true, false}) {
		SCOPED_TRACE(shared_memory ? "MIT-SHM" : "no MIT-SHM");
		testx11::Xvfb server("640x480x24", shared_memory);
		ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
		testx11::XClient client(server.display);
		ASSERT_TRUE(client.ok());
		xcb_window_t window = client.make_window(0, 0, 400, 300, 0x000000, "display", "display");

		std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
		setenv("DISPLAY", server.display.c_str(), 1);
		gs_init_data data = offscreen(200, 100);
		data.window.id = window;
		zoz_display_t *display = zoz_display_create(&data, kGrey);
		if (saved.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", saved.c_str(), 1);
		ASSERT_NE(display, nullptr);

		DrawLog log;
		zoz_display_add_draw_callback(display, draw_left_half, &log);
		const std::vector<int> drawn = {0x00, 0x80, 0xFF}, background = {0x4C, 0x4C, 0x4C};
		const uint32_t sizes[][2] = {{200, 100}, {400, 300}, {120, 60}, {300, 240}};
		for (const auto &size : sizes) {
			uint32_t cx = size[0], cy = size[1];
			/* The window cleared to black: the corner checked below shows this size's own frame, not an
			 * older one's. */
			xcb_clear_area(client.conn, 0, window, 0, 0, 0, 0);
			client.sync();
			zoz_display_resize(display, cx, cy);
			int16_t left = (int16_t)(cx / 4), right = (int16_t)(cx - 4), bottom = (int16_t)(cy - 2);
			EXPECT_TRUE(wait_until([&] {
				return client.pixel(window, left, bottom) == drawn &&
				       client.pixel(window, right, bottom) == background;
			})) << cx
			    << "x" << cy << ": left " << testing::PrintToString(client.pixel(window, left, bottom))
			    << ", right " << testing::PrintToString(client.pixel(window, right, bottom));
			EXPECT_EQ(client.pixel(window, (int16_t)(cx / 2 - 2), 1), drawn)
				<< cx << "x" << cy << ": top row";
			EXPECT_EQ(client.pixel(window, (int16_t)(cx / 2 + 2), 1), background) << cx << "x" << cy;
		}

		zoz_display_remove_draw_callback(display, draw_left_half, &log);
		zoz_display_destroy(display);
	}
}

TEST_F(VideoFixture, DisabledDisplayDoesNotDraw)
{
	start_video();
	gs_init_data data = offscreen(16, 16);
	zoz_display_t *display = zoz_display_create(&data, kGrey);
	DrawLog log;
	zoz_display_add_draw_callback(display, draw_left_half, &log);
	ASSERT_TRUE(wait_draws(log, 1));

	zoz_display_set_enabled(display, false);
	EXPECT_FALSE(zoz_display_enabled(display));
	ASSERT_TRUE(wait_frames(2)) << "a frame in flight may still draw";
	int calls = log.calls.load();
	ASSERT_TRUE(wait_frames(3));
	EXPECT_EQ(log.calls.load(), calls);

	zoz_display_set_enabled(display, true);
	EXPECT_TRUE(wait_draws(log, 1));
	zoz_display_destroy(display);
}

struct SelfRemoval {
	zoz_display_t *display = nullptr;
	std::atomic<int> calls{0};
	std::atomic<int> destroy_calls{0};
};

void remove_own_callback(void *param, uint32_t, uint32_t)
{
	auto *state = static_cast<SelfRemoval *>(param);
	state->calls++;
	zoz_display_remove_draw_callback(state->display, remove_own_callback, param);
}

void destroy_own_display(void *param, uint32_t, uint32_t)
{
	auto *state = static_cast<SelfRemoval *>(param);
	if (state->destroy_calls++ == 0)
		zoz_display_destroy(state->display);
}

TEST_F(VideoFixture, CallbacksRemoveTheirOwnCallbackAndDisplayFromInside)
{
	start_video();
	gs_init_data data = offscreen(16, 16);

	SelfRemoval removal;
	removal.display = zoz_display_create(&data, kGrey);
	zoz_display_add_draw_callback(removal.display, remove_own_callback, &removal);
	ASSERT_TRUE(wait_until([&] { return removal.calls.load() > 0; }));
	ASSERT_TRUE(wait_frames(3));
	EXPECT_EQ(removal.calls.load(), 1) << "removed from inside, never called again";
	zoz_display_destroy(removal.display);

	SelfRemoval destroyer;
	destroyer.display = zoz_display_create(&data, kGrey);
	zoz_display_add_draw_callback(destroyer.display, destroy_own_display, &destroyer);
	ASSERT_TRUE(wait_until([&] { return destroyer.destroy_calls.load() > 0; }));
	ASSERT_TRUE(wait_frames(3));
	EXPECT_EQ(destroyer.destroy_calls.load(), 1) << "a display destroyed from its own callback is gone";
}

struct SlowDraw {
	std::atomic<bool> inside{false};
	std::atomic<bool> finished_after_destroy{false};
};

void slow_draw(void *param, uint32_t, uint32_t)
{
	auto *slow = static_cast<SlowDraw *>(param);
	slow->inside = true;
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	slow->inside = false;
}

TEST_F(VideoFixture, DestroyWaitsForARunningDrawCallback)
{
	start_video();
	gs_init_data data = offscreen(16, 16);
	zoz_display_t *display = zoz_display_create(&data, kGrey);
	SlowDraw slow;
	zoz_display_add_draw_callback(display, slow_draw, &slow);

	ASSERT_TRUE(wait_until([&] { return slow.inside.load(); }));
	zoz_display_destroy(display);
	EXPECT_FALSE(slow.inside.load()) << "destroy returned while the callback still ran";
}

struct Reentrant {
	std::atomic<int> calls{0};
	std::atomic<bool> created{false};
};

void create_sources_while_drawing(void *param, uint32_t cx, uint32_t cy)
{
	auto *state = static_cast<Reentrant *>(param);
	zoz_enter_graphics();
	zoz_source_t *label = create_color("label", 0x00FF00, cx / 4, cy / 4);
	if (label) {
		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_int(settings, "width", cx / 2);
		zoz_source_update(label, settings);
		zoz_data_release(settings);
		zoz_source_video_render(label);
		zoz_source_release(label);
		state->created = true;
	}
	zoz_leave_graphics();
	state->calls++;
}

TEST_F(VideoFixture, DrawCallbacksMayCreateSourcesAndReenterGraphics)
{
	start_video();
	gs_init_data data = offscreen(32, 32);
	zoz_display_t *display = zoz_display_create(&data, kGrey);
	Reentrant state;
	zoz_display_add_draw_callback(display, create_sources_while_drawing, &state);
	ASSERT_TRUE(wait_until([&] { return state.calls.load() >= 3; }));
	EXPECT_TRUE(state.created);

	ASSERT_TRUE(wait_frames(1));
	Readback rb;
	ASSERT_TRUE(rb.read(display));
	EXPECT_EQ(rb.at(1, 1), (std::vector<int>{0x00, 0xFF, 0x00}));
	zoz_display_destroy(display);
}

/* A preview whose drawing takes longer than a frame: the render thread is always late and never sleeps. */
struct Overload {
	std::atomic<bool> heavy{true};
	std::atomic<int> calls{0};
};

void overloaded_draw(void *param, uint32_t, uint32_t)
{
	auto *overload = static_cast<Overload *>(param);
	if (overload->heavy)
		std::this_thread::sleep_for(std::chrono::milliseconds(25));
	overload->calls++;
}

/* What the studio's UI thread does while and when it closes: short graphics work, displays opened and closed, and
 * finally the overloaded preview destroyed. Records the most frames the render thread finished during one wait. */
struct Taker {
	zoz_display_t *preview = nullptr;
	std::atomic<bool> done{false};
	uint32_t most_frames_waited = 0;

	template <typename F> void take(F &&f)
	{
		uint32_t before = zoz_get_total_frames();
		f();
		most_frames_waited = std::max(most_frames_waited, zoz_get_total_frames() - before);
	}

	void run()
	{
		gs_init_data small = offscreen(8, 8);
		for (int i = 0; i < 20; i++) {
			take([] {
				zoz_enter_graphics();
				gs_texture_t *tex = gs_texture_create(4, 4, GS_BGRA, 1, nullptr, 0);
				gs_texture_destroy(tex);
				zoz_leave_graphics();
			});
			/* Other work between the takes, so each one asks anew while the render thread holds the lock.
			 */
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
			if (i % 4 == 0) {
				/* Once it presented, the display owns a target that its destruction frees inside
				 * graphics. */
				zoz_display_t *other = zoz_display_create(&small, kGrey);
				Readback rb;
				wait_until([&] { return rb.read(other); });
				take([&] { zoz_display_destroy(other); });
			}
		}
		take([&] { zoz_display_destroy(preview); });
		done = true;
	}
};

TEST_F(VideoFixture, LateRenderThreadDoesNotStarveOtherGraphicsTakers)
{
	start_video();
	gs_init_data data = offscreen(32, 32);
	Overload overload;
	Taker taker;
	taker.preview = zoz_display_create(&data, kGrey);
	zoz_display_add_draw_callback(taker.preview, overloaded_draw, &overload);
	ASSERT_TRUE(wait_until([&] { return overload.calls.load() >= 2; }));

	std::thread thread(&Taker::run, &taker);
	/* The bound is generous: a starved taker does not finish while the render thread stays late. */
	bool finished = wait_until([&] { return taker.done.load(); }, std::chrono::seconds(30));
	overload.heavy = false;
	thread.join();
	EXPECT_TRUE(finished) << "another thread could not take the graphics lock from a late render thread";
	/* Served in turn, a taker waits for the frame being rendered and, for a display, the one after. */
	EXPECT_LE(taker.most_frames_waited, 3u) << "the render thread took the lock back while another thread waited";
	EXPECT_GT(zoz_get_lagged_frames(), 0u) << "the render thread was late throughout";
}

TEST_F(VideoFixture, DisplayOfAMissingWindowFails)
{
	gs_init_data data = offscreen(16, 16);
	data.window.id = 0x7FFFFFF0; /* no such window, or no X server at all */
	EXPECT_EQ(zoz_display_create(&data, kGrey), nullptr);
	EXPECT_EQ(zoz_display_create(nullptr, kGrey), nullptr);
}

} // namespace
