/*
 * Runs a worker thread that opens a V4L2 device through libavformat, decodes its packets and hands
 * each frame to the engine, converting to BGRA when the pixel format has no direct match. Settings
 * changes, including those from the activate button and procedure, end up in camera_update, which
 * stops and joins the old thread before it changes what the thread reads, then starts a new one if
 * wanted. control_mutex covers that whole sequence, while mutex covers just the applied settings
 * and the warning flag that the worker also touches. When both are needed, control_mutex is taken
 * first. The property list code opens the devices by itself and does not depend on the worker.
 */
#define _GNU_SOURCE
#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>

#include "av-devices.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* "dshow_input": a V4L2 camera read through libavdevice's "v4l2" input on a thread of its own while the
 * setting "active" is on. The device is stored as "name:path"; the path after the last ":" is what opens. */

#define S_VIDEO_DEVICE_ID "video_device_id"
#define S_RESOLUTION "resolution"
#define S_ACTIVE "active"
#define DEVICE_DIR "/dev"
/* A camera that cannot be opened is tried again this often, so a device plugged in later starts. */
#define RETRY_MS 2000

struct v4l2_camera {
	zoz_source_t *source;

	/* Serialises updates (the "activate" procedure may run on another thread than the properties view). */
	pthread_mutex_t control_mutex;

	/* Worker state: changed only under control_mutex with the thread stopped. */
	pthread_t thread;
	/* True only while there is a thread to join; it stays false when pthread_create failed, so
	   stop_capture then does nothing. */
	bool thread_started;
	/* Set to 1 by stop_capture and polled by the worker, its retry wait and libavformat's
	   interrupt callback. It must be back at 0 before a new thread is created. */
	volatile long stop;
	char *device_path;
	/* Requested frame size; 0 for both means no size is asked for and the device keeps its own
	   choice. */
	int width;
	int height;

	/* Settings last applied (mutex). */
	pthread_mutex_t mutex;
	char *device_id;
	char *resolution;
	bool active;
	/* Set after the first failed open so that the retries do not fill the log; camera_update
	   clears it when a setting changes. */
	bool warned;
};

/* ---- devices ---- */

typedef void (*device_cb)(void *param, const char *name, const char *path);

/* Every name begins with "video", so the length decides first and strcmp only orders names of
   equal length. Plain strcmp would put video10 ahead of video2, because '1' sorts before '2'. */
static int compare_names(const void *a, const void *b)
{
	const char *x = *(const char *const *)a, *y = *(const char *const *)b;
	/* video2 before video10 */
	size_t lx = strlen(x), ly = strlen(y);
	return lx != ly ? (lx < ly ? -1 : 1) : strcmp(x, y);
}

/* Calls `cb` for every video capture device of DEVICE_DIR, in number order; nothing without devices. */
static void enum_devices(device_cb cb, void *param)
{
	DIR *dir = opendir(DEVICE_DIR);
	if (!dir)
		return;
	DARRAY(char *) names;
	da_init(names);
	struct dirent *entry;
	while ((entry = readdir(dir)) != NULL) {
		if (strncmp(entry->d_name, "video", 5) == 0)
			da_push_back(names, &(char *){bstrdup(entry->d_name)});
	}
	closedir(dir);
	if (names.num)
		qsort(names.array, names.num, sizeof(char *), compare_names);

	/* Each node is opened just long enough to query it; one that cannot be opened or queried is
	   left out of the list. The name and path given to the callback live only for that call, so a
	   callback must copy what it keeps. */
	for (size_t i = 0; i < names.num; i++) {
		struct dstr path = {0};
		dstr_printf(&path, "%s/%s", DEVICE_DIR, names.array[i]);
		int fd = open(path.array, O_RDWR | O_NONBLOCK);
		struct v4l2_capability cap;
		if (fd >= 0 && ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
			/* One device can own several nodes, and capabilities describes them all together.
			   device_caps, when the driver fills it in, describes this node alone, so a node of a
			   camera that delivers only metadata is not listed. */
			uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
			if (caps & V4L2_CAP_VIDEO_CAPTURE)
				cb(param, (const char *)cap.card, path.array);
		}
		if (fd >= 0)
			close(fd);
		dstr_free(&path);
		bfree(names.array[i]);
	}
	da_free(names);
}

