/*
 * Converts hotkey codes to and from stable identifier names, and builds the readable text for a
 * key or a key combination. The identifiers come from a constant table generated from the key list
 * and need no locking. Readable text starts from built-in English wording, which callers can
 * override through two arrays of heap strings guarded by one mutex. The setters fill those arrays,
 * and the text builders consult them under the same lock, falling back to the built-in wording
 * where a slot is NULL. Overrides therefore affect only text built after they are set.
 */
#include "zoz-hotkey.h"
#include "core/hotkeys-internal.h"
#include "util/bmem.h"
#include "util/dstr.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* ---- stored names ---- */

static const char *const key_names[ZOZ_KEY_LAST_VALUE] = {
#define ZOZ_HOTKEY(key) [key] = #key,
#include "zoz-hotkeys.h"
#undef ZOZ_HOTKEY
};

/* Out-of-range codes and codes without a table entry both yield the name of ZOZ_KEY_NONE. The
   result points into constant data, so the caller must not free it. */
const char *zoz_key_to_name(zoz_key_t key)
{
	/* The unsigned cast turns a negative code into a huge value, so one comparison rejects both
	   ends of the range before the table is indexed. */
	if ((unsigned)key >= ZOZ_KEY_LAST_VALUE || !key_names[key])
		return key_names[ZOZ_KEY_NONE];
	return key_names[key];
}

/* Linear, case-sensitive search through the same table zoz_key_to_name reads. NULL and unknown
   names give ZOZ_KEY_NONE. */
zoz_key_t zoz_key_from_name(const char *name)
{
	if (!name)
		return ZOZ_KEY_NONE;
	for (int key = 0; key < ZOZ_KEY_LAST_VALUE; key++) {
		/* Codes that the key list does not define leave NULL gaps in the table, which must not
		   reach strcmp. */
		if (key_names[key] && strcmp(key_names[key], name) == 0)
			return (zoz_key_t)key;
	}
	return ZOZ_KEY_NONE;
}

/* ---- translations ---- */

#define TRANSLATION_FIELDS (sizeof(struct zoz_hotkeys_translations) / sizeof(const char *))

/* The order must match the member order of struct zoz_hotkeys_translations, because the setter
   copies members to slots by index. New entries go before F_COUNT, which sizes the translations
   array. */
enum field {
	F_INSERT,
	F_DEL,
	F_HOME,
	F_END,
	F_PAGE_UP,
	F_PAGE_DOWN,
	F_NUM_LOCK,
	F_SCROLL_LOCK,
	F_CAPS_LOCK,
	F_BACKSPACE,
	F_TAB,
	F_PRINT,
	F_PAUSE,
	F_LEFT,
	F_RIGHT,
	F_UP,
	F_DOWN,
	F_SHIFT,
	F_ALT,
	F_CONTROL,
	F_META,
	F_MENU,
	F_SPACE,
	F_NUMPAD_NUM,
	F_NUMPAD_DIVIDE,
	F_NUMPAD_MULTIPLY,
	F_NUMPAD_SUBTRACT,
	F_NUMPAD_PLUS,
	F_NUMPAD_DECIMAL,
	F_APPLE_KEYPAD_NUM,
	F_APPLE_KEYPAD_DIVIDE,
	F_APPLE_KEYPAD_MULTIPLY,
	F_APPLE_KEYPAD_SUBTRACT,
	F_APPLE_KEYPAD_PLUS,
	F_APPLE_KEYPAD_DECIMAL,
	F_APPLE_KEYPAD_EQUAL,
	F_MOUSE_NUM,
	F_ESCAPE,
	F_COUNT,
	F_NONE = -1,
};

/* Catches a member added on one side only. It compares counts, so two swapped entries would still
   compile and exchange their texts. */
_Static_assert(F_COUNT == TRANSLATION_FIELDS, "field list follows struct zoz_hotkeys_translations");

/* Positional, so the order has to follow the values of enum zoz_hotkey_text. The %1 marker is
   handed out unreplaced by zoz_hotkeys_get_text. */
