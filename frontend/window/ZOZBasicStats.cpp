#include "ZOZBasicStats.hpp"

#include <zoz.h>
#include <zoz-video.h>

#include <QFormLayout>
#include <QLabel>
#include <QTimer>

ZOZBasicStats::ZOZBasicStats(QWidget *parent, bool) : QFrame(parent)
{
	setObjectName("statsFrame");
	auto *layout = new QFormLayout(this);
	fps = new QLabel(this);
	renderTime = new QLabel(this);
	missedFrames = new QLabel(this);
	layout->addRow(QCoreApplication::translate("ZOZBasic", "Basic.Stats.FPS"), fps);
	layout->addRow(QCoreApplication::translate("ZOZBasic", "Basic.Stats.AverageTimeToRender"), renderTime);
	layout->addRow(QCoreApplication::translate("ZOZBasic", "Basic.Stats.MissedFrames"), missedFrames);

	timer = new QTimer(this);
	connect(timer, &QTimer::timeout, this, &ZOZBasicStats::Update);
	timer->start(1000);
	Update();
}

void ZOZBasicStats::InitializeFrameCounters()
{
	firstTotal = zoz_get_total_frames();
	firstLagged = zoz_get_lagged_frames();
}

void ZOZBasicStats::Reset()
{
	InitializeFrameCounters();
	Update();
}

void ZOZBasicStats::Update()
{
	fps->setText(QString::number(zoz_get_active_fps(), 'f', 2));
	renderTime->setText(QString::number((double)zoz_get_average_frame_time_ns() / 1000000.0, 'f', 1) + " ms");
	uint32_t total = zoz_get_total_frames() - firstTotal;
	uint32_t lagged = zoz_get_lagged_frames() - firstLagged;
	missedFrames->setText(QStringLiteral("%1 / %2").arg(lagged).arg(total));
}
