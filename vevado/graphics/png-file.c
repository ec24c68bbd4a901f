/* PNG reading and writing on zlib: every colour type and bit depth, interlaced or not, in; 8-bit RGBA out. */

#include "graphics/graphics-internal.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

/* Limit per side. It keeps the RGBA buffer within 16384 * 16384 * 4 bytes, 1 GiB, and the size
   arithmetic below within range. */
#define PNG_MAX_SIZE 16384
#define PNG_MAX_FILE (256u * 1024u * 1024u)

static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

static inline uint32_t be32(const uint8_t *p)
{
	/* Widening before the shift matters: a byte of 0x80 or more shifted left by 24 would overflow
	   a signed int. */
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)(v >> 24);
	p[1] = (uint8_t)(v >> 16);
	p[2] = (uint8_t)(v >> 8);
	p[3] = (uint8_t)v;
}

/* Reads until fread returns nothing, doubling the buffer from 64 KiB, so the length need not be
   known beforehand. The caller owns the result and frees it with bfree. An empty file gives a
   buffer with size 0, which decode rejects. */
static uint8_t *read_file(const char *path, size_t *size)
{
	FILE *f = os_fopen(path, "rb");
	if (!f)
		return NULL;
	uint8_t *data = NULL;
	size_t len = 0, cap = 0;
	for (;;) {
		if (len == cap) {
			/* The buffer is full at the limit, so reading stops here instead of doubling again. */
			if (cap >= PNG_MAX_FILE) {
				bfree(data);
				fclose(f);
				return NULL;
			}
			cap = cap ? cap * 2 : 65536;
			data = brealloc(data, cap);
		}
		size_t n = fread(data + len, 1, cap - len, f);
		len += n;
		if (n == 0)
			break;
	}
	fclose(f);
	*size = len;
	return data;
}

/* Header fields plus the palette and transparency data gathered while decode walks the chunks;
   emit_row reads it for every pixel. Palette entries are RGBA. */
struct png_info {
	uint32_t width, height;
	int depth, color_type, interlace;
	int channels;
	uint8_t palette[256][4];
	int palette_size;
	bool has_trns;
	/* Kept at the image's own sample depth, because emit_row compares it with samples before they
	   are scaled to 8 bits. */
	uint16_t trns[3]; /* grey or RGB key */
};

static int channels_of(int color_type)
{
	/* Grey, RGB, palette index, grey with alpha, and RGBA. The 0 for other values is what makes
	   parse_ihdr refuse them. */
	switch (color_type) {
	case 0:
		return 1;
	case 2:
		return 3;
	case 3:
		return 1;
	case 4:
		return 2;
	case 6:
		return 4;
	default:
		return 0;
	}
}

static inline uint8_t paeth(int a, int b, int c)
{
	/* Picks whichever of left, above and upper-left lies closest to a + b - c. Ties must go to a,
	   then b, as in the encoder, or the pixels drift. For a = 10, b = 20, c = 15 the estimate is
	   15, so c wins. */
	int p = a + b - c;
	int pa = p > a ? p - a : a - p;
	int pb = p > b ? p - b : b - p;
	int pc = p > c ? p - c : c - p;
	if (pa <= pb && pa <= pc)
		return (uint8_t)a;
	return (uint8_t)(pb <= pc ? b : c);
}

/* Undoes the row filters of one (sub-)image in place; false on an unknown filter type. */
static bool unfilter(uint8_t *data, uint32_t rows, size_t rowbytes, size_t bpp)
{
	/* A null prev stands for a row of zeros above the first one. decode calls this once per pass,
	   so an interlace pass does not predict from the one before it. */
	uint8_t *prev = NULL;
	for (uint32_t y = 0; y < rows; y++) {
		uint8_t *row = data + y * (rowbytes + 1);
		uint8_t type = row[0];
		uint8_t *cur = row + 1;
		for (size_t i = 0; i < rowbytes; i++) {
			/* Works in place from left to right, so cur[i - bpp] and the row above already hold
			   restored bytes, as the filters require. The first bpp bytes have no left neighbour
			   and use 0. */
			int a = i >= bpp ? cur[i - bpp] : 0;
			int b = prev ? prev[i] : 0;
			int c = prev && i >= bpp ? prev[i - bpp] : 0;
			switch (type) {
			case 0:
				break;
			case 1:
				cur[i] = (uint8_t)(cur[i] + a);
				break;
			case 2:
				cur[i] = (uint8_t)(cur[i] + b);
				break;
			case 3:
				/* The sum is formed in int, so 200 and 100 average to 150 without wrapping; only
				   the final addition is taken modulo 256. */
				cur[i] = (uint8_t)(cur[i] + ((a + b) >> 1));
				break;
			case 4:
				cur[i] = (uint8_t)(cur[i] + paeth(a, b, c));
				break;
			default:
				return false;
			}
		}
		prev = cur;
	}
	return true;
}

