#pragma once

/* The animation back end draws with GL, which needs an X server. A test program run without one (as ctest runs the
 * suites) starts an Xvfb of its own, on a display number the server picks (-displayfd), for as long as it runs. */

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <sys/prctl.h>

/* Whether DISPLAY names an X server, starting Xvfb when it is unset; false with the reason when none can be had. */
inline bool ensureXServer(QString *why)
{
	if (!qEnvironmentVariableIsEmpty("DISPLAY"))
		return true;
	if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
		*why = QStringLiteral("no X server and Xvfb is not installed");
		return false;
	}
	/* Never freed: the server lives as long as this program and ends with it. */
	auto *server = new QProcess;
	server->setProgram(QStringLiteral("Xvfb"));
	server->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
			      QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
			      QStringLiteral("tcp")});
	server->setStandardErrorFile(QProcess::nullDevice());
	server->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
	server->start(QIODevice::ReadOnly);
	/* The server writes its display number once it takes clients. */
	QByteArray number;
	while (!number.endsWith('\n') && server->waitForReadyRead(20000))
		number += server->readAllStandardOutput();
	if (number.trimmed().isEmpty()) {
		*why = QStringLiteral("Xvfb did not start");
		server->kill();
		return false;
	}
	qputenv("DISPLAY", ":" + number.trimmed());
	return true;
}
