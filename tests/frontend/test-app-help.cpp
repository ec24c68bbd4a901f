/* Whether "--help" can show its box: the Qt platform named by the environment must have a display that answers. */

#include "app/LaunchOptions.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Checks the decision whether a window can be shown against a table with a stubbed probe, then
// checks the real probe against a Unix socket that the test opens itself.
TEST(LaunchHelp, WindowsNeedADisplayThatAnswers)
{
	/* Displays named "dead" do not answer. */
	auto reachable = [](bool, const char *name) { return strstr(name, "dead") == nullptr; };
	// Null means the variable is unset. The rows show that a list such as "wayland;xcb" passes if
	// one entry works, that text after a colon does not count, and that "eglfs" needs no display.
	struct Case {
		const char *platform;
		const char *display;
		const char *wayland;
		bool windows;
	} cases[] = {
		{nullptr, nullptr, nullptr, false},
		{"", "", "", false},
		{nullptr, ":0", nullptr, true},
		{nullptr, ":dead", nullptr, false},
		{nullptr, ":dead", "wayland-0", true},
		{nullptr, nullptr, "wayland-0", true},
		{"xcb", nullptr, "wayland-0", false},
		{"xcb", ":1", nullptr, true},
		{"xcb", ":dead", nullptr, false},
		{"wayland", ":1", nullptr, false},
		{"wayland-egl", nullptr, "wayland-1", true},
		{"wayland", nullptr, "wayland-dead", false},
		{"offscreen", ":0", "wayland-0", false},
		{"minimal", ":0", nullptr, false},
		{"offscreen:fontengine=freetype", nullptr, nullptr, false},
		{"wayland;xcb", ":0", nullptr, true},
		{"wayland;xcb", nullptr, nullptr, false},
		{"xcb;offscreen", nullptr, nullptr, false},
		{"eglfs", nullptr, nullptr, true},
		{"vnc:size=800x600", nullptr, nullptr, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(CanShowWindows(c.platform, c.display, c.wayland, reachable), c.windows)
			<< (c.platform ? c.platform : "(unset)") << " DISPLAY=" << (c.display ? c.display : "(unset)")
			<< " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
}

TEST(LaunchHelp, ReachableMeansSomethingListens)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	std::string path = dir.path().toStdString() + "/compositor";

	// Nothing exists at the path yet, so this is the case of a named but absent socket.
	EXPECT_FALSE(DisplayReachable(true, path.c_str()));
	EXPECT_FALSE(DisplayReachable(true, ""));
	EXPECT_FALSE(DisplayReachable(false, ""));

	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(fd, 0);
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	// sun_path is a short fixed array, so a long temporary folder ends the test here instead of
	// overflowing the copy below, which includes the final zero byte.
	ASSERT_LT(path.size(), sizeof(addr.sun_path));
	memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	ASSERT_EQ(bind(fd, (const struct sockaddr *)&addr, sizeof(addr)), 0);
	// A socket that is bound but not listening refuses connections. With a backlog, connecting
	// succeeds without an accept call.
	ASSERT_EQ(listen(fd, 1), 0);
	EXPECT_TRUE(DisplayReachable(true, path.c_str()));
	close(fd);
}
