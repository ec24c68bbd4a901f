/*
 * Turns a string and a style into an RGBA picture. text_renderer_draw runs the steps in order:
 * decode to code points, choose a face for each and measure it, break into lines, size the
 * picture, draw coverage into one or two 8-bit planes, and blend those with the colours. Lines are
 * index ranges into the glyph array, so that array must stay unchanged until drawing ends. The
 * renderer keeps the FreeType library, the stroker and the last font set between calls.
 */
#include "text-render.h"
#include "text-font.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"
#include "util/utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_SYNTHESIS_H

#include <math.h>
#include <string.h>

#define TAB_SPACES 4
/* The shear FreeType's synthetic oblique applies (about 12 degrees). */
#define OBLIQUE_SHEAR 0.2126f

/* stroker is null when it could not be made, and fonts is null before the first draw or when no
   font was found. */
struct text_renderer {
	FT_Library library;
	FT_Stroker stroker;
	struct font_set *fonts;
};

struct glyph {
	/* Borrowed from the renderer's font set; null for a newline or when no face opens. */
	const struct font_face *font;
	FT_UInt index;
	uint32_t code_point;
	/* Replaced by the line height in vertical text. */
	int advance;  /* pixels along the line */
	int overhang; /* ink past the advance, horizontal lines only */
};

/* A range of the glyph array. The newline or dropped space that ended the line lies outside it. */
struct line {
	size_t first;
	size_t count;
	int length; /* pixels along the line */
};

/* A coverage plane of the picture. */
struct plane {
	/* One byte per pixel, rows of cx bytes without padding. */
	uint8_t *alpha;
	int cx, cy;
};

struct text_renderer *text_renderer_create(void)
{
	struct text_renderer *r = bzalloc(sizeof(*r));
	if (FT_Init_FreeType(&r->library) != 0) {
		blog(LOG_WARNING, "text: FreeType did not start");
		bfree(r);
		return NULL;
	}
	if (FT_Stroker_New(r->library, &r->stroker) != 0)
		r->stroker = NULL;
	return r;
}

void text_renderer_destroy(struct text_renderer *r)
{
	if (!r)
		return;
	/* The faces must be closed before the library they were opened from. */
	font_set_destroy(r->fonts);
	if (r->stroker)
		FT_Stroker_Done(r->stroker);
	FT_Done_FreeType(r->library);
	bfree(r);
}

/* ---- text to code points ---- */

static void decode_text(const char *text, void *out_da)
{
	DARRAY(uint32_t) *out = out_da;
	size_t len = strlen(text);
	size_t i = 0;
	while (i < len) {
		uint32_t cp;
		size_t n = utf8_decode_char(text + i, len - i, &cp);
		if (!n) {
			cp = 0xFFFD; /* a malformed byte shows as the replacement character */
			n = 1;
		}
		i += n;

		if (cp == '\r') {
			/* A CR before LF is dropped and the LF makes the break on the next pass; a lone CR
			   becomes the break itself. So "a\r\nb" and "a\rb" both give a, newline, b. */
			if (i < len && text[i] == '\n')
				continue;
			cp = '\n';
		}
		if (cp == '\t') {
			uint32_t space = ' ';
			for (int s = 0; s < TAB_SPACES; s++)
				da_push_back(*out, &space);
			continue;
		}
		if (cp < 0x20 && cp != '\n')
			continue;
		da_push_back(*out, &cp);
	}
}

/* ---- glyph loading ---- */

static bool load_glyph(const struct font_face *font, FT_UInt index)
{
	FT_Face face = font->face;
	/* Outlines are preferred because they can be stroked, emboldened and sheared. A face with only
	   bitmaps fails that load and gets a second one that admits colour bitmaps. The result sits in
	   the face's single glyph slot until the next load on that face. */
	if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 && FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0)
		return false;
	if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
		if (font->embolden)
			FT_GlyphSlot_Embolden(face->glyph);
		if (font->oblique)
			FT_GlyphSlot_Oblique(face->glyph);
	}
	return true;
}

struct metrics {
	int ascent;
	int descent;
	int line_height;
};

/* Raises the maxima in m, so the line height suits each face measured. FreeType's sizes are in
   1/64 pixel and are rounded up: 1000 is 15.6 pixels and gives 16. The descender is negative below
   the baseline, hence the sign change. */
