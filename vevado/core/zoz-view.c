#include "core/video-internal.h"
#include "graphics/graphics-internal.h"

#include <string.h>

struct zoz_view {
	/* Guards the channels and `added`. */
	pthread_mutex_t mutex;
	zoz_source_t *channels[ZOZ_MAX_CHANNELS];
	bool added;

	/* Owned while added; used by the render thread under the views lock. */
	video_t *video;
	gs_texture_t *canvas;
	uint32_t base_cx, base_cy; /* canvas size the video was opened for */

	struct zoz_view *next;
};

struct view_output {
	video_t *video;
	gs_texture_t *canvas;
};

static struct {
	pthread_mutex_t mutex; /* held while views render */
	struct zoz_view *first;
	/* Held by the render thread from the end of the views' rendering until their canvases are written to their
	 * videos outside the graphics and views locks; a removed view's canvas and video are freed only after it. */
	pthread_mutex_t output_mutex;
	DARRAY(struct view_output) pending; /* render thread only */
} views;

static pthread_once_t views_once = PTHREAD_ONCE_INIT;

static void views_init(void)
{
	pthread_mutex_init_recursive(&views.mutex);
	pthread_mutex_init_value(&views.output_mutex);
}

/* The graphics lock is taken first, in the render thread's order: a late render thread holds the views lock through
 * most of a frame of heavy views and would take it straight back, while the graphics lock is handed to waiting
 * threads in turn. */
static void lock_views(void)
{
	pthread_once(&views_once, views_init);
	zoz_enter_graphics();
	pthread_mutex_lock(&views.mutex);
}

static void unlock_views(void)
{
	pthread_mutex_unlock(&views.mutex);
	zoz_leave_graphics();
}

/* A source on channel 0 of an added view is rendered, so it counts as shown and active. */
static void show_source(zoz_source_t *source, bool show)
{
	if (!source)
		return;
	if (show) {
		zoz_source_inc_showing(source);
		zoz_source_inc_active(source);
	} else {
		zoz_source_dec_active(source);
		zoz_source_dec_showing(source);
	}
}

zoz_view_t *zoz_view_create(void)
{
	struct zoz_view *view = bzalloc(sizeof(*view));
	pthread_mutex_init_value(&view->mutex);
	return view;
}

void zoz_view_destroy(zoz_view_t *view)
{
	if (!view)
		return;

	zoz_view_remove(view);
	for (uint32_t channel = 0; channel < ZOZ_MAX_CHANNELS; channel++)
		zoz_source_release(view->channels[channel]);
	pthread_mutex_destroy(&view->mutex);
	bfree(view);
}

void zoz_view_set_source(zoz_view_t *view, uint32_t channel, zoz_source_t *source)
{
	if (!view || channel >= ZOZ_MAX_CHANNELS)
		return;

	zoz_source_t *ref = zoz_source_get_ref(source);

	pthread_mutex_lock(&view->mutex);
	zoz_source_t *old = view->channels[channel];
	view->channels[channel] = ref;
	bool shown = view->added && channel == 0;
	pthread_mutex_unlock(&view->mutex);

	if (old == ref) {
		zoz_source_release(old);
		return;
	}
	if (shown) {
		show_source(ref, true);
		show_source(old, false);
	}
	zoz_source_release(old);
}

zoz_source_t *zoz_view_get_source(zoz_view_t *view, uint32_t channel)
{
	if (!view || channel >= ZOZ_MAX_CHANNELS)
		return NULL;

	pthread_mutex_lock(&view->mutex);
	zoz_source_t *source = zoz_source_get_ref(view->channels[channel]);
	pthread_mutex_unlock(&view->mutex);
	return source;
}

video_t *zoz_view_add(zoz_view_t *view)
{
	struct zoz_video_info ovi;
	if (!view || !zoz_get_video_info(&ovi))
		return NULL;

	lock_views();
	if (view->added) {
		video_t *video = view->video;
		unlock_views();
		return video;
	}

	if (zoz_open_canvas_video(&view->video, &ovi, "view") != VIDEO_OUTPUT_SUCCESS) {
		unlock_views();
		return NULL;
	}
	view->base_cx = ovi.base_width;
	view->base_cy = ovi.base_height;

	view->next = views.first;
	views.first = view;

	pthread_mutex_lock(&view->mutex);
	view->added = true;
	zoz_source_t *source = zoz_source_get_ref(view->channels[0]);
	pthread_mutex_unlock(&view->mutex);

	video_t *video = view->video;
	unlock_views();

	show_source(source, true);
	zoz_source_release(source);
	return video;
}

