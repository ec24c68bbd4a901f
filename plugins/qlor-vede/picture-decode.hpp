#pragma once

/* Pictures of the face items (stickers and makeup textures), decoded with the media library's PNG and JPEG
 * decoders. */

#include <opencv2/core.hpp>

#include <cstddef>
#include <string>

/* The PNG or JPEG picture in `data` as 8-bit RGBA, or an empty picture for any other or damaged bytes. */
cv::Mat DecodePicture(const unsigned char *data, size_t size);

/* The PNG or JPEG file at `path` as 8-bit RGBA, or an empty picture when it cannot be read or decoded. */
cv::Mat ReadPicture(const std::string &path);
