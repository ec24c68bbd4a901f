#include "core/video-internal.h"
#include "graphics/graphics-internal.h"

#include <math.h>
#include <string.h>

static struct zoz_source_video *source_video(zoz_source_t *source, bool create)
{
	struct zoz_source_video *sv = __atomic_load_n(&source->video, __ATOMIC_ACQUIRE);
	if (sv || !create)
		return sv;

	sv = bzalloc(sizeof(*sv));
	pthread_mutex_init_value(&sv->producer_mutex);
	pthread_mutex_init_value(&sv->mutex);

	/* Two producers may race to create it; the loser frees its copy. */
	struct zoz_source_video *expected = NULL;
	if (!__atomic_compare_exchange_n(&source->video, &expected, sv, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		pthread_mutex_destroy(&sv->producer_mutex);
		pthread_mutex_destroy(&sv->mutex);
		bfree(sv);
		return expected;
	}
	return sv;
}

/* The colour space whose YUV matrix the frame carries; 709 when it matches none. */
static enum video_colorspace frame_colorspace(const struct zoz_source_frame2 *frame, enum video_range_type range)
{
	static const enum video_colorspace spaces[] = {VIDEO_CS_709, VIDEO_CS_601, VIDEO_CS_2100_PQ};
	float matrix[16];

	for (size_t s = 0; s < sizeof(spaces) / sizeof(spaces[0]); s++) {
		video_format_get_parameters(spaces[s], range, matrix, NULL, NULL);
		bool same = true;
		for (size_t i = 0; i < 12 && same; i++)
			same = fabsf(matrix[i] - frame->color_matrix[i]) < 1e-3f;
		if (same)
			return spaces[s];
	}
	return VIDEO_CS_709;
}

/* The format, size, range and colour space of `frame` as the source describes it. */
static struct video_scale_info frame_info(const struct zoz_source_frame2 *frame)
{
	enum video_range_type range = video_range_resolve(frame->range);
	struct video_scale_info info = {
		.format = frame->format,
		.width = frame->width,
		.height = frame->height,
		.range = range,
		.colorspace = format_is_yuv(frame->format) ? frame_colorspace(frame, range) : VIDEO_CS_SRGB,
	};
	return info;
}

/* Frames the graphics take as they are: 8-bit BGR in four bytes, with alpha or without. */
static bool frame_is_bgra(enum video_format format)
{
	return format == VIDEO_FORMAT_BGRA || format == VIDEO_FORMAT_BGRX;
}

/* Makes sv->staging_scaler turn frames of `src` into BGRA (NULL for BGRA and BGRX frames) and sv->staging_info `src`;
 * the staging frame's memory is freed when the description changes. producer_mutex held. */
static bool staging_for(struct zoz_source_video *sv, const struct video_scale_info *src)
{
	if (memcmp(src, &sv->staging_info, sizeof(*src)) == 0)
		return true;
	video_frame_free(&sv->staging);
	video_scaler_destroy(sv->staging_scaler);
	sv->staging_scaler = NULL;
	memset(&sv->staging_info, 0, sizeof(sv->staging_info));
	if (!frame_is_bgra(src->format)) {
		struct video_scale_info dst = {VIDEO_FORMAT_BGRA, src->width, src->height, VIDEO_RANGE_FULL,
					       VIDEO_CS_SRGB};
		if (video_scaler_create(&sv->staging_scaler, &dst, src, VIDEO_SCALE_POINT) != VIDEO_SCALER_SUCCESS) {
			sv->staging_scaler = NULL;
			return false;
		}
	}
	sv->staging_info = *src;
	return true;
}

/* Copies the frame in its own format into sv->staging, with a scaler to BGRA that fits it; producer_mutex held. */
static bool store_frame(struct zoz_source_video *sv, const struct zoz_source_frame2 *frame)
{
	struct video_scale_info src = frame_info(frame);
	if (!staging_for(sv, &src))
		return false;
	if (!sv->staging.data[0] && !video_frame_init(&sv->staging, src.format, src.width, src.height))
		return false;

	struct video_frame in;
	memcpy(in.data, frame->data, sizeof(in.data));
	memcpy(in.linesize, frame->linesize, sizeof(in.linesize));
	video_frame_copy(&sv->staging, &in, src.format, src.height);
	return true;
}

/* Runs the source's enabled async video filters over `frame` in chain order; returns what the last one passed on
 * (borrowed from the caller or the filter until its next call), NULL when a filter held the frame back. */
static const struct zoz_source_frame2 *filter_async_frame(zoz_source_t *source, const struct zoz_source_frame2 *frame,
							  struct zoz_source_frame2 *copy)
{
	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(source, SIZE_MAX, &list);
	struct zoz_source_frame2 *current = copy;
	*copy = *frame;