static void add_device_item(void *param, const char *name, const char *path)
{
	zoz_property_t *list = param;
	struct dstr value = {0};
	dstr_printf(&value, "%s:%s", name, path);
	zoz_property_list_add_string(list, name, value.array);
	dstr_free(&value);
}

/* The path part of "name:path" (borrowed from `device_id`), NULL when there is none. */
static const char *device_path(const char *device_id)
{
	/* The last colon is used because a camera name may contain colons itself: "Cam:
	   HD:/dev/video0" gives "/dev/video0". A value without a colon, or with nothing after the last
	   one, gives NULL. */
	const char *colon = device_id ? strrchr(device_id, ':') : NULL;
	return colon && colon[1] ? colon + 1 : NULL;
}

/* Adds the discrete frame sizes the device offers, largest first as the driver lists them. */
static void add_resolutions(zoz_property_t *list, const char *path)
{
	/* Cleared before anything can fail, so a missing or unreadable device leaves an empty list and
	   not the sizes of the device chosen before. */
	zoz_property_list_clear(list);
	if (!path)
		return;
	int fd = open(path, O_RDWR | O_NONBLOCK);
	if (fd < 0)
		return;
	struct v4l2_fmtdesc fmt = {.type = V4L2_BUF_TYPE_VIDEO_CAPTURE};
	/* Both loops count an index upwards until the driver refuses it, which is how V4L2 marks the
	   end of an enumeration. */
	for (fmt.index = 0; ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; fmt.index++) {
		struct v4l2_frmsizeenum size = {.pixel_format = fmt.pixelformat};
		for (size.index = 0; ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; size.index++) {
			/* Stepwise and continuous ranges have no single sizes to list. The combo box is
			   editable, so a size can still be typed in. */
			if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
				break;
			char text[32];
			snprintf(text, sizeof(text), "%ux%u", size.discrete.width, size.discrete.height);
			bool listed = false;
			/* Devices often offer the same size in several pixel formats, for example 1280x720 as
			   both YUYV and MJPEG; the text is added only the first time. */
			for (size_t i = 0; i < zoz_property_list_item_count(list) && !listed; i++)
				listed = strcmp(zoz_property_list_item_string(list, i), text) == 0;
			if (!listed)
				zoz_property_list_add_string(list, text, text);
		}
	}
	close(fd);
}

/* ---- capture thread ---- */

static int interrupt_cb(void *param)
{
	struct v4l2_camera *cam = param;
	/* A non-zero result makes libavformat give up a blocking operation, so that a join need not
	   wait for it to finish. */
	return os_atomic_load_long(&cam->stop) != 0;
}

/* Finds the engine format with the same memory layout, so the planes can be passed on unconverted.
   False means output_frame has to convert. The YUVJ formats share the layout of their plain
   counterparts and differ only in using the full value range, which is reported separately. */
static bool map_pixel_format(int format, enum video_format *out, bool *full_range)
{
	*full_range = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P;
	switch (format) {
	case AV_PIX_FMT_YUYV422:
		*out = VIDEO_FORMAT_YUY2;
		return true;
	case AV_PIX_FMT_UYVY422:
		*out = VIDEO_FORMAT_UYVY;
		return true;
	case AV_PIX_FMT_NV12:
		*out = VIDEO_FORMAT_NV12;
		return true;
	case AV_PIX_FMT_YUV420P:
	case AV_PIX_FMT_YUVJ420P:
		*out = VIDEO_FORMAT_I420;
		return true;
	case AV_PIX_FMT_YUV422P:
	case AV_PIX_FMT_YUVJ422P:
		*out = VIDEO_FORMAT_I422;
		return true;
	case AV_PIX_FMT_GRAY8:
		*out = VIDEO_FORMAT_Y800;
		return true;
	case AV_PIX_FMT_BGR0:
		*out = VIDEO_FORMAT_BGRX;
		return true;
	default:
		return false;
	}
}

/* Conversion state owned by the capture thread. It outlives single sessions, so reopening the
   camera does not allocate it again, and it is freed when the thread ends. */
struct converter {
	struct SwsContext *sws;
	uint8_t *bgra;
	size_t size;
};

/* Fills a frame description that only points at the pixels, either the decoder's own planes or the
   conversion buffer. The caller unreferences the AVFrame right after this returns and the buffer
   is overwritten by the next converted frame. */
