#include <gtest/gtest.h>

#include "util/bmem.h"
#include "util/text-lookup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string data_file(const char *name)
{
	return std::string(TEST_DATA_DIR) + "/text/" + name;
}

// Writes exact bytes (BOM, CRLF) to a file of its own temporary folder.
class TempFile {
public:
	explicit TempFile(const std::string &bytes)
	{
		// mkdtemp overwrites the X characters in place, so this has to be a writable array and not
		// a pointer to a literal.
		char tmpl[] = "/tmp/text-lookup-XXXXXX";
		char *dir = mkdtemp(tmpl);
		// ASSERT_NE contains a return that does not compile in a constructor, so a failure is only
		// recorded and the next line must cope with null.
		EXPECT_NE(dir, nullptr);
		dir_ = dir ? dir : "";
		path_ = dir_ + "/locale.ini";
		FILE *f = fopen(path_.c_str(), "wb");
		EXPECT_NE(f, nullptr);
		if (f) {
			fwrite(bytes.data(), 1, bytes.size(), f);
			fclose(f);
		}
	}
	~TempFile()
	{
		// rmdir removes only empty folders, so the file has to go first.
		unlink(path_.c_str());
		rmdir(dir_.c_str());
	}
	const char *path() const { return path_.c_str(); }

private:
	std::string dir_, path_;
};

// Looks `key` up; "<none>" when absent.
std::string get(lookup_t *lookup, const char *key)
{
	// The text is copied into the returned string, so a result stays usable after the lookup is
	// destroyed.
	const char *out = nullptr;
	if (!text_lookup_getstr(lookup, key, &out))
		return "<none>";
	return out;
}

} // namespace

