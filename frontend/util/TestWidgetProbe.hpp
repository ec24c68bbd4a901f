#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalSocket;

/* A local socket through which tests driving the studio under an X server ask where a widget is (by object name or
 * by its text) and what state it is in, so that they click where the widget really is. It only reports; every click
 * and key still goes through the X server. Listens only when TAVIX_TEST_PROBE names the socket's path. */
class TestWidgetProbe : public QObject {
	Q_OBJECT

public:
	/* Starts the probe when the environment asks for it (once per process); the application object must exist. */
	static void StartFromEnvironment();

	/* One request, tab-separated words, answered as text:
	 *   "find" then any of name=<object name>, text=<shown text>, window=<window title, object name or class>,
	 *   class=<class name>, in=<object name of the widget or one around it>: the first visible match (popups,
	 *   then modal windows, then the other windows) as "RX=.. RY=.. WIDTH=.. HEIGHT=.. ENABLED=0|1 CHECKED=0|1
	 *   EXPOSED=0|1 WINDOW=<id> NATIVE=<id> CLASS=.. TEXT='..'", its place in pixels of the X window WINDOW
	 *   (EXPOSED: that window is on the screen; NATIVE: the widget's own X window, 0 when it has none), or
	 *   "none";
	 *   "findall" with the same selectors: every match, one a line (at most 1000), or "none";
	 *   "windows": one line per visible top-level window: "<id> <class> <object name>", a tab and its title. */
	static QString answer(const QStringList &request);

private:
	TestWidgetProbe(QObject *parent, const QString &path);
	void serve(QLocalSocket *socket);

	QLocalServer server;
};