static void face_metrics(const struct font_face *font, struct metrics *m)
{
	const FT_Size_Metrics *sm = &font->face->size->metrics;
	int ascent = (int)((sm->ascender + 63) >> 6);
	int descent = (int)((-sm->descender + 63) >> 6);
	int height = (int)((sm->height + 63) >> 6);
	if (ascent > m->ascent)
		m->ascent = ascent;
	if (descent > m->descent)
		m->descent = descent;
	if (height > m->line_height)
		m->line_height = height;
}

/* ---- layout ---- */

static void break_lines(const struct glyph *glyphs, size_t count, int wrap_length, void *lines_da)
{
	DARRAY(struct line) *lines = lines_da;
	struct line line = {0};
	size_t last_space = SIZE_MAX;

	/* Goes one step past the last glyph so the final line is stored too. Zero glyphs therefore
	   still give one empty line. */
	for (size_t i = 0; i <= count; i++) {
		if (i == count || glyphs[i].code_point == '\n') {
			da_push_back(*lines, &line);
			line.first = i + 1;
			line.count = 0;
			line.length = 0;
			last_space = SIZE_MAX;
			continue;
		}

		const struct glyph *g = &glyphs[i];
		/* With a limit of 50 and advances of 10, "abc defg" overflows at "e": the line is cut at
		   the space to "abc", length 30, and "d" starts the next one. A space never triggers a
		   break, so it may hang past the limit. Requiring a non-empty line lets a glyph wider than
		   the limit stand alone instead of breaking forever. */
		if (wrap_length > 0 && line.count && line.length + g->advance > wrap_length && g->code_point != ' ') {
			struct line done = line;
			size_t next;
			if (last_space != SIZE_MAX) {
				/* break at the last space, which is dropped */
				done.count = last_space - line.first;
				next = last_space + 1;
			} else {
				done.count = i - line.first;
				next = i;
			}
			done.length = 0;
			for (size_t k = done.first; k < done.first + done.count; k++)
				done.length += glyphs[k].advance;
			da_push_back(*lines, &done);

			line.first = next;
			line.count = 0;
			line.length = 0;
			last_space = SIZE_MAX;
			/* The glyphs after the dropped space were already passed, so they are counted again
			   into the new line. None of them is a space, so last_space stays unset. */
			for (size_t k = next; k < i; k++) {
				line.count++;
				line.length += glyphs[k].advance;
			}
		}

		if (g->code_point == ' ')
			last_space = i;
		line.count++;
		line.length += g->advance;
	}
}

/* Length of a line with the ink of its last glyph. */
static int line_extent(const struct glyph *glyphs, const struct line *line)
{
	if (!line->count)
		return 0;
	return line->length + glyphs[line->first + line->count - 1].overhang;
}

/* ---- rasterising ---- */

static void blit_bitmap(struct plane *plane, const FT_Bitmap *bitmap, int left, int top)
{
	for (unsigned int row = 0; row < bitmap->rows; row++) {
		int y = top + (int)row;
		if (y < 0 || y >= plane->cy)
			continue;
		const uint8_t *src = bitmap->buffer + (ptrdiff_t)row * bitmap->pitch;
		uint8_t *dst = plane->alpha + (size_t)y * (size_t)plane->cx;
		for (unsigned int col = 0; col < bitmap->width; col++) {
			int x = left + (int)col;
			if (x < 0 || x >= plane->cx)
				continue;
			uint8_t a;
			switch (bitmap->pixel_mode) {
			case FT_PIXEL_MODE_MONO:
				/* One bit per pixel, highest bit first: column 10 is mask 0x20 of byte 1. */
				a = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
				break;
			case FT_PIXEL_MODE_BGRA:
				/* Only the alpha of a colour glyph is used, so it appears as a silhouette in the
				   text colour. */
				a = src[col * 4 + 3];
				break;
			case FT_PIXEL_MODE_GRAY:
				a = src[col];
				break;
			default:
				a = 0;
				break;
			}
			/* Keeps the larger coverage, so the empty part of one glyph's bitmap cannot erase a
			   neighbour it overlaps. */
			if (a > dst[x])
				dst[x] = a;
		}
	}
}

static void blit_glyph(struct plane *plane, FT_Glyph glyph, int x, int y)
{
	if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, NULL, 1) != 0)
		return;
	FT_BitmapGlyph bitmap = (FT_BitmapGlyph)glyph;
	/* top counts upwards from the baseline while rows count downwards: baseline 40 and top 30
	   start at row 10. */
	blit_bitmap(plane, &bitmap->bitmap, x + bitmap->left, y - bitmap->top);
	FT_Done_Glyph(glyph);
}

