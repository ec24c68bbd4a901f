/* X11 keysyms to Windows virtual key codes, for the keys a page reads. */

#include "kit-keys.hpp"

namespace kit {

namespace {

struct KeyRow {
	uint32_t keysym;
	int vkey;
};

/* Function, editing, cursor, modifier and keypad keys; the printable ASCII range is handled apart. */
const KeyRow kKeyRows[] = {
	{0xff08, 0x08}, /* BackSpace */
	{0xff09, 0x09}, /* Tab */
	{0xfe20, 0x09}, /* ISO_Left_Tab (Shift+Tab) */
	{0xff0b, 0x0C}, /* Clear */
	{0xff0d, 0x0D}, /* Return */
	{0xff13, 0x13}, /* Pause */
	{0xff14, 0x91}, /* Scroll_Lock */
	{0xff15, 0x2C}, /* Sys_Req */
	{0xff1b, 0x1B}, /* Escape */
	{0xff31, 0x15}, /* Hangul (the Korean/English switch) */
	{0xff34, 0x19}, /* Hangul_Hanja */
	{0xff50, 0x24}, /* Home */
	{0xff51, 0x25}, /* Left */
	{0xff52, 0x26}, /* Up */
	{0xff53, 0x27}, /* Right */
	{0xff54, 0x28}, /* Down */
	{0xff55, 0x21}, /* Prior (Page Up) */
	{0xff56, 0x22}, /* Next (Page Down) */
	{0xff57, 0x23}, /* End */
	{0xff60, 0x29}, /* Select */
	{0xff61, 0x2C}, /* Print */
	{0xff62, 0x2B}, /* Execute */
	{0xff63, 0x2D}, /* Insert */
	{0xff67, 0x5D}, /* Menu */
	{0xff6a, 0x2F}, /* Help */
	{0xff7f, 0x90}, /* Num_Lock */
	{0xff80, 0x20}, /* KP_Space */
	{0xff89, 0x09}, /* KP_Tab */
	{0xff8d, 0x0D}, /* KP_Enter */
	{0xff95, 0x24}, /* KP_Home */
	{0xff96, 0x25}, /* KP_Left */
	{0xff97, 0x26}, /* KP_Up */
	{0xff98, 0x27}, /* KP_Right */
	{0xff99, 0x28}, /* KP_Down */
	{0xff9a, 0x21}, /* KP_Prior */
	{0xff9b, 0x22}, /* KP_Next */
	{0xff9c, 0x23}, /* KP_End */
	{0xff9d, 0x0C}, /* KP_Begin */
	{0xff9e, 0x2D}, /* KP_Insert */
	{0xff9f, 0x2E}, /* KP_Delete */
	{0xffaa, 0x6A}, /* KP_Multiply */
	{0xffab, 0x6B}, /* KP_Add */
	{0xffac, 0x6C}, /* KP_Separator */
	{0xffad, 0x6D}, /* KP_Subtract */
	{0xffae, 0x6E}, /* KP_Decimal */
	{0xffaf, 0x6F}, /* KP_Divide */
	{0xffbd, 0xBB}, /* KP_Equal */
	{0xffe1, 0x10}, /* Shift_L */
	{0xffe2, 0x10}, /* Shift_R */
	{0xffe3, 0x11}, /* Control_L */
	{0xffe4, 0x11}, /* Control_R */
	{0xffe5, 0x14}, /* Caps_Lock */
	{0xffe7, 0x5B}, /* Meta_L */
	{0xffe8, 0x5C}, /* Meta_R */
	{0xffe9, 0x12}, /* Alt_L */
	{0xffea, 0x12}, /* Alt_R */
	{0xffeb, 0x5B}, /* Super_L */
	{0xffec, 0x5C}, /* Super_R */
	{0xfe03, 0x12}, /* ISO_Level3_Shift (AltGr) */
	{0xffff, 0x2E}, /* Delete */
};

/* The US-layout key of a printable ASCII character other than a letter or digit. */
int PunctuationKey(char c)
{
	switch (c) {
	case ' ':
		return 0x20;
	case ')':
		return '0';
	case '!':
		return '1';
	case '@':
		return '2';
	case '#':
		return '3';
	case '$':
		return '4';
	case '%':
		return '5';
	case '^':
		return '6';
	case '&':
		return '7';
	case '*':
		return '8';
	case '(':
		return '9';
	case ';':
	case ':':
		return 0xBA;
	case '=':
	case '+':
		return 0xBB;
	case ',':
	case '<':
		return 0xBC;
	case '-':
	case '_':
		return 0xBD;
	case '.':
	case '>':
		return 0xBE;
	case '/':
	case '?':
		return 0xBF;
	case '`':
	case '~':
		return 0xC0;
	case '[':
	case '{':
		return 0xDB;
	case '\\':
	case '|':
		return 0xDC;
	case ']':
	case '}':
		return 0xDD;
	case '\'':
	case '"':
		return 0xDE;
	default:
		return 0;
	}
}

} // namespace

int WindowsKeyCodeFromKeysym(uint32_t keysym)
{
	if (keysym >= 'a' && keysym <= 'z')
		return (int)(keysym - 'a' + 'A');
	if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
		return (int)keysym;
	if (keysym >= 0x20 && keysym < 0x7f)
		return PunctuationKey((char)keysym);
	/* F1 to F24. */
	if (keysym >= 0xffbe && keysym <= 0xffd5)
		return (int)(0x70 + keysym - 0xffbe);
	/* KP_0 to KP_9. */
	if (keysym >= 0xffb0 && keysym <= 0xffb9)
		return (int)(0x60 + keysym - 0xffb0);
	for (const KeyRow &row : kKeyRows)
		if (row.keysym == keysym)
			return row.vkey;
	return 0;
}

} // namespace kit