static void output_frame(struct v4l2_camera *cam, struct converter *conv, const AVFrame *frame)
{
	struct zoz_source_frame2 out = {
		.width = (uint32_t)frame->width,
		.height = (uint32_t)frame->height,
		.timestamp = os_gettime_ns(),
	};
	bool full_range;
	if (map_pixel_format(frame->format, &out.format, &full_range)) {
		for (size_t i = 0; i < MAX_AV_PLANES && i < AV_NUM_DATA_POINTERS; i++) {
			out.data[i] = frame->data[i];
			out.linesize[i] = (uint32_t)frame->linesize[i];
		}
		out.range =
			(full_range || frame->color_range == AVCOL_RANGE_JPEG) ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
		/* Everything not marked as BT.709, including frames with no colour space given, is treated
		   as BT.601. */
		enum video_colorspace cs = frame->colorspace == AVCOL_SPC_BT709 ? VIDEO_CS_709 : VIDEO_CS_601;
		video_format_get_parameters(cs, out.range, out.color_matrix, out.color_range_min, out.color_range_max);
	} else {
		/* Returns the same context while size and format stay equal, and otherwise frees it and
		   makes a new one, so the result must replace the stored pointer. Source and target sizes
		   match, so nothing is scaled and the cheap point filter is enough. */
		conv->sws = sws_getCachedContext(conv->sws, frame->width, frame->height, frame->format, frame->width,
						 frame->height, AV_PIX_FMT_BGRA, SWS_POINT, NULL, NULL, NULL);
		if (!conv->sws)
			return;
		/* Four bytes a pixel: 1280x720 needs 1280 * 4 * 720 = 3686400 bytes. The buffer only
		   grows, and its old content is not kept because each frame is written whole. */
		size_t size = (size_t)frame->width * 4 * (size_t)frame->height;
		if (conv->size < size) {
			bfree(conv->bgra);
			conv->bgra = bmalloc(size);
			conv->size = size;
		}
		uint8_t *dst[4] = {conv->bgra};
		int dst_linesize[4] = {frame->width * 4};
		sws_scale(conv->sws, (const uint8_t *const *)frame->data, frame->linesize, 0, frame->height, dst,
			  dst_linesize);
		out.format = VIDEO_FORMAT_BGRA;
		out.data[0] = conv->bgra;
		out.linesize[0] = (uint32_t)frame->width * 4;
		out.range = VIDEO_RANGE_FULL;
	}
	zoz_source_output_video2(cam->source, &out);
}

/* Reads the camera until stopped or the device fails; false when it could not be opened at all. */
static bool capture_session(struct v4l2_camera *cam, struct converter *conv)
{
	AVFormatContext *fmt = avformat_alloc_context();
	if (!fmt)
		return false;
	fmt->interrupt_callback.callback = interrupt_cb;
	fmt->interrupt_callback.opaque = cam;

	AVDictionary *options = NULL;
	if (cam->width > 0 && cam->height > 0) {
		char size[32];
		snprintf(size, sizeof(size), "%dx%d", cam->width, cam->height);
		av_dict_set(&options, "video_size", size, 0);
	}
	/* On failure this frees the context allocated above, so the error path must not free it again.
	   Options the input did not use stay in the dictionary, which is why it is freed in both
	   cases. */
	int ret = avformat_open_input(&fmt, cam->device_path, av_find_input_format("v4l2"), &options);
	av_dict_free(&options);
	if (ret < 0) {
		/* The flag is read and set under the mutex because camera_update may clear it meanwhile;
		   the logging itself happens after the unlock. */
		pthread_mutex_lock(&cam->mutex);
		bool warned = cam->warned;
		cam->warned = true;
		pthread_mutex_unlock(&cam->mutex);
		if (!warned) {
			char text[AV_ERROR_MAX_STRING_SIZE] = {0};
			av_strerror(ret, text, sizeof(text));
			blog(LOG_WARNING, "Video capture device '%s': cannot open '%s': %s",
			     zoz_source_get_name(cam->source), cam->device_path, text);
		}
		return false;
	}

	AVCodecContext *ctx = NULL;
	int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
	const AVCodec *codec = index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : NULL;
	/* The chain stops at the first step that fails. ctx is then NULL or only partly set up, and
	   avcodec_free_context below accepts either. */
	if (codec && (ctx = avcodec_alloc_context3(codec)) &&
	    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
	    avcodec_open2(ctx, codec, NULL) >= 0) {
		AVPacket *packet = av_packet_alloc();
		AVFrame *frame = av_frame_alloc();
		/* Ends on stop, on a read error such as an unplugged camera, or when an allocation failed.
		   The thread loop then waits and opens the device again. */
		while (packet && frame && !os_atomic_load_long(&cam->stop) && av_read_frame(fmt, packet) >= 0) {
			if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0) {
				/* One packet may yield no frame or several, so the decoder is drained before the
				   next packet goes in. */
				while (avcodec_receive_frame(ctx, frame) >= 0) {
					output_frame(cam, conv, frame);
					av_frame_unref(frame);
				}
			}
			av_packet_unref(packet);
		}
		av_packet_free(&packet);
		av_frame_free(&frame);
	} else {
		blog(LOG_WARNING, "Video capture device '%s': cannot decode the video of '%s'",
		     zoz_source_get_name(cam->source), cam->device_path);
	}
	avcodec_free_context(&ctx);
	avformat_close_input(&fmt);
	return true;
}

