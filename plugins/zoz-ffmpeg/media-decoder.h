#pragma once

/* A media player for one source: a worker thread opens, demuxes and decodes a file or stream, a timing
 * thread hands each video frame over when it is due, and audio goes out slightly ahead of its time. All
 * calls return at once; opening and seeking happen on the worker. */

#include "zoz-source.h"
#include "zoz-audio.h"

struct media_decoder;
typedef struct media_decoder media_decoder_t;

/* What the player hands back; called on the player's threads, never with its lock held. */
struct media_decoder_callbacks {
	void *opaque;
	/* With `release` set the planes are the decoder's own and stay valid until `release(frame_opaque)` is called,
	 * which the callee must do exactly once; without it they are reused once the call returns. */
	void (*video)(void *opaque, const struct zoz_source_frame2 *frame, void (*release)(void *frame_opaque),
		      void *frame_opaque);
	void (*audio)(void *opaque, const struct zoz_source_audio *audio);
	/* Playback began from the start of the media (after an open or a restart). */
	void (*started)(void *opaque);
	/* The media played to its end and does not loop. */
	void (*ended)(void *opaque);
};

struct media_decoder_options {
	const char *path;   /* file path or URL (copied) */
	const char *format; /* input format name, NULL to probe (copied) */
	const char *name;   /* for log lines (copied) */
	bool is_local_file;
	bool looping;
	int speed_percent; /* 1..200 */
};

/* New idle player (caller destroys); NULL when its threads cannot start. */
media_decoder_t *media_decoder_create(const struct media_decoder_callbacks *callbacks);
/* Stops both threads and frees the player; no callback runs after it returned. */
void media_decoder_destroy(media_decoder_t *md);

/* Opens `options->path` (closing what was open) and plays it from the start. */
void media_decoder_open(media_decoder_t *md, const struct media_decoder_options *options);
/* Closes the input and forgets the position (state STOPPED). */
void media_decoder_stop(media_decoder_t *md);
/* Pauses or resumes; resuming ended or stopped media plays it again from the start. */
void media_decoder_play_pause(media_decoder_t *md, bool pause);
/* Plays from the start, reopening a stopped input. */
void media_decoder_restart(media_decoder_t *md);
/* Moves to `ms` milliseconds from the start. */
void media_decoder_seek(media_decoder_t *md, int64_t ms);
/* Whether playback starts over at the end. */
void media_decoder_set_looping(media_decoder_t *md, bool looping);
/* Playback speed in percent (clamped to 1..200). */
void media_decoder_set_speed(media_decoder_t *md, int speed_percent);

/* Position in milliseconds from the start, 0 when nothing is open. */
int64_t media_decoder_get_time(media_decoder_t *md);
/* Duration in milliseconds, 0 when unknown (live streams) or nothing is open. */
int64_t media_decoder_get_duration(media_decoder_t *md);
/* Current playback state. */
enum zoz_media_state media_decoder_get_state(media_decoder_t *md);
