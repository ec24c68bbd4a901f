#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace pag {

/* What the renderer needs of an animation library: load a file's bytes, draw it at a progress and hand the pixels
 * back. Both operations answer through their callback, on the caller's thread, either later or already inside the
 * call; requests are answered in the order they were made. Callbacks still pending when the back end is destroyed
 * are dropped. */
class PAGBackend {
public:
	struct FileInfo {
		int width = 0;
		int height = 0;
		double frameRate = 0.0;
		qint64 durationUs = 0;
	};

	/* ok, the file's properties, and a one-line reason on failure. */
	using LoadDone = std::function<void(bool ok, const FileInfo &info, const QString &reason)>;
	/* ok and, on success, width x height x 4 bytes of 8-bit RGBA with premultiplied alpha, top row first (valid
	 * during the call only); a one-line reason on failure. */
	using FrameDone = std::function<void(bool ok, const uchar *pixels, const QString &reason)>;

	virtual ~PAGBackend() = default;

	/* Loads an animation from a file's bytes, replacing the loaded one. */
	virtual void load(const QByteArray &bytes, LoadDone done) = 0;
	/* Draws the loaded animation at a progress from 0 to 1 into a frame of width x height pixels. */
	virtual void render(double progress, int width, int height, FrameDone done) = 0;
};

/* The back end of this build: the animation library's web build in the helper program tavix-pag-render. */
std::unique_ptr<PAGBackend> makeDefaultBackend();

} // namespace pag