static uint16_t sample_at(const uint8_t *row, uint32_t index, int depth)
{
	switch (depth) {
	case 16:
		return (uint16_t)((row[index * 2] << 8) | row[index * 2 + 1]);
	case 8:
		return row[index];
	default: {
		/* Depths 1, 2 and 4 pack samples from the high bit down. At depth 2, index 5 starts at bit
		   10: byte 1, shift 8 - 2 - 2 = 4, mask 3. */
		uint32_t bit = index * (uint32_t)depth;
		int shift = 8 - depth - (int)(bit & 7);
		return (uint16_t)((row[bit >> 3] >> shift) & ((1 << depth) - 1));
	}
	}
}

static inline uint8_t to8(uint16_t v, int depth)
{
	switch (depth) {
	case 16:
		return (uint8_t)(v >> 8);
	case 8:
		return (uint8_t)v;
	default:
		/* Stretches the range so the largest sample becomes 255: at depth 2 the value 2 gives 2 *
		   255 / 3 = 170. */
		return (uint8_t)(v * 255 / ((1 << depth) - 1));
	}
}

/* Writes the pixels of one decoded row into the RGBA output. */
static void emit_row(const struct png_info *info, const uint8_t *row, uint32_t count, uint8_t *out, size_t out_step)
{
	/* out_step is the distance in bytes between output pixels: 4 for plain rows, more for
	   interlace passes, which leave gaps for other passes to fill. */
	for (uint32_t i = 0; i < count; i++, out += out_step) {
		uint32_t base = i * (uint32_t)info->channels;
		uint16_t s0 = sample_at(row, base, info->depth);
		switch (info->color_type) {
		case 0: {
			uint8_t v = to8(s0, info->depth);
			out[0] = out[1] = out[2] = v;
			out[3] = info->has_trns && s0 == info->trns[0] ? 0 : 255;
			break;
		}
		case 2: {
			uint16_t s1 = sample_at(row, base + 1, info->depth), s2 = sample_at(row, base + 2, info->depth);
			out[0] = to8(s0, info->depth);
			out[1] = to8(s1, info->depth);
			out[2] = to8(s2, info->depth);
			out[3] = info->has_trns && s0 == info->trns[0] && s1 == info->trns[1] && s2 == info->trns[2]
					 ? 0
					 : 255;
			break;
		}
		case 3:
			/* s0 is an unscaled palette index here. One past the palette's end becomes transparent
			   black rather than reading an undefined entry. */
			if (s0 < info->palette_size)
				memcpy(out, info->palette[s0], 4);
			else
				memset(out, 0, 4);
			break;
		case 4:
			out[0] = out[1] = out[2] = to8(s0, info->depth);
			out[3] = to8(sample_at(row, base + 1, info->depth), info->depth);
			break;
		default:
			for (int c = 0; c < 4; c++)
				out[c] = to8(sample_at(row, base + (uint32_t)c, info->depth), info->depth);
			break;
		}
	}
}

static bool parse_ihdr(struct png_info *info, const uint8_t *p, uint32_t len)
{
	if (len != 13)
		return false;
	info->width = be32(p);
	info->height = be32(p + 4);
	info->depth = p[8];
	info->color_type = p[9];
	info->interlace = p[12];
	info->channels = channels_of(info->color_type);
	/* Bytes 10 and 11 are the compression and filter methods, for which PNG defines only 0. */
	if (!info->channels || p[10] != 0 || p[11] != 0 || info->interlace > 1)
		return false;
	if (!info->width || !info->height || info->width > PNG_MAX_SIZE || info->height > PNG_MAX_SIZE)
		return false;
	/* Depths below 8 are accepted only for one-channel types, so sample_at never has to split a
	   multi-channel pixel within a byte. */
	int d = info->depth;
	switch (info->color_type) {
	case 0:
		return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
	case 3:
		return d == 1 || d == 2 || d == 4 || d == 8;
	default:
		return d == 8 || d == 16;
	}
}

