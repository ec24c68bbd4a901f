#pragma once

/* Helpers shared by the theme, update and remote-text tests: a log capture and the local fake update channel. */

#include <util/base.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/* Kept in a namespace of their own: other suites in this binary have helpers of the same names. */
namespace themeupdate_test {

/* Collects engine log lines while alive (the previous handler is restored afterwards). */
class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&prevHandler, &prevParam);
		base_set_log_handler(Handler, this);
	}
	~LogCapture() { base_set_log_handler(prevHandler, prevParam); }

	bool Contains(int level, const std::string &text) const
	{
		std::lock_guard lock(mutex);
		for (const auto &line : lines)
			if (line.first == level && line.second.find(text) != std::string::npos)
				return true;
		return false;
	}
	size_t Count(const std::string &text) const
	{
		std::lock_guard lock(mutex);
		size_t n = 0;
		for (const auto &line : lines)
			n += line.second.find(text) != std::string::npos;
		return n;
	}
	std::vector<std::pair<int, std::string>> Lines() const
	{
		std::lock_guard lock(mutex);
		return lines;
	}

private:
	static void Handler(int level, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		char buf[4096];
		vsnprintf(buf, sizeof(buf), format, args);
		std::lock_guard lock(self->mutex);
		self->lines.emplace_back(level, buf);
	}

	log_handler_t prevHandler = nullptr;
	void *prevParam = nullptr;
	mutable std::mutex mutex;
	std::vector<std::pair<int, std::string>> lines;
};

/* Runs a program with an argument vector; returns its exit code, stdout in `out`. */
inline int RunTool(const QString &program, const QStringList &args, QByteArray *out = nullptr,
		   const QByteArray &input = QByteArray())
{
	QProcess p;
	p.start(program, args);
	if (!p.waitForStarted(10000))
		return -1;
	if (!input.isEmpty())
		p.write(input);
	p.closeWriteChannel();
	if (!p.waitForFinished(30000)) {
		p.kill();
		p.waitForFinished(5000);
		return -1;
	}
	if (out)
		*out = p.readAllStandardOutput();
	return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

/* `b2sum -l 160` of a file: the If-None-Match value an outside tool computes. */
inline std::string B2Sum160(const QString &path)
{
	QByteArray out;
	if (RunTool("b2sum", {"-l", "160", path}, &out) != 0)
		return std::string();
	return out.split(' ').value(0).toStdString();
}

/* The fake update channel: test-only keys made with openssl, a TLS server over a folder of channel files. */
class FakeUpdateChannel {
public:
	bool Start()
	{
		std::filesystem::path fakes = std::filesystem::path(TEST_FAKES_DIR) / "update-server";
		fakesDir = QString::fromStdString(std::filesystem::weakly_canonical(fakes).string());

		dir = std::make_unique<QTemporaryDir>(QDir::currentPath() + "/update-channel-XXXXXX");
		if (!dir->isValid())
			return false;
		QDir(dir->path()).mkpath("root");
		QDir(dir->path()).mkpath("config");
		if (RunTool("sh", {fakesDir + "/make-channel-keys.sh", dir->path()}) != 0)
			return false;

		server.setProgram("python3");
		server.setArguments({fakesDir + "/server.py", "--root", Root(), "--cert", Path("server.pem"), "--key",
				     Path("server.key"), "--sign-key", Path("sign.pem"), "--log",
				     Path("requests.log")});
		server.start();
		if (!server.waitForStarted(10000))
			return false;
		for (int i = 0; i < 200 && !server.canReadLine(); i++)
			server.waitForReadyRead(100);
		QByteArray line = server.readLine().trimmed();
		if (!line.startsWith("PORT "))
			return false;
		port = line.mid(5).toInt();
		return port > 0;
	}

	void Stop()
	{
		if (server.state() != QProcess::NotRunning) {
			server.closeWriteChannel();
			if (!server.waitForFinished(5000)) {
				server.kill();
				server.waitForFinished(5000);
			}
		}
	}

	~FakeUpdateChannel() { Stop(); }

	QString Path(const QString &name) const { return dir->path() + "/" + name; }
	QString Root() const { return Path("root"); }
	QString ConfigRoot() const { return Path("config"); }
	std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

	void WriteFile(const QString &name, const QByteArray &data) const
	{
		QFile f(Root() + "/" + name);
		ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(data);
	}
	void RemoveFile(const QString &name) const { QFile::remove(Root() + "/" + name); }

	/* Requests seen so far: path, status and headers, oldest first. */
	std::vector<QJsonObject> Requests() const
	{
		std::vector<QJsonObject> result;
		QFile f(Path("requests.log"));
		if (!f.open(QIODevice::ReadOnly))
			return result;
		for (const QByteArray &line : f.readAll().split('\n'))
			if (!line.trimmed().isEmpty())
				result.push_back(QJsonDocument::fromJson(line).object());
		return result;
	}
	void ClearRequests() const { QFile::remove(Path("requests.log")); }

	int port = 0;
	QString fakesDir;

private:
	std::unique_ptr<QTemporaryDir> dir;
	QProcess server;
};

/* Base fixture that starts one fake update channel for the whole suite (null when it could not start). */
class FakeChannelSuite : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		fake = new FakeUpdateChannel();
		if (!fake->Start()) {
			delete fake;
			fake = nullptr;
		}
	}
	static void TearDownTestSuite()
	{
		delete fake;
		fake = nullptr;
	}

	static inline FakeUpdateChannel *fake = nullptr;
};

} // namespace themeupdate_test

using themeupdate_test::B2Sum160;
using themeupdate_test::FakeChannelSuite;
using themeupdate_test::FakeUpdateChannel;
using themeupdate_test::LogCapture;
using themeupdate_test::RunTool;