/* Takes the view off the render list; the caller holds the views lock. */
static bool unlink_view(struct zoz_view *view)
{
	for (struct zoz_view **p = &views.first; *p; p = &(*p)->next) {
		if (*p == view) {
			*p = view->next;
			view->next = NULL;
			return true;
		}
	}
	return false;
}

static void release_added_state(struct zoz_view *view, video_t *video, gs_texture_t *canvas)
{
	video_output_close(video);
	if (canvas) {
		zoz_enter_graphics();
		gs_texture_destroy(canvas);
		zoz_leave_graphics();
	}

	pthread_mutex_lock(&view->mutex);
	zoz_source_t *source = zoz_source_get_ref(view->channels[0]);
	pthread_mutex_unlock(&view->mutex);

	show_source(source, false);
	zoz_source_release(source);
}

void zoz_view_remove(zoz_view_t *view)
{
	if (!view)
		return;

	/* The render thread holds the views lock while views render, so this waits for a frame in progress. */
	lock_views();
	if (!view->added) {
		unlock_views();
		return;
	}
	unlink_view(view);
	pthread_mutex_lock(&view->mutex);
	view->added = false;
	pthread_mutex_unlock(&view->mutex);

	video_t *video = view->video;
	gs_texture_t *canvas = view->canvas;
	view->video = NULL;
	view->canvas = NULL;
	unlock_views();

	/* A frame of this view may still be on its way to the video. */
	pthread_mutex_lock(&views.output_mutex);
	pthread_mutex_unlock(&views.output_mutex);
	release_added_state(view, video, canvas);
}

static void render_channel0(struct zoz_view *view)
{
	pthread_mutex_lock(&view->mutex);
	zoz_source_t *source = zoz_source_get_ref(view->channels[0]);
	pthread_mutex_unlock(&view->mutex);

	if (source) {
		zoz_source_video_render(source);
		zoz_source_release(source);
	}
}

void zoz_view_render(zoz_view_t *view)
{
	if (view)
		render_channel0(view);
}

static void render_view(struct zoz_view *view)
{
	uint32_t cx = view->base_cx, cy = view->base_cy;

	if (!view->canvas || gs_texture_get_width(view->canvas) != cx || gs_texture_get_height(view->canvas) != cy) {
		gs_texture_destroy(view->canvas);
		view->canvas = gs_texture_create(cx, cy, GS_BGRA, 1, NULL, GS_RENDER_TARGET);
		if (!view->canvas)
			return;
	}

	struct vec4 clear;
	vec4_zero(&clear);
	gs_set_render_target(view->canvas, NULL);
	gs_set_viewport(0, 0, (int)cx, (int)cy);
	gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
	gs_matrix_identity();
	gs_reset_blend_state();
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	render_channel0(view);
	gs_set_render_target(NULL, NULL);

	struct view_output out = {view->video, view->canvas};
	da_push_back(views.pending, &out);
}

bool zoz_views_present(void)
{
	lock_views();
	bool present = views.first != NULL;
	unlock_views();
	return present;
}

void zoz_views_render(void)
{
	lock_views();
	views.pending.num = 0;
	for (struct zoz_view *view = views.first; view; view = view->next)
		render_view(view);
	/* Taken before the views lock is let go, so no view removed from now on frees what is pending. */
	pthread_mutex_lock(&views.output_mutex);
	unlock_views();
}

void zoz_views_output(uint64_t timestamp)
{
	for (size_t i = 0; i < views.pending.num; i++)
		zoz_output_canvas(views.pending.array[i].video, views.pending.array[i].canvas, timestamp);
	views.pending.num = 0;
	pthread_mutex_unlock(&views.output_mutex);
}

void zoz_views_set_hdr_levels(float sdr_white_nits, float hdr_peak_nits)
{
	lock_views();
	for (struct zoz_view *view = views.first; view; view = view->next)
		video_output_set_hdr_levels(view->video, sdr_white_nits, hdr_peak_nits);
	unlock_views();
}

void zoz_views_free(void)
{
	lock_views();
	struct zoz_view *view = views.first;
	views.first = NULL;
	da_free(views.pending);
	unlock_views();

	while (view) {
		struct zoz_view *next = view->next;
		pthread_mutex_lock(&view->mutex);
		view->added = false;
		pthread_mutex_unlock(&view->mutex);

		video_t *video = view->video;
		gs_texture_t *canvas = view->canvas;
		view->video = NULL;
		view->canvas = NULL;
		view->next = NULL;
		release_added_state(view, video, canvas);
		view = next;
	}
}
