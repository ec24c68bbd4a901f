/*
 * Brings the frame up and decides whether the program may go on to its login. BTInit places the
 * docks, puts up the login page, connects the signals and derives the update address, so it has to
 * run before the version check. checkVersionAtStart then asks the service for the latest version,
 * and decideVersion sends the answer either straight to the login or into runUpdatePath, which can
 * end in the login, a download window or the program closing. checkUpdate leaves its findings in
 * updateUrl, installerDigest, publishedVersion and updateCloseReason, which the steps after it
 * read.
 */
#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/hardware/MinimumSpec.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/update/DownloadWindows.hpp"
#include "tavix/update/ProgramUpdate.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "theme/ThemeManager.hpp"
#include "theme/ZOZTheme.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/tavix-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <util/config-file.h>
#include <util/platform.h>

#include <QMainWindow>
#include <QDockWidget>
#include <QFile>

/* The static-content host ([Service] StaticUrl of the maker's ini; empty when not set) and the key that may sign its
 * manifest. */
static QString StaticBaseUrl()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	QString value =
		ini ? QString::fromUtf8(cfg::get_string(ini, tavix_ini::Service::StaticUrl)).trimmed() : QString();
	// A value ending in "//" loses both slashes: BTInit appends a path that starts with one, and
	// the joined address must not hold a double slash.
	while (value.endsWith(QLatin1Char('/')))
		value.chop(1);
	return value;
}

static QString UpdatePublicKey()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	return ini ? QString::fromUtf8(cfg::get_string(ini, tavix_ini::Update::PublicKey)).trimmed() : QString();
}

static UpdateFolders ProgramUpdateFolders()
{
	UpdateFolders folders;
	folders.dataFolder = QString::fromStdString(GetAppConfigPathString("tavixlive"));
	// The caller owns this string and it may be null. QString copies it, so it can be freed right
	// after; bfree accepts null.
	char *programFiles = os_get_program_files_path("tavixlive");
	folders.programFiles = QString::fromUtf8(programFiles ? programFiles : "");
	bfree(programFiles);
	return folders;
}

