/*
 * Keeps a registry of encoder types and runs encoder objects made from them, turning raw video or
 * audio into reference-counted packets. The first zoz_encoder_start creates the codec instance and
 * an encode thread and arranges the raw input; later connections share that run. Raw callbacks
 * fill a queue under queue_mutex, and the encode thread empties it, calls the codec under
 * data_mutex and passes packets to the connected callbacks with both locks released. To end
 * without losing queued input, call zoz_encoder_begin_drain, zoz_encoder_wait_drained, then
 * zoz_encoder_stop; the last stop ends the thread and destroys the instance.
 */
#include "zoz-internal.h"
#include "encoder-internal.h"
#include "hotkeys-internal.h"
#include "media/video-io-internal.h"
#include "util/platform.h"
#include "util/dstr.h"

#include <stddef.h>
#include <string.h>
#include <time.h>

/* Raw frames waiting for the encode thread; when the thread falls behind, new frames are dropped (and
 * counted as skipped frames of the video) instead of stalling the video delivery thread. The encode thread gives
 * slots their memory a few frames ahead of need, so the depth costs memory only when the encoder really lags and the
 * delivery thread does not wait on the allocator (while a codec starts, fresh mappings can take tens of ms). */
#define VIDEO_SLOTS_AHEAD 3
/* Depth the queue settles to once the codec has warmed up. At 60 fps six frames let the encode
   thread lag by about 100 ms before receive_video drops a frame; the frame being encoded counts as
   one of the six. */
#define VIDEO_QUEUE_FRAMES 6
/* Until its first packets come out, a codec fills its pipeline (look-ahead, frame threads, fresh buffers) and runs
 * slower than it will: the queue may then hold up to this many frames, about two seconds, rather than drop them. After
 * that the allowed depth comes down one frame per frame taken in, so a codec that stays behind loses frames spread
 * out instead of a long run of them (whose gap a constant-bitrate stream would fill with one huge frame). Slots past
 * VIDEO_QUEUE_FRAMES are freed again once encoded. */
#define VIDEO_QUEUE_START_FRAMES 64
/* Packets a run must have delivered before receive_video begins to lower queue_limit. Going from
   64 down to 6 then takes 58 accepted frames, about one second at 60 fps. */
#define VIDEO_QUEUE_START_PACKETS 32
/* Audio kept while a paired audio encoder waits for its video's first frame. */
#define AUDIO_WAIT_LIMIT_NS 3000000000ULL
/* Audio buffered beyond this is dropped from the front (the encode thread stalled). */
#define AUDIO_BUFFER_LIMIT_NS 10000000000ULL
/* Timestamp differences up to this are rounding, not gaps. */
#define AUDIO_JITTER_NS 5000000ULL
/* A start gap larger than this is not filled with silence. */
#define AUDIO_MAX_PAD_NS 1000000000ULL
/* Longest a stop waits for an encoder's last packets. */
#define DRAIN_WAIT_LIMIT_NS 10000000000ULL
/* Timing records of video frames whose packet has not come out yet. */
#define TIMING_RECORDS 128

/* ---- registry ---- */

struct encoder_type {
	/* Zero beyond what the caller's structure held, so a callback missing there reads as NULL. */
	struct zoz_encoder_info info; /* id and codec point into the strings below */
	char *id;
	char *codec;
};

/* Guards the array, not the entries. An entry is allocated by itself, so a pointer to it survives
   the array growing and stays good after unlocking, until zoz_encoder_types_free. */
static pthread_mutex_t types_mutex = PTHREAD_MUTEX_INITIALIZER;
static DARRAY(struct encoder_type *) types;

/* ---- objects ---- */

struct zoz_weak_encoder {
	/* The counts live in a block allocated apart from the encoder. It can outlive the encoder and
	   tell weak holders that their object is gone. */
	struct zoz_weak_ref ref;
	struct zoz_encoder *encoder;
};

/* A connection is identified by the pair: one function with two different params makes two
   connections, while the same pair twice is refused by zoz_encoder_start. */
struct encoder_callback {
	encoder_packet_cb cb;
	void *param;
};

/* One raw frame on its way to the codec. receive_video fills it outside the lock, and it is left
   alone from then until the encode thread has finished with it and sets its free bit again. */
struct video_slot {
	struct video_frame frame;
	uint64_t ts;
	int64_t pts;
};

/* Remembers, for a frame's pts, its capture time and the clock before and after the codec call, so
   that a packet which comes out several frames later can still be given its own times. A cts of 0
   marks an unused record. */
struct timing_record {
	int64_t pts;
	uint64_t cts;
	uint64_t fer;
	uint64_t ferc;
};

/* Video encoders that begin on the same frame: their raw video is connected when the last member
   has been started, and their pts count from one shared time. The mutex guards members, started
   and the members' group_pending; start_ts is set atomically because receive_video cannot take
   that mutex. */
struct zoz_encoder_group {
	pthread_mutex_t mutex;
	DARRAY(struct zoz_encoder *) members; /* borrowed; each member holds a group reference */
	size_t started;                       /* members whose outputs started them */
	uint64_t start_ts;                    /* first frame time shared by the members; 0 until known */
	volatile long refs;                   /* creator plus one per member */
};

/* The state is split by lock, as marked below. Where locks nest, init_mutex is taken first,
   data_mutex comes before settings_mutex, and an audio encoder's queue_mutex comes before that of
   its paired video. Keep to this order when adding code, or two threads can block each other. */
struct zoz_encoder {
	struct zoz_context_data context;
	struct zoz_weak_encoder *control;
	struct zoz_encoder_info info; /* copy of the registered type */
	zoz_data_t *hotkey_data;

	/* Start, stop, media and per-run configuration; never held while packets are delivered. */
	pthread_mutex_t init_mutex;
	/* The type's instance: held around create, encode, update and destroy. */
	pthread_mutex_t data_mutex;
	/* The settings object is merged under this one. */
	pthread_mutex_t settings_mutex;
	void *data;
	/* Set just before the codec instance is created and cleared when the run ends. While it is
	   set, the media setters refuse and the size and rate getters report the run's converted
	   values. */
	volatile bool active;

	/* Connections; `delivering` is set while the encode thread calls them. */
	pthread_mutex_t callbacks_mutex;
	pthread_cond_t callbacks_cond;
	/* Decides how long a run lasts: zoz_encoder_start begins one when it finds this empty, and
	   zoz_encoder_stop ends it when it removes the last entry. */
	DARRAY(struct encoder_callback) callbacks;
	bool delivering;

	/* Media. */
	video_t *video;
	audio_t *audio;
	size_t mixer_idx;
	/* A width of 0 stands for the size of the video output. zoz_encoder_set_scaled_size keeps
	   width and height both zero or both set. */
	uint32_t scaled_width;
	uint32_t scaled_height;
	enum video_scale_type scale_type;
	enum video_format preferred_format;
	enum video_colorspace preferred_space;
	enum video_range_type preferred_range;
	/* One frame in this many is encoded; at least 1. At 60 fps with a divisor of 2, frames 0, 2
	   and 4 go in with pts 0, 1 and 2, and the timebase is 2/60. */
	uint32_t divisor;

	struct zoz_encoder_group *group;
	struct zoz_encoder *paired_video; /* strong reference */

	/* Per run. */
	struct video_scale_info video_conv;
	struct audio_convert_info audio_conv;
	bool raw_connected;
	bool group_pending; /* started, waiting for the rest of the group */
	int32_t timebase_num;
	int32_t timebase_den;
	uint32_t fps_num;
	uint32_t fps_den;
	/* Audio frames the codec takes per call. With 1024 frames and a block_bytes of 4, the encode
	   thread takes 4096 bytes from each plane at a time. */
	size_t frame_size;
	size_t planes;
	size_t block_bytes; /* bytes of one audio frame in one plane */
	volatile long start_ts_lo;
	/* Time in ns that pts 0 stands for; 0 while it is not known. Video takes it from its first
	   accepted frame or from the group, audio from its paired video or from its own first block. */
	uint64_t start_ts;
	/* Pts of the last frame taken in, -1 before the first. A frame that rounds to the same or a
	   lower number is discarded, so the codec sees strictly rising pts. */
	int64_t last_pts;
	bool encode_error_logged;

	/* Encode thread and its input queue, under queue_mutex. */
	pthread_t thread;
	/* Stays set until the thread has been joined or, when detached, has destroyed the instance
	   itself. A new run and encoder_destroy wait on queue_cond for it to clear. */
	bool thread_running;
	bool thread_detached;
	pthread_mutex_t queue_mutex;
	pthread_cond_t queue_cond;
	bool stop_thread;
	/* The input has ended: once the queue is empty the thread flushes the codec and sets `drained`. */
	bool drain_requested;
	bool drained;
	/* Audio drained with its paired video: blocks ending past this pts (audio frames) are not encoded, so
	 * both streams end together; INT64_MAX when the input ended at the drain request. */
	int64_t drain_end_pts;
	struct video_slot slots[VIDEO_QUEUE_START_FRAMES];
	uint8_t queued[VIDEO_QUEUE_START_FRAMES]; /* slots waiting to be encoded, oldest at slot_head */
	size_t slot_head;
	/* Includes the frame being encoded, because head and count move only after the codec returned.
	   Their sum stays the same then: head 5 with count 3 becomes head 6 with count 2, so a frame
	   copied meanwhile is still queued at place 8. */
	size_t slot_count;
	/* One bit per slot, which limits VIDEO_QUEUE_START_FRAMES to 64. A slot whose bit is clear is
	   being filled, queued, encoded or given or robbed of its memory, and must not be picked. */
	uint64_t free_slots;       /* bit i: slot i is free */
	uint64_t ready_slots;      /* bit i: slot i has its memory */
	bool filling;              /* a slot is being copied into outside the lock */
	volatile long run_packets; /* packets delivered in this run */
	/* Starts at VIDEO_QUEUE_START_FRAMES in each run and comes down to VIDEO_QUEUE_FRAMES, never
	   rising again before the next run. */
	size_t queue_limit;        /* frames the queue may hold now */
	volatile long dropped_frames;
	DARRAY(uint8_t) audio_buf[MAX_AV_PLANES];
	uint64_t audio_buf_ts; /* time of the first buffered frame */
	/* Set once start_ts is fixed for this audio run. Before that the encode thread gets no blocks,
	   and a jump in the timestamps restarts the buffer. */
	bool audio_aligned;
	/* Pts of the first buffered audio frame, counted in audio frames since start_ts. It advances
	   when a block is encoded and also when overflowing audio is thrown away, so the audio that
	   follows keeps its place in time. */
	int64_t audio_pts;

	struct timing_record timing[TIMING_RECORDS];
	size_t timing_next;

	/* Packets produced over the encoder's whole life. Unlike run_packets, it is not reset when a
	   new run begins. */
	volatile long encoded_frames;
};

static inline bool is_video(const struct zoz_encoder *encoder)
{
	return encoder->info.type == ZOZ_ENCODER_VIDEO;
}

static struct encoder_type *find_type_locked(const char *id)
{
	for (size_t i = 0; i < types.num; i++) {
		if (strcmp(types.array[i]->id, id) == 0)
			return types.array[i];
	}
	return NULL;
}

static const struct zoz_encoder_info *find_encoder_info(const char *id)
{
	if (!id)
		return NULL;
	pthread_mutex_lock(&types_mutex);
	struct encoder_type *type = find_type_locked(id);
	pthread_mutex_unlock(&types_mutex);
	return type ? &type->info : NULL;
}

