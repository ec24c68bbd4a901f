/* Stand-in for the face-mask module: registers "qlor_vede_source" with the module's flags and icon and publishes an
 * empty camera list, but opens no camera. Frames are handed to the engine on request through the test procedure
 * "test_push_frame", as the worker thread hands over its BGRA results. */
#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-properties.h"
#include "util/platform.h"

#include <string.h>

ZOZ_DECLARE_MODULE()

struct vede_source {
	zoz_source_t *source;
};

static const char *vede_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return "QlorVedeSource";
}

/* A solid "color" (0xRRGGBB) BGRA frame of "width" x "height"; 0 x 0 hands over a frame without data. */
static void vede_push_frame(void *data, calldata_t *cd)
{
	struct vede_source *vede = data;
	const uint32_t cx = (uint32_t)calldata_int(cd, "width");
	const uint32_t cy = (uint32_t)calldata_int(cd, "height");
	const uint32_t rgb = (uint32_t)calldata_int(cd, "color");

	struct zoz_source_frame2 frame;
	memset(&frame, 0, sizeof(frame));
	frame.width = cx;
	frame.height = cy;
	frame.format = VIDEO_FORMAT_BGRA;
	frame.range = VIDEO_RANGE_FULL;
	frame.timestamp = os_gettime_ns();

	uint8_t *pixels = NULL;
	if (cx && cy) {
		pixels = bmalloc((size_t)cx * cy * 4);
		for (size_t i = 0; i < (size_t)cx * cy; i++) {
			pixels[i * 4 + 0] = (uint8_t)(rgb & 0xFF);
			pixels[i * 4 + 1] = (uint8_t)((rgb >> 8) & 0xFF);
			pixels[i * 4 + 2] = (uint8_t)((rgb >> 16) & 0xFF);
			pixels[i * 4 + 3] = 0xFF;
		}
		frame.data[0] = pixels;
		frame.linesize[0] = cx * 4;
	}
	zoz_source_output_video2(vede->source, &frame);
	bfree(pixels);
}

static void *vede_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct vede_source *vede = bzalloc(sizeof(*vede));
	vede->source = source;
	proc_handler_add(zoz_source_get_proc_handler(source), "void test_push_frame(int width, int height, int color)",
			 vede_push_frame, vede);
	zoz_source_update(source, settings);
	return vede;
}

static void vede_destroy(void *data)
{
	bfree(data);
}

static void vede_update(void *data, zoz_data_t *settings)
{
	UNUSED_PARAMETER(data);
	UNUSED_PARAMETER(settings);
}

/* Empty for the type alone; an instance publishes its camera list in the description of "video_device_ids". */
static zoz_properties_t *vede_properties(void *data)
{
	zoz_properties_t *props = zoz_properties_create();
	if (data)
		zoz_properties_add_text(props, "video_device_ids", "{\"video_device_ids\":[]}", ZOZ_TEXT_DEFAULT);
	return props;
}

static void vede_nothing(void *data)
{
	UNUSED_PARAMETER(data);
}

static struct zoz_source_info vede_info = {
	.id = "qlor_vede_source",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_CAMERA,
	.get_name = vede_get_name,
	.create = vede_create,
	.destroy = vede_destroy,
	.get_properties = vede_properties,
	.update = vede_update,
	.activate = vede_nothing,
	.deactivate = vede_nothing,
	.show = vede_nothing,
	.hide = vede_nothing,
};

bool zoz_module_load(void)
{
	zoz_register_source(&vede_info);
	return true;
}
