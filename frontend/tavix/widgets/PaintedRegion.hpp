#pragma once

#include <QRegion>

#include <QImage>

/* The pixels of `picture` (premultiplied ARGB) that something was painted on, even faintly: the shape a see-through
 * window is cut to. */
QRegion PaintedRegion(QImage picture);
