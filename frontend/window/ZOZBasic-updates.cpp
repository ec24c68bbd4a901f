#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "update/AutoUpdateThread.hpp"
#include "update/UpdateChannel.hpp"

/* Points the update channel at this run's configuration: its cache lives below the configuration root (also in
 * portable mode) and its key is looked up in the program's data folder. */
static void ConfigureUpdateChannel()
{
	UpdateChannelSettings settings = GetUpdateChannelSettings();
	settings.globalConfig = App()->GetGlobalConfig();
	settings.configRoot = GetAppConfigPathString(nullptr);
	settings.portableMode = launchOptions.portableMode;
	settings.dataDirs = {TAVIX_DATA_DIR};
	ReadUpdateChannelIni(settings, App()->GetAppConfig());
	SetUpdateChannelSettings(settings);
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

	ConfigureUpdateChannel();
	auto *thread = new AutoUpdateThread(manualUpdate, repairMode);
	thread->SetMainWindow(this);
	updateThread.reset(thread);
	updateThread->start(QThread::InheritPriority);
}
