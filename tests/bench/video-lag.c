/* Renders a 1920x1080 canvas of four layers (scaled, rotated, cropped, blended) at 30 fps for a while, with one
 * NV12 consumer connected like an encoder, and prints the render thread's frame counters. */

#include "zoz.h"
#include "zoz-source.h"
#include "zoz-scene.h"
#include "zoz-video.h"
#include "graphics/graphics.h"
#include "util/platform.h"

#include <stdio.h>
#include <stdlib.h>

/* Measures whether the render thread keeps up with a fixed compositing load. main registers a
   source type whose callbacks create, draw and destroy one generated texture, places four
   instances of it in a scene, and connects a consumer that only counts frames. Once a second it
   wakes, and every tenth second it prints progress against baselines taken after set-up. The exit
   code tells a script whether any frame lagged. Video must be reset before the sources are
   created, because creating one uploads a texture. */
struct layer {
	gs_texture_t *texture;
	uint32_t cx, cy;
};

static const char *layer_name(void *type_data)
{
	(void)type_data;
	return "Lag bench layer";
}

/* A 1280x720 gradient with a grid, so scaling and blending have real work to do. */
static void *layer_create(zoz_data_t *settings, zoz_source_t *source)
{
	(void)settings;
	(void)source;
	struct layer *layer = bzalloc(sizeof(*layer));
	layer->cx = 1280;
	layer->cy = 720;
	uint8_t *pixels = bmalloc((size_t)layer->cx * layer->cy * 4);
	for (uint32_t y = 0; y < layer->cy; y++) {
		for (uint32_t x = 0; x < layer->cx; x++) {
			uint8_t *p = pixels + ((size_t)y * layer->cx + x) * 4;
			/* Lines are two pixels wide and 64 apart: x = 64 and 65 are on a line, 66 is not. */
			int grid = (x % 64 < 2) || (y % 64 < 2);
			/* The product is taken before the division to keep the ramp smooth: x = 640 gives 640
			   * 255 / 1280 = 127, and the last column gives 254. */
			p[0] = grid ? 255 : (uint8_t)(x * 255 / layer->cx);
			p[1] = grid ? 255 : (uint8_t)(y * 255 / layer->cy);
			/* Diagonal ramp that wraps every 256 pixels, for example x + y = 300 gives 44. It
			   ignores the grid, so the lines vary in colour too. */
			p[2] = (uint8_t)((x + y) & 0xFF);
			p[3] = 255;
		}
	}
	const uint8_t *planes[] = {pixels};
	/* Texture calls need the graphics context, which is held only for the upload and not while the
	   pixels are computed. */
	zoz_enter_graphics();
	layer->texture = gs_texture_create(layer->cx, layer->cy, GS_BGRA, 1, planes, 0);
	zoz_leave_graphics();
	bfree(pixels);
	return layer;
}

static void layer_destroy(void *data)
{
	struct layer *layer = data;
	zoz_enter_graphics();
	gs_texture_destroy(layer->texture);
	zoz_leave_graphics();
	bfree(layer);
}

static uint32_t layer_width(void *data)
{
	return ((struct layer *)data)->cx;
}

static uint32_t layer_height(void *data)
{
	return ((struct layer *)data)->cy;
}

static void layer_render(void *data, gs_effect_t *effect)
{
	struct layer *layer = data;
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture(image, layer->texture);
	/* The sprite is drawn once for each pass of the "Draw" technique, so the texture has to be set
	   before the loop. */
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(layer->texture, 0, layer->cx, layer->cy);
}

/* Raised by consume and read by main, possibly on different threads, hence the atomic access.
   Relaxed order is enough because no other data depends on the count. */
static volatile long frames_received = 0;

static void consume(void *param, struct video_data *frame)
{
	(void)param;
	(void)frame;
	__atomic_add_fetch(&frames_received, 1, __ATOMIC_RELAXED);
}

