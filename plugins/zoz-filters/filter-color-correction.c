#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "graphics/graphics.h"
#include "graphics/matrix4.h"
#include "util/threading.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HAVE_AVX2_ROWS 1
#endif

/* Colour correction of a source's picture: gamma, contrast, brightness, saturation, hue shift, a colour to
 * multiply with and opacity. Everything but gamma folds into one affine colour matrix; gamma goes through a table.
 * The work is a CPU kernel the graphics layer runs over the filtered picture. */

#define GAMMA_LUT_SIZE 4096
#define LUMA_R 0.2126f
#define LUMA_G 0.7152f
#define LUMA_B 0.0722f

struct color_correction {
	zoz_source_t *source;

	pthread_mutex_t mutex;
	float gamma;
	struct matrix4 matrix; /* rows x, y, z: coefficients of r, g, b and an offset for each output channel */
	float alpha;

	/* graphics thread */
	gs_effect_t *effect;
	float lut_gamma;
	bool lut_ready;
	float lut[GAMMA_LUT_SIZE + 1];
	/* Each 8-bit value's colour after gamma, for the 8-bit rows. */
	float byte_gamma;
	bool byte_ready;
	float byte_lut[256];
	/* Each 8-bit alpha's result under the opacity it was made for, in the top byte of a pixel. */
	float alpha_for;
	bool alpha_ready;
	bool alpha_kept; /* every alpha comes out as it went in */
	uint32_t alpha_lut[256];
};

enum { PARAM_IMAGE, PARAM_GAMMA, PARAM_MATRIX, PARAM_ALPHA };

static const struct gs_kernel_param_info kernel_params[] = {
	{"image", GS_SHADER_PARAM_TEXTURE},
	{"gamma", GS_SHADER_PARAM_FLOAT},
	{"color_matrix", GS_SHADER_PARAM_MATRIX4X4},
	{"alpha", GS_SHADER_PARAM_FLOAT},
};

static const char *const kernel_techniques[] = {"Draw", NULL};

static const char *color_correction_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("ColorFilter");
}

/* ---- the kernel ---- */

static float gamma_exponent(float gamma)
{
	return gamma < 0.0f ? 1.0f - gamma : 1.0f / (1.0f + gamma);
}

static void build_lut(struct color_correction *cc, float gamma)
{
	float exponent = gamma_exponent(gamma);
	for (int i = 0; i <= GAMMA_LUT_SIZE; i++)
		cc->lut[i] = powf((float)i / (float)GAMMA_LUT_SIZE, exponent);
	cc->lut_gamma = gamma;
	cc->lut_ready = true;
}

static inline float apply_lut(const float *lut, float v)
{
	if (v <= 0.0f)
		return lut[0];
	if (v >= 1.0f)
		return lut[GAMMA_LUT_SIZE];
	float pos = v * (float)GAMMA_LUT_SIZE;
	int i = (int)pos;
	float frac = pos - (float)i;
	return lut[i] + (lut[i + 1] - lut[i]) * frac;
}

static inline float clamp01(float v)
{
	return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

static void kernel_render(void *data, const struct gs_kernel_row *row)
{
	struct color_correction *cc = data;
	const float *in = row->inputs[PARAM_IMAGE];
	float *out = row->out;
	if (!in) {
		memset(out, 0, sizeof(float) * 4 * row->width);
		return;
	}

	float gamma = row->params[PARAM_GAMMA].f;
	bool use_gamma = gamma != 0.0f;
	if (use_gamma && (!cc->lut_ready || cc->lut_gamma != gamma))
		build_lut(cc, gamma);

	const struct matrix4 *m = &row->params[PARAM_MATRIX].m;
	float alpha = row->params[PARAM_ALPHA].f;

	for (uint32_t i = 0; i < row->width; i++) {
		const float *px = in + i * 4;
		float r = px[0], g = px[1], b = px[2];
		if (use_gamma) {
			r = apply_lut(cc->lut, r);
			g = apply_lut(cc->lut, g);
			b = apply_lut(cc->lut, b);
		}
		float *o = out + i * 4;
		o[0] = clamp01(r * m->x.x + g * m->x.y + b * m->x.z + m->x.w);
		o[1] = clamp01(r * m->y.x + g * m->y.y + b * m->y.z + m->y.w);
		o[2] = clamp01(r * m->z.x + g * m->z.y + b * m->z.z + m->z.w);
		o[3] = clamp01(px[3] * alpha);
	}
}

#if defined(HAVE_AVX2_ROWS)
static bool avx2_rows(void)
{
	static int usable = -1;
	if (usable < 0)
		usable = __builtin_cpu_supports("avx2") ? 1 : 0;
	return usable == 1;
}

/* One output channel of eight pixels: clamp01(r * k[0] + g * k[1] + b * k[2] + k[3]) * 255 + 0.5, truncated. Only
 * the top is clamped here: below 0 the value comes out negative (a NaN as INT_MIN, where the clamp gave 0) and the
 * saturating packs of the caller make it 0, as the clamp would. */
__attribute__((target("avx2"), always_inline)) static inline __m256i channel_avx2(__m256 r, __m256 g, __m256 b,
										  const __m256 k[4])
{
	__m256 v = _mm256_add_ps(
		_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, k[0]), _mm256_mul_ps(g, k[1])), _mm256_mul_ps(b, k[2])),
		k[3]);
	v = _mm256_min_ps(_mm256_set1_ps(1.0f), v); /* a NaN stays NaN */
	return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

