#include "zoz-hotkey.h"

/* Key codes of native (X11 keysym) and Qt key values. Both are fixed numbers of their
 * protocols, so the tables need neither an X connection nor Qt headers. */

struct key_map {
	int native;
	zoz_key_t key;
};

/* X11 keysyms outside printable ASCII; when a key has several keysyms, the first one listed is
 * what zoz_key_to_virtual_key answers. The keypad's navigation keysyms (Num Lock off) map to the
 * keys they act as. */
static const struct key_map keysyms[] = {
	{0xff08, ZOZ_KEY_BACKSPACE},  {0xff09, ZOZ_KEY_TAB},
	{0xfe20, ZOZ_KEY_TAB}, /* ISO_Left_Tab: Shift+Tab */
	{0xff0b, ZOZ_KEY_CLEAR},      {0xff0d, ZOZ_KEY_RETURN},
	{0xff13, ZOZ_KEY_PAUSE},      {0xff6b, ZOZ_KEY_PAUSE}, /* Break: Ctrl+Pause */
	{0xff14, ZOZ_KEY_SCROLLLOCK}, {0xff15, ZOZ_KEY_SYSREQ},
	{0xff1b, ZOZ_KEY_ESCAPE},     {0xffff, ZOZ_KEY_DELETE},
	{0xff50, ZOZ_KEY_HOME},       {0xff51, ZOZ_KEY_LEFT},
	{0xff52, ZOZ_KEY_UP},         {0xff53, ZOZ_KEY_RIGHT},
	{0xff54, ZOZ_KEY_DOWN},       {0xff55, ZOZ_KEY_PAGEUP},
	{0xff56, ZOZ_KEY_PAGEDOWN},   {0xff57, ZOZ_KEY_END},
	{0xff61, ZOZ_KEY_PRINT},      {0xff63, ZOZ_KEY_INSERT},
	{0xff67, ZOZ_KEY_MENU},       {0xff6a, ZOZ_KEY_HELP},
	{0xff7f, ZOZ_KEY_NUMLOCK},    {0xffe5, ZOZ_KEY_CAPSLOCK},
	{0xffe6, ZOZ_KEY_CAPSLOCK}, /* Shift_Lock */
	{0xffe1, ZOZ_KEY_SHIFT},      {0xffe2, ZOZ_KEY_SHIFT},
	{0xffe3, ZOZ_KEY_CONTROL},    {0xffe4, ZOZ_KEY_CONTROL},
	{0xffeb, ZOZ_KEY_META},                               /* Super_L */
	{0xffec, ZOZ_KEY_META},       {0xffe7, ZOZ_KEY_META}, /* Meta_L */
	{0xffe8, ZOZ_KEY_META},       {0xffe9, ZOZ_KEY_ALT},
	{0xffea, ZOZ_KEY_ALT},        {0xfe03, ZOZ_KEY_ALTGR}, /* ISO_Level3_Shift */
	{0xffed, ZOZ_KEY_HYPER_L},    {0xffee, ZOZ_KEY_HYPER_R},

	{0xff8d, ZOZ_KEY_ENTER},      {0xffaa, ZOZ_KEY_NUMASTERISK},
	{0xffab, ZOZ_KEY_NUMPLUS},    {0xffac, ZOZ_KEY_NUMCOMMA}, /* KP_Separator */
	{0xffad, ZOZ_KEY_NUMMINUS},   {0xffae, ZOZ_KEY_NUMPERIOD},
	{0xffaf, ZOZ_KEY_NUMSLASH},   {0xffbd, ZOZ_KEY_NUMEQUAL},
	{0xff80, ZOZ_KEY_SPACE},      {0xff89, ZOZ_KEY_TAB},
	{0xff95, ZOZ_KEY_HOME},       {0xff96, ZOZ_KEY_LEFT},
	{0xff97, ZOZ_KEY_UP},         {0xff98, ZOZ_KEY_RIGHT},
	{0xff99, ZOZ_KEY_DOWN},       {0xff9a, ZOZ_KEY_PAGEUP},
	{0xff9b, ZOZ_KEY_PAGEDOWN},   {0xff9c, ZOZ_KEY_END},
	{0xff9d, ZOZ_KEY_CLEAR}, /* KP_Begin: keypad 5 */
	{0xff9e, ZOZ_KEY_INSERT},     {0xff9f, ZOZ_KEY_DELETE},
};

