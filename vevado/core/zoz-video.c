#include "core/transition-internal.h"
#include "core/video-internal.h"
#include "graphics/graphics-internal.h"
#include "media/video-420.h"
#include "media/video-io-internal.h"
#include "util/platform.h"

#include <sched.h>
#include <string.h>

#define MAX_VIDEO_SIZE 16384
/* Sleeps longer than this wait on the stop event first, so a slow frame rate does not delay stopping. */
#define MAX_PLAIN_SLEEP_NS 20000000ULL
/* Sizes at which displays may show the output frame in place of the canvas at once (the preview, the program view
 * and a projector or two), and the frames a size may go unasked before its picture is dropped. */
#define MAX_CANVAS_COPIES 4
#define CANVAS_COPY_IDLE_FRAMES 30

/* While frames go straight into the output the canvas is not drawn; a display that shows it is shown the output frame
 * instead, made into a BGRA picture of the size the display draws it at (what viewers get, for far less than drawing
 * the canvas and scaling it down). Render thread only. */
struct canvas_copy {
	uint32_t cx, cy; /* 0: slot unused */
	uint32_t idle;   /* frames since a display last drew at this size */
	bool valid;      /* holds the output of a frame drawn since the canvas was last drawn */
	gs_texture_t *texture;
	struct video_420_picture *picture;
};

struct video_core {
	/* Serialises reset and shutdown. */
	pthread_mutex_t reset_mutex;

	graphics_t *volatile graphics;
	video_t *volatile video;
	gs_texture_t *canvas; /* base size; drawn and read on the render thread or under the graphics context */
	/* When the output is smaller or larger than the canvas: the picture at the output's size, made on the render
	 * thread, which the output converts straight from (NULL when the output's thread scales a copy instead). The
	 * scene is drawn straight at that size (each item sampled once) unless the output keeps hard pixels or
	 * something draws onto the canvas; then the canvas is scaled into it with the output's filter. */
	gs_texture_t *scaled_canvas;
	gs_samplerstate_t *scaled_sampler;
	bool draw_at_output_size;
	/* Render thread: the last frame drew the scene straight into scaled_canvas, which displays then show in place
	 * of the stale canvas. */
	bool scaled_shown;
	/* Render thread: the last frame went straight to the output and the canvas was not drawn; the canvas is drawn
	 * on demand when something reads it. */
	bool canvas_stale;
	/* Render thread: frames since the canvas was last drawn, and whether its memory was given back since. */
	uint32_t canvas_idle;
	bool canvas_discarded;
	struct zoz_native_target native;
	struct canvas_copy copies[MAX_CANVAS_COPIES];

	pthread_mutex_t info_mutex;
	struct zoz_video_info ovi;
	bool have_info;

	pthread_t thread;
	bool thread_started;
	volatile bool stop;
	os_event_t *stop_event;

	struct zoz_callback_list tick_callbacks;
	struct zoz_callback_list main_callbacks;

	/* Under info_mutex. */
	float sdr_white_level;
	float hdr_nominal_peak_level;

	volatile long total_frames;
	volatile long lagged_frames;
	volatile long native_frames;
	uint64_t average_frame_ns; /* atomic */
	uint64_t active_fps_bits;  /* atomic, a double */
	uint64_t frame_time;       /* atomic */
};

static struct video_core video_core;
static pthread_once_t video_core_once = PTHREAD_ONCE_INIT;

static _Thread_local bool is_video_thread = false;

/* Per thread: how deep zoz_enter_graphics is nested and which levels really entered a context (before the first
 * reset there is none to enter, and leave must then not leave one). */
static _Thread_local uint32_t graphics_depth = 0;
static _Thread_local uint64_t graphics_entered_mask = 0;

static void video_core_init(void)
{
	pthread_mutex_init_value(&video_core.reset_mutex);
	pthread_mutex_init_value(&video_core.info_mutex);
	zoz_callback_list_init(&video_core.tick_callbacks);
	zoz_callback_list_init(&video_core.main_callbacks);
	video_core.sdr_white_level = 300.0f;
	video_core.hdr_nominal_peak_level = 1000.0f;
}

static struct video_core *core(void)
{
	pthread_once(&video_core_once, video_core_init);
	return &video_core;
}

/* ---- callback lists ---- */

void zoz_callback_list_init(struct zoz_callback_list *list)
{
	pthread_mutex_init_recursive(&list->mutex);
	da_init(list->entries);
	list->running = 0;
}

void zoz_callback_list_free(struct zoz_callback_list *list)
{
	da_free(list->entries);
	pthread_mutex_destroy(&list->mutex);
}

void zoz_callback_list_clear(struct zoz_callback_list *list)
{
	pthread_mutex_lock(&list->mutex);
	if (list->running) {
		for (size_t i = 0; i < list->entries.num; i++)
			list->entries.array[i].removed = true;
	} else {
		da_free(list->entries);
	}
	pthread_mutex_unlock(&list->mutex);
}

void zoz_callback_list_add(struct zoz_callback_list *list, void (*func)(void), void *param)
{
	if (!func)
		return;
	struct zoz_callback_entry entry = {.func = func, .param = param};
	pthread_mutex_lock(&list->mutex);
	da_push_back(list->entries, &entry);
	pthread_mutex_unlock(&list->mutex);
}

