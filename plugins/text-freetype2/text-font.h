#pragma once

/* The fonts a text is drawn with: the face fontconfig picks for a family, style and weight, followed by the
 * faces it offers for glyphs the first one lacks (Hangul, CJK, symbols ...). Faces are opened on first use. */

#include "util/c99defs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

VEVADO_EXTERN_C_BEGIN

struct font_set;

struct font_face {
	FT_Face face;
	bool embolden; /* bold asked for, the face is not bold */
	bool oblique;  /* italic asked for, the face is upright */
};

/* Matches `family` (and `style` when not empty) at `pixel_size`; new set the caller frees with font_set_destroy,
 * NULL when fontconfig knows no font at all. `library` must outlive the set. */
struct font_set *font_set_create(FT_Library library, const char *family, const char *style, bool bold, bool italic,
				 uint32_t pixel_size);
/* Frees the set and its faces; NULL is allowed. */
void font_set_destroy(struct font_set *set);
/* The first face of the set that has `code_point`, else the first face that opens; borrowed, NULL when none
 * opens. */
const struct font_face *font_set_face_for(struct font_set *set, uint32_t code_point);
/* Whether the set was made for these arguments. */
bool font_set_matches(const struct font_set *set, const char *family, const char *style, bool bold, bool italic,
		      uint32_t pixel_size);

VEVADO_EXTERN_C_END
