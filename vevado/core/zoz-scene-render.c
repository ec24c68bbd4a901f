#include "core/scene-internal.h"
#include "core/video-internal.h"
#include "media/video-420.h"
#include "media/video-convert.h"
#include "media/video-io-internal.h"
#include "graphics/graphics-internal.h"
#include "zoz-video.h"

#include <math.h>
#include <string.h>

/* Drawing a scene: visible items bottom first, each through its draw transform. An item that is cropped or
 * has a scale filter is first rendered at its source size into its own texture, then drawn from there. */

struct scene_item_render {
	gs_texrender_t *texrender;
	gs_samplerstate_t *sampler;
	enum zoz_scale_type sampler_filter;
	/* The item's picture worked out for blending into the output's frame; kept while the picture and its place
	 * stay the same. */
	struct video_blend_plan *plan;
	uint64_t plan_generation; /* of the texture the plan was made from */
	/* How the item goes into the output's frame this frame, and the frame scaled to its place when it is taken as
	 * it is (an opaque 4:2:0 video drawn at another size). */
	enum native_way { NATIVE_PICTURE, NATIVE_VIDEO } native_way;
	struct video_frame scaled;
	enum video_format scaled_format;
	uint32_t scaled_cx, scaled_cy;
};

enum gs_sample_filter zoz_scale_sample_filter(enum zoz_scale_type type)
{
	switch (type) {
	case ZOZ_SCALE_POINT:
		return GS_FILTER_POINT;
	case ZOZ_SCALE_BICUBIC:
		return GS_FILTER_BICUBIC;
	case ZOZ_SCALE_LANCZOS:
		return GS_FILTER_LANCZOS;
	case ZOZ_SCALE_AREA:
		return GS_FILTER_AREA;
	case ZOZ_SCALE_BILINEAR:
	case ZOZ_SCALE_DISABLE:
	default:
		return GS_FILTER_LINEAR;
	}
}

static struct scene_item_render *render_data(struct zoz_scene_item *item)
{
	if (!item->render)
		item->render = bzalloc(sizeof(*item->render));
	struct scene_item_render *rd = item->render;
	return rd;
}

void scene_item_free_render_data(struct zoz_scene_item *item)
{
	struct scene_item_render *rd = item->render;
	if (!rd)
		return;
	item->render = NULL;

	bool entered = false;
	if (!gs_get_context() && zoz_get_graphics()) {
		zoz_enter_graphics();
		entered = true;
	}
	gs_texrender_destroy(rd->texrender);
	gs_samplerstate_destroy(rd->sampler);
	if (entered)
		zoz_leave_graphics();
	video_blend_plan_destroy(rd->plan);
	video_frame_free(&rd->scaled);
	bfree(rd);
}

bool scene_item_holds_picture(const struct zoz_scene_item *item)
{
	const struct scene_item_render *rd = item->render;
	return rd && (rd->texrender || rd->plan);
}

static gs_samplerstate_t *item_sampler(struct scene_item_render *rd, enum zoz_scale_type filter)
{
	if (rd->sampler && rd->sampler_filter == filter)
		return rd->sampler;
	gs_samplerstate_destroy(rd->sampler);
	struct gs_sampler_info info = {
		.filter = zoz_scale_sample_filter(filter),
		.address_u = GS_ADDRESS_CLAMP,
		.address_v = GS_ADDRESS_CLAMP,
		.address_w = GS_ADDRESS_CLAMP,
		.max_anisotropy = 1,
	};
	rd->sampler = gs_samplerstate_create(&info);
	rd->sampler_filter = filter;
	return rd->sampler;
}

/* Renders `source` at cx x cy into the item's texture; NULL when nothing could be rendered. */
static gs_texture_t *render_to_texture(struct zoz_scene_item *item, zoz_source_t *source, uint32_t cx, uint32_t cy)
{
	struct scene_item_render *rd = render_data(item);
	if (!rd->texrender) {
		rd->texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
		/* Most items draw the same picture frame after frame (a still image, a text that did not change). */
		gs_texrender_set_repeat_skip(rd->texrender, true);
	}
	if (!rd->texrender)
		return NULL;

	gs_texrender_reset(rd->texrender);
	if (!gs_texrender_begin(rd->texrender, cx, cy))
		return NULL;

	struct vec4 clear;
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_blend_state_push();
	gs_reset_blend_state();
	zoz_source_video_render(source);
	gs_blend_state_pop();
	gs_texrender_end(rd->texrender);

	return gs_texrender_get_texture(rd->texrender);
}

