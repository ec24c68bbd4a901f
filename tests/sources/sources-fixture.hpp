#pragma once

/* A main window whose engine source signals are connected as at start-up, with scene "Scene" listed and current,
 * plus helpers that script modal dialogs and read engine state as JSON. */

#include "test-docks-fixture.hpp"

#include "dialogs/NameDialog.hpp"
#include "tavix/state/ServiceState.hpp"
#include "ui_ZOZBasic.h"

#include <zoz-scene.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace sourcestest {

/* An input type whose update calls are counted (the "device_id" of its settings decides nothing). */
inline int updateCount = 0;

inline void CountingUpdate(void *, zoz_data_t *)
{
	updateCount++;
}

/* Registers the extra types these tests need: asynchronous video, deprecated, disabled, an audio capture whose
 * updates are counted, a video filter and the service's own type ids. */
inline void RegisterExtraTypes()
{
	struct Extra {
		const char *id;
		uint32_t flags;
		enum zoz_source_type type;
	};
	static const Extra extras[] = {
		{"test_async_video", ZOZ_SOURCE_ASYNC_VIDEO, ZOZ_SOURCE_TYPE_INPUT},
		{"test_deprecated", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_DEPRECATED, ZOZ_SOURCE_TYPE_INPUT},
		{"test_disabled", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CAP_DISABLED, ZOZ_SOURCE_TYPE_INPUT},
		{"test_counting_audio", ZOZ_SOURCE_AUDIO, ZOZ_SOURCE_TYPE_INPUT},
		{"test_video_filter", ZOZ_SOURCE_VIDEO, ZOZ_SOURCE_TYPE_FILTER},
		{"qlor_vede_source", ZOZ_SOURCE_VIDEO, ZOZ_SOURCE_TYPE_INPUT},
		{"tavix_kit_alert", ZOZ_SOURCE_VIDEO, ZOZ_SOURCE_TYPE_INPUT},
		{"tavix_kit_ticker", ZOZ_SOURCE_VIDEO, ZOZ_SOURCE_TYPE_INPUT},
	};
	for (const Extra &extra : extras) {
		zoz_source_info info = dockstest::StandInType(extra.id, extra.type, extra.flags);
		if (strcmp(extra.id, "test_counting_audio") == 0)
			info.update = CountingUpdate;
		zoz_register_source(&info);
	}
}

/* Answers modal dialogs in order: name dialogs take the next scripted name (or are cancelled when none is left),
 * message boxes are accepted and their titles recorded. */
class ModalScript {
public:
	explicit ModalScript(std::deque<QString> names)
	    : names(std::move(names)), answerer([this](QWidget *modal) { Step(modal); })
	{
	}

	std::vector<QString> boxTitles;
	int nameDialogs = 0;

private:
	void Step(QWidget *modal)
	{
		if (auto *dialog = qobject_cast<NameDialog *>(modal)) {
			nameDialogs++;
			if (names.empty()) {
				dialog->reject();
				return;
			}
			dialog->userText->setText(names.front());
			names.pop_front();
			dialog->accept();
		} else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
			boxTitles.push_back(box->windowTitle());
			box->accept();
		}
	}

	std::deque<QString> names;
	dockstest::ModalAnswerer<QWidget> answerer;
};

using dockstest::Settle;
using dockstest::WaitFor;

/* The saved form of every public source keyed by name in name order, as JSON (independent of list order). */
inline std::string AllSourcesJson()
{
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_save_sources());
	std::map<std::string, ZOZData> byName;
	for (size_t i = 0; i < zoz_data_array_count(array); i++) {
		ZOZData saved = ZOZData::Adopt(zoz_data_array_item(array, i));
		byName[zoz_data_get_string(saved, "name")] = saved;
	}
	ZOZData wrapper = ZOZData::Adopt(zoz_data_create());
	for (auto &[name, saved] : byName)
		zoz_data_set_obj(wrapper, name.c_str(), saved);
	return zoz_data_get_json(wrapper);
}

/* `json` with every scene's item id counter blanked: undo restores the items, not the counter of ids handed out. */
inline std::string WithoutIdCounter(const std::string &json)
{
	static const std::regex counter("\"id_counter\":[0-9]+");
	return std::regex_replace(json, counter, "\"id_counter\":_");
}

/* The saved settings (items included) of a scene as JSON. */
inline std::string SceneJson(zoz_scene_t *scene)
{
	ZOZData saved = ZOZData::Adopt(zoz_save_source(zoz_scene_get_source(scene)));
	ZOZData settings = ZOZData::Adopt(zoz_data_get_obj(saved, "settings"));
	return zoz_data_get_json(settings);
}

/* Names of the top-level item sources of `scene`, bottom first. */
inline std::vector<std::string> ItemNames(zoz_scene_t *scene)
{
	std::vector<std::string> names;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			static_cast<std::vector<std::string> *>(param)->push_back(
				zoz_source_get_name(zoz_sceneitem_get_source(item)));
			return true;
		},
		&names);
	return names;
}

class SourcesTest : public dockstest::MainWindowTest {
protected:
	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		RegisterExtraTypes();
		ServiceState::instance()->reset();

		FollowScenes();
		signal_handler_t *handler = zoz_get_signal_handler();
		auto &handlers = main->signalHandlers;
		handlers.emplace_back(handler, "source_activate", ZOZBasic::SourceActivated, main.get());
		handlers.emplace_back(handler, "source_deactivate", ZOZBasic::SourceDeactivated, main.get());
		handlers.emplace_back(handler, "source_audio_activate", ZOZBasic::SourceAudioActivated, main.get());
		handlers.emplace_back(handler, "source_audio_deactivate", ZOZBasic::SourceAudioDeactivated, main.get());
		handlers.emplace_back(handler, "source_rename", ZOZBasic::SourceRenamed, main.get());

		QMetaObject::invokeMethod(main.get(), "AddScene",
					  Q_ARG(ZOZSource, ZOZSource(zoz_scene_get_source(scene))));
		ShowScene();
	}

	void TearDown() override
	{
		ServiceState::instance()->reset();
		for (int channel = 0; channel < 64; channel++)
			zoz_set_output_source(channel, nullptr);
		dockstest::MainWindowTest::TearDown();
	}

	Ui_ZOZBasic *ui() const { return main->Ui(); }

	/* Adds a new source of `id` named `name` to `target` (the fixture's scene when null); the item is borrowed. */
	zoz_sceneitem_t *AddItem(const char *id, const char *name, zoz_scene_t *target = nullptr)
	{
		ZOZSource source = MakeSource(id, name);
		return zoz_scene_add(target ? target : scene.Get(), source);
	}

	/* Selects exactly the rows of the sources list that show `items`. */
	void SelectRows(const std::vector<zoz_sceneitem_t *> &items)
	{
		QItemSelectionModel *selection = ui()->sources->selectionModel();
		selection->clearSelection();
		for (int row = 0; row < ui()->sources->Count(); row++) {
			zoz_sceneitem_t *item = ui()->sources->Get(row);
			if (std::find(items.begin(), items.end(), item) != items.end())
				selection->select(ui()->sources->model()->index(row, 0), QItemSelectionModel::Select);
		}
	}
};

} // namespace sourcestest