void zoz_callback_list_remove(struct zoz_callback_list *list, void (*func)(void), void *param)
{
	pthread_mutex_lock(&list->mutex);
	for (size_t i = 0; i < list->entries.num; i++) {
		struct zoz_callback_entry *entry = &list->entries.array[i];
		if (entry->removed || entry->func != func || entry->param != param)
			continue;
		/* Holding the mutex while the list runs means the run is on this very thread. */
		if (list->running)
			entry->removed = true;
		else
			da_erase(list->entries, i);
		break;
	}
	pthread_mutex_unlock(&list->mutex);
}

void zoz_callback_list_begin(struct zoz_callback_list *list)
{
	pthread_mutex_lock(&list->mutex);
	list->running++;
}

bool zoz_callback_list_get(struct zoz_callback_list *list, size_t idx, void (**func)(void), void **param)
{
	if (idx >= list->entries.num)
		return false;
	struct zoz_callback_entry *entry = &list->entries.array[idx];
	*func = entry->removed ? NULL : entry->func;
	*param = entry->param;
	return true;
}

void zoz_callback_list_end(struct zoz_callback_list *list)
{
	if (--list->running == 0) {
		for (size_t i = list->entries.num; i > 0; i--) {
			if (list->entries.array[i - 1].removed)
				da_erase(list->entries, i - 1);
		}
	}
	pthread_mutex_unlock(&list->mutex);
}

/* ---- graphics ---- */

void zoz_enter_graphics(void)
{
	graphics_t *graphics = __atomic_load_n(&core()->graphics, __ATOMIC_ACQUIRE);

	if (graphics)
		gs_enter_context(graphics);
	if (graphics_depth < 64) {
		if (graphics)
			graphics_entered_mask |= 1ULL << graphics_depth;
		else
			graphics_entered_mask &= ~(1ULL << graphics_depth);
	}
	graphics_depth++;
}

void zoz_leave_graphics(void)
{
	if (!graphics_depth)
		return;
	graphics_depth--;

	bool entered = graphics_depth < 64 ? (graphics_entered_mask >> graphics_depth) & 1
					   : __atomic_load_n(&core()->graphics, __ATOMIC_ACQUIRE) != NULL;
	if (entered)
		gs_leave_context();
}

graphics_t *zoz_get_graphics(void)
{
	return __atomic_load_n(&core()->graphics, __ATOMIC_ACQUIRE);
}

gs_effect_t *zoz_get_base_effect(enum zoz_base_effect effect)
{
	return gs_get_base_effect((enum gs_base_effect)effect);
}

static void render_canvas(uint32_t cx, uint32_t cy);

/* Draws the canvas now when the last frame skipped it; render thread only (elsewhere the last drawn canvas is what
 * there is). The caller's target and drawing state are kept. */
static void refresh_stale_canvas(void)
{
	struct video_core *vc = core();
	if (!vc->canvas_stale || !is_video_thread || !vc->canvas)
		return;
	vc->canvas_stale = false;

	gs_texture_t *target = gs_get_render_target();
	gs_viewport_push();
	gs_projection_push();
	gs_matrix_push();
	gs_blend_state_push();
	render_canvas(gs_texture_get_width(vc->canvas), gs_texture_get_height(vc->canvas));
	gs_set_render_target(target, NULL);
	gs_blend_state_pop();
	gs_matrix_pop();
	gs_projection_pop();
	gs_viewport_pop();
}

gs_texture_t *zoz_get_main_texture(void)
{
	refresh_stale_canvas();
	return core()->canvas;
}

/* ---- the output frame in place of the canvas ---- */

static void canvas_copy_free(struct canvas_copy *copy)
{
	gs_texture_destroy(copy->texture);
	video_420_picture_destroy(copy->picture);
	memset(copy, 0, sizeof(*copy));
}

/* The copy a display drawing the canvas cx x cy pixels large uses, made if it is new; NULL when every slot is taken. */
static struct canvas_copy *canvas_copy_at(uint32_t cx, uint32_t cy)
{
	struct canvas_copy *free_slot = NULL;
	for (size_t i = 0; i < MAX_CANVAS_COPIES; i++) {
		struct canvas_copy *copy = &video_core.copies[i];
		if (copy->cx == cx && copy->cy == cy)
			return copy;
		if (!copy->cx && !free_slot)
			free_slot = copy;
	}
	if (free_slot) {
		free_slot->cx = cx;
		free_slot->cy = cy;
	}
	return free_slot;
}

/* Ages the copies at the start of a frame; those no display drew for a while go. Inside the graphics context. */
static void age_canvas_copies(bool canvas_drawn)
{
	for (size_t i = 0; i < MAX_CANVAS_COPIES; i++) {
		struct canvas_copy *copy = &video_core.copies[i];
		if (!copy->cx)
			continue;
		if (canvas_drawn)
			copy->valid = false;
		if (++copy->idle > CANVAS_COPY_IDLE_FRAMES)
			canvas_copy_free(copy);
	}
}

static void free_canvas_copies(void)
{
	for (size_t i = 0; i < MAX_CANVAS_COPIES; i++)
		canvas_copy_free(&video_core.copies[i]);
}

void zoz_native_frame_written(const struct zoz_native_target *target, const struct video_frame *frame)
{
	for (size_t i = 0; i < MAX_CANVAS_COPIES; i++) {
		struct canvas_copy *copy = &video_core.copies[i];
		if (!copy->cx)
			continue;
		if (!video_420_picture_matches(copy->picture, &target->info, copy->cx, copy->cy)) {
			video_420_picture_destroy(copy->picture);
			copy->picture = video_420_picture_create(&target->info, copy->cx, copy->cy);
		}
		if (!copy->texture)
			copy->texture = gs_texture_create(copy->cx, copy->cy, GS_BGRA, 1, NULL, GS_DYNAMIC);
		uint32_t linesize = 0;
		uint8_t *pixels = copy->texture ? gs_texture_get_pixels(copy->texture, &linesize) : NULL;
		copy->valid = copy->picture && pixels;
		if (copy->valid)
			video_420_picture_run(copy->picture, frame, pixels, linesize);
	}
}

