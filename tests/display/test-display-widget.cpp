/* The display widget on a running engine under the offscreen platform: when its display is made, the size it renders
 * at, the clear colour it presents, and its end when the native surface goes away. */

#include "test-docks-fixture.hpp"

#include "components/ZOZQTDisplay.hpp"

#include <util/bmem.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <cstring>
#include <memory>
#include <optional>

extern "C" bool zoz_display_read_pixels(zoz_display_t *display, uint8_t **data, uint32_t *linesize);

namespace {

using dockstest::Settle;
using dockstest::WaitFor;

struct Frame {
	uint32_t width = 0;
	uint8_t b = 0, g = 0, r = 0;
};

/* Width and first pixel of what the widget's display last presented, none before the first frame: read from the
 * engine's off-screen buffer, or under X11 from the widget's own window. */
std::optional<Frame> LastFrame(ZOZQTDisplay *widget)
{
	if (!widget->GetDisplay())
		return std::nullopt;
	Frame frame;
	if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
		QImage image = widget->screen()->grabWindow(widget->winId()).toImage();
		if (image.isNull())
			return std::nullopt;
		QRgb pixel = image.pixel(0, 0);
		frame.width = (uint32_t)image.width();
		frame.r = (uint8_t)qRed(pixel);
		frame.g = (uint8_t)qGreen(pixel);
		frame.b = (uint8_t)qBlue(pixel);
		return frame;
	}
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	if (!zoz_display_read_pixels(widget->GetDisplay(), &data, &linesize))
		return std::nullopt;
	frame.width = linesize / 4;
	frame.b = data[0];
	frame.g = data[1];
	frame.r = data[2];
	bfree(data);
	return frame;
}

bool ShowsColour(ZOZQTDisplay *widget, int r, int g, int b)
{
	return WaitFor([&]() {
		std::optional<Frame> frame = LastFrame(widget);
		return frame && frame->r == r && frame->g == g && frame->b == b;
	});
}

QSize RenderSize(ZOZQTDisplay *widget)
{
	uint32_t cx = 0, cy = 0;
	zoz_display_size(widget->GetDisplay(), &cx, &cy);
	return QSize((int)cx, (int)cy);
}

class DisplayWidget : public testing::Test {
protected:
	QTemporaryDir config;
	std::unique_ptr<QWidget> window;

	void SetUp() override
	{
		ASSERT_TRUE(config.isValid());
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(dockstest::ResetVideo(320, 180), ZOZ_VIDEO_SUCCESS);
		window = std::make_unique<QWidget>();
		window->resize(400, 300);
	}

	void TearDown() override
	{
		window.reset();
		Settle();
		zoz_shutdown();
	}

	/* A display widget inside the test's window, at `size`. */
	ZOZQTDisplay *MakeDisplay(QSize size = QSize(160, 90))
	{
		auto *widget = new ZOZQTDisplay(window.get());
		widget->setGeometry(QRect(QPoint(10, 10), size));
		return widget;
	}

	/* Shows the window and waits for the widget's display. */
	bool ShowAndCreate(ZOZQTDisplay *widget)
	{
		window->show();
		return WaitFor([&]() { return widget->GetDisplay() != nullptr; });
	}
};

TEST_F(DisplayWidget, CreatedOnceOnFirstExpose)
{
	ZOZQTDisplay *widget = MakeDisplay();
	QSignalSpy created(widget, &ZOZQTDisplay::DisplayCreated);

	/* Never shown: no display, however long the events run. */
	Settle();
	widget->update();
	Settle();
	EXPECT_EQ(widget->GetDisplay(), nullptr);
	EXPECT_EQ(created.count(), 0);

	ASSERT_TRUE(ShowAndCreate(widget));
	ASSERT_EQ(created.count(), 1);
	EXPECT_EQ(created.at(0).at(0).value<ZOZQTDisplay *>(), widget);

	/* Paints, resizes, moves and a hide/show keep the same display and announce nothing more. */
	zoz_display_t *display = widget->GetDisplay();
	widget->repaint();
	widget->resize(200, 120);
	widget->move(30, 30);
	widget->hide();
	Settle();
	widget->show();
	Settle();
	EXPECT_EQ(widget->GetDisplay(), display);
	EXPECT_EQ(created.count(), 1);
}

