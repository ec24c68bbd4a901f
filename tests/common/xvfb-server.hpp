#pragma once
// An X server of the test's own and a client that paints it, for tests that need a real X server: Xvfb on a display
// number it picks itself, so tests running at once never share one.

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testx11 {

// An Xvfb server with one screen of `screen` (WxHxD) on a display number it picks itself (-displayfd), stopped on
// destruction; without MIT-SHM when `shared_memory` is false.
class Xvfb {
public:
	explicit Xvfb(const char *screen = "320x240x24", bool shared_memory = true)
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		// Everything the child needs is prepared before fork: it only duplicates descriptors and execs.
		std::string fd = std::to_string(fds[1]);
		pid = fork();
		if (pid == 0) {
			close(fds[0]);
			int devnull = open("/dev/null", O_WRONLY);
			dup2(devnull, STDOUT_FILENO);
			dup2(devnull, STDERR_FILENO);
			const char *extension = shared_memory ? nullptr : "-extension";
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
			       extension, "MIT-SHM", (char *)nullptr);
			_exit(127);
		}
		close(fds[1]);
		if (pid < 0) {
			close(fds[0]);
			return;
		}
		// The server writes its display number once it accepts clients; EOF means it gave up.
		std::string number;
		char c;
		while (read(fds[0], &c, 1) == 1 && c != '\n')
			number += c;
		close(fds[0]);
		if (!number.empty())
			display = ":" + number;
	}

	~Xvfb()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}

	std::string display;

private:
	pid_t pid = -1;
};

inline bool have_xvfb()
{
	return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// A client of the test's own that paints the root window and makes windows.
class XClient {
public:
	explicit XClient(const std::string &display)
	{
		conn = xcb_connect(display.c_str(), nullptr);
		if (xcb_connection_has_error(conn))
			return;
		screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
	}
	~XClient() { xcb_disconnect(conn); }

	bool ok() const { return screen != nullptr; }

	// Fills the root window with 0xRRGGBB.
	void paint_root(uint32_t rgb)
	{
		xcb_change_window_attributes(conn, screen->root, XCB_CW_BACK_PIXEL, &rgb);
		xcb_clear_area(conn, 0, screen->root, 0, 0, 0, 0);
		sync();
	}

	// A mapped top-level window filled with 0xRRGGBB.
	xcb_window_t make_window(int16_t x, int16_t y, uint16_t cx, uint16_t cy, uint32_t rgb, const std::string &title,
				 const std::string &wm_class)
	{
		xcb_window_t win = xcb_generate_id(conn);
		uint32_t values[] = {rgb};
		xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, x, y, cx, cy, 0,
				  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
		xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
				    (uint32_t)title.size(), title.data());
		xcb_change_property(conn, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
				    (uint32_t)wm_class.size(), wm_class.data());
		xcb_map_window(conn, win);
		sync();
		return win;
	}

	void sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

	// B, G, R of a pixel of a window of depth 24 (empty when it cannot be read).
	std::vector<int> pixel(xcb_window_t win, int16_t x, int16_t y)
	{
		xcb_get_image_reply_t *image = xcb_get_image_reply(
			conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, x, y, 1, 1, ~0u), nullptr);
		std::vector<int> bgr;
		if (image && xcb_get_image_data_length(image) >= 3) {
			const uint8_t *p = xcb_get_image_data(image);
			bgr = {p[0], p[1], p[2]};
		}
		free(image);
		return bgr;
	}

	xcb_connection_t *conn = nullptr;
	xcb_screen_t *screen = nullptr;
};

} // namespace testx11
