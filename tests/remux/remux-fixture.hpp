#pragma once

/* Recordings made with the ffmpeg command line in a scratch folder, and what ffprobe says about a file. */

#include "dialogs/ZOZRemux.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace remuxtest {

inline bool HaveFFmpeg()
{
	return !QStandardPaths::findExecutable("ffmpeg").isEmpty() &&
	       !QStandardPaths::findExecutable("ffprobe").isEmpty();
}

/* Runs a program to its end; its standard output, or a null text when it failed. */
inline QString Run(const QString &program, const QStringList &args)
{
	QProcess process;
	process.start(program, args);
	if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
		return QString();
	QString out = QString::fromUtf8(process.readAllStandardOutput());
	return out.isNull() ? QStringLiteral("") : out;
}

/* Writes `seconds` of test picture and tone (H.264 and AAC) into `path`, whose extension picks the container. */
inline bool MakeRecording(const QString &path, double seconds = 2.0, const QString &size = "320x240")
{
	return !Run("ffmpeg", {"-v",
			       "error",
			       "-y",
			       "-f",
			       "lavfi",
			       "-i",
			       "testsrc=size=" + size + ":rate=30",
			       "-f",
			       "lavfi",
			       "-i",
			       "sine=frequency=440:sample_rate=48000",
			       "-t",
			       QString::number(seconds),
			       "-c:v",
			       "libx264",
			       "-preset",
			       "ultrafast",
			       "-pix_fmt",
			       "yuv420p",
			       "-g",
			       "30",
			       "-c:a",
			       "aac",
			       "-b:a",
			       "64k",
			       path})
			.isNull();
}

struct Probe {
	bool ok = false;
	QString format;
	double duration = 0.0;
	QStringList codecs;
};

inline Probe ProbeFile(const QString &path)
{
	Probe probe;
	QString out = Run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path});
	if (out.isEmpty())
		return probe;
	QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
	probe.format = root["format"].toObject()["format_name"].toString();
	probe.duration = root["format"].toObject()["duration"].toString().toDouble();
	for (const QJsonValue &stream : root["streams"].toArray())
		probe.codecs << stream.toObject()["codec_name"].toString();
	probe.ok = !probe.codecs.isEmpty();
	return probe;
}

/* Processes events until `done` holds or `ms` pass; the result is `done`'s last value. */
inline bool WaitFor(const std::function<bool()> &done, int ms = 60000)
{
	QElapsedTimer elapsed;
	elapsed.start();
	while (!done()) {
		if (elapsed.elapsed() > ms)
			return done();
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	return true;
}

/* The names of the files in `dir`, sorted. */
inline QStringList FilesIn(const QString &dir)
{
	return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace remuxtest
