/* Test entry of the panel suites: one application object for every case. */

#include "engine-standin.hpp"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
	/* Test discovery runs without the suite's environment: the offscreen platform unless one is chosen. */
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QApplication app(argc, argv);
	standin::InstallEngine();
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
