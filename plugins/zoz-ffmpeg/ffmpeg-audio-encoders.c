/*
 * Encodes audio to AAC or Opus through libavcodec behind two encoder tables that share nearly all
 * their callbacks. Each table's create, defaults and properties wrappers pass a codec description
 * to the shared code, and the created encoder keeps a pointer to it to choose between planar and
 * interleaved samples. Encoding sends one frame and takes at most one packet, and flushing repeats
 * the packet step until nothing comes back. Packet data stays in the encoder's own packet, so it
 * is valid only until the next encode, flush or destroy call. Registration first test-opens each
 * codec.
 */
#include "zoz-module.h"
#include "zoz-encoder.h"
#include "zoz-audio.h"
#include "util/base.h"

#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>

#include <string.h>

/* "ffmpeg_aac" (libavcodec's own AAC) and "ffmpeg_opus" (libopus), both through libavcodec. Packet pts count
 * samples from 0; the codec's priming samples stay at the start of the decoded audio. */

#define do_log(level, enc, format, ...) \
	blog(level, "[%s encoder: '%s'] " format, (enc)->type_name, zoz_encoder_get_name((enc)->encoder), ##__VA_ARGS__)

/* Describes what differs between the codecs. interleaved_float also switches on the Opus rate
   choice and the "vbr" option in audio_create, so another codec that sets it would get both. */
struct audio_codec_type {
	const char *codec_name; /* libavcodec encoder name */
	const char *type_name;  /* for logs */
	const char *text_key;
	int default_bitrate;
	int max_bitrate_per_channel; /* kb/s, before the sample-rate limit */
	bool interleaved_float;      /* libopus takes interleaved samples */
};

/* max_bitrate recognises AAC by the address of this object, so a copy of it would not get the
   sample-rate limit. */
static const struct audio_codec_type aac_type = {"aac", "aac", "FFmpegAAC", 160, 320, false};
static const struct audio_codec_type opus_type = {"libopus", "opus", "FFmpegOpus", 160, 256, true};

/* Bitrates offered by both encoders (kb/s). */
static const int bitrates[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 288, 320, 384, 448, 512};

/* The input rates Opus accepts. opus_rate_for maps every other rate to 48000, for example 44100. */
static const uint32_t opus_rates[] = {48000, 24000, 16000, 12000, 8000};

struct audio_encoder {
	const struct audio_codec_type *type;
	const char *type_name;
	zoz_encoder_t *encoder;
	AVCodecContext *ctx;
	AVFrame *frame;
	AVPacket *packet;
	uint32_t sample_rate;
	int channels;
	/* Position of the next packet in samples, advanced by receive_packet and not by the frames
	   sent. */
	int64_t next_pts;
	bool flushing; /* the end of input was sent to the codec */
};

static const char *aac_get_name(void *type_data)
{
	(void)type_data;
	return zoz_module_text("FFmpegAAC");
}

static const char *opus_get_name(void *type_data)
{
	(void)type_data;
	return zoz_module_text("FFmpegOpus");
}

static void audio_defaults(zoz_data_t *settings, const struct audio_codec_type *type)
{
	/* In kb/s; audio_create multiplies it by 1000 and falls back to the same default when the
	   stored value is zero or negative. */
	zoz_data_set_default_int(settings, "bitrate", type->default_bitrate);
	zoz_data_set_default_string(settings, "rate_control", "CBR");
	zoz_data_set_default_int(settings, "samplerate", 48000);
}

static void aac_defaults(zoz_data_t *settings)
{
	audio_defaults(settings, &aac_type);
}

static void opus_defaults(zoz_data_t *settings)
{
	audio_defaults(settings, &opus_type);
}

/* Properties can be built while there is no audio output, so zero channels or no output counts as
   stereo. */
static int engine_channels(void)
{
	audio_t *audio = zoz_get_audio();
	size_t channels = audio ? audio_output_get_channels(audio) : 0;
	return channels ? (int)channels : 2;
}

/* Highest bitrate (kb/s) the codec takes at `rate` for the engine's channel count. */
static int max_bitrate(const struct audio_codec_type *type, long long rate)
{
	int channels = engine_channels();
	/* For stereo AAC this gives 320 * 2 = 640. At 48000 Hz the frame limit is 6 * 48000 * 2 / 1000
	   = 576, so 576 is returned and 512 stays selectable. At 32000 Hz the limit is 384, which
	   rules out 448 and 512. */
	int max = type->max_bitrate_per_channel * channels;
	if (type == &aac_type && rate > 0) {
		/* AAC-LC carries at most 6144 bits per channel per 1024-sample frame. */
		long long limit = 6 * rate * channels / 1000;
		if (limit < max)
			max = (int)limit;
	}
	return max;
}

/* Disables the bitrates the codec cannot reach at the chosen sample rate. */
static bool samplerate_modified(void *priv, zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	(void)p;
	const struct audio_codec_type *type = priv;
	zoz_property_t *list = zoz_properties_get(props, "bitrate");
	/* Recomputes the whole list, so entries disabled at a low rate become available again when the
	   rate goes up. */
	int max = max_bitrate(type, zoz_data_get_int(settings, "samplerate"));
	size_t count = zoz_property_list_item_count(list);
	for (size_t i = 0; i < count; i++)
		zoz_property_list_item_disable(list, i, zoz_property_list_item_int(list, i) > max);
	return true;
}

static zoz_properties_t *audio_properties(const struct audio_codec_type *type)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list = zoz_properties_add_list(props, "bitrate", zoz_module_text("Bitrate"),
						       ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	/* The list starts out with the limits for 48000 Hz, the default of "samplerate";
	   samplerate_modified replaces them when that setting changes. */
	int max = max_bitrate(type, 48000);
	for (size_t i = 0; i < sizeof(bitrates) / sizeof(bitrates[0]); i++) {
		char name[16];
		snprintf(name, sizeof(name), "%d", bitrates[i]);
		size_t idx = zoz_property_list_add_int(list, name, bitrates[i]);
		zoz_property_list_item_disable(list, idx, bitrates[i] > max);
	}

	zoz_property_t *rate =
		zoz_properties_add_int(props, "samplerate", zoz_module_text("SampleRate"), 8000, 192000, 1);
	/* The hidden property exists to drive the bitrate list. The rate that is really encoded comes
	   from the encoder's audio output in audio_create. */
	zoz_property_set_visible(rate, false);
	/* The cast drops const, but the callback only reads the type, and both types are static, so
	   the pointer outlives the properties. */
	zoz_property_set_modified_callback2(rate, samplerate_modified, (void *)type);
	return props;
}

static zoz_properties_t *aac_properties(void *data)
{
	(void)data;
	return audio_properties(&aac_type);
}

static zoz_properties_t *opus_properties(void *data)
{
	(void)data;
	return audio_properties(&opus_type);
}

/* Also the cleanup for a half-built encoder in audio_create: the libavcodec free functions accept
   pointers that are still NULL. The sample pointers in the frame are borrowed and have no buffer
   reference, so freeing the frame leaves them alone. */
static void audio_destroy(void *data)
{
	struct audio_encoder *enc = data;
	avcodec_free_context(&enc->ctx);
	av_frame_free(&enc->frame);
	av_packet_free(&enc->packet);
	bfree(enc);
}

static uint32_t opus_rate_for(uint32_t rate)
{
	for (size_t i = 0; i < sizeof(opus_rates) / sizeof(opus_rates[0]); i++) {
		if (opus_rates[i] == rate)
			return rate;
	}
	return 48000;
}

static void *audio_create(const struct audio_codec_type *type, zoz_data_t *settings, zoz_encoder_t *encoder)
{
	audio_t *audio = zoz_encoder_audio(encoder);
	const AVCodec *codec = avcodec_find_encoder_by_name(type->codec_name);
	if (!audio || !codec)
		return NULL;

	struct audio_encoder *enc = bzalloc(sizeof(*enc));
	enc->type = type;
	enc->type_name = type->type_name;
	enc->encoder = encoder;
	enc->sample_rate = audio_output_get_sample_rate(audio);
	/* Opus may run at another rate than the audio output. audio_info reports the rate chosen here,
	   so the samples have to arrive already converted to it. */
	if (type->interleaved_float)
		enc->sample_rate = opus_rate_for(enc->sample_rate);
	enc->channels = (int)audio_output_get_channels(audio);

	enc->ctx = avcodec_alloc_context3(codec);
	enc->frame = av_frame_alloc();
	enc->packet = av_packet_alloc();
	if (!enc->ctx || !enc->frame || !enc->packet || enc->channels <= 0)
		goto fail;

	int bitrate = (int)zoz_data_get_int(settings, "bitrate");
	if (bitrate <= 0)
		bitrate = type->default_bitrate;

	AVCodecContext *ctx = enc->ctx;
	ctx->sample_rate = (int)enc->sample_rate;
	ctx->sample_fmt = type->interleaved_float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
	av_channel_layout_default(&ctx->ch_layout, enc->channels);
	ctx->bit_rate = (int64_t)bitrate * 1000;
	/* One tick is one sample, so frame pts, packet durations and next_pts all share a unit. */
	ctx->time_base = (AVRational){1, (int)enc->sample_rate};
	/* Puts the codec's setup data into extradata, where audio_extra_data finds it, and has to be
	   set before avcodec_open2. */
	ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	/* "vbr" is a private option of libopus and must be set before the codec opens. With any other
	   rate_control value libopus keeps its own default. */
	if (type->interleaved_float && strcmp(zoz_data_get_string(settings, "rate_control"), "CBR") == 0)
		av_opt_set(ctx->priv_data, "vbr", "off", 0);

	int ret = avcodec_open2(ctx, codec, NULL);
	if (ret < 0) {
		char err[AV_ERROR_MAX_STRING_SIZE] = {0};
		av_strerror(ret, err, sizeof(err));
		do_log(LOG_ERROR, enc, "failed to open the encoder: %s", err);
		goto fail;
	}
	/* Callers cut their input by audio_frame_size, so a codec that takes any length and reports 0
	   cannot be used here. */
	if (ctx->frame_size <= 0) {
		do_log(LOG_ERROR, enc, "the encoder reports no frame size");
		goto fail;
	}

	enc->frame->format = ctx->sample_fmt;
	enc->frame->sample_rate = ctx->sample_rate;
	enc->frame->nb_samples = ctx->frame_size;
	av_channel_layout_copy(&enc->frame->ch_layout, &ctx->ch_layout);

	do_log(LOG_INFO, enc, "bitrate: %d, channels: %d, sample rate: %u, frame size: %d", bitrate, enc->channels,
	       enc->sample_rate, ctx->frame_size);
	return enc;

fail:
	audio_destroy(enc);
	return NULL;
}

static void *aac_create(zoz_data_t *settings, zoz_encoder_t *encoder)
{
	return audio_create(&aac_type, settings, encoder);
}

static void *opus_create(zoz_data_t *settings, zoz_encoder_t *encoder)
{
	return audio_create(&opus_type, settings, encoder);
}

/* Takes the codec's next packet into `packet` (data owned by `enc`); no packet is not an error. */
static bool receive_packet(struct audio_encoder *enc, struct encoder_packet *packet, bool *received)
{
	/* EAGAIN means the codec wants more input and EOF that it is drained. Both return true with
	   *received left false, so callers must test both results. */
	int ret = avcodec_receive_packet(enc->ctx, enc->packet);
	if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
		return true;
	if (ret < 0) {
		do_log(LOG_ERROR, enc, "receiving a packet failed (%d)", ret);
		return false;
	}

	packet->data = enc->packet->data;
	packet->size = (size_t)enc->packet->size;
	/* Uses the encoder's own count because the codec's pts can start below 0 by its priming
	   samples. With 1024-sample frames the packets get 0, 1024, 2048. Audio packets are not
	   reordered, so dts is the same. */
	packet->pts = enc->next_pts;
	packet->dts = enc->next_pts;
	packet->keyframe = true;
	/* The codec's duration wins when it gives one, since a packet may cover less than a full
	   frame. */
	enc->next_pts += enc->packet->duration > 0 ? enc->packet->duration : enc->ctx->frame_size;
	*received = true;
	return true;
}

static bool audio_encode(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received)
{
	struct audio_encoder *enc = data;
	/* Releases the data handed out by the previous call, so the caller must be finished with that
	   packet by now. */
	av_packet_unref(enc->packet);
	*received = false;

	/* Interleaved samples sit in one plane whatever the channel count; planar samples use one
	   plane per channel. Stereo is therefore one plane for Opus and two for AAC. */
	int planes = enc->type->interleaved_float ? 1 : enc->channels;
	for (int i = 0; i < planes && i < AV_NUM_DATA_POINTERS; i++) {
		enc->frame->data[i] = frame->data[i];
		enc->frame->linesize[i] = (int)frame->linesize[i];
	}
	enc->frame->extended_data = enc->frame->data;
	enc->frame->nb_samples = (int)frame->frames;
	enc->frame->pts = frame->pts;

	/* The frame only borrows the caller's samples and has no buffer reference, so libavcodec
	   copies what it needs before returning. */
	int ret = avcodec_send_frame(enc->ctx, enc->frame);
	if (ret < 0 && ret != AVERROR(EAGAIN)) {
		do_log(LOG_ERROR, enc, "encoding a frame failed (%d)", ret);
		return false;
	}
	return receive_packet(enc, packet, received);
}

static bool audio_flush(void *data, struct encoder_packet *packet, bool *received)
{
	struct audio_encoder *enc = data;
	av_packet_unref(enc->packet);
	*received = false;

	/* The NULL frame puts the codec into draining mode and is sent once; later calls just fetch
	   the next remaining packet. After this the codec takes no more frames. */
	if (!enc->flushing) {
		int ret = avcodec_send_frame(enc->ctx, NULL);
		if (ret < 0 && ret != AVERROR_EOF) {
			do_log(LOG_ERROR, enc, "flushing the encoder failed (%d)", ret);
			return false;
		}
		enc->flushing = true;
	}
	return receive_packet(enc, packet, received);
}

static size_t audio_frame_size(void *data)
{
	struct audio_encoder *enc = data;
	return (size_t)enc->ctx->frame_size;
}

static bool audio_extra_data(void *data, uint8_t **extra_data, size_t *size)
{
	struct audio_encoder *enc = data;
	if (!enc->ctx->extradata || enc->ctx->extradata_size <= 0)
		return false;
	*extra_data = enc->ctx->extradata;
	*size = (size_t)enc->ctx->extradata_size;
	return true;
}

static void audio_info(void *data, struct audio_convert_info *info)
{
	struct audio_encoder *enc = data;
	/* Tells the caller which rate and layout audio_encode expects; the sample format must match
	   ctx->sample_fmt set in audio_create. */
	info->samples_per_sec = enc->sample_rate;
	info->format = enc->type->interleaved_float ? AUDIO_FORMAT_FLOAT : AUDIO_FORMAT_FLOAT_PLANAR;
}

/* An encoder can be present in libavcodec and still fail to open, so this opens it once with plain
   48000 Hz stereo settings and frees it again. */
static bool codec_opens(const struct audio_codec_type *type)
{
	const AVCodec *codec = avcodec_find_encoder_by_name(type->codec_name);
	if (!codec)
		return false;
	AVCodecContext *ctx = avcodec_alloc_context3(codec);
	if (!ctx)
		return false;
	ctx->sample_rate = 48000;
	ctx->sample_fmt = type->interleaved_float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
	av_channel_layout_default(&ctx->ch_layout, 2);
	ctx->bit_rate = 128000;
	ctx->time_base = (AVRational){1, 48000};
	bool ok = avcodec_open2(ctx, codec, NULL) >= 0;
	avcodec_free_context(&ctx);
	return ok;
}

static const struct zoz_encoder_info aac_encoder_info = {
	.id = "ffmpeg_aac",
	.type = ZOZ_ENCODER_AUDIO,
	.codec = "aac",
	.get_name = aac_get_name,
	.create = aac_create,
	.destroy = audio_destroy,
	.encode = audio_encode,
	.flush = audio_flush,
	.get_frame_size = audio_frame_size,
	.get_defaults = aac_defaults,
	.get_properties = aac_properties,
	.get_extra_data = audio_extra_data,
	.get_audio_info = audio_info,
};

static const struct zoz_encoder_info opus_encoder_info = {
	.id = "ffmpeg_opus",
	.type = ZOZ_ENCODER_AUDIO,
	.codec = "opus",
	.get_name = opus_get_name,
	.create = opus_create,
	.destroy = audio_destroy,
	.encode = audio_encode,
	.flush = audio_flush,
	.get_frame_size = audio_frame_size,
	.get_defaults = opus_defaults,
	.get_properties = opus_properties,
	.get_extra_data = audio_extra_data,
	.get_audio_info = audio_info,
};

/* Each codec is tested on its own, so a missing libopus leaves AAC available. */
void register_ffmpeg_audio_encoders(void)
{
	if (codec_opens(&aac_type))
		zoz_register_encoder(&aac_encoder_info);
	else
		blog(LOG_WARNING, "The AAC encoder cannot be opened; \"ffmpeg_aac\" is not registered");
	if (codec_opens(&opus_type))
		zoz_register_encoder(&opus_encoder_info);
	else
		blog(LOG_WARNING, "libopus cannot be opened; \"ffmpeg_opus\" is not registered");
}
