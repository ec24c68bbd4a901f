/*
 * Turns encoded packets into a container file or network stream with libavformat, without
 * re-encoding. A caller describes each stream from its encoder, opens a writer, which creates the
 * streams and writes the header, then feeds packets and chapters, and closes it for the trailer
 * and cleanup. All of that works on one AVFormatContext held by the writer, and failures come back
 * as ZOZ_OUTPUT_* codes. Chapters gathered during a fragmented MP4 recording are added at close by
 * remuxing the finished file. A separate helper picks an output name that is not taken yet.
 */
#include "ffmpeg-mux-writer.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"
#include "util/platform.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

/* The writer owns everything it points to. It is allocated zeroed, so mux_writer_close can also
   tear down one whose opening stopped halfway. */
struct mux_writer {
	AVFormatContext *ctx;
	char *url;
	bool network;
	bool fragmented_mp4;
	/* Set once the header has gone out; until then close must not write a trailer, which
	   libavformat accepts only after a successful header. */
	bool header_written;
	/* Payload bytes handed in, without container overhead; the size reported when there is no I/O
	   context to ask. */
	uint64_t packet_bytes;
	/* Time base per stream as requested at open. It is kept apart from AVStream.time_base because
	   writing the header may replace that one. */
	AVRational *packet_tb;
	size_t stream_count;
	/* One packet reused for each write; its payload is allocated anew and released every time. */
	AVPacket *pkt;
};

static enum AVCodecID codec_id_of(const char *codec)
{
	static const struct {
		const char *name;
		enum AVCodecID id;
	} table[] = {
		{"h264", AV_CODEC_ID_H264}, {"hevc", AV_CODEC_ID_HEVC}, {"av1", AV_CODEC_ID_AV1},
		{"aac", AV_CODEC_ID_AAC},   {"opus", AV_CODEC_ID_OPUS}, {"mp3", AV_CODEC_ID_MP3},
		{"flac", AV_CODEC_ID_FLAC}, {"alac", AV_CODEC_ID_ALAC}, {"pcm_s16le", AV_CODEC_ID_PCM_S16LE},
	};
	/* A NULL codec skips the loop and gives AV_CODEC_ID_NONE, which add_stream rejects. Names must
	   match exactly, including case. */
	for (size_t i = 0; codec && i < sizeof(table) / sizeof(table[0]); i++)
		if (strcmp(table[i].name, codec) == 0)
			return table[i].id;
	return AV_CODEC_ID_NONE;
}

/* Collects the parameter-set units of an Annex-B H.264/HEVC keyframe, for encoders that keep them in-band. */
static void extra_data_from_keyframe(const struct encoder_packet *packet, bool hevc, uint8_t **out, size_t *out_size)
{
	const uint8_t *data = packet->data;
	size_t size = packet->size;
	size_t used = 0;
	uint8_t *result = NULL;

	size_t i = 0;
	/* Walks from one 00 00 01 start code to the next. For 00 00 00 01 67 AA 00 00 00 01 68, the
	   first unit starts at 4 and the scan ends at 7; trimming the zero at 6 leaves 67 AA. */
	while (i + 3 <= size) {
		if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
			i++;
			continue;
		}
		size_t start = i + 3;
		size_t end = start;
		while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1))) {
			end++;
		}
		/* No further start code fits in the remaining bytes, so the last unit runs to the end of
		   the packet. */
		if (end + 3 > size)
			end = size;
		/* A four-byte start code begins with an extra zero that the three-byte match leaves at the
		   end of the previous unit; trimming drops it along with other zero padding. */
		size_t unit_end = end;
		while (unit_end > start && data[unit_end - 1] == 0)
			unit_end--;
		if (start < size) {
			/* H.264 keeps the unit type in the low five bits, so 0x67 gives 7 (SPS) and 0x68 gives
			   8 (PPS). HEVC keeps it in six bits above the lowest one, so 0x40 gives 32 (VPS); 33
			   and 34 are SPS and PPS. */
			int type = hevc ? (data[start] >> 1) & 0x3f : data[start] & 0x1f;
			bool param = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
			if (param && unit_end > start) {
				result = brealloc(result, used + 4 + (unit_end - start));
				/* Each kept unit gets a uniform four-byte start code, whatever length it had in
				   the packet, so the result is itself valid Annex-B. */
				memcpy(result + used, "\0\0\0\1", 4);
				memcpy(result + used + 4, data + start, unit_end - start);
				used += 4 + (unit_end - start);
			}
		}
		/* Resumes on the start code that ended this unit, so the next unit is not skipped. */
		i = end;
	}
	*out = result;
	*out_size = used;
}

