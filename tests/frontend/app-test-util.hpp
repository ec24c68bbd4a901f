#pragma once

/* Helpers of the application-shell tests: a scratch configuration root per test, the working directory, and a
 * capture of log lines and error boxes. */

#include "app/LaunchOptions.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

/* Points XDG_CONFIG_HOME at a fresh folder for the lifetime of the object and resets the launch options. */
class ScratchConfig {
public:
	ScratchConfig() : saved(qgetenv("XDG_CONFIG_HOME")), savedOptions(launchOptions)
	{
		launchOptions = LaunchOptions();
		qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
	}
	~ScratchConfig()
	{
		qputenv("XDG_CONFIG_HOME", saved);
		launchOptions = savedOptions;
	}
	QString path() const { return dir.path(); }
	std::string file(const char *name) const { return (dir.path() + "/" + name).toStdString(); }

private:
	QTemporaryDir dir;
	QByteArray saved;
	LaunchOptions savedOptions;
};

/* Changes the working directory for the lifetime of the object. */
class WorkingDirectory {
public:
	explicit WorkingDirectory(const QString &path) : saved(QDir::currentPath()) { QDir::setCurrent(path); }
	~WorkingDirectory() { QDir::setCurrent(saved); }

private:
	QString saved;
};

/* Collects log lines (formatted) and error-box texts instead of showing or printing them. */
class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&oldHandler, &oldParam);
		base_set_log_handler(Handler, this);
		SetErrorMessageHandler([this](const QString &text) {
			std::lock_guard<std::mutex> lock(mutex);
			errors.append(text);
		});
	}
	~LogCapture()
	{
		base_set_log_handler(oldHandler, oldParam);
		SetErrorMessageHandler(nullptr);
	}

	bool Contains(const std::string &text)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (const std::string &line : lines) {
			if (line.find(text) != std::string::npos)
				return true;
		}
		return false;
	}

	std::vector<std::string> lines;
	QStringList errors;
	std::mutex mutex;

private:
	static void Handler(int, const char *format, va_list args, void *param)
	{
		LogCapture *self = static_cast<LogCapture *>(param);
		char text[8192];
		vsnprintf(text, sizeof(text), format, args);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->lines.push_back(text);
	}

	log_handler_t oldHandler = nullptr;
	void *oldParam = nullptr;
};

/* Writes `text` to `path`, creating parent folders. */
inline void WriteTextFile(const QString &path, const QByteArray &text)
{
	QDir().mkpath(QFileInfo(path).path());
	QFile file(path);
	file.open(QIODevice::WriteOnly | QIODevice::Truncate);
	file.write(text);
}

inline QByteArray ReadTextFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
