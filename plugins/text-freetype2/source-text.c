/*
 * Implements a text video source as a set of callbacks around one text_source. Settings become a
 * text_params snapshot, render_text_locked turns the snapshot into a pending picture, and
 * text_source_render uploads that picture when dirty is set. Two locks split the work:
 * render_mutex covers the renderer and the snapshot, mutex covers the pending picture and the
 * watched file's state. Where both are held, render_mutex is taken first. The graphics callback
 * takes mutex alone, so it does not wait for a rasterisation.
 */
#include "zoz-module.h"
#include "zoz.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "graphics/graphics.h"
#include "util/base.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include "text-render.h"

#include <string.h>
#include <sys/stat.h>

/* Text drawn with FreeType into a texture. Update lays the text out and rasterises it on the caller's thread
 * (the size is known when it returns); the pixels reach the texture on the graphics thread. A text read from a
 * file is read again when the file changes. */

#define DEFAULT_FACE "Sans Serif"
#define DEFAULT_FONT_SIZE 256
#define MAX_FONT_SIZE 1024
#define MAX_OUTLINE_SIZE 100
#define FILE_CHECK_SECONDS 1.0f

/* A private copy of the settings. The style borrows its two names from the strings held here, so
   the struct is freed as a whole and only once no render can read it. */
struct text_params {
	struct text_style style; /* face and style point into the strings below */
	char *face;
	char *style_name;
	bool from_file;
	char *file;
	char *text;
};

struct text_source {
	zoz_source_t *source;

	pthread_mutex_t render_mutex; /* one rasterisation at a time: the renderer is used by one thread at once */
	struct text_renderer *renderer;

	pthread_mutex_t mutex;
	/* Owns its pixels until the graphics thread uploads them or a newer picture replaces them. */
	struct text_image pending; /* rasterised, not yet uploaded */
	bool dirty;
	/* Atomic, so the size callbacks read them without a lock. They change as soon as a picture is
	   rasterised and can be ahead of the texture until the next render. */
	volatile long cx;
	volatile long cy;

	/* what the last update asked for; replaced and read under render_mutex */
	struct text_params *params;

	/* text file watching (read_from_file) */
	char *file;
	/* -1 when stat failed or no file is watched. */
	int64_t file_mtime;
	float file_check;

	gs_texture_t *texture; /* graphics thread */
};

static const char *text_source_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("TextGDIPlusInput");
}

/* Modification time in nanoseconds: 5 s and 7 ns give 5000000007. A null or empty path, or one
   stat fails on, gives -1, so a file that appears or vanishes also counts as a change. */