/* What a display draws as the canvas right now: when the canvas was skipped for the output, the scene drawn at the
 * output's size or the output frame's picture at the size it is drawn at (once ready), else the canvas (drawn first
 * when it is stale). */
static gs_texture_t *canvas_to_draw(void)
{
	struct video_core *vc = core();
	if (!vc->canvas)
		return NULL;
	if (vc->canvas_stale && vc->scaled_shown)
		return vc->scaled_canvas;
	uint32_t cx, cy;
	if (is_video_thread &&
	    gs_quad_pixel_size(gs_texture_get_width(vc->canvas), gs_texture_get_height(vc->canvas), &cx, &cy)) {
		struct canvas_copy *copy = canvas_copy_at(cx, cy);
		if (copy) {
			copy->idle = 0;
			if (vc->canvas_stale && copy->valid)
				return copy->texture;
		}
	}
	refresh_stale_canvas();
	return vc->canvas;
}

static void draw_canvas(bool color_only)
{
	gs_texture_t *canvas = core()->canvas;
	gs_texture_t *tex = canvas_to_draw();
	if (!tex)
		return;

	gs_blend_state_push();
	if (color_only) {
		/* colour replaced, the target's alpha kept */
		gs_enable_blending(true);
		gs_blend_function_separate(GS_BLEND_ONE, GS_BLEND_ZERO, GS_BLEND_ZERO, GS_BLEND_ONE);
	} else {
		gs_enable_blending(false);
	}

	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture(image, tex);
	/* Over the canvas's own size whichever picture it is. */
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(tex, 0, gs_texture_get_width(canvas), gs_texture_get_height(canvas));
	gs_effect_set_texture(image, NULL);

	gs_blend_state_pop();
}

void zoz_render_main_texture(void)
{
	draw_canvas(false);
}

void zoz_render_main_texture_src_color_only(void)
{
	draw_canvas(true);
}

/* ---- info ---- */

bool zoz_get_video_info(struct zoz_video_info *ovi)
{
	struct video_core *vc = core();
	if (!ovi)
		return false;

	pthread_mutex_lock(&vc->info_mutex);
	bool have = vc->have_info;
	if (have)
		*ovi = vc->ovi;
	pthread_mutex_unlock(&vc->info_mutex);
	return have;
}

void zoz_set_video_levels(float sdr_white_level, float hdr_nominal_peak_level)
{
	struct video_core *vc = core();

	pthread_mutex_lock(&vc->reset_mutex);
	pthread_mutex_lock(&vc->info_mutex);
	if (sdr_white_level > 0.0f)
		vc->sdr_white_level = sdr_white_level;
	if (hdr_nominal_peak_level > 0.0f)
		vc->hdr_nominal_peak_level = hdr_nominal_peak_level;
	float sdr_white = vc->sdr_white_level, peak = vc->hdr_nominal_peak_level;
	pthread_mutex_unlock(&vc->info_mutex);

	video_output_set_hdr_levels(vc->video, sdr_white, peak);
	zoz_views_set_hdr_levels(sdr_white, peak);
	pthread_mutex_unlock(&vc->reset_mutex);
}

float zoz_get_video_sdr_white_level(void)
{
	struct video_core *vc = core();
	pthread_mutex_lock(&vc->info_mutex);
	float level = vc->sdr_white_level;
	pthread_mutex_unlock(&vc->info_mutex);
	return level;
}

float zoz_get_video_hdr_nominal_peak_level(void)
{
	struct video_core *vc = core();
	pthread_mutex_lock(&vc->info_mutex);
	float level = vc->hdr_nominal_peak_level;
	pthread_mutex_unlock(&vc->info_mutex);
	return level;
}

video_t *zoz_get_video(void)
{
	return __atomic_load_n(&core()->video, __ATOMIC_ACQUIRE);
}

bool zoz_video_active(void)
{
	return video_output_active(zoz_get_video());
}

double zoz_get_active_fps(void)
{
	uint64_t bits = __atomic_load_n(&core()->active_fps_bits, __ATOMIC_RELAXED);
	double fps;
	memcpy(&fps, &bits, sizeof(fps));
	return fps;
}

uint64_t zoz_get_average_frame_time_ns(void)
{
	return __atomic_load_n(&core()->average_frame_ns, __ATOMIC_RELAXED);
}

uint32_t zoz_get_total_frames(void)
{
	return (uint32_t)os_atomic_load_long(&core()->total_frames);
}

uint32_t zoz_get_lagged_frames(void)
{
	return (uint32_t)os_atomic_load_long(&core()->lagged_frames);
}

uint64_t zoz_get_video_frame_time(void)
{
	return __atomic_load_n(&core()->frame_time, __ATOMIC_RELAXED);
}

bool zoz_in_video_thread(void)
{
	return is_video_thread;
}

/* ---- tick and main-render callbacks ---- */

void zoz_add_tick_callback(void (*tick)(void *param, float seconds), void *param)
{
	zoz_callback_list_add(&core()->tick_callbacks, (void (*)(void))tick, param);
}

void zoz_remove_tick_callback(void (*tick)(void *param, float seconds), void *param)
{
	zoz_callback_list_remove(&core()->tick_callbacks, (void (*)(void))tick, param);
}

