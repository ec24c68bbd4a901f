#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

/* How one decoded frame of an effect video is cut into its alpha (mask) and colour pictures. */
struct AlphaLayout {
	enum Mode { Halves = 1, Rectangles = 2 };

	Mode mode = Halves;
	QRect alphaRect;
	QRect rgbRect;
};

namespace alphalayout {

/* Largest "vapc" payload read; a larger box is refused, so a file cannot make the player allocate at will. */
constexpr qint64 maxConfigBytes = 64 * 1024;
/* Largest edge, in pixels, of a configured rectangle or of a scaled picture. */
constexpr int maxEdge = 16384;

/* Returns the payload of the file's first top-level "vapc" box, or empty bytes (no box, unreadable, oversized). */
QByteArray readVapcBox(const QString &path);

/* Parses a "vapc" payload; on success sets the layout to its alpha and colour rectangles and returns true. */
bool parseVapcConfig(const QByteArray &payload, AlphaLayout &layout);

/* Scales a picture to the width, keeping its aspect ratio (area filtering); null when either side would be < 1. */
QImage scaleToWidth(const QImage &picture, int width);

/* Replaces the alpha of the 32-bit colour picture by the BT.601 luma of the same-sized mask; false on a mismatch. */
bool blendAlphaFromMask(QImage &colour, const QImage &mask);

/* Composites one decoded frame into an ARGB32 picture of the width; null when the frame is skipped. */
QImage compositeFrame(const QImage &frame, const AlphaLayout &layout, int width);

} // namespace alphalayout