static int64_t file_mtime(const char *path)
{
	struct stat st;
	if (!path || !*path || stat(path, &st) != 0)
		return -1;
	return (int64_t)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

/* Takes signed 64-bit values so the limits apply before narrowing: -5 with a lower limit of 0
   gives 0, where a plain cast would give a huge number. */
static uint32_t clamp_u32(long long v, long long lo, long long hi)
{
	return (uint32_t)(v < lo ? lo : (v > hi ? hi : v));
}

/* Any string other than "center" and "right", the empty one included, means left. */
static enum text_align parse_align(const char *align)
{
	if (strcmp(align, "center") == 0)
		return TEXT_ALIGN_CENTER;
	if (strcmp(align, "right") == 0)
		return TEXT_ALIGN_RIGHT;
	return TEXT_ALIGN_LEFT;
}

static enum text_valign parse_valign(const char *valign)
{
	if (strcmp(valign, "center") == 0)
		return TEXT_VALIGN_CENTER;
	if (strcmp(valign, "bottom") == 0)
		return TEXT_VALIGN_BOTTOM;
	return TEXT_VALIGN_TOP;
}

/* What `settings` ask for, read once so later renders never touch the live settings; caller frees with
 * free_params. */
static struct text_params *read_params(zoz_data_t *settings)
{
	struct text_params *p = bzalloc(sizeof(*p));
	struct text_style *style = &p->style;

	zoz_data_t *font = zoz_data_get_obj(settings, "font");
	const char *face = font ? zoz_data_get_string(font, "face") : "";
	/* The strings are copied because the font object they come from is released below. */
	p->face = bstrdup(*face ? face : DEFAULT_FACE);
	p->style_name = bstrdup(font ? zoz_data_get_string(font, "style") : "");
	long long size = font ? zoz_data_get_int(font, "size") : 0;
	/* A missing font object or a size of zero or less gives 256; 5000 is cut to 1024. */
	style->size = size > 0 ? clamp_u32(size, 1, MAX_FONT_SIZE) : DEFAULT_FONT_SIZE;
	style->flags = font ? (uint32_t)zoz_data_get_int(font, "flags") & 0xF : 0;
	zoz_data_release(font);
	style->face = p->face;
	style->style = p->style_name;

	style->color = (uint32_t)zoz_data_get_int(settings, "color");
	style->opacity = clamp_u32(zoz_data_get_int(settings, "opacity"), 0, 100);
	style->outline = zoz_data_get_bool(settings, "outline");
	style->outline_size = clamp_u32(zoz_data_get_int(settings, "outline_size"), 0, MAX_OUTLINE_SIZE);
	style->outline_color = (uint32_t)zoz_data_get_int(settings, "outline_color");
	style->outline_opacity = clamp_u32(zoz_data_get_int(settings, "outline_opacity"), 0, 100);
	style->bk_color = (uint32_t)zoz_data_get_int(settings, "bk_color");
	style->bk_opacity = clamp_u32(zoz_data_get_int(settings, "bk_opacity"), 0, 100);

	style->vertical = zoz_data_get_bool(settings, "vertical");
	style->extents = zoz_data_get_bool(settings, "extents");
	/* The lower limit of 1 gives a custom box some area; the renderer makes no picture when a side
	   is 0. */
	style->extents_cx = clamp_u32(zoz_data_get_int(settings, "extents_cx"), 1, TEXT_MAX_SIZE);
	style->extents_cy = clamp_u32(zoz_data_get_int(settings, "extents_cy"), 1, TEXT_MAX_SIZE);
	style->extents_wrap = zoz_data_get_bool(settings, "extents_wrap");
	style->align = parse_align(zoz_data_get_string(settings, "align"));
	style->valign = parse_valign(zoz_data_get_string(settings, "valign"));

	p->from_file = zoz_data_get_bool(settings, "read_from_file");
	p->file = bstrdup(zoz_data_get_string(settings, "file"));
	p->text = bstrdup(zoz_data_get_string(settings, "text"));
	return p;
}

static void free_params(struct text_params *p)
{
	if (!p)
		return;
	bfree(p->face);
	bfree(p->style_name);
	bfree(p->file);
	bfree(p->text);
	bfree(p);
}

/* Rasterises the current text and hands the picture to the graphics thread; render_mutex held. */
static void render_text_locked(struct text_source *ctx)
{
	const struct text_params *p = ctx->params;
	char *file_text = NULL;
	/* An empty path is not read and logs nothing, while an unreadable file logs a warning at each
	   attempt. */
	if (p->from_file && *p->file) {
		file_text = os_quick_read_utf8_file(p->file);
		if (!file_text)
			blog(LOG_WARNING, "text source '%s': cannot read '%s'", zoz_source_get_name(ctx->source),
			     p->file);
	}
	/* In file mode the typed text is no substitute: an unreadable file or an empty path is drawn
	   as an empty string. */
	const char *text = p->from_file ? (file_text ? file_text : "") : p->text;

	struct text_image image;
	/* Runs before mutex is taken, so text_source_render can keep drawing the previous texture
	   meanwhile. The renderer clears image first, so even a null renderer leaves null pixels and a
	   size of 0. */
	text_renderer_draw(ctx->renderer, text, &p->style, &image);
	bfree(file_text);

	pthread_mutex_lock(&ctx->mutex);
	/* A picture still waiting here was never uploaded and is dropped. Ownership of the new pixels
	   then moves to pending, and the size changes under the same lock. */
	bfree(ctx->pending.pixels);
	ctx->pending = image;
	ctx->dirty = true;
	os_atomic_set_long(&ctx->cx, (long)image.cx);
	os_atomic_set_long(&ctx->cy, (long)image.cy);
	pthread_mutex_unlock(&ctx->mutex);
}

/* Reads the settings before taking a lock, then swaps the snapshot and renders inside one hold of
   render_mutex, so a tick on another thread cannot draw the old snapshot after the new one. */
static void text_source_update(void *data, zoz_data_t *settings)
{
	struct text_source *ctx = data;
	struct text_params *params = read_params(settings);

	pthread_mutex_lock(&ctx->render_mutex);
	struct text_params *old = ctx->params;
	ctx->params = params;

	/* Nested inside render_mutex. text_source_tick must therefore release mutex before it takes
	   render_mutex, or the two could deadlock. */
	pthread_mutex_lock(&ctx->mutex);
	bfree(ctx->file);
	/* Null switches watching off in text_source_tick. */
	ctx->file = params->from_file && *params->file ? bstrdup(params->file) : NULL;
	/* Taken before the file is read. If the file is written between the two, its time differs from
	   the stored one and the next check reads it again; the other order could miss that write. */
	ctx->file_mtime = file_mtime(ctx->file);
	ctx->file_check = 0.0f;
	pthread_mutex_unlock(&ctx->mutex);

	render_text_locked(ctx);
	pthread_mutex_unlock(&ctx->render_mutex);
	/* Snapshots are read under render_mutex and this one was replaced there, so no render still
	   uses it. On the first call it is null. */
	free_params(old);
}

static void *text_source_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct text_source *ctx = bzalloc(sizeof(*ctx));
	ctx->source = source;
	ctx->renderer = text_renderer_create();
	pthread_mutex_init_value(&ctx->render_mutex);
	pthread_mutex_init_value(&ctx->mutex);
	/* Both mutexes must be initialised by now, since the update locks them. The zeroed struct
	   gives it a null snapshot to replace. */
	text_source_update(ctx, settings);
	return ctx;
}

