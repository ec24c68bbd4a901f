#include "tavix/widgets/PaintedRegion.hpp"

#include <QBitmap>
#include <QImage>

QRegion PaintedRegion(QImage picture)
{
	/* The alpha mask keeps only pixels at least half opaque: every covered one is made opaque first, in the
	 * picture itself (the callers hand theirs over). */
	QImage covered = picture.format() == QImage::Format_ARGB32_Premultiplied
				 ? std::move(picture)
				 : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	for (int y = 0; y < covered.height(); ++y) {
		auto *line = reinterpret_cast<QRgb *>(covered.scanLine(y));
		for (int x = 0; x < covered.width(); ++x)
			if (qAlpha(line[x]) != 0)
				line[x] |= 0xff000000u;
	}
	const QImage mask = covered.createAlphaMask(Qt::ThresholdAlphaDither);
	return mask.isNull() ? QRegion() : QRegion(QBitmap::fromImage(mask));
}
