/*
 * Wraps a libavcodec encoder context in the callbacks of x264_encoder_info. Creation resolves the
 * picture format, translates the settings into context fields and private options, and opens the
 * codec; the rate fields can be rewritten later by an update. Each encode call lends the caller's
 * planes to the codec and takes out at most one packet, and flush calls drain what is left. Packet
 * data belongs to the instance's single AVPacket, so it lasts only until the next encode or flush
 * call.
 */
#include "zoz-module.h"
#include "zoz-encoder.h"
#include "util/base.h"
#include "util/dstr.h"
#include "util/threading.h"
#include "x264-options.h"

#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>

#include <string.h>

/* "zoz_x264": H.264 with libx264 through libavcodec. Packets are Annex-B; the SPS/PPS go to the extra data
 * (global header) and libx264's SEI rides in the first packet. B-frames are the preset's own; the profile, the
 * tune and the options may turn them off or change their number, and packets then carry dts apart from pts. */

#define do_log(level, enc, format, ...) \
	blog(level, "[x264 encoder: '%s'] " format, zoz_encoder_get_name((enc)->encoder), ##__VA_ARGS__)

/* These tables feed both the property lists and the checks in x264_create, so a name added here is
   offered and accepted at once. */
static const char *const presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
				      "medium",    "slow",      "slower",   "veryslow", "placebo"};
static const char *const profiles[] = {"baseline", "main", "high"};
static const char *const tunes[] = {"film",       "animation",   "grain", "stillimage",
				    "fastdecode", "zerolatency", "psnr",  "ssim"};
static const char *const rate_controls[] = {"CBR", "ABR", "VBR", "CRF"};

/* State of one running encoder. It is allocated zeroed, which lets x264_destroy clean up an
   instance whose creation stopped half way. */
struct x264_encoder {
	zoz_encoder_t *encoder;
	AVCodecContext *ctx;
	/* One frame and one packet are reused for the whole run; only the plane pointers, the
	   timestamp and buf[0] of the frame change per picture. */
	AVFrame *frame;
	AVPacket *packet;
	/* Marks the frames handed to libavcodec as reference-counted so it reads the planes in place instead of
	 * copying each picture into a new buffer; the planes stay the caller's. */
	AVBufferRef *borrowed;
	bool copy_frames; /* libavcodec kept a borrowed frame past the call once: hand over copies from then on */
	/* Format, color space and range as resolved at creation, never a "default" or "none"
	   preference if the video output names a real one. */
	enum video_format format;
	enum video_colorspace colorspace;
	enum video_range_type range;
	/* Set once in x264_create. An update does not read the mode again, so changing "rate_control"
	   has no effect on a running encoder. */
	char rate_control[8];
	bool nal_hrd;  /* the stream signals constant bitrate: libx264 cannot change the rate while running */
	bool flushing; /* the end of input was sent to the codec */
};

static bool in_list(const char *value, const char *const *list, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		if (strcmp(value, list[i]) == 0)
			return true;
	}
	return false;
}

#define IN_LIST(value, list) in_list(value, list, sizeof(list) / sizeof(list[0]))

static const char *x264_get_name(void *type_data)
{
	(void)type_data;
	return zoz_module_text("X264Encoder");
}

static void x264_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, "bitrate", 2500);
	zoz_data_set_default_bool(settings, "use_bufsize", false);
	zoz_data_set_default_int(settings, "buffer_size", 2500);
	/* Zero means no explicit interval: x264_create then leaves gop_size as the codec context was
	   allocated. */
	zoz_data_set_default_int(settings, "keyint_sec", 0);
	zoz_data_set_default_int(settings, "crf", 23);
	zoz_data_set_default_string(settings, "rate_control", "CBR");
	zoz_data_set_default_string(settings, "preset", "veryfast");
	zoz_data_set_default_string(settings, "profile", "");
	zoz_data_set_default_string(settings, "tune", "");
	zoz_data_set_default_string(settings, "x264opts", "");
	/* Set by a stream output that will change the bitrate while streaming. */
	zoz_data_set_default_bool(settings, "dyn_bitrate", false);
}

