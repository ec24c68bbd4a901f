/*
 * Checks the settings store: writing and reading JSON, typed getters over user, default and
 * autoselect layers, item handles, arrays, and file saving with a backup. The JSON tests are
 * mostly tables that compare exact text, and text written by the library has to come out unchanged
 * when it is read and written again. Objects and arrays are handed out as counted references,
 * which Data and Array release at scope end. The file test works in a temporary folder that is
 * removed with its contents.
 */
#include <gtest/gtest.h>

#include "zoz-data.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Holds one reference and releases it at scope end. */
struct Data {
	// A test that releases the object by hand must set this to null, or the destructor would
	// release the same reference twice.
	zoz_data_t *d;
	// Takes over the caller's reference without adding one, so the result of a create or get call
	// can be passed straight in. Without an argument a new empty object is made.
	explicit Data(zoz_data_t *data = zoz_data_create()) : d(data) {}
	~Data() { zoz_data_release(d); }
	// A copy would hold the same pointer without a reference of its own, and both destructors
	// would release it.
	Data(const Data &) = delete;
	Data &operator=(const Data &) = delete;
	operator zoz_data_t *() const { return d; }
	// Returns its own string, so a result kept for comparison does not depend on later calls or on
	// the object's lifetime.
	std::string json() const { return zoz_data_get_json(d); }
};

// The same ownership rules as Data, for array references.
struct Array {
	zoz_data_array_t *a;
	explicit Array(zoz_data_array_t *arr = zoz_data_array_create()) : a(arr) {}
	~Array() { zoz_data_array_release(a); }
	Array(const Array &) = delete;
	Array &operator=(const Array &) = delete;
	operator zoz_data_array_t *() const { return a; }
};

// Reads the text and writes it back in compact form. Rejected input gives "<null>", which is not
// valid JSON and so cannot be confused with real output. The result is copied before the object is
// released.
std::string canonical(const std::string &text)
{
	zoz_data_t *d = zoz_data_create_from_json(text.c_str());
	if (!d)
		return "<null>";
	std::string out = zoz_data_get_json(d);
	zoz_data_release(d);
	return out;
}

struct TempDir {
	std::string path;
	TempDir()
	{
		const char *base = getenv("TMPDIR");
		std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zoz-data-XXXXXX";
		// mkdtemp fills in the X characters inside tmpl itself, so tmpl holds the real path on
		// success. On failure the path stays empty, and the destructor then removes nothing.
		path = mkdtemp(tmpl.data()) ? tmpl : "";
	}
	~TempDir()
	{
		std::string cmd = "rm -rf '" + path + "'";
		if (!path.empty())
			(void)system(cmd.c_str());
	}
	std::string file(const char *name) const { return path + "/" + name; }
};

// Replaces whatever the file held. Binary mode keeps the bytes exactly as given, which the
// byte-order mark and truncation cases need.
void write_file(const std::string &path, const std::string &text)
{
	std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care check for existence first.
std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

} // namespace