static bool item_shown(const struct zoz_scene_item *item)
{
	return item->visible || item->running_transition;
}

/* Brings a shown item's canvas placement and transform up to date before it is drawn; lock held. */
static void prepare_item(struct zoz_scene_item *item)
{
	scene_item_sync_canvas(item);
	if (item->defer_update <= 0 && scene_item_size_changed(item))
		scene_item_update_transform(item);
}

/* The crop the item is drawn with, in whole pixels (left, top, right, bottom); false when nothing is left. */
static bool item_crop(const struct zoz_scene_item *item, uint32_t crop[4])
{
	for (int i = 0; i < 4; i++)
		crop[i] = (uint32_t)lroundf(item->draw_crop[i]);
	return item->last_cx && item->last_cy && crop[0] + crop[2] < item->last_cx && crop[1] + crop[3] < item->last_cy;
}

static void render_item(struct zoz_scene_item *item)
{
	zoz_source_t *source = item->running_transition ? item->running_transition : item->source;
	uint32_t cx = item->last_cx, cy = item->last_cy;
	uint32_t crop[4];
	if (!item_crop(item, crop))
		return;
	uint32_t left = crop[0], top = crop[1], right = crop[2], bottom = crop[3];

	bool cropped = left || top || right || bottom;
	bool filtered = item->scale_filter != ZOZ_SCALE_DISABLE;

	gs_blend_state_push();
	gs_set_blend_mode((enum gs_blend_mode)item->blend_type);
	bool previous_srgb = gs_get_linear_srgb();
	if (item->blend_method == ZOZ_BLEND_METHOD_SRGB_OFF)
		gs_set_linear_srgb(false);

	gs_matrix_push();
	gs_matrix_mul(&item->draw_transform);

	if (!cropped && !filtered) {
		zoz_source_video_render(source);
	} else {
		gs_texture_t *tex = render_to_texture(item, source, cx, cy);
		gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
		gs_eparam_t *image = effect ? gs_effect_get_param_by_name(effect, "image") : NULL;
		if (tex && image) {
			gs_effect_set_texture(image, tex);
			gs_effect_set_next_sampler(image, item_sampler(render_data(item), item->scale_filter));
			/* The texture holds premultiplied pixels. */
			gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
			while (gs_effect_loop(effect, "Draw")) {
				gs_matrix_push();
				gs_matrix_translate3f((float)left, (float)top, 0.0f);
				gs_draw_sprite_subregion(tex, 0, left, top, cx - left - right, cy - top - bottom);
				gs_matrix_pop();
			}
		}
	}

	gs_matrix_pop();
	gs_set_linear_srgb(previous_srgb);
	gs_blend_state_pop();
}

void scene_video_render(void *data, gs_effect_t *effect)
{
	struct zoz_scene *scene = data;
	UNUSED_PARAMETER(effect);

	/* The whole scene is drawn under the lock: an atomic update is seen entirely or not at all. */
	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		if (!item_shown(item))
			continue;
		prepare_item(item);
		render_item(item);
	}
	scene_unlock();
}

/* ---- drawing the program straight into the output's frame ---- */

/* An item of some size drawn with normal blending and no transition of its own running. */
static bool item_blends_normally(const struct zoz_scene_item *item)
{
	return !item->running_transition && item->blend_type == ZOZ_BLEND_NORMAL &&
	       item->blend_method == ZOZ_BLEND_METHOD_DEFAULT && item->last_cx && item->last_cy;
}

static bool whole(float v, int *out)
{
	float r = roundf(v);
	if (!(fabsf(v - r) <= 1e-3f) || fabsf(r) > 1e6f)
		return false;
	*out = (int)r;
	return true;
}