static const char *const description_defaults[ZOZ_HOTKEY_TEXT_COUNT] = {
	"Mute", "Unmute", "Push-to-mute", "Push-to-talk", "Show '%1'", "Hide '%1'",
};

/* Guards translations and descriptions, including the strings they point to. The static helpers
   below expect it to be held already and do not lock it themselves. */
static pthread_mutex_t names_mutex = PTHREAD_MUTEX_INITIALIZER;
static char *translations[F_COUNT];
static char *descriptions[ZOZ_HOTKEY_TEXT_COUNT];

/* Stores a private copy, so the caller keeps ownership of text. NULL and "" both clear the slot,
   which brings the built-in wording back. The old string is freed first, so text must not point
   into it. */
static void replace_text(char **slot, const char *text)
{
	bfree(*slot);
	*slot = text && *text ? bstrdup(text) : NULL;
}

/* Replaces the whole set: a member that is NULL, empty or beyond size resets its slot to the
   built-in text. With 8-byte pointers, a size of 16 supplies only the first two members and clears
   all the others. A NULL t changes nothing. */
void zoz_hotkeys_set_translations_s(struct zoz_hotkeys_translations *t, size_t size)
{
	struct zoz_hotkeys_translations copy;
	/* Views the struct as an array of string pointers, which requires every member to be a const
	   char *. */
	const char *const *fields = (const char *const *)&copy;

	if (!t)
		return;
	/* callers built against a shorter struct give fewer fields; longer ones more */
	memset(&copy, 0, sizeof(copy));
	memcpy(&copy, t, size < sizeof(copy) ? size : sizeof(copy));

	pthread_mutex_lock(&names_mutex);
	for (size_t i = 0; i < F_COUNT; i++)
		replace_text(&translations[i], fields[i]);
	pthread_mutex_unlock(&names_mutex);
}

/* All four texts are replaced on each call, so passing NULL for one restores its default rather
   than keeping the earlier override. */
void zoz_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute, const char *push_to_mute,
						const char *push_to_talk)
{
	pthread_mutex_lock(&names_mutex);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_MUTE], mute);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_UNMUTE], unmute);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_PUSH_TO_MUTE], push_to_mute);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_PUSH_TO_TALK], push_to_talk);
	pthread_mutex_unlock(&names_mutex);
}

void zoz_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide)
{
	pthread_mutex_lock(&names_mutex);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_SCENEITEM_SHOW], show);
	replace_text(&descriptions[ZOZ_HOTKEY_TEXT_SCENEITEM_HIDE], hide);
	pthread_mutex_unlock(&names_mutex);
}

/* Returns a copy that the caller releases with bfree, or NULL when which is out of range. */
char *zoz_hotkeys_get_text(enum zoz_hotkey_text which)
{
	char *text;

	if ((unsigned)which >= ZOZ_HOTKEY_TEXT_COUNT)
		return NULL;
	pthread_mutex_lock(&names_mutex);
	/* The copy is made under the lock because a setter may free the stored string as soon as the
	   mutex is released. */
	text = bstrdup(descriptions[which] ? descriptions[which] : description_defaults[which]);
	pthread_mutex_unlock(&names_mutex);
	return text;
}

/* Leaves every slot NULL and the mutex usable, so later lookups give built-in texts and a repeated
   call finds nothing to free. */
void zoz_hotkey_names_free(void)
{
	pthread_mutex_lock(&names_mutex);
	for (size_t i = 0; i < F_COUNT; i++)
		replace_text(&translations[i], NULL);
	for (size_t i = 0; i < ZOZ_HOTKEY_TEXT_COUNT; i++)
		replace_text(&descriptions[i], NULL);
	pthread_mutex_unlock(&names_mutex);
}

/* ---- display texts ---- */

struct key_text {
	/* Override slot to try first, or F_NONE when the text cannot be translated. */
	enum field field;
	const char *text;
};

