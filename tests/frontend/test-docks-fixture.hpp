#pragma once

/* A started engine with stand-in source types under the ids the main window treats specially, optionally the
 * stand-in "zoz-browser" module, and a main window built on a scratch configuration. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "docks/browser-panel.hpp"
#include "window/ZOZBasic.hpp"

#include <zoz.h>
#include <zoz-properties.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace dockstest {

/* Runs the UI thread's queued work, deferred deletions included, for a few rounds (work that queues more work):
 * rows and windows that hold scene items go only when their deletion runs. */
inline void Settle()
{
	for (int i = 0; i < 5; i++) {
		QCoreApplication::processEvents();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
}

/* Processes events until `done` holds or a generous bound passes; the result is `done`'s last value. */
inline bool WaitFor(const std::function<bool()> &done)
{
	QElapsedTimer elapsed;
	elapsed.start();
	while (!done()) {
		if (elapsed.elapsed() > 20000)
			return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	return true;
}

struct TestType {
	const char *id;
	uint32_t flags;
	enum zoz_icon_type icon;
	bool configurable;
};

/* Every id the context bar and the drops care about, plus one the studio knows nothing of. */
inline const TestType testTypes[] = {
	{"image_source", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_IMAGE, true},
	{"color_source", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_COLOR, true},
	{"text_gdiplus", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_TEXT, true},
	{"text_ft2_source", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_TEXT, true},
	{"ffmpeg_source", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA, ZOZ_ICON_TYPE_MEDIA, true},
	{"vlc_source", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA, ZOZ_ICON_TYPE_MEDIA, true},
	{"browser_source", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_INTERACTION, ZOZ_ICON_TYPE_BROWSER, true},
	{"wasapi_input_capture", ZOZ_SOURCE_AUDIO, ZOZ_ICON_TYPE_AUDIO_INPUT, true},
	{"pulse_output_capture", ZOZ_SOURCE_AUDIO, ZOZ_ICON_TYPE_AUDIO_OUTPUT, true},
	{"wasapi_process_output_capture", ZOZ_SOURCE_AUDIO, ZOZ_ICON_TYPE_PROCESS_AUDIO_OUTPUT, true},
	{"window_capture", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_WINDOW_CAPTURE, true},
	{"xshm_input", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_DESKTOP_CAPTURE, true},
	{"dshow_input", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_CAMERA, true},
	{"game_capture", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_GAME_CAPTURE, true},
	{"custom_thing", ZOZ_SOURCE_VIDEO, ZOZ_ICON_TYPE_CUSTOM, false},
};

inline const char *TestTypeName(void *typeData)
{
	return static_cast<const TestType *>(typeData)->id;
}

inline void *TestTypeCreate(zoz_data_t *, zoz_source_t *)
{
	return (void *)1;
}

inline void TestTypeDestroy(void *) {}

inline zoz_properties_t *TestTypeProperties(void *, void *)
{
	return zoz_properties_create();
}

inline void RegisterTestTypes()
{
	for (const TestType &type : testTypes) {
		zoz_source_info info = {};
		info.id = type.id;
		info.type = ZOZ_SOURCE_TYPE_INPUT;
		info.output_flags = type.flags;
		info.type_data = (void *)&type;
		info.get_name = TestTypeName;
		info.create = TestTypeCreate;
		info.destroy = TestTypeDestroy;
		info.icon_type = type.icon;
		if (type.configurable)
			info.get_properties2 = TestTypeProperties;
		zoz_register_source(&info);
	}
}

/* While alive, clicks the button labelled `text` of every modal message box that opens and counts them. */
class BoxAnswerer {
public:
	explicit BoxAnswerer(const QString &text) : text(text)
	{
		timer.setInterval(0);
		QObject::connect(&timer, &QTimer::timeout, [this]() {
			QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
			if (!box || box == answered)
				return;
			answered = box;
			asked++;
			for (QAbstractButton *button : box->buttons()) {
				if (button->text() == this->text) {
					button->click();
					return;
				}
			}
			box->reject();
		});
		timer.start();
	}

	int asked = 0;

private:
	QString text;
	QTimer timer;
	QPointer<QMessageBox> answered;
};

class MainWindowTest : public testing::Test {
protected:
	virtual bool WithBrowserModule() const { return false; }

	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_NE(App()->GetUserConfig(), nullptr);
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));

		zoz_video_info ovi = {};
		ovi.graphics_module = "vevado-opengl";
		ovi.fps_num = 30;
		ovi.fps_den = 1;
		ovi.base_width = ovi.output_width = 1280;
		ovi.base_height = ovi.output_height = 720;
		ovi.output_format = VIDEO_FORMAT_BGRA;
		ovi.colorspace = VIDEO_CS_709;
		ovi.range = VIDEO_RANGE_PARTIAL;
		ovi.scale_type = ZOZ_SCALE_BICUBIC;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

		if (WithBrowserModule()) {
			zoz_add_module_path(FAKE_BROWSER_MODULE_DIR, FAKE_BROWSER_MODULE_DIR);
			zoz_add_safe_module("zoz-browser");
			zoz_module_failure_info failures = {};
			zoz_load_all_modules2(&failures);
			EXPECT_EQ(failures.count, 0u);
			zoz_module_failure_info_free(&failures);
			ASSERT_NE(zoz_get_module("zoz-browser"), nullptr);
		}
		RegisterTestTypes();

		main = std::make_unique<ZOZBasic>();
		main->resize(1000, 800);
		main->show();

		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	void TearDown() override
	{
		main.reset();
		DestroyProfileCookieManager();
		delete browserPanel;
		browserPanel = nullptr;
		scene.reset();
		zoz_shutdown();
	}

	/* Makes `scene` current so the sources list shows its items. */
	void ShowScene()
	{
		/* Only a listed scene becomes current; the window is not started, so nothing lists it by itself. */
		ZOZSource source(zoz_scene_get_source(scene));
		QMetaObject::invokeMethod(main.get(), "AddScene", Q_ARG(ZOZSource, source));
		main->SetCurrentScene(source, true);
	}

	/* A new source of `id` named `name` (new reference held by the returned handle). */
	static ZOZSource MakeSource(const char *id, const char *name, zoz_data_t *settings = nullptr)
	{
		return ZOZSource::Adopt(zoz_source_create(id, name, settings, nullptr));
	}

	ScratchConfig config;
	std::unique_ptr<ZOZBasic> main;
	ZOZScene scene;
};

} // namespace dockstest