/* No other callback may be running or come later, because the locks and all they guard are freed
   here. */
static void text_source_destroy(void *data)
{
	struct text_source *ctx = data;
	/* Still null if no picture was ever uploaded; the graphics context is entered just for the
	   texture. */
	if (ctx->texture) {
		zoz_enter_graphics();
		gs_texture_destroy(ctx->texture);
		zoz_leave_graphics();
	}
	text_renderer_destroy(ctx->renderer);
	bfree(ctx->pending.pixels);
	bfree(ctx->file);
	free_params(ctx->params);
	pthread_mutex_destroy(&ctx->render_mutex);
	pthread_mutex_destroy(&ctx->mutex);
	bfree(ctx);
}

static uint32_t text_source_get_width(void *data)
{
	struct text_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cx);
}

static uint32_t text_source_get_height(void *data)
{
	struct text_source *ctx = data;
	return (uint32_t)os_atomic_load_long(&ctx->cy);
}

/* Adds up frame times and examines the file once a second has gathered, which at 60 frames a
   second is about every 60th call. The render, if needed, happens on the calling thread. */
static void text_source_tick(void *data, float seconds)
{
	struct text_source *ctx = data;
	bool changed = false;

	pthread_mutex_lock(&ctx->mutex);
	if (ctx->file) {
		ctx->file_check += seconds;
		if (ctx->file_check >= FILE_CHECK_SECONDS) {
			ctx->file_check = 0.0f;
			int64_t mtime = file_mtime(ctx->file);
			/* Tests for a different time, not a later one, so an older file moved into place is
			   noticed too. */
			changed = mtime != ctx->file_mtime;
			/* Stored before the read below, so a write during that read shows up at the next
			   check. */
			ctx->file_mtime = mtime;
		}
	}
	pthread_mutex_unlock(&ctx->mutex);

	if (changed) {
		/* An update may have swapped the snapshot since the check; this then merely draws the new
		   settings a second time. */
		pthread_mutex_lock(&ctx->render_mutex);
		render_text_locked(ctx);
		pthread_mutex_unlock(&ctx->render_mutex);
	}
}