/* Built-in display text of keys whose text is not simply derived from their name. */
static struct key_text key_text(zoz_key_t key)
{
	switch (key) {
	case ZOZ_KEY_INSERT:
		return (struct key_text){F_INSERT, "Insert"};
	case ZOZ_KEY_DELETE:
		return (struct key_text){F_DEL, "Delete"};
	case ZOZ_KEY_HOME:
		return (struct key_text){F_HOME, "Home"};
	case ZOZ_KEY_END:
		return (struct key_text){F_END, "End"};
	case ZOZ_KEY_PAGEUP:
		return (struct key_text){F_PAGE_UP, "Page Up"};
	case ZOZ_KEY_PAGEDOWN:
		return (struct key_text){F_PAGE_DOWN, "Page Down"};
	case ZOZ_KEY_NUMLOCK:
		return (struct key_text){F_NUM_LOCK, "Num Lock"};
	case ZOZ_KEY_SCROLLLOCK:
		return (struct key_text){F_SCROLL_LOCK, "Scroll Lock"};
	case ZOZ_KEY_CAPSLOCK:
		return (struct key_text){F_CAPS_LOCK, "Caps Lock"};
	case ZOZ_KEY_BACKSPACE:
		return (struct key_text){F_BACKSPACE, "Backspace"};
	case ZOZ_KEY_TAB:
		return (struct key_text){F_TAB, "Tab"};
	case ZOZ_KEY_PRINT:
		return (struct key_text){F_PRINT, "Print"};
	case ZOZ_KEY_PAUSE:
		return (struct key_text){F_PAUSE, "Pause"};
	case ZOZ_KEY_LEFT:
		return (struct key_text){F_LEFT, "Left"};
	case ZOZ_KEY_RIGHT:
		return (struct key_text){F_RIGHT, "Right"};
	case ZOZ_KEY_UP:
		return (struct key_text){F_UP, "Up"};
	case ZOZ_KEY_DOWN:
		return (struct key_text){F_DOWN, "Down"};
	case ZOZ_KEY_SHIFT:
		return (struct key_text){F_SHIFT, "Shift"};
	case ZOZ_KEY_ALT:
		return (struct key_text){F_ALT, "Alt"};
	case ZOZ_KEY_CONTROL:
		return (struct key_text){F_CONTROL, "Ctrl"};
	case ZOZ_KEY_META:
		return (struct key_text){F_META, "Super"};
	case ZOZ_KEY_MENU:
		return (struct key_text){F_MENU, "Menu"};
	case ZOZ_KEY_SPACE:
		return (struct key_text){F_SPACE, "Space"};
	case ZOZ_KEY_ESCAPE:
		return (struct key_text){F_ESCAPE, "Escape"};
	case ZOZ_KEY_NUMSLASH:
		return (struct key_text){F_NUMPAD_DIVIDE, "Numpad /"};
	case ZOZ_KEY_NUMASTERISK:
		return (struct key_text){F_NUMPAD_MULTIPLY, "Numpad *"};
	case ZOZ_KEY_NUMMINUS:
		return (struct key_text){F_NUMPAD_SUBTRACT, "Numpad -"};
	case ZOZ_KEY_NUMPLUS:
		return (struct key_text){F_NUMPAD_PLUS, "Numpad +"};
	case ZOZ_KEY_NUMPERIOD:
		return (struct key_text){F_NUMPAD_DECIMAL, "Numpad ."};
	case ZOZ_KEY_NUMEQUAL:
		return (struct key_text){F_NONE, "Numpad ="};
	case ZOZ_KEY_NUMCOMMA:
		return (struct key_text){F_NONE, "Numpad ,"};
	case ZOZ_KEY_RETURN:
		return (struct key_text){F_NONE, "Return"};
	case ZOZ_KEY_ENTER:
		return (struct key_text){F_NONE, "Enter"};
	case ZOZ_KEY_SYSREQ:
		return (struct key_text){F_NONE, "SysReq"};
	case ZOZ_KEY_CLEAR:
		return (struct key_text){F_NONE, "Clear"};
	case ZOZ_KEY_ALTGR:
		return (struct key_text){F_NONE, "AltGr"};
	case ZOZ_KEY_HYPER_L:
		return (struct key_text){F_NONE, "Hyper L"};
	case ZOZ_KEY_HYPER_R:
		return (struct key_text){F_NONE, "Hyper R"};
	case ZOZ_KEY_HELP:
		return (struct key_text){F_NONE, "Help"};
	case ZOZ_KEY_EXCLAM:
		return (struct key_text){F_NONE, "!"};
	case ZOZ_KEY_QUOTEDBL:
		return (struct key_text){F_NONE, "\""};
	case ZOZ_KEY_NUMBERSIGN:
		return (struct key_text){F_NONE, "#"};
	case ZOZ_KEY_DOLLAR:
		return (struct key_text){F_NONE, "$"};
	case ZOZ_KEY_PERCENT:
		return (struct key_text){F_NONE, "%"};
	case ZOZ_KEY_AMPERSAND:
		return (struct key_text){F_NONE, "&"};
	case ZOZ_KEY_APOSTROPHE:
		return (struct key_text){F_NONE, "'"};
	case ZOZ_KEY_PARENLEFT:
		return (struct key_text){F_NONE, "("};
	case ZOZ_KEY_PARENRIGHT:
		return (struct key_text){F_NONE, ")"};
	case ZOZ_KEY_ASTERISK:
		return (struct key_text){F_NONE, "*"};
	case ZOZ_KEY_PLUS:
		return (struct key_text){F_NONE, "+"};
	case ZOZ_KEY_COMMA:
		return (struct key_text){F_NONE, ","};
	case ZOZ_KEY_MINUS:
		return (struct key_text){F_NONE, "-"};
	case ZOZ_KEY_PERIOD:
		return (struct key_text){F_NONE, "."};
	case ZOZ_KEY_SLASH:
		return (struct key_text){F_NONE, "/"};
	case ZOZ_KEY_COLON:
		return (struct key_text){F_NONE, ":"};
	case ZOZ_KEY_SEMICOLON:
		return (struct key_text){F_NONE, ";"};
	case ZOZ_KEY_LESS:
		return (struct key_text){F_NONE, "<"};
	case ZOZ_KEY_EQUAL:
		return (struct key_text){F_NONE, "="};
	case ZOZ_KEY_GREATER:
		return (struct key_text){F_NONE, ">"};
	case ZOZ_KEY_QUESTION:
		return (struct key_text){F_NONE, "?"};
	case ZOZ_KEY_AT:
		return (struct key_text){F_NONE, "@"};
	case ZOZ_KEY_BRACKETLEFT:
		return (struct key_text){F_NONE, "["};
	case ZOZ_KEY_BACKSLASH:
		return (struct key_text){F_NONE, "\\"};
	case ZOZ_KEY_BRACKETRIGHT:
		return (struct key_text){F_NONE, "]"};
	case ZOZ_KEY_ASCIICIRCUM:
		return (struct key_text){F_NONE, "^"};
	case ZOZ_KEY_UNDERSCORE:
		return (struct key_text){F_NONE, "_"};
	case ZOZ_KEY_BRACELEFT:
		return (struct key_text){F_NONE, "{"};
	case ZOZ_KEY_BAR:
		return (struct key_text){F_NONE, "|"};
	case ZOZ_KEY_BRACERIGHT:
		return (struct key_text){F_NONE, "}"};
	case ZOZ_KEY_ASCIITILDE:
		return (struct key_text){F_NONE, "~"};
	/* A NULL text tells cat_key_locked to append nothing. Letters, digits, function keys, numpad
	   digits and mouse buttons also land here, but the caller handles those ranges beforehand. */
	default:
		return (struct key_text){F_NONE, NULL};
	}
}

