#pragma once

/* Writes encoded packets into one container through libavformat; shared by the file, stream and replay outputs. */

#include "zoz-encoder.h"
#include "zoz-output.h"

#include <libavformat/avio.h>

struct mux_writer;

/* What one stream of the container carries; filled from its encoder once the encoder runs. */
struct mux_stream_info {
	enum zoz_encoder_type type;
	const char *codec;
	uint32_t width;
	uint32_t height;
	uint32_t fps_num;
	uint32_t fps_den;
	uint32_t sample_rate;
	uint32_t channels;
	uint32_t frame_size;
	const uint8_t *extra_data;
	size_t extra_size;
	int32_t tb_num;
	int32_t tb_den;
	/* Parameter sets taken from a keyframe when the encoder has no extra data (bfree). */
	uint8_t *owned_extra;
};

/* Fills `info` from a running encoder and its first packet (timebase, in-band parameter sets); free it with
 * mux_stream_info_free. */
void mux_stream_info_from_encoder(struct mux_stream_info *info, zoz_encoder_t *encoder,
				  const struct encoder_packet *packet);

/* Frees what mux_stream_info_from_encoder allocated. */
void mux_stream_info_free(struct mux_stream_info *info);

/* Opens `url` as container `format_name` (NULL: from the extension) with the streams and the space-separated
 * "key=value" muxer options of `default_settings` overridden by `muxer_settings`; `interrupt` (may be NULL) aborts
 * blocking network I/O. Returns the writer (caller closes) or NULL with a ZOZ_OUTPUT_* code in *code and a
 * message in *error (caller frees). */
struct mux_writer *mux_writer_open(const char *url, const char *format_name, const char *muxer_settings,
				   const char *default_settings, const struct mux_stream_info *streams, size_t count,
				   const AVIOInterruptCB *interrupt, int *code, char **error);
/* Writes one packet of stream `idx`; pts/dts are already relative to the start of this file. Returns
 * ZOZ_OUTPUT_SUCCESS or the stop code of the failure. */
int mux_writer_write(struct mux_writer *writer, size_t idx, const struct encoder_packet *packet, int64_t pts,
		     int64_t dts);
/* Adds a chapter called `name` starting `time_us` after the start of the file. */
void mux_writer_add_chapter(struct mux_writer *writer, const char *name, int64_t time_us);
/* Number of chapters added. */
size_t mux_writer_chapter_count(const struct mux_writer *writer);
/* Bytes written so far. */
uint64_t mux_writer_bytes(const struct mux_writer *writer);
/* Finishes the file (trailer) when `finish` and frees the writer; a fragmented MP4 with chapters is rewritten as a
 * regular one that carries them. Returns ZOZ_OUTPUT_SUCCESS or a stop code. */
int mux_writer_close(struct mux_writer *writer, bool finish);

/* Maps a libavformat error to a ZOZ_OUTPUT_* code; `opening` tells an open failure from a write failure. */
int mux_error_to_code(int averror, bool opening, bool network);

/* A name for the next file beside the others: `directory`/`format` + `extension` when a format is given, else
 * `base_path`; when that file exists and overwriting is not allowed, " (2)", " (3)", ... is added. Caller frees. */
char *mux_next_file_name(const char *directory, const char *format, const char *extension, bool allow_spaces,
			 bool allow_overwrite, const char *base_path);
