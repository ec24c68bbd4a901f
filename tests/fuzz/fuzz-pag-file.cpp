// Gift animations (.pag files) as the studio takes them in before the animation library draws them: the input is
// the file. The renderer reads it from disk and hands its bytes to a back end that stands for the helper program; the
// back end answers with what the library would report of the file (frame size, frame rate and duration), read from
// the file's first 24 bytes in the helper's "Loaded" layout, so the renderer's checks see every value. A load that
// succeeds is played for a few ticks of a clock of the target's own. Nothing may crash or hang, every load ends once
// (loaded or failed), the back end gets the file's bytes unchanged, frames are asked for and handed on at the size
// the renderer reported, and a slower animation never ticks faster than one frame a second.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/effects/PagRenderProtocol.hpp"
#include "tavix/effects/PagRenderer.hpp"

#include <QCoreApplication>

#include <cmath>
#include <vector>

namespace {

class LibraryStandIn : public pag::PAGBackend {
public:
	QByteArray loaded;
	int width = 0, height = 0;
	int renders = 0;
	bool badRequest = false;

	void load(const QByteArray &bytes, LoadDone done) override
	{
		loaded = bytes;
		FileInfo info;
		if (!pag::renderproto::unpackInfo(bytes.left(24), info.width, info.height, info.frameRate,
						  info.durationUs)) {
			done(false, FileInfo{}, QStringLiteral("not an animation"));
			return;
		}
		done(true, info, QString());
	}

	void render(double progress, int w, int h, FrameDone done) override
	{
		++renders;
		if (!(progress >= 0.0 && progress <= 1.0) || w != width || h != height)
			badRequest = true;
		pixels.assign(size_t(w) * size_t(h) * 4, 0x7f);
		done(true, pixels.data(), QString());
	}

private:
	std::vector<uchar> pixels;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	static int argc = 1;
	static char name[] = "fuzz-pag-file";
	static char *argv[] = {name, nullptr};
	new QCoreApplication(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QString path = QString::fromStdString(fuzz::scratch().write("effect.pag", data, size));
	auto *library = new LibraryStandIn;
	pag::PAGRenderer renderer(nullptr, std::unique_ptr<pag::PAGBackend>(library));
	qint64 now = 0;
	renderer.setClock([&now] { return now; });

	int failed = 0, loaded = 0, frames = 0, ends = 0;
	bool badFrame = false;
	QObject::connect(&renderer, &pag::PAGRenderer::loadFailed, [&](const QString &, const QString &) { ++failed; });
	QObject::connect(&renderer, &pag::PAGRenderer::mediaStatusChanged, [&](int w, int h) {
		++loaded;
		library->width = w;
		library->height = h;
	});
	QObject::connect(&renderer, &pag::PAGRenderer::frameReady, [&](pag::FrameData frame) {
		++frames;
		if (!frame.data || frame.width != library->width || frame.height != library->height)
			badFrame = true;
	});
	QObject::connect(&renderer, &pag::PAGRenderer::playbackStateChanged, [&](int state) { ends += state == 0; });

	renderer.setFile(path, pag::PAGRenderer::defaultWidth);
	if (failed + loaded != 1)
		abort();
	if (size > 0 && library->loaded != QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)))
		abort();
	if (!loaded)
		return 0;
	if (library->width != pag::PAGRenderer::defaultWidth || library->height < 1 ||
	    library->height > pag::PAGRenderer::maxEdge)
		abort();

	/* The library's frame rate sets the pace: below one frame a second, the ticks are at least a second apart. */
	double frameRate = 0.0;
	qint64 durationUs = 0;
	int w = 0, h = 0;
	pag::renderproto::unpackInfo(library->loaded.left(24), w, h, frameRate, durationUs);
	if (renderer.frameInterval() < 1 || (frameRate > 0.0 && frameRate < 1.0 && renderer.frameInterval() < 1000))
		abort();

	renderer.startPlayback();
	for (int tick = 0; tick < 4 && renderer.isPlaying(); tick++) {
		now += qint64(renderer.frameInterval()) * 1000;
		renderer.renderNextFrame();
	}
	if (library->badRequest || badFrame || frames != library->renders || ends > 1)
		abort();
	return 0;
}
