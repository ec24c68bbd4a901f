#pragma once

/* A started engine with the docks tests' stand-in source types, a test filter type, and a main window on a scratch
 * configuration whose scene list follows scene creation and removal (as after start-up), not yet showing any
 * collection. */

#include "test-docks-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <string>

namespace collectionstest {

/* The JSON object in the file at `path` (empty when it is not one). */
inline QJsonObject ReadJson(const QString &path)
{
	return QJsonDocument::fromJson(ReadTextFile(path)).object();
}

inline const char *FilterName(void *)
{
	return "Collection test filter";
}

/* The filter the collection files name, beside the stand-in input types of the docks tests. */
inline void RegisterTestFilter()
{
	zoz_source_info info = dockstest::StandInType("coll_test_filter", ZOZ_SOURCE_TYPE_FILTER, ZOZ_SOURCE_VIDEO);
	info.get_name = FilterName;
	zoz_register_source(&info);
}

class CollectionsTest : public dockstest::MainWindowTest {
protected:
	void RegisterTypes() override
	{
		dockstest::RegisterTestTypes();
		RegisterTestFilter();
	}

	/* Not shown and with no scene of its own: the collections bring theirs. */
	void BuildWindow() override
	{
		main = std::make_unique<ZOZBasic>();
		main->CreateFrontendApi();
		/* As after start-up: saving allowed, scene list following the engine. */
		main->saveSuppressionCount = 0;
		FollowScenes();
	}

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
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
		dockstest::MainWindowTest::TearDown();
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

	QString folder;
};

} // namespace collectionstest
