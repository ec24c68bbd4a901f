#pragma once

/* A started engine with stand-in source types under the ids the main window treats specially, optionally the
 * stand-in "zoz-browser" module, and a main window built on a scratch configuration. */

/* Suites that never load the stand-in browser module need not name its folder. */
#ifndef FAKE_BROWSER_MODULE_DIR
#define FAKE_BROWSER_MODULE_DIR ""
#endif

#include "app-test-util.hpp"
#include "../common/test-engine-video.hpp"

#include "app/ZOZApp.hpp"
#include "dialogs/NameDialog.hpp"
#include "docks/browser-panel.hpp"
#include "window/ZOZBasic.hpp"
#include "build-modules.hpp"

#include <zoz.h>
#include <zoz-properties.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <callback/signal.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace dockstest {

using ::ResetVideo;

/* Runs the UI thread's queued work, deferred deletions included, and waits for the engine's queued destructions, for
 * a few rounds (work that queues more work): rows that hold scene items go only when their deletion runs, and the
 * sources of a removed group only when the engine's destruction thread has run. */
inline void Settle()
{
	for (int i = 0; i < 5; i++) {
		QCoreApplication::processEvents();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		zoz_wait_for_destroy_queue();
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

/* The display name of a type whose type data is its id. */
inline const char *IdTypeName(void *typeData)
{
	return static_cast<const char *>(typeData);
}

inline void *TestTypeCreate(zoz_data_t *, zoz_source_t *)
{
	return (void *)1;
}

inline void TestTypeDestroy(void *) {}

/* A source type `id` named after its id whose sources hold nothing; callers set further callbacks before
 * registering it (`id` must outlive the registration). */
inline zoz_source_info StandInType(const char *id, enum zoz_source_type type, uint32_t flags)
{
	zoz_source_info info = {};
	info.id = id;
	info.type = type;
	info.output_flags = flags;
	info.type_data = (void *)id;
	info.get_name = IdTypeName;
	info.create = TestTypeCreate;
	info.destroy = TestTypeDestroy;
	return info;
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

inline zoz_properties_t *TestTypeProperties(void *, void *)
{
	return zoz_properties_create();
}

inline void RegisterTestTypes()
{
	for (const TestType &type : testTypes) {
		zoz_source_info info = StandInType(type.id, ZOZ_SOURCE_TYPE_INPUT, type.flags);
		info.icon_type = type.icon;
		if (type.configurable)
			info.get_properties2 = TestTypeProperties;
		zoz_register_source(&info);
	}
}

/* While alive, hands every modal widget of type T that opens to `answer`, once each. */
template <typename T> class ModalAnswerer {
public:
	explicit ModalAnswerer(std::function<void(T *)> answer, int intervalMs = 0) : answer(std::move(answer))
	{
		timer.setInterval(intervalMs);
		QObject::connect(&timer, &QTimer::timeout, [this]() {
			T *modal = qobject_cast<T *>(QApplication::activeModalWidget());
			if (!modal || modal == answered)
				return;
			answered = modal;
			this->answer(modal);
		});
		timer.start();
	}

private:
	std::function<void(T *)> answer;
	QTimer timer;
	QPointer<T> answered;
};

/* While alive, answers every modal message box that opens, counts them and keeps their texts and titles: clicks the
 * button labelled `text` (mnemonic marks aside when `ignoreMnemonic`), or rejects the box when it has none. */
class BoxAnswerer {
public:
	explicit BoxAnswerer(const QString &text, bool ignoreMnemonic = false, int intervalMs = 0)
	    : text(text), ignoreMnemonic(ignoreMnemonic),
	      answerer([this](QMessageBox *box) { Answer(box); }, intervalMs)
	{
	}

	/* From now on clicks the button labelled `label` (a recorder stops accepting every box as it is). */
	void AnswerWith(const QString &label)
	{
		text = label;
		acceptAll = false;
	}

	int asked = 0;
	QStringList texts;
	QStringList titles;
	QList<QMessageBox::Icon> icons;

protected:
	enum class AcceptEvery { Box };
	/* Accepts every box, whatever its buttons. */
	explicit BoxAnswerer(AcceptEvery) : acceptAll(true), answerer([this](QMessageBox *box) { Answer(box); }) {}

private:
	void Answer(QMessageBox *box)
	{
		asked++;
		texts.append(box->text());
		titles.append(box->windowTitle());
		icons.append(box->icon());
		if (acceptAll) {
			box->accept();
			return;
		}
		for (QAbstractButton *button : box->buttons()) {
			QString label = button->text();
			if (ignoreMnemonic)
				label.remove(QLatin1Char('&'));
			if (label == text) {
				button->click();
				return;
			}
		}
		box->reject();
	}

	QString text;
	bool ignoreMnemonic = false;
	bool acceptAll = false;
	ModalAnswerer<QMessageBox> answerer;
};

/* While alive, accepts every modal message box that opens and keeps its title. */
class BoxRecorder : public BoxAnswerer {
public:
	BoxRecorder() : BoxAnswerer(AcceptEvery::Box) {}
};

/* While alive, answers each name dialog with the next text of `answers` ("\x1b" cancels, as does running out) and
 * records the text each dialog proposed. */
class NameAnswerer {
public:
	explicit NameAnswerer(std::deque<QString> answers)
	    : answers(std::move(answers)), answerer([this](NameDialog *dialog) { Answer(dialog); })
	{
	}

	/* The initial text of every dialog answered, in order. */
	QStringList proposals;

private:
	void Answer(NameDialog *dialog)
	{
		proposals.append(dialog->userText->text());
		if (answers.empty() || answers.front() == "\x1b") {
			if (!answers.empty())
				answers.pop_front();
			dialog->reject();
			return;
		}
		dialog->userText->setText(answers.front());
		answers.pop_front();
		dialog->accept();
	}

	std::deque<QString> answers;
	ModalAnswerer<NameDialog> answerer;
};

class MainWindowTest : public testing::Test {
protected:
	virtual bool WithBrowserModule() const { return false; }

	/* Starts the engine with a 1280x720 canvas (and the stand-in browser module when asked for); a suite with other
	 * modules or video overrides it together with StopEngine. */
	virtual void StartEngine()
	{
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(ResetVideo(), ZOZ_VIDEO_SUCCESS);

		if (WithBrowserModule()) {
			EXPECT_EQ(LoadModules(FAKE_BROWSER_MODULE_DIR, FAKE_BROWSER_MODULE_DIR, {"zoz-browser"}), 0u);
			ASSERT_NE(zoz_get_module("zoz-browser"), nullptr);
		}
	}

	/* Registers the source types the window is built with. */
	virtual void RegisterTypes() { RegisterTestTypes(); }

	/* Builds `main`: shown, with `scene` created (listed nowhere yet). */
	virtual void BuildWindow()
	{
		main = std::make_unique<ZOZBasic>();
		main->resize(1000, 800);
		main->show();

		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	/* Shuts the engine down once the window has gone. */
	virtual void StopEngine() { zoz_shutdown(); }

	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_NE(App()->GetUserConfig(), nullptr);
		StartEngine();
		if (HasFatalFailure())
			return;
		RegisterTypes();
		BuildWindow();
	}

	void TearDown() override
	{
		main.reset();
		DestroyProfileCookieManager();
		delete browserPanel;
		browserPanel = nullptr;
		scene.reset();
		StopEngine();
	}

	/* Lets the scenes list follow scene creation and removal through the window's own handlers, as after start-up;
	 * they go with the window. */
	void FollowScenes()
	{
		signal_handler_t *handler = zoz_get_signal_handler();
		main->signalHandlers.emplace_back(handler, "source_create", ZOZBasic::SourceCreated, main.get());
		main->signalHandlers.emplace_back(handler, "source_remove", ZOZBasic::SourceRemoved, main.get());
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