TEST(DataJson, ObjectsSerialiseToExactCompactText)
{
	struct Case {
		const char *what;
		// Called twice per case on separate objects, so it must build the same content both times
		// and keep no state.
		std::function<void(zoz_data_t *)> build;
		const char *expected;
	};
	const std::vector<Case> cases = {
		{"empty", [](zoz_data_t *) {}, "{}"},
		{"scalars",
		 [](zoz_data_t *d) {
			 zoz_data_set_int(d, "i", -42);
			 zoz_data_set_bool(d, "t", true);
			 zoz_data_set_bool(d, "f", false);
			 zoz_data_set_string(d, "s", "text");
		 },
		 R"({"i":-42,"t":true,"f":false,"s":"text"})"},
		{"doubles keep a fraction or exponent",
		 [](zoz_data_t *d) {
			 // The fraction is what makes the value read back as a double: 1.0 must not shrink to
			 // 1. Digits are the fewest that restore the value, so 0.1 stays 0.1 and one third
			 // takes 16 digits. The sign of negative zero and the smallest subnormal, 5e-324,
			 // survive too.
			 zoz_data_set_double(d, "a", 0.1);
			 zoz_data_set_double(d, "b", 1.0);
			 zoz_data_set_double(d, "c", 1e300);
			 zoz_data_set_double(d, "d", -0.5);
			 zoz_data_set_double(d, "e", 123456789.0);
			 zoz_data_set_double(d, "f", 1.0 / 3.0);
			 zoz_data_set_double(d, "g", -0.0);
			 zoz_data_set_double(d, "h", 5e-324);
		 },
		 R"({"a":0.1,"b":1.0,"c":1e+300,"d":-0.5,"e":123456789.0,"f":0.3333333333333333,"g":-0.0,"h":5e-324})"},
		{"int and double stay distinct",
		 [](zoz_data_t *d) {
			 zoz_data_set_int(d, "int", 5);
			 zoz_data_set_double(d, "double", 5.0);
			 // Neither a detour through double nor a 32-bit type would do: a double has 53 bits of
			 // precision and would round 9223372036854775807 up by one.
			 zoz_data_set_int(d, "max", LLONG_MAX);
			 zoz_data_set_int(d, "min", LLONG_MIN);
		 },
		 R"({"int":5,"double":5.0,"max":9223372036854775807,"min":-9223372036854775808})"},
		{"non-finite doubles become null",
		 [](zoz_data_t *d) {
			 // JSON has no notation for NaN or infinity, so the member stays but its value is
			 // written as null.
			 zoz_data_set_double(d, "nan", std::nan(""));
			 zoz_data_set_double(d, "inf", std::numeric_limits<double>::infinity());
			 zoz_data_set_double(d, "-inf", -std::numeric_limits<double>::infinity());
		 },
		 R"({"nan":null,"inf":null,"-inf":null})"},
		{"only required escapes",
		 [](zoz_data_t *d) {
			 zoz_data_set_string(d, "s", "q\" b\\ /slash é ☃ 😀 \n\t\x01\x1f\x7f");
			 zoz_data_set_string(d, "ключ", "значение");
		 },
		 "{\"s\":\"q\\\" b\\\\ /slash é ☃ 😀 \\u000a\\u0009\\u0001\\u001f\x7f\",\"ключ\":\"значение\"}"},
		{"nested objects and arrays",
		 [](zoz_data_t *d) {
			 zoz_data_t *child = zoz_data_create();
			 zoz_data_t *grandchild = zoz_data_create();
			 zoz_data_array_t *arr = zoz_data_array_create();
			 zoz_data_array_t *empty = zoz_data_array_create();
			 zoz_data_set_int(grandchild, "x", 1);
			 zoz_data_set_obj(child, "g", grandchild);
			 zoz_data_array_push_back(arr, grandchild);
			 zoz_data_array_push_back(arr, child);
			 // The child is already in the list when it gains this member, yet the expected list
			 // shows it. Containers therefore share the child instead of copying it.
			 zoz_data_set_array(child, "empty", empty);
			 zoz_data_set_obj(d, "child", child);
			 zoz_data_set_array(d, "list", arr);
			 zoz_data_set_obj(d, "none", nullptr);
			 // The containers hold references of their own, so the ones from the create calls are
			 // given up here.
			 zoz_data_release(child);
			 zoz_data_release(grandchild);
			 zoz_data_array_release(arr);
			 zoz_data_array_release(empty);
		 },
		 R"({"child":{"g":{"x":1},"empty":[]},"list":[{"x":1},{"g":{"x":1},"empty":[]}],"none":null})"},
		{"re-set keys keep their position, even with another type",
		 [](zoz_data_t *d) {
			 // Setting a again as a string, or b as a double, replaces the value in its old slot;
			 // the order stays a, b, c.
			 zoz_data_set_int(d, "a", 1);
			 zoz_data_set_int(d, "b", 2);
			 zoz_data_set_int(d, "c", 3);
			 zoz_data_set_string(d, "a", "one");
			 zoz_data_set_double(d, "b", 2.5);
		 },
		 R"({"a":"one","b":2.5,"c":3})"},
		{"defaults and autoselect values are not serialised",
		 [](zoz_data_t *d) {
			 zoz_data_set_default_int(d, "only_default", 7);
			 zoz_data_set_autoselect_string(d, "only_auto", "x");
			 // Only the user value of 2 is written. The default of 1 stays in its own layer and
			 // does not reach the text.
			 zoz_data_set_default_int(d, "both", 1);
			 zoz_data_set_int(d, "both", 2);
			 zoz_data_set_int(d, "user", 3);
		 },
		 R"({"both":2,"user":3})"},
		{"erase and clear",
		 [](zoz_data_t *d) {
			 zoz_data_set_int(d, "a", 1);
			 zoz_data_set_int(d, "b", 2);
			 zoz_data_erase(d, "a");
			 zoz_data_set_int(d, "a", 3); /* erased: comes back at the end */
			 zoz_data_set_default_int(d, "b", 9);
			 // Clearing drops the user values. a had nothing else and disappears, while b keeps
			 // its default and thus its slot, so b comes before c although c is set first.
			 zoz_data_clear(d);
			 zoz_data_set_int(d, "c", 4);
			 zoz_data_set_int(d, "b", 5); /* the default kept b's place */
		 },
		 R"({"b":5,"c":4})"},
	};

	for (const auto &c : cases) {
		Data d;
		c.build(d);
		std::string first = d.json();
		EXPECT_EQ(first, c.expected) << c.what;
		// Reports the text made by the compact call just above.
		EXPECT_STREQ(zoz_data_get_last_json(d), c.expected) << c.what;
		/* Same object again and a rebuilt equal object: byte-identical text. */
		EXPECT_EQ(d.json(), first) << c.what;
		Data again;
		c.build(again);
		EXPECT_EQ(again.json(), first) << c.what;
		/* Parsing the text gives an object that writes the same text. */
		EXPECT_EQ(canonical(first), first) << c.what;
	}
}

