/*
 * Plugs a threaded media player into the program as a source whose picture and sound come from a
 * local file or a network address. Settings arrive in media_update, which hands looping and speed
 * to the decoder and opens the input again only if it changed. Decoded frames and audio travel the
 * other way, from the decoder's threads through small callbacks straight to the source.
 * Activation, deactivation and the media controls become decoder requests that return at once, so
 * the mutex is held only briefly. That mutex covers the stored settings and the activity flags,
 * while the callbacks use only the fixed source pointer and never lock it.
 */
#include "media-decoder.h"

#include "zoz.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-audio.h"
#include "zoz-missing-files.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"
#include "util/platform.h"
#include "util/threading.h"

#include <pthread.h>
#include <string.h>

/* "ffmpeg_source": a media file or network stream played by a media_decoder, with media controls. */

#define S_IS_LOCAL_FILE "is_local_file"
/* These strings are the keys under which values are stored, so changing one leaves values saved
   under the old key unread. */
#define S_LOCAL_FILE "local_file"
#define S_INPUT "input"
#define S_LOOPING "looping"
#define S_RESTART_ON_ACTIVATE "restart_on_activate"
#define S_CLOSE_WHEN_INACTIVE "close_when_inactive"
#define S_SPEED_PERCENT "speed_percent"

/* The trailing ";;" ends this filter entry so that media_get_properties can append the next one. */
#define MEDIA_FILTER                                                                                    \
	" (*.mp4 *.m4v *.ts *.mov *.mxf *.flv *.mkv *.avi *.mp3 *.ogg *.aac *.wav *.gif *.webm *.flac " \
	"*.opus *.m4a *.mpg *.mpeg);;"

struct media_source {
	zoz_source_t *source;
	media_decoder_t *decoder;

	/* Guards the fields below it and keeps settings changes, activation and restart from
	   interleaving. The source and decoder pointers above are set once in media_create and are
	   read without it. */
	pthread_mutex_t mutex;
	char *path; /* what is open or would be opened */
	bool is_local_file;
	bool looping;
	bool restart_on_activate;
	bool close_when_inactive;
	int speed;
	bool active;
	bool closed; /* closed while inactive; opens again on activation */
};

static const char *media_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("FFmpegSource");
}

/* With a release function, the duty to call it exactly once passes on along with the frame.
   Without one, the planes are reused as soon as this returns. */
static void media_video(void *opaque, const struct zoz_source_frame2 *frame, void (*release)(void *frame_opaque),
			void *frame_opaque)
{
	struct media_source *ms = opaque;
	if (release)
		zoz_source_output_video_ref(ms->source, frame, release, frame_opaque);
	else
		zoz_source_output_video2(ms->source, frame);
}

static void media_audio(void *opaque, const struct zoz_source_audio *audio)
{
	struct media_source *ms = opaque;
	zoz_source_output_audio(ms->source, audio);
}

static void media_started(void *opaque)
{
	struct media_source *ms = opaque;
	zoz_source_media_started(ms->source);
}

static void media_ended(void *opaque)
{
	struct media_source *ms = opaque;
	zoz_source_media_ended(ms->source);
}

/* Opens the current path (mutex held). */
static void open_current(struct media_source *ms)
{
	/* Stopping here keeps the previous media from playing on after its path was cleared. */
	if (!ms->path || !*ms->path) {
		media_decoder_stop(ms->decoder);
		return;
	}
	/* Only local paths are tested, since a URL would fail a file lookup. */
	if (ms->is_local_file && !os_file_exists(ms->path)) {
		blog(LOG_WARNING, "Media source '%s': file not found: '%s'", zoz_source_get_name(ms->source), ms->path);
		media_decoder_stop(ms->decoder);
		return;
	}
	/* The strings are merely lent, as the decoder copies them. The format is left out and so is
	   NULL, which makes the decoder probe the input. */
	struct media_decoder_options options = {
		.path = ms->path,
		.name = zoz_source_get_name(ms->source),
		.is_local_file = ms->is_local_file,
		.looping = ms->looping,
		.speed_percent = ms->speed,
	};
	media_decoder_open(ms->decoder, &options);
	/* The early returns above leave this flag as it was, so a source closed while inactive whose
	   file is missing tries again when next activated. */
	ms->closed = false;
}

