#include "ZOZBasicStatusBar.hpp"
#include "ZOZBasic.hpp"

#include <util/platform.h>

ZOZBasicStatusBar::ZOZBasicStatusBar(QWidget *parent) : QStatusBar(parent), cpuUsage(new QLabel(this))
{
	cpuUsage->setText(QStringLiteral("CPU: 0.0%"));
	addPermanentWidget(cpuUsage);
}

void ZOZBasicStatusBar::ShowMessage(const QString &message)
{
	showMessage(message, 10000);
}

void ZOZBasicStatusBar::UpdateCPUUsage()
{
	ZOZBasic *main = ZOZBasic::Get();
	if (!main || !main->cpuUsageHandle)
		return;
	double usage = os_cpu_usage_info_query(main->cpuUsageHandle);
	cpuUsage->setText(QStringLiteral("CPU: %1%").arg(usage, 0, 'f', 1));
}
