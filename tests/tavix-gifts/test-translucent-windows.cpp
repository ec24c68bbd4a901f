/* See-through windows over the studio need something that blends them: on X, a compositing manager. Run on an X
 * server of its own (tavix-gifts-x11); elsewhere the test is skipped. */

#include "tavix/widgets/QProgressIndicator.hpp"
#include "util/window-helpers.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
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

TEST(TranslucentWindows, TheBusyIndicatorFadesIntoThePageBelowWithoutACompositingManager)
{
	auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
	if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11)
		GTEST_SKIP() << "not on an X server";
	ClaimCompositorSelection(x11->connection(), XCB_NONE);
	ASSERT_FALSE(TranslucentWindowsSupported());

	/* A blue page with the indicator's window over it, drawn stopped at angle 0. */
	QWidget page;
	QPalette blue = page.palette();
	blue.setColor(QPalette::Window, QColor(0, 0, 255));
	page.setPalette(blue);
	page.setAutoFillBackground(true);
	page.setGeometry(100, 100, 240, 240);
	page.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
	auto *indicator = new QProgressIndicator(&page);
	indicator->setDisplayedWhenStopped(true);
	indicator->move(page.mapToGlobal(QPoint(80, 80)));
	indicator->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(indicator));

	/* What the screen shows there: the leading capsule at the top, the faintest one (1/12 opaque, 30 degrees on)
	 * mostly the page's blue instead of nearly black, and the page itself around the capsules. */
	const QPoint at = indicator->geometry().topLeft();
	QImage shown;
	auto seen = [&]() {
		shown = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 80, 80).toImage();
		return !shown.isNull() && qRed(shown.pixel(39, 10)) > 200;
	};
	ASSERT_TRUE(QTest::qWaitFor(seen, 5000)) << "the leading capsule is not on the screen";
	const QRgb faint = shown.pixel(52, 15);
	EXPECT_GE(qBlue(faint), 150) << "faint capsule " << qRed(faint) << "," << qGreen(faint) << "," << qBlue(faint);
	EXPECT_GE(qRed(faint), 8) << "the faint capsule is not drawn at all";
	for (QPoint around : {QPoint(0, 0), QPoint(79, 79), QPoint(39, 39)})
		EXPECT_EQ(shown.pixel(around) & 0xffffffu, 0x0000ffu) << around.x() << "," << around.y();
	delete indicator;
}
