/* The update routine, the installer window, the start-up decision of the frame and the studio's own update channel
 * against the local stand-in. */
#include "app-test-util.hpp"
#include "standin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/net/RestManager.hpp"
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
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

/* Records what the routine would start. */
class RecordingPort : public UpdaterPort {
public:
	// The answer both port calls give. With Failed, runUpdater also fills in the error text, so
	// its caller must pass a valid pointer.
	Outcome outcome = Outcome::Started;
	bool starts = true;
	QString program, argument;
	bool runsPrograms() const override { return starts; }
	// Notes the program and argument before the outcome is looked at. A run that ends in Failed or
	// Noticed therefore still leaves `program` set, and the tests read that as "something was
	// handed over", not as "it ran".
	Outcome runUpdater(const QString &p, const QString &a, const QString &, QString *error) override
	{
		program = p;
		argument = a;
		if (outcome == Outcome::Failed)
			*error = QStringLiteral("not executable");
		return outcome;
	}
	// Records nothing, so `program` stays empty when only an installer was to be opened.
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
		// A skip or a failed assertion only leaves SetUp. GoogleTest then passes over the test
		// body but still calls TearDown, which is why that one must cope with an `ini` that was
		// never opened.
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_TRUE(standin.start());
		base = standin.httpUrl() + "/upload/window_program/tavixlive";
		folders.dataFolder = dir.filePath("tavixlive");
		folders.programFiles = dir.filePath("programfiles");
		ASSERT_EQ(config_open_string(&ini, ""), CONFIG_SUCCESS);
		// Replaces the real boxes, which would otherwise wait for a click. Questions get
		// `answerYes` and other kinds count as accepted. The text of both parts is kept in one
		// string, so a test can search it without knowing which part holds the words.
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes << info.subTitle + QLatin1Char('\n') + info.reason;
			return kind == BTMessageBox::Question ? answerYes : true;
		});
	}
	void TearDown() override
	{
		// The presenter captured this fixture by pointer and is held outside it, so it has to go
		// before the fixture is destroyed.
		BTMessageBox::setPresenter({});
		if (ini)
			config_close(ini);
	}

	// Runs the whole routine once on a new ProgramUpdate, so two calls in one test share only the
	// ini, the folders and the port. The address and close reason are copied out because the
	// object ends with the call.
	int run(bool agree = true)
	{
		ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &port);
		// Answers in place of the user and counts the question. The value of `agree` decides here;
		// `answerYes` only matters for questions that go through BTMessageBox.
		update.askUpdate = [this, agree]() {
			asked++;
			return agree;
		};
		const int result = update.checkUpdate();
		url = update.updateUrl();
		reason = update.closeReason();
		return result;
	}

	/* Offers the detached manifest signature and the file digests (the service itself serves neither). */
	bool signChannel()
	{
		return standin.control("POST", "/_control/update", QJsonObject{{"signed", true}}).status == 200;
	}

	StandinProcess standin;
	QTemporaryDir dir;
	QString base, url, reason;
	bool answerYes = true;
	UpdateFolders folders;
	config_t *ini = nullptr;
	RecordingPort port;
	QStringList boxes;
	// Grows over all calls of run(), which doesn't clear it. A test that makes several runs sets
	// it to zero before each.
	int asked = 0;
};

