#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "tavix/ServiceState.hpp"
#include "tavix/SignalDispatcher.hpp"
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
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>
#include <util/platform.h>

#include <QDockWidget>

/* The static-content host and the key that signs its manifest, from the maker's ini. */
static QString StaticBaseUrl()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	QString value = ini ? QString::fromUtf8(config_get_string(ini, "Service", "StaticUrl")).trimmed() : QString();
	while (value.endsWith(QLatin1Char('/')))
		value.chop(1);
	return value.isEmpty() ? QStringLiteral("https://localhost:47443") : value;
}

static QString UpdatePublicKey()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	return ini ? QString::fromUtf8(config_get_string(ini, "Update", "PublicKey")).trimmed() : QString();
}

static UpdateFolders ProgramUpdateFolders()
{
	UpdateFolders folders;
	folders.dataFolder = QString::fromStdString(GetAppConfigPathString("tavixlive"));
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
		removeDockWidget(ui->castDock);
		studio->AddDock(ui->castDock, Qt::RightDockWidgetArea);
		removeDockWidget(ui->vedeDock);
		studio->AddDock(ui->vedeDock, Qt::RightDockWidgetArea);
	}
	ui->castDock->hide();
	ui->chatDock->hide();
	ui->vedeDock->hide();

	signedIn = false;
	initLogin();
	ui->stackedWidget->setCurrentWidget(loginPage);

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
	updateUrl = StaticBaseUrl() + QStringLiteral("/upload/window_program/tavixlive");
}

void TavixBasic::firstRunSettings()
{
	config_t *ini = App() ? App()->GetAppConfig() : nullptr;
	if (!ini || config_get_bool(ini, "General", "FirstRun"))
		return;
	config_set_bool(ini, "General", "FirstRun", true);
	config_save_safe(ini, "tmp", nullptr);
	if (studio) {
		if (auto *controls = studio->findChild<QDockWidget *>(QStringLiteral("controlsDock")))
			if (!controls->isVisible())
				controls->setVisible(true);
	}
	ThemeManager *themes = App()->GetThemeManager();
	const ZOZTheme *current = themes ? themes->GetTheme() : nullptr;
	if (current && current->name == QLatin1String("Tavix"))
		return;
	const QString id = QStringLiteral(THEME_ID_PREFIX ".Yami.Tavix");
	if (config_t *user = App()->GetUserConfig())
		config_set_string(user, "Appearance", "Theme", id.toUtf8().constData());
	if (themes)
		themes->ApplyTheme(id);
}

void TavixBasic::checkVersionAtStart()
{
	versionDecided = false;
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
		close();
		return;
	case ProgramUpdate::Reinstall:
		if (!showVersionUpdate(TranslateQStr("설치파일을 다운로드하겠습니까?"), updateUrl)) {
			close();
			return;
		}
		showLoginAtStart();
		return;
	default:
		showLoginAtStart();
		return;
	}
}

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
	update.askUpdate = [self]() {
		BTMessageBoxInfo info;
		info.title = TranslateQStr("업데이트");
		info.subTitle = TranslateQStr("새로운 버전이 업데이트 되었습니다.");
		info.reason = TranslateQStr("설치하시겠습니까?");
		info.yesText = TranslateQStr("설치");
		info.noText = TranslateQStr("종료");
		return BTMessageBox::showQuestion(self.data(), info, true);
	};
	update.notify = [self](const QString &text) {
		BTMessageBoxInfo info;
		info.reason = text;
		BTMessageBox::showToast(self.data(), info);
	};
	const int result = update.checkUpdate();
	updateUrl = update.updateUrl();
	installerDigest = update.installerDigest();
	publishedVersion = update.publishedVersion();
	return result;
}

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
		QString error;
		const auto outcome = self->updater()->openInstaller(path, self->publishedVersion, &error);
		if (self && outcome == UpdaterPort::Outcome::Noticed) {
			if (self->versionUpdateWindow)
				self->versionUpdateWindow->close();
			return;
		}
		if (self)
			self->close();
	});
	connect(versionUpdateWindow.data(), &VersionUpdateWindow::downloadfailed, this, &TavixBasic::close);
	connect(versionUpdateWindow.data(), &VersionUpdateWindow::downloadcancel, this, &TavixBasic::close);
	versionUpdateWindow->setWindowModality(Qt::WindowModal);
	versionUpdateWindow->show();
	return true;
}

VersionUpdateWindow *TavixBasic::VersionUpdate() const
{
	return versionUpdateWindow.data();
}