void zoz_add_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param)
{
	zoz_callback_list_add(&core()->main_callbacks, (void (*)(void))draw, param);
}

void zoz_remove_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param)
{
	zoz_callback_list_remove(&core()->main_callbacks, (void (*)(void))draw, param);
}

/* ---- output ---- */

static enum video_scale_type scale_kernel(enum zoz_scale_type type)
{
	switch (type) {
	case ZOZ_SCALE_DISABLE:
	case ZOZ_SCALE_POINT:
		return VIDEO_SCALE_POINT;
	case ZOZ_SCALE_BILINEAR:
		return VIDEO_SCALE_BILINEAR;
	case ZOZ_SCALE_LANCZOS:
		return VIDEO_SCALE_LANCZOS;
	case ZOZ_SCALE_AREA:
		return VIDEO_SCALE_AREA;
	case ZOZ_SCALE_BICUBIC:
	default:
		return VIDEO_SCALE_BICUBIC;
	}
}

/* Point scaling keeps the canvas's hard pixels, which drawing every item at the output's size would smooth; every
 * other filter is there to make a smooth smaller picture, which sampling each item once at that size gives without
 * the second resampling, as long as the output is at least half the canvas each way: below that, the items' own
 * two-tap samplers would skip canvas pixels that the output's filter weighs in, so the canvas is scaled instead. */
static bool draws_at_output_size(const struct zoz_video_info *ovi)
{
	return ovi->scale_type != ZOZ_SCALE_POINT && ovi->scale_type != ZOZ_SCALE_DISABLE &&
	       (uint64_t)ovi->output_width * 2 >= ovi->base_width &&
	       (uint64_t)ovi->output_height * 2 >= ovi->base_height;
}

/* The main output is made at its size on the render thread when it is 4:2:0 of another size than the canvas and
 * either the scene is drawn straight at that size or the canvas is scaled with a filter the compositor's vector loops
 * run (point, bilinear): that and a same-size conversion cost far less than copying the canvas and scaling it with
 * the general scaler on the output's thread. The compositor's bicubic, Lanczos and area filters are plain ones,
 * slower than that scaler, so a canvas they would scale keeps the output's own scaling, as does the reference
 * switch. */
static bool scales_on_render_thread(const struct zoz_video_info *ovi)
{
	return (ovi->output_width != ovi->base_width || ovi->output_height != ovi->base_height) &&
	       video_420_format(ovi->output_format) && !video_scaler_reference_forced() &&
	       (draws_at_output_size(ovi) || ovi->scale_type == ZOZ_SCALE_POINT ||
		ovi->scale_type == ZOZ_SCALE_BILINEAR || ovi->scale_type == ZOZ_SCALE_DISABLE);
}

/* The compositor's filter for the output's scale type (used when the canvas itself is scaled); an output whose
 * scaling is off takes the nearest pixel. */
static enum gs_sample_filter output_filter(enum zoz_scale_type type)
{
	return type == ZOZ_SCALE_DISABLE ? GS_FILTER_POINT : zoz_scale_sample_filter(type);
}

int zoz_open_canvas_video(video_t **video, const struct zoz_video_info *ovi, const char *name)
{
	struct video_output_info voi = {
		.name = name,
		.format = ovi->output_format,
		.fps_num = ovi->fps_num,
		.fps_den = ovi->fps_den,
		.width = ovi->output_width,
		.height = ovi->output_height,
		.cache_size = 4,
		.colorspace = ovi->colorspace,
		.range = ovi->range,
	};
	struct video_scale_info canvas = {
		.format = VIDEO_FORMAT_BGRA,
		.width = ovi->base_width,
		.height = ovi->base_height,
		.range = VIDEO_RANGE_FULL,
		.colorspace = VIDEO_CS_SRGB,
	};

	if (ovi->output_format == VIDEO_FORMAT_BGRA && ovi->output_width == ovi->base_width &&
	    ovi->output_height == ovi->base_height)
		return video_output_open(video, &voi);

	/* A same-size SIMD conversion runs on the render thread straight from the canvas (it costs about the copy it
	 * replaces); scaling and the plain conversions run on the output's own thread after a copy. */
	int ret = video_output_open_with_input(video, &voi, &canvas, scale_kernel(ovi->scale_type));
	if (ret == VIDEO_OUTPUT_SUCCESS)
		video_output_set_hdr_levels(*video, zoz_get_video_sdr_white_level(),
					    zoz_get_video_hdr_nominal_peak_level());
	return ret;
}

void zoz_output_canvas(video_t *video, gs_texture_t *canvas, uint64_t timestamp)
{
	struct video_frame frame = {0};
	uint32_t linesize;

	if (!canvas || !video_output_active(video))
		return;

	/* Converted (or copied) straight from the canvas into the output's frame: no intermediate copy. */
	frame.data[0] = (uint8_t *)gs_texture_read_pixels(canvas, &linesize);
	frame.linesize[0] = linesize;
	if (frame.data[0])
		video_output_write_frame(video, &frame, 1, timestamp);
}

/* ---- the render thread ---- */

/* Draws the canvas's cx x cy units over the whole of a vw x vh target. */
static void reset_draw_state(uint32_t vw, uint32_t vh, uint32_t cx, uint32_t cy)
{
	gs_set_viewport(0, 0, (int)vw, (int)vh);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_reset_blend_state();
}

static void run_tick_callbacks(float seconds)
{
	struct zoz_callback_list *list = &video_core.tick_callbacks;
	void (*func)(void);
	void *param;

	zoz_callback_list_begin(list);
	for (size_t i = 0; zoz_callback_list_get(list, i, &func, &param); i++) {
		if (func)
			((void (*)(void *, float))func)(param, seconds);
	}
	zoz_callback_list_end(list);
}