static void *capture_thread(void *param)
{
	struct v4l2_camera *cam = param;
	os_set_thread_name("v4l2-capture");
	struct converter conv = {0};

	while (!os_atomic_load_long(&cam->stop)) {
		capture_session(cam, &conv);
		/* Waits in 40 steps of 50 ms, so a stop request is noticed after about one step and not
		   after the full two seconds. */
		for (int waited = 0; waited < RETRY_MS && !os_atomic_load_long(&cam->stop); waited += 50)
			os_sleep_ms(50);
	}
	sws_freeContext(conv.sws);
	bfree(conv.bgra);
	return NULL;
}

/* Afterwards the worker is gone, and device_path, width and height, which it reads without a lock,
   may be changed or freed. */
static void stop_capture(struct v4l2_camera *cam)
{
	if (!cam->thread_started)
		return;
	os_atomic_set_long(&cam->stop, 1);
	pthread_join(cam->thread, NULL);
	cam->thread_started = false;
}

/* ---- source ---- */

static const char *camera_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("VideoCaptureDevice");
}

static void camera_update(void *data, zoz_data_t *settings)
{
	struct v4l2_camera *cam = data;
	const char *device_id = zoz_data_get_string(settings, S_VIDEO_DEVICE_ID);
	const char *resolution = zoz_data_get_string(settings, S_RESOLUTION);
	bool active = zoz_data_get_bool(settings, S_ACTIVE);

	pthread_mutex_lock(&cam->control_mutex);
	pthread_mutex_lock(&cam->mutex);
	/* A repeated update with equal settings must not restart a running camera, so all three values
	   are compared first. Fields still NULL count as empty strings. */
	bool changed = active != cam->active || strcmp(device_id, cam->device_id ? cam->device_id : "") != 0 ||
		       strcmp(resolution, cam->resolution ? cam->resolution : "") != 0;
	if (changed) {
		bfree(cam->device_id);
		bfree(cam->resolution);
		cam->device_id = bstrdup(device_id);
		cam->resolution = bstrdup(resolution);
		cam->active = active;
		cam->warned = false;
	}
	/* Has to be released before stop_capture: the worker takes this mutex when an open fails, and
	   joining it with the mutex held would deadlock. control_mutex stays locked, so no second
	   update can get in between. */
	pthread_mutex_unlock(&cam->mutex);
	if (!changed) {
		pthread_mutex_unlock(&cam->control_mutex);
		return;
	}

	stop_capture(cam);
	bfree(cam->device_path);
	cam->device_path = bstrdup(device_path(device_id));
	cam->width = cam->height = 0;
	/* "1280x720" fills both numbers. Text such as "1280" matches only the first, so both are reset
	   and no half-read size reaches the device. */
	if (sscanf(resolution, "%dx%d", &cam->width, &cam->height) != 2)
		cam->width = cam->height = 0;

	if (active && cam->device_path) {
		/* The previous stop_capture left this at 1, and a thread started with it set would end at
		   once. */
		os_atomic_set_long(&cam->stop, 0);
		cam->thread_started = pthread_create(&cam->thread, NULL, capture_thread, cam) == 0;
	}
	pthread_mutex_unlock(&cam->control_mutex);
}

/* Wraps the requested state in a settings object and passes it to zoz_source_update, leaving the
   camera's own fields to camera_update. */