/* The loop, written out for each case so that no test is left inside it and the three channels interleave. */
__attribute__((target("avx2"), always_inline)) static inline uint32_t
rows_avx2_for(const uint8_t *in, uint8_t *out, uint32_t width, const float *lut, const bool no_gamma,
	      const uint32_t *alpha_lut, const struct matrix4 *m)
{
	const __m256 k255 = _mm256_set1_ps(255.0f);
	/* each pixel's B, G or R byte alone in its 32 bits; and the packed B, G, R, A bytes of four pixels back into
	 * pixels */
	const __m256i take_b = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1,
						-1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
	const __m256i take_g = _mm256_add_epi32(take_b, _mm256_set1_epi32(1));
	const __m256i take_r = _mm256_add_epi32(take_b, _mm256_set1_epi32(2));
	const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
						    1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
	const float *rows[3] = {&m->x.x, &m->y.x, &m->z.x};
	__m256 k[3][4];
	for (int c = 0; c < 3; c++)
		for (int j = 0; j < 4; j++)
			k[c][j] = _mm256_set1_ps(rows[c][j]);
	uint32_t i = 0;
	for (; i + 8 <= width; i += 8) {
		__m256i px = _mm256_loadu_si256((const __m256i *)(in + (size_t)i * 4));
		__m256i bi = _mm256_shuffle_epi8(px, take_b);
		__m256i gi = _mm256_shuffle_epi8(px, take_g);
		__m256i ri = _mm256_shuffle_epi8(px, take_r);
		__m256 r, g, b;
		if (no_gamma) {
			r = _mm256_div_ps(_mm256_cvtepi32_ps(ri), k255);
			g = _mm256_div_ps(_mm256_cvtepi32_ps(gi), k255);
			b = _mm256_div_ps(_mm256_cvtepi32_ps(bi), k255);
		} else {
			r = _mm256_i32gather_ps(lut, ri, 4);
			g = _mm256_i32gather_ps(lut, gi, 4);
			b = _mm256_i32gather_ps(lut, bi, 4);
		}
		__m256i a = _mm256_srli_epi32(px, 24);
		if (alpha_lut)
			a = _mm256_srli_epi32(_mm256_i32gather_epi32((const int *)alpha_lut, a, 4), 24);
		__m256i red = channel_avx2(r, g, b, k[0]);
		__m256i green = channel_avx2(r, g, b, k[1]);
		__m256i blue = channel_avx2(r, g, b, k[2]);
		/* saturating: what is below 0 becomes 0 (the values are at most 255) */
		__m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, a));
		_mm256_storeu_si256((__m256i *)(out + (size_t)i * 4), _mm256_shuffle_epi8(bytes, interleave));
	}
	return i;
}

/* Eight pixels at a time, lane by lane the same float operations in the same order as the rows below (no fused
 * multiply-add). Without gamma each value is the byte / 255, divided as the table was made (faster here than a
 * gather from it or a multiply in double precision);
 * `alpha_lut` NULL keeps every alpha as it is. Returns the pixels done. */
__attribute__((target("avx2"))) static uint32_t rows_avx2(const uint8_t *in, uint8_t *out, uint32_t width,
							  const float *lut, bool no_gamma, const uint32_t *alpha_lut,
							  const struct matrix4 *m)
{
	uint32_t done;
	if (no_gamma)
		done = alpha_lut ? rows_avx2_for(in, out, width, lut, true, alpha_lut, m)
				 : rows_avx2_for(in, out, width, lut, true, NULL, m);
	else
		done = alpha_lut ? rows_avx2_for(in, out, width, lut, false, alpha_lut, m)
				 : rows_avx2_for(in, out, width, lut, false, NULL, m);
	_mm256_zeroupper();
	return done;
}
#endif

