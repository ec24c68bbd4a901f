#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "components/ZOZMessageBox.hpp"
#include "update/AutoUpdateThread.hpp"
#include "update/UpdateChannel.hpp"
#include "util/message-boxes.hpp"

/* Its cache lives below the configuration root (also in portable mode) and its key is looked up in the program's data
 * folder; the address is only ever the one of [Update] ChannelUrl. */
bool ZOZBasic::ConfigureUpdateChannel()
{
	UpdateChannelSettings settings = GetUpdateChannelSettings();
	settings.globalConfig = App()->GetGlobalConfig();
	settings.configRoot = GetAppConfigPathString(nullptr);
	settings.portableMode = launchOptions.portableMode;
	settings.dataDirs = {TAVIX_DATA_DIR};
	settings.baseUrl.clear();
	ReadUpdateChannelIni(settings, App()->GetAppConfig());
	SetUpdateChannelSettings(settings);
	return !settings.baseUrl.empty();
}

void ZOZBasic::StartUpdateCheck(bool manualUpdate)
{
	RunUpdateThread(manualUpdate, false);
}

void ZOZBasic::RunUpdateThread(bool manualUpdate, bool repairMode)
{
	ui->actionCheckForUpdates->setEnabled(false);
	ui->actionRepair->setEnabled(false);
	if (updateThread && updateThread->isRunning())
		return;

	if (!ConfigureUpdateChannel()) {
		blog(LOG_INFO, "update: no [Update] ChannelUrl is set; nothing is checked");
		ui->actionCheckForUpdates->setEnabled(true);
		ui->actionRepair->setEnabled(true);
		/* Asked for from the menu, the check says why nothing happens. */
		if (manualUpdate || repairMode)
			ZOZMessageBox::information(this, QTStr("WebLink.NotConfigured.Title"),
						   QTStr("Updater.NoChannel.Text"));
		return;
	}
	auto *thread = new AutoUpdateThread(manualUpdate, repairMode);
	thread->SetMainWindow(this);
	updateThread.reset(thread);
	updateThread->start(QThread::InheritPriority);
}