/* Draws the program, a scene of cx x cy units, over the whole of `target`; the main render callbacks follow when the
 * target is the canvas. */
static void render_scene(gs_texture_t *target, uint32_t cx, uint32_t cy)
{
	struct zoz_callback_list *list = &video_core.main_callbacks;
	void (*func)(void);
	void *param;
	struct vec4 clear;
	uint32_t vw = gs_texture_get_width(target), vh = gs_texture_get_height(target);

	gs_set_render_target(target, NULL);
	reset_draw_state(vw, vh, cx, cy);
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);

	zoz_source_t *program = zoz_get_output_source(0);
	if (program) {
		zoz_source_video_render(program);
		zoz_source_release(program);
	}
	if (target != video_core.canvas) {
		gs_set_render_target(NULL, NULL);
		return;
	}

	zoz_callback_list_begin(list);
	for (size_t i = 0; zoz_callback_list_get(list, i, &func, &param); i++) {
		if (!func)
			continue;
		reset_draw_state(cx, cy, cx, cy);
		((void (*)(void *, uint32_t, uint32_t))func)(param, cx, cy);
	}
	zoz_callback_list_end(list);

	gs_set_render_target(NULL, NULL);
}

static void render_canvas(uint32_t cx, uint32_t cy)
{
	video_core.canvas_idle = 0;
	video_core.canvas_discarded = false;
	render_scene(video_core.canvas, cx, cy);
}