void mux_stream_info_from_encoder(struct mux_stream_info *info, zoz_encoder_t *encoder,
				  const struct encoder_packet *packet)
{
	memset(info, 0, sizeof(*info));
	info->type = zoz_encoder_get_type(encoder);
	info->codec = zoz_encoder_get_codec(encoder);
	if (info->type == ZOZ_ENCODER_VIDEO) {
		info->width = zoz_encoder_get_width(encoder);
		info->height = zoz_encoder_get_height(encoder);
		video_t *video = zoz_encoder_video(encoder);
		const struct video_output_info *voi = video ? video_output_get_info(video) : NULL;
		if (voi) {
			info->fps_num = voi->fps_num;
			/* The divisor multiplies the denominator to keep the rate exact: 60/1 with a divisor
			   of 2 becomes 60/2, or 30 frames per second. */
			info->fps_den = voi->fps_den * zoz_encoder_get_frame_rate_divisor(encoder);
		}
	} else {
		info->sample_rate = zoz_encoder_get_sample_rate(encoder);
		audio_t *audio = zoz_encoder_audio(encoder);
		info->channels = audio ? (uint32_t)audio_output_get_channels(audio) : 2;
		info->frame_size = (uint32_t)zoz_encoder_get_frame_size(encoder);
	}
	uint8_t *extra = NULL;
	size_t extra_size = 0;
	/* Extra data from the encoder wins and is only borrowed here. The keyframe scan is the
	   fallback, and its buffer is also stored in owned_extra so that mux_stream_info_free releases
	   that one alone. */
	if (zoz_encoder_get_extra_data(encoder, &extra, &extra_size) && extra && extra_size) {
		info->extra_data = extra;
		info->extra_size = extra_size;
	} else if (packet && packet->keyframe && info->codec &&
		   (strcmp(info->codec, "h264") == 0 || strcmp(info->codec, "hevc") == 0)) {
		extra_data_from_keyframe(packet, strcmp(info->codec, "hevc") == 0, &info->owned_extra,
					 &info->extra_size);
		info->extra_data = info->owned_extra;
	}
	/* Without a packet the time base stays 0/0, and add_stream then chooses a default. */
	if (packet) {
		info->tb_num = packet->timebase_num;
		info->tb_den = packet->timebase_den;
	}
}

void mux_stream_info_free(struct mux_stream_info *info)
{
	bfree(info->owned_extra);
	info->owned_extra = NULL;
	info->extra_data = NULL;
	info->extra_size = 0;
}

/* The order of the tests matters: a full disk or quota is reported as such even for a network
   target or during opening. A missing directory (ENOENT) on a local open gives
   ZOZ_OUTPUT_BAD_PATH, while the same error during a write gives ZOZ_OUTPUT_ERROR. */
int mux_error_to_code(int averror, bool opening, bool network)
{
	if (averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT))
		return ZOZ_OUTPUT_NO_SPACE;
	if (network)
		return opening ? ZOZ_OUTPUT_CONNECT_FAILED : ZOZ_OUTPUT_DISCONNECTED;
	if (opening && (averror == AVERROR(ENOENT) || averror == AVERROR(EACCES) || averror == AVERROR(ENOTDIR) ||
			averror == AVERROR(EISDIR) || averror == AVERROR(EROFS) || averror == AVERROR(EPERM) ||
			averror == AVERROR(ENAMETOOLONG)))
		return ZOZ_OUTPUT_BAD_PATH;
	return ZOZ_OUTPUT_ERROR;
}