static void text_source_render(void *data, gs_effect_t *effect)
{
	struct text_source *ctx = data;

	pthread_mutex_lock(&ctx->mutex);
	if (ctx->dirty) {
		/* Each picture gets a new texture because its size can differ from the last. Null pixels
		   leave no texture, and then nothing is drawn. */
		gs_texture_destroy(ctx->texture);
		ctx->texture = NULL;
		if (ctx->pending.pixels) {
			const uint8_t *planes[1] = {ctx->pending.pixels};
			ctx->texture = gs_texture_create(ctx->pending.cx, ctx->pending.cy, GS_RGBA, 1, planes, 0);
		}
		bfree(ctx->pending.pixels);
		/* Drops the freed pointer, so neither render_text_locked nor text_source_destroy frees it
		   again. */
		memset(&ctx->pending, 0, sizeof(ctx->pending));
		ctx->dirty = false;
	}
	pthread_mutex_unlock(&ctx->mutex);

	if (!ctx->texture || !effect)
		return;
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), ctx->texture);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(ctx->texture, 0, 0, 0);
}

static void text_source_defaults(zoz_data_t *settings)
{
	zoz_data_t *font = zoz_data_create();
	/* Face and size equal the fallbacks read_params uses when there is no usable font. */
	zoz_data_set_string(font, "face", DEFAULT_FACE);
	zoz_data_set_string(font, "style", "Regular");
	zoz_data_set_int(font, "size", DEFAULT_FONT_SIZE);
	zoz_data_set_int(font, "flags", 0);
	zoz_data_set_default_obj(settings, "font", font);
	zoz_data_release(font);

	zoz_data_set_default_string(settings, "text", "");
	zoz_data_set_default_bool(settings, "read_from_file", false);
	zoz_data_set_default_string(settings, "file", "");
	zoz_data_set_default_int(settings, "color", 0xFFFFFFFF);
	zoz_data_set_default_int(settings, "opacity", 100);
	zoz_data_set_default_bool(settings, "outline", false);
	zoz_data_set_default_int(settings, "outline_size", 2);
	zoz_data_set_default_int(settings, "outline_color", 0xFF000000);
	zoz_data_set_default_int(settings, "outline_opacity", 100);
	zoz_data_set_default_int(settings, "bk_color", 0xFF000000);
	/* Zero makes the background fully transparent until the user raises it. */
	zoz_data_set_default_int(settings, "bk_opacity", 0);
	zoz_data_set_default_bool(settings, "vertical", false);
	zoz_data_set_default_bool(settings, "extents", false);
	zoz_data_set_default_int(settings, "extents_cx", 100);
	zoz_data_set_default_int(settings, "extents_cy", 100);
	zoz_data_set_default_bool(settings, "extents_wrap", true);
	zoz_data_set_default_string(settings, "align", "left");
	zoz_data_set_default_string(settings, "valign", "top");
}

/* Shows either the typed text or the file path, matching the one render_text_locked will use. */
static bool from_file_modified(zoz_properties_t *props, zoz_property_t *property, zoz_data_t *settings)
{
	UNUSED_PARAMETER(property);
	bool from_file = zoz_data_get_bool(settings, "read_from_file");
	zoz_property_set_visible(zoz_properties_get(props, "text"), !from_file);
	zoz_property_set_visible(zoz_properties_get(props, "file"), from_file);
	return true;
}

/* Serves two checkboxes. A property's name doubles as its settings key, and a name other than
   "outline" selects the extents group, so a third checkbox with this callback needs its own case. */
static bool toggle_modified(zoz_properties_t *props, zoz_property_t *property, zoz_data_t *settings)
{
	const char *name = zoz_property_name(property);
	bool on = zoz_data_get_bool(settings, name);
	static const char *const outline_keys[] = {"outline_size", "outline_color", "outline_opacity", NULL};
	static const char *const extents_keys[] = {"extents_cx", "extents_cy", "extents_wrap", NULL};
	const char *const *keys = strcmp(name, "outline") == 0 ? outline_keys : extents_keys;
	for (size_t i = 0; keys[i]; i++)
		zoz_property_set_visible(zoz_properties_get(props, keys[i]), on);
	return true;
}

