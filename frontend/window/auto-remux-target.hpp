#pragma once

#include <QString>

/* The file that an automatic remux of the recording `path` writes, or an empty text when the recording is not
 * remuxed (an AVI file, no path, or a target that would be the recording itself). `container` is the profile's
 * recording format and `videoCodec` the codec of the recording's video encoder (may be null). */
QString AutoRemuxTarget(const QString &path, const QString &container, const char *videoCodec);