TEST(TextLookup, LayersFallThroughToLowerFiles)
{
	// Taken before the lookup exists; the destroy at the end must bring the count back to exactly
	// this number.
	long before = bnum_allocs();
	lookup_t *lookup = text_lookup_create(data_file("en-US.ini").c_str());
	ASSERT_NE(lookup, nullptr);

	// Kept as a raw pointer instead of going through get, because the check after the second layer
	// is about this very address.
	const char *show_en = nullptr;
	ASSERT_TRUE(text_lookup_getstr(lookup, "Basic.SystemTray.Show", &show_en));
	EXPECT_STREQ(show_en, "Show");

	// The file added last is searched first: "Show" turns into "보이기", while "Hide" still comes
	// from the English file.
	ASSERT_TRUE(text_lookup_add(lookup, data_file("ko-KR.ini").c_str()));
	struct Case {
		const char *key, *expect;
	} cases[] = {
		{"Basic.SystemTray.Show", "보이기"},
		{"AutoSafeMode.Title", "안전 모드"},
		{"Basic.SystemTray.Hide", "Hide"}, // only in the lower layer
		{"Only.English", "Only in English"},
		{"방송 시작", "방송 시작"}, // Korean text as its own key
		{"Missing.Key", "<none>"},
		{"basic.systemtray.show", "<none>"}, // keys are case-sensitive
		{"", "<none>"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_EQ(get(lookup, c.key), c.expect);
	}

	// A text handed out before a layer replaced its key stays readable.
	EXPECT_STREQ(show_en, "Show");

	// A missing file is refused and leaves the lookup as it was.
	EXPECT_FALSE(text_lookup_add(lookup, data_file("no-such.ini").c_str()));
	EXPECT_EQ(get(lookup, "Basic.SystemTray.Show"), "보이기");

	text_lookup_destroy(lookup);
	EXPECT_EQ(bnum_allocs(), before);
}

TEST(TextLookup, MissingFileAndNullArguments)
{
	EXPECT_EQ(text_lookup_create(data_file("no-such.ini").c_str()), nullptr);
	EXPECT_EQ(text_lookup_create(TEST_DATA_DIR), nullptr); // a folder is not a file

	// A non-null start value makes any write through the output pointer visible when a lookup
	// fails.
	const char *out = "untouched";
	EXPECT_FALSE(text_lookup_getstr(nullptr, "k", &out));
	EXPECT_STREQ(out, "untouched");
	EXPECT_FALSE(text_lookup_add(nullptr, data_file("en-US.ini").c_str()));
	text_lookup_destroy(nullptr);

	// A null path yields a usable lookup with no entries, unlike an unreadable path, which yields
	// null. Layers can be added to it later.
	lookup_t *empty = text_lookup_create(nullptr);
	ASSERT_NE(empty, nullptr);
	EXPECT_FALSE(text_lookup_getstr(empty, "k", &out));
	EXPECT_FALSE(text_lookup_getstr(empty, nullptr, &out));
	EXPECT_TRUE(text_lookup_add(empty, data_file("en-US.ini").c_str()));
	EXPECT_EQ(get(empty, "Basic.SystemTray.Hide"), "Hide");
	text_lookup_destroy(empty);
}

TEST(TextLookup, EscapesAndKeyTrimming)
{
	lookup_t *lookup = text_lookup_create(data_file("escapes.ini").c_str());
	ASSERT_NE(lookup, nullptr);
	// An unknown escape keeps its backslash, so \q stays two characters. "Empty" must be found
	// with an empty text, which differs from being absent.
	struct Case {
		const char *key, *expect;
	} cases[] = {
		{"Newline", "line one\nline two"},
		{"Tab", "a\tb"},
		{"Quote", "say \"hi\""},
		{"Backslash", "C:\\path\\file"},
		{"Unknown", "keep \\q and \\e000"},
		{"Empty", ""},
		{"Equals", "a=b=c"},
		{"Padded Key", "value"},
		{"Trailing", "text"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_EQ(get(lookup, c.key), c.expect);
	}
	text_lookup_destroy(lookup);
}

TEST(TextLookup, CommentsAndMalformedLinesAreSkipped)
{
	lookup_t *lookup = text_lookup_create(data_file("malformed.ini").c_str());
	ASSERT_NE(lookup, nullptr);
	// Several keys repeat the text of a rejected line, so they would be found if such a line were
	// stored as an entry.
	struct Case {
		const char *key, *expect;
	} cases[] = {
		{"# Comment", "<none>"},   {"; Semicolon", "<none>"},  {"no equals sign here", "<none>"},
		{"Unquoted", "<none>"},    {"Unterminated", "<none>"}, {"", "<none>"}, // "=\"no key\"" has no key
		{"Good.Before", "before"}, {"Duplicate", "second"},                    // the later line wins
		{"Good.After", "after"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_EQ(get(lookup, c.key), c.expect);
	}
	text_lookup_destroy(lookup);
}

TEST(TextLookup, BomCrlfAndUnterminatedLastLine)
{
	// The literals break after the BOM because a hex escape takes in every hex digit that follows:
	// "\xBF" directly before "First" would be read as \xBFF.
	struct Case {
		const char *what;
		std::string bytes;
	} cases[] = {
		{"BOM and CRLF", "\xEF\xBB\xBF"
				 "First=\"one\"\r\n키=\"값\"\r\nLast=\"end\""},
		{"CRLF blank lines", "\r\n\r\nFirst=\"one\"\r\n\r\n키=\"값\"\r\nLast=\"end\"\r\n"},
		{"LF with a BOM and no final break", "\xEF\xBB\xBF"
						     "First=\"one\"\n키=\"값\"\nLast=\"end\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Scoped to one pass, so each case gets a new folder that is removed before the next case
		// starts.
		TempFile file(c.bytes);
		lookup_t *lookup = text_lookup_create(file.path());
		ASSERT_NE(lookup, nullptr);
		EXPECT_EQ(get(lookup, "First"), "one"); // BOM not glued to the first key
		EXPECT_EQ(get(lookup, "키"), "값");
		EXPECT_EQ(get(lookup, "Last"), "end"); // no '\r' left on the value
		text_lookup_destroy(lookup);
	}

	TempFile empty("");
	lookup_t *lookup = text_lookup_create(empty.path());
	ASSERT_NE(lookup, nullptr); // an empty file is a valid, empty locale
	EXPECT_EQ(get(lookup, "First"), "<none>");
	text_lookup_destroy(lookup);
}

TEST(TextLookup, ManyKeysAllFound)
{
	std::string bytes;
	for (int i = 0; i < 20000; i++)
		bytes += "Key." + std::to_string(i) + "=\"Text " + std::to_string(i) + "\"\n";
	TempFile file(bytes);

	lookup_t *lookup = text_lookup_create(file.path());
	ASSERT_NE(lookup, nullptr);
	// Steps of 7 from 0 end exactly on 19999 (7 * 2857), so both the first and the last key are
	// among the 2858 lookups.
	for (int i = 0; i < 20000; i += 7) {
		std::string key = "Key." + std::to_string(i);
		// ASSERT stops at the first miss, where EXPECT could report thousands.
		ASSERT_EQ(get(lookup, key.c_str()), "Text " + std::to_string(i));
	}
	EXPECT_EQ(get(lookup, "Key.20000"), "<none>");
	text_lookup_destroy(lookup);
}