/* The result may point into translations, so the mutex must stay held until it has been used.
   F_NONE is tested first because it is -1 and would index before the array. */
static inline const char *translated(enum field field, const char *fallback)
{
	return field != F_NONE && translations[field] ? translations[field] : fallback;
}

/* Appends "template" with "%1" replaced by `number`. */
static void cat_numbered(struct dstr *str, const char *template, int number)
{
	struct dstr text;
	char num[16];

	snprintf(num, sizeof(num), "%d", number);
	/* Replacing in a temporary copy keeps any %1 already present in str untouched. "Numpad %1"
	   with 7 appends "Numpad 7"; a template without the marker is appended as it stands. */
	dstr_init_copy(&text, template);
	dstr_replace(&text, "%1", num);
	dstr_cat_dstr(str, &text);
	dstr_free(&text);
}

/* Appends without clearing str, so combinations can build on it; names_mutex must be held. The
   range tests and offsets rely on each key group having consecutive enum values. */
static void cat_key_locked(struct dstr *str, zoz_key_t key)
{
	struct key_text text;

	if (key >= ZOZ_KEY_A && key <= ZOZ_KEY_Z) {
		dstr_cat_ch(str, (char)('A' + (key - ZOZ_KEY_A)));
	} else if (key >= ZOZ_KEY_0 && key <= ZOZ_KEY_9) {
		dstr_cat_ch(str, (char)('0' + (key - ZOZ_KEY_0)));
	} else if (key >= ZOZ_KEY_F1 && key <= ZOZ_KEY_F24) {
		dstr_catf(str, "F%d", 1 + (int)(key - ZOZ_KEY_F1));
	} else if (key >= ZOZ_KEY_NUM0 && key <= ZOZ_KEY_NUM9) {
		/* Numpad digits count from zero, so ZOZ_KEY_NUM0 gives 0, whereas function keys and mouse
		   buttons add 1 to the offset: ZOZ_KEY_MOUSE1 gives "Mouse 1". */
		cat_numbered(str, translated(F_NUMPAD_NUM, "Numpad %1"), (int)(key - ZOZ_KEY_NUM0));
	} else if (key >= ZOZ_KEY_MOUSE1 && key <= ZOZ_KEY_MOUSE27) {
		cat_numbered(str, translated(F_MOUSE_NUM, "Mouse %1"), 1 + (int)(key - ZOZ_KEY_MOUSE1));
	} else if ((text = key_text(key)).text) {
		dstr_cat(str, translated(text.field, text.text));
	}
}

