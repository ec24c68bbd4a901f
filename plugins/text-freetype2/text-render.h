#pragma once

/* Lays out and rasterises a text into straight-alpha RGBA pixels: lines (or columns when vertical), optional
 * wrapping inside fixed extents, alignment, underline and strike-out, an outline, and a background. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

/* Largest width or height of a text picture, the largest texture the compositor makes. */
#define TEXT_MAX_SIZE 16384

enum text_align {
	TEXT_ALIGN_LEFT,
	TEXT_ALIGN_CENTER,
	TEXT_ALIGN_RIGHT,
};

enum text_valign {
	TEXT_VALIGN_TOP,
	TEXT_VALIGN_CENTER,
	TEXT_VALIGN_BOTTOM,
};

#define TEXT_FLAG_BOLD (1 << 0)
#define TEXT_FLAG_ITALIC (1 << 1)
#define TEXT_FLAG_UNDERLINE (1 << 2)
#define TEXT_FLAG_STRIKEOUT (1 << 3)

struct text_style {
	const char *face;
	const char *style;
	uint32_t size;  /* pixels per em */
	uint32_t flags; /* TEXT_FLAG_* */

	uint32_t color;   /* 0xAABBGGRR, alpha byte ignored: the opacities decide */
	uint32_t opacity; /* 0-100 */
	bool outline;
	uint32_t outline_size; /* pixels of pen width around the glyphs */
	uint32_t outline_color;
	uint32_t outline_opacity;
	uint32_t bk_color;
	uint32_t bk_opacity;

	bool vertical;
	bool extents; /* fixed size extents_cx x extents_cy */
	uint32_t extents_cx;
	uint32_t extents_cy;
	bool extents_wrap;
	enum text_align align;
	enum text_valign valign;
};

struct text_image {
	uint8_t *pixels; /* cx * cy RGBA rows of cx * 4 bytes, bmalloc'd; NULL for an empty picture */
	uint32_t cx;
	uint32_t cy;
};

struct text_renderer;

/* New renderer with its own FreeType instance (one per text source, used by one thread at a time); caller frees
 * with text_renderer_destroy; NULL when FreeType cannot start. */
struct text_renderer *text_renderer_create(void);
/* Frees the renderer; NULL is allowed. */
void text_renderer_destroy(struct text_renderer *renderer);
/* Draws `text` (UTF-8) into `image` (caller frees `image->pixels` with bfree); an empty text gives an empty
 * picture unless fixed extents give it a size. */
void text_renderer_draw(struct text_renderer *renderer, const char *text, const struct text_style *style,
			struct text_image *image);

VEVADO_EXTERN_C_END