/* Copies `size` bytes of the caller's structure, so a caller built with a shorter one leaves the
   remaining fields zero. The id and codec strings are duplicated, while the function pointers and
   type_data are kept as given. Once the copy is made, a refused type has its type_data released
   through its own free_type_data, so the caller must not free it after a refusal. */
void zoz_register_encoder_s(const struct zoz_encoder_info *info, size_t size)
{
	struct zoz_encoder_info copy = {0};
	const char *missing = NULL;

	if (!info || !info->id || !*info->id) {
		blog(LOG_WARNING, "Tried to register an encoder type without an id");
		return;
	}
	if (size > sizeof(copy)) {
		blog(LOG_WARNING, "Encoder type '%s' was built for a newer engine; extra fields are ignored", info->id);
		size = sizeof(copy);
	}
	memcpy(&copy, info, size);

	if (!copy.codec || !*copy.codec)
		missing = "codec";
	else if (!copy.get_name)
		missing = "get_name";
	else if (!copy.create)
		missing = "create";
	else if (!copy.destroy)
		missing = "destroy";
	else if (!copy.encode)
		missing = "encode";
	else if (copy.type == ZOZ_ENCODER_AUDIO && !copy.get_frame_size)
		missing = "get_frame_size";
	else if (copy.type != ZOZ_ENCODER_AUDIO && copy.type != ZOZ_ENCODER_VIDEO)
		missing = "a valid type";

	if (missing) {
		blog(LOG_WARNING, "Encoder type '%s' lacks %s; not registered", copy.id, missing);
		goto refuse;
	}

	pthread_mutex_lock(&types_mutex);
	/* The lookup and the insertion share one hold of the lock; otherwise two threads registering
	   the same id could both find it unused. */
	if (find_type_locked(copy.id)) {
		pthread_mutex_unlock(&types_mutex);
		blog(LOG_WARNING, "Encoder type '%s' is already registered", copy.id);
		goto refuse;
	}
	struct encoder_type *type = bzalloc(sizeof(*type));
	type->info = copy;
	type->id = bstrdup(copy.id);
	type->codec = bstrdup(copy.codec);
	type->info.id = type->id;
	type->info.codec = type->codec;
	da_push_back(types, &type);
	pthread_mutex_unlock(&types_mutex);

	blog(LOG_DEBUG, "registered %s encoder type '%s' (%s)", copy.type == ZOZ_ENCODER_VIDEO ? "video" : "audio",
	     type->id, type->codec);
	return;

refuse:
	if (copy.type_data && copy.free_type_data)
		copy.free_type_data(copy.type_data);
}

/* Empties the registry. Encoders must be gone by now: their copied info still points at the id and
   codec strings freed here. The list is moved out first so that free_type_data runs without
   types_mutex and may call back into the registry. */
void zoz_encoder_types_free(void)
{
	pthread_mutex_lock(&types_mutex);
	DARRAY(struct encoder_type *) old = {0};
	da_move(old, types);
	pthread_mutex_unlock(&types_mutex);

	for (size_t i = 0; i < old.num; i++) {
		struct encoder_type *type = old.array[i];
		if (type->info.type_data && type->info.free_type_data)
			type->info.free_type_data(type->info.type_data);
		bfree(type->id);
		bfree(type->codec);
		bfree(type);
	}
	da_free(old);
}

bool zoz_enum_encoder_types(size_t idx, const char **id)
{
	bool found = false;
	pthread_mutex_lock(&types_mutex);
	if (idx < types.num) {
		if (id)
			*id = types.array[idx]->id;
		found = true;
	}
	pthread_mutex_unlock(&types_mutex);
	return found;
}

/* An unknown id gives ZOZ_ENCODER_AUDIO, so the result alone does not tell whether the type
   exists. */
enum zoz_encoder_type zoz_get_encoder_type(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	return info ? info->type : ZOZ_ENCODER_AUDIO;
}

const char *zoz_get_encoder_codec(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	return info ? info->codec : NULL;
}

uint32_t zoz_get_encoder_caps(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	return info ? info->caps : 0;
}

const char *zoz_encoder_get_display_name(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	return info ? info->get_name(info->type_data) : NULL;
}

/* Builds a new settings object which the caller must release. get_defaults2, which also receives
   the type's data, takes precedence over get_defaults; a type with neither yields an empty object. */
static zoz_data_t *defaults_of(const struct zoz_encoder_info *info)
{
	zoz_data_t *settings = zoz_data_create();
	if (info->get_defaults2)
		info->get_defaults2(settings, info->type_data);
	else if (info->get_defaults)
		info->get_defaults(settings);
	return settings;
}

zoz_data_t *zoz_encoder_defaults(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	return info ? defaults_of(info) : NULL;
}

static zoz_properties_t *properties_of(const struct zoz_encoder_info *info, void *data)
{
	if (info->get_properties2)
		return info->get_properties2(data, info->type_data);
	if (info->get_properties)
		return info->get_properties(data);
	return NULL;
}

zoz_properties_t *zoz_get_encoder_properties(const char *id)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	if (!info)
		return NULL;
	/* There is no encoder here, so the type's callback is called with NULL as the instance, and
	   the type's defaults take the place of an object's settings. */
	zoz_properties_t *props = properties_of(info, NULL);
	if (props) {
		zoz_data_t *defaults = defaults_of(info);
		zoz_properties_apply_settings(props, defaults);
		zoz_data_release(defaults);
	}
	return props;
}

/* ---- creation and references ---- */

static void *encoder_get_weak(void *registerer)
{
	return zoz_encoder_get_weak_encoder(registerer);
}

static void encoder_release_weak(void *weak)
{
	zoz_weak_encoder_release(weak);
}

/* Builds an idle encoder with one reference for the caller. The codec instance is not created here
   but by initialize when the first connection starts. The caller's settings are laid over the
   type's defaults in an object of the encoder's own, and a name of NULL becomes the empty string.
   An id of the other media type or an audio mix index of MAX_AUDIO_MIXES or more is refused. */
static zoz_encoder_t *encoder_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data,
				     enum zoz_encoder_type want, size_t mixer_idx)
{
	const struct zoz_encoder_info *info = find_encoder_info(id);
	if (!info) {
		blog(LOG_ERROR, "Encoder ID '%s' not found", id ? id : "(null)");
		return NULL;
	}
	if (info->type != want) {
		blog(LOG_ERROR, "Encoder '%s' (%s) is not a%s encoder", name ? name : "", id,
		     want == ZOZ_ENCODER_VIDEO ? " video" : "n audio");
		return NULL;
	}
	if (want == ZOZ_ENCODER_AUDIO && mixer_idx >= MAX_AUDIO_MIXES) {
		blog(LOG_ERROR, "Encoder '%s' (%s): mix index %zu out of range", name ? name : "", id, mixer_idx);
		return NULL;
	}

	struct zoz_encoder *encoder = bzalloc(sizeof(*encoder));
	encoder->info = *info;
	encoder->context.name = bstrdup(name ? name : "");
	encoder->context.type = ZOZ_OBJ_TYPE_ENCODER;
	encoder->context.signals = signal_handler_create();
	encoder->context.procs = proc_handler_create();
	encoder->context.settings = defaults_of(info);
	if (settings)
		zoz_data_apply(encoder->context.settings, settings);

	encoder->control = bzalloc(sizeof(*encoder->control));
	/* One strong reference goes to the creator. The strong references together hold one weak
	   reference, which encoder_destroy gives back, so the control block lasts until both the
	   encoder and its last weak holder are gone. */
	encoder->control->ref.refs = 1;
	encoder->control->ref.weak_refs = 1;
	encoder->control->encoder = encoder;

	pthread_mutex_init_value(&encoder->init_mutex);
	pthread_mutex_init_value(&encoder->data_mutex);
	pthread_mutex_init_value(&encoder->settings_mutex);
	pthread_mutex_init_value(&encoder->callbacks_mutex);
	pthread_mutex_init_value(&encoder->queue_mutex);
	pthread_cond_init(&encoder->callbacks_cond, NULL);
	pthread_cond_init(&encoder->queue_cond, NULL);

	encoder->mixer_idx = mixer_idx;
	encoder->divisor = 1;
	encoder->scale_type = VIDEO_SCALE_DEFAULT;
	if (want == ZOZ_ENCODER_VIDEO)
		encoder->video = zoz_get_video();
	else
		encoder->audio = zoz_get_audio();

	if (hotkey_data) {
		zoz_data_addref(hotkey_data);
		encoder->hotkey_data = hotkey_data;
	}
	static const struct zoz_hotkey_registerer_ops ops = {encoder_get_weak, encoder_release_weak};
	zoz_hotkeys_set_registerer_ops(ZOZ_HOTKEY_REGISTERER_ENCODER, &ops);

	blog(LOG_DEBUG, "encoder '%s' (%s) created", encoder->context.name, info->id);
	return encoder;
}

zoz_encoder_t *zoz_video_encoder_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data)
{
	return encoder_create(id, name, settings, hotkey_data, ZOZ_ENCODER_VIDEO, 0);
}

zoz_encoder_t *zoz_audio_encoder_create(const char *id, const char *name, zoz_data_t *settings, size_t mixer_idx,
					zoz_data_t *hotkey_data)
{
	return encoder_create(id, name, settings, hotkey_data, ZOZ_ENCODER_AUDIO, mixer_idx);
}

static void group_release(struct zoz_encoder_group *group);
static void last_stop(struct zoz_encoder *encoder);

/* Runs on whichever thread drops the last strong reference, which may be the encode thread after a
   run that was stopped from its own callback. That thread must have cleared thread_running before
   releasing, or the wait below would wait for itself for ever. */
static void encoder_destroy(struct zoz_encoder *encoder)
{
	blog(LOG_DEBUG, "encoder '%s' destroyed", encoder->context.name);

	pthread_mutex_lock(&encoder->init_mutex);
	if (encoder->active) {
		pthread_mutex_lock(&encoder->callbacks_mutex);
		da_free(encoder->callbacks);
		pthread_mutex_unlock(&encoder->callbacks_mutex);
		last_stop(encoder);
	}
	pthread_mutex_unlock(&encoder->init_mutex);

	/* A detached thread that stopped itself may still be on its way out. */
	pthread_mutex_lock(&encoder->queue_mutex);
	while (encoder->thread_running)
		pthread_cond_wait(&encoder->queue_cond, &encoder->queue_mutex);
	pthread_mutex_unlock(&encoder->queue_mutex);

	if (encoder->group) {
		struct zoz_encoder_group *group = encoder->group;
		/* The group holds a borrowed pointer, so the entry has to go before the encoder is freed:
		   zoz_encoder_group_destroy walks this array under the same mutex. */
		pthread_mutex_lock(&group->mutex);
		da_erase_item(group->members, &encoder);
		pthread_mutex_unlock(&group->mutex);
		encoder->group = NULL;
		group_release(group);
	}
	zoz_encoder_release(encoder->paired_video);

	zoz_hotkeys_unregister_registerer(ZOZ_HOTKEY_REGISTERER_ENCODER, encoder);
	zoz_data_release(encoder->hotkey_data);

	da_free(encoder->callbacks);
	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		da_free(encoder->audio_buf[i]);
	for (size_t i = 0; i < VIDEO_QUEUE_START_FRAMES; i++)
		video_frame_free(&encoder->slots[i].frame);

	pthread_mutex_destroy(&encoder->init_mutex);
	pthread_mutex_destroy(&encoder->data_mutex);
	pthread_mutex_destroy(&encoder->settings_mutex);
	pthread_mutex_destroy(&encoder->callbacks_mutex);
	pthread_mutex_destroy(&encoder->queue_mutex);
	pthread_cond_destroy(&encoder->callbacks_cond);
	pthread_cond_destroy(&encoder->queue_cond);

	signal_handler_destroy(encoder->context.signals);
	proc_handler_destroy(encoder->context.procs);
	zoz_data_release(encoder->context.settings);
	bfree(encoder->context.name);

	/* Holders of weak references may still look at the control block. They find no strong count
	   and a NULL encoder, and whoever releases the last weak reference frees the block. */
	encoder->control->encoder = NULL;
	zoz_weak_encoder_release(encoder->control);
	bfree(encoder);
}

