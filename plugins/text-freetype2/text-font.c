/*
 * Picks font files through fontconfig and opens them with FreeType on demand. font_set_create
 * builds an ordered list, best match first, from what fontconfig reports, without opening a file.
 * font_set_face_for walks that list for a code point, skipping files by charset and loading the
 * others through open_entry. The list does not change after creation, which keeps the font_face
 * pointers it hands out valid until font_set_destroy.
 */
#include "text-font.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/darray.h"

#include <fontconfig/fontconfig.h>
#include <string.h>

/* More fallback faces than this are never needed for one text; it bounds the files one text can open. */
#define MAX_FONTS 48

/* Weight and slant are what fontconfig reports for the file; open_entry compares them with the
   request to decide on synthetic styles. */
struct font_entry {
	char *file;
	int index;
	FcCharSet *charset; /* referenced */
	int weight;
	int slant;
	bool tried; /* FT_New_Face attempted */
	struct font_face face;
};

struct font_set {
	FT_Library library;
	char *family;
	char *style;
	bool bold;
	bool italic;
	uint32_t pixel_size;
	DARRAY(struct font_entry) fonts;
};

/* Null equals empty, in line with font_set_create, which stores "" for a null name. */
static bool same_text(const char *a, const char *b)
{
	return strcmp(a ? a : "", b ? b : "") == 0;
}

/* False for a null set, so after a failed font_set_create the next draw tries again. */
bool font_set_matches(const struct font_set *set, const char *family, const char *style, bool bold, bool italic,
		      uint32_t pixel_size)
{
	return set && same_text(set->family, family) && same_text(set->style, style) && set->bold == bold &&
	       set->italic == italic && set->pixel_size == pixel_size;
}

/* Lists a file once, at its first position; otherwise the best match would be repeated when the
   sorted list offers it again. A pattern without a file name is ignored. */
static void add_entry(struct font_set *set, FcPattern *font)
{
	FcChar8 *file = NULL;
	if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
		return;
	for (size_t i = 0; i < set->fonts.num; i++) {
		if (strcmp(set->fonts.array[i].file, (const char *)file) == 0)
			return;
	}

	struct font_entry entry = {0};
	entry.file = bstrdup((const char *)file);
	if (FcPatternGetInteger(font, FC_INDEX, 0, &entry.index) != FcResultMatch)
		entry.index = 0;
	if (FcPatternGetInteger(font, FC_WEIGHT, 0, &entry.weight) != FcResultMatch)
		entry.weight = FC_WEIGHT_REGULAR;
	if (FcPatternGetInteger(font, FC_SLANT, 0, &entry.slant) != FcResultMatch)
		entry.slant = FC_SLANT_ROMAN;
	FcCharSet *charset = NULL;
	/* The copy takes a reference, so the charset outlives the pattern it came from. */
	if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
		entry.charset = FcCharSetCopy(charset);
	da_push_back(set->fonts, &entry);
}

struct font_set *font_set_create(FT_Library library, const char *family, const char *style, bool bold, bool italic,
				 uint32_t pixel_size)
{
	if (!FcInit())
		return NULL;

	FcPattern *pattern = FcPatternCreate();
	if (family && *family)
		FcPatternAddString(pattern, FC_FAMILY, (const FcChar8 *)family);
	if (style && *style)
		FcPatternAddString(pattern, FC_STYLE, (const FcChar8 *)style);
	FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
	FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
	FcPatternAddDouble(pattern, FC_PIXEL_SIZE, (double)pixel_size);
	FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
	/* Matching expects the configuration's rules first and then defaults for whatever is still
	   unset. */
	FcConfigSubstitute(NULL, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);

	struct font_set *set = bzalloc(sizeof(*set));
	set->library = library;
	set->family = bstrdup(family ? family : "");
	set->style = bstrdup(style ? style : "");
	set->bold = bold;
	set->italic = italic;
	set->pixel_size = pixel_size;

	FcResult result;
	/* Added first, so it is tried before the sorted fallbacks. */
	FcPattern *best = FcFontMatch(NULL, pattern, &result);
	if (best) {
		add_entry(set, best);
		FcPatternDestroy(best);
	}
	/* FcTrue trims fonts that add no characters beyond those earlier in the list. */
	FcFontSet *sorted = FcFontSort(NULL, pattern, FcTrue, NULL, &result);
	for (int i = 0; sorted && i < sorted->nfont && set->fonts.num < MAX_FONTS; i++)
		add_entry(set, sorted->fonts[i]);
	if (sorted)
		FcFontSetDestroy(sorted);
	FcPatternDestroy(pattern);

	if (!set->fonts.num) {
		blog(LOG_WARNING, "text: no font found for '%s'", family ? family : "");
		font_set_destroy(set);
		return NULL;
	}
	return set;
}

void font_set_destroy(struct font_set *set)
{
	if (!set)
		return;
	for (size_t i = 0; i < set->fonts.num; i++) {
		struct font_entry *entry = &set->fonts.array[i];
		if (entry->face.face)
			FT_Done_Face(entry->face.face);
		if (entry->charset)
			FcCharSetDestroy(entry->charset);
		bfree(entry->file);
	}
	da_free(set->fonts);
	bfree(set->family);
	bfree(set->style);
	bfree(set);
}

static const struct font_face *open_entry(struct font_set *set, struct font_entry *entry)
{
	/* Marked before the attempt, so a file that fails is opened and logged once and then passed
	   over. */
	if (!entry->tried) {
		entry->tried = true;
		FT_Face face = NULL;
		if (FT_New_Face(set->library, entry->file, entry->index, &face) == 0) {
			/* A bitmap-only face refuses sizes it has no strike for; its first strike is used
			   instead, at that strike's own size. */
			if (FT_Set_Pixel_Sizes(face, 0, set->pixel_size) != 0 && face->num_fixed_sizes > 0)
				FT_Select_Size(face, 0);
			FT_Select_Charmap(face, FT_ENCODING_UNICODE);
			entry->face.face = face;
			/* Synthesised only where the file lacks the style: a bold request met by a regular
			   weight is emboldened, one met by demibold or heavier is not. */
			entry->face.embolden = set->bold && entry->weight < FC_WEIGHT_DEMIBOLD;
			entry->face.oblique = set->italic && entry->slant == FC_SLANT_ROMAN;
		} else {
			blog(LOG_WARNING, "text: cannot open font file '%s'", entry->file);
		}
	}
	return entry->face.face ? &entry->face : NULL;
}

const struct font_face *font_set_face_for(struct font_set *set, uint32_t code_point)
{
	if (!set)
		return NULL;
	for (size_t i = 0; i < set->fonts.num; i++) {
		struct font_entry *entry = &set->fonts.array[i];
		/* Rules a file out without opening it. An entry with no charset is opened and asked
		   directly. */
		if (entry->charset && !FcCharSetHasChar(entry->charset, code_point))
			continue;
		const struct font_face *face = open_entry(set, entry);
		/* Index 0 is the missing glyph, so the face's own character map has the last word over the
		   charset. */
		if (face && FT_Get_Char_Index(face->face, code_point))
			return face;
	}
	/* Nothing has the glyph: the first face draws its "missing glyph" box. */
	for (size_t i = 0; i < set->fonts.num; i++) {
		const struct font_face *face = open_entry(set, &set->fonts.array[i]);
		if (face)
			return face;
	}
	return NULL;
}
