/*
 * Checks the string and UTF-8 helpers behind dstr.h and utf8.h, calling them directly with fixed
 * inputs and comparing results with literals. The dstr tests build a string, edit it and compare
 * it through text(), which reads the array and length together; the helper tests mostly walk
 * tables of cases, with SCOPED_TRACE naming the failing row. Two tests also read the global count
 * of live allocations before and after, so a leaked or extra block shows up as a difference.
 */
#include <gtest/gtest.h>

#include "util/bmem.h"
#include "util/dstr.h"
#include "util/utf8.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies by len rather than up to the terminator, so a wrong length shows up in the comparison. A
// dstr that holds no array yet reads as empty text.
std::string text(const dstr &s)
{
	return s.array ? std::string(s.array, s.len) : std::string();
}

// Reduces a comparison result to -1, 0 or 1, because the comparers promise only the sign, not the
// magnitude.
int sign(int v)
{
	return (v > 0) - (v < 0);
}

} // namespace

// Runs one string through a chain of edits, each working on the result of the one before, so the
// order of the steps matters to the expected texts.
TEST(Dstr, EditingOperationsKeepLengthAndTerminator)
{
	long before = bnum_allocs();
	dstr s;
	dstr_init(&s);
	EXPECT_TRUE(dstr_is_empty(&s));

	dstr_copy(&s, "Hello");
	dstr_cat(&s, ", ");
	dstr_catf(&s, "%s #%d", "world", 42);
	dstr_cat_ch(&s, '!');
	EXPECT_EQ(text(s), "Hello, world #42!");
	EXPECT_EQ(s.len, strlen(s.array));

	dstr_insert(&s, 0, ">> ");
	dstr_insert_ch(&s, 1000, '?'); // past the end appends
	dstr_remove(&s, 3, 7);         // "Hello, "
	EXPECT_EQ(text(s), ">> world #42!?");
	dstr_remove(&s, 8, 1000); // clamped
	EXPECT_EQ(text(s), ">> world");

	dstr_to_upper(&s);
	EXPECT_EQ(text(s), ">> WORLD");
	dstr_to_lower(&s);
	EXPECT_EQ(dstr_cmp(&s, ">> world"), 0);
	EXPECT_EQ(dstr_cmpi(&s, ">> WORLD"), 0);
	EXPECT_EQ(dstr_end(&s), 'd');
	EXPECT_STREQ(dstr_find(&s, "wor"), "world");
	EXPECT_STREQ(dstr_findi(&s, "WOR"), "world");

	// A formatted text much larger than the current array.
	std::string big(5000, 'x');
	// Printing replaces the old text instead of appending: 5000 letters plus two brackets give
	// 5002, and the terminator sits at index 5002.
	dstr_printf(&s, "[%s]", big.c_str());
	EXPECT_EQ(s.len, 5002u);
	EXPECT_EQ(s.array[5002], '\0');

	dstr_copy(&s, "");
	EXPECT_TRUE(dstr_is_empty(&s));
	// An empty string may still own its array, so the free has to come before the allocation count
	// is compared.
	dstr_free(&s);
	EXPECT_EQ(bnum_allocs(), before);
}

// Only the outer whitespace goes; the inner space stays. Upper-casing changes ASCII letters and
// must leave the multi-byte Hangul sequences intact.
TEST(Dstr, UnicodeTextIsLeftAloneByCaseAndDepad)
{
	dstr s;
	dstr_init_copy(&s, " \t방송 Start\r\n");
	dstr_depad(&s);
	dstr_to_upper(&s);
	EXPECT_EQ(text(s), "방송 START");
	dstr_free(&s);
}

// Passes the string's own array as the source or as both operands. Growing can move that array,
// and shifting the tail can move the source bytes, so neither may spoil the text being copied.
TEST(Dstr, SelfReferencingSourcesSurviveReallocation)
{
	dstr s;
	dstr_init_copy(&s, "abc");
	for (int i = 0; i < 6; i++)
		dstr_ncat(&s, s.array, s.len); // doubles each time, often reallocating
	// Six doublings of three characters: 3 * 2^6 = 192.
	EXPECT_EQ(s.len, 3u * 64u);
	EXPECT_EQ(text(s).substr(0, 9), "abcabcabc");

	dstr_copy(&s, "0123456789");
	dstr_insert(&s, 5, s.array + 8); // inserts "89" taken from itself
	EXPECT_EQ(text(s), "012348956789");

	dstr_copy(&s, "0123456789");
	dstr_mid(&s, &s, 2, 3);
	EXPECT_EQ(text(s), "234");
	dstr_copy(&s, "0123456789");
	// The number is a start position, not a count: from index 7 of ten digits, "789" remains.
	dstr_right(&s, &s, 7);
	EXPECT_EQ(text(s), "789");
	dstr_copy(&s, "0123456789");
	dstr_left(&s, &s, 4);
	EXPECT_EQ(text(s), "0123");
	dstr_free(&s);
}

