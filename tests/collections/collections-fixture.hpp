#pragma once

/* A started engine with the stand-in source types, a test filter type, and a main window on a scratch configuration
 * whose scene list follows scene creation and removal (as after start-up), not yet showing any collection. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "ui_ZOZBasic.h"
#include "window/ZOZBasic.hpp"

#include <zoz.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <callback/signal.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <string>

namespace collectionstest {

/* Stand-ins of the source types the collection files name; their settings are kept by the engine as given. */
inline const char *TypeName(void *typeData)
{
	return static_cast<const char *>(typeData);
}

inline void *TypeCreate(zoz_data_t *, zoz_source_t *)
{
	return (void *)1;
}

inline void TypeDestroy(void *) {}

inline void RegisterTestTypes()
{
	struct Type {
		const char *id;
		uint32_t flags;
	};
	static const Type types[] = {
		{"color_source", ZOZ_SOURCE_VIDEO},
		{"image_source", ZOZ_SOURCE_VIDEO},
		{"wasapi_input_capture", ZOZ_SOURCE_AUDIO},
	};
	for (const Type &type : types) {
		zoz_source_info info = {};
		info.id = type.id;
		info.type = ZOZ_SOURCE_TYPE_INPUT;
		info.output_flags = type.flags;
		info.type_data = (void *)type.id;
		info.get_name = TypeName;
		info.create = TypeCreate;
		info.destroy = TypeDestroy;
		zoz_register_source(&info);
	}
}

inline const char *FilterName(void *)
{
	return "Collection test filter";
}

inline void *FilterCreate(zoz_data_t *, zoz_source_t *)
{
	return (void *)1;
}

inline void FilterDestroy(void *) {}

inline void RegisterTestFilter()
{
	zoz_source_info info = {};
	info.id = "coll_test_filter";
	info.type = ZOZ_SOURCE_TYPE_FILTER;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = FilterName;
	info.create = FilterCreate;
	info.destroy = FilterDestroy;
	zoz_register_source(&info);
}

inline void SceneCreated(void *data, calldata_t *params)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	if (zoz_scene_from_source(source))
		QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "AddScene", Qt::DirectConnection,
					  Q_ARG(ZOZSource, ZOZSource(source)));
}

inline void SceneRemoved(void *data, calldata_t *params)
{
	zoz_source_t *source = (zoz_source_t *)calldata_ptr(params, "source");
	if (zoz_scene_from_source(source))
		QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "RemoveScene", Qt::DirectConnection,
					  Q_ARG(ZOZSource, ZOZSource(source)));
}

class CollectionsTest : public testing::Test {
protected:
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

		RegisterTestTypes();
		RegisterTestFilter();

		main = std::make_unique<ZOZBasic>();
		main->CreateFrontendApi();
		/* As after start-up: saving allowed, scene list following the engine. */
		main->saveSuppressionCount = 0;
		signal_handler_t *handler = zoz_get_signal_handler();
		main->signalHandlers.emplace_back(handler, "source_create", SceneCreated, main.get());
		main->signalHandlers.emplace_back(handler, "source_remove", SceneRemoved, main.get());

		folder = QString::fromStdString((App()->userScenesLocation() / "tavixlive/basic/scenes").string());
		QDir().mkpath(folder);
	}

	void TearDown() override
	{
		if (main) {
			main->saveSuppressionCount = 1;
			main->ClearSceneData();
			main->signalHandlers.clear();
			main->ClearFrontendApi();
		}
		main.reset();
		zoz_shutdown();
	}

	/* Full path of collection file `name` in the collection folder. */
	QString Path(const QString &name) const { return folder + "/" + name; }
	std::string PathUtf8(const QString &name) const { return Path(name).toStdString(); }

	/* Writes a collection file, rescans and activates the collection listed under `collection`. */
	void WriteAndActivate(const QString &fileName, const QByteArray &json, const std::string &collection)
	{
		WriteTextFile(Path(fileName), json);
		Activate(collection);
	}

	void Activate(const std::string &collection)
	{
		main->RefreshSceneCollections(true);
		auto it = main->sceneCollections.find(collection);
		ASSERT_NE(it, main->sceneCollections.end()) << collection;
		main->ActivateSceneCollection(it->second);
	}

	QStringList SceneNames() const
	{
		QStringList names;
		for (int i = 0; i < main->Ui()->scenes->count(); i++)
			names << main->Ui()->scenes->item(i)->text();
		return names;
	}

	/* Names of the current scene's items as the sources list shows them, top first. */
	QStringList SourceRows() const
	{
		QStringList names;
		SourceTree *tree = main->Ui()->sources;
		for (int row = 0; row < tree->Count(); row++) {
			zoz_sceneitem_t *item = tree->Get(row);
			names << QString::fromUtf8(item ? zoz_source_get_name(zoz_sceneitem_get_source(item)) : "");
		}
		return names;
	}

	/* Runs queued events (the deferred save among them) until none are left. */
	static void Drain()
	{
		for (int i = 0; i < 5; i++)
			QCoreApplication::processEvents();
	}

	/* Runs python3 with `script` from the suite folder and `args`; its exit code (-1 when it did not run). */
	static int RunPython(const QString &script, const QStringList &args, QString *output = nullptr)
	{
		QProcess process;
		process.setProcessChannelMode(QProcess::MergedChannels);
		process.start("python3", QStringList{QString(SUITE_SOURCE_DIR) + "/" + script} + args);
		if (!process.waitForFinished(60000))
			return -1;
		if (output)
			*output = QString::fromUtf8(process.readAll());
		return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
	}

	ScratchConfig config;
	std::unique_ptr<ZOZBasic> main;
	QString folder;
};

} // namespace collectionstest
