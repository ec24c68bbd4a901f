// Effect videos' alpha layout: the input is an effect video file. Its "vapc" box is read as the effect player reads
// it, its layout parsed, and a decoded frame composited by that layout. Nothing may crash; a parsed layout has two
// rectangles of sane positive sizes, and a composited frame has the asked width.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/effects/AlphaLayout.hpp"

#include <QColor>
#include <QImage>

namespace {

bool sane(const QRect &rect)
{
	return rect.width() >= 1 && rect.height() >= 1 && rect.width() <= alphalayout::maxEdge + 1 &&
	       rect.height() <= alphalayout::maxEdge + 1;
}

// A small frame with the colour picture on the right and a grey mask on the left, as effect videos are laid out.
const QImage &frame()
{
	static const QImage image = [] {
		QImage out(48, 32, QImage::Format_RGB32);
		for (int y = 0; y < out.height(); y++)
			for (int x = 0; x < out.width(); x++)
				out.setPixel(x, y, x < 24 ? qRgb(x * 10, x * 10, x * 10) : qRgb(200, y * 7, 40));
		return out;
	}();
	return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz::scratch().write("effect.mp4", data, size);
	const QByteArray payload = alphalayout::readVapcBox(QString::fromStdString(path));
	if (payload.size() > alphalayout::maxConfigBytes)
		abort();
	AlphaLayout layout;
	if (payload.isEmpty() || !alphalayout::parseVapcConfig(payload, layout))
		return 0;
	if (layout.mode != AlphaLayout::Rectangles || !sane(layout.alphaRect) || !sane(layout.rgbRect))
		abort();
	const QImage composited = alphalayout::compositeFrame(frame(), layout, 20);
	if (!composited.isNull() && composited.width() != 20)
		abort();
	return 0;
}
