/*
 * Passes playback commands, playback queries and input events on to the optional callbacks in a
 * source's info, handing each one the source's data. A call goes through only when the source has
 * data, its type sets the matching output flag and the callback is present; otherwise commands do
 * nothing and queries return a neutral value. Commands that change playback run the callback first
 * and then raise a signal, except for seeking, which raises none. The last part gathers missing
 * files from a source and, recursively, from its filters into one list.
 */
#include "zoz-internal.h"

/* Media controls and interaction reach only the types that declare them in their output flags. */

static inline bool controllable(const struct zoz_source *source)
{
	return source && source->data && (source->info.output_flags & ZOZ_SOURCE_CONTROLLABLE_MEDIA);
}

static inline bool interactive(const struct zoz_source *source)
{
	return source && source->data && (source->info.output_flags & ZOZ_SOURCE_INTERACTION);
}

void zoz_source_media_play_pause(zoz_source_t *source, bool pause)
{
	if (!controllable(source) || !source->info.media_play_pause)
		return;
	/* The callback returns before the signal goes out, so handlers run after the type has dealt
	   with the request. A type without the callback raises no signal either. */
	source->info.media_play_pause(source->data, pause);
	zoz_source_signal(source, pause ? "media_pause" : "media_play");
}

void zoz_source_media_restart(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_restart)
		return;
	source->info.media_restart(source->data);
	zoz_source_signal(source, "media_restart");
}

void zoz_source_media_stop(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_stop)
		return;
	source->info.media_stop(source->data);
	zoz_source_signal(source, "media_stopped");
}

void zoz_source_media_next(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_next)
		return;
	source->info.media_next(source->data);
	zoz_source_signal(source, "media_next");
}

void zoz_source_media_previous(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_previous)
		return;
	source->info.media_previous(source->data);
	zoz_source_signal(source, "media_previous");
}

int64_t zoz_source_media_get_duration(zoz_source_t *source)
{
	/* An unsupported source also yields 0, so a caller cannot tell it from a reported duration of
	   0. */
	if (!controllable(source) || !source->info.media_get_duration)
		return 0;
	return source->info.media_get_duration(source->data);
}

int64_t zoz_source_media_get_time(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_get_time)
		return 0;
	return source->info.media_get_time(source->data);
}

void zoz_source_media_set_time(zoz_source_t *source, int64_t ms)
{
	/* The time is passed on unclamped, so the type's callback has to handle negative values or
	   ones past the end. */
	if (controllable(source) && source->info.media_set_time)
		source->info.media_set_time(source->data, ms);
}

enum zoz_media_state zoz_source_media_get_state(zoz_source_t *source)
{
	if (!controllable(source) || !source->info.media_get_state)
		return ZOZ_MEDIA_STATE_NONE;
	return source->info.media_get_state(source->data);
}

/* Only announces the start: no callback runs and the controllable flag is not checked. */
void zoz_source_media_started(zoz_source_t *source)
{
	if (source)
		zoz_source_signal(source, "media_started");
}

void zoz_source_media_ended(zoz_source_t *source)
{
	if (source)
		zoz_source_signal(source, "media_ended");
}

void zoz_source_send_mouse_click(zoz_source_t *source, const struct zoz_mouse_event *event, int32_t type, bool mouse_up,
				 uint32_t click_count)
{
	if (interactive(source) && event && source->info.mouse_click)
		source->info.mouse_click(source->data, event, type, mouse_up, click_count);
}

void zoz_source_send_mouse_move(zoz_source_t *source, const struct zoz_mouse_event *event, bool mouse_leave)
{
	if (interactive(source) && event && source->info.mouse_move)
		source->info.mouse_move(source->data, event, mouse_leave);
}

void zoz_source_send_mouse_wheel(zoz_source_t *source, const struct zoz_mouse_event *event, int x_delta, int y_delta)
{
	if (interactive(source) && event && source->info.mouse_wheel)
		source->info.mouse_wheel(source->data, event, x_delta, y_delta);
}

void zoz_source_send_focus(zoz_source_t *source, bool focus)
{
	if (interactive(source) && source->info.focus)
		source->info.focus(source->data, focus);
}

void zoz_source_send_key_click(zoz_source_t *source, const struct zoz_key_event *event, bool key_up)
{
	if (interactive(source) && event && source->info.key_click)
		source->info.key_click(source->data, event, key_up);
}

/* Enumeration callback; param is the list being filled. Going through the public getter means that
   filters attached to this filter are covered too. */
static void add_filter_files(zoz_source_t *parent, zoz_source_t *filter, void *param)
{
	UNUSED_PARAMETER(parent);
	zoz_missing_files_t *files = param;
	zoz_missing_files_t *sub = zoz_source_get_missing_files(filter);
	zoz_missing_files_append(files, sub);
	zoz_missing_files_destroy(sub);
}

/* Even a null source yields a list, an empty one, which the caller has to destroy. */
zoz_missing_files_t *zoz_source_get_missing_files(const zoz_source_t *source)
{
	zoz_missing_files_t *files = zoz_missing_files_create();
	if (!source)
		return files;

	struct zoz_source *s = (struct zoz_source *)source;
	/* Without data the type cannot be asked, but the filters below are still visited. */
	if (s->data && s->info.missing_files) {
		zoz_missing_files_t *own = s->info.missing_files(s->data);
		zoz_missing_files_append(files, own);
		zoz_missing_files_destroy(own);
	}
	zoz_source_enum_filters(s, add_filter_files, files);
	return files;
}