TEST(DataJson, ParsedTextIsNormalised)
{
	// A repeated key keeps its first position but takes the last value, so a, b, a gives a = 3
	// before b. 9223372036854775808 is one too big for a signed 64-bit integer and becomes a
	// double, hence the .0. 1e400 overflows to infinity and is written as null, while 1e-400
	// underflows to 0.0. A lone half of a surrogate pair turns into U+FFFD.
	const std::vector<std::pair<const char *, const char *>> cases = {
		{" {\n\t\"a\" : 1 ,\r\n \"b\":[ ] , \"c\" : { } } \n", R"({"a":1,"b":[],"c":{}})"},
		{R"({"e":"\u00e9\u2603\ud83d\ude00","s":"\/\b\f\n\r\t\""})",
		 "{\"e\":\"é☃😀\",\"s\":\"/\\u0008\\u000c\\u000a\\u000d\\u0009\\\"\"}"},
		{R"({"lone":"\ud800x","low":"\udc00"})", "{\"lone\":\"\xEF\xBF\xBDx\",\"low\":\"\xEF\xBF\xBD\"}"},
		{R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
		{R"({"n":-0,"z":0,"big":9223372036854775807,"over":9223372036854775808})",
		 R"({"n":0,"z":0,"big":9223372036854775807,"over":9223372036854775808.0})"},
		{R"({"e1":1E2,"e2":1e-2,"e3":-2.50,"e4":1e400,"e5":1e-400,"e6":0.1e1})",
		 R"({"e1":100.0,"e2":0.01,"e3":-2.5,"e4":null,"e5":0.0,"e6":1.0})"},
		{R"({"arr":[1,"a",null,true,[2,[]],{"k":1.5}]})", R"({"arr":[1,"a",null,true,[2,[]],{"k":1.5}]})"},
	};
	for (const auto &[input, expected] : cases) {
		EXPECT_EQ(canonical(input), expected) << input;
		// The expected text must itself be stable: reading it once more may not change it further.
		EXPECT_EQ(canonical(expected), expected) << "second round of " << input;
	}
}