/* The 8-bit rows: what kernel_render computes, with the gamma of each of the 256 values looked up once. */
static void kernel_render_bgra8(void *data, const struct gs_kernel_row8 *row)
{
	struct color_correction *cc = data;
	const uint8_t *in = row->inputs[PARAM_IMAGE];
	uint8_t *out = row->out;
	uint32_t width = row->row.width;
	if (!in) {
		memset(out, 0, (size_t)4 * width);
		return;
	}

	const struct gs_kernel_value *params = row->row.params;
	float gamma = params[PARAM_GAMMA].f;
	if (!cc->byte_ready || cc->byte_gamma != gamma) {
		bool use_gamma = gamma != 0.0f;
		if (use_gamma && (!cc->lut_ready || cc->lut_gamma != gamma))
			build_lut(cc, gamma);
		for (int v = 0; v < 256; v++) {
			float f = gs_unorm8_to_float((uint8_t)v);
			cc->byte_lut[v] = use_gamma ? apply_lut(cc->lut, f) : f;
		}
		cc->byte_gamma = gamma;
		cc->byte_ready = true;
	}
	const float *lut = cc->byte_lut;
	const struct matrix4 *m = &params[PARAM_MATRIX].m;
	float alpha = params[PARAM_ALPHA].f;
	uint32_t i = 0;
	/* The alpha's result depends on the alpha alone: worked out once for each of its 256 values. */
	if (!cc->alpha_ready || cc->alpha_for != alpha) {
		for (int v = 0; v < 256; v++)
			cc->alpha_lut[v] = (uint32_t)gs_float_to_unorm8(clamp01(gs_unorm8_to_float((uint8_t)v) * alpha))
					   << 24;
		cc->alpha_for = alpha;
		cc->alpha_ready = true;
		cc->alpha_kept = true;
		for (int v = 0; v < 256; v++)
			cc->alpha_kept = cc->alpha_kept && cc->alpha_lut[v] == (uint32_t)v << 24;
	}
	const uint32_t *alpha_lut = cc->alpha_lut;

#if defined(HAVE_AVX2_ROWS)
	if (avx2_rows())
		i = rows_avx2(in, out, width, lut, gamma == 0.0f, cc->alpha_kept ? NULL : alpha_lut, m);
#endif

#if defined(__SSE2__)
	/* Four pixels at a time, lane by lane the same float operations in the same order as below; the clamped
	 * value * 255 + 0.5 truncated is gs_float_to_unorm8 of it. */
	const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f),
		     half = _mm_set1_ps(0.5f);
	const float *rows[3] = {&m->x.x, &m->y.x, &m->z.x};
	__m128 k[3][4];
	for (int c = 0; c < 3; c++)
		for (int j = 0; j < 4; j++)
			k[c][j] = _mm_set1_ps(rows[c][j]);
	for (; i + 4 <= width; i += 4) {
		const uint8_t *p = in + i * 4;
		__m128 r = _mm_setr_ps(lut[p[2]], lut[p[6]], lut[p[10]], lut[p[14]]);
		__m128 g = _mm_setr_ps(lut[p[1]], lut[p[5]], lut[p[9]], lut[p[13]]);
		__m128 b = _mm_setr_ps(lut[p[0]], lut[p[4]], lut[p[8]], lut[p[12]]);
		__m128i a = _mm_setr_epi32((int)alpha_lut[p[3]], (int)alpha_lut[p[7]], (int)alpha_lut[p[11]],
					   (int)alpha_lut[p[15]]);
		__m128i ch[3];
		for (int c = 0; c < 3; c++) {
			__m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(r, k[c][0]), _mm_mul_ps(g, k[c][1])),
							 _mm_mul_ps(b, k[c][2])),
					      k[c][3]);
			v = _mm_min_ps(_mm_max_ps(v, zero), one);
			ch[c] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), half));
		}
		/* B G R A bytes of each pixel */
		__m128i px = _mm_or_si128(_mm_or_si128(ch[2], _mm_slli_epi32(ch[1], 8)),
					  _mm_or_si128(_mm_slli_epi32(ch[0], 16), a));
		_mm_storeu_si128((__m128i *)(out + i * 4), px);
	}