TEST_F(UpdateStandin, RoutineResultsFollowTheHost)
{
	using Outcome = RecordingPort::Outcome;
	struct Case {
		const char *scenario;
		// Whether the test calls signChannel(). The manifest_bad_signature row leaves it false and
		// still expects a close reason about the signature, since its scenario is enough to bring
		// that about.
		bool signedChannel;
		bool starts; /* the port starts programs (a Windows-like port) or only tells the user */
		Outcome port;
		bool agree;
		int result;
		bool asks;
		// Whether a program path reached the port, whatever the port answered: the Noticed and
		// Failed rows expect true as well.
		bool started;
		const char *reason; /* what the closing box says (part of it); null when the program goes on */
	};
	// The update_optional rows show how the inputs combine. Unsigned with a port that starts
	// programs ends in GiveUp and nothing is handed over; unsigned with a port that only tells the
	// user goes on as UpToDate. Signed, the port's answer decides: Started gives UpdaterStarted,
	// Noticed gives UpToDate, and Failed gives GiveUp although the updater was handed over.
	const Case cases[] = {
		/* The service's own manifest: unsigned, no digest. */
		{"normal", false, true, Outcome::Started, true, ProgramUpdate::UpToDate, false, false, nullptr},
		{"update_forced", false, true, Outcome::Started, true, ProgramUpdate::Reinstall, false, false, nullptr},
		{"update_optional", false, false, Outcome::Noticed, true, ProgramUpdate::UpToDate, true, true, nullptr},
		{"update_optional", false, true, Outcome::Started, true, ProgramUpdate::GiveUp, true, false,
		 "확인할 수 없어"},
		{"update_optional", false, false, Outcome::Noticed, false, ProgramUpdate::GiveUp, true, false, "1.2.0"},
		{"manifest_fails", false, true, Outcome::Started, true, ProgramUpdate::GiveUp, false, false,
		 "서비스에 연결할 수 없습니다."},
		/* A channel that offers a signature has it checked, and only then are its digests trusted. */
		{"normal", true, true, Outcome::Started, true, ProgramUpdate::UpToDate, false, false, nullptr},
		{"manifest_bad_signature", false, true, Outcome::Started, true, ProgramUpdate::GiveUp, false, false,
		 "서명"},
		{"update_optional", true, true, Outcome::Started, true, ProgramUpdate::UpdaterStarted, true, true,
		 "실행했습니다"},
		{"update_optional", true, true, Outcome::Noticed, true, ProgramUpdate::UpToDate, true, true, nullptr},
		{"update_optional", true, true, Outcome::Failed, true, ProgramUpdate::GiveUp, true, true,
		 "실행하지 못했습니다"},
		{"updater_bad_digest", false, true, Outcome::Started, true, ProgramUpdate::GiveUp, true, false,
		 "확인할 수 없어"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + (c.signedChannel ? " signed" : "") + " port " +
			     std::to_string(int(c.port)) + (c.starts ? " starts" : " tells") +
			     (c.agree ? "" : " declined"));
		// Files and flags of the row before would blur this one: the checks below ask whether the
		// manifest and the updater exist, and an updater already on disk changes what is fetched.
		QDir(folders.dataFolder).removeRecursively();
		config_remove_value(ini, "Download", "plugin_dlls");
		config_remove_value(ini, "Download", "faceunity_resources");
		ASSERT_TRUE(standin.reset());
		if (c.signedChannel) {
			ASSERT_TRUE(signChannel());
		}
		ASSERT_TRUE(standin.setScenario(c.scenario));
		// A new port clears the recorded program and argument, so the `started` check sees this
		// row's run alone.
		port = RecordingPort();
		port.outcome = c.port;
		port.starts = c.starts;
		asked = 0;
		EXPECT_EQ(run(c.agree), c.result);
		EXPECT_EQ(asked > 0, c.asks);
		EXPECT_EQ(!port.program.isEmpty(), c.started) << "what is handed to the port";
		if (c.reason) {
			EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
		} else {
			EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
		}
		if (std::string(c.scenario) == "manifest_bad_signature") {
			EXPECT_FALSE(QFileInfo::exists(folders.manifest()));
		}
		// Picks the runs where the user agreed, the port could start programs and still nothing
		// was handed over. These are the unsigned update_optional row and the updater_bad_digest
		// row.
		if (c.result == ProgramUpdate::GiveUp && c.starts && c.asks && !c.started) {
			EXPECT_FALSE(QFileInfo::exists(folders.updater())) << "an updater without proof is not kept";
		}
		EXPECT_EQ(QFileInfo::exists(folders.manifest()), c.result == ProgramUpdate::UpdaterStarted)
			<< "the manifest stays only for the updater that reads it";
	}
	/* The same version with every package file present writes both flags, signed or not. */
	ASSERT_TRUE(standin.reset());
	// Without the old flags, a true from packageFlagsSet() can only come from the run that
	// follows.
	QDir(folders.dataFolder).removeRecursively();
	config_remove_value(ini, "Download", "plugin_dlls");
	config_remove_value(ini, "Download", "faceunity_resources");
	EXPECT_EQ(run(), ProgramUpdate::UpToDate);
	EXPECT_TRUE(ProgramUpdate::packageFlagsSet(ini));
	const QStringList fetched = [this] {
		QStringList paths;
		for (const QJsonValue &request : standin.requests())
			paths << request.toObject().value("path").toString();
		return paths;
	}();
	EXPECT_TRUE(fetched.contains("/upload/window_program/tavixlive/manifest.json"));

	ASSERT_TRUE(standin.setScenario("update_forced"));
	EXPECT_EQ(run(), ProgramUpdate::Reinstall);
	EXPECT_TRUE(url.endsWith("/installer/tavixlive-setup-2.0.0.exe")) << url.toStdString();
}

