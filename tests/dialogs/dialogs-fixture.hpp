#pragma once

/* The main window of the sources tests with the engine's colour, text and media sources, filters and transitions
 * loaded, plus read-back of a window's preview display. */

#include "../sources/sources-fixture.hpp"

#include "properties/PropertyDialogs.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "components/ZOZQTDisplay.hpp"
#include "build-modules.hpp"

#include <util/bmem.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>

#include <cstring>
#include <optional>

extern "C" bool zoz_display_read_pixels(zoz_display_t *display, uint8_t **data, uint32_t *linesize);

namespace dialogstest {

using sourcestest::Settle;
using sourcestest::WaitFor;

/* One BGRA pixel. */
struct Pixel {
	uint8_t b = 0, g = 0, r = 0, a = 0;
	bool operator==(const Pixel &o) const { return b == o.b && g == o.g && r == o.r; }
};

/* The pixel at the centre of the last frame `display` presented, none before the first frame. */
inline std::optional<Pixel> CentrePixel(ZOZQTDisplay *display)
{
	zoz_display_t *engineDisplay = display ? display->GetDisplay() : nullptr;
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	if (!engineDisplay || !zoz_display_read_pixels(engineDisplay, &data, &linesize))
		return std::nullopt;
	uint32_t cx = linesize / 4;
	uint32_t cy = 0;
	QSize size = display->size() * display->devicePixelRatioF();
	cy = (uint32_t)size.height();
	Pixel pixel;
	std::memcpy(&pixel, data + (size_t)(cy / 2) * linesize + (size_t)(cx / 2) * 4, 4);
	bfree(data);
	return pixel;
}

/* Waits until the display's centre shows `expected` within `tolerance` per channel. */
inline bool WaitForCentre(ZOZQTDisplay *display, const std::function<bool(const Pixel &)> &expected)
{
	return WaitFor([&]() {
		std::optional<Pixel> pixel = CentrePixel(display);
		return pixel && expected(*pixel);
	});
}

/* A message box caption as the studio shows it. */
inline QString Caption(const char *key)
{
	return QCoreApplication::translate("ZOZMessageBox", key);
}

inline bool Near(int a, int b, int tolerance = 12)
{
	return std::abs(a - b) <= tolerance;
}

class DialogsTest : public sourcestest::SourcesTest {
protected:
	void StartEngine() override
	{
		setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(dockstest::ResetVideo(), ZOZ_VIDEO_SUCCESS);
		LoadBuildModules({"image-source", "text-freetype2", "zoz-ffmpeg", "zoz-filters", "zoz-transitions"});
		zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
		zoz_reset_audio2(&audio);
	}

	void SetUp() override
	{
		sourcestest::SourcesTest::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_NE(zoz_source_get_display_name("color_source"), nullptr) << "engine modules missing";
		/* The scene is on air, so that its sources render and media play. */
		zoz_set_output_source(0, zoz_scene_get_source(scene));
	}

	void TearDown() override
	{
		ResetPropertyDialogs();
		sourcestest::SourcesTest::TearDown();
	}

	/* A colour source of 0xAABBGGRR `color` in the scene (the scene holds the item). */
	ZOZSource AddColorSource(const char *name, uint32_t color)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_int(settings, "color", color);
		zoz_data_set_int(settings, "width", 320);
		zoz_data_set_int(settings, "height", 180);
		ZOZSource source = MakeSource("color_source", name, settings);
		zoz_scene_add(scene, source);
		return source;
	}
};

/* The settings of `source` as JSON. */
inline std::string SettingsJson(zoz_source_t *source)
{
	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
	return zoz_data_get_json(settings);
}

} // namespace dialogstest