/* The item's whole-pixel offset when it is drawn unscaled and unrotated with normal blending. */
static bool item_drawn_as_is(const struct zoz_scene_item *item, int *x, int *y)
{
	const struct matrix4 *m = &item->draw_transform;
	if (!item_blends_normally(item) || m->x.x != 1.0f || m->x.y != 0.0f || m->y.x != 0.0f || m->y.y != 1.0f)
		return false;
	return whole(m->t.x, x) && whole(m->t.y, y);
}

/* Where the cropped picture of an item drawn upright and unmirrored lands, when all four edges fall on whole pixels:
 * the offset and size in output pixels. */
static bool item_place(const struct zoz_scene_item *item, const uint32_t crop[4], int *x, int *y, uint32_t *w,
		       uint32_t *h)
{
	const struct matrix4 *m = &item->draw_transform;
	if (m->x.y != 0.0f || m->y.x != 0.0f || !(m->x.x > 0.0f) || !(m->y.y > 0.0f))
		return false;
	int left, top, right, bottom;
	if (!whole(m->t.x + m->x.x * (float)crop[0], &left) || !whole(m->t.y + m->y.y * (float)crop[1], &top) ||
	    !whole(m->t.x + m->x.x * (float)(item->last_cx - crop[2]), &right) ||
	    !whole(m->t.y + m->y.y * (float)(item->last_cy - crop[3]), &bottom) || right <= left || bottom <= top)
		return false;
	*x = left;
	*y = top;
	*w = (uint32_t)(right - left);
	*h = (uint32_t)(bottom - top);
	return true;
}

