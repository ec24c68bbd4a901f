/* Test entry for the front end: one ZOZApp for the whole binary (Qt allows a single application object), a
 * scratch configuration root so no test touches the user's files, and the offscreen platform. */

#include "app/ZOZApp.hpp"

#include <util/base.h>
#include <util/profiler.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char **argv)
{
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");

	QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/frontend-tests-XXXXXX"));
	if (!qEnvironmentVariableIsSet("FRONTEND_TESTS_KEEP_ENV")) {
		qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
		qputenv("XDG_RUNTIME_DIR", (scratch.path() + "/runtime").toUtf8());
		QDir().mkpath(scratch.path() + "/config");
		QDir().mkpath(scratch.path() + "/runtime");
		QFile::setPermissions(scratch.path() + "/runtime",
				      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		/* Death-test children re-run main: they keep the parent's folders. */
		qputenv("FRONTEND_TESTS_KEEP_ENV", "1");
	}

	testing::InitGoogleTest(&argc, argv);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	/* A crash prints its stack trace into the test's output before the process ends on the signal. */
	base_install_signal_crash_hook();

	/* A death-test child that runs the program's own start-up makes its application itself. */
	if (qEnvironmentVariableIsSet("FRONTEND_TESTS_NO_APP"))
		return RUN_ALL_TESTS();

	/* As the program does: the browser module's engine needs shared contexts asked for before the application. */
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	profiler_name_store_t *store = profiler_name_store_create();
	int result;
	{
		ZOZApp app(argc, argv, store);
		result = RUN_ALL_TESTS();
	}
	profiler_name_store_free(store);
	return result;
}
