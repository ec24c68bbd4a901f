#include "program-entry.hpp"

#include "LaunchOptions.hpp"
#include "ZOZApp.hpp"
#include "ZOZTranslator.hpp"
#include "logging.hpp"
#include "safe-mode-sentinel.hpp"
#include "util/TestWidgetProbe.hpp"
#include "util/message-boxes.hpp"
#include "components/VolControl.hpp"

#include "dll-blocklist.hpp"
#include "single-instance.hpp"

#include <zoz.h>

#include <QAccessible>
#include <QFontDatabase>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

static const char *const runProgramInitScope = "run_program_init";

QAccessibleInterface *CreateAccessibleInterface(const QString &className, QObject *object)
{
	return VolumeAccessibleFactory(className, object);
}

static void RegisterFonts()
{
	static const char *const fonts[] = {
		":/fonts/OpenSans-Regular.ttf",      ":/fonts/OpenSans-Bold.ttf",
		":/fonts/OpenSans-Italic.ttf",       ":/fonts/Pretendard-Black.ttf",
		":/fonts/Pretendard-ExtraBold.ttf",  ":/fonts/Pretendard-Bold.ttf",
		":/fonts/Pretendard-SemiBold.ttf",   ":/fonts/Pretendard-Medium.ttf",
		":/fonts/Pretendard-Regular.ttf",    ":/fonts/Pretendard-Light.ttf",
		":/fonts/Pretendard-ExtraLight.ttf", ":/fonts/Pretendard-Thin.ttf",
	};
	for (const char *font : fonts) {
		if (QFile::exists(QString::fromLatin1(font)))
			QFontDatabase::addApplicationFont(QString::fromLatin1(font));
	}
}

/* The box a second instance sees; true when the user chose to end it. */
static bool AskAlreadyRunning()
{
	QMessageBox box;
	box.setIcon(QMessageBox::NoIcon);
	box.setWindowTitle(QTStr("TavixVozo가 이미 실행 중입니다"));
	box.setText(QTStr("TavixVozo가 이미 실행 중입니다! 의도한 것이 아니라면 새로운 TavixVozo를 실행하기 전에 이미 "
			  "동작 중인 프로그램을 종료하십시오. TavixVozo가 시스템 트레이에 최소화되어 있는지도 "
			  "확인하십시오."));
	box.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	QPushButton *exitButton = box.addButton(QTStr("종료"), QMessageBox::NoRole);
	box.setDefaultButton(exitButton);
	box.exec();
	return box.clickedButton() == exitButton;
}

/* The safe-mode offer after an unclean shutdown; true when the user chose safe mode. */
static bool AskSafeMode()
{
	QMessageBox box;
	box.setIcon(QMessageBox::Warning);
	box.setWindowTitle(QTStr("AutoSafeMode.Title"));
	box.setText(QTStr("AutoSafeMode.Text"));
	QPushButton *safeButton = box.addButton(QTStr("AutoSafeMode.LaunchSafe"), QMessageBox::AcceptRole);
	QPushButton *normalButton = box.addButton(QTStr("AutoSafeMode.LaunchNormal"), QMessageBox::RejectRole);
	box.setDefaultButton(normalButton);
	box.exec();
	return box.clickedButton() == safeButton;
}

