/*
 * Shows one picture file as a video source, handing it from the thread that changes settings to
 * the graphics thread through a small mailbox. Update decodes into memory, then swaps the result
 * into pending and sets dirty under the mutex; the next render turns pending into a texture, frees
 * the pixels and clears dirty. The size lives apart from the pixels in two atomics, so it outlasts
 * the upload. Create runs the same update once, and the missing-file callback feeds a replacement
 * path back through the source's settings.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "graphics/graphics.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include "image-file.h"

#include <string.h>

/* A still picture from a file. Update decodes the file on the caller's thread so the size is known when it
 * returns; the pixels reach a texture on the graphics thread at the next render. */

#define IMAGE_FILTER "%s (*.bmp *.tga *.png *.jpeg *.jpg *.jxr *.gif *.psd *.webp *.tif *.tiff);;%s (*.*)"

struct image_source {
	zoz_source_t *source;

	/* Guards file, pending and dirty. The texture needs no lock because render alone replaces it,
	   until destroy. */
	pthread_mutex_t mutex;
	char *file;
	struct image_file pending; /* decoded, not yet uploaded */
	bool dirty;
	/* Written under the mutex but read atomically, so a size query does not wait while render
	   holds the lock for an upload. */
	volatile long cx;
	volatile long cy;

	gs_texture_t *texture; /* graphics thread */
};

static const char *image_source_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("ImageInput");
}

static void image_source_update(void *data, zoz_data_t *settings)
{
	struct image_source *ctx = data;
	const char *file = zoz_data_get_string(settings, "file");

	/* Starts zeroed, so an empty path behaves like a failed load: size 0 x 0, no pixels, and the
	   next render drops the old texture. */
	struct image_file image = {0};
	if (*file)
		image_file_load(&image, file); /* leaves `image` empty on failure */

	/* Decoding is finished by now. The lock covers just the swap, so render is not held up by a
	   slow file. */
	pthread_mutex_lock(&ctx->mutex);
	bfree(ctx->file);
	ctx->file = bstrdup(file);
	/* Two updates may come before one render. The earlier picture was then not uploaded and has to
	   be freed here, or its pixels would leak. */
	image_file_free(&ctx->pending);
	ctx->pending = image;
	ctx->dirty = true;
	os_atomic_set_long(&ctx->cx, (long)image.cx);
	os_atomic_set_long(&ctx->cy, (long)image.cy);
	pthread_mutex_unlock(&ctx->mutex);
}

static void *image_source_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct image_source *ctx = bzalloc(sizeof(*ctx));
	ctx->source = source;
	pthread_mutex_init_value(&ctx->mutex);
	/* The zeroed struct counts as "no file, nothing pending", which is what the first update
	   replaces. The mutex must be initialised before this call. */
	image_source_update(ctx, settings);
	return ctx;
}

static void image_source_destroy(void *data)
{
	struct image_source *ctx = data;
	/* Destroying a texture needs the graphics context, which this thread has to enter first. A
	   source that was not rendered has no texture and skips the step. */
	if (ctx->texture) {
		zoz_enter_graphics();
		gs_texture_destroy(ctx->texture);
		zoz_leave_graphics();
	}
	image_file_free(&ctx->pending);
	bfree(ctx->file);
	pthread_mutex_destroy(&ctx->mutex);
	bfree(ctx);
}

static uint32_t image_source_get_width(void *data)
{
	struct image_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cx);
}

static uint32_t image_source_get_height(void *data)
{
	struct image_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cy);
}

static void image_source_render(void *data, gs_effect_t *effect)
{
	struct image_source *ctx = data;

	pthread_mutex_lock(&ctx->mutex);
	if (ctx->dirty) {
		gs_texture_destroy(ctx->texture);
		ctx->texture = NULL;
		/* With dirty set but no pixels the texture stays NULL, which is how a cleared or
		   unreadable file makes the picture disappear. */
		if (ctx->pending.pixels) {
			const uint8_t *planes[1] = {ctx->pending.pixels};
			ctx->texture = gs_texture_create(ctx->pending.cx, ctx->pending.cy, GS_RGBA, 1, planes, 0);
		}
		/* The pixels are in the texture now, so the memory copy can go. cx and cy keep reporting
		   the size. */
		image_file_free(&ctx->pending);
		ctx->dirty = false;
	}
	pthread_mutex_unlock(&ctx->mutex);

	if (!ctx->texture || !effect)
		return;
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), ctx->texture);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(ctx->texture, 0, 0, 0);
}

static void image_source_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, "file", "");
}

/* The folder of the current file, where the file dialog starts; caller frees. */
static char *file_folder(struct image_source *ctx)
{
	struct dstr folder = {0};
	pthread_mutex_lock(&ctx->mutex);
	/* The path is copied under the lock and cut afterwards, since an update may free ctx->file at
	   any moment. */
	if (ctx->file && *ctx->file)
		dstr_copy(&folder, ctx->file);
	pthread_mutex_unlock(&ctx->mutex);

	if (folder.len) {
		/* "/home/pics/a.png" becomes "/home/pics". A bare "a.png" has no slash, so the result is
		   NULL and the dialog gets no start folder. */
		char *slash = strrchr(folder.array, '/');
		if (slash)
			dstr_resize(&folder, (size_t)(slash - folder.array));
		else
			dstr_free(&folder);
	}
	return folder.array;
}

static zoz_properties_t *image_source_properties(void *data)
{
	struct image_source *ctx = data;
	zoz_properties_t *props = zoz_properties_create();

	struct dstr filter = {0};
	dstr_printf(&filter, IMAGE_FILTER, zoz_module_text("BrowsePath.Images"),
		    zoz_module_text("BrowsePath.AllFiles"));
	/* Properties may be asked for without an instance; data is NULL then and there is no current
	   file to start from. */
	char *folder = ctx ? file_folder(ctx) : NULL;
	zoz_properties_add_path(props, "file", zoz_module_text("File"), ZOZ_PATH_FILE, filter.array, folder);
	bfree(folder);
	dstr_free(&filter);
	return props;
}

static void missing_file_callback(void *src, const char *new_path, void *data)
{
	UNUSED_PARAMETER(data);
	zoz_source_t *source = src;
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "file", new_path);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
}

static zoz_missing_files_t *image_source_missing_files(void *data)
{
	struct image_source *ctx = data;
	zoz_missing_files_t *files = zoz_missing_files_create();

	/* Works on a copy so that the disk check below runs without the mutex, which render also
	   needs. */
	pthread_mutex_lock(&ctx->mutex);
	char *file = bstrdup(ctx->file);
	pthread_mutex_unlock(&ctx->mutex);

	if (file && *file && !os_file_exists(file))
		zoz_missing_files_add_file(files, zoz_missing_file_create(file, missing_file_callback,
									  ZOZ_MISSING_FILE_SOURCE, ctx->source, NULL));
	bfree(file);
	return files;
}

const struct zoz_source_info image_source_info = {
	.id = "image_source",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_SRGB,
	.get_name = image_source_get_name,
	.create = image_source_create,
	.destroy = image_source_destroy,
	.update = image_source_update,
	.get_width = image_source_get_width,
	.get_height = image_source_get_height,
	.get_defaults = image_source_defaults,
	.get_properties = image_source_properties,
	.video_render = image_source_render,
	.missing_files = image_source_missing_files,
	.icon_type = ZOZ_ICON_TYPE_IMAGE,
};
