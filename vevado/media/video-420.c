#include "media/video-420.h"
#include "media/video-convert.h"
#include "util/bmem.h"

#include <libyuv.h>
#include <string.h>

bool video_420_format(enum video_format format)
{
	return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12;
}

static enum FilterMode filter_mode(enum video_scale_type type)
{
	switch (type) {
	case VIDEO_SCALE_POINT:
		return kFilterNone;
	case VIDEO_SCALE_BILINEAR:
	case VIDEO_SCALE_FAST_BILINEAR:
		return kFilterBilinear;
	default:
		return kFilterBox;
	}
}

bool video_420_scale(const struct video_420 *src, uint8_t *const dst_data[], const uint32_t dst_linesize[],
		     uint32_t dst_width, uint32_t dst_height, enum video_scale_type type)
{
	if (!src || !video_420_format(src->format) || !src->width || !src->height || !dst_width || !dst_height)
		return false;
	enum FilterMode mode = filter_mode(type);
	if (src->format == VIDEO_FORMAT_I420)
		return I420Scale(src->data[0], (int)src->linesize[0], src->data[1], (int)src->linesize[1], src->data[2],
				 (int)src->linesize[2], (int)src->width, (int)src->height, dst_data[0],
				 (int)dst_linesize[0], dst_data[1], (int)dst_linesize[1], dst_data[2],
				 (int)dst_linesize[2], (int)dst_width, (int)dst_height, mode) == 0;
	return NV12Scale(src->data[0], (int)src->linesize[0], src->data[1], (int)src->linesize[1], (int)src->width,
			 (int)src->height, dst_data[0], (int)dst_linesize[0], dst_data[1], (int)dst_linesize[1],
			 (int)dst_width, (int)dst_height, mode) == 0;
}

/* ---- placing a picture inside a frame ---- */

/* One chroma component of a 4:2:0 picture: its plane, the distance between samples (2 in NV12) and between rows. */
struct chroma {
	uint8_t *p;
	uint32_t step, linesize;
};

static struct chroma chroma_of(uint8_t *const data[], const uint32_t linesize[], enum video_format format, int k)
{
	if (format == VIDEO_FORMAT_NV12)
		return (struct chroma){data[1] + k, 2, linesize[1]};
	return (struct chroma){data[1 + k], 1, linesize[1 + k]};
}

static inline uint8_t *sample(const struct chroma *c, int64_t cx, int64_t cy)
{
	return c->p + (size_t)cy * c->linesize + (size_t)cx * c->step;
}

/* Blocks [bx0, bx1) x [by0, by1) of one component: each gets the rounded mean of its four pixels, a pixel inside the
 * picture's rectangle [x, x + w) x [y, y + h) reading the picture's sample, any other the frame's own. */
static void average_blocks(const struct chroma *dst, const struct chroma *src, int64_t x, int64_t y, int64_t w,
			   int64_t h, int64_t bx0, int64_t bx1, int64_t by0, int64_t by1)
{
	for (int64_t by = by0; by < by1; by++) {
		for (int64_t bx = bx0; bx < bx1; bx++) {
			uint8_t *d = sample(dst, bx, by);
			uint32_t sum = 0;
			for (int j = 0; j < 2; j++) {
				int64_t py = by * 2 + j - y;
				for (int i = 0; i < 2; i++) {
					int64_t px = bx * 2 + i - x;
					bool inside = px >= 0 && px < w && py >= 0 && py < h;
					sum += inside ? *sample(src, px >> 1, py >> 1) : *d;
				}
			}
			*d = (uint8_t)((sum + 2) >> 2);
		}
	}
}

/* Chroma rows of a picture whose blocks line up with the frame's: samples copied across, split or merged between
 * the layouts. */
static void copy_chroma_rows(uint8_t *const dst_data[], const uint32_t dst_ls[], enum video_format dst_format,
			     const struct video_420 *src, int64_t dcx, int64_t dcy, int64_t scx, int64_t scy,
			     int64_t count, int64_t rows)
{
	if (count <= 0)
		return;
	for (int64_t r = 0; r < rows; r++) {
		int64_t dy = dcy + r, sy = scy + r;
		if (dst_format == VIDEO_FORMAT_NV12) {
			uint8_t *d = dst_data[1] + (size_t)dy * dst_ls[1] + (size_t)dcx * 2;
			if (src->format == VIDEO_FORMAT_NV12)
				memcpy(d, src->data[1] + (size_t)sy * src->linesize[1] + (size_t)scx * 2,
				       (size_t)count * 2);
			else
				MergeUVPlane(src->data[1] + (size_t)sy * src->linesize[1] + scx, 0,
					     src->data[2] + (size_t)sy * src->linesize[2] + scx, 0, d, 0, (int)count,
					     1);
		} else {
			uint8_t *du = dst_data[1] + (size_t)dy * dst_ls[1] + dcx;
			uint8_t *dv = dst_data[2] + (size_t)dy * dst_ls[2] + dcx;
			if (src->format == VIDEO_FORMAT_NV12) {
				SplitUVPlane(src->data[1] + (size_t)sy * src->linesize[1] + (size_t)scx * 2, 0, du, 0,
					     dv, 0, (int)count, 1);
			} else {
				memcpy(du, src->data[1] + (size_t)sy * src->linesize[1] + scx, (size_t)count);
				memcpy(dv, src->data[2] + (size_t)sy * src->linesize[2] + scx, (size_t)count);
			}
		}
	}
}