/* Resident memory of this process, in bytes. */
qint64 ResidentBytes()
{
	QFile statm(QStringLiteral("/proc/self/statm"));
	if (!statm.open(QIODevice::ReadOnly))
		return 0;
	// The second field of statm is the resident size in pages, so it is multiplied by the page
	// size: 5000 pages of 4096 bytes are 20480000 bytes.
	const QList<QByteArray> fields = statm.readAll().split(' ');
	return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

TEST_F(UpdateStandin, AHugeManifestIsRefusedAsItArrivesAndLeavesNothing)
{
	ASSERT_TRUE(standin.setScenario("manifest_huge"));
	const qint64 before = ResidentBytes();
	// ResidentBytes() returns 0 when it can't read statm. Stopping here keeps the growth check
	// below from passing on readings that are all 0.
	ASSERT_GT(before, 0);
	qint64 peak = before;
	QTimer sample;
	// The timer fires only while an event loop turns in this thread, so it samples the waiting
	// inside run(). The extra reading after run() covers the time since the last tick.
	QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, ResidentBytes()); });
	sample.start(10);
	EXPECT_EQ(run(), ProgramUpdate::GiveUp);
	sample.stop();
	peak = std::max(peak, ResidentBytes());
	EXPECT_TRUE(reason.contains(QStringLiteral("너무 커서"))) << reason.toStdString();
	/* The 400 MB are refused a few MB in: neither the reply nor the program held them. */
	EXPECT_LT(peak - before, qint64(64) << 20) << "resident memory grew by " << (peak - before);
	const QJsonObject channel = QJsonDocument::fromJson(standin.control("GET", "/_control/update").body).object();
	EXPECT_LT(channel.value("huge_manifest_bytes_sent").toDouble(), double(qint64(64) << 20));
	EXPECT_GT(channel.value("huge_manifest_bytes_sent").toDouble(), double(ProgramUpdate::maxManifestBytes));
	// Hidden files are listed too, so a partial download under a dot name would be found. A folder
	// that was never made gives an empty list and passes as well.
	EXPECT_TRUE(QDir(folders.updates()).entryList(QDir::Files | QDir::Hidden).isEmpty())
		<< QDir(folders.updates()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(UpdateStandin, AnUnreadableManifestIsRemoved)
{
	// In order: no JSON at all, an object without fields, an array, an object that lacks only the
	// installer, and a complete one that is too long. The padding alone has maxManifestBytes
	// characters, so the braces and the other fields push the last one over the limit.
	const QByteArray contents[] = {
		"not json",
		"{}",
		"[\"1.1.7\"]",
		"{\"version\":\"1.1.7\",\"version_min\":\"1.0.0\"}",
		/* Past the size the routine takes, whatever it holds. */
		"{\"version\":\"1.1.7\",\"version_min\":\"1.0.0\",\"installer\":\"x\",\"pad\":\"" +
			QByteArray(ProgramUpdate::maxManifestBytes, ' ') + "\"}",
	};
	for (const QByteArray &content : contents) {
		SCOPED_TRACE(content.left(60).toStdString());
		ASSERT_TRUE(QDir().mkpath(folders.updates()));
		WriteTextFile(folders.manifest(), content);
		// Nothing is downloaded here: parseManifest() reads whatever lies at folders.manifest(),
		// so the file has to be written before the call.
		ProgramUpdate update(base, programVersion, ini, QString(), folders, &port);
		EXPECT_EQ(update.parseManifest(), ProgramUpdate::Unusable);
		EXPECT_FALSE(QFileInfo::exists(folders.manifest()));
	}
}

/* A manifest refused for the server's certificate says so (and with which CA file), not that nothing answered; the same
 * channel with the stand-in's authority trusted goes on. */
TEST_F(UpdateStandin, AnUntrustedCertificateIsToldAsSuch)
{
	base = standin.httpsUrl() + "/upload/window_program/tavixlive";
	/* Only the system's authorities, whatever an earlier test of this process trusted. */
	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
	QSslConfiguration systemOnly = before;
	systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
	QSslConfiguration::setDefaultConfiguration(systemOnly);
	ASSERT_TRUE(trustServiceCa(QString()));
	EXPECT_EQ(run(), ProgramUpdate::GiveUp);
	EXPECT_EQ(reason, RestManager::untrustedCertificateText());
	EXPECT_TRUE(reason.startsWith(QStringLiteral("서비스의 인증서를 신뢰할 수 없습니다."))) << reason.toStdString();

	ASSERT_TRUE(trustServiceCa(standin.caFile()));
	EXPECT_EQ(run(), ProgramUpdate::UpToDate) << reason.toStdString();
	QSslConfiguration::setDefaultConfiguration(before);
}

TEST_F(UpdateStandin, NoAddressMeansNoRequest)
{
	base.clear();
	EXPECT_EQ(run(), ProgramUpdate::GiveUp);
	EXPECT_FALSE(reason.isEmpty());
	EXPECT_TRUE(standin.requests().isEmpty());
}

// Runs the update twice on the same data folder. It isn't emptied in between, so the second run
// finds the files the first one left and needs only the single updater file.
TEST_F(UpdateStandin, UpdaterComesFromTheArchiveFirstAndAloneAfterwards)
{
	ASSERT_TRUE(signChannel());
	ASSERT_TRUE(standin.setScenario("update_optional"));
	EXPECT_EQ(run(), ProgramUpdate::UpdaterStarted);
	EXPECT_EQ(port.program, folders.updater());
	// The updater gets one argument, a JSON object in base64. Base64 is plain ASCII, so toLatin1()
	// loses nothing.
	const QJsonObject argument = QJsonDocument::fromJson(QByteArray::fromBase64(port.argument.toLatin1())).object();
	EXPECT_EQ(argument.value("srcurl").toString(), base);
	EXPECT_EQ(argument.value("manipath").toString(), folders.manifest());
	EXPECT_EQ(argument.value("apppath").toString(), folders.dataFolder);

	// The fetched paths checked below must be those of the second run alone; an archive request
	// left over from the first would fail the last check.
	ASSERT_TRUE(standin.reset());
	ASSERT_TRUE(signChannel());
	ASSERT_TRUE(standin.setScenario("update_optional"));
	EXPECT_EQ(run(), ProgramUpdate::UpdaterStarted);
	QStringList fetched;
	for (const QJsonValue &request : standin.requests())
		fetched << request.toObject().value("path").toString();
	EXPECT_TRUE(
		fetched.contains("/upload/window_program/tavixlive/additional_install_files/updater/filechecker.exe"));
	EXPECT_FALSE(fetched.contains("/upload/window_program/tavixlive/additional_install_files/updater.zip"));
}

TEST_F(UpdateStandin, InstallerIsKeptUnlessItMissesAKnownDigest)
{
	ASSERT_TRUE(signChannel());
	ASSERT_TRUE(standin.setScenario("update_forced"));
	// Drives the steps one by one instead of through run(), because the window needs the
	// installer's digest and address. The order matters: the manifest is downloaded and its
	// signature checked first, then parsed, and only then are the digest and address read.
	ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &port);
	ASSERT_TRUE(update.downloadManifest());
	ASSERT_TRUE(update.manifestSigned());
	ASSERT_EQ(update.parseManifest(), ProgramUpdate::ReinstallRequired);
	ASSERT_FALSE(update.installerDigest().isEmpty());

	/* The service's own manifest names no digest: the file is kept, and whoever would open it checks it. */
	const QString digests[] = {update.installerDigest(), QString(64, QLatin1Char('0')), QString()};
	// Tries the digest from the manifest, one that the file doesn't have, and none. Only the
	// second is expected to make the window drop the file, so `kept` is false in that round alone.
	for (const QString &digest : digests) {
		const bool kept = digest != QString(64, QLatin1Char('0'));
		SCOPED_TRACE(digest.toStdString());
		VersionUpdateWindow window(nullptr, update.updateUrl(), folders.temp(), digest);
		QSignalSpy failed(&window, &VersionUpdateWindow::downloadfailed);
		QSignalSpy completed(&window, &VersionUpdateWindow::downloadcompleted);
		auto *run = window.findChild<QPushButton *>("pushButton");
		ASSERT_NE(run, nullptr);
		window.show();
		// Waits for either ending. Waiting for the button alone would use up the full 20 seconds
		// in the round that is meant to fail.
		ASSERT_TRUE(QTest::qWaitFor([&] { return run->isEnabled() || failed.size() > 0; }, 20000));
		EXPECT_EQ(run->isEnabled(), kept);
		EXPECT_EQ(QFileInfo::exists(window.savedPath()), kept);
		if (kept) {
			EXPECT_TRUE(window.savedPath().startsWith(folders.temp()));
			SaveShot(&window, "version-window");
			run->click();
			// Read straight after the click with no waiting, so the window has to emit
			// downloadcompleted while it handles the click.
			ASSERT_EQ(completed.size(), 1);
			EXPECT_EQ(completed[0][0].toString(), window.savedPath());
			// A file left here would make the next round's existence check fail if the window
			// saves under the same path.
			QFile::remove(window.savedPath());
		}
	}
}