/* Clips to the plane without shifting the far edge: x -2 and width 5 fill columns 0 to 2. */
static void fill_rect(struct plane *plane, int x, int y, int cx, int cy)
{
	for (int row = y < 0 ? 0 : y; row < y + cy && row < plane->cy; row++)
		for (int col = x < 0 ? 0 : x; col < x + cx && col < plane->cx; col++)
			plane->alpha[(size_t)row * (size_t)plane->cx + (size_t)col] = 255;
}

/* Draws one glyph with its pen at (x, baseline y) into the fill plane and, with a stroker, its border into the
 * outline plane. */
static void draw_glyph(struct text_renderer *r, const struct glyph *g, int x, int y, struct plane *fill,
		       struct plane *outline)
{
	if (!g->font || !load_glyph(g->font, g->index))
		return;
	FT_Glyph glyph;
	if (FT_Get_Glyph(g->font->face->glyph, &glyph) != 0)
		return;

	/* Strokes a copy, because the glyph itself is still needed for the fill. The outside border is
	   the letter's shape grown by the stroker's radius; the fill is later blended over its middle.
	   Bitmap glyphs have no contour and get no outline. */
	if (outline && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
		FT_Glyph border;
		if (FT_Glyph_Copy(glyph, &border) == 0) {
			if (FT_Glyph_StrokeBorder(&border, r->stroker, 0, 1) == 0)
				blit_glyph(outline, border, x, y);
			else
				FT_Done_Glyph(border);
		}
	}
	blit_glyph(fill, glyph, x, y);
}

/* ---- composing ---- */

static inline float channel(uint32_t abgr, int shift)
{
	/* Shift 0 is red, 8 green and 16 blue. The top byte is not used; opacity comes from the
	   style's percentages. */
	return (float)((abgr >> shift) & 0xFF) / 255.0f;
}

/* Straight-alpha "over" of a colour with coverage `a` onto rgba[4]. */
static inline void over(float *rgba, uint32_t abgr, float a)
{
	/* Besides saving work, this keeps out_a above zero for the division below. */
	if (a <= 0.0f)
		return;
	/* White at coverage 0.5 over opaque black gives alpha 0.5 + 1 * 0.5 = 1 and colour 0.5, which
	   to_byte stores as 128. */
	float out_a = a + rgba[3] * (1.0f - a);
	for (int c = 0; c < 3; c++)
		rgba[c] = (channel(abgr, 8 * c) * a + rgba[c] * rgba[3] * (1.0f - a)) / out_a;
	rgba[3] = out_a;
}