static bool is_network_url(const char *url)
{
	const char *colon = strstr(url, "://");
	return colon && strncmp(url, "file://", 7) != 0;
}

/* Parses space-separated "key=value" pairs into `dict`; values may not carry spaces, nothing else is
 * interpreted. Pairs without "=" are logged and skipped. */
static void parse_muxer_settings(AVDictionary **dict, const char *settings)
{
	if (!settings || !*settings)
		return;
	char **pairs = strlist_split(settings, ' ', false);
	for (char **p = pairs; p && *p; p++) {
		/* Splits at the first "=", so a value may contain more of them: "a=b=c" sets a to "b=c".
		   An empty key is rejected like a missing "=". */
		char *eq = strchr(*p, '=');
		if (!eq || eq == *p) {
			blog(LOG_WARNING, "ffmpeg mux: ignoring muxer setting without a value: '%s'", *p);
			continue;
		}
		*eq = 0;
		/* The dictionary copies both strings, so the list can be freed afterwards. Flags of 0
		   replace an existing key, which is what lets a later call override an earlier one. */
		av_dict_set(dict, *p, eq + 1, 0);
	}
	strlist_free(pairs);
}

static bool add_stream(AVFormatContext *ctx, const struct mux_stream_info *info, AVRational *packet_tb)
{
	enum AVCodecID id = codec_id_of(info->codec);
	if (id == AV_CODEC_ID_NONE) {
		blog(LOG_WARNING, "ffmpeg mux: codec '%s' cannot be muxed", info->codec ? info->codec : "(none)");
		return false;
	}
	AVStream *st = avformat_new_stream(ctx, NULL);
	if (!st)
		return false;
	AVCodecParameters *par = st->codecpar;
	par->codec_id = id;
	if (info->type == ZOZ_ENCODER_VIDEO) {
		par->codec_type = AVMEDIA_TYPE_VIDEO;
		par->width = (int)info->width;
		par->height = (int)info->height;
		par->format = AV_PIX_FMT_YUV420P;
		if (info->fps_num && info->fps_den) {
			st->avg_frame_rate = (AVRational){(int)info->fps_num, (int)info->fps_den};
			st->r_frame_rate = st->avg_frame_rate;
		}
	} else {
		par->codec_type = AVMEDIA_TYPE_AUDIO;
		par->sample_rate = (int)info->sample_rate;
		av_channel_layout_default(&par->ch_layout, info->channels ? (int)info->channels : 2);
		par->frame_size = (int)info->frame_size;
		par->format = AV_SAMPLE_FMT_FLTP;
	}
	if (info->extra_data && info->extra_size) {
		/* FFmpeg requires zeroed padding after extradata because its bit readers may run past the
		   end. The copy belongs to the stream, so the caller may free its mux_stream_info after
		   opening. */
		par->extradata = av_mallocz(info->extra_size + AV_INPUT_BUFFER_PADDING_SIZE);
		if (!par->extradata)
			return false;
		memcpy(par->extradata, info->extra_data, info->extra_size);
		par->extradata_size = (int)info->extra_size;
	}
	/* Falls back to milliseconds when the time base is unknown. Audio without a denominator uses
	   one tick per sample instead, for example 1/48000. */
	AVRational tb = {info->tb_num > 0 ? info->tb_num : 1, info->tb_den > 0 ? info->tb_den : 1000};
	if (info->type == ZOZ_ENCODER_AUDIO && info->tb_den <= 0 && info->sample_rate)
		tb = (AVRational){1, (int)info->sample_rate};
	/* This is only a request to the muxer; packets are rescaled later to whatever time base it
	   settles on. */
	st->time_base = tb;
	*packet_tb = tb;
	return true;
}