void zoz_encoder_release(zoz_encoder_t *encoder)
{
	if (!encoder)
		return;
	if (zoz_ref_release(&encoder->control->ref))
		encoder_destroy(encoder);
}

/* Gives NULL once the last strong reference has gone. A borrowed pointer, such as a group member,
   therefore cannot be brought back while encoder_destroy is working on it. */
zoz_encoder_t *zoz_encoder_get_ref(zoz_encoder_t *encoder)
{
	if (!encoder)
		return NULL;
	return zoz_weak_ref_get_ref(&encoder->control->ref) ? encoder : NULL;
}

zoz_weak_encoder_t *zoz_encoder_get_weak_encoder(zoz_encoder_t *encoder)
{
	if (!encoder)
		return NULL;
	zoz_weak_ref_addref(&encoder->control->ref);
	return encoder->control;
}

zoz_encoder_t *zoz_weak_encoder_get_encoder(zoz_weak_encoder_t *weak)
{
	if (!weak)
		return NULL;
	return zoz_weak_ref_get_ref(&weak->ref) ? weak->encoder : NULL;
}

void zoz_weak_encoder_addref(zoz_weak_encoder_t *weak)
{
	if (weak)
		zoz_weak_ref_addref(&weak->ref);
}

void zoz_weak_encoder_release(zoz_weak_encoder_t *weak)
{
	if (weak && zoz_weak_ref_release(&weak->ref))
		bfree(weak);
}

/* A destroyed encoder's control block holds NULL, so an encoder allocated later at the same
   address is not mistaken for it. */
bool zoz_weak_encoder_references_encoder(zoz_weak_encoder_t *weak, zoz_encoder_t *encoder)
{
	return weak && encoder && weak->encoder == encoder;
}

/* ---- properties of an object ---- */

const char *zoz_encoder_get_name(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->context.name : NULL;
}

void zoz_encoder_set_name(zoz_encoder_t *encoder, const char *name)
{
	if (!encoder || !name || strcmp(name, encoder->context.name) == 0)
		return;
	char *old = encoder->context.name;
	encoder->context.name = bstrdup(name);
	bfree(old);
}

const char *zoz_encoder_get_id(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->info.id : NULL;
}

const char *zoz_encoder_get_codec(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->info.codec : NULL;
}

enum zoz_encoder_type zoz_encoder_get_type(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->info.type : ZOZ_ENCODER_AUDIO;
}

uint32_t zoz_encoder_get_caps(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->info.caps : 0;
}

/* Merges the new values and, when a codec instance exists, passes it the merged settings; an idle
   encoder uses them at its next start. The settings lock is dropped in between so that the two
   locks nest as data_mutex, then settings_mutex. The call can wait for a frame being encoded, and
   values stay merged even if the codec refuses them. */
void zoz_encoder_update(zoz_encoder_t *encoder, zoz_data_t *settings)
{
	if (!encoder)
		return;

	pthread_mutex_lock(&encoder->settings_mutex);
	if (settings)
		zoz_data_apply(encoder->context.settings, settings);
	pthread_mutex_unlock(&encoder->settings_mutex);

	pthread_mutex_lock(&encoder->data_mutex);
	if (encoder->data && encoder->info.update) {
		pthread_mutex_lock(&encoder->settings_mutex);
		bool ok = encoder->info.update(encoder->data, encoder->context.settings);
		pthread_mutex_unlock(&encoder->settings_mutex);
		if (!ok)
			blog(LOG_WARNING, "encoder '%s' (%s) refused the new settings while active",
			     encoder->context.name, encoder->info.id);
	}
	pthread_mutex_unlock(&encoder->data_mutex);
}

zoz_data_t *zoz_encoder_get_settings(const zoz_encoder_t *encoder)
{
	if (!encoder)
		return NULL;
	zoz_data_addref(encoder->context.settings);
	return encoder->context.settings;
}

zoz_data_t *zoz_encoder_get_defaults(const zoz_encoder_t *encoder)
{
	return encoder ? defaults_of(&encoder->info) : NULL;
}

/* The properties come from the live codec instance when there is one and are asked for with a NULL
   instance otherwise. They are then filled from the encoder's current settings rather than from
   the defaults. */
zoz_properties_t *zoz_encoder_properties(const zoz_encoder_t *encoder)
{
	if (!encoder)
		return NULL;
	struct zoz_encoder *enc = (struct zoz_encoder *)encoder;
	pthread_mutex_lock(&enc->data_mutex);
	zoz_properties_t *props = properties_of(&enc->info, enc->data);
	pthread_mutex_unlock(&enc->data_mutex);
	if (props) {
		pthread_mutex_lock(&enc->settings_mutex);
		zoz_properties_apply_settings(props, enc->context.settings);
		pthread_mutex_unlock(&enc->settings_mutex);
	}
	return props;
}

/* Works only while a codec instance exists and its type offers the callback. In the other cases
   past the argument check the outputs are set to NULL and 0, so stale values are not left behind. */
bool zoz_encoder_get_extra_data(const zoz_encoder_t *encoder, uint8_t **extra_data, size_t *size)
{
	if (!encoder || !extra_data || !size)
		return false;
	struct zoz_encoder *enc = (struct zoz_encoder *)encoder;
	bool ok = false;
	pthread_mutex_lock(&enc->data_mutex);
	if (enc->data && enc->info.get_extra_data)
		ok = enc->info.get_extra_data(enc->data, extra_data, size);
	pthread_mutex_unlock(&enc->data_mutex);
	if (!ok) {
		*extra_data = NULL;
		*size = 0;
	}
	return ok;
}

void *zoz_encoder_get_type_data(zoz_encoder_t *encoder)
{
	return encoder ? encoder->data : NULL;
}

bool zoz_encoder_active(const zoz_encoder_t *encoder)
{
	return encoder && os_atomic_load_bool(&((struct zoz_encoder *)encoder)->active);
}

uint32_t zoz_encoder_get_encoded_frames(const zoz_encoder_t *encoder)
{
	return encoder ? (uint32_t)os_atomic_load_long(&((struct zoz_encoder *)encoder)->encoded_frames) : 0;
}

/* ---- media settings ---- */

/* Runs `set` under the init lock when the encoder is an idle encoder of `type`; logs and refuses otherwise. */
static bool lock_idle(struct zoz_encoder *encoder, enum zoz_encoder_type type, const char *func)
{
	/* On true the caller holds init_mutex and has to unlock it; on false nothing is locked.
	   Holding the lock through the change keeps zoz_encoder_start from beginning a run with half
	   of it applied. */
	if (!encoder)
		return false;
	if (encoder->info.type != type) {
		blog(LOG_WARNING, "%s: encoder '%s' is not a%s encoder", func, encoder->context.name,
		     type == ZOZ_ENCODER_VIDEO ? " video" : "n audio");
		return false;
	}
	pthread_mutex_lock(&encoder->init_mutex);
	if (encoder->active) {
		pthread_mutex_unlock(&encoder->init_mutex);
		blog(LOG_WARNING, "%s: encoder '%s' is active", func, encoder->context.name);
		return false;
	}
	return true;
}

void zoz_encoder_set_video(zoz_encoder_t *encoder, video_t *video)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_video"))
		return;
	encoder->video = video;
	pthread_mutex_unlock(&encoder->init_mutex);
}

void zoz_encoder_set_audio(zoz_encoder_t *encoder, audio_t *audio)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_AUDIO, "zoz_encoder_set_audio"))
		return;
	encoder->audio = audio;
	pthread_mutex_unlock(&encoder->init_mutex);
}

video_t *zoz_encoder_video(const zoz_encoder_t *encoder)
{
	return encoder && is_video(encoder) ? encoder->video : NULL;
}

audio_t *zoz_encoder_audio(const zoz_encoder_t *encoder)
{
	return encoder && !is_video(encoder) ? encoder->audio : NULL;
}

void zoz_encoder_set_scaled_size(zoz_encoder_t *encoder, uint32_t width, uint32_t height)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_scaled_size"))
		return;
	/* A size with one side missing cannot be scaled to, so 1920x0 turns into 0x0, which means the
	   size of the video output. */
	if (!width || !height)
		width = height = 0;
	encoder->scaled_width = width;
	encoder->scaled_height = height;
	pthread_mutex_unlock(&encoder->init_mutex);
}

/* A scaled size equal to the output's own size does not count as scaling. */
bool zoz_encoder_scaling_enabled(const zoz_encoder_t *encoder)
{
	if (!encoder || !encoder->scaled_width || !encoder->video)
		return false;
	return encoder->scaled_width != video_output_get_width(encoder->video) ||
	       encoder->scaled_height != video_output_get_height(encoder->video);
}

void zoz_encoder_set_gpu_scale_type(zoz_encoder_t *encoder, enum video_scale_type type)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_gpu_scale_type"))
		return;
	encoder->scale_type = type;
	pthread_mutex_unlock(&encoder->init_mutex);
}

enum video_scale_type zoz_encoder_get_gpu_scale_type(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->scale_type : VIDEO_SCALE_DEFAULT;
}

/* During a run this is the size the codec is really fed, which its get_video_info may have
   altered. Otherwise it is the configured size, then the output's width, and 0 for an audio
   encoder or one without video. */
uint32_t zoz_encoder_get_width(const zoz_encoder_t *encoder)
{
	if (!encoder || !is_video(encoder))
		return 0;
	if (encoder->active && encoder->video_conv.width)
		return encoder->video_conv.width;
	if (encoder->scaled_width)
		return encoder->scaled_width;
	return encoder->video ? video_output_get_width(encoder->video) : 0;
}

uint32_t zoz_encoder_get_height(const zoz_encoder_t *encoder)
{
	if (!encoder || !is_video(encoder))
		return 0;
	if (encoder->active && encoder->video_conv.height)
		return encoder->video_conv.height;
	if (encoder->scaled_height)
		return encoder->scaled_height;
	return encoder->video ? video_output_get_height(encoder->video) : 0;
}

void zoz_encoder_set_preferred_video_format(zoz_encoder_t *encoder, enum video_format format)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_preferred_video_format"))
		return;
	encoder->preferred_format = format;
	pthread_mutex_unlock(&encoder->init_mutex);
}

enum video_format zoz_encoder_get_preferred_video_format(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->preferred_format : VIDEO_FORMAT_NONE;
}

void zoz_encoder_set_preferred_color_space(zoz_encoder_t *encoder, enum video_colorspace colorspace)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_preferred_color_space"))
		return;
	encoder->preferred_space = colorspace;
	pthread_mutex_unlock(&encoder->init_mutex);
}

enum video_colorspace zoz_encoder_get_preferred_color_space(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->preferred_space : VIDEO_CS_DEFAULT;
}

