#pragma once

/* Builders for the effect tests: ISO-BMFF boxes with chosen size fields, side-by-side alpha-layout pictures, and
 * effect videos made with ffmpeg at test time. */

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

inline QByteArray be32(quint32 v)
{
	QByteArray out(4, '\0');
	qToBigEndian<quint32>(v, out.data());
	return out;
}

inline QByteArray be64(quint64 v)
{
	QByteArray out(8, '\0');
	qToBigEndian<quint64>(v, out.data());
	return out;
}

/* A box header with any 32-bit size field. */
inline QByteArray rawHeader(quint32 size, const char *type)
{
	return be32(size) + QByteArray(type, 4);
}

/* A well-formed box with a 32-bit size. */
inline QByteArray box(const char *type, const QByteArray &payload)
{
	return rawHeader(quint32(payload.size() + 8), type) + payload;
}

/* A well-formed box with size 1 and a 64-bit size. */
inline QByteArray largeBox(const char *type, const QByteArray &payload)
{
	return rawHeader(1, type) + be64(quint64(payload.size() + 16)) + payload;
}

/* A frame in the halves layout: the mask on the left (white above row maskSplit, black below), the colour right. */
inline QImage sideBySide(QSize half, const QColor &colour, int maskSplit)
{
	QImage frame(half.width() * 2, half.height(), QImage::Format_ARGB32);
	QPainter p(&frame);
	p.fillRect(0, 0, half.width(), maskSplit, Qt::white);
	p.fillRect(0, maskSplit, half.width(), half.height() - maskSplit, Qt::black);
	p.fillRect(half.width(), 0, half.width(), half.height(), colour);
	p.end();
	return frame;
}

inline bool haveFfmpeg()
{
	return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

/* Runs ffmpeg with the arguments (quiet, overwrite); true when it made the file. */
inline bool runFfmpeg(const QStringList &args, const QString &output)
{
	QProcess ffmpeg;
	ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args + QStringList{output});
	if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
		qWarning("ffmpeg failed: %s", ffmpeg.readAll().constData());
		return false;
	}
	return QFile::exists(output);
}

/* An H.264/AAC effect video (0.8 s at 10 fps, x264's fastest preset, unless told otherwise) whose frames hold, side by
 * side, a mask (white above, black below) and a flat colour: halves layout with a left half of width x height, or, with
 * stripe > 0, a 3-part frame (colour, green stripe, mask) meant to be cut by rectangles. */
inline bool makeEffectVideo(const QString &output, int width, int height, const QString &colour, int stripe = 0,
			    double seconds = 0.8, int rate = 10, const char *preset = "ultrafast")
{
	const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
	const QString halfMask = QStringLiteral("%1x%2").arg(width).arg(height / 2);
	const QString timing = QStringLiteral("r=%1:d=%2").arg(rate).arg(seconds);
	QString graph = QStringLiteral("color=c=white:s=%1:%4[w];color=c=black:s=%1:%4[b];"
				       "[w][b]vstack[mask];color=c=%2:s=%3:%4[col];")
				.arg(halfMask, colour, size, timing);
	if (stripe > 0)
		graph += QStringLiteral("color=c=green:s=%1x%2:%3[mid];[col][mid][mask]hstack=inputs=3,"
					"format=yuv420p[v]")
				 .arg(stripe)
				 .arg(height)
				 .arg(timing);
	else
		graph += QStringLiteral("[mask][col]hstack,format=yuv420p[v]");
	return runFfmpeg({"-f",
			  "lavfi",
			  "-i",
			  QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
			  "-filter_complex",
			  graph,
			  "-map",
			  "[v]",
			  "-map",
			  "0:a",
			  "-c:v",
			  "libx264",
			  "-crf",
			  "12",
			  "-preset",
			  QLatin1String(preset),
			  "-c:a",
			  "aac",
			  "-shortest",
			  "-f",
			  "mp4"},
			 output);
}

/* Appends bytes (a box) to the end of a file. */
inline bool appendBytes(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	if (!file.open(QIODevice::Append))
		return false;
	return file.write(bytes) == bytes.size();
}
