#include "media/video-io.h"
#include "media/video-io-internal.h"
#include "media/video-scaler.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/darray.h"
#include "util/platform.h"
#include "util/threading.h"

#include <string.h>
#include <sys/mman.h>

#define DEFAULT_CACHE_SIZE 8
#define MAX_CACHE_SIZE 64

/* ---- formats ---- */

struct plane_desc {
	uint8_t bytes;  /* bytes per sample group at the plane's own resolution */
	uint8_t xshift; /* horizontal subsampling as a shift */
	uint8_t yshift; /* vertical subsampling as a shift */
};

struct format_desc {
	const char *name;
	bool yuv;
	uint8_t planes;
	struct plane_desc plane[4];
};

static const struct format_desc formats[] = {
	[VIDEO_FORMAT_NONE] = {"None", false, 0, {{0}}},
	[VIDEO_FORMAT_I420] = {"I420", true, 3, {{1, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
	[VIDEO_FORMAT_NV12] = {"NV12", true, 2, {{1, 0, 0}, {2, 1, 1}}},
	[VIDEO_FORMAT_YVYU] = {"YVYU", true, 1, {{4, 1, 0}}},
	[VIDEO_FORMAT_YUY2] = {"YUY2", true, 1, {{4, 1, 0}}},
	[VIDEO_FORMAT_UYVY] = {"UYVY", true, 1, {{4, 1, 0}}},
	[VIDEO_FORMAT_RGBA] = {"RGBA", false, 1, {{4, 0, 0}}},
	[VIDEO_FORMAT_BGRA] = {"BGRA", false, 1, {{4, 0, 0}}},
	[VIDEO_FORMAT_BGRX] = {"BGRX", false, 1, {{4, 0, 0}}},
	[VIDEO_FORMAT_Y800] = {"Y800", true, 1, {{1, 0, 0}}},
	[VIDEO_FORMAT_I444] = {"I444", true, 3, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
	[VIDEO_FORMAT_BGR3] = {"BGR3", false, 1, {{3, 0, 0}}},
	[VIDEO_FORMAT_I422] = {"I422", true, 3, {{1, 0, 0}, {1, 1, 0}, {1, 1, 0}}},
	[VIDEO_FORMAT_I40A] = {"I40A", true, 4, {{1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 0, 0}}},
	[VIDEO_FORMAT_I42A] = {"I42A", true, 4, {{1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
	[VIDEO_FORMAT_YUVA] = {"YUVA", true, 4, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
	[VIDEO_FORMAT_AYUV] = {"AYUV", true, 1, {{4, 0, 0}}},
	[VIDEO_FORMAT_I010] = {"I010", true, 3, {{2, 0, 0}, {2, 1, 1}, {2, 1, 1}}},
	[VIDEO_FORMAT_P010] = {"P010", true, 2, {{2, 0, 0}, {4, 1, 1}}},
	[VIDEO_FORMAT_I210] = {"I210", true, 3, {{2, 0, 0}, {2, 1, 0}, {2, 1, 0}}},
	[VIDEO_FORMAT_I412] = {"I412", true, 3, {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}}},
	[VIDEO_FORMAT_YA2L] = {"YA2L", true, 4, {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}}},
	[VIDEO_FORMAT_P216] = {"P216", true, 2, {{2, 0, 0}, {4, 1, 0}}},
	[VIDEO_FORMAT_P416] = {"P416", true, 2, {{2, 0, 0}, {4, 0, 0}}},
	[VIDEO_FORMAT_V210] = {"v210", true, 1, {{0, 0, 0}}},
	[VIDEO_FORMAT_R10L] = {"R10l", false, 1, {{4, 0, 0}}},
};

static const struct format_desc *format_desc(enum video_format format)
{
	if ((unsigned)format >= sizeof(formats) / sizeof(formats[0]) || !formats[format].name)
		return &formats[VIDEO_FORMAT_NONE];
	return &formats[format];
}

bool format_is_yuv(enum video_format format)
{
	return format_desc(format)->yuv;
}

const char *get_video_format_name(enum video_format format)
{
	return format_desc(format)->name;
}

enum video_colorspace video_colorspace_resolve(enum video_colorspace cs)
{
	return cs == VIDEO_CS_DEFAULT ? VIDEO_CS_709 : cs;
}

enum video_range_type video_range_resolve(enum video_range_type range)
{
	return range == VIDEO_RANGE_FULL ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
}

size_t video_format_plane_layout(enum video_format format, uint32_t width, uint32_t height,
				 uint32_t linesize[MAX_AV_PLANES], uint32_t rows[MAX_AV_PLANES])
{
	const struct format_desc *desc = format_desc(format);

	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		linesize[i] = rows[i] = 0;

	if (format == VIDEO_FORMAT_V210) {
		/* 6 pixels in 16 bytes, rows padded to 48-pixel groups of 128 bytes */
		linesize[0] = (width + 47) / 48 * 128;
		rows[0] = height;
		return 1;
	}

	for (size_t i = 0; i < desc->planes; i++) {
		const struct plane_desc *p = &desc->plane[i];
		uint32_t cx = (width + (1u << p->xshift) - 1) >> p->xshift;
		uint32_t cy = (height + (1u << p->yshift) - 1) >> p->yshift;
		linesize[i] = cx * p->bytes;
		rows[i] = cy;
	}
	return desc->planes;
}

bool video_colorspace_coefficients(enum video_colorspace cs, double *kr, double *kb)
{
	switch (video_colorspace_resolve(cs)) {
	case VIDEO_CS_601:
		*kr = 0.299;
		*kb = 0.114;
		return true;
	case VIDEO_CS_709:
	case VIDEO_CS_SRGB:
		*kr = 0.2126;
		*kb = 0.0722;
		return true;
	case VIDEO_CS_2100_PQ:
	case VIDEO_CS_2100_HLG:
		*kr = 0.2627;
		*kb = 0.0593;
		return true;
	default:
		return false;
	}
}

bool video_format_get_parameters(enum video_colorspace cs, enum video_range_type range, float matrix[16],
				 float min_range[3], float max_range[3])
{
	double kr, kb;
	if (!video_colorspace_coefficients(cs, &kr, &kb))
		return false;

	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	double kg = 1.0 - kr - kb;

	/* Y' = (Y - y_off) * y_scale, Cb = (U - 128/255) * c_scale, Cr likewise; then
	 * R = Y' + 2(1-Kr) Cr, G = Y' - 2Kb(1-Kb)/Kg Cb - 2Kr(1-Kr)/Kg Cr, B = Y' + 2(1-Kb) Cb. */
	double y_off = full ? 0.0 : 16.0 / 255.0;
	double y_scale = full ? 1.0 : 255.0 / 219.0;
	double c_scale = full ? 1.0 : 255.0 / 224.0;
	double c_off = 128.0 / 255.0;

	double rv = 2.0 * (1.0 - kr) * c_scale;
	double gu = -2.0 * kb * (1.0 - kb) / kg * c_scale;
	double gv = -2.0 * kr * (1.0 - kr) / kg * c_scale;
	double bu = 2.0 * (1.0 - kb) * c_scale;

	if (matrix) {
		const double m[16] = {
			y_scale, 0.0, rv,  -y_off * y_scale - c_off * rv,
			y_scale, gu,  gv,  -y_off * y_scale - c_off * (gu + gv),
			y_scale, bu,  0.0, -y_off * y_scale - c_off * bu,
			0.0,     0.0, 0.0, 1.0,
		};
		for (size_t i = 0; i < 16; i++)
			matrix[i] = (float)m[i];
	}
	if (min_range) {
		float lo = full ? 0.0f : 16.0f / 255.0f;
		min_range[0] = min_range[1] = min_range[2] = lo;
	}
	if (max_range) {
		max_range[0] = full ? 1.0f : 235.0f / 255.0f;
		max_range[1] = max_range[2] = full ? 1.0f : 240.0f / 255.0f;
	}
	return true;
}

/* Frames from this size on are mapped on their own; smaller ones come from the heap. */
#define FRAME_MAP_MIN (1024 * 1024)
/* Room before a mapped frame's planes (keeps them page-aligned) and before a heap frame's; the last FRAME_TAG bytes
 * before the planes hold a frame_tag. */
#define FRAME_MAP_HEADER 4096
#define FRAME_TAG 64

struct frame_tag {
	size_t mapped; /* the mapping's size, 0 for a heap frame */
	size_t planes; /* bytes of the planes, without the slack after them */
};

static struct frame_tag frame_tag(const struct video_frame *frame)
{
	struct frame_tag tag;
	memcpy(&tag, frame->data[0] - FRAME_TAG, sizeof(tag));
	return tag;
}

bool video_frame_init(struct video_frame *frame, enum video_format format, uint32_t width, uint32_t height)
{
	uint32_t linesize[MAX_AV_PLANES], rows[MAX_AV_PLANES];
	size_t planes = video_format_plane_layout(format, width, height, linesize, rows);

	memset(frame, 0, sizeof(*frame));
	if (!planes || !width || !height)
		return false;

	size_t offsets[MAX_AV_PLANES];
	size_t total = 0;
	for (size_t i = 0; i < planes; i++) {
		/* 32-byte rows keep vector loads of the scaler aligned */
		linesize[i] = (linesize[i] + 31) & ~31u;
		offsets[i] = total;
		total += (size_t)linesize[i] * rows[i];
	}

	/* swscale's vector stores may run up to 16 pixels past the end of the last row. Large frames are mapped on
	 * their own, with their pages in place at once (the thread that allocates pays for them, not the first writer),
	 * and go straight back to the system when freed (through the heap, their memory could stay with the process).
	 */
	size_t mapped = 0;
	uint8_t *block;
	if (total >= FRAME_MAP_MIN) {
		mapped = FRAME_MAP_HEADER + total + 64;
		uint8_t *base =
			mmap(NULL, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
		if (base == MAP_FAILED)
			return false;
		block = base + FRAME_MAP_HEADER;
	} else {
		block = (uint8_t *)bzalloc(FRAME_TAG + total + 64) + FRAME_TAG;
	}
	struct frame_tag tag = {.mapped = mapped, .planes = total};
	memcpy(block - FRAME_TAG, &tag, sizeof(tag));
	for (size_t i = 0; i < planes; i++) {
		frame->data[i] = block + offsets[i];
		frame->linesize[i] = linesize[i];
	}
	return true;
}

void video_frame_free(struct video_frame *frame)
{
	if (!frame)
		return;
	if (frame->data[0]) {
		size_t mapped = frame_tag(frame).mapped;
		if (mapped)
			munmap(frame->data[0] - FRAME_MAP_HEADER, mapped);
		else
			bfree(frame->data[0] - FRAME_TAG);
	}
	memset(frame, 0, sizeof(*frame));
}

void video_frame_copy(struct video_frame *dst, const struct video_frame *src, enum video_format format, uint32_t height)
{
	uint32_t linesize[MAX_AV_PLANES], rows[MAX_AV_PLANES];
	/* Row lengths are taken from the frames themselves; only the row counts come from the layout. */
	size_t planes = video_format_plane_layout(format, 1, height, linesize, rows);

	for (size_t i = 0; i < planes; i++) {
		if (!dst->data[i] || !src->data[i])
			continue;
		if (dst->linesize[i] == src->linesize[i]) {
			memcpy(dst->data[i], src->data[i], (size_t)src->linesize[i] * rows[i]);
			continue;
		}
		uint32_t row = dst->linesize[i] < src->linesize[i] ? dst->linesize[i] : src->linesize[i];
		for (uint32_t y = 0; y < rows[i]; y++)
			memcpy(dst->data[i] + (size_t)y * dst->linesize[i], src->data[i] + (size_t)y * src->linesize[i],
			       row);
	}
}

/* ---- outputs ---- */

typedef void (*video_callback_t)(void *param, struct video_data *frame);

struct video_connection {
	video_callback_t callback;
	void *param;
	bool removed; /* disconnected from inside a callback; erased after delivery */
	video_scaler_t *scaler;
	struct video_frame frame; /* converted frame, when `scaler` is set */
	struct video_scale_info conversion;
};

struct cached_frame {
	struct video_frame frame;
	uint64_t timestamp;
	int count;
};

struct video_output {
	struct video_output_info info;
	char *name;
	uint64_t frame_time;

	/* Producer frames in another format or size: converted once per frame on the output's thread. */
	video_scaler_t *input_scaler;
	struct video_scale_info input;
	struct video_frame converted;
	/* Same size with a SIMD conversion: the producer converts straight into the ring, which holds output-format
	 * frames, instead of copying the input there for the output's thread to convert (one whole-frame pass less).
	 * `staging` holds input-format frames of video_output_lock_frame callers. */
	bool direct;
	struct video_frame staging;

	/* PQ/HLG output from a BGRA input: the canvas is encoded to X2RGB10 before the input scaler. */
	struct video_hdr_encoder *hdr;
	struct video_frame hdr_frame;
	float hdr_levels[2]; /* SDR white, peak; under data_mutex */
	bool hdr_levels_changed;

	pthread_t thread;
	bool thread_started;
	os_sem_t *update_sem;
	volatile bool stop;

	/* Guards the connections; held while consumers are called, recursive so they may disconnect. */
	pthread_mutex_t input_mutex;
	DARRAY(struct video_connection) connections;
	volatile long num_connections;
	int delivering;
	/* While a consumer is called (under input_mutex): the ring slot being delivered, whether this is its last
	 * repetition, the consumer's index, and whether a consumer took the slot's frame by exchange. */
	struct cached_frame *current;
	bool current_last;
	size_t current_conn;
	bool exchanged;

	/* Guards the ring of frames between producer and delivery thread. */
	pthread_mutex_t data_mutex;
	struct cached_frame *cache;
	size_t cache_size;
	size_t first_added; /* oldest published frame */
	size_t cached;      /* published, not delivered yet */
	size_t reserved;    /* locked by the producer, not published yet */
	bool locked;

	volatile long total_frames;
	volatile long skipped_frames;
};

static void connection_free(struct video_connection *conn)
{
	video_scaler_destroy(conn->scaler);
	video_frame_free(&conn->frame);
}

static void deliver(struct video_output *video, struct cached_frame *cached)
{
	const struct video_frame *source = &cached->frame;

	if (video->hdr) {
		pthread_mutex_lock(&video->data_mutex);
		bool changed = video->hdr_levels_changed;
		float sdr_white = video->hdr_levels[0], peak = video->hdr_levels[1];
		video->hdr_levels_changed = false;
		pthread_mutex_unlock(&video->data_mutex);
		if (changed)
			video_hdr_encoder_set_levels(video->hdr, sdr_white, peak);

		video_hdr_encode(video->hdr, source->data[0], source->linesize[0], video->hdr_frame.data[0],
				 video->hdr_frame.linesize[0], video->input.width, video->input.height);
		source = &video->hdr_frame;
	}

	if (video->input_scaler && !video->direct) {
		if (!video_scaler_scale(video->input_scaler, video->converted.data, video->converted.linesize,
					(const uint8_t *const *)source->data, source->linesize, false))
			return;
		source = &video->converted;
	}

	pthread_mutex_lock(&video->input_mutex);
	video->delivering++;
	/* Only the ring frame itself may be given away, never the HDR or converted copy. */
	video->current = source == &cached->frame ? cached : NULL;
	video->exchanged = false;

	for (int n = 0; n < cached->count && !video->exchanged; n++) {
		uint64_t timestamp = cached->timestamp + (uint64_t)n * video->frame_time;
		video->current_last = n == cached->count - 1;

		/* Once a consumer took the frame, the slot holds its old buffer: connections made meanwhile wait for
		 * the next frame. */
		for (size_t i = 0; i < video->connections.num && !video->exchanged; i++) {
			struct video_connection *conn = &video->connections.array[i];
			if (conn->removed)
				continue;

			struct video_data data = {.timestamp = timestamp};
			if (conn->scaler) {
				if (!video_scaler_scale(conn->scaler, conn->frame.data, conn->frame.linesize,
							(const uint8_t *const *)source->data, source->linesize, false))
					continue;
				memcpy(data.data, conn->frame.data, sizeof(data.data));
				memcpy(data.linesize, conn->frame.linesize, sizeof(data.linesize));
			} else {
				memcpy(data.data, source->data, sizeof(data.data));
				memcpy(data.linesize, source->linesize, sizeof(data.linesize));
			}

			/* The array may grow while the consumer runs; the entry is looked up again afterwards. */
			video_callback_t callback = conn->callback;
			video->current_conn = i;
			callback(conn->param, &data);
		}
	}
	video->current = NULL;

	if (--video->delivering == 0) {
		for (size_t i = video->connections.num; i > 0; i--) {
			struct video_connection *conn = &video->connections.array[i - 1];
			if (conn->removed) {
				connection_free(conn);
				da_erase(video->connections, i - 1);
			}
		}
	}
	pthread_mutex_unlock(&video->input_mutex);
}

static void *video_thread(void *param)
{
	struct video_output *video = param;
	char name[64];

	snprintf(name, sizeof(name), "video-io: %s", video->name);
	os_set_thread_name(name);

	for (;;) {
		os_sem_wait(video->update_sem);
		if (os_atomic_load_bool(&video->stop))
			break;

		pthread_mutex_lock(&video->data_mutex);
		bool have = video->cached > 0;
		struct cached_frame *cached = have ? &video->cache[video->first_added] : NULL;
		pthread_mutex_unlock(&video->data_mutex);

		if (!have)
			continue;

		/* The producer never writes a published slot, so it is read without the lock. */
		deliver(video, cached);

		pthread_mutex_lock(&video->data_mutex);
		video->first_added = (video->first_added + 1) % video->cache_size;
		video->cached--;
		pthread_mutex_unlock(&video->data_mutex);
	}
	return NULL;
}

static bool valid_info(const struct video_output_info *info)
{
	uint32_t linesize[MAX_AV_PLANES], rows[MAX_AV_PLANES];

	return info && info->width && info->height && info->fps_num && info->fps_den &&
	       video_format_plane_layout(info->format, info->width, info->height, linesize, rows) > 0;
}

static int open_output(video_t **video_out, const struct video_output_info *info, const struct video_scale_info *input,
		       enum video_scale_type type)
{
	if (!video_out)
		return VIDEO_OUTPUT_INVALIDPARAM;
	*video_out = NULL;
	if (!valid_info(info))
		return VIDEO_OUTPUT_INVALIDPARAM;

	struct video_output *video = bzalloc(sizeof(*video));
	video->info = *info;
	video->name = bstrdup(info->name ? info->name : "video");
	video->info.name = video->name;
	video->frame_time = (uint64_t)((unsigned __int128)1000000000ULL * info->fps_den / info->fps_num);

	video->cache_size = info->cache_size ? info->cache_size : DEFAULT_CACHE_SIZE;
	if (video->cache_size > MAX_CACHE_SIZE)
		video->cache_size = MAX_CACHE_SIZE;
	video->info.cache_size = video->cache_size;

	pthread_mutex_init_recursive(&video->input_mutex);
	pthread_mutex_init_value(&video->data_mutex);
	da_init(video->connections);

	enum video_format frame_format = info->format;
	uint32_t frame_cx = info->width, frame_cy = info->height;
	if (input) {
		struct video_scale_info dst = {info->format, info->width, info->height, info->range, info->colorspace};
		struct video_scale_info scaler_src = *input;
		video->input = *input;
		video->hdr_levels[0] = 300.0f;
		video->hdr_levels[1] = 1000.0f;

		if (input->format == VIDEO_FORMAT_BGRA &&
		    (info->colorspace == VIDEO_CS_2100_PQ || info->colorspace == VIDEO_CS_2100_HLG)) {
			scaler_src.format = VIDEO_FORMAT_R10L;
			if (video_scaler_create(&video->input_scaler, &dst, &scaler_src, type) ==
				    VIDEO_SCALER_SUCCESS &&
			    video_frame_init(&video->hdr_frame, VIDEO_FORMAT_R10L, input->width, input->height)) {
				video->hdr = video_hdr_encoder_create(info->colorspace, video->hdr_levels[0],
								      video->hdr_levels[1]);
			} else {
				blog(LOG_WARNING,
				     "video_output_open: no 10-bit path for '%s'; HDR output is only tagged",
				     video->name);
				video_scaler_destroy(video->input_scaler);
				video->input_scaler = NULL;
				scaler_src = *input;
			}
		}

		if (!video->input_scaler &&
		    video_scaler_create(&video->input_scaler, &dst, &scaler_src, type) != VIDEO_SCALER_SUCCESS) {
			video->input_scaler = NULL;
			goto fail;
		}
		/* only with a SIMD conversion: the plain one would cost the producer more than the copy it saves */
		video->direct = !video->hdr && input->width == info->width && input->height == info->height &&
				video_scaler_fast(video->input_scaler);
		/* A direct output needs neither frame of its own: `staging` is made for the first
		 * video_output_lock_frame caller. */
		if (!video->direct) {
			if (!video_frame_init(&video->converted, info->format, info->width, info->height))
				goto fail;
			frame_format = input->format;
			frame_cx = input->width;
			frame_cy = input->height;
		}
	}

	video->cache = bzalloc(sizeof(*video->cache) * video->cache_size);
	for (size_t i = 0; i < video->cache_size; i++) {
		if (!video_frame_init(&video->cache[i].frame, frame_format, frame_cx, frame_cy))
			goto fail;
	}

	if (os_sem_init(&video->update_sem, 0) != 0)
		goto fail;
	if (pthread_create(&video->thread, NULL, video_thread, video) != 0)
		goto fail;
	video->thread_started = true;

	*video_out = video;
	return VIDEO_OUTPUT_SUCCESS;

fail:
	blog(LOG_ERROR, "video_output_open: could not start output '%s'", video->name);
	video_output_close(video);
	return VIDEO_OUTPUT_FAIL;
}

int video_output_open(video_t **video_out, const struct video_output_info *info)
{
	return open_output(video_out, info, NULL, VIDEO_SCALE_DEFAULT);
}

int video_output_open_with_input(video_t **video_out, const struct video_output_info *info,
				 const struct video_scale_info *input, enum video_scale_type type)
{
	if (!input)
		return VIDEO_OUTPUT_INVALIDPARAM;
	return open_output(video_out, info, input, type);
}

void video_output_stop(video_t *video)
{
	if (!video || os_atomic_set_bool(&video->stop, true))
		return;
	if (video->thread_started) {
		os_sem_post(video->update_sem);
		pthread_join(video->thread, NULL);
		video->thread_started = false;
	}
}

bool video_output_stopped(video_t *video)
{
	return !video || os_atomic_load_bool(&video->stop);
}

void video_output_close(video_t *video)
{
	if (!video)
		return;

	video_output_stop(video);

	for (size_t i = 0; i < video->connections.num; i++)
		connection_free(&video->connections.array[i]);
	da_free(video->connections);

	if (video->cache) {
		for (size_t i = 0; i < video->cache_size; i++)
			video_frame_free(&video->cache[i].frame);
		bfree(video->cache);
	}
	if (video->update_sem)
		os_sem_destroy(video->update_sem);
	video_scaler_destroy(video->input_scaler);
	video_frame_free(&video->converted);
	video_frame_free(&video->staging);
	video_hdr_encoder_destroy(video->hdr);
	video_frame_free(&video->hdr_frame);
	pthread_mutex_destroy(&video->input_mutex);
	pthread_mutex_destroy(&video->data_mutex);
	bfree(video->name);
	bfree(video);
}

static bool conversion_needed(const struct video_output_info *info, const struct video_scale_info *conv)
{
	return conv->format != info->format || conv->width != info->width || conv->height != info->height ||
	       video_range_resolve(conv->range) != video_range_resolve(info->range) ||
	       video_colorspace_resolve(conv->colorspace) != video_colorspace_resolve(info->colorspace);
}

static size_t find_connection(struct video_output *video, video_callback_t callback, void *param)
{
	for (size_t i = 0; i < video->connections.num; i++) {
		struct video_connection *conn = &video->connections.array[i];
		if (!conn->removed && conn->callback == callback && conn->param == param)
			return i;
	}
	return DARRAY_INVALID;
}

bool video_output_connect(video_t *video, const struct video_scale_info *conversion,
			  void (*callback)(void *param, struct video_data *frame), void *param)
{
	if (!video || !callback || video_output_stopped(video))
		return false;

	struct video_connection conn = {.callback = callback, .param = param};

	if (conversion) {
		struct video_scale_info want = *conversion;
		if (want.format == VIDEO_FORMAT_NONE)
			want.format = video->info.format;
		if (!want.width)
			want.width = video->info.width;
		if (!want.height)
			want.height = video->info.height;
		conn.conversion = want;

		if (conversion_needed(&video->info, &want)) {
			struct video_scale_info src = {
				.format = video->info.format,
				.width = video->info.width,
				.height = video->info.height,
				.range = video->info.range,
				.colorspace = video->info.colorspace,
			};
			if (video_scaler_create(&conn.scaler, &want, &src, VIDEO_SCALE_BICUBIC) !=
				    VIDEO_SCALER_SUCCESS ||
			    !video_frame_init(&conn.frame, want.format, want.width, want.height)) {
				blog(LOG_WARNING, "video_output_connect: cannot convert '%s' to %s %ux%u", video->name,
				     get_video_format_name(want.format), want.width, want.height);
				connection_free(&conn);
				return false;
			}
		}
	}

	pthread_mutex_lock(&video->input_mutex);
	bool added = find_connection(video, callback, param) == DARRAY_INVALID;
	if (added) {
		da_push_back(video->connections, &conn);
		os_atomic_inc_long(&video->num_connections);
	}
	pthread_mutex_unlock(&video->input_mutex);

	if (!added)
		connection_free(&conn);
	return added;
}

void video_output_disconnect(video_t *video, void (*callback)(void *param, struct video_data *frame), void *param)
{
	if (!video || !callback)
		return;

	/* Delivery holds input_mutex, so taking it waits for a running consumer; on the delivery thread itself
	 * the recursive lock succeeds and the entry is only marked. */
	pthread_mutex_lock(&video->input_mutex);
	size_t idx = find_connection(video, callback, param);
	if (idx != DARRAY_INVALID) {
		if (video->delivering) {
			video->connections.array[idx].removed = true;
		} else {
			connection_free(&video->connections.array[idx]);
			da_erase(video->connections, idx);
		}
		os_atomic_dec_long(&video->num_connections);
	}
	pthread_mutex_unlock(&video->input_mutex);
}

void video_output_set_hdr_levels(video_t *video, float sdr_white_nits, float hdr_peak_nits)
{
	if (!video || sdr_white_nits <= 0.0f || hdr_peak_nits <= 0.0f)
		return;
	pthread_mutex_lock(&video->data_mutex);
	video->hdr_levels[0] = sdr_white_nits;
	video->hdr_levels[1] = hdr_peak_nits;
	video->hdr_levels_changed = true;
	pthread_mutex_unlock(&video->data_mutex);
}

bool video_output_active(const video_t *video)
{
	return video && os_atomic_load_long(&video->num_connections) > 0;
}

size_t video_output_connection_count(const video_t *video)
{
	return video ? (size_t)os_atomic_load_long(&video->num_connections) : 0;
}

const struct video_output_info *video_output_get_info(const video_t *video)
{
	return video ? &video->info : NULL;
}

uint32_t video_output_get_width(const video_t *video)
{
	return video ? video->info.width : 0;
}

uint32_t video_output_get_height(const video_t *video)
{
	return video ? video->info.height : 0;
}

enum video_format video_output_get_format(const video_t *video)
{
	return video ? video->info.format : VIDEO_FORMAT_NONE;
}

uint64_t video_output_get_frame_time(const video_t *video)
{
	return video ? video->frame_time : 0;
}

/* Reserves the next slot; false (counted) when there is none. */
static bool reserve_slot(video_t *video, int count, uint64_t timestamp, struct video_frame *slot_frame)
{
	if (video_output_stopped(video) || !video_output_active(video))
		return false;

	os_atomic_inc_long(&video->total_frames);

	pthread_mutex_lock(&video->data_mutex);
	if (video->locked || video->cached >= video->cache_size) {
		pthread_mutex_unlock(&video->data_mutex);
		os_atomic_inc_long(&video->skipped_frames);
		return false;
	}

	size_t slot = (video->first_added + video->cached) % video->cache_size;
	struct cached_frame *cached = &video->cache[slot];
	cached->timestamp = timestamp;
	cached->count = count > 0 ? count : 1;
	video->reserved = slot;
	video->locked = true;
	*slot_frame = cached->frame;
	pthread_mutex_unlock(&video->data_mutex);
	return true;
}

static void publish_slot(video_t *video)
{
	pthread_mutex_lock(&video->data_mutex);
	bool published = video->locked;
	if (published) {
		video->locked = false;
		video->cached++;
	}
	pthread_mutex_unlock(&video->data_mutex);

	if (published)
		os_sem_post(video->update_sem);
}

bool video_output_lock_frame(video_t *video, struct video_frame *frame, int count, uint64_t timestamp)
{
	if (!video || !frame || !reserve_slot(video, count, timestamp, frame))
		return false;
	if (video->direct) {
		/* Only the holder of the reserved slot gets here, so the first caller makes `staging` alone. */
		if (!video->staging.data[0] &&
		    !video_frame_init(&video->staging, video->input.format, video->input.width, video->input.height)) {
			pthread_mutex_lock(&video->data_mutex);
			video->locked = false;
			pthread_mutex_unlock(&video->data_mutex);
			return false;
		}
		*frame = video->staging;
	}
	return true;
}

void video_output_unlock_frame(video_t *video)
{
	if (!video)
		return;

	if (video->direct) {
		/* The reserved slot is the producer's alone until it is published, so it is filled without the lock. */
		pthread_mutex_lock(&video->data_mutex);
		struct video_frame slot = video->locked ? video->cache[video->reserved].frame : (struct video_frame){0};
		pthread_mutex_unlock(&video->data_mutex);
		if (slot.data[0])
			video_scaler_scale(video->input_scaler, slot.data, slot.linesize,
					   (const uint8_t *const *)video->staging.data, video->staging.linesize, false);
	}
	publish_slot(video);
}

/* Frames interchangeable with the slot's: the same planes at the same offsets with the same rows and the same total
 * size. */
static bool same_layout(const struct video_frame *a, const struct video_frame *b)
{
	for (size_t i = 0; i < MAX_AV_PLANES; i++) {
		if (!a->data[i] != !b->data[i] || a->linesize[i] != b->linesize[i] ||
		    (a->data[i] && a->data[i] - a->data[0] != b->data[i] - b->data[0]))
			return false;
	}
	return frame_tag(a).planes == frame_tag(b).planes;
}

bool video_output_exchange_frame(video_t *video, const struct video_data *data, struct video_frame *frame)
{
	if (!video || !data || !frame || !frame->data[0] || !video->thread_started ||
	    !pthread_equal(pthread_self(), video->thread))
		return false;

	/* Delivery holds input_mutex while the consumer runs; taking it again here (recursive) keeps any other thread
	 * out. */
	pthread_mutex_lock(&video->input_mutex);
	struct cached_frame *cached = video->current;
	bool ok = cached && video->current_last && !video->exchanged &&
		  !memcmp(data->data, cached->frame.data, sizeof(data->data)) &&
		  !memcmp(data->linesize, cached->frame.linesize, sizeof(data->linesize)) &&
		  same_layout(frame, &cached->frame);
	/* A later consumer still needs the frame's pixels. */
	for (size_t i = video->current_conn + 1; ok && i < video->connections.num; i++)
		ok = video->connections.array[i].removed;

	if (ok) {
		/* The producer copies slots out of the ring under data_mutex when it reserves one. */
		pthread_mutex_lock(&video->data_mutex);
		struct video_frame delivered = cached->frame;
		cached->frame = *frame;
		*frame = delivered;
		pthread_mutex_unlock(&video->data_mutex);
		video->exchanged = true;
	}
	pthread_mutex_unlock(&video->input_mutex);
	return ok;
}

bool video_output_takes_native_frames(const video_t *video)
{
	return video && (video->direct || !video->input_scaler) && !video->hdr;
}

bool video_output_lock_native_frame(video_t *video, struct video_frame *frame, uint64_t timestamp)
{
	return video_output_takes_native_frames(video) && frame && reserve_slot(video, 1, timestamp, frame);
}

void video_output_unlock_native_frame(video_t *video)
{
	if (video)
		publish_slot(video);
}

bool video_output_write_frame(video_t *video, const struct video_frame *input, int count, uint64_t timestamp)
{
	struct video_frame slot;
	if (!video || !input || !reserve_slot(video, count, timestamp, &slot))
		return false;

	if (video->direct)
		video_scaler_scale(video->input_scaler, slot.data, slot.linesize, (const uint8_t *const *)input->data,
				   input->linesize, false);
	else
		video_frame_copy(&slot, input, video->input_scaler ? video->input.format : video->info.format,
				 video->input_scaler ? video->input.height : video->info.height);
	publish_slot(video);
	return true;
}

uint32_t video_output_get_total_frames(const video_t *video)
{
	return video ? (uint32_t)os_atomic_load_long(&video->total_frames) : 0;
}

void video_output_count_skipped_frame(video_t *video)
{
	if (video)
		os_atomic_inc_long(&video->skipped_frames);
}

uint32_t video_output_get_skipped_frames(const video_t *video)
{
	return video ? (uint32_t)os_atomic_load_long(&video->skipped_frames) : 0;
}
