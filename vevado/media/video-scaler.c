/*
 * Converts raw video frames between pixel formats, sizes and colour matrices. Creation maps both
 * sides to FFmpeg pixel formats and sets up an swscale context, plus a SIMD converter where one
 * covers the pair. A frame goes to that converter unless it is flipped or the reference path is
 * forced; otherwise swscale handles it, writing straight to the caller's planes or through aligned
 * scratch planes that are then copied out. The context and the scratch planes belong to the
 * scaler, so two threads must not scale with the same one at once, while the reference switch is
 * process-wide.
 */
#include "media/video-scaler.h"
#include "media/video-convert.h"
#include "media/video-io-internal.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/threading.h"

#include <libswscale/swscale.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <stdlib.h>
#include <string.h>

/* Line size swscale's SIMD code needs to write every pixel of a row (blocks of 8 pixels of 4 bytes), and the
 * alignment of the planes it writes with vector stores. */
#define ROW_ALIGN 32
#define PLANE_ALIGN 16

struct video_scaler {
	struct SwsContext *ctx;
	struct video_convert *fast; /* same-size conversion the SIMD converters cover, else NULL */
	enum video_format src_format;
	uint32_t src_width;
	uint32_t src_height;
	enum AVPixelFormat dst_fmt;
	int dst_width, dst_height;
	/* Aligned rows swscale writes into when the caller's rows are not aligned (allocated on first need). */
	uint8_t *aligned[4];
	int aligned_linesize[4];
};

/* -1: not read yet; 0/1: the environment's answer. */
static volatile long env_reference = -1;
/* Combined with the environment's answer by OR, so clearing it does not switch off a reference
   path the environment asked for. */
static volatile bool reference_override;

bool video_scaler_reference_forced(void)
{
	/* The environment is read on the first call and cached; threads that race here compute and
	   store the same answer. */
	long v = os_atomic_load_long(&env_reference);
	if (v < 0) {
		/* the same switch that forces the renderer's reference paths */
		const char *e = getenv("VEVADO_CPU_REFERENCE");
		/* Unset, empty and "0" give 0; other text, such as "1" or "no", gives 1. */
		v = e && *e && strcmp(e, "0") != 0;
		os_atomic_store_long(&env_reference, v);
	}
	return os_atomic_load_bool(&reference_override) || v != 0;
}

void video_scaler_set_reference(bool force)
{
	os_atomic_store_bool(&reference_override, force);
}

static enum AVPixelFormat av_format(enum video_format format)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
		return AV_PIX_FMT_YUV420P;
	case VIDEO_FORMAT_NV12:
		return AV_PIX_FMT_NV12;
	case VIDEO_FORMAT_YVYU:
		return AV_PIX_FMT_YVYU422;
	case VIDEO_FORMAT_YUY2:
		return AV_PIX_FMT_YUYV422;
	case VIDEO_FORMAT_UYVY:
		return AV_PIX_FMT_UYVY422;
	case VIDEO_FORMAT_RGBA:
		return AV_PIX_FMT_RGBA;
	case VIDEO_FORMAT_BGRA:
		return AV_PIX_FMT_BGRA;
	case VIDEO_FORMAT_BGRX:
		return AV_PIX_FMT_BGR0;
	case VIDEO_FORMAT_Y800:
		return AV_PIX_FMT_GRAY8;
	case VIDEO_FORMAT_I444:
		return AV_PIX_FMT_YUV444P;
	case VIDEO_FORMAT_BGR3:
		return AV_PIX_FMT_BGR24;
	case VIDEO_FORMAT_I422:
		return AV_PIX_FMT_YUV422P;
	case VIDEO_FORMAT_I40A:
		return AV_PIX_FMT_YUVA420P;
	case VIDEO_FORMAT_I42A:
		return AV_PIX_FMT_YUVA422P;
	case VIDEO_FORMAT_YUVA:
		return AV_PIX_FMT_YUVA444P;
	case VIDEO_FORMAT_I010:
		return AV_PIX_FMT_YUV420P10LE;
	case VIDEO_FORMAT_P010:
		return AV_PIX_FMT_P010LE;
	case VIDEO_FORMAT_I210:
		return AV_PIX_FMT_YUV422P10LE;
	case VIDEO_FORMAT_I412:
		return AV_PIX_FMT_YUV444P12LE;
	case VIDEO_FORMAT_YA2L:
		return AV_PIX_FMT_YUVA444P12LE;
	case VIDEO_FORMAT_P216:
		return AV_PIX_FMT_P216LE;
	case VIDEO_FORMAT_P416:
		return AV_PIX_FMT_P416LE;
	case VIDEO_FORMAT_R10L:
		return AV_PIX_FMT_X2RGB10LE;
	default:
		/* AYUV and v210 have no converter */
		return AV_PIX_FMT_NONE;
	}
}

