/* The update routine, the installer window, the start-up decision of the frame and the studio's own update channel
 * against the local stand-in. */
#include "app-test-util.hpp"
#include "standin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/update/DownloadWindows.hpp"
#include "tavix/update/ProgramUpdate.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "update/UpdateChannel.hpp"

#include <gtest/gtest.h>

#include <util/config-file.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

/* Records what the routine would start. */
class RecordingPort : public UpdaterPort {
public:
	Outcome outcome = Outcome::Started;
	QString program, argument;
	Outcome runUpdater(const QString &p, const QString &a, const QString &, QString *error) override
	{
		program = p;
		argument = a;
		if (outcome == Outcome::Failed)
			*error = QStringLiteral("not executable");
		return outcome;
	}
	Outcome openInstaller(const QString &, const QString &, QString *) override { return outcome; }
};

/* Saves a picture of `widget` as update-<name>.png when TAVIX_UPDATE_SHOTS names a folder. */
void SaveShot(QWidget *widget, const char *name)
{
	const QString folder = qEnvironmentVariable("TAVIX_UPDATE_SHOTS");
	if (!folder.isEmpty())
		widget->grab().save(QDir(folder).filePath(QStringLiteral("update-%1.png").arg(QLatin1String(name))));
}

class UpdateStandin : public ::testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_TRUE(standin.start());
		base = standin.httpUrl() + "/upload/window_program/tavixlive";
		folders.dataFolder = dir.filePath("tavixlive");
		folders.programFiles = dir.filePath("programfiles");
		ASSERT_EQ(config_open_string(&ini, ""), CONFIG_SUCCESS);
		BTMessageBox::setPresenter([this](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes << info.reason;
			return true;
		});
	}
	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		if (ini)
			config_close(ini);
	}

	int run(bool agree = true)
	{
		ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &port);
		update.askUpdate = [this, agree]() {
			asked++;
			return agree;
		};
		update.notify = [this](const QString &text) { boxes << text; };
		const int result = update.checkUpdate();
		url = update.updateUrl();
		return result;
	}

	StandinProcess standin;
	QTemporaryDir dir;
	QString base, url;
	UpdateFolders folders;
	config_t *ini = nullptr;
	RecordingPort port;
	QStringList boxes;
	int asked = 0;
};

TEST_F(UpdateStandin, RoutineResultsFollowTheHost)
{
	struct Case {
		const char *scenario;
		RecordingPort::Outcome port;
		int result;
		bool asks;
	};
	const Case cases[] = {
		{"normal", RecordingPort::Outcome::Started, ProgramUpdate::UpToDate, false},
		{"manifest_fails", RecordingPort::Outcome::Started, ProgramUpdate::GiveUp, false},
		{"manifest_bad_signature", RecordingPort::Outcome::Started, ProgramUpdate::GiveUp, false},
		{"update_forced", RecordingPort::Outcome::Started, ProgramUpdate::Reinstall, false},
		{"update_optional", RecordingPort::Outcome::Started, ProgramUpdate::UpdaterStarted, true},
		{"update_optional", RecordingPort::Outcome::Noticed, ProgramUpdate::UpToDate, true},
		{"update_optional", RecordingPort::Outcome::Failed, ProgramUpdate::GiveUp, true},
		{"updater_bad_digest", RecordingPort::Outcome::Started, ProgramUpdate::GiveUp, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + " port " + std::to_string(int(c.port)));
		QDir(folders.dataFolder).removeRecursively();
		config_remove_value(ini, "Download", "plugin_dlls");
		config_remove_value(ini, "Download", "faceunity_resources");
		ASSERT_TRUE(standin.setScenario(c.scenario));
		port = RecordingPort();
		port.outcome = c.port;
		asked = 0;
		boxes.clear();
		EXPECT_EQ(run(), c.result);
		EXPECT_EQ(asked > 0, c.asks);
		if (c.port == RecordingPort::Outcome::Failed)
			EXPECT_FALSE(boxes.isEmpty()) << "a failed start is told";
		if (std::string(c.scenario) == "manifest_bad_signature")
			EXPECT_FALSE(QFileInfo::exists(folders.manifest()));
		if (std::string(c.scenario) == "updater_bad_digest") {
			EXPECT_TRUE(port.program.isEmpty()) << "nothing is started";
			EXPECT_FALSE(QFileInfo::exists(folders.updater()));
		}
	}
	/* The same version with every package file present writes both flags. */
	ASSERT_TRUE(standin.setScenario("normal"));
	QDir(folders.dataFolder).removeRecursively();
	config_remove_value(ini, "Download", "plugin_dlls");
	config_remove_value(ini, "Download", "faceunity_resources");
	EXPECT_EQ(run(), ProgramUpdate::UpToDate);
	EXPECT_TRUE(ProgramUpdate::packageFlagsSet(ini));

	ASSERT_TRUE(standin.setScenario("update_forced"));
	EXPECT_EQ(run(), ProgramUpdate::Reinstall);
	EXPECT_TRUE(url.endsWith("/installer/tavixlive-setup-2.0.0.exe")) << url.toStdString();
}