#endif
	for (; i < width; i++) {
		const uint8_t *px = in + i * 4; /* B, G, R, A */
		float r = lut[px[2]], g = lut[px[1]], b = lut[px[0]];
		uint8_t *o = out + i * 4;
		o[2] = gs_float_to_unorm8(clamp01(r * m->x.x + g * m->x.y + b * m->x.z + m->x.w));
		o[1] = gs_float_to_unorm8(clamp01(r * m->y.x + g * m->y.y + b * m->y.z + m->y.w));
		o[0] = gs_float_to_unorm8(clamp01(r * m->z.x + g * m->z.y + b * m->z.z + m->z.w));
		o[3] = (uint8_t)(alpha_lut[px[3]] >> 24);
	}
}

/* Every pixel is worked out from its own colour; full alpha stays full under an opacity of 100 %. */
static bool kernel_pixelwise_opaque(void *data, const struct gs_kernel_value *params)
{
	UNUSED_PARAMETER(data);
	return params[PARAM_ALPHA].f >= 1.0f;
}

/* ---- the colour matrix ---- */

/* 3x4 affine colour transforms: out[c] = sum(m[c][k] * in[k]) + m[c][3]. */
typedef float affine_t[3][4];

static void affine_identity(affine_t m)
{
	memset(m, 0, sizeof(affine_t));
	m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

/* dst = a applied after b. */
static void affine_mul(affine_t dst, const affine_t a, const affine_t b)
{
	affine_t r;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 4; j++) {
			float v = j == 3 ? a[i][3] : 0.0f;
			for (int k = 0; k < 3; k++)
				v += a[i][k] * b[k][j];
			r[i][j] = v;
		}
	}
	memcpy(dst, r, sizeof(r));
}

static void build_matrix(zoz_data_t *settings, affine_t out, float *alpha)
{
	float contrast = (float)zoz_data_get_double(settings, "contrast");
	float brightness = (float)zoz_data_get_double(settings, "brightness");
	float saturation = (float)zoz_data_get_double(settings, "saturation");
	float hue = (float)zoz_data_get_double(settings, "hue_shift");
	uint32_t multiply = (uint32_t)zoz_data_get_int(settings, "color_multiply");
	long long opacity = zoz_data_get_int(settings, "opacity");

	affine_t m, step;
	affine_identity(m);

	/* contrast about mid grey, then brightness */
	float scale = 1.0f + contrast;
	if (scale < 0.0f)
		scale = 0.0f;
	affine_identity(step);
	for (int c = 0; c < 3; c++) {
		step[c][c] = scale;
		step[c][3] = 0.5f * (1.0f - scale) + brightness;
	}
	affine_mul(m, step, m);

	/* saturation towards or away from the luma */
	float s = 1.0f + saturation;
	const float luma[3] = {LUMA_R, LUMA_G, LUMA_B};
	for (int c = 0; c < 3; c++) {
		for (int k = 0; k < 3; k++)
			step[c][k] = (1.0f - s) * luma[k] + (c == k ? s : 0.0f);
		step[c][3] = 0.0f;
	}
	affine_mul(m, step, m);

	/* hue: a rotation about the grey axis */
	if (hue != 0.0f) {
		float angle = hue * (float)M_PI / 180.0f;
		float cs = cosf(angle), sn = sinf(angle);
		float k = (1.0f - cs) / 3.0f;
		float q = sqrtf(1.0f / 3.0f) * sn;
		const float rot[3][3] = {
			{cs + k, k - q, k + q},
			{k + q, cs + k, k - q},
			{k - q, k + q, cs + k},
		};
		for (int c = 0; c < 3; c++) {
			for (int j = 0; j < 3; j++)
				step[c][j] = rot[c][j];
			step[c][3] = 0.0f;
		}
		affine_mul(m, step, m);
	}

	/* multiply colour (0xAABBGGRR) */
	affine_identity(step);
	for (int c = 0; c < 3; c++)
		step[c][c] = (float)((multiply >> (8 * c)) & 0xFF) / 255.0f;
	affine_mul(m, step, m);

	memcpy(out, m, sizeof(affine_t));
	float a = (float)(opacity < 0 ? 0 : (opacity > 100 ? 100 : opacity)) / 100.0f;
	*alpha = a * (float)(multiply >> 24) / 255.0f;
}

/* ---- the filter ---- */