#define XK_KP_0 0xffb0
#define XK_F1 0xffbe

/* Qt::Key values outside printable ASCII (Qt's key codes for ASCII are the upper-case
 * characters themselves). */
static const struct key_map qt_keys[] = {
	{0x01000000, ZOZ_KEY_ESCAPE},    {0x01000001, ZOZ_KEY_TAB},
	{0x01000002, ZOZ_KEY_TAB}, /* Key_Backtab: Shift+Tab */
	{0x01000003, ZOZ_KEY_BACKSPACE}, {0x01000004, ZOZ_KEY_RETURN},
	{0x01000005, ZOZ_KEY_ENTER},     {0x01000006, ZOZ_KEY_INSERT},
	{0x01000007, ZOZ_KEY_DELETE},    {0x01000008, ZOZ_KEY_PAUSE},
	{0x01000009, ZOZ_KEY_PRINT},     {0x0100000a, ZOZ_KEY_SYSREQ},
	{0x0100000b, ZOZ_KEY_CLEAR},     {0x01000010, ZOZ_KEY_HOME},
	{0x01000011, ZOZ_KEY_END},       {0x01000012, ZOZ_KEY_LEFT},
	{0x01000013, ZOZ_KEY_UP},        {0x01000014, ZOZ_KEY_RIGHT},
	{0x01000015, ZOZ_KEY_DOWN},      {0x01000016, ZOZ_KEY_PAGEUP},
	{0x01000017, ZOZ_KEY_PAGEDOWN},  {0x01000020, ZOZ_KEY_SHIFT},
	{0x01000021, ZOZ_KEY_CONTROL},   {0x01000022, ZOZ_KEY_META},
	{0x01000023, ZOZ_KEY_ALT},       {0x01000024, ZOZ_KEY_CAPSLOCK},
	{0x01000025, ZOZ_KEY_NUMLOCK},   {0x01000026, ZOZ_KEY_SCROLLLOCK},
	{0x01000053, ZOZ_KEY_META}, /* Key_Super_L */
	{0x01000054, ZOZ_KEY_META},      {0x01000055, ZOZ_KEY_MENU},
	{0x01000056, ZOZ_KEY_HYPER_L},   {0x01000057, ZOZ_KEY_HYPER_R},
	{0x01000058, ZOZ_KEY_HELP},      {0x01001103, ZOZ_KEY_ALTGR},
};

#define QT_KEY_F1 0x01000030
#define QT_KEYPAD_MODIFIER 0x20000000

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static zoz_key_t lookup(const struct key_map *map, size_t count, int native)
{
	for (size_t i = 0; i < count; i++) {
		if (map[i].native == native)
			return map[i].key;
	}
	return ZOZ_KEY_NONE;
}

/* Printable ASCII, shared by keysyms and Qt keys. The grave/tilde key is one key whichever
 * character it produces. */
static zoz_key_t key_from_ascii(int c)
{
	static const zoz_key_t punctuation[] = {
		ZOZ_KEY_SPACE,     ZOZ_KEY_EXCLAM,     ZOZ_KEY_QUOTEDBL,  ZOZ_KEY_NUMBERSIGN,
		ZOZ_KEY_DOLLAR,    ZOZ_KEY_PERCENT,    ZOZ_KEY_AMPERSAND, ZOZ_KEY_APOSTROPHE,
		ZOZ_KEY_PARENLEFT, ZOZ_KEY_PARENRIGHT, ZOZ_KEY_ASTERISK,  ZOZ_KEY_PLUS,
		ZOZ_KEY_COMMA,     ZOZ_KEY_MINUS,      ZOZ_KEY_PERIOD,    ZOZ_KEY_SLASH, /* 0x20 - 0x2f */
	};
	static const zoz_key_t punctuation2[] = {
		ZOZ_KEY_COLON,   ZOZ_KEY_SEMICOLON, ZOZ_KEY_LESS, ZOZ_KEY_EQUAL,
		ZOZ_KEY_GREATER, ZOZ_KEY_QUESTION,  ZOZ_KEY_AT, /* 0x3a - 0x40 */
	};
	static const zoz_key_t punctuation3[] = {
		ZOZ_KEY_BRACKETLEFT, ZOZ_KEY_BACKSLASH,  ZOZ_KEY_BRACKETRIGHT,
		ZOZ_KEY_ASCIICIRCUM, ZOZ_KEY_UNDERSCORE, ZOZ_KEY_ASCIITILDE, /* 0x5b - 0x60 */
	};
	static const zoz_key_t punctuation4[] = {
		ZOZ_KEY_BRACELEFT, ZOZ_KEY_BAR, ZOZ_KEY_BRACERIGHT, ZOZ_KEY_ASCIITILDE, /* 0x7b - 0x7e */
	};

	if (c >= 0x20 && c <= 0x2f)
		return punctuation[c - 0x20];
	if (c >= '0' && c <= '9')
		return (zoz_key_t)(ZOZ_KEY_0 + (c - '0'));
	if (c >= 0x3a && c <= 0x40)
		return punctuation2[c - 0x3a];
	if (c >= 'A' && c <= 'Z')
		return (zoz_key_t)(ZOZ_KEY_A + (c - 'A'));
	if (c >= 0x5b && c <= 0x60)
		return punctuation3[c - 0x5b];
	if (c >= 'a' && c <= 'z')
		return (zoz_key_t)(ZOZ_KEY_A + (c - 'a'));
	if (c >= 0x7b && c <= 0x7e)
		return punctuation4[c - 0x7b];
	return ZOZ_KEY_NONE;
}