TEST_F(UpdateStandin, UpdaterComesFromTheArchiveFirstAndAloneAfterwards)
{
	ASSERT_TRUE(standin.setScenario("update_optional"));
	EXPECT_EQ(run(), ProgramUpdate::UpdaterStarted);
	EXPECT_EQ(port.program, folders.updater());
	const QJsonObject argument = QJsonDocument::fromJson(QByteArray::fromBase64(port.argument.toLatin1())).object();
	EXPECT_EQ(argument.value("srcurl").toString(), base);
	EXPECT_EQ(argument.value("manipath").toString(), folders.manifest());
	EXPECT_EQ(argument.value("apppath").toString(), folders.dataFolder);

	ASSERT_TRUE(standin.reset());
	ASSERT_TRUE(standin.setScenario("update_optional"));
	EXPECT_EQ(run(), ProgramUpdate::UpdaterStarted);
	QStringList fetched;
	for (const QJsonValue &request : standin.requests())
		fetched << request.toObject().value("path").toString();
	EXPECT_TRUE(
		fetched.contains("/upload/window_program/tavixlive/additional_install_files/updater/filechecker.exe"));
	EXPECT_FALSE(fetched.contains("/upload/window_program/tavixlive/additional_install_files/updater.zip"));
}

TEST_F(UpdateStandin, InstallerIsKeptOnlyWhenItsDigestMatches)
{
	ASSERT_TRUE(standin.setScenario("update_forced"));
	ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &port);
	ASSERT_TRUE(update.downloadManifest());
	ASSERT_EQ(update.parseManifest(), ProgramUpdate::ReinstallRequired);

	for (bool good : {true, false}) {
		VersionUpdateWindow window(nullptr, update.updateUrl(), folders.temp(),
					   good ? update.installerDigest() : QString(64, QLatin1Char('0')));
		QSignalSpy failed(&window, &VersionUpdateWindow::downloadfailed);
		QSignalSpy completed(&window, &VersionUpdateWindow::downloadcompleted);
		auto *run = window.findChild<QPushButton *>("pushButton");
		ASSERT_NE(run, nullptr);
		window.show();
		ASSERT_TRUE(QTest::qWaitFor([&] { return run->isEnabled() || failed.size() > 0; }, 20000));
		EXPECT_EQ(run->isEnabled(), good);
		EXPECT_EQ(QFileInfo::exists(window.savedPath()), good);
		if (good) {
			EXPECT_TRUE(window.savedPath().startsWith(folders.temp()));
			SaveShot(&window, "version-window");
			run->click();
			ASSERT_EQ(completed.size(), 1);
			EXPECT_EQ(completed[0][0].toString(), window.savedPath());
		}
	}
}

TEST_F(UpdateStandin, OptionalUpdateEndsInANoticeWithThePublishedVersion)
{
	/* The real notice box of this platform's port, answered as soon as it is on screen. */
	BTMessageBox::setPresenter({});
	QStringList shown;
	QTimer answer;
	QObject::connect(&answer, &QTimer::timeout, [&] {
		for (QWidget *widget : QApplication::topLevelWidgets()) {
			auto *box = qobject_cast<BTMessageBox *>(widget);
			if (!box || !box->isVisible())
				continue;
			QStringList texts;
			for (QLabel *label : box->findChildren<QLabel *>())
				texts << label->text();
			shown << texts.join(QLatin1Char('\n'));
			SaveShot(box, "notice");
			box->accept();
		}
	});
	answer.start(200);
	NoticeUpdaterPort notice([](const QString &text) {
		BTMessageBoxInfo info;
		info.title = QStringLiteral("업데이트");
		info.reason = text;
		BTMessageBox::showInformation(nullptr, info);
	});
	ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &notice);
	update.askUpdate = [] { return true; };
	ASSERT_TRUE(standin.setScenario("update_optional"));
	EXPECT_EQ(update.checkUpdate(), ProgramUpdate::UpToDate);
	ASSERT_EQ(shown.size(), 1);
	EXPECT_TRUE(shown[0].contains("1.2.0")) << shown[0].toStdString();
	EXPECT_FALSE(ProgramUpdate::packageFlagsSet(ini)) << "another version never marks the packages present";
}

