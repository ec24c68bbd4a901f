#pragma once

/* The fake go-live configuration service (tests/fakes/golive-config/server.py) on a loopback port with its own
 * test CA, trusted by the process's requests while the object lives; and a message-box answerer that records
 * what each box said. */

#include "test-docks-fixture.hpp"

#include "net/FetchRemoteFile.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace golivetest {

class FakeConfigServer {
public:
	FakeConfigServer()
	{
		process.setProgram(QStringLiteral("python3"));
		process.setArguments({QStringLiteral(SUITE_SOURCE_DIR "/../fakes/golive-config/server.py"),
				      QStringLiteral("--folder"), dir.path()});
		process.start();
		QDeadlineTimer deadline(60000); /* the certificates are made first, on a possibly loaded machine */
		QByteArray out;
		while (!out.contains('\n') && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
			process.waitForReadyRead(200);
			out += process.readAllStandardOutput();
		}
		if (out.startsWith("PORT "))
			port = out.mid(5).trimmed().toInt();

		saved = GetRemoteFetchSettings();
		RemoteFetchSettings settings = saved;
		settings.caFile = (dir.path() + "/ca.pem").toStdString();
		SetRemoteFetchSettings(settings);
	}
	~FakeConfigServer()
	{
		SetRemoteFetchSettings(saved);
		process.closeWriteChannel();
		if (!process.waitForFinished(5000)) {
			process.kill();
			process.waitForFinished(5000);
		}
	}

	bool Ready() const { return port > 0; }
	/* The https address of one canned reply. */
	QString Url(const char *reply) const
	{
		return QStringLiteral("https://127.0.0.1:%1/%2").arg(port).arg(QString::fromUtf8(reply));
	}
	/* The body (or Content-Type) the server received for a reply name. */
	QByteArray Received(const char *reply, const char *what = "body") const
	{
		QFile file(dir.path() + "/" + QString::fromUtf8(reply).replace('/', '_') + "." + what);
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}
	/* Makes "/file/<name>" answer with `text`. */
	void Serve(const char *name, const std::string &text) const
	{
		QFile file(dir.path() + "/" + name + ".json");
		if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
			file.write(text.data(), (qint64)text.size());
	}

private:
	QTemporaryDir dir;
	QProcess process;
	int port = 0;
	RemoteFetchSettings saved;
};

/* While alive, answers every modal message box with the button whose text, mnemonic aside, is `answer` (or rejects
 * it) and keeps the box texts and titles. */
class BoxRecorder : public dockstest::BoxAnswerer {
public:
	explicit BoxRecorder(const QString &answer) : dockstest::BoxAnswerer(answer, true, 5) {}
};

/* Runs the event loop until `done` holds or `ms` pass; whether it held. */
inline bool PumpUntil(const std::function<bool()> &done, int ms = 30000)
{
	QDeadlineTimer deadline(ms);
	while (!done() && !deadline.hasExpired())
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	return done();
}

} // namespace golivetest
