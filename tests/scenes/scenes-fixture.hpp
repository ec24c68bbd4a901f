#pragma once

/* A main window whose scenes list follows the engine's scene creation and removal, with helpers that answer the
 * name dialog and take comparable snapshots of every scene. */

#include "test-docks-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <callback/signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace scenestest {

using dockstest::BoxRecorder;
using dockstest::NameAnswerer;

class ScenesTest : public dockstest::MainWindowTest {
public:
	using dockstest::MainWindowTest::main;
	using dockstest::MainWindowTest::scene;

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		FollowScenes();
		/* As the running window does, a rename updates the scenes list's entry. */
		main->signalHandlers.emplace_back(zoz_get_signal_handler(), "source_rename", ZOZBasic::SourceRenamed,
						  main.get());
		/* The dialogs' default texts come from the en-US locale. */
		if (TranslateQStr("Basic.Main.DefaultSceneName.Text") == "Basic.Main.DefaultSceneName.Text")
			ASSERT_TRUE(App()->InitLocale());
		main->RefreshSceneList();
		ShowScene();
	}

	QListWidget *List() const { return main->Ui()->scenes; }

	/* The scenes list's entry names, top first. */
	QStringList Order() const
	{
		QStringList names;
		for (int i = 0; i < List()->count(); i++)
			names.append(List()->item(i)->text());
		return names;
	}

	QString CurrentName() const
	{
		zoz_source_t *source = main->GetCurrentSceneSource();
		return source ? QString::fromUtf8(zoz_source_get_name(source)) : QString();
	}

	static QJsonObject Parse(zoz_data_t *data) { return QJsonDocument::fromJson(zoz_data_get_json(data)).object(); }

	static QJsonValue WithoutIdCounters(const QJsonValue &value)
	{
		if (value.isArray()) {
			QJsonArray array;
			for (const QJsonValue &each : value.toArray())
				array.append(WithoutIdCounters(each));
			return array;
		}
		if (!value.isObject())
			return value;
		QJsonObject object = value.toObject();
		object.remove("id_counter");
		for (auto it = object.begin(); it != object.end(); ++it)
			it.value() = WithoutIdCounters(it.value());
		return object;
	}

	/* Every public source saved (scenes and groups with their items), keyed by name, and the list order. */
	QJsonObject Snapshot() const
	{
		QJsonObject sources;
		zoz_enum_all_sources(
			[](void *param, zoz_source_t *source) {
				if (zoz_source_removed(source))
					return true;
				ZOZData saved = ZOZData::Adopt(zoz_save_source(source));
				QJsonObject object = Parse(saved);
				object.remove("uuid");
				/* Item ids are never handed out twice, so undo leaves the counters where they got to.
				 */
				object = WithoutIdCounters(object).toObject();
				(*static_cast<QJsonObject *>(param))[QString::fromUtf8(zoz_source_get_name(source))] =
					object;
				return true;
			},
			&sources);
		QJsonObject snapshot;
		snapshot["sources"] = sources;
		snapshot["order"] = QJsonArray::fromStringList(Order());
		return snapshot;
	}

	/* A new scene named `name` (listed through the creation signal). */
	static ZOZScene MakeScene(const char *name) { return ZOZScene::Adopt(zoz_scene_create(name)); }

	static ZOZSceneItem AddItem(zoz_scene_t *target, zoz_source_t *source)
	{
		return ZOZSceneItem(zoz_scene_add(target, source));
	}

	void SelectOnly(zoz_sceneitem_t *item)
	{
		zoz_scene_enum_items(
			scene,
			[](zoz_scene_t *, zoz_sceneitem_t *each, void *param) {
				if (zoz_sceneitem_is_group(each))
					zoz_sceneitem_group_enum_items(
						each,
						[](zoz_scene_t *, zoz_sceneitem_t *member, void *target) {
							zoz_sceneitem_select(member, member == target);
							return true;
						},
						param);
				zoz_sceneitem_select(each, each == param);
				return true;
			},
			item);
	}

	/* Selects `item` alone, in the engine and in the sources list. */
	void SelectRow(zoz_sceneitem_t *item)
	{
		SelectOnly(item);
		SourceTree *sources = main->Ui()->sources;
		int row = sources->GetStm()->FindRow(item);
		sources->selectionModel()->select(sources->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
	}

	void Undo() { main->undo_s.undo(); }
	void Redo() { main->undo_s.redo(); }
};

} // namespace scenestest