/* An item whose source is async video drawn with normal blending and nothing between its frames and the scene. */
static bool item_shows_async_video(const struct zoz_scene_item *item)
{
	zoz_source_t *source = item->source;
	return item_blends_normally(item) &&
	       (source->info.output_flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO &&
	       !zoz_source_filters_draw(source);
}

/* The newest frame is opaque 4:2:0 in the output's colour space and range, upright; sv->mutex held. */
static bool frame_is_opaque_420(const struct zoz_source_video *sv, const struct video_scale_info *out)
{
	const struct video_scale_info *in = &sv->info;
	return sv->frame.data[0] && !sv->flip && video_420_format(in->format) &&
	       video_colorspace_resolve(in->colorspace) == video_colorspace_resolve(out->colorspace) &&
	       video_range_resolve(in->range) == video_range_resolve(out->range);
}

static bool frame_fits(const struct zoz_source_video *sv, const struct video_scale_info *out)
{
	return frame_is_opaque_420(sv, out) && sv->info.width == out->width && sv->info.height == out->height;
}

/* The video item's newest frame goes into the output's frame as it is (copied, or scaled to its place), without a
 * picture in RGB: an opaque 4:2:0 frame of the size the item was laid out for, cropped at even offsets. */
static bool video_item_direct(const struct zoz_scene_item *item, const struct video_scale_info *out)
{
	uint32_t crop[4];
	int x, y;
	uint32_t w, h;
	if (!item_shows_async_video(item) || !item_crop(item, crop) || (crop[0] & 1) || (crop[1] & 1) ||
	    !item_place(item, crop, &x, &y, &w, &h))
		return false;
	struct zoz_source_video *sv = __atomic_load_n(&item->source->video, __ATOMIC_ACQUIRE);
	if (!sv)
		return false;
	pthread_mutex_lock(&sv->mutex);
	bool fits = frame_is_opaque_420(sv, out) && sv->info.width == item->last_cx && sv->info.height == item->last_cy;
	pthread_mutex_unlock(&sv->mutex);
	return fits;
}

static enum video_scale_type video_scale_of(enum zoz_scale_type type)
{
	switch (type) {
	case ZOZ_SCALE_POINT:
		return VIDEO_SCALE_POINT;
	case ZOZ_SCALE_DISABLE:
	case ZOZ_SCALE_BILINEAR:
		return VIDEO_SCALE_BILINEAR;
	default:
		return VIDEO_SCALE_AREA;
	}
}

/* Puts the video item's newest frame into the output's frame (chosen by video_item_direct; should the frame have
 * changed kind since, the item is left out of this one frame). */
static void place_video_item(struct zoz_scene_item *item, const struct video_scale_info *out, struct video_frame *frame)
{
	struct scene_item_render *rd = render_data(item);
	uint32_t crop[4];
	int x, y;
	uint32_t w, h;
	struct zoz_source_video *sv = __atomic_load_n(&item->source->video, __ATOMIC_ACQUIRE);
	if (!sv || !item_crop(item, crop) || !item_place(item, crop, &x, &y, &w, &h))
		return;

	pthread_mutex_lock(&sv->mutex);
	if (!frame_is_opaque_420(sv, out) || sv->info.width != item->last_cx || sv->info.height != item->last_cy) {
		pthread_mutex_unlock(&sv->mutex);
		return;
	}
	/* The cropped picture: the crop's left and top are even, so chroma starts at whole samples. */
	struct video_420 pic = {sv->info.format, item->last_cx - crop[0] - crop[2], item->last_cy - crop[1] - crop[3]};
	bool nv12 = sv->info.format == VIDEO_FORMAT_NV12;
	for (int p = 0; p < (nv12 ? 2 : 3); p++) {
		uint32_t cx = p ? crop[0] / 2 * (nv12 ? 2 : 1) : crop[0], cy = p ? crop[1] / 2 : crop[1];
		pic.data[p] = sv->frame.data[p] + (size_t)cy * sv->frame.linesize[p] + cx;
		pic.linesize[p] = sv->frame.linesize[p];
	}
	if (pic.width != w || pic.height != h) {
		if (!rd->scaled.data[0] || rd->scaled_format != pic.format || rd->scaled_cx != w ||
		    rd->scaled_cy != h) {
			video_frame_free(&rd->scaled);
			if (!video_frame_init(&rd->scaled, pic.format, w, h)) {
				pthread_mutex_unlock(&sv->mutex);
				return;
			}
			rd->scaled_format = pic.format;
			rd->scaled_cx = w;
			rd->scaled_cy = h;
		}
		video_420_scale(&pic, rd->scaled.data, rd->scaled.linesize, w, h, video_scale_of(item->scale_filter));
		pic = (struct video_420){pic.format, w, h};
		for (int p = 0; p < 3; p++) {
			pic.data[p] = rd->scaled.data[p];
			pic.linesize[p] = rd->scaled.linesize[p];
		}
	} else if (rd->scaled.data[0]) {
		video_frame_free(&rd->scaled);
	}
	video_420_place(frame, out->format, out->width, out->height, &pic, x, y);
	zoz_source_video_texture_unused(sv);
	pthread_mutex_unlock(&sv->mutex);

	/* What the picture way kept is not needed while the item goes this way. */
	video_blend_plan_destroy(rd->plan);
	rd->plan = NULL;
	if (rd->texrender) {
		gs_texrender_destroy(rd->texrender);
		rd->texrender = NULL;
	}
}

/* Blends the item's picture, rendered into its texture, into the output's frame through its kept plan. */
static void blend_picture_item(struct zoz_scene_item *item, const struct video_scale_info *out,
			       struct video_frame *frame)
{
	int x = 0, y = 0;
	item_drawn_as_is(item, &x, &y);
	uint32_t cx = item->last_cx, cy = item->last_cy;
	uint32_t crop[4];
	if (!item_crop(item, crop))
		return;
	uint32_t left = crop[0], top = crop[1], right = crop[2], bottom_crop = crop[3];
	gs_texture_t *tex = render_to_texture(item, item->source, cx, cy);
	struct scene_item_render *rd = render_data(item);
	int bx = x + (int)left, by = y + (int)top;
	uint32_t bw = cx - left - right, bh = cy - top - bottom_crop;
	if (!tex) {
		video_blend_plan_destroy(rd->plan);
		rd->plan = NULL;
		return;
	}
	uint64_t generation = gs_texture_get_generation(tex);
	if (!generation || generation != rd->plan_generation ||
	    !video_blend_plan_matches(rd->plan, out, bx, by, bw, bh)) {
		uint32_t linesize = 0;
		const uint8_t *pixels = gs_texture_read_pixels(tex, &linesize);
		video_blend_plan_destroy(rd->plan);
		rd->plan = pixels ? video_blend_plan_create(out, pixels + (size_t)top * linesize + (size_t)left * 4,
							    linesize, bx, by, bw, bh)
				  : NULL;
		rd->plan_generation = generation;
	}
	video_blend_plan_apply(rd->plan, frame);
}

/* A scaler from the newest frame's format to the output's when they differ; sv->mutex held. */
static bool prepare_copy(struct zoz_native_target *target, const struct zoz_source_video *sv)
{
	if (sv->info.format == target->info.format)
		return true;
	if (target->scaler && memcmp(&target->scaler_src, &sv->info, sizeof(sv->info)) == 0)
		return true;
	video_scaler_destroy(target->scaler);
	target->scaler = NULL;
	if (video_scaler_create(&target->scaler, &target->info, &sv->info, VIDEO_SCALE_POINT) != VIDEO_SCALER_SUCCESS) {
		target->scaler = NULL;
		return false;
	}
	target->scaler_src = sv->info;
	return true;
}

/* Copies the newest frame into the output's; sv->mutex held, prepare_copy done. */
static void copy_frame(struct zoz_native_target *target, const struct zoz_source_video *sv, struct video_frame *out)
{
	if (sv->info.format == target->info.format)
		video_frame_copy(out, &sv->frame, sv->info.format, sv->info.height);
	else
		video_scaler_scale(target->scaler, out->data, out->linesize, (const uint8_t *const *)sv->frame.data,
				   sv->frame.linesize, false);
}

bool zoz_scene_render_native(zoz_source_t *program, struct zoz_native_target *target)
{
	struct zoz_scene *scene = (struct zoz_scene *)zoz_scene_from_source(program);
	if (!scene || !(program->info.output_flags & ZOZ_SOURCE_VIDEO) || zoz_source_filters_draw(program))
		return false;

	bool handled = false;
	scene_lock();
	struct zoz_scene_item *bottom = NULL;
	size_t first = 0;
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		if (!item_shown(item))
			continue;
		prepare_item(item);
		int x, y;
		if (!bottom) {
			bottom = item;
			first = i + 1;
			if (!item_drawn_as_is(item, &x, &y) || x || y || item->last_cx != target->info.width ||
			    item->last_cy != target->info.height)
				goto out;
			continue;
		}
		struct scene_item_render *rd = render_data(item);
		if (video_item_direct(item, &target->info))
			rd->native_way = NATIVE_VIDEO;
		else if (item_drawn_as_is(item, &x, &y))
			rd->native_way = NATIVE_PICTURE;
		else
			goto out;
	}

	zoz_source_t *source = bottom ? bottom->source : NULL;
	struct zoz_source_video *sv = source ? __atomic_load_n(&source->video, __ATOMIC_ACQUIRE) : NULL;
	if (!sv || !item_shows_async_video(bottom) || bottom->draw_crop[0] != 0.0f || bottom->draw_crop[1] != 0.0f ||
	    bottom->draw_crop[2] != 0.0f || bottom->draw_crop[3] != 0.0f)
		goto out;

	struct video_frame frame;
	pthread_mutex_lock(&sv->mutex);
	if (!frame_fits(sv, &target->info) || !prepare_copy(target, sv)) {
		pthread_mutex_unlock(&sv->mutex);
		goto out;
	}
	handled = true;
	if (!video_output_lock_native_frame(target->video, &frame, target->timestamp)) {
		pthread_mutex_unlock(&sv->mutex);
		goto out;
	}
	copy_frame(target, sv, &frame);
	zoz_source_video_texture_unused(sv);
	pthread_mutex_unlock(&sv->mutex);

	for (size_t i = first; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		if (!item_shown(item))
			continue;
		if (render_data(item)->native_way == NATIVE_VIDEO)
			place_video_item(item, &target->info, &frame);
		else
			blend_picture_item(item, &target->info, &frame);
	}
	zoz_native_frame_written(target, &frame);
	video_output_unlock_native_frame(target->video);

out:
	scene_unlock();
	return handled;
}