static void set_error(char **error, const char *what, const char *url, int averror)
{
	if (!error)
		return;
	struct dstr msg = {0};
	/* Only the masked form of the URL goes into the message, since a URL can carry credentials. */
	char *masked = zoz_output_mask_secrets(url);
	dstr_printf(&msg, "%s '%s': %s", what, masked ? masked : "", av_err2str(averror));
	bfree(masked);
	*error = msg.array;
}

struct mux_writer *mux_writer_open(const char *url, const char *format_name, const char *muxer_settings,
				   const char *default_settings, const struct mux_stream_info *streams, size_t count,
				   const AVIOInterruptCB *interrupt, int *code, char **error)
{
	*code = ZOZ_OUTPUT_ERROR;
	if (error)
		*error = NULL;
	if (!url || !*url) {
		*code = ZOZ_OUTPUT_BAD_PATH;
		if (error)
			*error = bstrdup("No output path or URL was given");
		return NULL;
	}

	bool network = is_network_url(url);
	AVFormatContext *ctx = NULL;
	int ret = avformat_alloc_output_context2(&ctx, NULL, format_name && *format_name ? format_name : NULL, url);
	if (ret < 0 || !ctx) {
		*code = ZOZ_OUTPUT_UNSUPPORTED;
		set_error(error, "No container format fits", url, ret < 0 ? ret : AVERROR_MUXER_NOT_FOUND);
		return NULL;
	}

	struct mux_writer *w = bzalloc(sizeof(*w));
	w->ctx = ctx;
	w->url = bstrdup(url);
	w->network = network;
	w->stream_count = count;
	/* Allocates at least one element, so a count of 0 does not ask for an empty block. */
	w->packet_tb = bzalloc(sizeof(AVRational) * (count ? count : 1));
	w->pkt = av_packet_alloc();
	/* Must be set before the I/O is opened, because connecting can block too. The struct is
	   copied, but whatever its opaque pointer refers to must stay valid as long as the writer
	   does. */
	if (interrupt)
		ctx->interrupt_callback = *interrupt;

	for (size_t i = 0; i < count; i++) {
		if (!add_stream(ctx, &streams[i], &w->packet_tb[i])) {
			*code = ZOZ_OUTPUT_UNSUPPORTED;
			if (error)
				*error = bstrdup("A stream's codec cannot be stored in this container");
			mux_writer_close(w, false);
			return NULL;
		}
	}

	AVDictionary *opts = NULL;
	/* Defaults go in first so that the caller's settings replace them key by key. */
	parse_muxer_settings(&opts, default_settings);
	parse_muxer_settings(&opts, muxer_settings);
	/* Must be read before the header is written, because libavformat removes the options it
	   recognises from the dictionary. */
	const AVDictionaryEntry *movflags = av_dict_get(opts, "movflags", NULL, 0);
	w->fragmented_mp4 = movflags && strstr(movflags->value, "frag") &&
			    (strcmp(ctx->oformat->name, "mp4") == 0 || strcmp(ctx->oformat->name, "mov") == 0);

	if (!network) {
		/* Every packet reaches the kernel at once, so a killed process loses only what the container
		 * itself still buffers. */
		ctx->flags |= AVFMT_FLAG_FLUSH_PACKETS;
		av_dict_set(&opts, "flush_packets", "1", 0);
	}

	/* AVFMT_NOFILE formats do their own I/O, so ctx->pb stays NULL for them. */
	if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
		AVDictionary *io_opts = NULL;
		ret = avio_open2(&ctx->pb, url, AVIO_FLAG_WRITE, &ctx->interrupt_callback, &io_opts);
		av_dict_free(&io_opts);
		if (ret < 0) {
			*code = mux_error_to_code(ret, true, network);
			set_error(error, "Could not open", url, ret);
			av_dict_free(&opts);
			mux_writer_close(w, false);
			return NULL;
		}
	}

	ret = avformat_write_header(ctx, &opts);
	/* What remains in the dictionary was recognised by neither the muxer nor the generic options.
	   It is logged and does not fail the open. */
	const AVDictionaryEntry *left = NULL;
	while ((left = av_dict_get(opts, "", left, AV_DICT_IGNORE_SUFFIX)))
		blog(LOG_WARNING, "ffmpeg mux: unknown muxer setting '%s'", left->key);
	av_dict_free(&opts);
	if (ret < 0) {
		*code = mux_error_to_code(ret, true, network);
		if (*code == ZOZ_OUTPUT_BAD_PATH || *code == ZOZ_OUTPUT_ERROR)
			*code = network ? ZOZ_OUTPUT_CONNECT_FAILED : ZOZ_OUTPUT_ERROR;
		set_error(error, "Could not start writing", url, ret);
		mux_writer_close(w, false);
		return NULL;
	}
	w->header_written = true;
	*code = ZOZ_OUTPUT_SUCCESS;
	return w;
}