TEST_F(UpdateStandin, AnInstallerDeclaredPastTheCapIsRefusedAtOnceAndLeavesNothing)
{
	// This scenario supplies a manifest with an installer address. The switch to installer_huge
	// comes after parsing, because `update` already holds the address by then and only the
	// installer's own reply has to change.
	ASSERT_TRUE(standin.setScenario("update_forced"));
	ProgramUpdate update(base, programVersion, ini, QString(), folders, &port);
	ASSERT_TRUE(update.downloadManifest());
	ASSERT_EQ(update.parseManifest(), ProgramUpdate::ReinstallRequired);
	/* 2 GB declared, 64 KB sent and the rest held back: nothing waits for it. */
	ASSERT_TRUE(standin.setScenario("installer_huge"));
	VersionUpdateWindow window(nullptr, update.updateUrl(), folders.temp());
	QSignalSpy failed(&window, &VersionUpdateWindow::downloadfailed);
	auto *run = window.findChild<QPushButton *>("pushButton");
	ASSERT_NE(run, nullptr);
	window.show();
	// wait() counts only signals emitted after it starts, so the refusal has to come from the
	// event loop and not from within show().
	ASSERT_TRUE(failed.wait(20000));
	EXPECT_FALSE(run->isEnabled());
	EXPECT_TRUE(QDir(folders.temp()).entryList(QDir::Files | QDir::Hidden).isEmpty())
		<< QDir(folders.temp()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(UpdateStandin, OptionalUpdateEndsInANoticeWithThePublishedVersion)
{
	/* The real notice box of this platform's port, answered as soon as it is on screen. */
	BTMessageBox::setPresenter({});
	QStringList shown;
	QTimer answer;
	// The notice appears while checkUpdate() is still running, so it can't be answered by code
	// after that call. The timer fires in the box's own event loop, notes the text of its labels
	// and accepts it, which lets checkUpdate() return.
	QObject::connect(&answer, &QTimer::timeout, [&] {
		for (QWidget *widget : QApplication::topLevelWidgets()) {
			auto *box = qobject_cast<BTMessageBox *>(widget);
			// Skips other windows and boxes that are already closed. Without the visibility check,
			// a later tick could note the same box again and break the count of one.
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
	// Declared before `update`, which keeps a plain pointer to it: locals are destroyed in reverse
	// order, so the port outlives its user.
	NoticeUpdaterPort notice([](const QString &text) {
		BTMessageBoxInfo info;
		info.title = QStringLiteral("업데이트");
		info.reason = text;
		BTMessageBox::showInformation(nullptr, info);
	});
	ProgramUpdate update(base, programVersion, ini, standin.updateKey(), folders, &notice);
	update.askUpdate = [] { return true; };
	ASSERT_TRUE(standin.setScenario("update_optional"));
	// UpToDate means here that the program goes on. The published version is 1.2.0, but this port
	// only tells the user about it, so there is no updater to make way for.
	EXPECT_EQ(update.checkUpdate(), ProgramUpdate::UpToDate);
	ASSERT_EQ(shown.size(), 1);
	EXPECT_TRUE(shown[0].contains("1.2.0")) << shown[0].toStdString();
	EXPECT_FALSE(ProgramUpdate::packageFlagsSet(ini)) << "another version never marks the packages present";
}

/* Calls onClose when the watched window gets its close event. */
struct CloseWatch : QObject {
	// Must be set before the filter is installed: calling an empty std::function throws.
	std::function<void()> onClose;
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::Close)
			onClose();
		// False passes the event on, so the watched window still handles its close as usual.
		return false;
	}
};

/* The frame's start-up decision: the program closes when the update routine gives up and signs in otherwise. */
class FrameStartup : public UpdateStandin {
protected:
	void SetUp() override
	{
		UpdateStandin::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		// Written before InitGlobalConfig() so that the setting is already in place when the
		// global configuration is opened.
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		appIni = App()->GetAppConfig();
		ASSERT_NE(appIni, nullptr);
		config_set_string(appIni, "Service", "StaticUrl", standin.httpUrl().toUtf8().constData());
		config_set_string(appIni, "Update", "PublicKey", standin.updateKey().toUtf8().constData());
		// ServiceState is one shared instance, so an address set by an earlier test would
		// otherwise remain.
		ServiceState::instance()->apiUrl = standin.httpUrl();
	}

	/* How a start-up ended: closed (with the boxes shown until then) or on its way to sign-in. */
	struct StartUp {
		bool closed = false;
		// A copy taken at the moment of closing. A box shown after that doesn't count as the
		// reason given to the user.
		QStringList boxesAtClose;
	};

	/* Runs the start-up's version check and what follows on `frame`, until the frame closes or sign-in is reached
	 * (a test failure when neither comes). */
	StartUp RunStartUp(TavixBasic &frame)
	{
		StartUp outcome;
		CloseWatch watch;
		watch.onClose = [&] {
			outcome.closed = true;
			outcome.boxesAtClose = boxes;
		};
		// Installed before the check starts, so a close that happens within checkVersionAtStart()
		// is seen too. It is removed before returning because `watch` and the `outcome` it writes
		// to are locals.
		frame.installEventFilter(&watch);
		frame.checkVersionAtStart();
		EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.closed || frame.SignInReached(); }, 30000));
		frame.removeEventFilter(&watch);
		return outcome;
	}

	/* Whether the start-up closed the program after a box that says `reason`. */
	static void ExpectClosedSaying(const StartUp &outcome, const char *reason)
	{
		EXPECT_TRUE(outcome.closed);
		// Stops this helper before last() is called on an empty list. Only the last box is
		// compared, as the one shown directly before closing.
		ASSERT_FALSE(outcome.boxesAtClose.isEmpty()) << "the program closed without a word";
		EXPECT_TRUE(outcome.boxesAtClose.last().contains(QString::fromUtf8(reason)))
			<< outcome.boxesAtClose.last().toStdString();
	}

	ScratchConfig config;
	// Borrowed from App(), so it isn't closed here, unlike `ini`, which the base fixture opens and
	// closes itself.
	config_t *appIni = nullptr;
};