/* Replaces the contents of str, which must already be initialised since its old buffer is freed. A
   key without display text leaves it empty. */
void zoz_key_to_str(zoz_key_t key, struct dstr *str)
{
	if (!str)
		return;
	dstr_free(str);
	pthread_mutex_lock(&names_mutex);
	cat_key_locked(str, key);
	pthread_mutex_unlock(&names_mutex);
}

void zoz_key_combination_to_str(zoz_key_combination_t combination, struct dstr *str)
{
	/* Table order fixes the output order, whichever flags are set: control, shift and the A key
	   give "Ctrl+Shift+A". The fields are shared with the matching keys, so one override changes
	   both uses. */
	static const struct {
		uint32_t flag;
		enum field field;
		const char *text;
	} modifiers[] = {
		{INTERACT_CONTROL_KEY, F_CONTROL, "Ctrl"},
		{INTERACT_ALT_KEY, F_ALT, "Alt"},
		{INTERACT_SHIFT_KEY, F_SHIFT, "Shift"},
		{INTERACT_COMMAND_KEY, F_META, "Super"},
	};

	if (!str)
		return;
	dstr_free(str);

	pthread_mutex_lock(&names_mutex);
	for (size_t i = 0; i < sizeof(modifiers) / sizeof(modifiers[0]); i++) {
		if (!(combination.modifiers & modifiers[i].flag))
			continue;
		/* A non-zero length means a modifier has already been written, so no separator leads the
		   text. */
		if (str->len)
			dstr_cat(str, "+");
		dstr_cat(str, translated(modifiers[i].field, modifiers[i].text));
	}
	/* A combination without a key shows just its modifiers, such as "Ctrl+Alt", and an entirely
	   empty one gives an empty string. */
	if (combination.key != ZOZ_KEY_NONE) {
		if (str->len)
			dstr_cat(str, "+");
		/* zoz_key_to_str would not do here: it clears str and locks the mutex that is already
		   held. */
		cat_key_locked(str, combination.key);
	}
	pthread_mutex_unlock(&names_mutex);
}