static int sws_colorspace(enum video_colorspace cs)
{
	switch (video_colorspace_resolve(cs)) {
	case VIDEO_CS_601:
		return SWS_CS_ITU601;
	/* PQ and HLG share one matrix: this picks YUV coefficients, and the transfer curve plays no
	   part in them. */
	case VIDEO_CS_2100_PQ:
	case VIDEO_CS_2100_HLG:
		return SWS_CS_BT2020;
	default:
		return SWS_CS_ITU709;
	}
}

static int sws_filter(enum video_scale_type type)
{
	switch (type) {
	case VIDEO_SCALE_POINT:
		return SWS_POINT;
	case VIDEO_SCALE_FAST_BILINEAR:
		return SWS_FAST_BILINEAR;
	case VIDEO_SCALE_BILINEAR:
		return SWS_BILINEAR;
	case VIDEO_SCALE_LANCZOS:
		return SWS_LANCZOS;
	case VIDEO_SCALE_AREA:
		return SWS_AREA;
	case VIDEO_SCALE_BICUBIC:
	case VIDEO_SCALE_DEFAULT:
	default:
		return SWS_BICUBIC;
	}
}

/* RGB sides are always full range; YUV sides follow their range. */
static int sws_full_range(enum video_format format, enum video_range_type range)
{
	if (!format_is_yuv(format))
		return 1;
	return video_range_resolve(range) == VIDEO_RANGE_FULL;
}

int video_scaler_create(video_scaler_t **scaler_out, const struct video_scale_info *dst,
			const struct video_scale_info *src, enum video_scale_type type)
{
	if (!scaler_out || !dst || !src)
		return VIDEO_SCALER_FAILED;
	*scaler_out = NULL;

	enum AVPixelFormat src_fmt = av_format(src->format);
	enum AVPixelFormat dst_fmt = av_format(dst->format);
	if (src_fmt == AV_PIX_FMT_NONE || dst_fmt == AV_PIX_FMT_NONE || !sws_isSupportedInput(src_fmt) ||
	    !sws_isSupportedOutput(dst_fmt) || !src->width || !src->height || !dst->width || !dst->height)
		return VIDEO_SCALER_BAD_CONVERSION;

	struct SwsContext *ctx = sws_getContext((int)src->width, (int)src->height, src_fmt, (int)dst->width,
						(int)dst->height, dst_fmt, sws_filter(type), NULL, NULL, NULL);
	if (!ctx) {
		blog(LOG_ERROR, "video_scaler_create: sws_getContext failed (%s %ux%u -> %s %ux%u)",
		     get_video_format_name(src->format), src->width, src->height, get_video_format_name(dst->format),
		     dst->width, dst->height);
		return VIDEO_SCALER_FAILED;
	}

	const int *src_coeffs = sws_getCoefficients(sws_colorspace(src->colorspace));
	const int *dst_coeffs = sws_getCoefficients(sws_colorspace(dst->colorspace));
	/* Brightness 0 with contrast and saturation 65536, which is 1.0 in 16.16 fixed point, leaves
	   the picture's levels alone. A refusal is just logged, and the conversion goes on with
	   swscale's own colour settings. */
	if (sws_setColorspaceDetails(ctx, src_coeffs, sws_full_range(src->format, src->range), dst_coeffs,
				     sws_full_range(dst->format, dst->range), 0, 1 << 16, 1 << 16) < 0)
		blog(LOG_DEBUG, "video_scaler_create: colour details not supported for this conversion");

	/* Zeroed memory matters: a NULL aligned[0] means the scratch planes are not allocated yet. */
	struct video_scaler *scaler = bzalloc(sizeof(*scaler));
	scaler->ctx = ctx;
	/* The swscale context is kept beside the fast converter because flipped frames and the
	   reference path still go through it. */
	scaler->fast = video_convert_create(dst, src);
	scaler->src_format = src->format;
	scaler->src_width = src->width;
	scaler->src_height = src->height;
	scaler->dst_fmt = dst_fmt;
	scaler->dst_width = (int)dst->width;
	scaler->dst_height = (int)dst->height;
	*scaler_out = scaler;
	return VIDEO_SCALER_SUCCESS;
}