TEST(DataJson, IllFormedUtf8IsReplacedWhenReadAndWritten)
{
	/* Each ill-formed sequence becomes one U+FFFD per longest well-formed beginning; well-formed text is kept. */
	const std::string fffd = "\xEF\xBF\xBD";
	// E2 98 is a proper start of a three-byte character, so the pair costs one replacement. In E0
	// 80 AF the 80 may not follow E0, so the three bytes are replaced one by one. The literal
	// before "b" is split because the compiler would otherwise read b as a further hex digit.
	const std::vector<std::pair<std::string, std::string>> cases = {
		{"caf\xC3\xA9 \xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x98\x80",
		 "caf\xC3\xA9 \xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x98\x80"},
		{"a\x80"
		 "b",
		 "a" + fffd + "b"},                              /* lone continuation byte */
		{"a\xC3", "a" + fffd},                           /* cut off before the closing quote */
		{"\xC3(", fffd + "("},                           /* lead byte without its continuation */
		{"\xC0\xAF", fffd + fffd},                       /* overlong '/' */
		{"\xE0\x80\xAF", fffd + fffd + fffd},            /* overlong three-byte form */
		{"\xED\xA0\x80", fffd + fffd + fffd},            /* encoded surrogate */
		{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, /* beyond U+10FFFF */
		{"\xE2\x98", fffd},                              /* truncated three-byte form: one replacement */
		{"\xF0\x9F\x98x", fffd + "x"},                   /* truncated four-byte form */
		{"\xFE\xFF", fffd + fffd},                       /* bytes that never occur */
	};
	for (const auto &[raw, expected] : cases) {
		SCOPED_TRACE(raw);
		/* In a value and in a key. */
		Data parsed(zoz_data_create_from_json(("{\"v\":\"" + raw + "\",\"" + raw + "\":1}").c_str()));
		ASSERT_NE(parsed.d, nullptr);
		EXPECT_EQ(zoz_data_get_string(parsed, "v"), expected);
		// Looks the member up by its repaired name, which shows that keys go through the same
		// replacement as values.
		EXPECT_EQ(zoz_data_get_int(parsed, expected.c_str()), 1);

		/* A string that never went through the reader is written as UTF-8 too. */
		Data set;
		zoz_data_set_string(set, "v", raw.c_str());
		EXPECT_EQ(set.json(), "{\"v\":\"" + expected + "\"}");
	}
}

TEST(DataJson, MalformedInputGivesNull)
{
	// Valid JSON is refused too when the top level is not an object, as with [] or 1. The other
	// entries break the grammar: missing values, trailing commas, bad numbers, bad escapes, a raw
	// line break within a string, or text after the closing brace.
	const std::vector<std::string> cases = {
		"",
		"   ",
		"[]",
		"1",
		"\"text\"",
		"null",
		"{",
		"{\"a\":}",
		"{\"a\":1,}",
		"{\"a\" 1}",
		"{a:1}",
		"{'a':1}",
		"{\"a\":01}",
		"{\"a\":1.}",
		"{\"a\":.5}",
		"{\"a\":-}",
		"{\"a\":+1}",
		"{\"a\":1e}",
		"{\"a\":NaN}",
		"{\"a\":Infinity}",
		"{\"a\":tru}",
		"{\"a\":nul}",
		"{\"a\":[1,]}",
		"{\"a\":[1 2]}",
		"{\"a\":\"unterminated}",
		"{\"a\":\"bad \\x escape\"}",
		"{\"a\":\"\\u12\"}",
		"{\"a\":\"raw\ncontrol\"}",
		"{\"a\":1} trailing",
		"{\"a\":1}{}",
		"{} // comment",
	};
	for (const auto &text : cases)
		EXPECT_EQ(zoz_data_create_from_json(text.c_str()), nullptr) << text;
	EXPECT_EQ(zoz_data_create_from_json(nullptr), nullptr);
}

TEST(DataJson, NestingIsBounded)
{
	// Builds text with exactly depth open containers. Depth 2 gives {"a":{"a":1}}, and depth 3
	// with arrays gives {"a":[[1]]}. The outermost level is an object in both forms because a
	// top-level array would be refused for that reason alone.
	auto nested = [](int depth, bool arrays) {
		std::string text;
		for (int i = 0; i < depth; i++)
			text += arrays ? (i == 0 ? "{\"a\":" : "[") : "{\"a\":";
		text += "1";
		for (int i = depth - 1; i >= 0; i--)
			text += arrays ? (i == 0 ? "}" : "]") : "}";
		return text;
	};

	// The limit is 512 levels, with the outer object counted and arrays weighing the same as
	// objects; level 513 is refused.
	Data ok(zoz_data_create_from_json(nested(512, false).c_str()));
	EXPECT_NE(ok.d, nullptr);
	Data ok_arrays(zoz_data_create_from_json(nested(512, true).c_str()));
	EXPECT_NE(ok_arrays.d, nullptr);
	EXPECT_EQ(zoz_data_create_from_json(nested(513, false).c_str()), nullptr);
	EXPECT_EQ(zoz_data_create_from_json(nested(513, true).c_str()), nullptr);

	/* Far deeper than any stack could recurse: refused, not crashed. */
	std::string deep = "{\"a\":" + std::string(200000, '[');
	EXPECT_EQ(zoz_data_create_from_json(deep.c_str()), nullptr);
}

TEST(DataJson, PrettyFormUsesFourSpaces)
{
	Data d(zoz_data_create_from_json(R"({"a":1,"o":{"x":[1,{"y":true}],"e":{}},"l":[],"s":"t"})"));
	ASSERT_NE(d.d, nullptr);
	// Empty objects and arrays stay on one line, while filled ones put each member on its own
	// line, four spaces deeper per level.
	const char *expected = "{\n"
			       "    \"a\": 1,\n"
			       "    \"o\": {\n"
			       "        \"x\": [\n"
			       "            1,\n"
			       "            {\n"
			       "                \"y\": true\n"
			       "            }\n"
			       "        ],\n"
			       "        \"e\": {}\n"
			       "    },\n"
			       "    \"l\": [],\n"
			       "    \"s\": \"t\"\n"
			       "}";
	EXPECT_STREQ(zoz_data_get_json_pretty(d), expected);
	// The added white space carries no meaning, so reading the pretty text back gives the compact
	// original.
	EXPECT_EQ(canonical(expected), R"({"a":1,"o":{"x":[1,{"y":true}],"e":{}},"l":[],"s":"t"})");
	/* The pretty text is not what get_last_json reports. */
	EXPECT_EQ(zoz_data_get_last_json(d), nullptr);
	Data empty;
	EXPECT_STREQ(zoz_data_get_json_pretty(empty), "{}");
}

TEST(DataValues, GettersFollowUserThenDefault)
{
	Data d(zoz_data_create_from_json(R"({"i":7,"d":2.9,"n":-2.9,"s":"str","b":true,"z":null,"huge":1e300})"));
	ASSERT_NE(d.d, nullptr);

	EXPECT_EQ(zoz_data_get_int(d, "i"), 7);
	EXPECT_EQ(zoz_data_get_double(d, "i"), 7.0);
	// Doubles are cut towards zero, not rounded: 2.9 gives 2 and -2.9 gives -2. A value beyond the
	// range, such as 1e300, is clamped to the largest integer.
	EXPECT_EQ(zoz_data_get_int(d, "d"), 2);
	EXPECT_EQ(zoz_data_get_int(d, "n"), -2);
	EXPECT_EQ(zoz_data_get_int(d, "huge"), LLONG_MAX);
	EXPECT_DOUBLE_EQ(zoz_data_get_double(d, "d"), 2.9);
	EXPECT_STREQ(zoz_data_get_string(d, "s"), "str");
	EXPECT_TRUE(zoz_data_get_bool(d, "b"));

	/* Absent members and members of another type give the zero value. */
	for (const char *name : {"absent", "z", "s", "b"}) {
		// s really holds a string and b really holds a boolean, so the matching getter is left out
		// for those two. The remaining getters do not convert: the number of a true is still 0.
		if (strcmp(name, "s") != 0) {
			EXPECT_STREQ(zoz_data_get_string(d, name), "") << name;
		}
		if (strcmp(name, "b") != 0) {
			EXPECT_FALSE(zoz_data_get_bool(d, name)) << name;
		}
		EXPECT_EQ(zoz_data_get_int(d, name), 0) << name;
		EXPECT_EQ(zoz_data_get_double(d, name), 0.0) << name;
		EXPECT_EQ(zoz_data_get_obj(d, name), nullptr) << name;
		EXPECT_EQ(zoz_data_get_array(d, name), nullptr) << name;
	}

	/* Layers: default answers until a user value exists; autoselect answers only its own getters. */
	zoz_data_set_default_int(d, "layered", 10);
	zoz_data_set_autoselect_int(d, "layered", 30);
	// The autoselect value of 30 must not leak into the ordinary getter.
	EXPECT_EQ(zoz_data_get_int(d, "layered"), 10);
	EXPECT_FALSE(zoz_data_has_user_value(d, "layered"));
	zoz_data_set_int(d, "layered", 20);
	EXPECT_EQ(zoz_data_get_int(d, "layered"), 20);
	EXPECT_EQ(zoz_data_get_default_int(d, "layered"), 10);
	EXPECT_EQ(zoz_data_get_autoselect_int(d, "layered"), 30);
	EXPECT_TRUE(zoz_data_has_user_value(d, "layered"));
	EXPECT_TRUE(zoz_data_has_default_value(d, "layered"));
	EXPECT_TRUE(zoz_data_has_autoselect_value(d, "layered"));
	// With the user layer gone, the default of 10 shows through again.
	zoz_data_unset_user_value(d, "layered");
	EXPECT_EQ(zoz_data_get_int(d, "layered"), 10);
	zoz_data_clear(d);
	EXPECT_EQ(zoz_data_get_int(d, "layered"), 10);
	// i had only a user value, so after the clear it reads like an absent member.
	EXPECT_EQ(zoz_data_get_int(d, "i"), 0);
	// layered still exists with its default, but only user values are written.
	EXPECT_EQ(d.json(), "{}");

	/* A stored null is a user value; a NULL string is stored as "". */
	zoz_data_set_obj(d, "nothing", nullptr);
	EXPECT_TRUE(zoz_data_has_user_value(d, "nothing"));
	EXPECT_EQ(zoz_data_get_obj(d, "nothing"), nullptr);
	zoz_data_set_string(d, "nullstr", nullptr);
	EXPECT_STREQ(zoz_data_get_string(d, "nullstr"), "");
	EXPECT_EQ(d.json(), R"({"nothing":null,"nullstr":""})");
}

TEST(DataValues, ObjAndArrayGettersReturnTheStoredValue)
{
	Data parent(zoz_data_create_from_json(R"({"child":{"a":1},"list":[{"v":1}]})"));
	ASSERT_NE(parent.d, nullptr);

	// The getter returns another reference to the stored child, not a copy, so the edit below
	// appears in the parent's text.
	Data child(zoz_data_get_obj(parent, "child"));
	zoz_data_set_int(child, "a", 2);
	Array list(zoz_data_get_array(parent, "list"));
	Data element(zoz_data_array_item(list, 0));
	zoz_data_set_string(element, "v", "edited");
	// An empty object is pushed, which explains the {} at the end of the list.
	Data added;
	zoz_data_array_push_back(list, added);

	EXPECT_EQ(parent.json(), R"({"child":{"a":2},"list":[{"v":"edited"},{}]})");

	/* The references handed out stay valid after the parent is gone. */
	zoz_data_release(parent.d);
	// The reference is already given back, so the destructor must not release it again.
	parent.d = nullptr;
	EXPECT_EQ(child.json(), R"({"a":2})");
	EXPECT_EQ(zoz_data_array_count(list), 2u);
}

TEST(DataValues, ApplyIsADeepCopy)
{
	Data target(zoz_data_create_from_json(R"({"keep":1,"over":"old","tail":true})"));
	Data source(zoz_data_create_from_json(R"({"over":{"deep":[{"x":1}]},"new":2.5})"));
	zoz_data_set_default_int(source, "default_only", 4);

	// over keeps its place although its type changes from string to object, while new is added at
	// the end. Only user values are carried across, so the default stays behind.
	zoz_data_apply(target, source);
	EXPECT_EQ(target.json(), R"({"keep":1,"over":{"deep":[{"x":1}]},"tail":true,"new":2.5})");
	EXPECT_FALSE(zoz_data_has_default_value(target, "default_only"));

	/* Editing the source afterwards, at any depth, leaves the target alone and vice versa. */
	Data src_over(zoz_data_get_obj(source, "over"));
	Array src_deep(zoz_data_get_array(src_over, "deep"));
	Data src_x(zoz_data_array_item(src_deep, 0));
	zoz_data_set_int(src_x, "x", 99);
	// Together with the edit of x this changes the source both inside an element and in the list
	// itself; the target must show neither.
	zoz_data_array_erase(src_deep, 0);
	Data tgt_over(zoz_data_get_obj(target, "over"));
	// Two distinct objects are needed here, or the member set next would also turn up in the
	// source.
	EXPECT_NE(tgt_over.d, src_over.d);
	zoz_data_set_int(tgt_over, "mine", 1);
	EXPECT_EQ(target.json(), R"({"keep":1,"over":{"deep":[{"x":1}],"mine":1},"tail":true,"new":2.5})");
	EXPECT_EQ(source.json(), R"({"over":{"deep":[]},"new":2.5})");

	/* Applying an object to itself changes nothing; applying a holder of itself stores a snapshot. */
	std::string before = target.json();
	zoz_data_apply(target, target);
	EXPECT_EQ(target.json(), before);
	Data holder;
	// holder contains target itself. Storing that reference in target would make it contain itself
	// without end, so a copy of its state from before the call has to be stored.
	zoz_data_set_obj(holder, "self", target);
	zoz_data_apply(target, holder);
	// Takes the old text without its closing brace, then adds the self member holding the whole
	// old text, and closes the object again.
	EXPECT_EQ(target.json(), before.substr(0, before.size() - 1) + ",\"self\":" + before + "}");
	// A null on either side has to be ignored; passing means simply that the calls return.
	zoz_data_apply(nullptr, target);
	zoz_data_apply(target, nullptr);
}

TEST(DataItems, IterationTypesAndLayers)
{
	Data d(zoz_data_create_from_json(R"({"s":"x","i":1,"f":1.5,"b":false,"o":{},"a":[],"n":null})"));
	ASSERT_NE(d.d, nullptr);
	zoz_data_set_default_int(d, "def", 3);

	struct Expect {
		const char *name;
		enum zoz_data_type type;
		enum zoz_data_number_type num;
	};
	const Expect expected[] = {
		{"s", ZOZ_DATA_STRING, ZOZ_DATA_NUM_INVALID}, {"i", ZOZ_DATA_NUMBER, ZOZ_DATA_NUM_INT},
		{"f", ZOZ_DATA_NUMBER, ZOZ_DATA_NUM_DOUBLE},  {"b", ZOZ_DATA_BOOLEAN, ZOZ_DATA_NUM_INVALID},
		{"o", ZOZ_DATA_OBJECT, ZOZ_DATA_NUM_INVALID}, {"a", ZOZ_DATA_ARRAY, ZOZ_DATA_NUM_INVALID},
		{"n", ZOZ_DATA_NULL, ZOZ_DATA_NUM_INVALID},   {"def", ZOZ_DATA_NUMBER, ZOZ_DATA_NUM_INT},
	};

	size_t idx = 0;
	// The step function moves the handle on and leaves it null at the end, so nothing needs
	// releasing after a full walk.
	for (zoz_data_item_t *item = zoz_data_first(d); item; zoz_data_item_next(&item), idx++) {
		ASSERT_LT(idx, std::size(expected));
		EXPECT_STREQ(zoz_data_item_get_name(item), expected[idx].name);
		EXPECT_EQ(zoz_data_item_gettype(item), expected[idx].type) << expected[idx].name;
		EXPECT_EQ(zoz_data_item_numtype(item), expected[idx].num) << expected[idx].name;
		// The first seven members come from the text. The eighth, def, has only a default, yet it
		// is still visited and reports the type of that default.
		EXPECT_EQ(zoz_data_item_has_user_value(item), idx < 7) << expected[idx].name;
	}
	EXPECT_EQ(idx, std::size(expected));

	/* Item setters write the user value in place. */
	zoz_data_item_t *item = zoz_data_item_byname(d, "i");
	ASSERT_NE(item, nullptr);
	zoz_data_item_set_string(&item, "now text");
	EXPECT_STREQ(zoz_data_item_get_string(item), "now text");
	// Releasing also clears the caller's pointer, which guards against using the handle again.
	zoz_data_item_release(&item);
	EXPECT_EQ(item, nullptr);
	EXPECT_EQ(d.json(), R"({"s":"x","i":"now text","f":1.5,"b":false,"o":{},"a":[],"n":null})");

	/* Unsetting the only layer removes the member; a handle held across that stays usable. */
	item = zoz_data_item_byname(d, "s");
	zoz_data_item_unset_user_value(item);
	EXPECT_EQ(zoz_data_item_byname(d, "s"), nullptr);
	EXPECT_FALSE(zoz_data_item_has_user_value(item));
	// The item no longer belongs to an object, so there is nothing to step to; the call returns
	// false and clears the handle.
	EXPECT_FALSE(zoz_data_item_next(&item));
	EXPECT_EQ(item, nullptr);

	item = zoz_data_item_byname(d, "def");
	// There is no user value to drop here, so the item stays and still answers with its default.
	zoz_data_item_unset_user_value(item);
	EXPECT_EQ(zoz_data_item_get_int(item), 3);
	// Unlike unsetting the user value, this takes out the whole member, default included.
	zoz_data_item_remove(&item);
	EXPECT_FALSE(zoz_data_has_default_value(d, "def"));

	item = zoz_data_item_byname(d, "f");
	zoz_data_release(d.d);
	d.d = nullptr;
	// The handle keeps the item and its value alive after the object itself has been released.
	EXPECT_DOUBLE_EQ(zoz_data_item_get_double(item), 1.5);
	EXPECT_FALSE(zoz_data_item_next(&item));
	EXPECT_EQ(zoz_data_item_byname(nullptr, "x"), nullptr);
	EXPECT_EQ(zoz_data_first(nullptr), nullptr);
}

TEST(DataItems, FramesPerSecond)
{
	Data settings;
	// The starting values are deliberately odd, so the checks can tell whether the call wrote its
	// outputs. option must become null even when the call returns false.
	media_frames_per_second fps = {1, 1};
	const char *option = "stale";

	/* The frame-rate write path: a null user value first, then the rate through the item. */
	zoz_data_set_obj(settings, "fps", nullptr);
	zoz_data_item_t *item = zoz_data_item_byname(settings, "fps");
	EXPECT_FALSE(zoz_data_item_get_frames_per_second(item, &fps, &option));
	EXPECT_EQ(option, nullptr);

	// The rate is stored as an object with two integers, 30000 over 1001, so no precision is lost
	// as it would be with 29.97.
	zoz_data_item_set_frames_per_second(&item, {30000, 1001}, nullptr);
	EXPECT_TRUE(zoz_data_item_get_frames_per_second(item, &fps, &option));
	EXPECT_EQ(fps.numerator, 30000u);
	EXPECT_EQ(fps.denominator, 1001u);
	EXPECT_EQ(option, nullptr);
	EXPECT_EQ(settings.json(), R"({"fps":{"numerator":30000,"denominator":1001}})");

	/* An option comes with 0/0, which is reported (not divided) so callers can see it is invalid. */
	zoz_data_item_set_frames_per_second(&item, {0, 0}, "match");
	EXPECT_TRUE(zoz_data_item_get_frames_per_second(item, &fps, &option));
	EXPECT_EQ(fps.numerator, 0u);
	EXPECT_EQ(fps.denominator, 0u);
	EXPECT_STREQ(option, "match");
	// Written without an option this time. The zero denominator is again passed through for the
	// caller to judge.
	zoz_data_item_set_frames_per_second(&item, {60, 0}, nullptr);
	EXPECT_TRUE(zoz_data_get_frames_per_second(settings, "fps", &fps, &option));
	EXPECT_EQ(fps.numerator, 60u);
	EXPECT_EQ(fps.denominator, 0u);
	zoz_data_item_release(&item);

	/* Autoselect rates come from their own layer; values of the wrong shape give false. */
	zoz_data_t *auto_fps = zoz_data_create_from_json(R"({"numerator":50,"denominator":1})");
	zoz_data_set_autoselect_obj(settings, "fps", auto_fps);
	zoz_data_release(auto_fps);
	item = zoz_data_item_byname(settings, "fps");
	// The user layer still holds 60/0, so a numerator of 50 can only come from the autoselect
	// layer.
	EXPECT_TRUE(zoz_data_item_get_autoselect_frames_per_second(item, &fps, &option));
	EXPECT_EQ(fps.numerator, 50u);
	zoz_data_item_release(&item);

	// A rate needs an object with two non-negative integers: neg has a negative numerator, dbl has
	// a fraction, and str is not an object at all.
	Data bad(zoz_data_create_from_json(
		R"({"neg":{"numerator":-1,"denominator":1},"dbl":{"numerator":1.5,"denominator":1},"str":"30"})"));
	for (const char *name : {"neg", "dbl", "str", "absent"})
		EXPECT_FALSE(zoz_data_get_frames_per_second(bad, name, &fps, &option)) << name;
}

TEST(DataArrays, EditingOperations)
{
	// Returns a new object whose single reference belongs to the caller, who releases it after
	// storing it.
	auto obj = [](int v) {
		zoz_data_t *d = zoz_data_create();
		zoz_data_set_int(d, "v", v);
		return d;
	};
	Data holder;
	Array arr;
	// The holder shares the array, so later edits made through arr are visible in the holder's
	// text.
	zoz_data_set_array(holder, "a", arr);
	for (int v : {1, 3}) {
		zoz_data_t *d = obj(v);
		zoz_data_array_push_back(arr, d);
		zoz_data_release(d);
	}
	zoz_data_t *two = obj(2);
	// Inserts before the element at index 1, turning 1, 3 into 1, 2, 3.
	zoz_data_array_insert(arr, 1, two);
	zoz_data_array_insert(arr, 99, two); /* out of range: ignored */
	zoz_data_release(two);
	EXPECT_EQ(holder.json(), R"({"a":[{"v":1},{"v":2},{"v":3}]})");

	// The length has to be fixed before copying starts, as a loop up to the growing end would
	// never finish. Three elements become six.
	zoz_data_array_push_back_array(arr, arr); /* appending itself doubles it once */
	EXPECT_EQ(zoz_data_array_count(arr), 6u);
	zoz_data_array_erase(arr, 0);
	// Out of range and ignored. Only the erase at index 0 counts, which turns 123123 into 23123.
	zoz_data_array_erase(arr, 42);
	std::string seen;
	zoz_data_array_enum(
		arr,
		[](zoz_data_t *d, void *param) {
			*static_cast<std::string *>(param) += std::to_string(zoz_data_get_int(d, "v"));
		},
		&seen);
	EXPECT_EQ(seen, "23123");

	/* Non-object elements read from text are kept, but not handed out as objects. */
	Data mixed(zoz_data_create_from_json(R"({"m":[1,{"k":true},"s"]})"));
	Array m(zoz_data_get_array(mixed, "m"));
	EXPECT_EQ(zoz_data_array_count(m), 3u);
	// Null can mean an element that is not an object, as here, or an index past the end, as with 3
	// below. Use the count, not a null, to find the end of an array.
	EXPECT_EQ(zoz_data_array_item(m, 0), nullptr);
	Data k(zoz_data_array_item(m, 1));
	EXPECT_TRUE(zoz_data_get_bool(k, "k"));
	EXPECT_EQ(zoz_data_array_item(m, 3), nullptr);
}

TEST(DataFiles, SafeSaveAndBackupFallback)
{
	TempDir dir;
	ASSERT_FALSE(dir.path.empty());
	const std::string path = dir.file("scenes.json");
	const std::string bak = path + ".bak";

	Data first(zoz_data_create_from_json(R"({"name":"first"})"));
	Data second(zoz_data_create_from_json(R"({"name":"second","list":[{"a":1}]})"));
	// There is no earlier file yet, so this save must succeed without anything to back up.
	ASSERT_TRUE(zoz_data_save_json_safe(first, path.c_str(), "tmp", "bak"));
	EXPECT_EQ(read_file(path), R"({"name":"first"})");
	ASSERT_TRUE(zoz_data_save_json_pretty_safe(second, path.c_str(), "tmp", "bak"));
	// The second save moved the previous content into the backup, so the backup is always one save
	// behind.
	EXPECT_EQ(read_file(bak), R"({"name":"first"})");
	EXPECT_EQ(read_file(path), zoz_data_get_json_pretty(second));
	// No temporary file may remain once the save has succeeded.
	EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	// The mask selects the group and other bits, so only the owner may have access to the file.
	EXPECT_EQ(st.st_mode & 0077, 0u);

	/* Loading never consults the backup when the file itself is fine. */
	{
		Data loaded(zoz_data_create_from_json_file_safe(path.c_str(), "bak"));
		ASSERT_NE(loaded.d, nullptr);
		EXPECT_EQ(loaded.json(), second.json());
	}

	// Kept so that the truncated case can be built from intact text after the file has been
	// overwritten.
	const std::string good = read_file(path);
	struct Case {
		const char *what;
		// The functions refer to path and good by reference, so they must run while both are in
		// scope.
		std::function<void()> damage;
	};
	const std::vector<Case> damages = {
		{"missing", [&] { unlink(path.c_str()); }},
		{"empty", [&] { write_file(path, ""); }},
		{"truncated", [&] { write_file(path, good.substr(0, good.size() / 2)); }},
		{"not an object", [&] { write_file(path, "[1,2]"); }},
		{"unreadable (a folder)", [&] { mkdir(path.c_str(), 0700); }},
	};
	for (const auto &c : damages) {
		// Clears what the previous case left. unlink handles a file and rmdir a folder; the call
		// that does not apply fails and its result is ignored.
		unlink(path.c_str());
		rmdir(path.c_str());
		c.damage();
		// The marker separates a missing file from an empty one, since read_file would give an
		// empty string for both.
		std::string damaged = access(path.c_str(), F_OK) == 0 ? read_file(path) : "<none>";

		Data loaded(zoz_data_create_from_json_file_safe(path.c_str(), "bak"));
		ASSERT_NE(loaded.d, nullptr) << c.what;
		// The backup still holds the first save, so this text proves where the data came from.
		EXPECT_EQ(loaded.json(), R"({"name":"first"})") << c.what;
		// The fallback happens only in the safe loader with an extension. The plain loader, or a
		// null extension, must report the damage as null.
		EXPECT_EQ(zoz_data_create_from_json_file(path.c_str()), nullptr) << c.what;
		EXPECT_EQ(zoz_data_create_from_json_file_safe(path.c_str(), nullptr), nullptr) << c.what;

		/* Nothing was repaired, renamed or rewritten. */
		EXPECT_EQ(access(path.c_str(), F_OK) == 0 ? read_file(path) : "<none>", damaged) << c.what;
		EXPECT_EQ(read_file(bak), R"({"name":"first"})") << c.what;
	}
	// The last case leaves a folder at this path, and no file could be written there until it is
	// gone.
	rmdir(path.c_str());

	/* Both unusable: NULL. A backup extension given with its dot works the same. */
	write_file(path, "{");
	write_file(bak, "");
	EXPECT_EQ(zoz_data_create_from_json_file_safe(path.c_str(), "bak"), nullptr);
	write_file(bak, R"({"dot":1})");
	Data dotted(zoz_data_create_from_json_file_safe(path.c_str(), ".bak"));
	ASSERT_NE(dotted.d, nullptr);
	EXPECT_EQ(zoz_data_get_int(dotted, "dot"), 1);

	/* A file starting with a byte-order mark loads; a plain save writes compact text. */
	write_file(path, "\xEF\xBB\xBF{\"bom\":true}");
	Data bom(zoz_data_create_from_json_file(path.c_str()));
	ASSERT_NE(bom.d, nullptr);
	EXPECT_TRUE(zoz_data_get_bool(bom, "bom"));
	ASSERT_TRUE(zoz_data_save_json(bom, path.c_str()));
	// The mark is skipped on reading and is not written back, so the file now starts with the
	// brace.
	EXPECT_EQ(read_file(path), R"({"bom":true})");

	/* A failed safe save (folder missing) reports false and creates nothing. */
	EXPECT_FALSE(zoz_data_save_json_safe(first, dir.file("no/such/dir.json").c_str(), "tmp", "bak"));
}