TEST_F(FrameStartup, VersionDecisionLeadsToSignInOrClosesTheProgramWithItsReason)
{
	struct Case {
		const char *scenario;
		// Whether both [Download] flags are set beforehand. Only with them and a matching version,
		// as in the first row, does the start-up skip the manifest.
		bool flags;
		bool starts; /* the updater port starts programs */
		bool agree;
		bool manifestFetched;
		const char *closeReason; /* null: sign-in follows */
	};
	const Case cases[] = {
		{"normal", true, true, true, false, nullptr},
		/* A first run, a differing version and a failed or garbled check all read the service's unsigned
		 * manifest and go on. */
		{"normal", false, true, true, true, nullptr},
		{"version_differs", true, true, true, true, nullptr},
		{"version_fails", true, true, true, true, nullptr},
		{"version_no_info", true, true, true, true, nullptr},
		{"update_optional", false, false, true, true, nullptr},
		/* Every way the start-up ends the program says why first. */
		{"update_optional", false, false, false, true, "1.2.0"},
		{"update_optional", false, true, true, true, "확인할 수 없어"},
		{"update_forced", false, false, false, true, "2.0.0"},
		{"manifest_fails", false, true, true, true, "서비스에 연결할 수 없습니다."},
		{"manifest_bad_signature", false, true, true, true, "서명"},
		{"manifest_huge", false, true, true, true, "너무 커서"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + (c.flags ? " with flags" : " without flags") +
			     (c.starts ? " starts" : " tells") + (c.agree ? "" : " declined"));
		ASSERT_TRUE(standin.reset());
		ASSERT_TRUE(standin.setScenario(c.scenario));
		// The configuration outlives the frames, and a row that goes on to sign-in can leave both
		// flags set, which would turn the next row into one with flags.
		config_remove_value(appIni, "Download", "plugin_dlls");
		config_remove_value(appIni, "Download", "faceunity_resources");
		if (c.flags) {
			config_set_bool(appIni, "Download", "plugin_dlls", true);
			config_set_bool(appIni, "Download", "faceunity_resources", true);
		}
		// The frame asks through BTMessageBox, so the presenter's answer is what declines or
		// accepts here.
		answerYes = c.agree;
		boxes.clear();
		TavixBasic frame;
		auto port = std::make_shared<RecordingPort>();
		port->starts = c.starts;
		// Keeps the port consistent: one that starts programs reports Started, one that doesn't
		// reports Noticed.
		port->outcome = c.starts ? RecordingPort::Outcome::Started : RecordingPort::Outcome::Noticed;
		frame.setUpdaterPort(port);
		frame.BTInit();
		EXPECT_TRUE(frame.UpdateUrl().startsWith(standin.httpUrl()));
		const StartUp outcome = RunStartUp(frame);
		const auto manifestFetched = [&] {
			for (const QJsonValue &request : standin.requests())
				if (request.toObject().value("path").toString().endsWith("/manifest.json"))
					return true;
			return false;
		};
		EXPECT_EQ(outcome.closed, c.closeReason != nullptr);
		EXPECT_EQ(frame.SignInReached(), c.closeReason == nullptr);
		EXPECT_EQ(manifestFetched(), c.manifestFetched);
		if (c.closeReason)
			ExpectClosedSaying(outcome, c.closeReason);
		// The update_optional row also reaches sign-in, but with another version published, and
		// then the packages aren't marked present.
		if (!c.closeReason && std::string(c.scenario) != "update_optional") {
			EXPECT_TRUE(ProgramUpdate::packageFlagsSet(appIni));
		}
	}
}