void video_scaler_destroy(video_scaler_t *scaler)
{
	if (!scaler)
		return;
	sws_freeContext(scaler->ctx);
	video_convert_destroy(scaler->fast);
	/* av_image_alloc places the planes in one block starting at aligned[0], so this single call
	   frees them, with FFmpeg's allocator rather than bfree. */
	av_freep(&scaler->aligned[0]);
	bfree(scaler);
}

bool video_scaler_fast(const video_scaler_t *scaler)
{
	return scaler && scaler->fast;
}

bool video_scaler_has_rows(const video_scaler_t *scaler)
{
	return scaler && video_convert_has_rows(scaler->fast);
}

bool video_scaler_scale_rows(video_scaler_t *scaler, uint8_t *output[], const uint32_t out_linesize[],
			     const uint8_t *const input[], const uint32_t in_linesize[], uint32_t first, uint32_t rows)
{
	if (!output || !input || !video_scaler_has_rows(scaler) || video_scaler_reference_forced())
		return false;
	return video_convert_run_rows(scaler->fast, output, out_linesize, input, in_linesize, first, rows);
}

bool video_scaler_scale(video_scaler_t *scaler, uint8_t *output[], const uint32_t out_linesize[],
			const uint8_t *const input[], const uint32_t in_linesize[], bool flip)
{
	if (!scaler || !output || !input)
		return false;

	/* The converter call carries no direction, so a flipped frame has to go through swscale. */
	if (scaler->fast && !flip && !video_scaler_reference_forced()) {
		video_convert_run(scaler->fast, output, out_linesize, input, in_linesize);
		return true;
	}

	const uint8_t *src[MAX_AV_PLANES] = {0};
	int src_stride[MAX_AV_PLANES] = {0};
	int dst_stride[MAX_AV_PLANES] = {0};
	uint32_t min_linesize[MAX_AV_PLANES], rows[MAX_AV_PLANES];
	size_t planes = video_format_plane_layout(scaler->src_format, scaler->src_width, scaler->src_height,
						  min_linesize, rows);

	for (size_t i = 0; i < MAX_AV_PLANES; i++) {
		dst_stride[i] = (int)out_linesize[i];
		src[i] = input[i];
		src_stride[i] = (int)in_linesize[i];
		/* Bottom-up input: start at the last row of each plane and walk backwards. */
		if (flip && i < planes && input[i] && rows[i]) {
			/* With 720 rows of 1280 bytes the pointer moves 1280 * 719 = 920320 bytes ahead and
			   the stride becomes -1280. The row count is the plane's own, since a chroma plane may
			   have fewer rows than the picture. */
			src[i] = input[i] + (size_t)in_linesize[i] * (rows[i] - 1);
			src_stride[i] = -(int)in_linesize[i];
		}
	}

	/* swscale's SIMD rows store whole blocks of pixels and shorten a row that has no room for the last block,
	 * which leaves the row's last pixels unwritten: rows that are not aligned go through aligned ones. */
	bool unaligned = false;
	/* One unsuitable plane sends the whole frame through the scratch planes. A BGRA row of 1366
	   pixels packed into 5464 bytes leaves 24 when divided by 32, so it counts as unaligned even
	   at an aligned address. */
	for (size_t i = 0; i < MAX_AV_PLANES && i < 4; i++)
		if (output[i] && ((uintptr_t)output[i] % PLANE_ALIGN || dst_stride[i] % ROW_ALIGN))
			unaligned = true;
	if (!unaligned)
		return sws_scale(scaler->ctx, src, src_stride, 0, (int)scaler->src_height, output, dst_stride) > 0;

	/* Allocated once and reused, as the destination size and format do not change. */
	if (!scaler->aligned[0] && av_image_alloc(scaler->aligned, scaler->aligned_linesize, scaler->dst_width,
						  scaler->dst_height, scaler->dst_fmt, ROW_ALIGN) < 0)
		return false;
	if (sws_scale(scaler->ctx, src, src_stride, 0, (int)scaler->src_height, scaler->aligned,
		      scaler->aligned_linesize) <= 0)
		return false;
	/* Copies the picture bytes of a row and steps by both line sizes, so the caller's padding is
	   left untouched. */
	av_image_copy(output, dst_stride, (const uint8_t **)scaler->aligned, scaler->aligned_linesize, scaler->dst_fmt,
		      scaler->dst_width, scaler->dst_height);
	return true;
}