static void color_correction_update(void *data, zoz_data_t *settings)
{
	struct color_correction *cc = data;
	affine_t m;
	float alpha;
	build_matrix(settings, m, &alpha);

	pthread_mutex_lock(&cc->mutex);
	cc->gamma = (float)zoz_data_get_double(settings, "gamma");
	vec4_set(&cc->matrix.x, m[0][0], m[0][1], m[0][2], m[0][3]);
	vec4_set(&cc->matrix.y, m[1][0], m[1][1], m[1][2], m[1][3]);
	vec4_set(&cc->matrix.z, m[2][0], m[2][1], m[2][2], m[2][3]);
	vec4_set(&cc->matrix.t, 0.0f, 0.0f, 0.0f, 1.0f);
	cc->alpha = alpha;
	pthread_mutex_unlock(&cc->mutex);
}

static void *color_correction_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct color_correction *cc = bzalloc(sizeof(*cc));
	cc->source = source;
	pthread_mutex_init_value(&cc->mutex);
	color_correction_update(cc, settings);
	return cc;
}

static void color_correction_destroy(void *data)
{
	struct color_correction *cc = data;
	if (cc->effect) {
		zoz_enter_graphics();
		gs_effect_destroy(cc->effect);
		zoz_leave_graphics();
	}
	pthread_mutex_destroy(&cc->mutex);
	bfree(cc);
}

static void color_correction_render(void *data, gs_effect_t *effect)
{
	UNUSED_PARAMETER(effect);
	struct color_correction *cc = data;

	if (!cc->effect) {
		const struct gs_kernel_info info = {
			.name = "color_filter",
			.techniques = kernel_techniques,
			.params = kernel_params,
			.num_params = sizeof(kernel_params) / sizeof(kernel_params[0]),
			.data = cc,
			.render = kernel_render,
			.render_bgra8 = kernel_render_bgra8,
			.pixelwise_opaque = kernel_pixelwise_opaque,
		};
		cc->effect = gs_effect_create_kernel(&info);
	}
	if (!cc->effect) {
		zoz_source_skip_video_filter(cc->source);
		return;
	}

	if (!zoz_source_process_filter_begin(cc->source, GS_RGBA, true))
		return;

	pthread_mutex_lock(&cc->mutex);
	float gamma = cc->gamma;
	struct matrix4 matrix = cc->matrix;
	float alpha = cc->alpha;
	pthread_mutex_unlock(&cc->mutex);

	gs_effect_set_float(gs_effect_get_param_by_name(cc->effect, "gamma"), gamma);
	gs_effect_set_matrix4(gs_effect_get_param_by_name(cc->effect, "color_matrix"), &matrix);
	gs_effect_set_float(gs_effect_get_param_by_name(cc->effect, "alpha"), alpha);
	zoz_source_process_filter_end(cc->source, cc->effect, 0, 0);
}

static void color_correction_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_double(settings, "gamma", 0.0);
	zoz_data_set_default_double(settings, "contrast", 0.0);
	zoz_data_set_default_double(settings, "brightness", 0.0);
	zoz_data_set_default_double(settings, "saturation", 0.0);
	zoz_data_set_default_double(settings, "hue_shift", 0.0);
	zoz_data_set_default_int(settings, "opacity", 100);
	zoz_data_set_default_int(settings, "color_multiply", 0xFFFFFFFF);
}

static zoz_properties_t *color_correction_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_float_slider(props, "gamma", zoz_module_text("Gamma"), -3.0, 3.0, 0.01);
	zoz_properties_add_float_slider(props, "contrast", zoz_module_text("Contrast"), -1.0, 4.0, 0.01);
	zoz_properties_add_float_slider(props, "brightness", zoz_module_text("Brightness"), -1.0, 1.0, 0.0001);
	zoz_properties_add_float_slider(props, "saturation", zoz_module_text("Saturation"), -1.0, 5.0, 0.01);
	zoz_property_t *p =
		zoz_properties_add_float_slider(props, "hue_shift", zoz_module_text("HueShift"), -180.0, 180.0, 0.01);
	zoz_property_float_set_suffix(p, "°");
	p = zoz_properties_add_int_slider(props, "opacity", zoz_module_text("Opacity"), 0, 100, 1);
	zoz_property_int_set_suffix(p, "%");
	zoz_properties_add_color_alpha(props, "color_multiply", zoz_module_text("ColorMultiply"));
	return props;
}

const struct zoz_source_info color_filter_info = {
	.id = "color_filter",
	.type = ZOZ_SOURCE_TYPE_FILTER,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_SRGB,
	.get_name = color_correction_get_name,
	.create = color_correction_create,
	.destroy = color_correction_destroy,
	.update = color_correction_update,
	.get_defaults = color_correction_defaults,
	.get_properties = color_correction_properties,
	.video_render = color_correction_render,
};