int main(int argc, char **argv)
{
	int seconds = argc > 1 ? atoi(argv[1]) : 60;
	/* atoi returns 0 for text that is not a number, so such input falls back to 60 as well. */
	if (seconds <= 0)
		seconds = 60;

	if (!zoz_startup("en-US", NULL, NULL)) {
		fprintf(stderr, "engine start-up failed\n");
		return 1;
	}

	struct zoz_video_info ovi = {
		.graphics_module = "vevado-opengl",
		.fps_num = 30,
		.fps_den = 1,
		.base_width = 1920,
		.base_height = 1080,
		.output_width = 1920,
		.output_height = 1080,
		.output_format = VIDEO_FORMAT_NV12,
		.gpu_conversion = true,
		.colorspace = VIDEO_CS_709,
		.range = VIDEO_RANGE_PARTIAL,
		.scale_type = ZOZ_SCALE_BICUBIC,
	};
	int ret = zoz_reset_video(&ovi);
	if (ret != ZOZ_VIDEO_SUCCESS) {
		fprintf(stderr, "video reset failed: %d\n", ret);
		zoz_shutdown();
		return 1;
	}

	struct zoz_source_info info = {
		.id = "lag_bench_layer",
		.type = ZOZ_SOURCE_TYPE_INPUT,
		.output_flags = ZOZ_SOURCE_VIDEO,
		.get_name = layer_name,
		.create = layer_create,
		.destroy = layer_destroy,
		.get_width = layer_width,
		.get_height = layer_height,
		.video_render = layer_render,
	};
	zoz_register_source(&info);

	zoz_scene_t *scene = zoz_scene_create("bench");
	zoz_source_t *layers[4];
	zoz_sceneitem_t *items[4];
	for (int i = 0; i < 4; i++) {
		char name[32];
		snprintf(name, sizeof(name), "layer %d", i);
		layers[i] = zoz_source_create("lag_bench_layer", name, NULL, NULL);
		/* main keeps its own reference to each layer and releases it after the scene at the end. */
		items[i] = zoz_scene_add(scene, layers[i]);
	}

	struct vec2 v;
	vec2_set(&v, 1.5f, 1.5f); /* scaled up past the canvas edge */
	/* 1280x720 at 1.5 becomes 1920x1080, the size of the canvas. */
	zoz_sceneitem_set_scale(items[0], &v);
	zoz_sceneitem_set_scale_filter(items[0], ZOZ_SCALE_BILINEAR);

	vec2_set(&v, 700.0f, 200.0f);
	/* Before rotation this layer would span x = 700 to 1980, 60 pixels beyond the right edge. */
	zoz_sceneitem_set_pos(items[1], &v);
	zoz_sceneitem_set_rot(items[1], 30.0f);

	struct zoz_sceneitem_crop crop = {200, 100, 300, 150};
	vec2_set(&v, 100.0f, 500.0f);
	zoz_sceneitem_set_pos(items[2], &v);
	zoz_sceneitem_set_crop(items[2], &crop);

	vec2_set(&v, 500.0f, 300.0f);
	zoz_sceneitem_set_pos(items[3], &v);
	/* Multiply combines this layer with what lies beneath it. It covers 500,300 to 1780,1020,
	   entirely inside the canvas. */
	zoz_sceneitem_set_blending_mode(items[3], ZOZ_BLEND_MULTIPLY);

	zoz_set_output_source(0, zoz_scene_get_source(scene));

	/* Same format, size, range and colour space as ovi, so the consumer asks for no extra scaling
	   or conversion. */
	struct video_scale_info want = {VIDEO_FORMAT_NV12, 1920, 1080, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
	video_output_connect(zoz_get_video(), &want, consume, NULL);

	/* Taken after set-up, so frames rendered while the layers were being created do not count. */
	uint32_t start_total = zoz_get_total_frames();
	uint32_t start_lagged = zoz_get_lagged_frames();
	for (int s = 0; s < seconds; s++) {
		os_sleep_ms(1000);
		/* A 25 s run prints at 10 and 20 s; the last 5 s appear only in the final line. */
		if ((s + 1) % 10 == 0)
			printf("%3d s: total %u, lagged %u, avg frame %.2f ms, fps %.2f\n", s + 1,
			       zoz_get_total_frames() - start_total, zoz_get_lagged_frames() - start_lagged,
			       (double)zoz_get_average_frame_time_ns() / 1e6, zoz_get_active_fps());
	}

	uint32_t total = zoz_get_total_frames() - start_total;
	uint32_t lagged = zoz_get_lagged_frames() - start_lagged;
	video_t *video = zoz_get_video();
	/* The output total and skipped counts have no baseline subtracted, so they can include frames
	   from before the measured span. At 30 fps, a 60 s run should render about 1800 frames. */
	printf("rendered %u frames in %d s, lagged %u, output total %u, skipped %u, consumer got %ld\n", total, seconds,
	       lagged, video_output_get_total_frames(video), video_output_get_skipped_frames(video),
	       __atomic_load_n(&frames_received, __ATOMIC_RELAXED));

	/* Disconnecting takes the same callback and parameter as connecting, and happens before the
	   scene is torn down. */
	video_output_disconnect(video, consume, NULL);
	zoz_set_output_source(0, NULL);
	zoz_scene_release(scene);
	for (int i = 0; i < 4; i++)
		zoz_source_release(layers[i]);
	zoz_shutdown();
	/* 0 means no lagged frames and 2 means at least one; 1 is kept for set-up failures. */
	return lagged == 0 ? 0 : 2;
}
