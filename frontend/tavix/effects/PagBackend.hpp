#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace pag {

/* What the renderer needs of an animation library: load a file, draw it at a progress, read the pixels back. */
class PAGBackend {
public:
	struct FileInfo {
		int width = 0;
		int height = 0;
		double frameRate = 0.0;
		qint64 durationUs = 0;
	};

	virtual ~PAGBackend() = default;

	/* Loads an animation from a file's bytes; on failure returns false with a one-line reason. */
	virtual bool load(const QByteArray &bytes, FileInfo &info, QString &reason) = 0;
	/* Makes the offscreen surface the loaded animation is drawn into, replacing an earlier one. */
	virtual bool makeSurface(int width, int height) = 0;
	/* Draws the animation at a progress from 0 to 1; true when a new frame was drawn. */
	virtual bool render(double progress) = 0;
	/* Copies the surface as 8-bit RGBA with premultiplied alpha into rows of rowBytes bytes. */
	virtual bool readPixels(uchar *dst, qsizetype rowBytes) = 0;
};

/* The back end of this build: one that refuses every file, since no animation library is available here. */
std::unique_ptr<PAGBackend> makeDefaultBackend();

} // namespace pag