static zoz_properties_t *text_source_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();

	zoz_properties_add_font(props, "font", zoz_module_text("Font"));
	zoz_property_t *p = zoz_properties_add_bool(props, "read_from_file", zoz_module_text("ReadFromFile"));
	zoz_property_set_modified_callback(p, from_file_modified);
	zoz_properties_add_text(props, "text", zoz_module_text("Text"), ZOZ_TEXT_MULTILINE);

	struct dstr filter = {0};
	dstr_printf(&filter, "%s (*.txt);;%s (*.*)", zoz_module_text("Filter.TextFiles"),
		    zoz_module_text("Filter.AllFiles"));
	zoz_properties_add_path(props, "file", zoz_module_text("TextFile"), ZOZ_PATH_FILE, filter.array, NULL);
	dstr_free(&filter);

	zoz_properties_add_bool(props, "vertical", zoz_module_text("VerticalText"));
	zoz_properties_add_color(props, "color", zoz_module_text("Color"));
	zoz_properties_add_int_slider(props, "opacity", zoz_module_text("Opacity"), 0, 100, 1);

	/* The stored strings are those parse_align compares with; a new entry without a case there is
	   treated as left. */
	p = zoz_properties_add_list(props, "align", zoz_module_text("Alignment"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("Alignment.Left"), "left");
	zoz_property_list_add_string(p, zoz_module_text("Alignment.Center"), "center");
	zoz_property_list_add_string(p, zoz_module_text("Alignment.Right"), "right");

	p = zoz_properties_add_list(props, "valign", zoz_module_text("VerticalAlignment"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("VerticalAlignment.Top"), "top");
	zoz_property_list_add_string(p, zoz_module_text("VerticalAlignment.Center"), "center");
	zoz_property_list_add_string(p, zoz_module_text("VerticalAlignment.Bottom"), "bottom");

	p = zoz_properties_add_bool(props, "outline", zoz_module_text("Outline"));
	zoz_property_set_modified_callback(p, toggle_modified);
	/* Starts at 1, while read_params also accepts 0, which the renderer treats as no outline. */
	zoz_properties_add_int(props, "outline_size", zoz_module_text("Outline.Size"), 1, MAX_OUTLINE_SIZE, 1);
	zoz_properties_add_color(props, "outline_color", zoz_module_text("Outline.Color"));
	zoz_properties_add_int_slider(props, "outline_opacity", zoz_module_text("Outline.Opacity"), 0, 100, 1);

	zoz_properties_add_color(props, "bk_color", zoz_module_text("BkColor"));
	zoz_properties_add_int_slider(props, "bk_opacity", zoz_module_text("BkOpacity"), 0, 100, 1);

	p = zoz_properties_add_bool(props, "extents", zoz_module_text("UseCustomExtents"));
	zoz_property_set_modified_callback(p, toggle_modified);
	/* Same range as the clamp in read_params, so a value chosen here is not cut later. */
	zoz_properties_add_int(props, "extents_cx", zoz_module_text("Width"), 1, TEXT_MAX_SIZE, 1);
	zoz_properties_add_int(props, "extents_cy", zoz_module_text("Height"), 1, TEXT_MAX_SIZE, 1);
	zoz_properties_add_bool(props, "extents_wrap", zoz_module_text("UseCustomExtents.Wrap"));
	return props;
}

/* Not static, because the module's load function reaches it through an extern declaration. */
const struct zoz_source_info text_source_info = {
	.id = "text_gdiplus",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_SRGB,
	.get_name = text_source_get_name,
	.create = text_source_create,
	.destroy = text_source_destroy,
	.update = text_source_update,
	.get_width = text_source_get_width,
	.get_height = text_source_get_height,
	.get_defaults = text_source_defaults,
	.get_properties = text_source_properties,
	.video_tick = text_source_tick,
	.video_render = text_source_render,
	.icon_type = ZOZ_ICON_TYPE_TEXT,
};