bool video_420_place(struct video_frame *frame, enum video_format format, uint32_t width, uint32_t height,
		     const struct video_420 *src, int x, int y)
{
	if (!frame || !src || !video_420_format(format) || !video_420_format(src->format) || (width & 1) ||
	    (height & 1))
		return false;
	int64_t w = src->width, h = src->height;
	int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
	int64_t x1 = (int64_t)x + w < (int64_t)width ? (int64_t)x + w : (int64_t)width;
	int64_t y1 = (int64_t)y + h < (int64_t)height ? (int64_t)y + h : (int64_t)height;
	if (x0 >= x1 || y0 >= y1)
		return true;

	for (int64_t r = y0; r < y1; r++)
		memcpy(frame->data[0] + (size_t)r * frame->linesize[0] + x0,
		       src->data[0] + (size_t)(r - y) * src->linesize[0] + (x0 - x), (size_t)(x1 - x0));

	/* Blocks the picture touches, and within them those it covers whole when its blocks line up with the
	 * frame's (even offset): those take its samples as they are. */
	int64_t bx0 = x0 >> 1, bx1 = (x1 + 1) >> 1, by0 = y0 >> 1, by1 = (y1 + 1) >> 1;
	int64_t fx1 = bx0, fy1 = by0;
	if (!(x & 1) && !(y & 1)) {
		fx1 = x1 >> 1;
		fy1 = y1 >> 1;
		copy_chroma_rows(frame->data, frame->linesize, format, src, bx0, by0, bx0 - x / 2, by0 - y / 2,
				 fx1 - bx0, fy1 - by0);
	}
	uint8_t *const *src_data = (uint8_t *const *)src->data;
	for (int k = 0; k < 2; k++) {
		struct chroma d = chroma_of(frame->data, frame->linesize, format, k);
		struct chroma s = chroma_of(src_data, src->linesize, src->format, k);
		/* the right column beside the copied blocks, then the rows under them */
		average_blocks(&d, &s, x, y, w, h, fx1, bx1, by0, fy1);
		average_blocks(&d, &s, x, y, w, h, bx0, bx1, fy1, by1);
	}
	return true;
}

/* ---- BGRA pictures of another size ---- */

struct video_420_picture {
	struct video_scale_info src;
	uint32_t width, height;
	struct video_frame scaled; /* the frame at the picture's size, when the sizes differ */
	struct video_convert *convert;
};

struct video_420_picture *video_420_picture_create(const struct video_scale_info *src, uint32_t width, uint32_t height)
{
	if (!src || !video_420_format(src->format) || !width || !height || width > 16384 || height > 16384)
		return NULL;
	struct video_scale_info at = *src;
	at.width = width;
	at.height = height;
	struct video_scale_info out = {VIDEO_FORMAT_BGRA, width, height, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	struct video_convert *convert = video_convert_create(&out, &at);
	if (!convert)
		return NULL;

	struct video_420_picture *pic = bzalloc(sizeof(*pic));
	pic->src = *src;
	pic->width = width;
	pic->height = height;
	pic->convert = convert;
	if ((width != src->width || height != src->height) &&
	    !video_frame_init(&pic->scaled, src->format, width, height)) {
		video_420_picture_destroy(pic);
		return NULL;
	}
	return pic;
}

bool video_420_picture_matches(const struct video_420_picture *pic, const struct video_scale_info *src, uint32_t width,
			       uint32_t height)
{
	return pic && src && memcmp(&pic->src, src, sizeof(*src)) == 0 && pic->width == width && pic->height == height;
}

void video_420_picture_run(struct video_420_picture *pic, const struct video_frame *frame, uint8_t *bgra,
			   uint32_t linesize)
{
	if (!pic || !frame || !bgra)
		return;
	const uint8_t *const *in = (const uint8_t *const *)frame->data;
	const uint32_t *in_ls = frame->linesize;
	if (pic->scaled.data[0]) {
		struct video_420 whole = {pic->src.format,
					  pic->src.width,
					  pic->src.height,
					  {frame->data[0], frame->data[1], frame->data[2]},
					  {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
		video_420_scale(&whole, pic->scaled.data, pic->scaled.linesize, pic->width, pic->height,
				VIDEO_SCALE_BILINEAR);
		in = (const uint8_t *const *)pic->scaled.data;
		in_ls = pic->scaled.linesize;
	}
	uint8_t *out[MAX_AV_PLANES] = {bgra};
	uint32_t out_ls[MAX_AV_PLANES] = {linesize};
	video_convert_run(pic->convert, out, out_ls, in, in_ls);
}

void video_420_picture_destroy(struct video_420_picture *pic)
{
	if (!pic)
		return;
	video_frame_free(&pic->scaled);
	video_convert_destroy(pic->convert);
	bfree(pic);
}