static void media_update(void *data, zoz_data_t *settings)
{
	struct media_source *ms = data;
	bool is_local_file = zoz_data_get_bool(settings, S_IS_LOCAL_FILE);
	const char *path = zoz_data_get_string(settings, is_local_file ? S_LOCAL_FILE : S_INPUT);

	pthread_mutex_lock(&ms->mutex);
	/* A path also counts as changed when the same text switches between local and network. The
	   last test covers the first call: an empty network input would otherwise equal the zeroed
	   struct and leave the path NULL. */
	bool input_changed =
		is_local_file != ms->is_local_file || strcmp(path, ms->path ? ms->path : "") != 0 || !ms->path;
	ms->is_local_file = is_local_file;
	if (input_changed) {
		bfree(ms->path);
		ms->path = bstrdup(path);
	}
	ms->looping = zoz_data_get_bool(settings, S_LOOPING);
	ms->restart_on_activate = zoz_data_get_bool(settings, S_RESTART_ON_ACTIVATE);
	ms->close_when_inactive = zoz_data_get_bool(settings, S_CLOSE_WHEN_INACTIVE);
	ms->speed = (int)zoz_data_get_int(settings, S_SPEED_PERCENT);
	/* Out-of-range values fall back to normal speed instead of the nearest limit: 0 and 250 both
	   become 100, while 200 is kept. */
	if (ms->speed < 1 || ms->speed > 200)
		ms->speed = 100;

	/* Both apply to media that is already playing, so changing them alone does not interrupt or
	   reopen it. */
	media_decoder_set_looping(ms->decoder, ms->looping);
	media_decoder_set_speed(ms->decoder, ms->speed);
	if (input_changed) {
		/* An inactive source that should stay closed only remembers the new path; media_activate
		   opens it later. */
		if (ms->close_when_inactive && !ms->active) {
			media_decoder_stop(ms->decoder);
			ms->closed = true;
		} else {
			open_current(ms);
		}
	}
	pthread_mutex_unlock(&ms->mutex);
}

static void *media_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct media_source *ms = bzalloc(sizeof(*ms));
	/* Must be set before the decoder exists, because its threads reach the source through this
	   pointer. */
	ms->source = source;
	pthread_mutex_init_value(&ms->mutex);

	struct media_decoder_callbacks callbacks = {
		.opaque = ms,
		.video = media_video,
		.audio = media_audio,
		.started = media_started,
		.ended = media_ended,
	};
	ms->decoder = media_decoder_create(&callbacks);
	if (!ms->decoder) {
		blog(LOG_ERROR, "Media source '%s': cannot start its decoding threads", zoz_source_get_name(source));
		pthread_mutex_destroy(&ms->mutex);
		bfree(ms);
		return NULL;
	}
	/* Applies the first settings and usually opens the input. The source still counts as inactive
	   here, so with close_when_inactive set nothing opens until activation. */
	media_update(ms, settings);
	return ms;
}

static void media_destroy(void *data)
{
	struct media_source *ms = data;
	/* Goes first: no callback runs once this returns, so nothing can still be using the struct
	   when it is freed. */
	media_decoder_destroy(ms->decoder);
	pthread_mutex_destroy(&ms->mutex);
	bfree(ms->path);
	bfree(ms);
}

static void media_get_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, S_IS_LOCAL_FILE, true);
	zoz_data_set_default_bool(settings, S_LOOPING, false);
	zoz_data_set_default_bool(settings, S_RESTART_ON_ACTIVATE, true);
	zoz_data_set_default_bool(settings, S_CLOSE_WHEN_INACTIVE, false);
	zoz_data_set_default_int(settings, S_SPEED_PERCENT, 100);
}

/* Shows just one of the two input fields, the file path or the network address, to match the
   checkbox. */
static bool is_local_file_modified(zoz_properties_t *props, zoz_property_t *property, zoz_data_t *settings)
{
	UNUSED_PARAMETER(property);
	bool local = zoz_data_get_bool(settings, S_IS_LOCAL_FILE);
	zoz_property_set_visible(zoz_properties_get(props, S_LOCAL_FILE), local);
	zoz_property_set_visible(zoz_properties_get(props, S_INPUT), !local);
	return true;
}