static void activate_proc(void *data, calldata_t *cd)
{
	struct v4l2_camera *cam = data;
	bool active = calldata_bool(cd, "active");
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_bool(settings, S_ACTIVE, active);
	zoz_source_update(cam->source, settings);
	zoz_data_release(settings);
}

static void *camera_create(zoz_data_t *settings, zoz_source_t *source)
{
	av_devices_register();

	struct v4l2_camera *cam = bzalloc(sizeof(*cam));
	cam->source = source;
	pthread_mutex_init_value(&cam->mutex);
	pthread_mutex_init_value(&cam->control_mutex);
	/* Registered after both mutexes exist, since a call to the procedure can lead to
	   camera_update, which locks them. */
	proc_handler_add(zoz_source_get_proc_handler(source), "void activate(bool active)", activate_proc, cam);
	camera_update(cam, settings);
	return cam;
}

static void camera_destroy(void *data)
{
	struct v4l2_camera *cam = data;
	/* The join comes first because the worker uses the mutex, the path and cam itself. */
	stop_capture(cam);
	pthread_mutex_destroy(&cam->mutex);
	pthread_mutex_destroy(&cam->control_mutex);
	bfree(cam->device_path);
	bfree(cam->device_id);
	bfree(cam->resolution);
	bfree(cam);
}

static void camera_get_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_string(settings, S_VIDEO_DEVICE_ID, "");
	zoz_data_set_default_string(settings, S_RESOLUTION, "");
	zoz_data_set_default_bool(settings, S_ACTIVE, true);
}

static bool device_modified(zoz_properties_t *props, zoz_property_t *property, zoz_data_t *settings)
{
	UNUSED_PARAMETER(property);
	add_resolutions(zoz_properties_get(props, S_RESOLUTION),
			device_path(zoz_data_get_string(settings, S_VIDEO_DEVICE_ID)));
	return true;
}

static bool activate_clicked(zoz_properties_t *props, zoz_property_t *property, void *data)
{
	UNUSED_PARAMETER(props);
	struct v4l2_camera *cam = data;
	pthread_mutex_lock(&cam->mutex);
	bool active = !cam->active;
	/* Unlocked before the procedure is called, because camera_update locks the same mutex. */
	pthread_mutex_unlock(&cam->mutex);

	calldata_t cd;
	calldata_init(&cd);
	calldata_set_bool(&cd, "active", active);
	proc_handler_call(zoz_source_get_proc_handler(cam->source), "activate", &cd);
	calldata_free(&cd);
	/* The label names what the next click does, so a camera just switched on shows "Deactivate". */
	zoz_property_set_description(property, zoz_module_text(active ? "Deactivate" : "Activate"));
	return true;
}

static zoz_properties_t *camera_get_properties(void *data)
{
	struct v4l2_camera *cam = data;
	zoz_properties_t *props = zoz_properties_create();

	zoz_property_t *devices = zoz_properties_add_list(props, S_VIDEO_DEVICE_ID, zoz_module_text("Device"),
							  ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	enum_devices(add_device_item, devices);
	zoz_property_set_modified_callback(devices, device_modified);

	zoz_property_t *resolutions = zoz_properties_add_list(props, S_RESOLUTION, zoz_module_text("Resolution"),
							      ZOZ_COMBO_TYPE_EDITABLE, ZOZ_COMBO_FORMAT_STRING);
	/* Without an instance there is no current device to list sizes for and nothing to activate, so
	   the size list stays empty and the button is left out. */
	if (cam) {
		pthread_mutex_lock(&cam->mutex);
		/* Copied under the mutex because camera_update may free the string. The device is then
		   queried without the lock, so a slow driver does not hold up the worker or an update. */
		char *device_id = bstrdup(cam->device_id);
		bool active = cam->active;
		pthread_mutex_unlock(&cam->mutex);
		add_resolutions(resolutions, device_path(device_id));
		bfree(device_id);
		zoz_properties_add_button2(props, "activate", zoz_module_text(active ? "Deactivate" : "Activate"),
					   activate_clicked, cam);
	}
	return props;
}

const struct zoz_source_info dshow_input_info = {
	.id = "dshow_input",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags = ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE,
	.icon_type = ZOZ_ICON_TYPE_CAMERA,
	.get_name = camera_get_name,
	.create = camera_create,
	.destroy = camera_destroy,
	.get_defaults = camera_get_defaults,
	.get_properties = camera_get_properties,
	.update = camera_update,
};