/* The frame's start-up decision: the program closes when the update routine gives up and signs in otherwise. */
class FrameStartup : public UpdateStandin {
protected:
	void SetUp() override
	{
		UpdateStandin::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		appIni = App()->GetAppConfig();
		ASSERT_NE(appIni, nullptr);
		config_set_string(appIni, "Service", "StaticUrl", standin.httpUrl().toUtf8().constData());
		config_set_string(appIni, "Update", "PublicKey", standin.updateKey().toUtf8().constData());
		ServiceState::instance()->apiUrl = standin.httpUrl();
	}

	ScratchConfig config;
	config_t *appIni = nullptr;
};

TEST_F(FrameStartup, VersionDecisionLeadsToSignInOrClosesTheProgram)
{
	struct Case {
		const char *scenario;
		bool flags;
		bool manifestFetched;
		bool closes;
	};
	const Case cases[] = {
		{"normal", true, false, false},
		{"normal", false, true, false},
		{"version_differs", true, true, false},
		{"version_fails", true, true, false},
		{"version_no_info", true, true, false},
		{"manifest_fails", false, true, true},
		{"manifest_bad_signature", false, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + (c.flags ? " with flags" : " without flags"));
		ASSERT_TRUE(standin.reset());
		ASSERT_TRUE(standin.setScenario(c.scenario));
		config_remove_value(appIni, "Download", "plugin_dlls");
		config_remove_value(appIni, "Download", "faceunity_resources");
		if (c.flags) {
			config_set_bool(appIni, "Download", "plugin_dlls", true);
			config_set_bool(appIni, "Download", "faceunity_resources", true);
		}
		TavixBasic frame;
		frame.setUpdaterPort(std::make_shared<RecordingPort>());
		frame.BTInit();
		EXPECT_TRUE(frame.UpdateUrl().startsWith(standin.httpUrl()));
		bool closed = false;
		struct CloseWatch : QObject {
			bool *closed;
			bool eventFilter(QObject *, QEvent *event) override
			{
				if (event->type() == QEvent::Close)
					*closed = true;
				return false;
			}
		} watch;
		watch.closed = &closed;
		frame.installEventFilter(&watch);
		frame.checkVersionAtStart();
		const auto manifestFetched = [&] {
			for (const QJsonValue &request : standin.requests())
				if (request.toObject().value("path").toString().endsWith("/manifest.json"))
					return true;
			return false;
		};
		const auto versionAnswered = [&] {
			for (const QJsonValue &request : standin.requests())
				if (request.toObject().value("path").toString().contains("check-latest-app-versions"))
					return true;
			return false;
		};
		ASSERT_TRUE(QTest::qWaitFor(versionAnswered, 20000));
		/* The decision is over once the program closes or, on the way to sign-in, the flags stand (after the
		 * manifest when the update path ran). */
		const auto decided = [&] {
			return closed ||
			       (ProgramUpdate::packageFlagsSet(appIni) && (!c.manifestFetched || manifestFetched()));
		};
		ASSERT_TRUE(QTest::qWaitFor(decided, 20000));
		EXPECT_EQ(closed, c.closes);
		EXPECT_EQ(manifestFetched(), c.manifestFetched);
		if (!c.closes)
			EXPECT_TRUE(ProgramUpdate::packageFlagsSet(appIni));
		frame.removeEventFilter(&watch);
	}
}

TEST_F(UpdateStandin, StudioChannelFetchesSignedFilesAndRefusesABadSignature)
{
	config_t *channelIni = nullptr;
	const QString channelUrl = standin.httpUrl() + "/studio-update";
	ASSERT_EQ(config_open_string(&channelIni, ""), CONFIG_SUCCESS);
	config_set_string(channelIni, "Update", "ChannelUrl", channelUrl.toUtf8().constData());
	config_set_string(channelIni, "Update", "PublicKey", standin.updateKey().toUtf8().constData());
	const UpdateChannelSettings saved = GetUpdateChannelSettings();
	UpdateChannelSettings settings = saved;
	settings.configRoot = dir.path().toStdString();
	ReadUpdateChannelIni(settings, channelIni);
	config_close(channelIni);
	EXPECT_EQ(settings.baseUrl, channelUrl.toStdString() + "/");
	SetUpdateChannelSettings(settings);

	for (const char *name : {"branches.json", "manifest.json", "whatsnew.json"}) {
		std::string body;
		EXPECT_TRUE(FetchSignedFile(name, std::string("tavixlive/updates/channel-") + name,
					    settings.baseUrl + name, &body, {}))
			<< name;
		EXPECT_FALSE(body.empty()) << name;
	}
	ASSERT_TRUE(standin.setScenario("manifest_bad_signature"));
	bool refused = false;
	try {
		FetchSignedFile("manifest", "tavixlive/updates/channel-bad.json", settings.baseUrl + "manifest.json",
				nullptr, {});
	} catch (const std::string &) {
		refused = true;
	}
	EXPECT_TRUE(refused);
	SetUpdateChannelSettings(saved);
}

} // namespace