static zoz_properties_t *media_get_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();

	zoz_property_t *local = zoz_properties_add_bool(props, S_IS_LOCAL_FILE, zoz_module_text("LocalFile"));
	zoz_property_set_modified_callback(local, is_local_file_modified);

	/* Joins two entries into one string, in the form "media label (*.mp4 ...);;all label (*.*)". */
	struct dstr filter = {0};
	dstr_copy(&filter, zoz_module_text("MediaFileFilter.AllMediaFiles"));
	dstr_cat(&filter, MEDIA_FILTER);
	dstr_cat(&filter, zoz_module_text("MediaFileFilter.AllFiles"));
	dstr_cat(&filter, " (*.*)");
	zoz_properties_add_path(props, S_LOCAL_FILE, zoz_module_text("LocalFile"), ZOZ_PATH_FILE, filter.array, NULL);
	dstr_free(&filter);

	zoz_properties_add_text(props, S_INPUT, zoz_module_text("Input"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_bool(props, S_LOOPING, zoz_module_text("Looping"));
	zoz_properties_add_bool(props, S_RESTART_ON_ACTIVATE, zoz_module_text("RestartWhenActivated"));
	zoz_properties_add_bool(props, S_CLOSE_WHEN_INACTIVE, zoz_module_text("CloseFileWhenInactive"));
	zoz_property_t *speed =
		zoz_properties_add_int_slider(props, S_SPEED_PERCENT, zoz_module_text("SpeedPercentage"), 1, 200, 1);
	zoz_property_int_set_suffix(speed, "%");
	return props;
}

static void media_activate(void *data)
{
	struct media_source *ms = data;
	pthread_mutex_lock(&ms->mutex);
	ms->active = true;
	/* Opening already plays from the start, so a closed source needs no restart as well. If
	   neither case applies, playback is left as it is. */
	if (ms->closed)
		open_current(ms);
	else if (ms->restart_on_activate)
		media_decoder_restart(ms->decoder);
	pthread_mutex_unlock(&ms->mutex);
}

static void media_deactivate(void *data)
{
	struct media_source *ms = data;
	pthread_mutex_lock(&ms->mutex);
	ms->active = false;
	/* Without close_when_inactive the media simply plays on unseen. An empty path is not marked
	   closed, as there is nothing to open again. */
	if (ms->close_when_inactive && ms->path && *ms->path) {
		media_decoder_stop(ms->decoder);
		ms->closed = true;
	}
	pthread_mutex_unlock(&ms->mutex);
}

static void media_play_pause(void *data, bool pause)
{
	struct media_source *ms = data;
	media_decoder_play_pause(ms->decoder, pause);
}

/* Paused, playing or ended media goes back to the start without being reopened. */
static void media_restart(void *data)
{
	struct media_source *ms = data;
	pthread_mutex_lock(&ms->mutex);
	enum zoz_media_state state = media_decoder_get_state(ms->decoder);
	/* A stopped or failed input is opened anew: the file may have come back since. */
	if (ms->closed || state == ZOZ_MEDIA_STATE_NONE || state == ZOZ_MEDIA_STATE_STOPPED ||
	    state == ZOZ_MEDIA_STATE_ERROR)
		open_current(ms);
	else
		media_decoder_restart(ms->decoder);
	pthread_mutex_unlock(&ms->mutex);
}

static void media_stop(void *data)
{
	struct media_source *ms = data;
	media_decoder_stop(ms->decoder);
}

static int64_t media_get_duration(void *data)
{
	struct media_source *ms = data;
	return media_decoder_get_duration(ms->decoder);
}

static int64_t media_get_time(void *data)
{
	struct media_source *ms = data;
	return media_decoder_get_time(ms->decoder);
}

static void media_set_time(void *data, int64_t ms_time)
{
	struct media_source *ms = data;
	media_decoder_seek(ms->decoder, ms_time);
}

static enum zoz_media_state media_get_state(void *data)
{
	struct media_source *ms = data;
	return media_decoder_get_state(ms->decoder);
}

/* Sets the path alone; media_missing_files reports only sources whose local-file flag is already
   on. */
static void replace_missing_file(void *src, const char *new_path, void *data)
{
	UNUSED_PARAMETER(data);
	zoz_source_t *source = src;
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, S_LOCAL_FILE, new_path);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
}

static zoz_missing_files_t *media_missing_files(void *data)
{
	struct media_source *ms = data;
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_data_t *settings = zoz_source_get_settings(ms->source);
	const char *path = zoz_data_get_string(settings, S_LOCAL_FILE);
	if (zoz_data_get_bool(settings, S_IS_LOCAL_FILE) && *path && !os_file_exists(path))
		zoz_missing_files_add_file(files, zoz_missing_file_create(path, replace_missing_file,
									  ZOZ_MISSING_FILE_SOURCE, ms->source, NULL));
	/* Released last, because the path read from these settings is used until here. */
	zoz_data_release(settings);
	return files;
}

/* The data pointer these functions receive is the struct that media_create returned. */
const struct zoz_source_info ffmpeg_source_info = {
	.id = "ffmpeg_source",
	.type = ZOZ_SOURCE_TYPE_INPUT,
	.output_flags =
		ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_DO_NOT_DUPLICATE | ZOZ_SOURCE_CONTROLLABLE_MEDIA,
	.icon_type = ZOZ_ICON_TYPE_MEDIA,
	.get_name = media_get_name,
	.create = media_create,
	.destroy = media_destroy,
	.get_defaults = media_get_defaults,
	.get_properties = media_get_properties,
	.update = media_update,
	.activate = media_activate,
	.deactivate = media_deactivate,
	.media_play_pause = media_play_pause,
	.media_restart = media_restart,
	.media_stop = media_stop,
	.media_get_duration = media_get_duration,
	.media_get_time = media_get_time,
	.media_set_time = media_set_time,
	.media_get_state = media_get_state,
	.missing_files = media_missing_files,
};