TEST_F(DisplayWidget, RendersAtPixelSize)
{
	/* Sides are multiplied by the device pixel ratio and rounded with halves away from zero. */
	struct Case {
		QSize logical;
		QSize at1, at1_5;
	};
	const Case cases[] = {
		{{101, 51}, {101, 51}, {152, 77}},
		{{100, 50}, {100, 50}, {150, 75}},
		{{3, 1}, {3, 1}, {5, 2}},
	};

	ZOZQTDisplay *widget = MakeDisplay(cases[0].logical);
	ASSERT_TRUE(ShowAndCreate(widget));
	qreal ratio = widget->devicePixelRatioF();
	if (ratio != 1.0 && ratio != 1.5)
		GTEST_SKIP() << "no expected sizes for a device pixel ratio of " << ratio;

	QSignalSpy resized(widget, &ZOZQTDisplay::DisplayResized);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.logical.width() << "x" << c.logical.height());
		widget->resize(c.logical);
		QSize expected = ratio == 1.0 ? c.at1 : c.at1_5;
		EXPECT_EQ(RenderSize(widget), expected);
		EXPECT_TRUE(WaitFor([&]() {
			std::optional<Frame> frame = LastFrame(widget);
			return frame && frame->width == (uint32_t)expected.width();
		}));
	}
	EXPECT_GE(resized.count(), 2);
}

TEST_F(DisplayWidget, HiddenResizeReachesDisplayWhenShownAgain)
{
	ZOZQTDisplay *widget = MakeDisplay(QSize(160, 90));
	ASSERT_TRUE(ShowAndCreate(widget));
	qreal ratio = widget->devicePixelRatioF();

	widget->hide();
	Settle();
	widget->resize(240, 130);
	Settle();
	EXPECT_EQ(RenderSize(widget), QSize(qRound(160 * ratio), qRound(90 * ratio)));

	QSignalSpy resized(widget, &ZOZQTDisplay::DisplayResized);
	widget->show();
	Settle();
	EXPECT_EQ(RenderSize(widget), QSize(qRound(240 * ratio), qRound(130 * ratio)));
	EXPECT_EQ(resized.count(), 1);
}

TEST_F(DisplayWidget, BackgroundColourReachesTheDisplay)
{
	ZOZQTDisplay *widget = MakeDisplay();
	EXPECT_EQ(widget->property("displayBackgroundColor").value<QColor>(), QColor(76, 76, 76, 255));

	/* Set before the display exists: the display is made with it. */
	ASSERT_TRUE(widget->setProperty("displayBackgroundColor", QColor(10, 120, 230)));
	ASSERT_TRUE(ShowAndCreate(widget));
	EXPECT_TRUE(ShowsColour(widget, 10, 120, 230));

	/* Changed on a live display, from a style sheet as a theme would. */
	widget->setStyleSheet(
		QStringLiteral("ZOZQTDisplay { qproperty-displayBackgroundColor: rgba(200, 40, 5, 128); }"));
	widget->ensurePolished();
	EXPECT_EQ(widget->property("displayBackgroundColor").value<QColor>(), QColor(200, 40, 5, 128));
	EXPECT_TRUE(ShowsColour(widget, 200, 40, 5));

	/* The packed form used by the program: red in the low byte. */
	widget->SetDisplayBackgroundColor(0xFF203040u);
	EXPECT_EQ(widget->property("displayBackgroundColor").value<QColor>(), QColor(0x40, 0x30, 0x20, 0xFF));
	EXPECT_TRUE(ShowsColour(widget, 0x40, 0x30, 0x20));
}

TEST_F(DisplayWidget, SurfaceDestructionEndsTheDisplayForGood)
{
	ZOZQTDisplay *widget = MakeDisplay();
	ASSERT_TRUE(ShowAndCreate(widget));
	QSignalSpy created(widget, &ZOZQTDisplay::DisplayCreated);
	QSignalSpy resized(widget, &ZOZQTDisplay::DisplayResized);

	widget->windowHandle()->destroy();
	EXPECT_EQ(widget->GetDisplay(), nullptr);
	EXPECT_TRUE(widget->IsDisplayDestroyed());

	/* Paints, resizes and showing again make nothing; resizes are still announced. */
	widget->repaint();
	widget->resize(180, 100);
	widget->hide();
	Settle();
	widget->show();
	window->hide();
	Settle();
	window->show();
	Settle();
	EXPECT_EQ(widget->GetDisplay(), nullptr);
	EXPECT_EQ(created.count(), 0);
	EXPECT_GE(resized.count(), 1);
}

TEST_F(DisplayWidget, WindowClosedWithALiveDisplay)
{
	/* A display widget that is a window of its own (as a projector is), and one inside a window, both deleted
	 * while their displays render. */
	auto *own = new ZOZQTDisplay(nullptr, Qt::Window);
	own->setGeometry(600, 400, 120, 80); /* clear of the other window, whose pixels X11 would show */
	own->show();
	ZOZQTDisplay *inside = MakeDisplay();
	ASSERT_TRUE(ShowAndCreate(inside));
	ASSERT_TRUE(WaitFor([&]() { return own->GetDisplay() != nullptr; }));
	EXPECT_TRUE(ShowsColour(own, 76, 76, 76));
	EXPECT_TRUE(ShowsColour(inside, 76, 76, 76));

	delete own;
	window.reset();
	Settle();
}

} // namespace