	for (size_t i = 0; i < count; i++) {
		struct zoz_source *filter = list[i];
		if (current && os_atomic_load_bool(&filter->enabled) && filter->data && filter->info.filter_video &&
		    (filter->info.output_flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO)
			current = filter->info.filter_video(filter->data, current);
		zoz_source_release(filter);
	}
	bfree(list);
	return current;
}

static void output_video(zoz_source_t *source, const struct zoz_source_frame2 *frame, void (*release)(void *),
			 void *opaque)
{
	/* A frame without size or pixels carries nothing to show (plug-ins send 0x0 frames while idle). */
	if (!source || !frame || !frame->width || !frame->height || !frame->data[0]) {
		if (release)
			release(opaque);
		return;
	}

	struct zoz_source_video *sv = source_video(source, true);

	pthread_mutex_lock(&sv->producer_mutex);
	const struct zoz_source_frame2 *given = frame;
	struct zoz_source_frame2 filtered;
	frame = filter_async_frame(source, frame, &filtered);
	/* A filter that passed on a frame of its own: that one is copied. The planes are compared rather than the whole
	 * descriptions, whose padding a copy need not keep. */
	bool borrow = release && frame == &filtered && memcmp(frame->data, given->data, sizeof(given->data)) == 0 &&
		      memcmp(frame->linesize, given->linesize, sizeof(given->linesize)) == 0;
	bool stored = false;
	if (frame && frame->width && frame->height && frame->data[0]) {
		if (borrow) {
			struct video_scale_info src = frame_info(frame);
			stored = staging_for(sv, &src);
			/* Nothing is copied while frames come by reference. */
			video_frame_free(&sv->staging);
		} else {
			stored = store_frame(sv, frame);
		}
		if (!stored) {
			if (!sv->warned)
				blog(LOG_WARNING, "source '%s': cannot convert async frames of format %s (%ux%u)",
				     zoz_source_get_name(source), get_video_format_name(frame->format), frame->width,
				     frame->height);
			sv->warned = true;
		}
	}
	if (!stored) {
		pthread_mutex_unlock(&sv->producer_mutex);
		if (release)
			release(opaque);
		return;
	}

	struct video_frame incoming = sv->staging;
	if (borrow) {
		memset(&incoming, 0, sizeof(incoming));
		memcpy(incoming.data, frame->data, sizeof(incoming.data));
		memcpy(incoming.linesize, frame->linesize, sizeof(incoming.linesize));
	}

	/* The new frame becomes the newest (still in its own format: it is converted once, straight into the texture
	 * when drawn); a copied previous one is reused for the next copy, a borrowed one is given back. */
	pthread_mutex_lock(&sv->mutex);
	struct video_frame old_frame = sv->frame;
	struct video_scale_info old_info = sv->info;
	video_scaler_t *old_scaler = sv->scaler;
	void (*old_release)(void *) = sv->frame_release;
	void *old_opaque = sv->frame_opaque;
	sv->frame = incoming;
	sv->info = sv->staging_info;
	sv->scaler = sv->staging_scaler;
	sv->frame_release = borrow ? release : NULL;
	sv->frame_opaque = borrow ? opaque : NULL;
	sv->timestamp = frame->timestamp;
	sv->flip = frame->flip;
	sv->dirty = true;
	sv->direct_shows = 0;
	pthread_mutex_unlock(&sv->mutex);

	if (old_release)
		memset(&old_frame, 0, sizeof(old_frame));
	if (borrow)
		video_frame_free(&old_frame);
	sv->staging = old_frame;
	sv->staging_info = old_info;
	sv->staging_scaler = old_scaler;
	os_atomic_store_long(&sv->size_cx, (long)frame->width);
	os_atomic_store_long(&sv->size_cy, (long)frame->height);
	pthread_mutex_unlock(&sv->producer_mutex);

	if (release && !borrow)
		release(opaque);
	if (old_release)
		old_release(old_opaque);
}

void zoz_source_output_video2(zoz_source_t *source, const struct zoz_source_frame2 *frame)
{
	output_video(source, frame, NULL, NULL);
}

void zoz_source_output_video_ref(zoz_source_t *source, const struct zoz_source_frame2 *frame,
				 void (*release)(void *opaque), void *opaque)
{
	output_video(source, frame, release, opaque);
}

bool zoz_source_video_get_async_size(const zoz_source_t *source, uint32_t *cx, uint32_t *cy)
{
	struct zoz_source_video *sv = source ? __atomic_load_n(&source->video, __ATOMIC_ACQUIRE) : NULL;
	uint32_t width = sv ? (uint32_t)os_atomic_load_long(&sv->size_cx) : 0;
	uint32_t height = sv ? (uint32_t)os_atomic_load_long(&sv->size_cy) : 0;

	if (cx)
		*cx = width;
	if (cy)
		*cy = height;
	return width && height;
}

static bool frame_has_alpha(enum video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_RGBA:
	case VIDEO_FORMAT_BGRA:
	case VIDEO_FORMAT_I40A:
	case VIDEO_FORMAT_I42A:
	case VIDEO_FORMAT_YUVA:
	case VIDEO_FORMAT_AYUV:
	case VIDEO_FORMAT_YA2L:
		return true;
	default:
		return false;
	}
}

/* Turns the newest frame into the texture's BGRA pixels; graphics thread, sv->mutex held. */
static void convert_into_texture(struct zoz_source_video *sv)
{
	uint32_t cx = sv->info.width, cy = sv->info.height;
	if (!sv->scaler) {
		gs_texture_upload_bgra(sv->texture, sv->frame.data[0], sv->frame.linesize[0], sv->flip);
		return;
	}

	/* A SIMD conversion writes straight into the texture's rows; the plain one does not flip, so it goes through a
	 * buffer. */
	uint8_t *pixels;
	uint32_t linesize;
	if (video_scaler_fast(sv->scaler) && !sv->flip && !video_scaler_reference_forced() &&
	    gs_texture_map(sv->texture, &pixels, &linesize)) {
		uint8_t *out[MAX_AV_PLANES] = {pixels};
		uint32_t out_linesize[MAX_AV_PLANES] = {linesize};
		video_scaler_scale(sv->scaler, out, out_linesize, (const uint8_t *const *)sv->frame.data,
				   sv->frame.linesize, false);
		gs_texture_unmap(sv->texture);
		return;
	}

	size_t row = (size_t)cx * 4;
	size_t needed = row * cy + 64;
	if (sv->convert_size < needed) {
		bfree(sv->convert_buf);
		sv->convert_buf = bmalloc(needed);
		sv->convert_size = needed;
	}
	uint8_t *out[MAX_AV_PLANES] = {sv->convert_buf};
	uint32_t out_linesize[MAX_AV_PLANES] = {(uint32_t)row};
	if (video_scaler_scale(sv->scaler, out, out_linesize, (const uint8_t *const *)sv->frame.data,
			       sv->frame.linesize, false))
		gs_texture_upload_bgra(sv->texture, sv->convert_buf, (uint32_t)row, sv->flip);
}

/* Draws the texture at its size with the default effect, inside a caller's pass of it or in a pass of its own. */
static void draw_texture(gs_texture_t *tex)
{
	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	uint32_t cx = gs_texture_get_width(tex), cy = gs_texture_get_height(tex);

	if (gs_effect_get_current_technique(effect)) {
		gs_effect_set_texture(image, tex);
		gs_draw_sprite(tex, 0, cx, cy);
		return;
	}

	gs_effect_set_texture(image, tex);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(tex, 0, cx, cy);
	gs_effect_set_texture(image, NULL);
}

/* Brings the texture of the newest frame up to date and reports whether it is wrapped around the frame's own memory
 * (valid only while sv->mutex is held); graphics thread, sv->mutex held. */
static bool prepare_texture(struct zoz_source_video *sv)
{
	/* An upright BGRA or BGRX frame is drawn from its own memory, kept from the producer until the draw is done
	 * (BGRX as an opaque picture: its fourth bytes are never read). */
	if (sv->frame.data[0] && !sv->scaler && !sv->flip && !video_scaler_reference_forced()) {
		if (!sv->texture || sv->wrapped != sv->frame.data[0] || sv->dirty) {
			gs_texture_destroy(sv->texture);
			sv->texture = gs_texture_wrap_pixels(sv->info.width, sv->info.height,
							     frame_has_alpha(sv->info.format) ? GS_BGRA : GS_BGRX,
							     sv->frame.data[0], sv->frame.linesize[0]);
			sv->wrapped = sv->texture ? sv->frame.data[0] : NULL;
			sv->dirty = false;
		}
		sv->texture_idle = 0;
		return true;
	}
	if (sv->wrapped) {
		gs_texture_destroy(sv->texture);
		sv->texture = NULL;
		sv->wrapped = NULL;
		sv->dirty = true;
	}
	if (sv->dirty && sv->frame.data[0]) {
		uint32_t cx = sv->info.width, cy = sv->info.height;
		/* Frames without alpha make an opaque texture, which the renderer copies instead of blending. */
		enum gs_color_format format = frame_has_alpha(sv->info.format) ? GS_BGRA : GS_BGRX;
		if (!sv->texture || gs_texture_get_width(sv->texture) != cx ||
		    gs_texture_get_height(sv->texture) != cy || gs_texture_get_color_format(sv->texture) != format) {
			gs_texture_destroy(sv->texture);
			sv->texture = gs_texture_create(cx, cy, format, 1, NULL, GS_DYNAMIC);
		}
		if (sv->texture)
			convert_into_texture(sv);
		sv->dirty = false;
	}
	sv->texture_idle = 0;
	return false;
}

/* A frame without alpha that the SIMD rows convert, drawn where the draw would be a plain copy (1:1 on whole pixels
 * inside the target, a blend that keeps it): converted straight into the render target, one pass instead of a
 * conversion into the texture and a copy of that. Its texture is left as it was. A frame drawn again goes this way
 * once more (a clip's frame that came a little late is shown twice, which costs about what a copy does); from its
 * third draw on it goes through the texture, converted once and then copied from while the source shows no new
 * frame. Graphics thread, sv->mutex held. */
#define MAX_DIRECT_SHOWS 2

/* A newest frame, upright and without alpha, that the SIMD rows may convert straight into what it is drawn on. */
static bool converts_straight(const struct zoz_source_video *sv)
{
	return sv->frame.data[0] && !sv->flip && !video_scaler_reference_forced() && !frame_has_alpha(sv->info.format);
}

static bool convert_into_target(struct zoz_source_video *sv)
{
	if (!converts_straight(sv) || !sv->dirty || sv->direct_shows >= MAX_DIRECT_SHOWS ||
	    !video_scaler_fast(sv->scaler))
		return false;
	uint32_t linesize = 0;
	uint8_t *pixels = gs_opaque_copy_target(sv->info.width, sv->info.height, &linesize);
	if (!pixels)
		return false;
	uint8_t *out[MAX_AV_PLANES] = {pixels};
	uint32_t out_linesize[MAX_AV_PLANES] = {linesize};
	video_scaler_scale(sv->scaler, out, out_linesize, (const uint8_t *const *)sv->frame.data, sv->frame.linesize,
			   false);
	sv->direct_shows++;
	zoz_source_video_texture_unused(sv);
	return true;
}

/* Rows converted and run through a kernel at a time: a band of a 1080p picture stays in the processor's cache. */
#define BAND_ROWS 16

static bool draws_in_bands(const struct zoz_source_video *sv)
{
	return converts_straight(sv) && video_scaler_has_rows(sv->scaler);
}

bool zoz_source_video_draws_in_bands(zoz_source_t *source)
{
	struct zoz_source_video *sv = source ? source_video(source, false) : NULL;
	if (!sv)
		return false;
	pthread_mutex_lock(&sv->mutex);
	bool bands = draws_in_bands(sv);
	pthread_mutex_unlock(&sv->mutex);
	return bands;
}

bool zoz_source_video_draw_through(zoz_source_t *source, gs_effect_t *effect, uint32_t width, uint32_t height)
{
	struct zoz_source_video *sv = source ? source_video(source, false) : NULL;
	if (!sv)
		return false;
	pthread_mutex_lock(&sv->mutex);
	struct gs_kernel_copy copy;
	uint32_t cx = sv->info.width, cy = sv->info.height;
	size_t row = (size_t)cx * 4, needed = row * BAND_ROWS;
	bool drawn = draws_in_bands(sv) && (!width || width == cx) && (!height || height == cy) &&
		     gs_kernel_copy_target(effect, cx, cy, &copy);
	if (drawn && sv->band_size < needed) {
		bfree(sv->band_buf);
		sv->band_buf = bmalloc(needed);
		sv->band_size = needed;
	}
	for (uint32_t y = 0; drawn && y < cy; y += BAND_ROWS) {
		uint8_t *out[MAX_AV_PLANES] = {sv->band_buf};
		uint32_t out_linesize[MAX_AV_PLANES] = {(uint32_t)row};
		uint32_t rows = cy - y < BAND_ROWS ? cy - y : BAND_ROWS;
		/* Checked before the first band: a converter that works in bands takes every one. */
		video_scaler_scale_rows(sv->scaler, out, out_linesize, (const uint8_t *const *)sv->frame.data,
					sv->frame.linesize, y, rows);
		gs_kernel_copy_rows(&copy, y, rows, sv->band_buf, (uint32_t)row);
	}
	if (drawn)
		zoz_source_video_texture_unused(sv);
	pthread_mutex_unlock(&sv->mutex);
	return drawn;
}

void zoz_source_video_render_async(zoz_source_t *source)
{
	struct zoz_source_video *sv = source ? source_video(source, false) : NULL;
	if (!sv)
		return;

	pthread_mutex_lock(&sv->mutex);
	if (convert_into_target(sv)) {
		pthread_mutex_unlock(&sv->mutex);
		return;
	}
	bool wrapped = prepare_texture(sv);
	if (wrapped && sv->texture)
		draw_texture(sv->texture);
	pthread_mutex_unlock(&sv->mutex);

	if (!wrapped && sv->texture)
		draw_texture(sv->texture);
}

gs_texture_t *zoz_source_video_async_texture(zoz_source_t *source)
{
	struct zoz_source_video *sv = source ? source_video(source, false) : NULL;
	if (!sv)
		return NULL;
	pthread_mutex_lock(&sv->mutex);
	bool wrapped = prepare_texture(sv);
	gs_texture_t *texture = wrapped ? NULL : sv->texture;
	pthread_mutex_unlock(&sv->mutex);
	return texture;
}

void zoz_source_video_texture_unused(struct zoz_source_video *sv)
{
	if (!sv->texture || ++sv->texture_idle < IDLE_TEXTURE_FRAMES)
		return;
	gs_texture_destroy(sv->texture);
	sv->texture = NULL;
	sv->wrapped = NULL;
	bfree(sv->convert_buf);
	sv->convert_buf = NULL;
	sv->convert_size = 0;
	/* The next draw converts the newest frame again. */
	sv->dirty = true;
	sv->texture_idle = 0;
}

void zoz_source_video_free(zoz_source_t *source)
{
	if (!source)
		return;
	struct zoz_source_video *sv = __atomic_exchange_n(&source->video, NULL, __ATOMIC_ACQ_REL);
	if (!sv)
		return;

	if (sv->texture) {
		zoz_enter_graphics();
		gs_texture_destroy(sv->texture);
		zoz_leave_graphics();
	}
	video_scaler_destroy(sv->scaler);
	video_scaler_destroy(sv->staging_scaler);
	if (sv->frame_release)
		sv->frame_release(sv->frame_opaque);
	else
		video_frame_free(&sv->frame);
	video_frame_free(&sv->staging);
	bfree(sv->convert_buf);
	bfree(sv->band_buf);
	pthread_mutex_destroy(&sv->producer_mutex);
	pthread_mutex_destroy(&sv->mutex);
	bfree(sv);
}
