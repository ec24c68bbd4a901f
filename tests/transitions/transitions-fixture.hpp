#pragma once

/* A main window with fake transition types whose runs the test ends on command, three scenes in the scenes list and
 * helpers that answer name dialogs and wait for the queued stop slots. */

#include "test-docks-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <zoz-transition.h>
#include <callback/signal.h>

#include <QListWidget>

#include <atomic>

namespace transitionstest {

/* Fake transition types: "fade_transition" and "cut_transition" are not configurable (the cut is fixed),
 * "fake_swipe" and "zoz_stinger_transition" are. Runs follow the engine clock; tests give them long durations and end
 * them with zoz_transition_force_stop. */
struct FakeType {
	const char *id;
	const char *name;
	bool configurable;
	bool fixed;
};

inline const FakeType fakeTypes[] = {
	{"fade_transition", "Fade", false, false},
	{"cut_transition", "Cut", false, true},
	{"fake_swipe", "Swipe", true, false},
	{"zoz_stinger_transition", "Stinger", true, false},
};

inline const char *FakeName(void *typeData)
{
	return static_cast<const FakeType *>(typeData)->name;
}

inline void *FakeCreate(zoz_data_t *, zoz_source_t *source)
{
	const FakeType *type = nullptr;
	for (const FakeType &t : fakeTypes) {
		if (strcmp(zoz_source_get_id(source), t.id) == 0)
			type = &t;
	}
	if (type && type->fixed)
		zoz_transition_enable_fixed(source, true, 0);
	return source;
}

inline void FakeRender(void *data, gs_effect_t *)
{
	zoz_transition_video_render_direct(static_cast<zoz_source_t *>(data), ZOZ_TRANSITION_SOURCE_B);
}

inline void RegisterFakeTransitions()
{
	for (const FakeType &type : fakeTypes) {
		zoz_source_info info = dockstest::StandInType(type.id, ZOZ_SOURCE_TYPE_TRANSITION, ZOZ_SOURCE_VIDEO);
		info.type_data = (void *)&type;
		info.get_name = FakeName;
		info.create = FakeCreate;
		info.video_render = FakeRender;
		if (type.configurable)
			info.get_properties2 = dockstest::TestTypeProperties;
		zoz_register_source(&info);
	}
}

using dockstest::BoxRecorder;
using dockstest::NameAnswerer;
using dockstest::WaitFor;

/* Counts the "transition_stop" signals of one transition (engine threads). */
class StopCounter {
public:
	explicit StopCounter(zoz_source_t *transition_) : transition(transition_)
	{
		signal_handler_connect(zoz_source_get_signal_handler(transition), "transition_stop", Stopped, this);
	}
	~StopCounter()
	{
		signal_handler_disconnect(zoz_source_get_signal_handler(transition), "transition_stop", Stopped, this);
	}
	std::atomic<int> count = 0;

private:
	static void Stopped(void *data, calldata_t *) { static_cast<StopCounter *>(data)->count++; }
	zoz_source_t *transition;
};

class TransitionsTest : public dockstest::MainWindowTest {
protected:
	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		RegisterFakeTransitions();
		main->InitDefaultTransitions();
		for (const char *name : {"A", "B", "C"}) {
			ZOZScene created = ZOZScene::Adopt(zoz_scene_create(name));
			auto *item = new QListWidgetItem(QString::fromUtf8(name));
			item->setData(Qt::UserRole, QVariant::fromValue(created));
			main->Ui()->scenes->addItem(item);
			scenes.push_back(created);
		}
		main->SetCurrentScene(Source(0), true);
	}

	void TearDown() override
	{
		if (main) {
			main->SetPreviewProgramMode(false);
			main->RemoveAllQuickTransitions();
			zoz_set_output_source(0, nullptr);
			main->Ui()->scenes->clear();
		}
		scenes.clear();
		dockstest::MainWindowTest::TearDown();
	}

	/* The source of scene i (borrowed). */
	zoz_source_t *Source(int i) const { return zoz_scene_get_source(scenes[(size_t)i]); }

	/* The transition on output channel 0 (new reference). */
	static ZOZSource Channel0() { return ZOZSource::Adopt(zoz_get_output_source(0)); }

	/* What the transition on channel 0 shows (new reference). */
	static ZOZSource Shown()
	{
		ZOZSource transition = Channel0();
		return transition ? ZOZSource::Adopt(zoz_transition_get_active_source(transition)) : ZOZSource();
	}

	/* Ends the run on channel 0 and waits until both stop slots have run. */
	void FinishTransition()
	{
		ZOZSource transition = Channel0();
		ASSERT_TRUE(transition);
		StopCounter counter(transition);
		zoz_transition_force_stop(transition);
		ASSERT_TRUE(WaitFor([&]() { return counter.count.load() > 0; }));
		/* The queued slots were posted before the stop signal returned; one more turn delivers them. */
		QApplication::processEvents();
		QApplication::processEvents();
	}

	/* Calls the window's slot `slot` directly (most of them are not public). */
	template <typename... Args> void Invoke(const char *slot, Args... args)
	{
		ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), slot, Qt::DirectConnection, args...)) << slot;
	}

	/* The listed transition named `name` (borrowed). */
	zoz_source_t *Listed(const char *name) { return main->FindTransition(name); }

	/* Adds a configurable "fake_swipe" named `name` through the add flow. */
	void AddSwipe(const QString &name)
	{
		NameAnswerer answers({name});
		Invoke("AddTransition", Q_ARG(const char *, "fake_swipe"));
		/* The properties window the add opens is not part of these tests. */
		if (main->propertiesWindow)
			delete main->propertiesWindow;
	}

	/* The scene's private "transition" settings. */
	static void SetOverride(zoz_source_t *scene, const char *name, int duration)
	{
		zoz_data_t *data = zoz_source_get_private_settings(scene);
		zoz_data_set_string(data, "transition", name);
		zoz_data_set_int(data, "transition_duration", duration);
		zoz_data_release(data);
	}

	std::vector<ZOZScene> scenes;
};

} // namespace transitionstest
