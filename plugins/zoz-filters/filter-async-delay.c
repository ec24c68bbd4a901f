#include "zoz-module.h"
#include "zoz-source.h"
#include "media/video-io.h"
#include "util/darray.h"
#include "util/threading.h"

#include <string.h>

/* Delays the frames of an async video source by "delay_ms": each frame is copied into a queue and handed on once
 * a frame that much newer has arrived. Timestamps that go backwards start a new timeline and empty the queue. */

#define DELAY_MAX_MS 5000
/* Bounds the memory one filter can hold whatever the frame rate and timestamps. */
#define MAX_QUEUED_FRAMES 512

struct queued_frame {
	struct zoz_source_frame2 frame; /* planes point into `planes` */
	struct video_frame planes;
};

struct async_delay {
	zoz_source_t *source;
	volatile long delay_ms;
	volatile bool reset;

	/* producer thread (the one calling zoz_source_output_video2) */
	DARRAY(struct queued_frame) queue;
	struct queued_frame out; /* the frame last handed on, kept until the next call */
	bool have_out;
	uint64_t last_timestamp;
};

static const char *async_delay_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("AsyncDelayFilter");
}

static void free_queued(struct queued_frame *qf)
{
	video_frame_free(&qf->planes);
	memset(qf, 0, sizeof(*qf));
}

static void clear_queue(struct async_delay *ad)
{
	for (size_t i = 0; i < ad->queue.num; i++)
		free_queued(&ad->queue.array[i]);
	da_resize(ad->queue, 0);
}

static bool copy_frame(struct queued_frame *dst, const struct zoz_source_frame2 *src)
{
	memset(dst, 0, sizeof(*dst));
	if (!video_frame_init(&dst->planes, src->format, src->width, src->height))
		return false;

	struct video_frame from;
	memcpy(from.data, src->data, sizeof(from.data));
	memcpy(from.linesize, src->linesize, sizeof(from.linesize));
	video_frame_copy(&dst->planes, &from, src->format, src->height);

	dst->frame = *src;
	memcpy(dst->frame.data, dst->planes.data, sizeof(dst->frame.data));
	memcpy(dst->frame.linesize, dst->planes.linesize, sizeof(dst->frame.linesize));
	return true;
}

static void async_delay_update(void *data, zoz_data_t *settings)
{
	struct async_delay *ad = data;
	long long delay = zoz_data_get_int(settings, "delay_ms");
	delay = delay < 0 ? 0 : (delay > DELAY_MAX_MS ? DELAY_MAX_MS : delay);
	if (os_atomic_set_long(&ad->delay_ms, (long)delay) != (long)delay)
		os_atomic_set_bool(&ad->reset, true);
}

static void *async_delay_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct async_delay *ad = bzalloc(sizeof(*ad));
	ad->source = source;
	async_delay_update(ad, settings);
	return ad;
}

static void async_delay_destroy(void *data)
{
	struct async_delay *ad = data;
	clear_queue(ad);
	da_free(ad->queue);
	free_queued(&ad->out);
	bfree(ad);
}

static struct zoz_source_frame2 *async_delay_filter_video(void *data, struct zoz_source_frame2 *frame)
{
	struct async_delay *ad = data;
	uint64_t delay_ns = (uint64_t)os_atomic_load_long(&ad->delay_ms) * 1000000ULL;

	if (os_atomic_set_bool(&ad->reset, false) || frame->timestamp < ad->last_timestamp)
		clear_queue(ad);
	ad->last_timestamp = frame->timestamp;

	if (!delay_ns && !ad->queue.num)
		return frame;

	struct queued_frame copy;
	if (!copy_frame(&copy, frame))
		return NULL;
	if (ad->queue.num >= MAX_QUEUED_FRAMES) {
		free_queued(&ad->queue.array[0]);
		da_erase(ad->queue, 0);
	}
	da_push_back(ad->queue, &copy);

	/* The newest queued frame that is old enough goes on; older ready ones are dropped with it. */
	size_t ready = 0;
	while (ready < ad->queue.num && ad->queue.array[ready].frame.timestamp + delay_ns <= frame->timestamp)
		ready++;
	if (!ready)
		return NULL;

	free_queued(&ad->out);
	ad->out = ad->queue.array[ready - 1];
	for (size_t i = 0; i + 1 < ready; i++)
		free_queued(&ad->queue.array[i]);
	da_erase_range(ad->queue, 0, ready);
	return &ad->out.frame;
}

static void async_delay_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, "delay_ms", 0);
}

static zoz_properties_t *async_delay_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *p = zoz_properties_add_int(props, "delay_ms", zoz_module_text("DelayMs"), 0, DELAY_MAX_MS, 1);
	zoz_property_int_set_suffix(p, " ms");
	return props;
}

const struct zoz_source_info async_delay_filter_info = {
	.id = "async_delay_filter",
	.type = ZOZ_SOURCE_TYPE_FILTER,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_ASYNC,
	.get_name = async_delay_get_name,
	.create = async_delay_create,
	.destroy = async_delay_destroy,
	.update = async_delay_update,
	.get_defaults = async_delay_defaults,
	.get_properties = async_delay_properties,
	.filter_video = async_delay_filter_video,
};