void TavixBasic::BTInit()
{
	restoreFrameGeometry();

	checkMinimumSpec(this);

	/* The broadcast and face-mask panels sit among the studio's own docks. The broadcast panel goes beside the
	 * preview: in the bottom row, after the studio's five docks, it would make the frame wider than a laptop's
	 * 1366-pixel screen. */
	if (studio) {
		// Each dock leaves the frame's own layout before the studio gets it. Both have to be
		// placed before they can be tabbed together below.
		removeDockWidget(ui->castDock);
		context->AddStudioDock(ui->castDock, Qt::RightDockWidgetArea);
		removeDockWidget(ui->vedeDock);
		context->AddStudioDock(ui->vedeDock, Qt::RightDockWidgetArea);
		/* Stacked under the broadcast panel, the face-mask panel would make the frame taller than a laptop's
		 * 768-pixel screen: the two share the right column as tabs. */
		studio->tabifyDockWidget(ui->castDock, ui->vedeDock);
	}
	// All three start hidden, whichever window holds them by now. The chat dock comes back in
	// liveOutputStarted, when the stream output starts.
	ui->castDock->hide();
	ui->chatDock->hide();
	ui->vedeDock->hide();

	signedIn = false;
	initLogin();
	ui->stackedWidget->setCurrentWidget(loginPage);

	// The stream button and the studio's output signals are not among these connections:
	// setUpGoingLive makes those, once.
	SignalDispatcher *dispatcher = SignalDispatcher::instance();
	connections << connect(ui->pushButton_Scene, &QPushButton::clicked, this, &TavixBasic::onSceneButtonClicked);
	connections << connect(ui->pushButton_Profile, &QPushButton::clicked, this,
			       &TavixBasic::onProfileButtonClicked);
	connections << connect(dispatcher, &SignalDispatcher::visibleCastSet, this, &TavixBasic::onVisibleCastSet);
	connections << connect(dispatcher, &SignalDispatcher::visibleChat, this, &TavixBasic::onVisibleChat);
	connections << connect(dispatcher, &SignalDispatcher::visibleVede, this, &TavixBasic::onVisibleVede);
	connections << connect(dispatcher, &SignalDispatcher::removeTavixKit, this, &TavixBasic::onRemoveTavixKit);
	connections << connect(dispatcher, &SignalDispatcher::downloadProgress, this, &TavixBasic::onDownloadProgress);
	connections << connect(dispatcher, &SignalDispatcher::downloadStateChanged, this,
			       &TavixBasic::onDownloadStateChanged);
	connections << connect(dispatcher, &SignalDispatcher::createTavixSource, this,
			       &TavixBasic::onCreateTavixSource);
	connections << connect(dispatcher, &SignalDispatcher::visibleTavixSource, this,
			       &TavixBasic::onVisibleTavixSource);
	connections << connect(dispatcher, &SignalDispatcher::showItemWindow, this, &TavixBasic::onShowItemWindow);
	connections << connect(ui->castset, &CastSet::itemClicked, this, &TavixBasic::onCastSetItemClicked);
	if (studio) {
		// Pairs the object name of a studio dock with the slot that follows its visibility. A name
		// the studio does not have is skipped without a message.
		const std::pair<const char *, void (TavixBasic::*)(bool)> docks[] = {
			{"scenesDock", &TavixBasic::onScenesDockVisibilityChanged},
			{"sourcesDock", &TavixBasic::onSourcesDockVisibilityChanged},
			{"mixerDock", &TavixBasic::onMixerDockVisibilityChanged},
		};
		for (const auto &[name, slot] : docks) {
			if (auto *dock = studio->findChild<QDockWidget *>(QString::fromLatin1(name)))
				connections << connect(dock, &QDockWidget::visibilityChanged, this, slot);
		}
	}

	firstRunSettings();
	const QString staticBase = StaticBaseUrl();
	// With no static host the address stays empty instead of becoming a bare path without a host.
	// checkUpdate starts from this value and later overwrites it.
	updateUrl = staticBase.isEmpty() ? QString() : staticBase + QStringLiteral("/upload/window_program/tavixlive");
}

void TavixBasic::firstRunSettings()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	if (!ini || cfg::get_bool(ini, tavix_ini::General::FirstRun))
		return;
	// The flag is set and saved before the settings are applied, so they are tried once only, even
	// when a later step returns early or finds nothing to change.
	cfg::set_bool(ini, tavix_ini::General::FirstRun, true);
	config_save_safe(ini, "tmp", nullptr);
	if (studio) {
		if (auto *controls = studio->findChild<QDockWidget *>(QStringLiteral("controlsDock")))
			if (!controls->isVisible())
				controls->setVisible(true);
	}
	// App() needs no test here: without it ini would have been null and the method would have
	// returned above.
	ThemeManager *themes = App()->GetThemeManager();
	const ZOZTheme *current = themes ? themes->GetTheme() : nullptr;
	if (current && current->name == QLatin1String("Tavix"))
		return;
	const QString id = QStringLiteral(THEME_ID_PREFIX ".Yami.Tavix");
	// The choice is written to the user configuration apart from being applied, so it is noted
	// even when there is no theme manager to apply it now.
	if (config_t *user = App()->GetUserConfig())
		cfg::set_string(user, user_ini::Appearance::Theme, id.toUtf8().constData());
	if (themes)
		themes->ApplyTheme(id);
}