zoz_key_t zoz_key_from_virtual_key(int keysym)
{
	if (keysym <= 0)
		return ZOZ_KEY_NONE;
	if (keysym < 0x7f)
		return key_from_ascii(keysym);
	if (keysym >= XK_KP_0 && keysym <= XK_KP_0 + 9)
		return (zoz_key_t)(ZOZ_KEY_NUM0 + (keysym - XK_KP_0));
	if (keysym >= XK_F1 && keysym <= XK_F1 + 23)
		return (zoz_key_t)(ZOZ_KEY_F1 + (keysym - XK_F1));
	return lookup(keysyms, COUNT(keysyms), keysym);
}

int zoz_key_to_virtual_key(zoz_key_t key)
{
	if (key == ZOZ_KEY_NONE)
		return 0;
	if (key >= ZOZ_KEY_A && key <= ZOZ_KEY_Z)
		return 'a' + (key - ZOZ_KEY_A);
	if (key >= ZOZ_KEY_NUM0 && key <= ZOZ_KEY_NUM9)
		return XK_KP_0 + (key - ZOZ_KEY_NUM0);
	if (key >= ZOZ_KEY_F1 && key <= ZOZ_KEY_F24)
		return XK_F1 + (key - ZOZ_KEY_F1);
	if (key == ZOZ_KEY_ASCIITILDE)
		return '`'; /* the unshifted character of that key */
	for (int c = 0x20; c < 0x7f; c++) {
		if (key_from_ascii(c) == key)
			return c;
	}
	for (size_t i = 0; i < COUNT(keysyms); i++) {
		if (keysyms[i].key == key)
			return keysyms[i].native;
	}
	return 0;
}

zoz_key_t zoz_key_from_qt_key(int qt_key)
{
	bool keypad = (qt_key & QT_KEYPAD_MODIFIER) != 0;
	int code = qt_key & ~QT_KEYPAD_MODIFIER;

	if (code <= 0)
		return ZOZ_KEY_NONE;

	if (keypad) {
		switch (code) {
		case '*':
			return ZOZ_KEY_NUMASTERISK;
		case '+':
			return ZOZ_KEY_NUMPLUS;
		case ',':
			return ZOZ_KEY_NUMCOMMA;
		case '-':
			return ZOZ_KEY_NUMMINUS;
		case '.':
			return ZOZ_KEY_NUMPERIOD;
		case '/':
			return ZOZ_KEY_NUMSLASH;
		case '=':
			return ZOZ_KEY_NUMEQUAL;
		default:
			if (code >= '0' && code <= '9')
				return (zoz_key_t)(ZOZ_KEY_NUM0 + (code - '0'));
			/* navigation keys of the keypad act as the keys they name */
			break;
		}
	}

	if (code < 0x7f)
		return key_from_ascii(code);
	if (code >= QT_KEY_F1 && code <= QT_KEY_F1 + 23)
		return (zoz_key_t)(ZOZ_KEY_F1 + (code - QT_KEY_F1));
	return lookup(qt_keys, COUNT(qt_keys), code);
}
