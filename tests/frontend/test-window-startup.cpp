#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "app/logging.hpp"
#include "app/program-entry.hpp"
#include "window/ZOZBasic.hpp"
#include "tavix/TavixBasic.hpp"

#include <zoz-frontend-api.h>
#include <util/config-file.h>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

/* The child's own start-up makes its application object, as the program does. */
class OwnApplicationChild {
public:
	OwnApplicationChild() { qputenv("FRONTEND_TESTS_NO_APP", "1"); }
	~OwnApplicationChild() { qunsetenv("FRONTEND_TESTS_NO_APP"); }
};

void PrintEvent(enum zoz_frontend_event event, void *)
{
	fprintf(stderr, "EVENT %d\n", (int)event);
}

/* Starts the program with the studio windows, reports the front-end events on stderr and closes the frame once the
 * event loop runs. */
int RunStudioAndClose()
{
	SetErrorMessageHandler([](const QString &text) { fprintf(stderr, "BOX: %s\n", text.toUtf8().constData()); });
	ZOZApp::SetWindowFactory([](ZOZApp *app) {
		/* The windows as the program builds them, with a listener added as soon as the bridge exists. */
		auto *frame = new TavixBasic();
		app->SetWindows(frame, nullptr);
		auto *main = new ZOZBasic(frame);
		app->SetWindows(frame, main);
		zoz_frontend_add_event_callback(PrintEvent, nullptr);
		main->ZOZInit();
		frame->setZOZBasic(main);
		frame->BTInit();
		frame->show();
		fprintf(stderr, "WINDOW %s\n", main->Loaded() ? "loaded" : "none");
		QTimer::singleShot(0, app, [frame]() { frame->close(); });
		return true;
	});

	static char arg0[] = "tavixlive";
	static char argMulti[] = "--multi";
	char *argv[] = {arg0, argMulti, nullptr};
	LogFile log;
	int ret = run_program(log, 2, argv);
	base_set_log_handler(nullptr, nullptr);
	return ret;
}

/* The death-test child runs this test body again: both use the folder the parent chose. */
class SharedScratchFolder {
public:
	SharedScratchFolder() : savedHome(qgetenv("XDG_CONFIG_HOME")), savedOptions(launchOptions)
	{
		QByteArray shared = qgetenv("WINDOW_STARTUP_CONFIG");
		root = shared.isEmpty() ? temp.path() : QString::fromUtf8(shared);
		qputenv("WINDOW_STARTUP_CONFIG", root.toUtf8());
		qputenv("XDG_CONFIG_HOME", root.toUtf8());
		launchOptions = LaunchOptions();
	}
	~SharedScratchFolder()
	{
		qunsetenv("WINDOW_STARTUP_CONFIG");
		qputenv("XDG_CONFIG_HOME", savedHome);
		launchOptions = savedOptions;
	}
	std::string file(const char *name) const { return (root + "/" + name).toStdString(); }
	QString root;

private:
	QTemporaryDir temp;
	QByteArray savedHome;
	LaunchOptions savedOptions;
};

TEST(WindowStartup, StartsWithTheEngineAndClosesCleanly)
{
	SharedScratchFolder config;
	{
		OwnApplicationChild child;
		/* A fresh configuration makes a clean collection (34), then the collection, scene and loading events;
		 * the close raises 36 and then 17. */
		EXPECT_EXIT(_exit(RunStudioAndClose() == 0 ? 0 : 1), testing::ExitedWithCode(0),
			    "EVENT 34(.|\n)*EVENT 26(.|\n)*WINDOW loaded(.|\n)*EVENT 36(.|\n)*EVENT 17");
	}

	/* The run left its version, its window options and its scene collection behind. */
	config_t *global = nullptr;
	ASSERT_EQ(config_open(&global, config.file("tavixlive/global.ini").c_str(), CONFIG_OPEN_EXISTING),
		  CONFIG_SUCCESS);
	EXPECT_EQ(config_get_uint(global, "General", "LastVersion"), 520093699u);
	config_close(global);

	config_t *user = nullptr;
	ASSERT_EQ(config_open(&user, config.file("tavixlive/user.ini").c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	EXPECT_TRUE(config_has_user_value(user, "BasicWindow", "DockState"));
	EXPECT_TRUE(config_has_user_value(user, "BasicWindow", "PreviewEnabled"));
	const char *collection = config_get_string(user, "Basic", "SceneCollectionFile");
	QString collectionFile = QString::fromUtf8(collection ? collection : "");
	config_close(user);
	ASSERT_FALSE(collectionFile.isEmpty());
	/* A loaded collection records its file without the extension, a newly made one with it. */
	if (!collectionFile.endsWith(".json"))
		collectionFile += ".json";
	EXPECT_TRUE(QFileInfo::exists(config.root + "/tavixlive/basic/scenes/" + collectionFile));
}

} // namespace
