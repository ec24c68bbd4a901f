#pragma once

// Runs the local stand-in of the service (service-standin/server.js) for a test and talks to its control endpoints.
//
// The stand-in serves the REST API under /v2/ on both listeners (plain http on 127.0.0.1, https on localhost with a
// certificate of the test CA in caFile()), three fake OAuth providers on loopback, and /_control/ on the http listener.
// Scenarios for setScenario(): "normal", "wrong_password", "unknown_member", "sanctioned", "non_host", "no_member"
// (sign-in reply with an empty member list), "no_token" (sign-in reply without a token pair), "expired_token",
// "refresh_fails", "slow", "malformed_json", "server_error", and for the OAuth providers "oauth_error" (authorize
// redirects with error=access_denied), "oauth_token_fails", "oauth_no_user_id".
// "expired_token" without a count expires every access token issued so far (the next authenticated request gets 401,
// a refreshed token works); with a count N the next N authenticated requests get 401 whatever their token.
// "refresh_fails" answers authenticated requests with 401 and refuses token refreshes; its count counts refusals.
// "slow" holds replies back 30 s. Sign-in scenarios apply to login-proc and login-social-proc only.
// "trickle_reply" sends the reply's head at once and its body a byte at a time over the scenario's delay (30 s unless
// given); "wrong_content_type" answers 200 with a web page (text/html) in place of the JSON reply.
// The phone certification code is fixed per run (phoneCode()); a successful phone-certification-check certifies the
// phone for 10 minutes: forget-list and one find-id-pw-proc of that phone are refused ("not_phone_cert") without it.
// Demo accounts: host "tavixdemo"/"Demo1234!" (phone 01012345678), non-host "tavixviewer"/"Viewer1234!", sanctioned
// "tavixbanned"/"Banned1234!"; phone 01055550000 holds "tavixrecover" (member_reg_cd "ID") and a Kakao account;
// provider user ids: Google "google-sub-1001", Kakao 20250001, Naver "naver-id-3001".

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class StandinProcess {
public:
	StandinProcess() = default;
	StandinProcess(const StandinProcess &) = delete;
	StandinProcess &operator=(const StandinProcess &) = delete;
	~StandinProcess() { stop(); }

	/// Folder of the stand-in's sources: $TAVIX_STANDIN_DIR, else service-standin/ of the source tree.
	static QString standinDir()
	{
		QByteArray env = qgetenv("TAVIX_STANDIN_DIR");
		if (!env.isEmpty())
			return QString::fromLocal8Bit(env);
		QStringList roots;
#ifdef TAVIX_SOURCE_DIR
		roots << QStringLiteral(TAVIX_SOURCE_DIR);
#endif
#ifdef SUITE_SOURCE_DIR
		roots << QStringLiteral(SUITE_SOURCE_DIR "/../..");
#endif
		// __FILE__ is absolute only when the build passed an absolute include path.
		QFileInfo header(QStringLiteral(__FILE__));
		if (header.isAbsolute())
			roots << header.absolutePath() + "/../..";
		// Build folders live inside the source tree: look upwards from the test binary and the working folder.
		QStringList starts{QDir::currentPath()};
		if (QCoreApplication::instance())
			starts.prepend(QCoreApplication::applicationDirPath());
		for (const QString &start : starts) {
			QDir dir(start);
			do
				roots << dir.absolutePath();
			while (dir.cdUp());
		}
		for (const QString &root : roots) {
			QString candidate = QDir::cleanPath(root + "/service-standin");
			if (QFileInfo::exists(candidate + "/server.js"))
				return candidate;
		}
		return QDir::cleanPath(QDir::currentPath() + "/service-standin");
	}

	/// Path of the node executable, or empty when none is installed.
	static QString nodeExecutable()
	{
		return QStandardPaths::findExecutable(QStringLiteral("node"));
	}

	/// Whether the stand-in can run here (node installed, sources present, npm packages installed when it has any).
	static bool available(QString *why = nullptr)
	{
		auto fail = [why](const QString &text) {
			if (why)
				*why = text;
			return false;
		};
		if (nodeExecutable().isEmpty())
			return fail(QStringLiteral("node is not installed"));
		QString dir = standinDir();
		if (!QFileInfo::exists(dir + "/server.js"))
			return fail(QStringLiteral("no stand-in at ") + dir);
		QFile package(dir + "/package.json");
		if (!package.open(QIODevice::ReadOnly))
			return fail(QStringLiteral("no package.json in ") + dir);
		QJsonObject deps = QJsonDocument::fromJson(package.readAll()).object().value("dependencies").toObject();
		if (!deps.isEmpty() && !QFileInfo::exists(dir + "/node_modules"))
			return fail(QStringLiteral("npm packages of the stand-in are not installed (scripts/setup)"));
		return true;
	}

	/// Starts the stand-in on free ports and waits for its listening line; extraArgs go to server.js.
	bool start(const QStringList &extraArgs = {}, int timeoutMs = 30000)
	{
		stop();
		if (!available())
			return false;
		proc = std::make_unique<QProcess>();
		proc->setReadChannel(QProcess::StandardOutput);
		// The stand-in's own log goes to the test's stderr.
		proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
		QStringList args{standinDir() + "/server.js", "--http-port", "0", "--https-port", "0"};
		args += extraArgs;
		proc->start(nodeExecutable(), args);
		if (!proc->waitForStarted(timeoutMs))
			return false;
		QByteArray line;
		while (!line.contains('\n')) {
			if (!proc->waitForReadyRead(timeoutMs))
				return false;
			line += proc->readAll();
		}
		info = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
		return !httpUrl().isEmpty();
	}

	/// Stops the stand-in (SIGTERM, then kill).
	void stop()
	{
		if (!proc)
			return;
		if (proc->state() != QProcess::NotRunning) {
			proc->terminate();
			if (!proc->waitForFinished(5000)) {
				proc->kill();
				proc->waitForFinished(5000);
			}
		}
		proc.reset();
		info = {};
	}

	bool running() const
	{
		return proc && proc->state() == QProcess::Running;
	}

	/// Plain http base of the REST API and the control endpoints, e.g. "http://127.0.0.1:40123".
	QString httpUrl() const
	{
		return info.value("http").toString();
	}
	/// HTTPS base of the REST API, e.g. "https://localhost:40124".
	QString httpsUrl() const
	{
		return info.value("https").toString();
	}
	/// PEM file of the test CA that signed the HTTPS certificate.
	QString caFile() const
	{
		return info.value("ca").toString();
	}
	/// Base address of a fake OAuth provider: "google", "kakao" or "naver".
	QString oauthUrl(const QString &provider) const
	{
		return info.value("oauth").toObject().value(provider).toString();
	}
	/// PEM public key that verifies the stand-in's update files.
	QString updateKey() const
	{
		return info.value("update_key").toString();
	}
	/// Certification code that phone-certification-proc "sends" during this run.
	QString phoneCode() const
	{
		return info.value("phone_code").toString();
	}

	/// Switches the scenario; count limits it to that many affected requests (negative: until switched again);
	/// only, when given, limits it to requests whose path holds that text.
	bool setScenario(const QString &name, int count = -1, const QString &only = QString())
	{
		QJsonObject body{{"name", name}};
		if (count >= 0)
			body.insert("count", count);
		if (!only.isEmpty())
			body.insert("only", only);
		return control("POST", "/_control/scenario", body).status == 200;
	}

	/// Restores members, tokens, scenario and the request log to their start-up state.
	bool reset()
	{
		return control("POST", "/_control/reset", QJsonObject{}).status == 200;
	}

	/// Every request received so far on the API and the OAuth providers: {method, path, query, headers, body}.
	QJsonArray requests()
	{
		return QJsonDocument::fromJson(control("GET", "/_control/requests").body).array();
	}

	/// The requests received whose path ends with `suffix` (and whose method is `method`, when one is given).
	QList<QJsonObject> requestsTo(const QString &suffix, const QString &method = QString())
	{
		QList<QJsonObject> out;
		for (const QJsonValue &entry : requests()) {
			const QJsonObject r = entry.toObject();
			if (r.value("path").toString().endsWith(suffix) &&
			    (method.isEmpty() || r.value("method").toString() == method))
				out.append(r);
		}
		return out;
	}

	/// The lives that exist and those ended: {"live": [...], "destroyed": [...]}.
	QJsonObject lives()
	{
		return QJsonDocument::fromJson(control("GET", "/_control/lives").body).object();
	}

	struct Reply {
		int status = 0;
		QByteArray body;
	};

	/// Sends one control request without spinning the caller's event loop (blocking socket).
	Reply control(const QByteArray &method, const QByteArray &path, const QJsonObject &body = {},
		      bool withBody = false)
	{
		Reply reply;
		QUrl url(httpUrl());
		if (!url.isValid() || url.port() <= 0)
			return reply;
		QByteArray payload;
		if (withBody || method != "GET")
			payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
		QTcpSocket socket;
		socket.connectToHost(url.host(), quint16(url.port()));
		if (!socket.waitForConnected(5000))
			return reply;
		QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
				     "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
				     QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
		socket.write(request);
		socket.waitForBytesWritten(5000);
		QByteArray raw;
		while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
			raw += socket.readAll();
		raw += socket.readAll();
		int headEnd = raw.indexOf("\r\n\r\n");
		if (headEnd < 0)
			return reply;
		QList<QByteArray> statusLine = raw.left(raw.indexOf("\r\n")).split(' ');
		reply.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
		reply.body = raw.mid(headEnd + 4);
		return reply;
	}

private:
	std::unique_ptr<QProcess> proc;
	QJsonObject info;
};