void TavixBasic::checkVersionAtStart()
{
	versionDecided = false;
	// The reply can arrive after the frame is gone, so both callbacks hold a guarded pointer
	// instead of a bare this.
	QPointer<TavixBasic> self(this);
	REQ::INITIALIZE::LastAppVersionReq request;
	request.platform = QStringLiteral("P");
	ApiClient::instance()->check_latest_app_versions(
		request,
		[self](const RES::INITIALIZE::LastAppVersionRes &reply) {
			/* A reply without a version record reads as an empty version name. */
			if (self)
				self->decideVersion(reply.latestAppVersionInfo
							    ? reply.latestAppVersionInfo->avi_version_name
							    : QString());
		},
		[self](const QString &) {
			if (self)
				self->decideVersion(QString(), true);
		});
}

// Takes the first answer of a check and ignores later ones, since a second one would show the
// login or run the update path again. A failed request skips the comparison and goes to the update
// path, just like a version that is not confirmed.
void TavixBasic::decideVersion(const QString &versionName, bool failed)
{
	if (versionDecided)
		return;
	versionDecided = true;
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	if (!failed && ProgramUpdate::versionConfirmed(versionName, ini, QString::fromLatin1(programVersion))) {
		showLoginAtStart();
		return;
	}
	runUpdatePath();
}

void TavixBasic::runUpdatePath()
{
	switch (checkUpdate()) {
	case ProgramUpdate::GiveUp:
	case ProgramUpdate::UpdaterStarted:
		closeForUpdate(updateCloseReason);
		return;
	// Declining the download closes the program. Accepting it goes on to the login at once,
	// because showVersionUpdate returns as soon as its window is shown; the outcome of the
	// download arrives later through that window's signals.
	case ProgramUpdate::Reinstall:
		if (!showVersionUpdate(TranslateQStr("설치파일을 다운로드하겠습니까?"), updateUrl)) {
			closeForUpdate(ProgramUpdate::requiredUpdateText(publishedVersion));
			return;
		}
		showLoginAtStart();
		return;
	default:
		showLoginAtStart();
		return;
	}
}

void TavixBasic::closeForUpdate(const QString &why)
{
	/* The program never ends itself without telling why. */
	BTMessageBoxInfo info;
	info.title = TranslateQStr("업데이트");
	// An empty reason gets a general text, so neither the box nor the log line is left without
	// one.
	info.subTitle = why.isEmpty() ? TranslateQStr("업데이트를 확인하지 못했습니다.") : why;
	info.reason = TranslateQStr("프로그램을 종료합니다.");
	blog(LOG_WARNING, "start-up: the program closes: %s", info.subTitle.toUtf8().constData());
	BTMessageBox::showInformation(this, info);
	close();
}

// Makes the default port, which shows its text in a box, on first use unless setUpdaterPort has
// supplied another. The frame keeps ownership: the returned pointer must not be held across a call
// of setUpdaterPort. Setting a null port brings the default back on the next call.
UpdaterPort *TavixBasic::updater()
{
	if (!updaterPort) {
		QPointer<TavixBasic> self(this);
		updaterPort = std::make_shared<NoticeUpdaterPort>([self](const QString &text) {
			BTMessageBoxInfo info;
			info.title = TranslateQStr("업데이트");
			info.reason = text;
			BTMessageBox::showInformation(self.data(), info);
		});
	}
	return updaterPort.get();
}

void TavixBasic::setUpdaterPort(std::shared_ptr<UpdaterPort> port)
{
	updaterPort = std::move(port);
}

int TavixBasic::checkUpdate()
{
	ProgramUpdate update(updateUrl, QString::fromLatin1(programVersion), App() ? App()->GetAppConfig() : nullptr,
			     UpdatePublicKey(), ProgramUpdateFolders(), updater(), this);
	QPointer<TavixBasic> self(this);
	// Has to be set before checkUpdate runs below, which is when the question can come up.
	update.askUpdate = [self]() {
		BTMessageBoxInfo info;
		info.title = TranslateQStr("업데이트");
		info.subTitle = TranslateQStr("새로운 버전이 업데이트 되었습니다.");
		info.reason = TranslateQStr("설치하시겠습니까?");
		info.yesText = TranslateQStr("설치");
		info.noText = TranslateQStr("종료");
		return BTMessageBox::showQuestion(self.data(), info, true);
	};
	const int result = update.checkUpdate();
	// The update object ends with this method, so what later steps need is copied out first: the
	// address and digest for the download, the version and reason for the closing texts.
	updateUrl = update.updateUrl();
	installerDigest = update.installerDigest();
	publishedVersion = update.publishedVersion();
	updateCloseReason = update.closeReason();
	return result;
}

