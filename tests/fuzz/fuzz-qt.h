#pragma once

// Helpers shared by the fuzz targets of the studio's Qt code.

#include <QtGlobal>

#include <cstdlib>

namespace fuzz {

static void quiet_qt(QtMsgType, const QMessageLogContext &, const QString &) {}

// Qt's log lines are dropped, as the engine's are, unless FUZZ_LOG=1 asks for them when replaying an input.
static inline void silence_qt_log()
{
	if (!getenv("FUZZ_LOG"))
		qInstallMessageHandler(quiet_qt);
}

} // namespace fuzz
