#pragma once

#include "tavix/state/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/broadcast/CastSet.hpp"

#include <QPushButton>
#include <QTest>

/* Saves the host's live settings through the frame's broadcast panel, as a host does once before a first live
 * (the stream button refuses a host whose settings were never saved). */
inline bool SaveLiveSettingsThroughPanel(TavixBasic *frame)
{
	auto *panel = frame->findChild<CastSet *>(QStringLiteral("castset"));
	if (!panel)
		return false;
	if (!QTest::qWaitFor([] { return !ServiceState::instance()->streamingInfo.isNull(); }, 10000))
		return false;
	if (!panel->isSaved())
		panel->findChild<QPushButton *>(QStringLiteral("btnApply"))->click();
	return QTest::qWaitFor([panel] { return panel->isSaved(); }, 10000);
}