void zoz_encoder_set_preferred_range(zoz_encoder_t *encoder, enum video_range_type range)
{
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_preferred_range"))
		return;
	encoder->preferred_range = range;
	pthread_mutex_unlock(&encoder->init_mutex);
}

enum video_range_type zoz_encoder_get_preferred_range(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->preferred_range : VIDEO_RANGE_DEFAULT;
}

bool zoz_encoder_set_frame_rate_divisor(zoz_encoder_t *encoder, uint32_t divisor)
{
	if (!divisor) {
		blog(LOG_WARNING, "zoz_encoder_set_frame_rate_divisor: divisor 0 refused");
		return false;
	}
	if (!lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_set_frame_rate_divisor"))
		return false;
	encoder->divisor = divisor;
	pthread_mutex_unlock(&encoder->init_mutex);
	return true;
}

uint32_t zoz_encoder_get_frame_rate_divisor(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->divisor : 1;
}

uint32_t zoz_encoder_get_sample_rate(const zoz_encoder_t *encoder)
{
	if (!encoder || is_video(encoder))
		return 0;
	if (encoder->active && encoder->audio_conv.samples_per_sec)
		return encoder->audio_conv.samples_per_sec;
	return encoder->audio ? audio_output_get_sample_rate(encoder->audio) : 0;
}

size_t zoz_encoder_get_frame_size(const zoz_encoder_t *encoder)
{
	return encoder && encoder->active ? encoder->frame_size : 0;
}

size_t zoz_encoder_get_mixer_index(const zoz_encoder_t *encoder)
{
	return encoder ? encoder->mixer_idx : 0;
}

uint64_t zoz_encoder_get_start_ts(const zoz_encoder_t *encoder)
{
	if (!encoder)
		return 0;
	struct zoz_encoder *enc = (struct zoz_encoder *)encoder;
	pthread_mutex_lock(&enc->queue_mutex);
	uint64_t ts = enc->start_ts;
	pthread_mutex_unlock(&enc->queue_mutex);
	return ts;
}

/* Gives the seconds per pts unit as a fraction: a video of 30000/1001 fps with divisor 1 yields
   1001/30000, audio at 48 kHz yields 1/48000. It fails while idle because initialize works the
   values out for each run. */
bool zoz_encoder_get_timebase(const zoz_encoder_t *encoder, int32_t *num, int32_t *den)
{
	if (!encoder || !encoder->active)
		return false;
	if (num)
		*num = encoder->timebase_num;
	if (den)
		*den = encoder->timebase_den;
	return true;
}

/* The audio encoder keeps a strong reference to the video whose first frame it will start on; a
   video of NULL ends the pairing. The old video is released after init_mutex is unlocked, since
   dropping its last reference destroys a whole encoder. */
void zoz_encoder_set_paired_video(zoz_encoder_t *audio, zoz_encoder_t *video)
{
	if (!audio || is_video(audio) || (video && !is_video(video)))
		return;
	/* An encoder shared by several outputs is paired again by each of them; the pairing stands. */
	if (audio->paired_video == video)
		return;
	if (!lock_idle(audio, ZOZ_ENCODER_AUDIO, "zoz_encoder_set_paired_video"))
		return;
	zoz_encoder_t *old = audio->paired_video;
	audio->paired_video = zoz_encoder_get_ref(video);
	pthread_mutex_unlock(&audio->init_mutex);
	zoz_encoder_release(old);
}

/* ---- packet data ---- */

/* Header in front of packet data: the reference count, padded so the data stays aligned. */
union packet_header {
	volatile long refs;
	max_align_t align;
};

/* Steps back from the data to the count in front of it. This holds only for pointers from
   zoz_encoder_packet_data_alloc; a buffer owned by a codec has no such header. */
static inline union packet_header *header_of(uint8_t *data)
{
	return (union packet_header *)(data - sizeof(union packet_header));
}

/* Reserves the header and the data in one block and returns the address just past the header, with
   one reference held by the caller. */
uint8_t *zoz_encoder_packet_data_alloc(size_t size)
{
	union packet_header *header = bmalloc(sizeof(*header) + size);
	header->refs = 1;
	return (uint8_t *)(header + 1);
}

void zoz_encoder_packet_data_release(uint8_t *data)
{
	if (!data)
		return;
	union packet_header *header = header_of(data);
	if (os_atomic_dec_long(&header->refs) == 0)
		bfree(header);
}

/* Copies the packet and its bytes into counted memory, leaving the source alone. A packet of size
   0 still gets a block, so that it can be referenced and released like the others. */
void zoz_encoder_packet_create_instance(struct encoder_packet *dst, const struct encoder_packet *src)
{
	if (!dst || !src)
		return;
	*dst = *src;
	dst->data = zoz_encoder_packet_data_alloc(src->size);
	if (src->size)
		memcpy(dst->data, src->data, src->size);
}

/* Shares the data instead of copying it, so `src` must carry data from
   zoz_encoder_packet_data_alloc, as zoz_encoder_packet_create_instance gives it. Each of the two
   packets then needs its own release. */
void zoz_encoder_packet_ref(struct encoder_packet *dst, struct encoder_packet *src)
{
	if (!dst || !src)
		return;
	if (src->data)
		os_atomic_inc_long(&header_of(src->data)->refs);
	*dst = *src;
}

void zoz_encoder_packet_release(struct encoder_packet *packet)
{
	if (!packet)
		return;
	zoz_encoder_packet_data_release(packet->data);
	memset(packet, 0, sizeof(*packet));
}

/* ---- groups ---- */

zoz_encoder_group_t *zoz_encoder_group_create(void)
{
	struct zoz_encoder_group *group = bzalloc(sizeof(*group));
	pthread_mutex_init_value(&group->mutex);
	group->refs = 1;
	return group;
}

static void group_release(struct zoz_encoder_group *group)
{
	if (group && os_atomic_dec_long(&group->refs) == 0) {
		da_free(group->members);
		pthread_mutex_destroy(&group->mutex);
		bfree(group);
	}
}

/* Members can join only before the first of them starts: start_group_locked runs when started
   equals the member count, and a late arrival would change the number being waited for. The member
   takes a reference to the group, while the group merely borrows the member. */
bool zoz_encoder_group_add(zoz_encoder_group_t *group, zoz_encoder_t *encoder)
{
	if (!group || !lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_group_add"))
		return false;
	bool ok = !encoder->group;
	if (ok) {
		pthread_mutex_lock(&group->mutex);
		ok = group->started == 0;
		if (ok) {
			da_push_back(group->members, &encoder);
			os_atomic_inc_long(&group->refs);
			encoder->group = group;
		}
		pthread_mutex_unlock(&group->mutex);
	}
	pthread_mutex_unlock(&encoder->init_mutex);
	if (!ok)
		blog(LOG_WARNING, "zoz_encoder_group_add: encoder '%s' is in a group or the group is running",
		     encoder->context.name);
	return ok;
}

/* Only an idle member can leave. Its group reference is given back after both locks are released,
   because dropping the last one destroys the group's mutex. */
bool zoz_encoder_group_remove(zoz_encoder_group_t *group, zoz_encoder_t *encoder)
{
	if (!group || !lock_idle(encoder, ZOZ_ENCODER_VIDEO, "zoz_encoder_group_remove"))
		return false;
	bool ok = encoder->group == group;
	if (ok) {
		pthread_mutex_lock(&group->mutex);
		da_erase_item(group->members, &encoder);
		pthread_mutex_unlock(&group->mutex);
		encoder->group = NULL;
	}
	pthread_mutex_unlock(&encoder->init_mutex);
	if (ok)
		group_release(group);
	return ok;
}

void zoz_encoder_group_destroy(zoz_encoder_group_t *group)
{
	if (!group)
		return;
	/* Idle members leave now; active ones keep the group alive until they are destroyed or removed. */
	for (;;) {
		/* The reference taken under the group mutex keeps the member alive once the mutex is
		   dropped. It has to be dropped because zoz_encoder_group_remove locks init_mutex first
		   and the group after it. If the member was started in between, the removal fails and the
		   loop ends. */
		zoz_encoder_t *member = NULL;
		pthread_mutex_lock(&group->mutex);
		for (size_t i = 0; i < group->members.num && !member; i++) {
			if (!os_atomic_load_bool(&group->members.array[i]->active))
				member = zoz_encoder_get_ref(group->members.array[i]);
		}
		pthread_mutex_unlock(&group->mutex);
		if (!member)
			break;
		bool removed = zoz_encoder_group_remove(group, member);
		zoz_encoder_release(member);
		if (!removed)
			break;
	}
	group_release(group);
}

/* ---- raw input ---- */

static void drop_audio_front(struct zoz_encoder *encoder, size_t frames)
{
	/* Removes at most what is buffered and moves audio_buf_ts on by the same time, so it still
	   names the first frame left. audio_pts is not touched here; a caller dropping audio after
	   alignment has to advance it. */
	size_t have = encoder->audio_buf[0].num / encoder->block_bytes;
	if (frames > have)
		frames = have;
	for (size_t i = 0; i < encoder->planes; i++)
		da_erase_range(encoder->audio_buf[i], 0, frames * encoder->block_bytes);
	encoder->audio_buf_ts += audio_frames_to_ns(encoder->audio_conv.samples_per_sec, frames);
}

/* Cuts or pads the buffered audio so that it starts at the paired video's first frame; false while that
 * time is not known yet. Under queue_mutex. */
static bool align_audio_locked(struct zoz_encoder *encoder)
{
	uint64_t video_start = zoz_encoder_get_start_ts(encoder->paired_video);
	uint32_t rate = encoder->audio_conv.samples_per_sec;

	/* Until the video starts, just the newest three seconds are kept: with 3.5 s buffered at 48
	   kHz, 24000 frames go from the front. */
	if (!video_start) {
		uint64_t buffered = audio_frames_to_ns(rate, encoder->audio_buf[0].num / encoder->block_bytes);
		if (buffered > AUDIO_WAIT_LIMIT_NS)
			drop_audio_front(encoder, (size_t)ns_to_audio_frames(rate, buffered - AUDIO_WAIT_LIMIT_NS));
		return false;
	}

	/* Audio from before the first video frame is cut. At 48 kHz, audio that begins 100 ms before
	   the video loses 4800 frames; if fewer are buffered, alignment is tried again with the next
	   block. */
	if (encoder->audio_buf_ts < video_start) {
		drop_audio_front(encoder, (size_t)ns_to_audio_frames(rate, video_start - encoder->audio_buf_ts));
		if (encoder->audio_buf[0].num == 0 && encoder->audio_buf_ts < video_start)
			return false; /* everything buffered so far is older than the video */
	} else if (encoder->audio_buf_ts > video_start + AUDIO_MAX_PAD_NS) {
		/* The video has been running for a while (an encoder shared with another output): start at the
		 * audio's own time rather than fill the gap. */
		encoder->start_ts = encoder->audio_buf_ts;
		encoder->audio_aligned = true;
		return true;
	} else if (encoder->audio_buf_ts > video_start) {
		/* The audio begins up to a second after the video, so silence goes in front of it. At 48
		   kHz a gap of 100 ms takes 4800 frames, and pts 0 then falls on the video's first frame. */
		size_t pad =
			(size_t)ns_to_audio_frames(rate, encoder->audio_buf_ts - video_start) * encoder->block_bytes;
		for (size_t i = 0; i < encoder->planes; i++) {
			size_t old_size = encoder->audio_buf[i].num;
			da_resize(encoder->audio_buf[i], old_size + pad);
			memmove(encoder->audio_buf[i].array + pad, encoder->audio_buf[i].array, old_size);
			memset(encoder->audio_buf[i].array, 0, pad);
		}
	}
	encoder->audio_buf_ts = video_start;
	encoder->start_ts = video_start;
	encoder->audio_aligned = true;
	return true;
}

/* Called by the audio output with a block of converted audio. It checks the block's time against
   what the buffer says should come next, fills gaps or cuts overlaps, appends the samples, and
   settles the start time on the way. The encode thread derives pts by counting samples, so the
   buffer itself must be free of holes. */
static void receive_audio(void *param, size_t mix_idx, struct audio_data *data)
{
	struct zoz_encoder *encoder = param;
	(void)mix_idx;
	if (!data->frames)
		return;

	pthread_mutex_lock(&encoder->queue_mutex);
	uint32_t rate = encoder->audio_conv.samples_per_sec;
	size_t skip = 0;

	if (!encoder->audio_aligned && encoder->audio_buf[0].num == 0) {
		encoder->audio_buf_ts = data->timestamp;
	} else {
		/* The block should begin where the buffered audio ends: audio_buf_ts of 2000 ms with 20 ms
		   buffered makes 2020 ms the expected time. Differences within AUDIO_JITTER_NS are
		   ignored, and the samples are simply appended. */
		uint64_t expected = encoder->audio_buf_ts +
				    audio_frames_to_ns(rate, encoder->audio_buf[0].num / encoder->block_bytes);
		uint64_t late = data->timestamp > expected ? data->timestamp - expected : 0;
		uint64_t early = expected > data->timestamp ? expected - data->timestamp : 0;

		if (!encoder->audio_aligned) {
			/* Before the start is fixed, a block out of line makes the buffered times unknowable; start
			 * over from it. */
			if (late > AUDIO_JITTER_NS || early > AUDIO_JITTER_NS) {
				for (size_t i = 0; i < encoder->planes; i++)
					da_resize(encoder->audio_buf[i], 0);
				encoder->audio_buf_ts = data->timestamp;
			}
		} else if (late > AUDIO_JITTER_NS && late <= AUDIO_BUFFER_LIMIT_NS) {
			/* Audio went missing: silence keeps later audio in sync with the video. */
			size_t pad = (size_t)ns_to_audio_frames(rate, late) * encoder->block_bytes;
			/* A block 20 ms late at 48 kHz gets 960 frames of silence before it in each plane. A
			   gap beyond AUDIO_BUFFER_LIMIT_NS is not filled, and the block follows on directly. */
			for (size_t i = 0; i < encoder->planes; i++) {
				size_t old_size = encoder->audio_buf[i].num;
				da_resize(encoder->audio_buf[i], old_size + pad);
				memset(encoder->audio_buf[i].array + old_size, 0, pad);
			}
		} else if (early > AUDIO_JITTER_NS) {
			/* Audio overlapping what was already taken is dropped. */
			skip = (size_t)ns_to_audio_frames(rate, early);
			/* The overlap covers the whole block, so nothing of it is new. */
			if (skip >= data->frames) {
				pthread_mutex_unlock(&encoder->queue_mutex);
				return;
			}
		}
	}
	size_t bytes = (data->frames - skip) * encoder->block_bytes;
	size_t offset = skip * encoder->block_bytes;

	for (size_t i = 0; i < encoder->planes; i++)
		da_push_back_array(encoder->audio_buf[i], data->data[i] + offset, bytes);

	if (!encoder->audio_aligned) {
		/* A paired encoder has to wait for its video's start time, and a false result leaves the
		   audio buffered for the next attempt. Without a video, the first buffered frame itself
		   becomes pts 0. */
		if (encoder->paired_video) {
			align_audio_locked(encoder);
		} else {
			encoder->start_ts = encoder->audio_buf_ts;
			encoder->audio_aligned = true;
		}
	}

	uint64_t buffered = audio_frames_to_ns(rate, encoder->audio_buf[0].num / encoder->block_bytes);
	/* Audio ten seconds behind means the codec has stalled. With 10.5 s buffered at 48 kHz, the
	   oldest 24000 frames go, and audio_pts rises by 24000 so that the rest is not moved earlier
	   in time. */
	if (encoder->audio_aligned && buffered > AUDIO_BUFFER_LIMIT_NS) {
		size_t drop = (size_t)ns_to_audio_frames(rate, buffered - AUDIO_BUFFER_LIMIT_NS);
		drop_audio_front(encoder, drop);
		encoder->audio_pts += (int64_t)drop;
		blog(LOG_WARNING, "encoder '%s' fell behind; %zu audio frames dropped", encoder->context.name, drop);
	}

	if (encoder->audio_aligned && encoder->audio_buf[0].num >= encoder->frame_size * encoder->block_bytes)
		pthread_cond_signal(&encoder->queue_cond);
	pthread_mutex_unlock(&encoder->queue_mutex);
}

/* Rounds the time since the start to the nearest frame. At 60/1 fps, 33333333 ns times 60 plus
   half of 1000000000 gives 2499999980, which divides to frame 2, where plain division would give
   1. The products are 128 bits wide because ns times a rate such as 60000 outgrows 64 bits within
   days. `ts` must not be before `start`. */
static int64_t frame_number(const struct zoz_encoder *encoder, uint64_t ts, uint64_t start)
{
	unsigned __int128 elapsed = (unsigned __int128)(ts - start) * encoder->fps_num;
	unsigned __int128 frame_ns = (unsigned __int128)encoder->fps_den * 1000000000ULL;
	return (int64_t)((elapsed + frame_ns / 2) / frame_ns);
}

/* Called by the video output for a raw frame. It numbers the frame, reserves a slot under the
   lock, fills the slot with the lock released, and then queues it. It does not wait for room: a
   full queue costs the frame, which leaves a gap in pts and keeps the video's other consumers
   going. */
static void receive_video(void *param, struct video_data *data)
{
	struct zoz_encoder *encoder = param;
	uint64_t ts = data->timestamp;

	pthread_mutex_lock(&encoder->queue_mutex);
	if (!encoder->start_ts) {
		uint64_t start = ts;
		if (encoder->group) {
			/* Atomic rather than under the group lock: that lock is held while members connect to the
			 * video, whose delivery lock is held here. */
			uint64_t expected = 0;
			if (!__atomic_compare_exchange_n(&encoder->group->start_ts, &expected, ts, false,
							 __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
				start = expected;
		}
		/* Another member has already fixed the group's start on a later frame, so this one belongs
		   to no one. start_ts stays 0 and the next frame is tried. */
		if (ts < start)
			goto out;
		encoder->start_ts = start;
	}
	if (ts < encoder->start_ts)
		goto out;

	int64_t number = frame_number(encoder, ts, encoder->start_ts);
	/* Frames between the divided ones are passed over without counting as dropped: with divisor 2,
	   number 7 is skipped and number 8 becomes pts 4. */
	if (number % encoder->divisor)
		goto out;
	int64_t pts = number / encoder->divisor;
	if (encoder->last_pts >= 0 && pts <= encoder->last_pts)
		goto out;

	if (encoder->slot_count >= encoder->queue_limit || !encoder->free_slots || encoder->filling) {
		os_atomic_inc_long(&encoder->dropped_frames);
		pthread_mutex_unlock(&encoder->queue_mutex);
		/* Shown with the frames the video itself skipped: both are frames lost to a lagging encoder. */
		video_output_count_skipped_frame(encoder->video);
		return;
	}
	/* A slot that has its memory, when there is one. */
	uint64_t usable = encoder->free_slots & encoder->ready_slots;
	/* Takes the lowest usable bit, or the lowest free one when no free slot has memory. With slots
	   2 and 3 free and memory in 3 alone, usable is binary 1000 and the index is 3. The test above
	   made sure that free_slots is not 0, for which ctz has no defined result. */
	size_t index = (size_t)__builtin_ctzll(usable ? usable : encoder->free_slots);
	encoder->free_slots &= ~(1ULL << index);
	if (encoder->queue_limit > VIDEO_QUEUE_FRAMES &&
	    os_atomic_load_long(&encoder->run_packets) >= VIDEO_QUEUE_START_PACKETS)
		encoder->queue_limit--;
	struct video_slot *slot = &encoder->slots[index];
	encoder->last_pts = pts;
	/* Marks the one slot being filled. It is neither free nor queued during that time, and another
	   frame arriving meanwhile is dropped rather than queued ahead of it. */
	encoder->filling = true;
	pthread_mutex_unlock(&encoder->queue_mutex);

	/* The slot is this thread's alone until it is queued: the copy does not hold up the encode thread. When this
	 * encoder is the frame's last consumer, the slot's buffer is exchanged for the delivered one instead. */
	bool ready = slot->frame.data[0] || video_frame_init(&slot->frame, encoder->video_conv.format,
							     encoder->video_conv.width, encoder->video_conv.height);
	if (ready) {
		if (!video_output_exchange_frame(encoder->video, data, &slot->frame)) {
			struct video_frame src;
			memcpy(src.data, data->data, sizeof(src.data));
			memcpy(src.linesize, data->linesize, sizeof(src.linesize));
			video_frame_copy(&slot->frame, &src, encoder->video_conv.format, encoder->video_conv.height);
		}
		slot->ts = ts;
		slot->pts = pts;
	}

	pthread_mutex_lock(&encoder->queue_mutex);
	encoder->filling = false;
	if (ready) {
		encoder->ready_slots |= 1ULL << index;
		/* The tail is worked out afresh after the lock was retaken. The encode thread may have
		   advanced the head meanwhile, but it lowers the count by the same amount, so the order of
		   frames holds. */
		encoder->queued[(encoder->slot_head + encoder->slot_count) % VIDEO_QUEUE_START_FRAMES] = (uint8_t)index;
		encoder->slot_count++;
		pthread_cond_signal(&encoder->queue_cond);
	} else {
		/* Without memory the frame is lost, and the slot has to go back or the pool would shrink
		   with each failure. */
		encoder->free_slots |= 1ULL << index;
		os_atomic_inc_long(&encoder->dropped_frames);
		video_output_count_skipped_frame(encoder->video);
	}
out:
	pthread_mutex_unlock(&encoder->queue_mutex);
}

/* ---- encoding and delivery ---- */

static bool callback_present(struct zoz_encoder *encoder, encoder_packet_cb cb, void *param)
{
	for (size_t i = 0; i < encoder->callbacks.num; i++) {
		if (encoder->callbacks.array[i].cb == cb && encoder->callbacks.array[i].param == param)
			return true;
	}
	return false;
}

/* Calls the connections without holding callbacks_mutex, so a callback can add or stop
   connections. Working from a snapshot keeps the loop steady while the list changes, and each
   entry is looked up again just before its call, so one removed earlier in the round is passed
   over. `delivering` lets zoz_encoder_stop wait for the round to end. */
static void deliver(struct zoz_encoder *encoder, struct encoder_packet *packet, struct encoder_packet_time *time)
{
	pthread_mutex_lock(&encoder->callbacks_mutex);
	DARRAY(struct encoder_callback) snapshot = {0};
	da_copy(snapshot, encoder->callbacks);
	encoder->delivering = true;
	pthread_mutex_unlock(&encoder->callbacks_mutex);

	for (size_t i = 0; i < snapshot.num; i++) {
		struct encoder_callback *entry = &snapshot.array[i];
		pthread_mutex_lock(&encoder->callbacks_mutex);
		bool present = callback_present(encoder, entry->cb, entry->param);
		pthread_mutex_unlock(&encoder->callbacks_mutex);
		if (present) {
			/* Each callback gets its own copy, so changes made by one do not reach the next. */
			struct encoder_packet_time copy = *time;
			entry->cb(entry->param, packet, &copy);
		}
	}
	da_free(snapshot);

	pthread_mutex_lock(&encoder->callbacks_mutex);
	encoder->delivering = false;
	pthread_cond_broadcast(&encoder->callbacks_cond);
	pthread_mutex_unlock(&encoder->callbacks_mutex);
}

static void store_timing(struct zoz_encoder *encoder, int64_t pts, uint64_t cts, uint64_t fer, uint64_t ferc)
{
	/* A ring: the 129th frame overwrites the first record. A codec that holds a frame back for
	   longer than that gets its packet delivered with zero times. */
	struct timing_record *record = &encoder->timing[encoder->timing_next++ % TIMING_RECORDS];
	record->pts = pts;
	record->cts = cts;
	record->fer = fer;
	record->ferc = ferc;
}

static void find_timing(struct zoz_encoder *encoder, int64_t pts, struct encoder_packet_time *time)
{
	for (size_t i = 0; i < TIMING_RECORDS; i++) {
		struct timing_record *record = &encoder->timing[i];
		if (record->cts && record->pts == pts) {
			time->cts = record->cts;
			time->fer = record->fer;
			time->ferc = record->ferc;
			return;
		}
	}
}

/* Encodes `frame`, or with NULL asks the codec for one delayed packet; true when a packet was delivered. */
static bool encode_frame(struct zoz_encoder *encoder, struct encoder_frame *frame, uint64_t cts, uint64_t start_ts)
{
	struct encoder_packet raw = {0};
	struct encoder_packet packet = {0};
	struct encoder_packet_time time = {0};
	bool received = false;

	pthread_mutex_lock(&encoder->data_mutex);
	/* The instance can already be gone, and a type without a flush callback has no delayed packets
	   to ask for. Both end the loop in flush_codec. */
	if (!encoder->data || (!frame && !encoder->info.flush)) {
		pthread_mutex_unlock(&encoder->data_mutex);
		return false;
	}
	uint64_t fer = os_gettime_ns();
	bool ok = frame ? encoder->info.encode(encoder->data, frame, &raw, &received)
			: encoder->info.flush(encoder->data, &raw, &received);
	uint64_t ferc = os_gettime_ns();
	/* The bytes are copied while data_mutex is still held, since another thread may update or
	   destroy the instance once it is free. From here on the packet no longer depends on the
	   codec's own buffer. */
	if (ok && received)
		zoz_encoder_packet_create_instance(&packet, &raw);
	pthread_mutex_unlock(&encoder->data_mutex);

	/* Must come before find_timing below: a codec without delay returns the packet of this very
	   frame. It is stored even when no packet came out, for the call that will bring it later. */
	if (frame && is_video(encoder))
		store_timing(encoder, frame->pts, cts, fer, ferc);

	if (!ok) {
		/* Logged once per run, as a broken codec would otherwise fill the log at frame rate. */
		if (!encoder->encode_error_logged)
			blog(LOG_ERROR, "encoder '%s' (%s) failed to encode a frame", encoder->context.name,
			     encoder->info.id);
		encoder->encode_error_logged = true;
		return false;
	}
	if (!received)
		return false;

	packet.type = encoder->info.type;
	packet.encoder = encoder;
	packet.timebase_num = encoder->timebase_num;
	packet.timebase_den = encoder->timebase_den;
	if (!is_video(encoder)) {
		/* Every audio packet stands alone and is never the one a congested output should drop first. */
		packet.keyframe = true;
		packet.priority = packet.drop_priority = ZOZ_NAL_PRIORITY_HIGHEST;
	}
	/* Converts dts to microseconds: 90 in a timebase of 1/30 becomes 3000000. The 128-bit product
	   leaves room for long runs, and the signed type keeps a dts below zero, as codecs with
	   reordered frames can give, correct. Adding the run's start time then gives the dts on the
	   system clock. */
	packet.dts_usec = (int64_t)((__int128)packet.dts * 1000000 * packet.timebase_num / packet.timebase_den);
	packet.sys_dts_usec = (int64_t)(start_ts / 1000) + packet.dts_usec;

	if (is_video(encoder)) {
		find_timing(encoder, packet.pts, &time);
	} else {
		/* Audio needs no record, because its time follows from the sample count: pts 48000 at 48
		   kHz is one second after the start. A negative pts counts as 0, since the conversion
		   takes an unsigned value. */
		time.cts = start_ts + audio_frames_to_ns(encoder->audio_conv.samples_per_sec,
							 (uint64_t)(packet.pts > 0 ? packet.pts : 0));
		time.fer = fer;
		time.ferc = ferc;
	}

	os_atomic_inc_long(&encoder->encoded_frames);
	if (is_video(encoder))
		os_atomic_inc_long(&encoder->run_packets);
	deliver(encoder, &packet, &time);
	zoz_encoder_packet_release(&packet);
	return true;
}

/* Delivers every packet the codec still holds; on the encode thread once its input has ended. */
static void flush_codec(struct zoz_encoder *encoder, uint64_t start_ts)
{
	/* Ends at the first call that yields no packet, whether the codec is empty, fails or cannot
	   flush. */
	while (encode_frame(encoder, NULL, 0, start_ts))
		;
}

/* Takes the next unit of work under queue_mutex: a video slot index or an audio block copied to `audio`. */
static bool next_work_locked(struct zoz_encoder *encoder, size_t *slot, uint8_t **audio)
{
	if (is_video(encoder)) {
		/* The index is only read here. encode_thread advances the head after encoding, so the
		   slot's memory stays reserved while the codec reads from it. */
		if (!encoder->slot_count)
			return false;
		*slot = encoder->queued[encoder->slot_head];
		return true;
	}
	size_t bytes = encoder->frame_size * encoder->block_bytes;
	if (!encoder->audio_aligned || encoder->audio_buf[0].num < bytes)
		return false;
	/* During a drain the last block must fit before the end of the video. With an end of 48000 and
	   blocks of 1024, 46 blocks reach 47104; the 47th would end at 48128 and is left out. */
	if (encoder->drain_requested && encoder->audio_pts + (int64_t)encoder->frame_size > encoder->drain_end_pts)
		return false;
	for (size_t i = 0; i < encoder->planes; i++) {
		memcpy(audio[i], encoder->audio_buf[i].array, bytes);
		da_erase_range(encoder->audio_buf[i], 0, bytes);
	}
	encoder->audio_buf_ts += audio_frames_to_ns(encoder->audio_conv.samples_per_sec, encoder->frame_size);
	return true;
}

/* Clears the pointer under data_mutex, so an update or encode call that gets the lock afterwards
   finds NULL instead of a dead instance. A second call does nothing. */
static void destroy_instance(struct zoz_encoder *encoder)
{
	pthread_mutex_lock(&encoder->data_mutex);
	void *data = encoder->data;
	encoder->data = NULL;
	if (data)
		encoder->info.destroy(data);
	pthread_mutex_unlock(&encoder->data_mutex);
}

/* Whether a drain may flush the codec: the raw input was detached, or an audio encoder has every block up to
 * its end (or never started). Under queue_mutex. */
static bool input_ended_locked(const struct zoz_encoder *encoder)
{
	/* encode_thread asks this after next_work_locked found nothing, so with a detached input
	   everything that makes a whole unit has been encoded by then. Audio left over that is shorter
	   than a block is not encoded. */
	if (encoder->drain_end_pts == INT64_MAX || !encoder->audio_aligned)
		return true;
	return encoder->audio_pts + (int64_t)encoder->frame_size > encoder->drain_end_pts;
}

/* On the encode thread, queue_mutex held (released while memory is allocated or freed): free slots get their memory
 * until VIDEO_SLOTS_AHEAD are ready, within the allowed depth; once the start-up depth is over, the start-up slots
 * give their memory back. A slot being worked on is taken out of the free ones meanwhile. */
static void manage_video_slots_locked(struct zoz_encoder *encoder)
{
	while (!encoder->stop_thread) {
		/* ready counts free slots with memory, with_memory counts used ones too. bare becomes the
		   lowest free slot without memory, which fills the low indexes first, and spare the
		   highest free one that belongs to the start-up range. */
		size_t ready = 0, with_memory = 0, bare = SIZE_MAX, spare = SIZE_MAX;
		for (size_t i = 0; i < VIDEO_QUEUE_START_FRAMES; i++) {
			bool has = (encoder->ready_slots >> i) & 1, free_ = (encoder->free_slots >> i) & 1;
			with_memory += has;
			if (free_ && has) {
				ready++;
				if (i >= VIDEO_QUEUE_FRAMES)
					spare = i;
			} else if (free_ && bare == SIZE_MAX) {
				bare = i;
			}
		}
		bool allocate = ready < VIDEO_SLOTS_AHEAD && with_memory < encoder->queue_limit && bare != SIZE_MAX;
		size_t idx = allocate ? bare : spare;
		/* Nothing is given back while the start-up depth still applies. In a new run slot 0 has
		   memory, so slots 1 and 2 are allocated, ready reaches 3, and the loop ends here. */
		if (!allocate && (encoder->queue_limit > VIDEO_QUEUE_FRAMES || spare == SIZE_MAX))
			return;

		/* With both bits clear receive_video cannot pick the slot while the lock is released for
		   the slow memory calls. */
		encoder->free_slots &= ~(1ULL << idx);
		encoder->ready_slots &= ~(1ULL << idx);
		pthread_mutex_unlock(&encoder->queue_mutex);
		bool ok = true;
		if (allocate)
			ok = video_frame_init(&encoder->slots[idx].frame, encoder->video_conv.format,
					      encoder->video_conv.width, encoder->video_conv.height);
		else
			video_frame_free(&encoder->slots[idx].frame);
		pthread_mutex_lock(&encoder->queue_mutex);
		encoder->free_slots |= 1ULL << idx;
		if (allocate && ok)
			encoder->ready_slots |= 1ULL << idx;
		/* Leaves instead of retrying at once, which would spin under a memory shortage; the call
		   after the next encoded frame tries again. */
		if (!ok)
			return;
	}
}

/* The thread of one run. It sleeps on queue_cond until there is a unit to encode, a drain to
   finish or a stop, and releases queue_mutex around the codec so raw frames keep coming in. After
   a drain it stays parked until the last connection stops, because last_stop still has to end it. */
static void *encode_thread(void *param)
{
	struct zoz_encoder *encoder = param;
	uint8_t *audio[MAX_AV_PLANES] = {0};
	char name[64];
	snprintf(name, sizeof(name), "encoder: %s", encoder->info.id);
	os_set_thread_name(name);
	os_set_thread_batch(true);

	if (!is_video(encoder)) {
		/* Scratch planes for one block. Audio is copied out of the growing buffer, which
		   receive_audio may move in memory while the codec is reading. */
		for (size_t i = 0; i < encoder->planes; i++)
			audio[i] = bmalloc(encoder->frame_size * encoder->block_bytes);
	}

	pthread_mutex_lock(&encoder->queue_mutex);
	if (is_video(encoder))
		manage_video_slots_locked(encoder);
	for (;;) {
		size_t slot = 0;
		bool work = false;
		while (!encoder->stop_thread && !(work = next_work_locked(encoder, &slot, audio)) &&
		       !(encoder->drain_requested && !encoder->drained && input_ended_locked(encoder)))
			pthread_cond_wait(&encoder->queue_cond, &encoder->queue_mutex);
		/* A stop wins over queued work, so frames still waiting are discarded. Callers who want
		   them encoded drain first. */
		if (encoder->stop_thread)
			break;
		/* No work and no stop means that a drain has reached the end of its input. Setting drained
		   after the flush makes this happen once and tells zoz_encoder_wait_drained that the last
		   packet has been delivered. */
		if (!work) {
			uint64_t start_ts = encoder->start_ts;
			pthread_mutex_unlock(&encoder->queue_mutex);
			flush_codec(encoder, start_ts);
			pthread_mutex_lock(&encoder->queue_mutex);
			encoder->drained = true;
			pthread_cond_broadcast(&encoder->queue_cond);
			continue;
		}

		struct encoder_frame frame = {0};
		uint64_t cts;
		if (is_video(encoder)) {
			struct video_slot *vs = &encoder->slots[slot];
			memcpy(frame.data, vs->frame.data, sizeof(frame.data));
			memcpy(frame.linesize, vs->frame.linesize, sizeof(frame.linesize));
			frame.frames = 1;
			frame.pts = vs->pts;
			cts = vs->ts;
		} else {
			for (size_t i = 0; i < encoder->planes; i++) {
				frame.data[i] = audio[i];
				frame.linesize[i] = (uint32_t)(encoder->frame_size * encoder->block_bytes);
			}
			frame.frames = (uint32_t)encoder->frame_size;
			frame.pts = encoder->audio_pts;
			/* Advanced under queue_mutex because receive_audio also moves it when it drops
			   overflowing audio. A block that fails to encode still uses up its pts. */
			encoder->audio_pts += (int64_t)encoder->frame_size;
			cts = encoder->start_ts +
			      audio_frames_to_ns(encoder->audio_conv.samples_per_sec, (uint64_t)frame.pts);
		}
		uint64_t start_ts = encoder->start_ts;
		pthread_mutex_unlock(&encoder->queue_mutex);

		encode_frame(encoder, &frame, cts, start_ts);

		pthread_mutex_lock(&encoder->queue_mutex);
		if (is_video(encoder)) {
			/* The codec call is over, so the slot may be filled again. This is also the moment to
			   replace memory used up or give back start-up slots, on this thread rather than on
			   the one delivering video. */
			encoder->slot_head = (encoder->slot_head + 1) % VIDEO_QUEUE_START_FRAMES;
			encoder->slot_count--;
			encoder->free_slots |= 1ULL << slot;
			manage_video_slots_locked(encoder);
		}
	}
	bool detached = encoder->thread_detached;
	pthread_mutex_unlock(&encoder->queue_mutex);

	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		bfree(audio[i]);

	if (detached) {
		/* Stopped from inside one of its own packet callbacks: nobody joins, so finish the run here. */
		destroy_instance(encoder);
		pthread_mutex_lock(&encoder->queue_mutex);
		/* The order matters: the instance is destroyed first, because a waiting zoz_encoder_start
		   creates the next one as soon as this clears. The reference is dropped last, because it
		   may destroy the encoder, and encoder_destroy waits for this flag. */
		encoder->thread_running = false;
		encoder->thread_detached = false;
		pthread_cond_broadcast(&encoder->queue_cond);
		pthread_mutex_unlock(&encoder->queue_mutex);
		zoz_encoder_release(encoder);
	}
	return NULL;
}

/* ---- start and stop ---- */

static bool connect_raw(struct zoz_encoder *encoder)
{
	bool ok;
	if (is_video(encoder))
		ok = video_output_connect(encoder->video, &encoder->video_conv, receive_video, encoder);
	else
		ok = audio_output_connect(encoder->audio, encoder->mixer_idx, &encoder->audio_conv, receive_audio,
					  encoder);
	encoder->raw_connected = ok;
	if (!ok)
		blog(LOG_ERROR, "encoder '%s' (%s) could not connect to its raw %s", encoder->context.name,
		     encoder->info.id, is_video(encoder) ? "video" : "audio");
	return ok;
}

static void disconnect_raw(struct zoz_encoder *encoder)
{
	if (!encoder->raw_connected)
		return;
	if (is_video(encoder))
		video_output_disconnect(encoder->video, receive_video, encoder);
	else
		audio_output_disconnect(encoder->audio, encoder->mixer_idx, receive_audio, encoder);
	encoder->raw_connected = false;
}

/* Prepares the run's conversion and timebase and creates the instance; under init_mutex. */
static bool initialize(struct zoz_encoder *encoder)
{
	if (is_video(encoder) ? !encoder->video : !encoder->audio) {
		blog(LOG_ERROR, "encoder '%s' (%s) has no %s to encode", encoder->context.name, encoder->info.id,
		     is_video(encoder) ? "video" : "audio");
		return false;
	}

	if (is_video(encoder)) {
		const struct video_output_info *voi = video_output_get_info(encoder->video);
		/* Values set by the user win over the video output's own; a preference of 0 means none was
		   set. This is a proposal to the codec, which may change it below. */
		encoder->video_conv = (struct video_scale_info){
			.format = encoder->preferred_format ? encoder->preferred_format : voi->format,
			.width = encoder->scaled_width ? encoder->scaled_width : voi->width,
			.height = encoder->scaled_height ? encoder->scaled_height : voi->height,
			.range = encoder->preferred_range ? encoder->preferred_range : voi->range,
			.colorspace = encoder->preferred_space ? encoder->preferred_space : voi->colorspace,
		};
		encoder->fps_num = voi->fps_num;
		encoder->fps_den = voi->fps_den;
		/* A pts counts encoded frames, so the divisor lengthens its unit: 60/1 fps with divisor 2
		   gives 2/60 s. */
		encoder->timebase_num = (int32_t)(voi->fps_den * encoder->divisor);
		encoder->timebase_den = (int32_t)voi->fps_num;
	} else {
		const struct audio_output_info *aoi = audio_output_get_info(encoder->audio);
		/* Audio is offered as planar float at the mix's own rate and layout. The type's
		   get_audio_info can ask for something else, and the rate it leaves here sets the
		   timebase. */
		encoder->audio_conv = (struct audio_convert_info){
			.samples_per_sec = aoi->samples_per_sec,
			.format = AUDIO_FORMAT_FLOAT_PLANAR,
			.speakers = aoi->speakers,
		};
	}
	/* The instance reads the encoder's size and rate while it is created. */
	os_atomic_store_bool(&encoder->active, true);

	pthread_mutex_lock(&encoder->settings_mutex);
	void *data = encoder->info.create(encoder->context.settings, encoder);
	pthread_mutex_unlock(&encoder->settings_mutex);
	if (!data) {
		os_atomic_store_bool(&encoder->active, false);
		blog(LOG_ERROR, "encoder '%s' (%s) failed to start", encoder->context.name, encoder->info.id);
		return false;
	}
	if (encoder->hotkey_data)
		zoz_hotkeys_load_registerer_data(ZOZ_HOTKEY_REGISTERER_ENCODER, encoder, encoder->hotkey_data);

	if (is_video(encoder)) {
		/* The codec has the last word on size and format, so slots are allocated after this call.
		   Slots kept from an earlier run may have another format and are freed first. */
		if (encoder->info.get_video_info)
			encoder->info.get_video_info(data, &encoder->video_conv);
		/* The first slot is allocated now (it tells whether the format is usable), the others by the encode
		 * thread ahead of need. */
		for (size_t i = 0; i < VIDEO_QUEUE_START_FRAMES; i++)
			video_frame_free(&encoder->slots[i].frame);
		if (!video_frame_init(&encoder->slots[0].frame, encoder->video_conv.format, encoder->video_conv.width,
				      encoder->video_conv.height)) {
			encoder->info.destroy(data);
			os_atomic_store_bool(&encoder->active, false);
			blog(LOG_ERROR, "encoder '%s': unsupported raw format %s", encoder->context.name,
			     get_video_format_name(encoder->video_conv.format));
			return false;
		}
	} else {
		if (encoder->info.get_audio_info)
			encoder->info.get_audio_info(data, &encoder->audio_conv);
		enum speaker_layout speakers = encoder->audio_conv.speakers;
		encoder->frame_size = encoder->info.get_frame_size(data);
		encoder->planes = get_audio_planes(encoder->audio_conv.format, speakers);
		encoder->block_bytes = get_audio_size(encoder->audio_conv.format, speakers, 1);
		encoder->timebase_num = 1;
		encoder->timebase_den = (int32_t)encoder->audio_conv.samples_per_sec;
		/* These serve as divisors and block sizes throughout the audio path, so a zero has to be
		   caught before the run begins. */
		if (!encoder->frame_size || !encoder->planes || !encoder->block_bytes) {
			encoder->info.destroy(data);
			os_atomic_store_bool(&encoder->active, false);
			blog(LOG_ERROR, "encoder '%s': unusable audio layout", encoder->context.name);
			return false;
		}
	}

	/* Published after the checks above, so the failure paths can destroy the instance without
	   another thread seeing it. A zoz_encoder_update made before this point only merges settings. */
	pthread_mutex_lock(&encoder->data_mutex);
	encoder->data = data;
	pthread_mutex_unlock(&encoder->data_mutex);

	pthread_mutex_lock(&encoder->queue_mutex);
	encoder->start_ts = 0;
	encoder->last_pts = -1;
	encoder->slot_head = encoder->slot_count = 0;
	/* Shifting a 64-bit value by 64 is undefined in C, hence the separate case for a full mask. */
	encoder->free_slots = VIDEO_QUEUE_START_FRAMES >= 64 ? ~0ULL : (1ULL << VIDEO_QUEUE_START_FRAMES) - 1;
	encoder->ready_slots = 0;
	for (size_t i = 0; i < VIDEO_QUEUE_START_FRAMES; i++) {
		if (encoder->slots[i].frame.data[0])
			encoder->ready_slots |= 1ULL << i;
	}
	encoder->filling = false;
	encoder->queue_limit = VIDEO_QUEUE_START_FRAMES;
	os_atomic_store_long(&encoder->run_packets, 0);
	os_atomic_store_long(&encoder->dropped_frames, 0);
	for (size_t i = 0; i < MAX_AV_PLANES; i++)
		da_resize(encoder->audio_buf[i], 0);
	encoder->audio_buf_ts = 0;
	encoder->audio_aligned = false;
	encoder->audio_pts = 0;
	encoder->stop_thread = false;
	encoder->drain_requested = false;
	encoder->drained = false;
	encoder->drain_end_pts = INT64_MAX;
	memset(encoder->timing, 0, sizeof(encoder->timing));
	encoder->timing_next = 0;
	pthread_mutex_unlock(&encoder->queue_mutex);
	encoder->encode_error_logged = false;
	return true;
}

/* Connects the members that were started and are waiting. The group mutex is held throughout, so
   no member can withdraw halfway. */
static void start_group_locked(struct zoz_encoder_group *group)
{
	for (size_t i = 0; i < group->members.num; i++) {
		struct zoz_encoder *member = group->members.array[i];
		if (member->group_pending) {
			member->group_pending = false;
			connect_raw(member);
		}
	}
}

/* Ends the run; under init_mutex with no connection left. */
static void last_stop(struct zoz_encoder *encoder)
{
	/* Withdraws from a group start that is still pending. When the last started member leaves, the
	   shared start time is cleared, so the next common run takes it from its own first frame. */
	if (encoder->group) {
		struct zoz_encoder_group *group = encoder->group;
		pthread_mutex_lock(&group->mutex);
		encoder->group_pending = false;
		if (group->started && --group->started == 0)
			__atomic_store_n(&group->start_ts, 0, __ATOMIC_SEQ_CST);
		pthread_mutex_unlock(&group->mutex);
	}
	disconnect_raw(encoder);

	/* A callback may stop its own encoder. The encode thread cannot join itself, so it is detached
	   here and finishes the run on its way out. */
	bool self = encoder->thread_running && pthread_equal(pthread_self(), encoder->thread);

	pthread_mutex_lock(&encoder->queue_mutex);
	/* Set after the raw input was disconnected, so the queue gets no more frames. An encode call
	   in progress is left to finish; the join below waits for it. */
	encoder->stop_thread = true;
	if (self)
		encoder->thread_detached = true;
	pthread_cond_broadcast(&encoder->queue_cond);
	pthread_mutex_unlock(&encoder->queue_mutex);

	if (self) {
		pthread_detach(encoder->thread);
	} else if (encoder->thread_running) {
		pthread_join(encoder->thread, NULL);
		pthread_mutex_lock(&encoder->queue_mutex);
		encoder->thread_running = false;
		pthread_mutex_unlock(&encoder->queue_mutex);
		destroy_instance(encoder);
		/* The thread's own reference; the caller still holds one, so this never destroys. */
		zoz_ref_release(&encoder->control->ref);
	} else {
		destroy_instance(encoder);
	}

	os_atomic_store_bool(&encoder->active, false);
	long dropped = os_atomic_load_long(&encoder->dropped_frames);
	if (dropped)
		blog(LOG_INFO, "encoder '%s': %ld frames dropped because encoding fell behind", encoder->context.name,
		     dropped);
}

/* End time (ns) of the paired video's last frame once that video's input has ended; 0 otherwise. */
static uint64_t paired_video_end_ts(struct zoz_encoder *audio)
{
	struct zoz_encoder *video = audio->paired_video;
	pthread_mutex_lock(&video->queue_mutex);
	bool ended = video->drain_requested; /* set once its raw video was detached */
	/* Pts start at 0, so the count is one more than the last. A last_pts of 299 in 1/60 s gives
	   300 frames and an end 5 s after the start. The count is final because begin_drain sets
	   drain_requested after disconnecting the video. */
	int64_t frames = video->last_pts + 1;
	uint64_t start = video->start_ts;
	uint64_t num = (uint64_t)video->timebase_num;
	uint64_t den = (uint64_t)video->timebase_den;
	pthread_mutex_unlock(&video->queue_mutex);
	if (!ended || frames <= 0 || !start || !den)
		return 0;
	return start + (uint64_t)((unsigned __int128)frames * num * 1000000000ULL / den);
}

/* Ends the input but lets the codec finish what it has. It returns false, leaving the run as it
   is, when another connection shares the encoder, when no thread runs, or when called on the
   encode thread, which would have to wait for itself. Drain a video before its paired audio: in
   the other order the video's end is not known, and the audio input is cut off at once. */
bool zoz_encoder_begin_drain(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param)
{
	if (!encoder || !cb)
		return false;

	pthread_mutex_lock(&encoder->init_mutex);
	pthread_mutex_lock(&encoder->callbacks_mutex);
	bool last = encoder->callbacks.num == 1 && callback_present(encoder, cb, param);
	pthread_mutex_unlock(&encoder->callbacks_mutex);

	bool self = encoder->thread_running && pthread_equal(pthread_self(), encoder->thread);
	bool begin = last && !self && encoder->thread_running;
	uint64_t end_ts = 0;
	if (begin && !is_video(encoder) && encoder->paired_video)
		end_ts = paired_video_end_ts(encoder);
	if (begin && end_ts) {
		/* The audio lags the video by the engine's audio buffering: keep taking it until it reaches the
		 * end of the video's last frame. */
		pthread_mutex_lock(&encoder->queue_mutex);
		begin = !encoder->stop_thread;
		uint64_t start = encoder->start_ts;
		/* The video's end in audio frames from the audio's own start: 5 s at 48 kHz is 240000.
		   Audio that never started, or starts after the video's end, gets 0, so no block is
		   encoded for it. */
		encoder->drain_end_pts =
			start && end_ts > start
				? (int64_t)ns_to_audio_frames(encoder->audio_conv.samples_per_sec, end_ts - start)
				: 0;
		encoder->drain_requested = true;
		pthread_cond_broadcast(&encoder->queue_cond);
		pthread_mutex_unlock(&encoder->queue_mutex);
	} else if (begin) {
		/* No raw frame arrives once this returns, so the queue holds the last of the input. */
		if (encoder->group) {
			pthread_mutex_lock(&encoder->group->mutex);
			encoder->group_pending = false;
			pthread_mutex_unlock(&encoder->group->mutex);
		}
		/* Has to come before drain_requested is set, since the thread takes that flag to mean that
		   the queue will not grow any more. */
		disconnect_raw(encoder);
		pthread_mutex_lock(&encoder->queue_mutex);
		begin = !encoder->stop_thread;
		encoder->drain_requested = true;
		pthread_cond_broadcast(&encoder->queue_cond);
		pthread_mutex_unlock(&encoder->queue_mutex);
	}
	pthread_mutex_unlock(&encoder->init_mutex);
	return begin;
}

void zoz_encoder_wait_drained(zoz_encoder_t *encoder)
{
	if (!encoder)
		return;
	/* Bounded: audio that stops arriving must not hold a stop for ever. */
	uint64_t deadline = os_gettime_ns() + DRAIN_WAIT_LIMIT_NS;
	pthread_mutex_lock(&encoder->queue_mutex);
	/* Returns at once when no drain was begun. It also ends if the run is stopped from elsewhere,
	   as drained would then not be set. */
	while (encoder->drain_requested && !encoder->drained && !encoder->stop_thread && encoder->thread_running) {
		uint64_t now = os_gettime_ns();
		if (now >= deadline) {
			blog(LOG_WARNING, "encoder '%s': gave up waiting for its last packets", encoder->context.name);
			break;
		}
		struct timespec until;
		/* The condition variable uses its default clock, CLOCK_REALTIME, so the wake-up time is
		   taken from there. Short waits of 50 ms let the loop check the deadline, which runs on
		   the other clock. */
		clock_gettime(CLOCK_REALTIME, &until);
		until.tv_nsec += 50000000;
		/* The nanoseconds must stay below one second or the wait fails with EINVAL: 970000000 plus
		   50000000 becomes one more second and 20000000. */
		if (until.tv_nsec >= 1000000000) {
			until.tv_sec++;
			until.tv_nsec -= 1000000000;
		}
		pthread_cond_timedwait(&encoder->queue_cond, &encoder->queue_mutex, &until);
	}
	pthread_mutex_unlock(&encoder->queue_mutex);
}

/* The first connection creates the instance, the thread and the raw input; later ones just join
   the list and receive packets from then on. init_mutex is held throughout, so two callers cannot
   both take themselves for the first. The pair of cb and param must be given again to
   zoz_encoder_stop. */
bool zoz_encoder_start(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param)
{
	if (!encoder || !cb)
		return false;

	pthread_mutex_lock(&encoder->init_mutex);
	pthread_mutex_lock(&encoder->callbacks_mutex);
	bool duplicate = callback_present(encoder, cb, param);
	bool first = encoder->callbacks.num == 0;
	pthread_mutex_unlock(&encoder->callbacks_mutex);

	if (duplicate) {
		pthread_mutex_unlock(&encoder->init_mutex);
		blog(LOG_WARNING, "zoz_encoder_start: encoder '%s' already has this connection", encoder->context.name);
		return false;
	}

	if (!first) {
		/* A drained run has no input left to share; it ends once its last connection stops. */
		pthread_mutex_lock(&encoder->queue_mutex);
		bool drained_run = encoder->drain_requested;
		pthread_mutex_unlock(&encoder->queue_mutex);
		if (drained_run) {
			pthread_mutex_unlock(&encoder->init_mutex);
			blog(LOG_WARNING, "zoz_encoder_start: encoder '%s' is finishing its run",
			     encoder->context.name);
			return false;
		}
	}

	if (first) {
		/* A run that stopped itself from its own thread must be over before a new one begins. */
		pthread_mutex_lock(&encoder->queue_mutex);
		while (encoder->thread_running)
			pthread_cond_wait(&encoder->queue_cond, &encoder->queue_mutex);
		pthread_mutex_unlock(&encoder->queue_mutex);

		if (!initialize(encoder)) {
			pthread_mutex_unlock(&encoder->init_mutex);
			return false;
		}

		/* Taken before the thread exists, because a run that stops itself gives the reference back
		   on its own. It keeps the encoder alive during a run even if a callback releases the
		   caller's last reference. */
		zoz_ref_addref(&encoder->control->ref); /* held by the thread */
		if (pthread_create(&encoder->thread, NULL, encode_thread, encoder) != 0) {
			zoz_ref_release(&encoder->control->ref);
			destroy_instance(encoder);
			os_atomic_store_bool(&encoder->active, false);
			pthread_mutex_unlock(&encoder->init_mutex);
			blog(LOG_ERROR, "encoder '%s': could not start its thread", encoder->context.name);
			return false;
		}
		encoder->thread_running = true;

		bool ok = true;
		if (encoder->group) {
			struct zoz_encoder_group *group = encoder->group;
			pthread_mutex_lock(&group->mutex);
			encoder->group_pending = true;
			/* The member that completes the group connects them all. In a group of three, the
			   first two starts succeed without raw video, and frames reach all three after the
			   third. */
			if (++group->started == group->members.num)
				start_group_locked(group);
			pthread_mutex_unlock(&group->mutex);
		} else {
			ok = connect_raw(encoder);
		}
		if (!ok) {
			/* The thread and the instance already exist, so the failed start is undone through the
			   normal end of a run. */
			last_stop(encoder);
			pthread_mutex_unlock(&encoder->init_mutex);
			return false;
		}
	}

	pthread_mutex_lock(&encoder->callbacks_mutex);
	/* Added as the last step, so a start that failed leaves no connection behind. */
	struct encoder_callback entry = {cb, param};
	da_push_back(encoder->callbacks, &entry);
	pthread_mutex_unlock(&encoder->callbacks_mutex);
	pthread_mutex_unlock(&encoder->init_mutex);
	return true;
}

/* Removes one connection and ends the run if it was the last. An unknown pair changes nothing.
   When called from another thread, the callback is no longer running on return, so whatever
   `param` points to may then be freed. */
void zoz_encoder_stop(zoz_encoder_t *encoder, encoder_packet_cb cb, void *param)
{
	if (!encoder || !cb)
		return;

	pthread_mutex_lock(&encoder->init_mutex);
	bool self = encoder->thread_running && pthread_equal(pthread_self(), encoder->thread);

	pthread_mutex_lock(&encoder->callbacks_mutex);
	bool removed = false;
	for (size_t i = 0; i < encoder->callbacks.num; i++) {
		if (encoder->callbacks.array[i].cb == cb && encoder->callbacks.array[i].param == param) {
			da_erase(encoder->callbacks, i);
			removed = true;
			break;
		}
	}
	bool last = removed && encoder->callbacks.num == 0;
	/* deliver may be inside the removed callback right now. The encode thread itself skips this
	   wait, since it would be waiting for its own call to return. */
	while (removed && !self && encoder->delivering)
		pthread_cond_wait(&encoder->callbacks_cond, &encoder->callbacks_mutex);
	pthread_mutex_unlock(&encoder->callbacks_mutex);

	if (last)
		last_stop(encoder);
	pthread_mutex_unlock(&encoder->init_mutex);
}
