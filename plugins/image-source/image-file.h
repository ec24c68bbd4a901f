#pragma once

/* Decoding of still image files (PNG, JPEG, BMP, GIF, ...) into straight-alpha RGBA pixels. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

/* Largest width or height accepted, the largest texture the compositor makes. */
#define IMAGE_FILE_MAX_SIZE 16384

struct image_file {
	uint8_t *pixels; /* cx * cy RGBA rows of cx * 4 bytes, bmalloc'd */
	uint32_t cx;
	uint32_t cy;
};

/* Decodes the first frame of the local file `path` into `image` (which the caller frees with image_file_free);
 * false with `image` emptied when the file cannot be read or decoded. */
bool image_file_load(struct image_file *image, const char *path);
/* Frees the pixels and empties `image`. */
void image_file_free(struct image_file *image);
/* Whether `path` names a file with an extension of an image format this decoder is meant for. */
bool image_file_has_image_extension(const char *path);

VEVADO_EXTERN_C_END