int run_program(LogFile &logFile, int argc, char *argv[])
{
	int ret = -1;

	profiler_name_store_t *store = profiler_name_store_create();
	profiler_start();
	profile_register_root(runProgramInitScope, 0);
	profile_start(runProgramInitScope);
	bool scopeOpen = true;
	auto endScope = [&]() {
		if (scopeOpen)
			profile_end(runProgramInitScope);
		scopeOpen = false;
	};

	QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
	QCoreApplication::addLibraryPath(QStringLiteral("."));
	qputenv("QT_NO_SUBTRACTOPAQUESIBLINGS", "1");

	auto program = std::make_unique<ZOZApp>(argc, argv, store);
	program->InstallTerminationHandlers();
	TestWidgetProbe::StartFromEnvironment();
	std::unique_ptr<ZOZTranslator> translator;
	InstanceMutexHandle guard;
	bool earlyEnd = false;

	/* Thrown texts and standard exceptions alike end the start with an error box: an uncaught one would
	 * terminate the process and leave the unclean-shutdown sentinel behind. */
	auto reportStartupError = [](const char *error) {
		blog(LOG_ERROR, "%s", error);
		ShowErrorMessage(nullptr, "%s", error);
	};

	try {
		QAccessible::installFactory(CreateAccessibleInterface);
		RegisterFonts();

		program->AppInit();
		/* The crash handler's folder and MaxLogs are final only now. */
		InstallCrashHandler();

		PruneOldestFile(false, "tavixlive/profiler_data");

		translator = std::make_unique<ZOZTranslator>();
		QCoreApplication::installTranslator(translator.get());

		bool alreadyRunning = false;
		guard = OpenInstanceMutex(alreadyRunning, launchOptions.portableMode);

		/* A termination signal ends the boxes of the start as a refusal; the start then ends there too. */
		if (alreadyRunning && !launchOptions.multiInstance &&
		    (AskAlreadyRunning() || program->ClosingOnSignal())) {
			earlyEnd = true;
			ret = 0;
		} else {
			CreateLogFile(logFile);

			if (alreadyRunning) {
				if (launchOptions.multiInstance) {
					blog(LOG_INFO,
					     "User enabled --multi flag and is now running multiple instances "
					     "of ZOZ.");
				} else {
					blog(LOG_WARNING, "================================");
					blog(LOG_WARNING, "Warning: ZOZ is already running!");
					blog(LOG_WARNING, "================================");
					blog(LOG_WARNING, "User is now running multiple instances of ZOZ!");
					launchOptions.uncleanShutdown = false;
					/* The sentinel belongs to the running instance. */
					ReleaseSafeModeSentinel();
				}
			}

			if ((!alreadyRunning || launchOptions.multiInstance) && launchOptions.uncleanShutdown) {
				blog(LOG_WARNING, "[Safe Mode] Unclean shutdown detected!");
				if (!launchOptions.safeMode) {
					launchOptions.safeMode = AskSafeMode();
					if (program->ClosingOnSignal())
						blog(LOG_INFO, "[Safe Mode] The start ends on a termination signal.");
					else if (launchOptions.safeMode)
						blog(LOG_INFO, "[Safe Mode] User has launched in Safe Mode.");
					else
						blog(LOG_WARNING, "[Safe Mode] User elected to launch normally.");
				}
			}

			qInstallMessageHandler(ForwardQtMessage);

			if (argc > 1) {
				std::string args;
				for (int i = 1; i < argc; i++) {
					if (i > 1)
						args += ' ';
					args += argv[i];
				}
				blog(LOG_INFO, "Command Line Arguments: %s", args.c_str());
			}

			if (program->ClosingOnSignal()) {
				/* A signal that came while a box of the start was open. */
				earlyEnd = true;
				ret = 0;
			} else if (!program->ZOZInit()) {
				/* A studio without its engine is a failed start, not a normal end. */
				reportStartupError("Failed to initialize the engine.");
				earlyEnd = true;
				ret = -1;
			} else {
				endScope();
				ret = QApplication::exec();
			}
		}
	} catch (const char *error) {
		reportStartupError(error);
		ret = -1;
	} catch (const std::exception &error) {
		reportStartupError(error.what());
		ret = -1;
	}

	if (earlyEnd) {
		guard.reset();
		translator.reset();
		program.reset();
		endScope();
		StopProfiler();
		profiler_name_store_free(store);
		return ret == -1 ? -1 : 0;
	}

	guard.reset();
	translator.reset();

	if (restartRequested || restartSafeRequested)
		relaunchArguments = BuildRelaunchArguments(QCoreApplication::arguments(), restartSafeRequested);

	program.reset();
	endScope();
	StopProfiler();
	profiler_name_store_free(store);
	return ret;
}

int TavixMain(int argc, char *argv[])
{
	/* The run-time library check always passes here: the loader refuses a binary whose C++ library is too old. */
	InstallDllBlockList();
	InstallCrashHandler();

	zoz_set_cmdline_args(argc, argv);
	switch (ParseCommandLine(argc, argv, launchOptions)) {
	case CommandLineAction::ShowHelp: {
		/* The text always reaches a terminal; the box follows only where a display can show and answer it. */
		fputs(CommandLineHelpText(), stdout);
		fflush(stdout);
		if (!CanShowWindows(getenv("QT_QPA_PLATFORM"), getenv("DISPLAY"), getenv("WAYLAND_DISPLAY")))
			return ExitNormal;
		QApplication app(argc, argv);
		QMessageBox::information(nullptr, QStringLiteral("Help"), QString::fromUtf8(CommandLineHelpText()));
		return ExitNormal;
	}
	case CommandLineAction::ShowVersion:
		fputs(CommandLineVersionLine().c_str(), stdout);
		fflush(stdout);
		return ExitNormal;
	case CommandLineAction::Run:
		break;
	}
	ApplyMarkerFiles(launchOptions);

	/* Portable mode moves the crash folder. */
	InstallCrashHandler();
	CheckSafeModeSentinel(launchOptions);

	int ret;
	{
		LogFile logFile;
		ret = run_program(logFile, argc, argv);

		LogBlockedModules();
		RemoveSafeModeSentinel();
		blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
		base_set_log_handler(nullptr, nullptr);
	}

	if (restartRequested || restartSafeRequested) {
		QStringList args = relaunchArguments;
		if (!args.isEmpty()) {
			QString program = args.takeFirst();
			QProcess::startDetached(program, args, QString());
		}
	}
	return ret;
}