int mux_writer_write(struct mux_writer *w, size_t idx, const struct encoder_packet *packet, int64_t pts, int64_t dts)
{
	if (!w || idx >= w->stream_count)
		return ZOZ_OUTPUT_ERROR;
	AVPacket *pkt = w->pkt;
	/* The payload is copied into a buffer of its own because the muxer may hold packets back for
	   interleaving after this call returns. */
	if (av_new_packet(pkt, (int)packet->size) < 0)
		return ZOZ_OUTPUT_ERROR;
	memcpy(pkt->data, packet->data, packet->size);
	w->packet_bytes += packet->size;
	AVStream *st = w->ctx->streams[idx];
	/* The packet's own time base is preferred; a missing part comes from the one recorded at open. */
	AVRational tb = {packet->timebase_num > 0 ? packet->timebase_num : w->packet_tb[idx].num,
			 packet->timebase_den > 0 ? packet->timebase_den : w->packet_tb[idx].den};
	/* Converts to the stream's current time base: a pts of 3 in 1/30 becomes 100 in 1/1000.
	   PASS_MINMAX lets the special value AV_NOPTS_VALUE through unscaled. */
	pkt->pts = av_rescale_q_rnd(pts, tb, st->time_base, AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
	pkt->dts = av_rescale_q_rnd(dts, tb, st->time_base, AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
	pkt->stream_index = (int)idx;
	if (packet->keyframe)
		pkt->flags |= AV_PKT_FLAG_KEY;
	/* Takes over the packet's reference and orders packets across streams by dts, so an error
	   reported here may concern an earlier packet. */
	int ret = av_interleaved_write_frame(w->ctx, pkt);
	av_packet_unref(pkt);
	if (ret < 0) {
		blog(LOG_WARNING, "ffmpeg mux: writing a packet failed: %s", av_err2str(ret));
		return mux_error_to_code(ret, false, w->network);
	}
	return ZOZ_OUTPUT_SUCCESS;
}

void mux_writer_add_chapter(struct mux_writer *w, const char *name, int64_t time_us)
{
	if (!w)
		return;
	AVFormatContext *ctx = w->ctx;
	/* Chapters are allocated with libavutil because avformat_free_context later frees them
	   together with the context. */
	AVChapter *ch = av_mallocz(sizeof(*ch));
	if (!ch)
		return;
	/* Goes through a separate variable because a failed reallocation leaves the old array valid
	   and still owned by the context. */
	AVChapter **list = av_realloc_array(ctx->chapters, ctx->nb_chapters + 1, sizeof(*list));
	if (!list) {
		av_free(ch);
		return;
	}
	ctx->chapters = list;
	ch->id = (int64_t)ctx->nb_chapters;
	ch->time_base = (AVRational){1, 1000000};
	ch->start = time_us < 0 ? 0 : time_us;
	/* The end is unknown until the next chapter arrives, so it starts out equal to the start.
	   Chapters at 0 s and 5 s leave the first as 0 to 5000000 and the second as 5000000 to
	   5000000. Times should therefore be added in ascending order. */
	ch->end = ch->start;
	av_dict_set(&ch->metadata, "title", name, 0);
	if (ctx->nb_chapters > 0) {
		AVChapter *prev = ctx->chapters[ctx->nb_chapters - 1];
		prev->end = ch->start;
	}
	ctx->chapters[ctx->nb_chapters++] = ch;
}

size_t mux_writer_chapter_count(const struct mux_writer *w)
{
	return w ? w->ctx->nb_chapters : 0;
}

uint64_t mux_writer_bytes(const struct mux_writer *w)
{
	if (!w)
		return 0;
	/* Formats that open their own files (playlists) have no single file position to ask. */
	if (!w->ctx->pb)
		return w->packet_bytes;
	/* The position includes container overhead; an error or a negative position is reported as 0. */
	int64_t pos = avio_tell(w->ctx->pb);
	return pos > 0 ? (uint64_t)pos : 0;
}

/* Copies a finished fragmented MP4 into a regular one that carries `chapters`, then puts it in place; on any
 * failure the fragmented file stays, which plays as it is. */
static void rewrite_with_chapters(const char *path, AVChapter **chapters, unsigned nb_chapters, int64_t end_us)
{
	AVFormatContext *in = NULL;
	AVFormatContext *out = NULL;
	AVPacket *pkt = av_packet_alloc();
	struct dstr temp = {0};
	bool ok = false;
	bool temp_made = false;

	if (!pkt || avformat_open_input(&in, path, NULL, NULL) < 0 || avformat_find_stream_info(in, NULL) < 0)
		goto done;
	dstr_printf(&temp, "%s.chapters.part", path);
	/* O_EXCL makes this fail if the name is already taken, so an existing file is neither
	   overwritten here nor deleted during cleanup. */
	int fd = open(temp.array, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
	if (fd < 0)
		goto done;
	close(fd);
	temp_made = true;
	/* The format is guessed from the final path, since the temporary name ends in ".part". */
	if (avformat_alloc_output_context2(&out, NULL, NULL, path) < 0 || !out)
		goto done;
	for (unsigned i = 0; i < in->nb_streams; i++) {
		AVStream *st = avformat_new_stream(out, NULL);
		if (!st || avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) < 0)
			goto done;
		/* Clearing the tag lets the output muxer choose one that suits it. */
		st->codecpar->codec_tag = 0;
		st->time_base = in->streams[i]->time_base;
		st->avg_frame_rate = in->streams[i]->avg_frame_rate;
	}
	out->chapters = av_calloc(nb_chapters, sizeof(*out->chapters));
	if (!out->chapters)
		goto done;
	for (unsigned i = 0; i < nb_chapters; i++) {
		AVChapter *ch = av_mallocz(sizeof(*ch));
		if (!ch)
			goto done;
		*ch = *chapters[i];
		/* The struct copy shares the metadata pointer, and both contexts free their chapters. Each
		   copy therefore needs its own dictionary. */
		ch->metadata = NULL;
		av_dict_copy(&ch->metadata, chapters[i]->metadata, 0);
		if (i + 1 == nb_chapters && ch->end <= ch->start)
			ch->end = end_us > ch->start ? end_us : ch->start;
		out->chapters[out->nb_chapters++] = ch;
	}
	if (avio_open(&out->pb, temp.array, AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, NULL) < 0)
		goto done;
	while (av_read_frame(in, pkt) >= 0) {
		/* Runs after the header, when the output time bases are final; they may differ from those
		   copied from the input. */
		av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
				     out->streams[pkt->stream_index]->time_base);
		/* The byte offset from the source file has no meaning in the new one, so it is marked
		   unknown. */
		pkt->pos = -1;
		int ret = av_interleaved_write_frame(out, pkt);
		av_packet_unref(pkt);
		if (ret < 0)
			goto done;
	}
	if (av_write_trailer(out) < 0)
		goto done;
	/* Closing flushes the buffered data, so the rename puts a fully written file in place. */
	avio_closep(&out->pb);
	ok = os_rename(temp.array, path) == 0;

done:
	if (!ok)
		blog(LOG_WARNING, "ffmpeg mux: could not add the chapters to the finished file; it stays fragmented");
	if (out) {
		if (out->pb)
			avio_closep(&out->pb);
		avformat_free_context(out);
	}
	avformat_close_input(&in);
	av_packet_free(&pkt);
	/* Removes the temporary file only if this call created it. */
	if (!ok && temp_made)
		os_unlink(temp.array);
	dstr_free(&temp);
}

int mux_writer_close(struct mux_writer *w, bool finish)
{
	if (!w)
		return ZOZ_OUTPUT_SUCCESS;
	int code = ZOZ_OUTPUT_SUCCESS;
	AVFormatContext *ctx = w->ctx;
	int64_t end_us = 0;
	if (finish && w->header_written) {
		/* Must come before the I/O context is closed, because it flushes packets still waiting for
		   interleaving and writes the container's closing data. */
		int ret = av_write_trailer(ctx);
		if (ret < 0) {
			blog(LOG_WARNING, "ffmpeg mux: finishing the file failed: %s", av_err2str(ret));
			code = mux_error_to_code(ret, false, w->network);
		}
	}
	/* Rewriting needs a cleanly finished fragmented file and at least one chapter. Its own failure
	   is logged but does not change the returned code. */
	bool rewrite = finish && code == ZOZ_OUTPUT_SUCCESS && w->fragmented_mp4 && ctx->nb_chapters > 0;
	/* Closed before the rewrite, which reopens the file by path and needs all data on disk. The
	   context is freed only afterwards, since the rewrite still reads its chapters. */
	if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
		avio_closep(&ctx->pb);
	if (rewrite) {
		AVChapter *last = ctx->chapters[ctx->nb_chapters - 1];
		end_us = last->end > last->start ? last->end : last->start;
		rewrite_with_chapters(w->url, ctx->chapters, ctx->nb_chapters, end_us);
	}
	av_packet_free(&w->pkt);
	avformat_free_context(ctx);
	bfree(w->packet_tb);
	bfree(w->url);
	bfree(w);
	return code;
}

/* Adds " (n)" before the extension of `path`; caller frees. */
static char *numbered_path(const char *path, int n)
{
	struct dstr out = {0};
	const char *slash = strrchr(path, '/');
	const char *dot = strrchr(path, '.');
	/* A dot in a directory name is not an extension: "/a.d/b" becomes "/a.d/b (2)", while
	   "/a/b.mkv" becomes "/a/b (2).mkv". */
	if (dot && slash && dot < slash)
		dot = NULL;
	/* A leading dot marks a hidden file, not an extension, so "/a/.rec" becomes "/a/.rec (2)". */
	if (dot && dot != (slash ? slash + 1 : path)) {
		dstr_ncopy(&out, path, (size_t)(dot - path));
		dstr_catf(&out, " (%d)%s", n, dot);
	} else {
		dstr_printf(&out, "%s (%d)", path, n);
	}
	return out.array;
}

char *mux_next_file_name(const char *directory, const char *format, const char *extension, bool allow_spaces,
			 bool allow_overwrite, const char *base_path)
{
	struct dstr path = {0};
	if (format && *format) {
		char *name = os_generate_formatted_filename(extension && *extension ? extension : "mkv", allow_spaces,
							    format);
		dstr_copy(&path, directory && *directory ? directory : ".");
		/* Adds the separator only when the directory lacks one, so "/rec" and "/rec/" give the
		   same path. */
		if (path.len && path.array[path.len - 1] != '/')
			dstr_cat_ch(&path, '/');
		dstr_cat(&path, name);
		bfree(name);
	} else {
		dstr_copy(&path, base_path ? base_path : "");
	}
	if (allow_overwrite || !path.array || !os_file_exists(path.array))
		return path.array;

	/* Numbering starts at 2 because the unnumbered file counts as the first. Rejected candidates
	   are freed, and the free one is returned in place of the original path. */
	for (int n = 2; n < 10000; n++) {
		char *candidate = numbered_path(path.array, n);
		if (!os_file_exists(candidate)) {
			dstr_free(&path);
			return candidate;
		}
		bfree(candidate);
	}
	return path.array;
}
