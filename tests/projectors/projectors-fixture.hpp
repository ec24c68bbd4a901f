#pragma once

/* Projectors over the main window of the dialogs tests (engine colour sources on air), and read-back of what a
 * projector presented. */

#include "dialogs-fixture.hpp"

#include "window/Multiview.hpp"
#include "window/ZOZProjector.hpp"

#include <QImage>

namespace projectorstest {

using dialogstest::Settle;
using dialogstest::WaitFor;

/* The last frame `display` presented as an image, null before its first frame. */
inline QImage Frame(ZOZQTDisplay *display)
{
	zoz_display_t *engineDisplay = display ? display->GetDisplay() : nullptr;
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	if (!engineDisplay || !zoz_display_read_pixels(engineDisplay, &data, &linesize))
		return QImage();
	uint32_t cx = 0, cy = 0;
	zoz_display_size(engineDisplay, &cx, &cy);
	QImage image(data, (int)cx, (int)cy, (int)linesize, QImage::Format_ARGB32);
	QImage copy = image.convertToFormat(QImage::Format_RGB32);
	bfree(data);
	return copy;
}

inline bool Near(QColor a, QColor b, int tolerance = 12)
{
	return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
	       std::abs(a.blue() - b.blue()) <= tolerance;
}

/* Waits until the pixel at fraction (`fx`, `fy`) of the presented frame is near `expected`. */
inline bool WaitForPixel(ZOZQTDisplay *display, double fx, double fy, QColor expected)
{
	return WaitFor([&]() {
		QImage frame = Frame(display);
		if (frame.isNull())
			return false;
		return Near(frame.pixelColor(int(frame.width() * fx), int(frame.height() * fy)), expected);
	});
}

/* Saves the frame of `display` under the folder named by TAVIX_SHOTS_DIR, when set. */
inline void SaveShot(ZOZQTDisplay *display, const char *file)
{
	const char *dir = getenv("TAVIX_SHOTS_DIR");
	if (dir && *dir)
		Frame(display).save(QString::fromUtf8(dir) + "/" + file);
}

class ProjectorsTest : public dialogstest::DialogsTest {
protected:
	void TearDown() override
	{
		main->DeleteProjectors();
		Settle();
		dialogstest::DialogsTest::TearDown();
	}

	/* A scene listed in the window holding a colour source that fills the canvas. */
	ZOZScene AddColorScene(const char *name, uint32_t color)
	{
		ZOZScene added = ZOZScene::Adopt(zoz_scene_create(name));
		QMetaObject::invokeMethod(main.get(), "AddScene",
					  Q_ARG(ZOZSource, ZOZSource(zoz_scene_get_source(added))));
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_int(settings, "color", color);
		zoz_data_set_int(settings, "width", 1280);
		zoz_data_set_int(settings, "height", 720);
		ZOZSource fill = MakeSource("color_source", (std::string(name) + " fill").c_str(), settings);
		zoz_scene_add(added, fill);
		return added;
	}
};

} // namespace projectorstest