TEST_F(FrameStartup, UnreachableServiceIsToldBeforeTheProgramCloses)
{
	const QString address = standin.httpUrl();
	standin.stop();
	ServiceState::instance()->apiUrl = address;
	TavixBasic frame;
	frame.setUpdaterPort(std::make_shared<RecordingPort>());
	frame.BTInit();
	ExpectClosedSaying(RunStartUp(frame), "서비스에 연결할 수 없습니다.");
}

TEST_F(FrameStartup, WithoutTheStaticAddressNothingIsFetchedAndTheProgramSaysWhy)
{
	/* A first run (no [Download] flags) needs the update path, whose host is a setting. */
	config_remove_value(appIni, "Service", "StaticUrl");
	config_remove_value(appIni, "Download", "plugin_dlls");
	config_remove_value(appIni, "Download", "faceunity_resources");
	TavixBasic frame;
	frame.setUpdaterPort(std::make_shared<RecordingPort>());
	frame.BTInit();
	EXPECT_TRUE(frame.UpdateUrl().isEmpty()) << frame.UpdateUrl().toStdString();
	/* On screen, as the program starts it: only a shown frame has a window to close. */
	frame.show();
	ExpectClosedSaying(RunStartUp(frame), "업데이트 주소가 설정되지 않았습니다.");
	// Other requests are allowed, since the service address is still set; only paths below
	// /upload/ belong to the static host.
	for (const QJsonValue &request : standin.requests())
		EXPECT_FALSE(request.toObject().value("path").toString().startsWith("/upload/"))
			<< "the static host was asked for "
			<< request.toObject().value("path").toString().toStdString();
}

