#pragma once

// What the fuzz targets of the social sign-in share: the Qt application they run in, a stand-in for the system
// browser, a free loopback port for the flow's redirect and the flow's settings.

#include "fuzz-qt.h"

#include "tavix/login/SocialLogin.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>

namespace fuzz {

// Stands in for the system browser: keeps the state token of the authorization address it is asked to open.
class SocialBrowser : public QObject {
	Q_OBJECT

public:
	QString state;
	bool opened = false;

public slots:
	void open(const QUrl &url)
	{
		state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
		opened = true;
	}
};

static inline quint16 free_loopback_port()
{
	QTcpServer probe;
	if (!probe.listen(QHostAddress::LocalHost, 0))
		abort();
	return probe.serverPort();
}

// Starts the application of the target `name`, without a proxy, and the browser the flows open their addresses in.
static inline SocialBrowser *start_social_fuzz(const char *name)
{
	silence_qt_log();
	/* Qt's own event dispatcher turns the many short loops of a run faster than the GLib one. */
	qputenv("QT_NO_GLIB", "1");
	static int argc = 1;
	static char *argv[] = {const_cast<char *>(name), nullptr};
	new QCoreApplication(argc, argv);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	auto *browser = new SocialBrowser;
	QDesktopServices::setUrlHandler(QStringLiteral("https"), browser, "open");
	return browser;
}

// A flow's settings: its redirect comes to `loopbackPort`, its token and user requests go to `provider` (a base
// address on the loopback).
static inline SocialLoginSettings social_settings(quint16 loopbackPort, const QByteArray &provider, int timeoutMs)
{
	SocialLoginSettings s;
	s.authorizeUrl = QUrl(QStringLiteral("https://accounts.example/o/oauth2/auth"));
	s.tokenUrl = QUrl(QString::fromLatin1(provider + "/token"));
	s.userInfoUrl = QUrl(QString::fromLatin1(provider + "/userinfo"));
	s.clientId = QStringLiteral("fuzz-client");
	s.clientSecret = QStringLiteral("fuzz-secret");
	s.loopbackPort = loopbackPort;
	s.webUrl = QStringLiteral("https://www.tavix.example");
	s.requestTimeoutMs = timeoutMs;
	return s;
}

} // namespace fuzz