/* Shared by the rate control list and the custom buffer checkbox, since the buffer size field
   depends on both. CRF shows only the quality field and hides the bitrate and both buffer fields;
   in the other modes the buffer size appears only while the checkbox is on. */
static bool rate_control_modified(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	(void)p;
	const char *rc = zoz_data_get_string(settings, "rate_control");
	bool crf = strcmp(rc, "CRF") == 0;
	bool bufsize = zoz_data_get_bool(settings, "use_bufsize");

	zoz_property_set_visible(zoz_properties_get(props, "crf"), crf);
	zoz_property_set_visible(zoz_properties_get(props, "bitrate"), !crf);
	zoz_property_set_visible(zoz_properties_get(props, "use_bufsize"), !crf);
	zoz_property_set_visible(zoz_properties_get(props, "buffer_size"), !crf && bufsize);
	return true;
}

static zoz_properties_t *x264_properties(void *data)
{
	(void)data;
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *p;

	p = zoz_properties_add_list(props, "rate_control", zoz_module_text("RateControl"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	for (size_t i = 0; i < sizeof(rate_controls) / sizeof(rate_controls[0]); i++)
		zoz_property_list_add_string(p, rate_controls[i], rate_controls[i]);
	zoz_property_set_modified_callback(p, rate_control_modified);

	p = zoz_properties_add_int(props, "bitrate", zoz_module_text("Bitrate"), 50, 10000000, 50);
	zoz_property_int_set_suffix(p, " Kbps");

	p = zoz_properties_add_bool(props, "use_bufsize", zoz_module_text("CustomBufsize"));
	zoz_property_set_modified_callback(p, rate_control_modified);
	p = zoz_properties_add_int(props, "buffer_size", zoz_module_text("BufferSize"), 0, 10000000, 1);
	zoz_property_int_set_suffix(p, " Kb");

	zoz_properties_add_int(props, "crf", zoz_module_text("CRF"), 0, 51, 1);

	p = zoz_properties_add_int(props, "keyint_sec", zoz_module_text("KeyframeIntervalSec"), 0, 20, 1);
	zoz_property_int_set_suffix(p, zoz_module_text("KeyframeIntervalSec.Suffix"));

	p = zoz_properties_add_list(props, "preset", zoz_module_text("CPUPreset"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	for (size_t i = 0; i < sizeof(presets) / sizeof(presets[0]); i++)
		zoz_property_list_add_string(p, presets[i], presets[i]);

	p = zoz_properties_add_list(props, "profile", zoz_module_text("Profile"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("None"), "");
	for (size_t i = 0; i < sizeof(profiles) / sizeof(profiles[0]); i++)
		zoz_property_list_add_string(p, profiles[i], profiles[i]);

	p = zoz_properties_add_list(props, "tune", zoz_module_text("Tune"), ZOZ_COMBO_TYPE_LIST,
				    ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(p, zoz_module_text("None"), "");
	for (size_t i = 0; i < sizeof(tunes) / sizeof(tunes[0]); i++)
		zoz_property_list_add_string(p, tunes[i], tunes[i]);

	zoz_properties_add_text(props, "x264opts", zoz_module_text("EncoderOptions"), ZOZ_TEXT_DEFAULT);
	return props;
}

/* Maps the formats this encoder takes directly. AV_PIX_FMT_NONE means unsupported, which
   x264_create answers by switching to I420. */
static enum AVPixelFormat pixel_format(enum video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
		return AV_PIX_FMT_YUV420P;
	case VIDEO_FORMAT_NV12:
		return AV_PIX_FMT_NV12;
	case VIDEO_FORMAT_I422:
		return AV_PIX_FMT_YUV422P;
	case VIDEO_FORMAT_I444:
		return AV_PIX_FMT_YUV444P;
	default:
		return AV_PIX_FMT_NONE;
	}
}

/* Sets the color description that goes into the stream; no pixels are converted. sRGB differs from
   the default only in its transfer curve, sharing the BT.709 primaries and matrix. A color space
   without its own case is described as BT.709. */
static void apply_color(AVCodecContext *ctx, enum video_colorspace cs, enum video_range_type range)
{
	switch (cs) {
	case VIDEO_CS_601:
		ctx->color_primaries = AVCOL_PRI_SMPTE170M;
		ctx->color_trc = AVCOL_TRC_SMPTE170M;
		ctx->colorspace = AVCOL_SPC_SMPTE170M;
		break;
	case VIDEO_CS_SRGB:
		ctx->color_primaries = AVCOL_PRI_BT709;
		ctx->color_trc = AVCOL_TRC_IEC61966_2_1;
		ctx->colorspace = AVCOL_SPC_BT709;
		break;
	default:
		ctx->color_primaries = AVCOL_PRI_BT709;
		ctx->color_trc = AVCOL_TRC_BT709;
		ctx->colorspace = AVCOL_SPC_BT709;
		break;
	}
	/* In libavcodec's naming JPEG is full range and MPEG is limited range; anything other than
	   full is marked limited. */
	ctx->color_range = range == VIDEO_RANGE_FULL ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

/* Bitrate, buffer and quality of the rate-control mode; used at start and for changes while running. */
static void rate_settings(zoz_data_t *settings, int64_t *bitrate, int64_t *buffer)
{
	*bitrate = zoz_data_get_int(settings, "bitrate");
	*buffer = zoz_data_get_bool(settings, "use_bufsize") ? zoz_data_get_int(settings, "buffer_size") : *bitrate;
	/* The bitrate has to be repaired first because the buffer falls back to it. With a bitrate of
	   0 and no custom buffer, both start at 0 and both end at 2500. */
	if (*bitrate <= 0)
		*bitrate = 2500;
	if (*buffer <= 0)
		*buffer = *bitrate;
}

/* Writes the rate fields of the codec context, both before the codec is opened and while it runs.
   Settings are in kilobits and the context is in bits, so 2500 becomes 2500000. A buffer equal to
   the bitrate holds one second of data at that rate. */
static void apply_rate_control(struct x264_encoder *enc, zoz_data_t *settings)
{
	AVCodecContext *ctx = enc->ctx;
	int64_t bitrate, buffer;
	rate_settings(settings, &bitrate, &buffer);

	/* With the bitrate, the cap and the buffer all zero, the quality value alone steers the
	   encoder. */
	if (strcmp(enc->rate_control, "CRF") == 0) {
		ctx->bit_rate = 0;
		ctx->rc_max_rate = 0;
		ctx->rc_buffer_size = 0;
		av_opt_set_double(ctx->priv_data, "crf", (double)zoz_data_get_int(settings, "crf"), 0);
		return;
	}
	ctx->bit_rate = bitrate * 1000;
	/* ABR aims at an average with no ceiling. CBR and VBR share the other branch and get the same
	   cap; what sets them apart is the constant-bitrate signalling chosen in x264_create. */
	if (strcmp(enc->rate_control, "ABR") == 0) {
		ctx->rc_max_rate = 0;
		ctx->rc_buffer_size = 0;
	} else {
		ctx->rc_max_rate = bitrate * 1000;
		ctx->rc_buffer_size = (int)(buffer * 1000);
	}
}

static bool x264_update(void *data, zoz_data_t *settings)
{
	struct x264_encoder *enc = data;
	if (enc->nal_hrd) {
		/* libx264 refuses new rates under constant-bitrate signalling: say so instead of seeming to apply
		 * them. */
		int64_t bitrate, buffer;
		rate_settings(settings, &bitrate, &buffer);
		/* An update that repeats the current values still succeeds, so saving unrelated settings
		   raises no warning. The context holds bits, hence the factor of 1000. */
		if (bitrate * 1000 == enc->ctx->bit_rate && buffer * 1000 == enc->ctx->rc_buffer_size)
			return true;
		do_log(LOG_WARNING, enc,
		       "the bitrate cannot change while the stream signals constant bitrate (NAL HRD); kept %lld kb/s",
		       (long long)(enc->ctx->bit_rate / 1000));
		return false;
	}
	/* libavcodec hands changed bitrate, buffer and CRF values to libx264 with the next frame. */
	apply_rate_control(enc, settings);
	do_log(LOG_INFO, enc, "settings updated: bitrate %lld, buffer %d", (long long)(enc->ctx->bit_rate / 1000),
	       enc->ctx->rc_buffer_size / 1000);
	return true;
}

/* Also serves as the failure path of x264_create, so any of the members may still be null; the
   libav free functions accept that. */
static void x264_destroy(void *data)
{
	struct x264_encoder *enc = data;
	/* The context goes first, so whatever references it holds to the borrowed buffer are dropped
	   before the instance gives up its own. */
	avcodec_free_context(&enc->ctx);
	if (enc->frame)
		enc->frame->buf[0] = NULL; /* the encoder's own reference, released below */
	av_frame_free(&enc->frame);
	av_buffer_unref(&enc->borrowed);
	av_packet_free(&enc->packet);
	bfree(enc);
}

/* Gives the borrowed buffer something to point at. Its single byte says nothing about the picture
   planes, which libavcodec reaches through the frame's data pointers. */
static uint8_t borrowed_token[1];

/* Free callback of the borrowed buffer. The token is static and the planes belong to the caller,
   so there is nothing to release when the last reference goes. */
static void keep_planes(void *opaque, uint8_t *data)
{
	(void)opaque;
	(void)data;
}

/* Returns the value if it is empty or in the list, otherwise warns and returns an empty string.
   Callers test the first character and leave the option unset when there is none, so a mistyped
   preset does not stop the encoder from starting. */
static const char *checked(struct x264_encoder *enc, const char *key, const char *value, const char *const *list,
			   size_t count)
{
	if (!*value || in_list(value, list, count))
		return value;
	do_log(LOG_WARNING, enc, "unknown %s '%s' ignored", key, value);
	return "";
}

/* Builds and opens an encoder, or returns NULL. Everything set on the context and its private
   options must be in place before avcodec_open2, which reads them; afterwards only the rate fields
   are touched. */
static void *x264_create(zoz_data_t *settings, zoz_encoder_t *encoder)
{
	video_t *video = zoz_encoder_video(encoder);
	const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
	/* Checked before anything is allocated, so this exit needs no cleanup. */
	if (!video || !codec)
		return NULL;

	struct x264_encoder *enc = bzalloc(sizeof(*enc));
	enc->encoder = encoder;
	const struct video_output_info *voi = video_output_get_info(video);

	/* The encoder's own preference wins, then the format of the video output, and I420 if libx264
	   is not given that format here. Color space and range follow the same first two steps. */
	enc->format = zoz_encoder_get_preferred_video_format(encoder);
	if (enc->format == VIDEO_FORMAT_NONE)
		enc->format = voi->format;
	if (pixel_format(enc->format) == AV_PIX_FMT_NONE)
		enc->format = VIDEO_FORMAT_I420;
	enc->colorspace = zoz_encoder_get_preferred_color_space(encoder);
	if (enc->colorspace == VIDEO_CS_DEFAULT)
		enc->colorspace = voi->colorspace;
	enc->range = zoz_encoder_get_preferred_range(encoder);
	if (enc->range == VIDEO_RANGE_DEFAULT)
		enc->range = voi->range;

	const char *rc = zoz_data_get_string(settings, "rate_control");
	if (!IN_LIST(rc, rate_controls)) {
		do_log(LOG_WARNING, enc, "unknown rate control '%s'; using CBR", rc);
		rc = "CBR";
	}
	snprintf(enc->rate_control, sizeof(enc->rate_control), "%s", rc);

	uint32_t divisor = zoz_encoder_get_frame_rate_divisor(encoder);
	enc->ctx = avcodec_alloc_context3(codec);
	enc->frame = av_frame_alloc();
	enc->packet = av_packet_alloc();
	enc->borrowed =
		av_buffer_create(borrowed_token, sizeof(borrowed_token), keep_planes, NULL, AV_BUFFER_FLAG_READONLY);
	/* One check covers all four allocations; the fail label frees whichever of them succeeded. */
	if (!enc->ctx || !enc->frame || !enc->packet || !enc->borrowed)
		goto fail;

	AVCodecContext *ctx = enc->ctx;
	ctx->width = (int)zoz_encoder_get_width(encoder);
	ctx->height = (int)zoz_encoder_get_height(encoder);
	ctx->pix_fmt = pixel_format(enc->format);
	/* The time base is the exact inverse of the frame rate. At 30000/1001 with a divisor of 2 it
	   is 2002/30000, or about 14.985 frames per second. */
	ctx->time_base = (AVRational){(int)(voi->fps_den * divisor), (int)voi->fps_num};
	ctx->framerate = (AVRational){(int)voi->fps_num, (int)(voi->fps_den * divisor)};
	ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	/* -1 leaves the number of B-frames to the preset, tune and profile, as libx264 would pick it. */
	ctx->max_b_frames = -1;
	apply_color(ctx, enc->colorspace, enc->range);

	int keyint_sec = (int)zoz_data_get_int(settings, "keyint_sec");
	if (keyint_sec > 0) {
		/* Uses the rate after the divisor and rounds to whole frames: 2 seconds at 30000/1001 is
		   59.94, which becomes 60. The lower bound of 1 covers very low frame rates, where the
		   result could round to 0. */
		double fps = (double)voi->fps_num / ((double)voi->fps_den * divisor);
		int gop = (int)(keyint_sec * fps + 0.5);
		ctx->gop_size = gop > 0 ? gop : 1;
	}
	apply_rate_control(enc, settings);

	const char *preset = checked(enc, "preset", zoz_data_get_string(settings, "preset"), presets,
				     sizeof(presets) / sizeof(presets[0]));
	const char *profile = checked(enc, "profile", zoz_data_get_string(settings, "profile"), profiles,
				      sizeof(profiles) / sizeof(profiles[0]));
	const char *tune =
		checked(enc, "tune", zoz_data_get_string(settings, "tune"), tunes, sizeof(tunes) / sizeof(tunes[0]));
	/* Baseline, main and high carry only 4:2:0 pictures, so 4:2:2 and 4:4:4 input needs a profile
	   that is not in the list. Forcing one of these would make opening fail. */
	if (*profile && enc->format != VIDEO_FORMAT_I420 && enc->format != VIDEO_FORMAT_NV12) {
		do_log(LOG_WARNING, enc, "profile '%s' cannot carry %s; profile left to libx264", profile,
		       get_video_format_name(enc->format));
		profile = "";
	}
	if (*preset)
		av_opt_set(ctx->priv_data, "preset", preset, 0);
	if (*tune)
		av_opt_set(ctx->priv_data, "tune", tune, 0);
	if (*profile)
		av_opt_set(ctx->priv_data, "profile", profile, 0);

	struct dstr params = {0};
	/* Constant-bitrate signalling fixes the rate for the whole run; a stream whose bitrate is adjusted to the
	 * link goes without it (its rate still stays capped by the buffer). */
	enc->nal_hrd = strcmp(enc->rate_control, "CBR") == 0 && !zoz_data_get_bool(settings, "dyn_bitrate");
	if (enc->nal_hrd)
		dstr_copy(&params, "nal-hrd=cbr");
	char *user = x264_build_params(zoz_data_get_string(settings, "x264opts"), zoz_encoder_get_name(encoder));
	if (user) {
		/* x264-params is a list of key=value pairs joined by ':', so the separator is added only
		   if the signalling entry is already there. */
		if (params.len)
			dstr_cat(&params, ":");
		dstr_cat(&params, user);
		bfree(user);
	}
	if (params.len)
		av_opt_set(ctx->priv_data, "x264-params", params.array, 0);

	do_log(LOG_INFO, enc,
	       "settings:\n\trate_control: %s\n\tbitrate:      %lld\n\tbuffer size:  %d\n\tcrf:          %lld\n"
	       "\tkeyint:       %d\n\tpreset:       %s\n\tprofile:      %s\n\ttune:         %s\n\twidth:        %d\n"
	       "\theight:       %d\n\tformat:       %s\n\tx264 params:  %s",
	       enc->rate_control, (long long)(ctx->bit_rate / 1000), ctx->rc_buffer_size / 1000,
	       (long long)zoz_data_get_int(settings, "crf"), ctx->gop_size, preset, *profile ? profile : "(none)",
	       *tune ? tune : "(none)", ctx->width, ctx->height, get_video_format_name(enc->format),
	       params.len ? params.array : "(none)");

	/* libx264's own threads start here and take the mark: they give way to the render loop when it wakes. */
	bool was_batch = os_set_thread_batch(true);
	int ret = avcodec_open2(ctx, codec, NULL);
	/* Put back straight after opening, so the thread that creates the encoder does not keep the
	   mark itself. */
	os_set_thread_batch(was_batch);
	/* The option string was copied into the private options by av_opt_set, so it can be freed
	   before the result is examined, covering success and failure alike. */
	dstr_free(&params);
	if (ret < 0) {
		char err[AV_ERROR_MAX_STRING_SIZE] = {0};
		av_strerror(ret, err, sizeof(err));
		do_log(LOG_ERROR, enc, "failed to open libx264: %s", err);
		goto fail;
	}

	/* These properties hold for the whole run, so they are filled in once and x264_encode only
	   swaps planes and timestamps. */
	enc->frame->format = ctx->pix_fmt;
	enc->frame->width = ctx->width;
	enc->frame->height = ctx->height;
	enc->frame->color_range = ctx->color_range;
	enc->frame->colorspace = ctx->colorspace;
	enc->frame->color_primaries = ctx->color_primaries;
	enc->frame->color_trc = ctx->color_trc;
	return enc;

fail:
	x264_destroy(enc);
	return NULL;
}

/* Priority of an Annex-B access unit: nal_ref_idc of its first slice (IDR slices are the highest). */
static int packet_priority(const uint8_t *data, size_t size)
{
	/* Looks for the three-byte start code 00 00 01; a four-byte one matches at its second byte.
	   The bound keeps the header byte after the start code inside the data. */
	for (size_t i = 0; i + 3 < size; i++) {
		if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
			continue;
		uint8_t header = data[i + 3];
		int type = header & 0x1f;
		/* Parameter sets and SEI may precede the slice, so other types are stepped over. A header
		   of 0x65 has type 5 and is highest; 0x41 has type 1 and yields (0x41 >> 5) & 3 = 2; 0x01
		   yields 0, a frame nothing else refers to. */
		if (type == 5)
			return ZOZ_NAL_PRIORITY_HIGHEST;
		if (type == 1)
			return (header >> 5) & 3;
		i += 2;
	}
	/* No slice was found, so the packet is rated as one that others may depend on rather than as
	   disposable. */
	return ZOZ_NAL_PRIORITY_HIGH;
}

/* Takes the codec's next packet into `packet` (data owned by `enc`); no packet is not an error. */
static bool receive_packet(struct x264_encoder *enc, struct encoder_packet *packet, bool *received)
{
	int ret = avcodec_receive_packet(enc->ctx, enc->packet);
	/* EAGAIN means the codec wants more input, as happens while lookahead or B-frames hold
	   pictures back; EOF means a flush has drained it. In both cases received stays false. */
	if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
		return true;
	if (ret < 0) {
		do_log(LOG_ERROR, enc, "receiving a packet failed (%d)", ret);
		return false;
	}

	/* Hands out a pointer, not a copy: the bytes stay with enc->packet and vanish when the next
	   encode or flush call unreferences it. */
	packet->data = enc->packet->data;
	packet->size = (size_t)enc->packet->size;
	packet->pts = enc->packet->pts;
	packet->dts = enc->packet->dts;
	packet->keyframe = (enc->packet->flags & AV_PKT_FLAG_KEY) != 0;
	packet->priority = packet_priority(packet->data, packet->size);
	packet->drop_priority = packet->priority;
	*received = true;
	return true;
}

/* Sends one picture and collects at most one packet. The result says whether the codec worked;
   whether a packet came out is reported separately, because early pictures often produce none. */
static bool x264_encode(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received)
{
	struct x264_encoder *enc = data;
	av_packet_unref(enc->packet);
	*received = false;

	for (size_t i = 0; i < MAX_AV_PLANES && i < AV_NUM_DATA_POINTERS; i++) {
		enc->frame->data[i] = frame->data[i];
		enc->frame->linesize[i] = (int)frame->linesize[i];
	}
	enc->frame->pts = frame->pts;
	/* libavcodec passes the picture to libx264 within the call (one packet is taken out per frame, so none is
	 * waiting), and libx264 copies it into its own frame: the caller's planes can be read in place. */
	enc->frame->buf[0] = enc->copy_frames ? NULL : enc->borrowed;

	int ret = avcodec_send_frame(enc->ctx, enc->frame);
	/* The pointer was lent without taking a reference. Left in place, freeing the frame would
	   release the same reference that enc->borrowed still holds. */
	enc->frame->buf[0] = NULL;
	if (ret < 0 && ret != AVERROR(EAGAIN)) {
		do_log(LOG_ERROR, enc, "encoding a frame failed (%d)", ret);
		return false;
	}
	bool ok = receive_packet(enc, packet, received);
	/* The instance's own reference counts as one, so a higher count means the codec still holds
	   the frame after the call. From the next picture on, buf[0] stays null and libavcodec makes
	   its own copy. */
	if (!enc->copy_frames && av_buffer_get_ref_count(enc->borrowed) > 1) {
		do_log(LOG_WARNING, enc, "libavcodec kept a frame past the call; frames are copied from now on");
		enc->copy_frames = true;
	}
	return ok;
}

/* Called repeatedly to empty the codec, one packet per call; a successful call with received still
   false means nothing is left. */
static bool x264_flush(void *data, struct encoder_packet *packet, bool *received)
{
	struct x264_encoder *enc = data;
	av_packet_unref(enc->packet);
	*received = false;

	/* The null frame marks the end of input and is sent only once; later calls just keep draining.
	   After it the codec takes no more pictures. */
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

static bool x264_extra_data(void *data, uint8_t **extra_data, size_t *size)
{
	struct x264_encoder *enc = data;
	/* The global header flag makes the codec place its SPS and PPS here when it opens. The caller
	   gets a pointer into the context, valid until x264_destroy. */
	if (!enc->ctx->extradata || enc->ctx->extradata_size <= 0)
		return false;
	*extra_data = enc->ctx->extradata;
	*size = (size_t)enc->ctx->extradata_size;
	return true;
}

/* Reports the layout x264_encode expects. Frames must arrive in it, since the planes are passed on
   without conversion, and it can differ from the video output's format after the I420 fallback. */
static void x264_video_info(void *data, struct video_scale_info *info)
{
	struct x264_encoder *enc = data;
	info->format = enc->format;
	info->colorspace = enc->colorspace;
	info->range = enc->range;
}

/* Opens a throwaway 64x64 encoder, because finding the codec by name does not prove that it can
   start. The context is freed whatever the outcome. */
bool x264_encoder_available(void)
{
	const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
	if (!codec)
		return false;
	AVCodecContext *ctx = avcodec_alloc_context3(codec);
	if (!ctx)
		return false;
	ctx->width = 64;
	ctx->height = 64;
	ctx->pix_fmt = AV_PIX_FMT_YUV420P;
	ctx->time_base = (AVRational){1, 30};
	ctx->bit_rate = 100000;
	av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
	bool ok = avcodec_open2(ctx, codec, NULL) >= 0;
	avcodec_free_context(&ctx);
	return ok;
}

/* The dynamic bitrate capability depends on how the encoder was created: "dyn_bitrate" must be set
   before a CBR run starts, or x264_update refuses new rates. */
struct zoz_encoder_info x264_encoder_info = {
	.id = "zoz_x264",
	.type = ZOZ_ENCODER_VIDEO,
	.codec = "h264",
	.get_name = x264_get_name,
	.create = x264_create,
	.destroy = x264_destroy,
	.encode = x264_encode,
	.flush = x264_flush,
	.update = x264_update,
	.get_defaults = x264_defaults,
	.get_properties = x264_properties,
	.get_extra_data = x264_extra_data,
	.get_video_info = x264_video_info,
	.caps = ZOZ_ENCODER_CAP_DYN_BITRATE,
};