static inline uint8_t to_byte(float v)
{
	v = v * 255.0f + 0.5f;
	return (uint8_t)(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

/* Blends each pixel from the back forwards: background, outline, text. Coverage scales the layer's
   opacity, and the result has straight, not premultiplied, alpha. */
static void compose(const struct text_style *style, const struct plane *fill, const struct plane *outline,
		    uint8_t *pixels)
{
	float bk_a = (float)(style->bk_opacity > 100 ? 100 : style->bk_opacity) / 100.0f;
	float text_a = (float)(style->opacity > 100 ? 100 : style->opacity) / 100.0f;
	float outline_a = (float)(style->outline_opacity > 100 ? 100 : style->outline_opacity) / 100.0f;

	size_t count = (size_t)fill->cx * (size_t)fill->cy;
	for (size_t i = 0; i < count; i++) {
		float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
		over(rgba, style->bk_color, bk_a);
		if (outline)
			over(rgba, style->outline_color, outline_a * (float)outline->alpha[i] / 255.0f);
		over(rgba, style->color, text_a * (float)fill->alpha[i] / 255.0f);

		uint8_t *px = pixels + i * 4;
		for (int c = 0; c < 4; c++)
			px[c] = to_byte(rgba[c]);
	}
}

/* ---- drawing ---- */

static int align_offset(int room, int which)
{
	/* which: 0 start, 1 centre, 2 end */
	return which == 1 ? room / 2 : (which == 2 ? room : 0);
}

static uint32_t clamp_size(long long v)
{
	return (uint32_t)(v < 0 ? 0 : (v > TEXT_MAX_SIZE ? TEXT_MAX_SIZE : v));
}

void text_renderer_draw(struct text_renderer *r, const char *text, const struct text_style *style,
			struct text_image *image)
{
	memset(image, 0, sizeof(*image));
	if (!r)
		return;

	uint32_t size = style->size ? style->size : 1;
	bool bold = (style->flags & TEXT_FLAG_BOLD) != 0;
	bool italic = (style->flags & TEXT_FLAG_ITALIC) != 0;
	/* Opening fonts is costly, so the set is kept until the face, style, bold, italic or size
	   changes. Colour or text changes reuse it. */
	if (!font_set_matches(r->fonts, style->face, style->style, bold, italic, size)) {
		font_set_destroy(r->fonts);
		r->fonts = font_set_create(r->library, style->face, style->style, bold, italic, size);
	}

	DARRAY(uint32_t) cps = {0};
	decode_text(text ? text : "", &cps);

	/* glyphs and line metrics */
	struct metrics m = {0};
	/* Measured even if the text has no "A", so the main face sets a minimum line height and the
	   thickness of the decorations. */
	const struct font_face *primary = font_set_face_for(r->fonts, 'A');
	if (primary)
		face_metrics(primary, &m);

	DARRAY(struct glyph) glyphs = {0};
	for (size_t i = 0; i < cps.num; i++) {
		struct glyph g = {0};
		g.code_point = cps.array[i];
		/* A newline keeps an entry with no font and no advance, which break_lines needs to see. */
		if (g.code_point != '\n') {
			g.font = font_set_face_for(r->fonts, g.code_point);
			if (g.font) {
				g.index = FT_Get_Char_Index(g.font->face, g.code_point);
				face_metrics(g.font, &m);
				if (load_glyph(g.font, g.index)) {
					FT_GlyphSlot slot = g.font->face->glyph;
					/* Rounded to the nearest pixel: 650/64 is 10.2 and gives 10. */
					g.advance = (int)((slot->advance.x + 32) >> 6);
					int ink = (int)((slot->metrics.horiBearingX + slot->metrics.width + 63) >> 6);
					/* The shear moves the top of a glyph to the right: an ascent of 40 adds 8.5,
					   rounded up to 9. Without this a slanted last letter would be cut at the
					   picture's edge. */
					if (g.font->oblique)
						ink += (int)ceilf((float)m.ascent * OBLIQUE_SHEAR);
					g.overhang = ink > g.advance ? ink - g.advance : 0;
				}
			}
		}
		da_push_back(glyphs, &g);
	}
	da_free(cps);
	if (m.line_height < m.ascent + m.descent)
		m.line_height = m.ascent + m.descent;
	/* Reached when no face supplied metrics; the line height must stay positive. */
	if (m.line_height <= 0)
		m.line_height = (int)size;

	/* vertical text steps one line height per glyph down its column */
	if (style->vertical) {
		for (size_t i = 0; i < glyphs.num; i++)
			if (glyphs.array[i].code_point != '\n')
				glyphs.array[i].advance = m.line_height;
	}

	bool outlined = style->outline && style->outline_size > 0 && r->stroker;
	/* Room for the outline on each side, half its size rounded up: size 3 reaches 1.5 pixels out
	   and gets 2. */
	int pad = outlined ? (int)(style->outline_size + 1) / 2 : 0;

	int wrap = 0;
	if (style->extents && style->extents_wrap) {
		int room = (int)(style->vertical ? style->extents_cy : style->extents_cx) - 2 * pad;
		/* Not 0, which break_lines takes as no wrapping at all. */
		wrap = room > 0 ? room : 1;
	}
	DARRAY(struct line) lines = {0};
	break_lines(glyphs.array, glyphs.num, wrap, &lines);

	int longest = 0;
	for (size_t i = 0; i < lines.num; i++) {
		int extent = style->vertical ? lines.array[i].length : line_extent(glyphs.array, &lines.array[i]);
		if (extent > longest)
			longest = extent;
	}
	/* Needed because break_lines returns one line even for no glyphs, which would give an empty
	   text a height. */
	bool empty = glyphs.num == 0;
	int block_cx = style->vertical ? (int)lines.num * m.line_height : longest;
	int block_cy = style->vertical ? longest : (int)lines.num * m.line_height;

	uint32_t cx, cy;
	if (style->extents) {
		cx = clamp_size(style->extents_cx);
		cy = clamp_size(style->extents_cy);
	} else if (empty) {
		cx = cy = 0;
	} else {
		cx = clamp_size((long long)block_cx + 2 * pad);
		cy = clamp_size((long long)block_cy + 2 * pad);
	}
	/* No area means no picture: image keeps the null pixels and zero size set at the start. */
	if (!cx || !cy)
		goto done;

	int ox = pad, oy = pad;
	if (style->extents) {
		/* For a box of 300, pad 2 and a block of 100, the room is 196 and centring adds 98, so the
		   block starts at 100. A block larger than its box makes the room negative; centre and end
		   alignment then start outside the picture and the planes clip it. */
		ox += align_offset((int)cx - 2 * pad - block_cx, (int)style->align);
		oy += align_offset((int)cy - 2 * pad - block_cy, (int)style->valign);
	}

	/* Zeroed, because glyphs write only where they have coverage. */
	struct plane fill = {bzalloc((size_t)cx * cy), (int)cx, (int)cy};
	struct plane outline = {outlined ? bzalloc((size_t)cx * cy) : NULL, (int)cx, (int)cy};
	/* The radius is in 1/64 pixel, so size times 32 is half the size in pixels: size 4 gives 128,
	   or 2 pixels. */
	if (outlined)
		FT_Stroker_Set(r->stroker, (FT_Fixed)style->outline_size * 32, FT_STROKER_LINECAP_ROUND,
			       FT_STROKER_LINEJOIN_ROUND, 0);

	/* The thickness is in font units; y_scale turns it into 1/64 pixels, which are rounded up to
	   whole ones. */
	int decoration =
		primary ? (int)((FT_MulFix(primary->face->underline_thickness, primary->face->size->metrics.y_scale) +
				 63) >>
				6)
			: 1;
	if (decoration < 1)
		decoration = 1;

	for (size_t li = 0; li < lines.num; li++) {
		const struct line *line = &lines.array[li];
		if (style->vertical) {
			/* columns run from the right edge leftwards */
			int col_x = ox + block_cx - (int)(li + 1) * m.line_height;
			int y = oy + align_offset(block_cy - line->length, (int)style->valign);
			for (size_t k = line->first; k < line->first + line->count; k++) {
				const struct glyph *g = &glyphs.array[k];
				/* The advance field holds the line height here, so the glyph is loaded again for
				   its real width, which centres it in the column. */
				int width = 0;
				if (g->font && load_glyph(g->font, g->index))
					width = (int)((g->font->face->glyph->advance.x + 32) >> 6);
				draw_glyph(r, g, col_x + (m.line_height - width) / 2, y + m.ascent, &fill,
					   outlined ? &outline : NULL);
				y += g->advance;
			}
			continue;
		}

		/* Places the line within the block, which is as wide as the longest line; ox has already
		   placed the block in the picture. */
		int x = ox + align_offset(longest - line_extent(glyphs.array, line), (int)style->align);
		int baseline = oy + (int)li * m.line_height + m.ascent;
		int start = x;
		for (size_t k = line->first; k < line->first + line->count; k++) {
			const struct glyph *g = &glyphs.array[k];
			draw_glyph(r, g, x, baseline, &fill, outlined ? &outline : NULL);
			x += g->advance;
		}

		int length = x - start;
		if (length > 0 && (style->flags & TEXT_FLAG_UNDERLINE)) {
			/* Centred in the descent: a descent of 10 and a thickness of 2 put the bar 4 pixels
			   below the baseline. */
			int uy = baseline + (m.descent > decoration ? (m.descent - decoration) / 2 : 0);
			fill_rect(&fill, start, uy, length, decoration);
			/* Grown by pad on each side: with pad 2 a bar of 100 by 2 becomes 104 by 6. */
			if (outlined)
				fill_rect(&outline, start - pad, uy - pad, length + 2 * pad, decoration + 2 * pad);
		}
		if (length > 0 && (style->flags & TEXT_FLAG_STRIKEOUT)) {
			/* A third of the ascent above the baseline, less half the bar: ascent 30 and thickness
			   2 give 11 pixels up. */
			int sy = baseline - m.ascent / 3 - decoration / 2;
			fill_rect(&fill, start, sy, length, decoration);
			if (outlined)
				fill_rect(&outline, start - pad, sy - pad, length + 2 * pad, decoration + 2 * pad);
		}
	}

	/* Need not be zeroed, since compose writes each pixel. The caller owns the buffer and frees
	   it. */
	image->pixels = bmalloc((size_t)cx * cy * 4);
	image->cx = cx;
	image->cy = cy;
	compose(style, &fill, outlined ? &outline : NULL, image->pixels);
	bfree(fill.alpha);
	bfree(outline.alpha);

done:
	da_free(lines);
	da_free(glyphs);
}
