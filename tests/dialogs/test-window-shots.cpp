/* Pictures of the properties and filters windows for a look by eye: written only when DIALOGS_SHOT_DIR names a
 * folder. */

#include "dialogs-fixture.hpp"

#include "dialogs/ZOZBasicFilters.hpp"
#include "dialogs/ZOZBasicProperties.hpp"

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QTest>

using namespace dialogstest;

namespace {

/* The window as drawn, with the engine's last frame of `display` painted where the display sits. */
QImage Shot(QWidget *window, ZOZQTDisplay *display)
{
	// grab() collects what Qt paints. The engine draws the display's contents itself, so they are
	// added below; without a visible display or a frame, the plain grab is returned.
	QImage image = window->grab().toImage();
	zoz_display_t *engineDisplay = display->GetDisplay();
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	if (display->isVisible() && engineDisplay && zoz_display_read_pixels(engineDisplay, &data, &linesize)) {
		QSize size = display->size() * display->devicePixelRatioF();
		// This QImage only wraps the engine's buffer, so bfree must come after its last use.
		QImage frame(data, size.width(), size.height(), (qsizetype)linesize, QImage::Format_ARGB32);
		QPainter painter(&image);
		painter.drawImage(display->mapTo(window, QPoint(0, 0)), frame.copy());
		painter.end();
		bfree(data);
	}
	return image;
}

} // namespace

class WindowShots : public DialogsTest {};

TEST_F(WindowShots, PropertiesAndFilters)
{
	QByteArray dir = qgetenv("DIALOGS_SHOT_DIR");
	// An unset variable and an empty one both read as empty, and both skip the test.
	if (dir.isEmpty())
		GTEST_SKIP() << "DIALOGS_SHOT_DIR not set";

	ZOZSource color = AddColorSource("Backdrop", 0xFF3060D0);
	ZOZSource grade = MakeSource("color_filter", "Warm grade");
	zoz_data_set_double(ZOZData::Adopt(zoz_source_get_settings(grade)), "brightness", 0.2);
	// The brightness was written straight into the filter's settings; updating with null makes the
	// filter take it up without merging anything more.
	zoz_source_update(grade, nullptr);
	zoz_source_filter_add(color, grade);
	ZOZSource sharpen = MakeSource("color_filter", "Contrast");
	zoz_source_filter_add(color, sharpen);

	main->ShowPropertiesWindow(color);
	auto *properties = qobject_cast<ZOZBasicProperties *>(main->propertiesWindow.data());
	ASSERT_NE(properties, nullptr);
	ASSERT_TRUE(WaitFor([&]() { return CentrePixel(properties->Preview()).has_value(); }));
	QTest::qWait(300);
	Settle();
	// save() picks the format from the suffix and creates no folders, so the named folder must
	// already exist.
	EXPECT_TRUE(Shot(properties, properties->Preview()).save(QString::fromUtf8(dir) + "/properties.png"));
	properties->close();
	Settle();

	main->ShowFiltersWindow(color);
	auto *filters = qobject_cast<ZOZBasicFilters *>(main->filtersWindow.data());
	ASSERT_NE(filters, nullptr);
	filters->EffectList()->setCurrentRow(0);
	// Selecting the row also has to produce the filter's properties view, so the picture waits for
	// that as well as for a rendered frame.
	ASSERT_TRUE(WaitFor([&]() { return CentrePixel(filters->Preview()).has_value() && filters->View(); }));
	QTest::qWait(300);
	Settle();
	EXPECT_TRUE(Shot(filters, filters->Preview()).save(QString::fromUtf8(dir) + "/filters.png"));
	filters->close();
	Settle();
}