static const uint32_t adam7[7][4] = {
	/* x0, y0, dx, dy */
	{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

static uint8_t *decode(const uint8_t *file, size_t size, uint32_t *out_w, uint32_t *out_h)
{
	if (size < 8 || memcmp(file, png_signature, 8) != 0)
		return NULL;

	struct png_info info;
	memset(&info, 0, sizeof(info));
	bool have_header = false;
	uint8_t *idat = NULL;
	size_t idat_len = 0;
	size_t pos = 8;
	bool ended = false;

	/* Each chunk has 12 bytes around its data: length, type and CRC. This test also keeps the
	   subtraction in the length check from wrapping. */
	while (pos + 12 <= size) {
		uint32_t len = be32(file + pos);
		const uint8_t *type = file + pos + 4;
		const uint8_t *data = file + pos + 8;
		if (len > size - pos - 12)
			break;
		if (!memcmp(type, "IHDR", 4)) {
			if (!parse_ihdr(&info, data, len))
				goto fail;
			have_header = true;
		} else if (!memcmp(type, "PLTE", 4)) {
			if (len % 3 || len > 768)
				goto fail;
			info.palette_size = (int)(len / 3);
			for (int i = 0; i < info.palette_size; i++) {
				memcpy(info.palette[i], data + i * 3, 3);
				/* Entries start opaque; a tRNS chunk that follows may list fewer alphas than there
				   are colours, and the rest stay 255. */
				info.palette[i][3] = 255;
			}
		} else if (!memcmp(type, "tRNS", 4)) {
			if (info.color_type == 3) {
				for (uint32_t i = 0; i < len && i < 256; i++)
					info.palette[i][3] = data[i];
			} else if (info.color_type == 0 && len >= 2) {
				info.has_trns = true;
				info.trns[0] = (uint16_t)((data[0] << 8) | data[1]);
			} else if (info.color_type == 2 && len >= 6) {
				info.has_trns = true;
				for (int c = 0; c < 3; c++)
					info.trns[c] = (uint16_t)((data[c * 2] << 8) | data[c * 2 + 1]);
			}
		} else if (!memcmp(type, "IDAT", 4)) {
			/* Image data may be split over several IDAT chunks that form one zlib stream, so they
			   are joined before inflating. */
			idat = brealloc(idat, idat_len + len + 1);
			memcpy(idat + idat_len, data, len);
			idat_len += len;
		} else if (!memcmp(type, "IEND", 4)) {
			ended = true;
			break;
		}
		pos += 12 + (size_t)len;
	}
	if (!have_header || !idat_len || !ended)
		goto fail;
	if (info.color_type == 3 && !info.palette_size)
		goto fail;

	/* Size of the filtered data: one filter byte per row of every pass. */
	size_t bits_pp = (size_t)info.depth * (size_t)info.channels;
	/* Rounded up to at least 1, since the filters work on whole bytes even when several pixels
	   share one. */
	size_t bpp = (bits_pp + 7) / 8;
	size_t raw_len = 0;
	uint32_t pw[7], ph[7];
	int passes = info.interlace ? 7 : 1;
	for (int p = 0; p < passes; p++) {
		if (info.interlace) {
			/* Rounds up the columns a pass touches. For width 5, the pass starting at 4 with step
			   8 gets (5 - 4 + 7) / 8 = 1. The comparison avoids unsigned wraparound when the image
			   ends before the pass begins. */
			pw[p] = info.width > adam7[p][0] ? (info.width - adam7[p][0] + adam7[p][2] - 1) / adam7[p][2]
							 : 0;
			ph[p] = info.height > adam7[p][1] ? (info.height - adam7[p][1] + adam7[p][3] - 1) / adam7[p][3]
							  : 0;
		} else {
			pw[p] = info.width;
			ph[p] = info.height;
		}
		/* Empty passes have no filter bytes either. A row of three 1-bit pixels takes one data
		   byte plus the filter byte. */
		if (pw[p] && ph[p])
			raw_len += ((pw[p] * bits_pp + 7) / 8 + 1) * ph[p];
	}

	uint8_t *raw = bmalloc(raw_len ? raw_len : 1);
	uLongf dest_len = (uLongf)raw_len;
	int zret = uncompress(raw, &dest_len, idat, (uLong)idat_len);
	bfree(idat);
	idat = NULL;
	/* A stream with more output than the image needs ends in Z_BUF_ERROR with the buffer full, so
	   that code may pass. Z_OK with fewer bytes than raw_len is refused. */
	if ((zret != Z_OK && zret != Z_BUF_ERROR) || dest_len != raw_len) {
		bfree(raw);
		return NULL;
	}

	uint8_t *rgba = bzalloc((size_t)info.width * info.height * 4);
	size_t off = 0;
	for (int p = 0; p < passes; p++) {
		if (!pw[p] || !ph[p])
			continue;
		size_t rowbytes = (pw[p] * bits_pp + 7) / 8;
		if (!unfilter(raw + off, ph[p], rowbytes, bpp)) {
			bfree(raw);
			bfree(rgba);
			return NULL;
		}
		for (uint32_t y = 0; y < ph[p]; y++) {
			const uint8_t *row = raw + off + y * (rowbytes + 1) + 1;
			/* Pass index 3 starts at column 2 with steps of 4, so its row 1 goes to output row 4
			   and its pixels lie 16 bytes apart. */
			uint32_t oy = info.interlace ? adam7[p][1] + y * adam7[p][3] : y;
			uint32_t ox = info.interlace ? adam7[p][0] : 0;
			size_t step = info.interlace ? (size_t)adam7[p][2] * 4 : 4;
			emit_row(&info, row, pw[p], rgba + ((size_t)oy * info.width + ox) * 4, step);
		}
		off += (rowbytes + 1) * ph[p];
	}
	bfree(raw);
	*out_w = info.width;
	*out_h = info.height;
	return rgba;

/* Jumps here happen before raw or rgba exist, so idat is all there is to release; later failures
   free their own buffers. */
fail:
	bfree(idat);
	return NULL;
}

/* Returns tightly packed RGBA that the caller must release, or NULL. width and height are written
   only on success. */
uint8_t *gs_png_load(const char *path, uint32_t *width, uint32_t *height)
{
	if (!path || !width || !height)
		return NULL;
	size_t size = 0;
	uint8_t *file = read_file(path, &size);
	if (!file)
		return NULL;
	uint8_t *rgba = decode(file, size, width, height);
	bfree(file);
	return rgba;
}

static bool write_chunk(FILE *f, const char *type, const uint8_t *data, uint32_t len)
{
	uint8_t hdr[8];
	put_be32(hdr, len);
	memcpy(hdr + 4, type, 4);
	/* The CRC covers type and data but not the length. An empty chunk skips the second call, since
	   crc32 with a null buffer would restart the checksum. */
	uLong crc = crc32(0L, hdr + 4, 4);
	if (len)
		crc = crc32(crc, data, len);
	uint8_t tail[4];
	put_be32(tail, (uint32_t)crc);
	return fwrite(hdr, 1, 8, f) == 8 && (!len || fwrite(data, 1, len, f) == len) && fwrite(tail, 1, 4, f) == 4;
}

bool gs_png_save(const char *path, const uint8_t *rgba, uint32_t width, uint32_t height, uint32_t linesize)
{
	/* The width limit is tested first, so width * 4 cannot overflow. linesize may exceed it when
	   rows are padded. */
	if (!path || !rgba || !width || !height || width > PNG_MAX_SIZE || height > PNG_MAX_SIZE ||
	    linesize < width * 4)
		return false;

	/* Filter "sub" on every row: cheap and good enough for test images and screenshots. */
	size_t rowbytes = (size_t)width * 4;
	size_t raw_len = (rowbytes + 1) * height;
	uint8_t *raw = bmalloc(raw_len);
	for (uint32_t y = 0; y < height; y++) {
		uint8_t *dst = raw + y * (rowbytes + 1);
		const uint8_t *src = rgba + (size_t)y * linesize;
		dst[0] = 1;
		/* Differences are taken from the source, not from filtered output. With 250 at left, 10 is
		   stored as 16, and unfilter gets back 250 + 16 = 10 modulo 256. */
		for (size_t i = 0; i < rowbytes; i++)
			dst[1 + i] = (uint8_t)(src[i] - (i >= 4 ? src[i - 4] : 0));
	}
	uLongf zlen = compressBound((uLong)raw_len);
	uint8_t *z = bmalloc(zlen);
	bool ok = compress2(z, &zlen, raw, (uLong)raw_len, 6) == Z_OK;
	bfree(raw);

	FILE *f = ok ? os_fopen(path, "wb") : NULL;
	if (f) {
		uint8_t ihdr[13];
		put_be32(ihdr, width);
		put_be32(ihdr + 4, height);
		/* Bit depth 8, colour type 6 (RGBA), and zero for compression, filter method and
		   interlace. */
		ihdr[8] = 8;
		ihdr[9] = 6;
		ihdr[10] = ihdr[11] = ihdr[12] = 0;
		ok = fwrite(png_signature, 1, 8, f) == 8 && write_chunk(f, "IHDR", ihdr, 13) &&
		     write_chunk(f, "IDAT", z, (uint32_t)zlen) && write_chunk(f, "IEND", NULL, 0);
		/* fclose comes first so the file is closed even after a failed write, and an error while
		   flushing counts as failure. The incomplete file is then removed. */
		ok = fclose(f) == 0 && ok;
		if (!ok)
			os_unlink(path);
	} else {
		ok = false;
	}
	bfree(z);
	return ok;
}