// Returns false only when the host declines. True means that the download window is open, not that
// anything has been downloaded.
bool TavixBasic::showVersionUpdate(const QString &question, const QString &installerUrl)
{
	BTMessageBoxInfo info;
	info.title = TranslateQStr("업데이트");
	info.subTitle = TranslateQStr("새로운 버전이 업데이트 되었습니다.");
	info.reason = question.isEmpty() ? TranslateQStr("VersionUpdateText") : question;
	info.yesText = TranslateQStr("다운로드");
	info.noText = TranslateQStr("종료");
	if (!BTMessageBox::showQuestion(this, info, true))
		return false;

	versionUpdateWindow =
		new VersionUpdateWindow(this, installerUrl, ProgramUpdateFolders().temp(), installerDigest);
	QPointer<TavixBasic> self(this);
	connect(versionUpdateWindow.data(), &VersionUpdateWindow::downloadcompleted, this, [self](const QString &path) {
		if (!self)
			return;
		UpdaterPort *port = self->updater();
		/* Only a port that opens the installer needs its proof: a digest of a verified manifest. */
		if (port->runsPrograms() &&
		    (self->installerDigest.isEmpty() || ProgramUpdate::fileSha256(path) != self->installerDigest)) {
			blog(LOG_WARNING, "installer: %s has no matching digest of a verified manifest",
			     path.toUtf8().constData());
			// A file that failed the check is deleted before the closing box appears, so it does
			// not stay in the folder while the box waits.
			QFile::remove(path);
			self->closeForUpdate(TranslateQStr("설치파일을 확인할 수 없어 실행하지 않았습니다."));
			return;
		}
		QString error;
		const auto outcome = port->openInstaller(path, self->publishedVersion, &error);
		// Opening the installer can show a box that runs its own event loop, as the default port's
		// notice does, so the frame may have gone in the meantime.
		if (!self)
			return;
		switch (outcome) {
		// The one outcome that keeps the program running: only the download window closes. Both a
		// started and a failed installer end the program.
		case UpdaterPort::Outcome::Noticed:
			if (self->versionUpdateWindow)
				self->versionUpdateWindow->close();
			return;
		case UpdaterPort::Outcome::Started:
			self->closeForUpdate(TranslateQStr("설치파일을 실행했습니다."));
			return;
		case UpdaterPort::Outcome::Failed:
			blog(LOG_WARNING, "installer: not opened: %s", error.toUtf8().constData());
			self->closeForUpdate(TranslateQStr("설치파일을 실행하지 못했습니다."));
			return;
		}
	});
	// A cancelled download is treated like a failed one: both close the program with the same
	// text.
	const auto failed = [self]() {
		if (self)
			self->closeForUpdate(TranslateQStr("설치파일을 받지 못했습니다."));
	};
	connect(versionUpdateWindow.data(), &VersionUpdateWindow::downloadfailed, this, failed);
	connect(versionUpdateWindow.data(), &VersionUpdateWindow::downloadcancel, this, failed);
	// Set before show(), as a change of modality does not take effect on a visible window. It
	// blocks the frame, login page included, while the download window is open.
	versionUpdateWindow->setWindowModality(Qt::WindowModal);
	versionUpdateWindow->show();
	return true;
}

// Null as long as showVersionUpdate has not made a window.
VersionUpdateWindow *TavixBasic::VersionUpdate() const
{
	return versionUpdateWindow.data();
}