/* Draws the canvas over the scaled canvas with the output's filter; inside the graphics context. */
static void scale_canvas(void)
{
	struct video_core *vc = &video_core;
	uint32_t ow = gs_texture_get_width(vc->scaled_canvas), oh = gs_texture_get_height(vc->scaled_canvas);
	uint32_t bw = gs_texture_get_width(vc->canvas), bh = gs_texture_get_height(vc->canvas);

	gs_set_render_target(vc->scaled_canvas, NULL);
	gs_set_viewport(0, 0, (int)ow, (int)oh);
	gs_ortho(0.0f, (float)bw, 0.0f, (float)bh, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_reset_blend_state();
	gs_enable_blending(false);

	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture(image, vc->canvas);
	gs_effect_set_next_sampler(image, vc->scaled_sampler);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(vc->canvas, 0, bw, bh);
	gs_effect_set_texture(image, NULL);
	gs_reset_blend_state();
	gs_set_render_target(NULL, NULL);
}

static bool callbacks_present(struct zoz_callback_list *list)
{
	pthread_mutex_lock(&list->mutex);
	bool present = list->entries.num > 0;
	pthread_mutex_unlock(&list->mutex);
	return present;
}

/* When nothing draws onto the canvas or reads it for another video (no main render callback or view) and the output
 * takes 4:2:0 frames in its own format, a program that fits is drawn straight into the output's frame: a decoded
 * frame that fills the canvas is not turned into RGB and back, and only the items over it are blended. Displays are
 * shown that frame (see canvas_copy). False when the canvas must be drawn. The reference switch keeps the canvas
 * path. */
static bool render_native(uint64_t timestamp, uint32_t cx, uint32_t cy)
{
	struct video_core *vc = &video_core;
	video_t *video = vc->video;
	if (video_scaler_reference_forced() || !video_output_active(video) || !video_output_takes_native_frames(video))
		return false;
	const struct video_output_info *oi = video_output_get_info(video);
	if (!video_420_format(oi->format) || oi->width != cx || oi->height != cy ||
	    callbacks_present(&vc->main_callbacks) || zoz_views_present())
		return false;
	zoz_source_t *program = zoz_get_output_source(0);
	if (program && program->info.type == ZOZ_SOURCE_TYPE_TRANSITION) {
		/* The studio's program is a transition; between transitions it shows its scene as it is. */
		zoz_source_t *shown = zoz_source_filters_draw(program) ? NULL : zoz_transition_idle_source(program);
		zoz_source_release(program);
		program = shown;
	}
	if (!program)
		return false;

	vc->native.video = video;
	vc->native.info = (struct video_scale_info){oi->format, oi->width, oi->height, oi->range, oi->colorspace};
	vc->native.timestamp = timestamp;
	bool done = zoz_scene_render_native(program, &vc->native);
	zoz_source_release(program);
	if (done)
		os_atomic_inc_long(&vc->native_frames);
	return done;
}

uint32_t zoz_video_native_frames(void)
{
	return (uint32_t)os_atomic_load_long(&video_core.native_frames);
}

static void render_frame(uint64_t timestamp, float seconds, uint32_t cx, uint32_t cy)
{
	struct video_core *vc = &video_core;
	zoz_enter_graphics();

	/* Every live source, private ones and filters included, is ticked once per frame. */
	zoz_tick_all_sources(seconds);
	run_tick_callbacks(seconds);
	bool native = render_native(timestamp, cx, cy);
	age_canvas_copies(!native);
	bool scaled = !native && vc->scaled_canvas && video_output_active(zoz_get_video());
	/* Main render callbacks draw onto the canvas at its size. */
	bool output_sized = scaled && vc->draw_at_output_size && !callbacks_present(&vc->main_callbacks);
	vc->scaled_shown = output_sized;
	if (output_sized)
		render_scene(vc->scaled_canvas, cx, cy);
	else if (!native)
		render_canvas(cx, cy);
	if (scaled && !output_sized)
		scale_canvas();
	vc->canvas_stale = native || output_sized;
	/* Drawn again in full when something reads it. */
	if (vc->canvas_stale && !vc->canvas_discarded && ++vc->canvas_idle >= IDLE_TEXTURE_FRAMES) {
		gs_texture_discard(vc->canvas);
		vc->canvas_discarded = true;
	}
	zoz_displays_render();
	/* Last: from here until zoz_views_output, removing a view waits. */
	zoz_views_render();

	zoz_leave_graphics();

	/* Only this thread draws into the canvases, so they are read and converted outside the graphics context. */
	if (!native)
		zoz_output_canvas(zoz_get_video(), scaled ? vc->scaled_canvas : vc->canvas, timestamp);
	zoz_views_output(timestamp);
}

/* Offset of frame `index` from the start, exact for any rational rate. */
static uint64_t frame_offset(uint64_t index, uint32_t fps_num, uint32_t fps_den)
{
	return (uint64_t)((unsigned __int128)index * fps_den * 1000000000ULL / fps_num);
}

static void sleep_until(uint64_t target)
{
	uint64_t now = os_gettime_ns();
	if (target > now + MAX_PLAIN_SLEEP_NS) {
		unsigned long ms = (unsigned long)((target - now - MAX_PLAIN_SLEEP_NS / 2) / 1000000ULL);
		if (os_event_timedwait(video_core.stop_event, ms) == 0)
			return;
	}
	os_sleepto_ns(target);
}

static void update_statistics(uint64_t frame_begin, uint64_t frame_end, uint64_t *fps_window, uint32_t *fps_frames)
{
	uint64_t duration = frame_end - frame_begin;
	uint64_t average = __atomic_load_n(&video_core.average_frame_ns, __ATOMIC_RELAXED);
	/* exponential average over about the last 16 frames */
	average = average ? average - average / 16 + duration / 16 : duration;
	__atomic_store_n(&video_core.average_frame_ns, average, __ATOMIC_RELAXED);

	os_atomic_inc_long(&video_core.total_frames);

	(*fps_frames)++;
	uint64_t window = frame_end - *fps_window;
	if (window >= 1000000000ULL) {
		double fps = (double)*fps_frames * 1e9 / (double)window;
		uint64_t bits;
		memcpy(&bits, &fps, sizeof(bits));
		__atomic_store_n(&video_core.active_fps_bits, bits, __ATOMIC_RELAXED);
		*fps_window = frame_end;
		*fps_frames = 0;
	}
}

static void *render_thread(void *param)
{
	struct zoz_video_info ovi = *(struct zoz_video_info *)param;
	bfree(param);

	is_video_thread = true;
	os_set_thread_name("vevado: graphics thread");

	uint64_t interval = frame_offset(1, ovi.fps_num, ovi.fps_den);
	uint64_t start = os_gettime_ns();
	uint64_t index = 0;
	uint64_t previous = start - interval;
	uint64_t fps_window = start;
	uint32_t fps_frames = 0;

	while (!os_atomic_load_bool(&video_core.stop)) {
		uint64_t target = start + frame_offset(index, ovi.fps_num, ovi.fps_den);
		uint64_t now = os_gettime_ns();

		if (now < target) {
			sleep_until(target);
			if (os_atomic_load_bool(&video_core.stop))
				break;
		} else {
			if (now - target > interval) {
				/* Started more than a frame late: the missed slots are lagged frames; keep the
				 * schedule instead of drifting. */
				uint64_t missed = (now - target) / interval;
				__atomic_add_fetch(&video_core.lagged_frames, (long)missed, __ATOMIC_RELAXED);
				index += missed;
				target = start + frame_offset(index, ovi.fps_num, ovi.fps_den);
			}
			/* A late frame starts without sleeping: let the threads that waited during the last one
			 * run before the graphics lock is taken again. */
			sched_yield();
		}

		__atomic_store_n(&video_core.frame_time, target, __ATOMIC_RELAXED);
		float seconds = (float)((double)(target - previous) / 1e9);
		previous = target;

		uint64_t begin = os_gettime_ns();
		render_frame(target, seconds, ovi.base_width, ovi.base_height);
		update_statistics(begin, os_gettime_ns(), &fps_window, &fps_frames);
		index++;
	}

	video_scaler_destroy(video_core.native.scaler);
	memset(&video_core.native, 0, sizeof(video_core.native));
	zoz_enter_graphics();
	free_canvas_copies();
	zoz_leave_graphics();
	video_core.canvas_stale = false;
	video_core.scaled_shown = false;
	video_core.canvas_idle = 0;
	video_core.canvas_discarded = false;
	is_video_thread = false;
	return NULL;
}

static void stop_render_thread(struct video_core *vc)
{
	if (!vc->thread_started)
		return;
	os_atomic_store_bool(&vc->stop, true);
	os_event_signal(vc->stop_event);
	pthread_join(vc->thread, NULL);
	vc->thread_started = false;
	os_event_reset(vc->stop_event);
	os_atomic_store_bool(&vc->stop, false);
}

static bool start_render_thread(struct video_core *vc, const struct zoz_video_info *ovi)
{
	struct zoz_video_info *copy = bmalloc(sizeof(*copy));
	*copy = *ovi;
	if (pthread_create(&vc->thread, NULL, render_thread, copy) != 0) {
		bfree(copy);
		blog(LOG_ERROR, "video: could not start the graphics thread");
		return false;
	}
	vc->thread_started = true;
	return true;
}

/* ---- reset ---- */

/* Module names are handed back as static text so copies of the info never dangle. */
static const char *static_module_name(const char *name)
{
	static const char *const names[] = {GS_MODULE_NAME, GS_MODULE_NAME ".so", GS_MODULE_NAME ".dll"};
	for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
		if (strcmp(name, names[i]) == 0)
			return names[i];
	}
	return GS_MODULE_NAME;
}

