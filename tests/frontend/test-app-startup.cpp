/*
 * Runs the program's start-up path to its exit code, for two starts that must fail and one that
 * must succeed. Each run happens in a child process made by EXPECT_EXIT; for the failing starts,
 * error boxes are redirected to stderr, where the parent matches their text.
 */
#include "app-test-util.hpp"

#include "app/logging.hpp"
#include "app/program-entry.hpp"

#include <zoz.h>

#include <gtest/gtest.h>

namespace {

/* Runs the statement in a child whose test main made no application object, as the program's own start-up does. */
class OwnApplicationChild {
public:
	// The child inherits the environment, so the variable must be set before EXPECT_EXIT; the
	// destructor removes it for later tests.
	OwnApplicationChild() { qputenv("FRONTEND_TESTS_NO_APP", "1"); }
	~OwnApplicationChild() { qunsetenv("FRONTEND_TESTS_NO_APP"); }
};

void BoxesToStderr()
{
	SetErrorMessageHandler([](const QString &text) { fprintf(stderr, "BOX: %s\n", text.toUtf8().constData()); });
}

char arg0[] = "tavixlive";
char argMulti[] = "--multi";
char argVersion[] = "--version";

int RunProgramWithMulti()
{
	LogFile log;
	char *argv[] = {arg0, argMulti, nullptr};
	int ret = run_program(log, 2, argv);
	// log is destroyed on return, so the handler is detached first.
	base_set_log_handler(nullptr, nullptr);
	return ret;
}

int MainWithVersion()
{
	char *argv[] = {arg0, argVersion, nullptr};
	return TavixMain(2, argv);
}

} // namespace

TEST(ProgramStart, EngineThatDoesNotStartIsAFailedStart)
{
	ScratchConfig config;
	OwnApplicationChild child;
	EXPECT_EXIT(
		{
			BoxesToStderr();
			/* An engine that is already running refuses a second start. */
			zoz_startup("en-US", nullptr, nullptr);
			_exit(RunProgramWithMulti() == -1 ? 0 : 1);
		},
		testing::ExitedWithCode(0), "BOX: Failed to initialize the engine\\.");
}

TEST(ProgramStart, UnusableConfigurationRootEndsWithMinusOne)
{
	ScratchConfig config;
	// A plain file holds the path the program needs as a directory, so creating the directory
	// fails.
	WriteTextFile(config.path() + "/tavixlive", "a file where the folder should be");
	OwnApplicationChild child;
	EXPECT_EXIT(
		{
			BoxesToStderr();
			_exit(RunProgramWithMulti() == -1 ? 0 : 1);
		},
		testing::ExitedWithCode(0),
		"BOX: Failed to create directory .*BOX: Failed to create required user directories");
}

TEST(ProgramStart, VersionEndsWithZero)
{
	OwnApplicationChild child;
	EXPECT_EXIT(_exit(MainWithVersion()), testing::ExitedWithCode(0), "");
}