TEST_F(UpdateStandin, StudioChannelFetchesSignedFilesAndRefusesABadSignature)
{
	config_t *channelIni = nullptr;
	const QString channelUrl = standin.httpUrl() + "/studio-update";
	ASSERT_EQ(config_open_string(&channelIni, ""), CONFIG_SUCCESS);
	config_set_string(channelIni, "Update", "ChannelUrl", channelUrl.toUtf8().constData());
	config_set_string(channelIni, "Update", "PublicKey", standin.updateKey().toUtf8().constData());
	// The settings are shared by the whole process, so they are saved here and put back as the
	// last step.
	const UpdateChannelSettings saved = GetUpdateChannelSettings();
	UpdateChannelSettings settings = saved;
	// Points the channel at the test's temporary folder, so the relative paths given to
	// FetchSignedFile() don't land in a real configuration.
	settings.configRoot = dir.path().toStdString();
	ReadUpdateChannelIni(settings, channelIni);
	config_close(channelIni);
	// Reading the ini adds the closing slash, so ".../studio-update" becomes ".../studio-update/".
	// The addresses below are formed as baseUrl plus file name and depend on it.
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
		// A refusal arrives as a thrown std::string, and the catch takes just that type. The file
		// name differs from those used in the loop, so a good copy fetched there can't stand in
		// for this one.
		FetchSignedFile("manifest", "tavixlive/updates/channel-bad.json", settings.baseUrl + "manifest.json",
				nullptr, {});
	} catch (const std::string &) {
		refused = true;
	}
	EXPECT_TRUE(refused);
	SetUpdateChannelSettings(saved);
}

} // namespace
