/*
 * Turns 8-bit BGRA rows into 10-bit PQ or HLG pixels through two lookup tables, so the per-pixel
 * loop needs no pow or log. Creating an encoder fills both from the colour space, SDR white and
 * peak, and a change of levels refills them. Each pixel is decoded to linear light by the first
 * table, mixed into the wider primaries and coded by the second.
 */
#include "media/video-io-internal.h"
#include "util/bmem.h"

#include <math.h>
#include <string.h>

#define ENCODE_STEPS 65536

struct video_hdr_encoder {
	enum video_colorspace colorspace;
	float sdr_white;
	float peak;
	float linear[256];             /* sRGB byte -> linear light */
	uint16_t encode[ENCODE_STEPS]; /* linear light (0..1 of SDR white) -> 10-bit code */
};

static double srgb_to_linear(double v)
{
	return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

/* SMPTE ST 2084 inverse EOTF of an absolute luminance in nits. */
static double pq_encode(double nits)
{
	const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
	const double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
	double y = nits / 10000.0;
	if (y <= 0.0)
		return 0.0;
	double p = pow(y, m1);
	return pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

/* ARIB STD-B67 OETF of normalised scene light. */
static double hlg_encode(double e)
{
	const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
	if (e <= 0.0)
		return 0.0;
	/* The branches meet at e = 1/12, where both give 0.5. */
	return e <= 1.0 / 12.0 ? sqrt(3.0 * e) : a * log(12.0 * e - b) + c;
}

static void build_tables(struct video_hdr_encoder *enc)
{
	for (int i = 0; i < 256; i++)
		enc->linear[i] = (float)srgb_to_linear(i / 255.0);

	for (int i = 0; i < ENCODE_STEPS; i++) {
		double light = (double)i / (ENCODE_STEPS - 1); /* 1.0 = SDR white */
		double signal;
		/* PQ codes absolute nits, so the peak plays no part; HLG is relative to it. With white 300
		   and peak 1000, light 1.0 gives scene light 0.367, signal 0.813 and code 832. */
		if (enc->colorspace == VIDEO_CS_2100_PQ) {
			signal = pq_encode(light * enc->sdr_white);
		} else {
			/* Scene light whose displayed luminance (peak × E^1.2) equals the SDR level. */
			signal = hlg_encode(pow(light * enc->sdr_white / enc->peak, 1.0 / 1.2));
		}
		/* White above the peak (HLG) or above 10000 nits (PQ) would exceed 1, and a code over 1023
		   would spill into the neighbouring channel's bits. */
		if (signal > 1.0)
			signal = 1.0;
		enc->encode[i] = (uint16_t)lround(signal * 1023.0);
	}
}

struct video_hdr_encoder *video_hdr_encoder_create(enum video_colorspace colorspace, float sdr_white_nits,
						   float peak_nits)
{
	if (colorspace != VIDEO_CS_2100_PQ && colorspace != VIDEO_CS_2100_HLG)
		return NULL;

	struct video_hdr_encoder *enc = bzalloc(sizeof(*enc));
	enc->colorspace = colorspace;
	enc->sdr_white = sdr_white_nits > 0.0f ? sdr_white_nits : 300.0f;
	enc->peak = peak_nits > 0.0f ? peak_nits : 1000.0f;
	build_tables(enc);
	return enc;
}

void video_hdr_encoder_destroy(struct video_hdr_encoder *enc)
{
	bfree(enc);
}

/* Rewrites the tables in place without a lock, so it must not overlap video_hdr_encode; deliver()
   calls both in turn on one thread. Non-positive levels leave the old ones standing. */
void video_hdr_encoder_set_levels(struct video_hdr_encoder *enc, float sdr_white_nits, float peak_nits)
{
	if (!enc || sdr_white_nits <= 0.0f || peak_nits <= 0.0f)
		return;
	if (enc->sdr_white == sdr_white_nits && enc->peak == peak_nits)
		return;
	enc->sdr_white = sdr_white_nits;
	enc->peak = peak_nits;
	build_tables(enc);
}

static inline uint32_t encode_channel(const struct video_hdr_encoder *enc, float light)
{
	/* The two bounds keep the index inside the table; between them it rounds to the nearest step,
	   so 0.5 gives 32768. */
	if (light <= 0.0f)
		return enc->encode[0];
	if (light >= 1.0f)
		return enc->encode[ENCODE_STEPS - 1];
	return enc->encode[(int)(light * (ENCODE_STEPS - 1) + 0.5f)];
}

void video_hdr_encode(const struct video_hdr_encoder *enc, const uint8_t *bgra, uint32_t bgra_linesize, uint8_t *out,
		      uint32_t out_linesize, uint32_t width, uint32_t height)
{
	/* BT.709 -> BT.2020 primaries on linear light (ITU-R BT.2087). */
	static const float m[3][3] = {
		{0.6274040f, 0.3292820f, 0.0433136f},
		{0.0690970f, 0.9195400f, 0.0113612f},
		{0.0163916f, 0.0880132f, 0.8955950f},
	};

	for (uint32_t y = 0; y < height; y++) {
		const uint8_t *src = bgra + (size_t)y * bgra_linesize;
		uint32_t *dst = (uint32_t *)(out + (size_t)y * out_linesize);

		for (uint32_t x = 0; x < width; x++, src += 4) {
			float b = enc->linear[src[0]], g = enc->linear[src[1]], r = enc->linear[src[2]];
			/* Each matrix row sums to about 1, so greys stay grey and white still reaches the last
			   table entry. */
			float r2 = m[0][0] * r + m[0][1] * g + m[0][2] * b;
			float g2 = m[1][0] * r + m[1][1] * g + m[1][2] * b;
			float b2 = m[2][0] * r + m[2][1] * g + m[2][2] * b;
			/* X2RGB10 little-endian: 10 bits each of R, G, B from the top */
			dst[x] =
				encode_channel(enc, r2) << 20 | encode_channel(enc, g2) << 10 | encode_channel(enc, b2);
		}
	}
}