/* Subsampled chroma needs sizes divisible by the subsampling factor. */
static bool size_fits_format(enum video_format format, uint32_t cx, uint32_t cy)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
	case VIDEO_FORMAT_NV12:
	case VIDEO_FORMAT_I40A:
	case VIDEO_FORMAT_I010:
	case VIDEO_FORMAT_P010:
		return cx % 2 == 0 && cy % 2 == 0;
	case VIDEO_FORMAT_YVYU:
	case VIDEO_FORMAT_YUY2:
	case VIDEO_FORMAT_UYVY:
	case VIDEO_FORMAT_I422:
	case VIDEO_FORMAT_I42A:
	case VIDEO_FORMAT_I210:
	case VIDEO_FORMAT_P216:
		return cx % 2 == 0;
	default:
		return true;
	}
}

static int validate_info(const struct zoz_video_info *ovi)
{
	if (!ovi->fps_num || !ovi->fps_den || !ovi->base_width || !ovi->base_height || !ovi->output_width ||
	    !ovi->output_height || ovi->base_width > MAX_VIDEO_SIZE || ovi->base_height > MAX_VIDEO_SIZE ||
	    ovi->output_width > MAX_VIDEO_SIZE || ovi->output_height > MAX_VIDEO_SIZE) {
		blog(LOG_ERROR, "zoz_reset_video: invalid size or frame rate (base %ux%u, output %ux%u, fps %u/%u)",
		     ovi->base_width, ovi->base_height, ovi->output_width, ovi->output_height, ovi->fps_num,
		     ovi->fps_den);
		return ZOZ_VIDEO_INVALID_PARAM;
	}
	if (!size_fits_format(ovi->output_format, ovi->output_width, ovi->output_height)) {
		blog(LOG_ERROR, "zoz_reset_video: output size %ux%u does not fit format %s", ovi->output_width,
		     ovi->output_height, get_video_format_name(ovi->output_format));
		return ZOZ_VIDEO_INVALID_PARAM;
	}

	/* A tiny trial conversion tells whether the output format can be produced at all. */
	struct video_scale_info src = {VIDEO_FORMAT_BGRA, 2, 2, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	struct video_scale_info dst = {ovi->output_format, 2, 2, ovi->range, ovi->colorspace};
	video_scaler_t *trial = NULL;
	if (video_scaler_create(&trial, &dst, &src, VIDEO_SCALE_POINT) != VIDEO_SCALER_SUCCESS) {
		blog(LOG_ERROR, "zoz_reset_video: output format %s is not supported",
		     get_video_format_name(ovi->output_format));
		return ZOZ_VIDEO_NOT_SUPPORTED;
	}
	video_scaler_destroy(trial);
	return ZOZ_VIDEO_SUCCESS;
}

static int create_graphics(struct video_core *vc, const struct zoz_video_info *ovi)
{
	if (vc->graphics)
		return ZOZ_VIDEO_SUCCESS;

	graphics_t *graphics = NULL;
	int ret = gs_create(&graphics, ovi->graphics_module, ovi->adapter);
	switch (ret) {
	case GS_SUCCESS:
		break;
	case GS_ERROR_MODULE_NOT_FOUND:
		return ZOZ_VIDEO_MODULE_NOT_FOUND;
	case GS_ERROR_NOT_SUPPORTED:
		return ZOZ_VIDEO_NOT_SUPPORTED;
	default:
		return ZOZ_VIDEO_FAIL;
	}

	if (!vc->stop_event && os_event_init(&vc->stop_event, OS_EVENT_TYPE_MANUAL) != 0) {
		gs_destroy(graphics);
		return ZOZ_VIDEO_FAIL;
	}
	__atomic_store_n(&vc->graphics, graphics, __ATOMIC_RELEASE);
	blog(LOG_INFO, "video: renderer '%s'", gs_get_device_name());
	return ZOZ_VIDEO_SUCCESS;
}

/* Drops the scaled canvas and its sampler; inside the graphics context. */
static void free_scaled_canvas(struct video_core *vc)
{
	gs_texture_destroy(vc->scaled_canvas);
	vc->scaled_canvas = NULL;
	gs_samplerstate_destroy(vc->scaled_sampler);
	vc->scaled_sampler = NULL;
}

static bool resize_canvas(struct video_core *vc, const struct zoz_video_info *ovi)
{
	uint32_t cx = ovi->base_width, cy = ovi->base_height;
	zoz_enter_graphics();
	if (!vc->canvas || gs_texture_get_width(vc->canvas) != cx || gs_texture_get_height(vc->canvas) != cy) {
		gs_texture_destroy(vc->canvas);
		vc->canvas = gs_texture_create(cx, cy, GS_BGRA, 1, NULL, GS_RENDER_TARGET);
	}
	free_scaled_canvas(vc);
	bool ok = vc->canvas != NULL;
	if (ok && scales_on_render_thread(ovi)) {
		struct gs_sampler_info info = {
			.filter = output_filter(ovi->scale_type),
			.address_u = GS_ADDRESS_CLAMP,
			.address_v = GS_ADDRESS_CLAMP,
			.address_w = GS_ADDRESS_CLAMP,
			.max_anisotropy = 1,
		};
		vc->scaled_sampler = gs_samplerstate_create(&info);
		vc->scaled_canvas =
			gs_texture_create(ovi->output_width, ovi->output_height, GS_BGRA, 1, NULL, GS_RENDER_TARGET);
		vc->draw_at_output_size = draws_at_output_size(ovi);
		ok = vc->scaled_canvas && vc->scaled_sampler;
	}
	zoz_leave_graphics();
	return ok;
}

int zoz_reset_video(const struct zoz_video_info *ovi)
{
	struct video_core *vc = core();

	if (!ovi)
		return ZOZ_VIDEO_INVALID_PARAM;
	if (!zoz_initialized()) {
		blog(LOG_ERROR, "zoz_reset_video: the engine is not started");
		return ZOZ_VIDEO_FAIL;
	}
	if (zoz_in_video_thread()) {
		blog(LOG_ERROR, "zoz_reset_video: cannot reset from the graphics thread");
		return ZOZ_VIDEO_FAIL;
	}

	pthread_mutex_lock(&vc->reset_mutex);

	int ret = ZOZ_VIDEO_SUCCESS;
	if (video_output_active(vc->video)) {
		blog(LOG_WARNING, "zoz_reset_video: video is in use by an output or encoder");
		ret = ZOZ_VIDEO_CURRENTLY_ACTIVE;
		goto done;
	}
	if (!ovi->graphics_module || !gs_module_name_valid(ovi->graphics_module)) {
		blog(LOG_ERROR, "zoz_reset_video: graphics module '%s' not found",
		     ovi->graphics_module ? ovi->graphics_module : "(null)");
		ret = ZOZ_VIDEO_MODULE_NOT_FOUND;
		goto done;
	}
	ret = validate_info(ovi);
	if (ret != ZOZ_VIDEO_SUCCESS)
		goto done;
	ret = create_graphics(vc, ovi);
	if (ret != ZOZ_VIDEO_SUCCESS)
		goto done;

	video_t *video = NULL;
	struct zoz_video_info fed = *ovi;
	if (scales_on_render_thread(ovi)) {
		/* fed the canvas already scaled */
		fed.base_width = ovi->output_width;
		fed.base_height = ovi->output_height;
	}
	if (zoz_open_canvas_video(&video, &fed, "video") != VIDEO_OUTPUT_SUCCESS) {
		ret = ZOZ_VIDEO_FAIL;
		goto done;
	}

	stop_render_thread(vc);

	if (!resize_canvas(vc, ovi)) {
		blog(LOG_ERROR, "zoz_reset_video: could not create a %ux%u canvas", ovi->base_width, ovi->base_height);
		video_output_close(video);
		ret = ZOZ_VIDEO_FAIL;
		/* the previous settings stay in force */
		if (vc->have_info && resize_canvas(vc, &vc->ovi))
			start_render_thread(vc, &vc->ovi);
		goto done;
	}

	video_t *old = vc->video;
	__atomic_store_n(&vc->video, video, __ATOMIC_RELEASE);
	video_output_close(old);

	pthread_mutex_lock(&vc->info_mutex);
	vc->ovi = *ovi;
	vc->ovi.graphics_module = static_module_name(ovi->graphics_module);
	vc->have_info = true;
	pthread_mutex_unlock(&vc->info_mutex);

	os_atomic_store_long(&vc->total_frames, 0);
	os_atomic_store_long(&vc->lagged_frames, 0);
	os_atomic_store_long(&vc->native_frames, 0);
	__atomic_store_n(&vc->average_frame_ns, 0, __ATOMIC_RELAXED);
	__atomic_store_n(&vc->active_fps_bits, 0, __ATOMIC_RELAXED);

	blog(LOG_INFO, "video reset: base %ux%u, output %ux%u %s, %u/%u fps", ovi->base_width, ovi->base_height,
	     ovi->output_width, ovi->output_height, get_video_format_name(ovi->output_format), ovi->fps_num,
	     ovi->fps_den);

	if (!start_render_thread(vc, &vc->ovi))
		ret = ZOZ_VIDEO_FAIL;

done:
	pthread_mutex_unlock(&vc->reset_mutex);
	return ret;
}

void zoz_video_shutdown(void)
{
	struct video_core *vc = core();

	pthread_mutex_lock(&vc->reset_mutex);
	stop_render_thread(vc);

	zoz_displays_release_targets();
	zoz_views_free();

	video_t *video = vc->video;
	__atomic_store_n(&vc->video, NULL, __ATOMIC_RELEASE);
	video_output_close(video);

	zoz_callback_list_clear(&vc->tick_callbacks);
	zoz_callback_list_clear(&vc->main_callbacks);

	zoz_enter_graphics();
	gs_texture_destroy(vc->canvas);
	vc->canvas = NULL;
	free_scaled_canvas(vc);
	zoz_leave_graphics();

	pthread_mutex_lock(&vc->info_mutex);
	vc->have_info = false;
	memset(&vc->ovi, 0, sizeof(vc->ovi));
	pthread_mutex_unlock(&vc->info_mutex);

	os_atomic_store_long(&vc->total_frames, 0);
	os_atomic_store_long(&vc->lagged_frames, 0);
	os_atomic_store_long(&vc->native_frames, 0);

	/* Sources the front end still holds free their textures without a context from now on. */
	graphics_t *graphics = __atomic_exchange_n(&vc->graphics, NULL, __ATOMIC_ACQ_REL);
	gs_destroy(graphics);
	/* The render thread is gone; a later start makes the event again with the graphics. */
	os_event_destroy(vc->stop_event);
	vc->stop_event = NULL;
	pthread_mutex_unlock(&vc->reset_mutex);
}
