/* See-through windows over the studio need something that blends them: on X, a compositing manager. Run on an X
 * server of its own (tavix-gifts-x11); elsewhere the test is skipped. */

#include "util/window-helpers.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

/* Makes `window` (or nobody, with XCB_NONE) the owner of the compositing manager's selection of screen 0. */
void ClaimCompositorSelection(xcb_connection_t *connection, xcb_window_t window)
{
	const std::string name = "_NET_WM_CM_S0";
	xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
		connection, xcb_intern_atom(connection, 0, (uint16_t)name.size(), name.c_str()), nullptr);
	ASSERT_NE(atom, nullptr);
	xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
	free(atom);
	free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

TEST(TranslucentWindows, BlendOnlyWhileACompositingManagerOwnsItsSelection)
{
	auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
	if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11)
		GTEST_SKIP() << "not on an X server";
	xcb_connection_t *connection = x11->connection();

	EXPECT_FALSE(TranslucentWindowsSupported()) << "a bare X server has no compositing manager";

	QWidget compositor;
	ClaimCompositorSelection(connection, (xcb_window_t)compositor.winId());
	EXPECT_TRUE(TranslucentWindowsSupported());

	ClaimCompositorSelection(connection, XCB_NONE);
	EXPECT_FALSE(TranslucentWindowsSupported()) << "the compositing manager has gone";
}