// For left, a is a count; for mid and right it is a start position, and b is the count for mid
// alone. With a = 50 on six characters, left gives the whole string and the other two give
// nothing.
TEST(Dstr, SubstringsClampToTheString)
{
	struct Case {
		const char *what;
		size_t a, b;
		const char *left, *mid, *right;
	} cases[] = {
		{"in range", 2, 2, "ab", "cd", "cdef"},
		{"at the end", 6, 1, "abcdef", "", ""},
		{"past the end", 50, 50, "abcdef", "", ""},
		{"count too long", 4, 100, "abcd", "ef", "ef"},
	};

	dstr src, out;
	dstr_init_copy(&src, "abcdef");
	dstr_init(&out);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		dstr_left(&out, &src, c.a);
		EXPECT_EQ(text(out), c.left);
		dstr_mid(&out, &src, c.a, c.b);
		EXPECT_EQ(text(out), c.mid);
		dstr_right(&out, &src, c.a);
		EXPECT_EQ(text(out), c.right);
	}
	dstr_free(&src);
	dstr_free(&out);
}

// Replacement text that contains the search text must not be matched again: "aaa" with "a" to "aa"
// ends at six letters. A null replacement deletes the match, and an empty search text changes
// nothing.
TEST(Dstr, ReplaceAllDoesNotRescanReplacements)
{
	struct Case {
		const char *in, *find, *replace, *out;
	} cases[] = {
		{"a.b.c", ".", "..", "a..b..c"},
		{"aaa", "a", "aa", "aaaaaa"},
		{"key=%1; again %1", "%1", "value", "key=value; again value"},
		{"remove me", " me", nullptr, "remove"},
		{"unchanged", "zzz", "y", "unchanged"},
		{"unchanged", "", "y", "unchanged"},
		{"xx", "xx", "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.in);
		dstr s;
		dstr_init_copy(&s, c.in);
		dstr_replace(&s, c.find, c.replace);
		EXPECT_EQ(text(s), c.out);
		EXPECT_EQ(s.len, strlen(c.out));
		dstr_free(&s);
	}
}

// Null sorts before even the empty string, and two nulls are equal. "Z" against "a" is positive
// because z follows a once folded, though the raw code 90 is below 97.
TEST(StringHelpers, CaseInsensitiveCompareOrdersNullFirst)
{
	struct Case {
		const char *a, *b;
		int expect;
	} cases[] = {
		{nullptr, nullptr, 0},   {nullptr, "", -1},     {"", nullptr, 1},
		{"Source", "source", 0}, {"SCENE", "scene", 0}, {"abc", "abd", -1},
		{"abc", "ab", 1},        {"Z", "a", 1}, // letters compare folded, not by raw code
		{"a\xC3\xA9", "a", 1},                  // bytes above 127 are unsigned, never negative
		{"\xC3\xA9", "z", 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
		EXPECT_EQ(sign(astrcmpi(c.a, c.b)), c.expect);
	}

	EXPECT_EQ(astrcmpi_n("Mix", "mixer", 3), 0);
	// The fourth position compares the terminator of "Mix" with 'e', so the strings differ there.
	EXPECT_NE(astrcmpi_n("Mix", "mixer", 4), 0);
	EXPECT_EQ(astrcmp_n("abc", "abd", 2), 0);
	EXPECT_LT(astrcmp_n("abc", "abd", 3), 0);
	EXPECT_LT(astrcmp_n(nullptr, "a", 1), 0);

	EXPECT_EQ(wstrcmpi(L"Intel", L"INTEL"), 0);
	EXPECT_LT(wstrcmpi(nullptr, L""), 0);
}

TEST(StringHelpers, SubstringSearchIgnoresCase)
{
	const char *hay = "rtmp://Example.COM/live";
	EXPECT_EQ(astrstri(hay, "example.com"), hay + 7);
	EXPECT_EQ(astrstri(hay, "missing"), nullptr);
	EXPECT_EQ(astrstri(hay, ""), hay);
	EXPECT_EQ(astrstri(nullptr, "a"), nullptr);

	const wchar_t *gpu = L"Mesa Intel(R) UHD Graphics";
	EXPECT_EQ(wstrstri(gpu, L"intel"), gpu + 5);
	EXPECT_EQ(wstrstri(gpu, L"NVIDIA"), nullptr);
	EXPECT_EQ(wstrstri(L"Inte", L"intel"), nullptr); // needle longer than what is left
}

TEST(StringHelpers, StrdepadTrimsInPlace)
{
	char a[] = "  \tpadded text \r\n";
	EXPECT_STREQ(strdepad(a), "padded text");
	char b[] = " \t ";
	EXPECT_STREQ(strdepad(b), "");
	EXPECT_EQ(strdepad(nullptr), nullptr);
}

// The pointer array and its strings share a single allocation, also for null or empty input. With
// empty items kept, "a;;b;" yields four entries, the last from after the final separator.
TEST(StringHelpers, StrlistSplitIsOneBlock)
{
	struct Case {
		const char *in;
		bool include_empty;
		std::vector<std::string> out;
	} cases[] = {
		{"h264;hevc;av1", false, {"h264", "hevc", "av1"}},
		{"a;;b;", false, {"a", "b"}},
		{"a;;b;", true, {"a", "", "b", ""}},
		{"", false, {}},
		{"", true, {""}},
		{";", true, {"", ""}},
		{"single", false, {"single"}},
		{nullptr, true, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.in ? c.in : "(null)");
		long before = bnum_allocs();
		char **list = strlist_split(c.in, ';', c.include_empty);
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(bnum_allocs(), before + 1);
		std::vector<std::string> got;
		// A null pointer ends the list, so an empty result is a list whose first entry is null.
		for (char **it = list; *it; it++)
			got.emplace_back(*it);
		EXPECT_EQ(got, c.out);
		strlist_free(list);
		EXPECT_EQ(bnum_allocs(), before);
	}
}

TEST(Utf8, RoundTripsAndLengthQueries)
{
	const char *samples[] = {"plain", "방송 시작", "emoji \xF0\x9F\x8E\xA5 cam", "\xC3\xA9t\xC3\xA9", "x"};
	for (const char *s : samples) {
		SCOPED_TRACE(s);
		// A null output only asks for the size, and an input length of 0 means reading up to the
		// terminator. The count leaves the terminator out, so the buffer below has exactly wlen
		// elements.
		size_t wlen = utf8_to_wchar(s, 0, nullptr, 0, 0);
		ASSERT_GT(wlen, 0u);
		std::vector<wchar_t> wide(wlen);
		ASSERT_EQ(utf8_to_wchar(s, strlen(s), wide.data(), wide.size(), 0), wlen);

		size_t len = wchar_to_utf8(wide.data(), wide.size(), nullptr, 0, 0);
		ASSERT_EQ(len, strlen(s));
		std::string back(len, '\0');
		ASSERT_EQ(wchar_to_utf8(wide.data(), wide.size(), back.data(), back.size(), 0), len);
		EXPECT_EQ(back, s);
		EXPECT_TRUE(utf8_is_valid(s, strlen(s)));
	}

	wchar_t out[4];
	ASSERT_EQ(utf8_to_wchar("\xED\x95\x9C", 3, out, 4, 0), 1u);
	EXPECT_EQ(out[0], static_cast<wchar_t>(0xD55C)); // 한
}

TEST(Utf8, MalformedInputFailsOrIsSkipped)
{
	struct Case {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"overlong slash", "a\xC0\xAF"}, {"overlong three-byte", "\xE0\x80\xAF"},
		{"surrogate", "\xED\xA0\x80"},   {"above U+10FFFF", "\xF4\x90\x80\x80"},
		{"lone continuation", "\x80"},   {"truncated at the end", "ok\xE2\x82"},
		{"invalid lead", "\xFF"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_FALSE(utf8_is_valid(c.bytes.data(), c.bytes.size()));
		EXPECT_EQ(utf8_to_wchar(c.bytes.data(), c.bytes.size(), nullptr, 0, 0), 0u);
		// Skipping errors keeps the good characters only.
		size_t good = 0;
		// None of the inputs holds a valid multi-byte character, so counting ASCII bytes gives the
		// expected survivors: 2 for "ok" followed by a truncated sequence.
		for (char ch : c.bytes)
			good += (static_cast<unsigned char>(ch) < 0x80);
		EXPECT_EQ(utf8_to_wchar(c.bytes.data(), c.bytes.size(), nullptr, 0, UTF8_IGNORE_ERRORS), good);
	}

	const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b', 0};
	// The length 4 leaves out the closing zero. A surrogate and a value above U+10FFFF fail the
	// strict conversion; skipping them leaves 'a' and 'b', two bytes.
	EXPECT_EQ(wchar_to_utf8(bad, 4, nullptr, 0, 0), 0u);
	EXPECT_EQ(wchar_to_utf8(bad, 4, nullptr, 0, UTF8_IGNORE_ERRORS), 2u);
}

TEST(Utf8, NeverWritesPastTheOutputAndDropsBomOnRequest)
{
	// The fourth element lies beyond the size of 3 passed below and must keep its '#'.
	wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
	EXPECT_EQ(utf8_to_wchar("abcd", 4, wide, 3, 0), 0u); // too small: failure, not truncation
	EXPECT_EQ(wide[3], L'#');

	char narrow[5] = "####";
	EXPECT_EQ(wchar_to_utf8(L"\xD55C\xAE00", 2, narrow, 4, 0), 0u); // needs 6 bytes
	EXPECT_EQ(narrow[4], '\0');

	// Without the flag the byte order mark counts as a character of its own, so "hi" gives 3
	// instead of 2.
	EXPECT_EQ(utf8_to_wchar("\xEF\xBB\xBFhi", 5, nullptr, 0, 0), 3u);
	EXPECT_EQ(utf8_to_wchar("\xEF\xBB\xBFhi", 5, nullptr, 0, UTF8_SKIP_BOM), 2u);
}
