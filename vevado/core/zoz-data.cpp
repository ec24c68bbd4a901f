/*
 * Stores named values in reference-counted objects and arrays and converts them to and from JSON
 * text. Each item has a user, a default and an autoselect layer; plain getters answer with the
 * user value, else the default, and only user values are written out. Setters and the parser both
 * go through set_layer, which keeps an object's linked list, which gives the order, and its hash
 * index, which finds names, in step. A stored object or array holds one reference to its target.
 * The counts are atomic, but lists and values have no lock, so callers must not change one object
 * from two threads at once.
 */
#include "zoz-data.h"
#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"
#include "util/threading.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// copy_payload moves the union as the eight bytes of `i`, so no member may be larger.
static_assert(sizeof(long long) == 8 && sizeof(double) == 8 && sizeof(void *) <= 8, "value payload is 8 bytes");

/* Nesting deeper than this in parsed text is refused rather than risking the stack. */
constexpr int MAX_PARSE_DEPTH = 512;

// Absent means the layer is not set at all; Null is a value that was set to null and counts as
// present.
enum class Kind : uint8_t { Absent, Null, String, Int, Double, Bool, Obj, Array };

/* One value layer. Objects and arrays are held by reference. */
struct Value {
	Kind kind = Kind::Absent;
	// `kind` tells which member is valid. Obj and Array own one reference, which reset() gives
	// back.
	union {
		long long i;
		double d;
		bool b;
		zoz_data_t *obj;
		zoz_data_array_t *arr;
	};
	// Used only by Kind::String; it lies outside the union because it has a constructor and
	// destructor of its own.
	std::string str;

	Value() : i(0) {}
	// A plain copy would duplicate the pointer without a reference and release it twice. Use
	// copy_value for a deep copy, or make_obj and make_array to share.
	Value(const Value &) = delete;
	Value &operator=(const Value &) = delete;
	// The reference moves along with the payload; marking the source Absent keeps its destructor
	// from releasing it.
	Value(Value &&other) noexcept : kind(other.kind), str(std::move(other.str))
	{
		copy_payload(other);
		other.kind = Kind::Absent;
	}
	Value &operator=(Value &&other) noexcept
	{
		// On self-assignment, reset() would destroy the value before it could be taken over.
		if (this != &other) {
			reset();
			kind = other.kind;
			copy_payload(other);
			str = std::move(other.str);
			other.kind = Kind::Absent;
		}
		return *this;
	}
	/* Copies whichever union member is active. */
	void copy_payload(const Value &other) { memcpy((void *)&i, (const void *)&other.i, sizeof(i)); }
	~Value() { reset(); }

	void reset();
	bool present() const { return kind != Kind::Absent; }

	// NULL becomes an empty string, which is a present value and not a null.
	static Value make_string(const char *s)
	{
		Value v;
		v.kind = Kind::String;
		v.str = s ? s : "";
		return v;
	}
	static Value make_int(long long val)
	{
		Value v;
		v.kind = Kind::Int;
		v.i = val;
		return v;
	}
	static Value make_double(double val)
	{
		Value v;
		v.kind = Kind::Double;
		v.d = val;
		return v;
	}
	static Value make_bool(bool val)
	{
		Value v;
		v.kind = Kind::Bool;
		v.b = val;
		return v;
	}
	static Value make_null()
	{
		Value v;
		v.kind = Kind::Null;
		return v;
	}
	static Value make_obj(zoz_data_t *obj);
	static Value make_array(zoz_data_array_t *arr);
};

} // namespace

// Allocated on its own and counted separately from its object, so a handle stays valid after the
// item is removed or its object is gone.
struct zoz_data_item {
	volatile long refs; /* the parent's hold plus every handle given out */
	zoz_data_t *parent; /* NULL once removed from its object */
	// Links in insertion order, the order in which items are enumerated and written.
	zoz_data_item *prev;
	zoz_data_item *next;
	std::string name;
	Value user;
	Value def;
	// Not part of the effective value: it is reached through its own getters and as a last resort
	// when an item's type is asked for.
	Value autoselect;
};

// Each item is both in the list and in the index; append_item and detach_item change the two
// together.
struct zoz_data {
	volatile long refs;
	zoz_data_item *first;
	zoz_data_item *last;
	/* Keys are views of the items' own names, which never change while the item is linked. */
	std::unordered_map<std::string_view, zoz_data_item *> index;
	// The text getters return pointers into these two strings, so a pointer lasts until the same
	// kind of text is produced again or the object is freed. Compact and pretty text do not
	// disturb each other.
	std::string json;
	std::string json_pretty;
	// Set by zoz_data_get_json alone; pretty text does not count for zoz_data_get_last_json.
	bool has_json;
};

struct zoz_data_array {
	volatile long refs;
	std::vector<Value> items;
};

namespace {

// Releasing the last reference here frees the nested object or array with all it holds. Afterwards
// the value is Absent and can be filled again.
void Value::reset()
{
	if (kind == Kind::Obj)
		zoz_data_release(obj);
	else if (kind == Kind::Array)
		zoz_data_array_release(arr);
	kind = Kind::Absent;
	i = 0;
	str.clear();
}

// Takes a reference of its own, so the caller keeps and later releases its own one. A NULL object
// is stored as a present null, which still hides a default.
Value Value::make_obj(zoz_data_t *o)
{
	Value v;
	if (!o) {
		v.kind = Kind::Null;
		return v;
	}
	zoz_data_addref(o);
	v.kind = Kind::Obj;
	v.obj = o;
	return v;
}

// Same ownership as make_obj: the array is shared, not copied, and NULL becomes null.
Value Value::make_array(zoz_data_array_t *a)
{
	Value v;
	if (!a) {
		v.kind = Kind::Null;
		return v;
	}
	zoz_data_array_addref(a);
	v.kind = Kind::Array;
	v.arr = a;
	return v;
}

enum class Layer { User, Default, Autoselect };

Value &layer_of(zoz_data_item *item, Layer layer)
{
	switch (layer) {
	case Layer::Default:
		return item->def;
	case Layer::Autoselect:
		return item->autoselect;
	case Layer::User:
	default:
		return item->user;
	}
}

// The last release deletes the item, whose three values then release what they refer to.
void item_release(zoz_data_item *item)
{
	if (item && os_atomic_dec_long(&item->refs) == 0)
		delete item;
}

zoz_data_item *find_item(zoz_data_t *data, const char *name)
{
	if (!data || !name)
		return nullptr;
	auto it = data->index.find(std::string_view(name));
	return it == data->index.end() ? nullptr : it->second;
}

zoz_data_item *find_item(zoz_data_t *data, std::string_view name)
{
	auto it = data->index.find(name);
	return it == data->index.end() ? nullptr : it->second;
}

// The caller must know that the name is not in the object yet: emplace would keep the old index
// entry while the list gained a second item. The initial count of 1 is the object's own hold.
zoz_data_item *append_item(zoz_data_t *data, std::string_view name)
{
	auto *item = new zoz_data_item();
	item->refs = 1;
	item->parent = data;
	item->name.assign(name.data(), name.size());
	item->prev = data->last;
	if (data->last)
		data->last->next = item;
	else
		data->first = item;
	data->last = item;
	// The key is a view of the item's own name, not of the caller's text, so it stays valid for as
	// long as the item is linked.
	data->index.emplace(std::string_view(item->name), item);
	return item;
}

/* Unlinks the item from its object and drops the object's hold on it. */
void detach_item(zoz_data_item *item)
{
	zoz_data_t *data = item->parent;
	// An item already removed, for instance by zoz_data_erase while a handle was open, is left
	// alone, so the object's hold is dropped only once.
	if (!data)
		return;
	// The index entry has to go while the item, and with it the name the key refers to, is still
	// alive.
	data->index.erase(std::string_view(item->name));
	if (item->prev)
		item->prev->next = item->next;
	else
		data->first = item->next;
	if (item->next)
		item->next->prev = item->prev;
	else
		data->last = item->prev;
	item->prev = item->next = nullptr;
	// Tells remaining handles that the item no longer belongs to an object; zoz_data_item_next
	// ends there.
	item->parent = nullptr;
	// Comes last because it may free the item.
	item_release(item);
}

bool item_empty(const zoz_data_item *item)
{
	return !item->user.present() && !item->def.present() && !item->autoselect.present();
}

// Changes one layer and leaves the other two alone. An existing item keeps its position; a new
// name goes to the end.
void set_layer(zoz_data_t *data, std::string_view name, Layer layer, Value &&value)
{
	zoz_data_item *item = find_item(data, name);
	if (!item)
		item = append_item(data, name);
	layer_of(item, layer) = std::move(value);
}

void set_layer(zoz_data_t *data, const char *name, Layer layer, Value &&value)
{
	// When refused, the caller's temporary value is destroyed and gives back any reference it
	// took.
	if (!data || !name)
		return;
	set_layer(data, std::string_view(name), layer, std::move(value));
}

// Looks at one layer without falling back to another. A stored null is returned as a value;
// nullptr means the layer is not set.
const Value *get_layer(zoz_data_t *data, const char *name, Layer layer)
{
	zoz_data_item *item = find_item(data, name);
	if (!item)
		return nullptr;
	const Value &v = layer_of(item, layer);
	return v.present() ? &v : nullptr;
}

/* The value getters answer with: the user value, else the default. */
const Value *effective(const zoz_data_item *item)
{
	if (!item)
		return nullptr;
	// A user value of null counts as present, so it hides the default and typed getters then
	// return their empty answer.
	if (item->user.present())
		return &item->user;
	if (item->def.present())
		return &item->def;
	return nullptr;
}

const Value *get_effective(zoz_data_t *data, const char *name)
{
	return effective(find_item(data, name));
}

// Other kinds are not converted to text, and the result is never NULL. The pointer refers to the
// stored string and lasts until that value is changed or freed.
const char *value_string(const Value *v)
{
	return v && v->kind == Kind::String ? v->str.c_str() : "";
}

long long value_int(const Value *v)
{
	if (!v)
		return 0;
	if (v->kind == Kind::Int)
		return v->i;
	if (v->kind == Kind::Double) {
		// Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2. The upper limit below becomes 2^63
		// as a double, the first value that does not fit, which is why equality is clamped too.
		double d = std::trunc(v->d);
		if (std::isnan(d))
			return 0;
		/* Converting an out-of-range double is undefined behaviour, so clamp first. */
		if (d >= 9223372036854775807.0)
			return LLONG_MAX;
		if (d <= -9223372036854775808.0)
			return LLONG_MIN;
		return (long long)d;
	}
	return 0;
}

double value_double(const Value *v)
{
	if (!v)
		return 0.0;
	if (v->kind == Kind::Double)
		return v->d;
	// Integers beyond 2^53 can lose their last digits: 9007199254740993 becomes 9007199254740992.
	if (v->kind == Kind::Int)
		return (double)v->i;
	return 0.0;
}

// Numbers are not taken as truth values: a stored integer 1 gives false.
bool value_bool(const Value *v)
{
	return v && v->kind == Kind::Bool ? v->b : false;
}

// The result carries a new reference that the caller must release.
zoz_data_t *value_obj(const Value *v)
{
	if (!v || v->kind != Kind::Obj)
		return nullptr;
	zoz_data_addref(v->obj);
	return v->obj;
}

zoz_data_array_t *value_array(const Value *v)
{
	if (!v || v->kind != Kind::Array)
		return nullptr;
	zoz_data_array_addref(v->arr);
	return v->arr;
}

// Integers and doubles share one type here; zoz_data_item_numtype tells them apart. A missing
// value and a stored null both give ZOZ_DATA_NULL.
enum zoz_data_type value_type(const Value *v)
{
	if (!v)
		return ZOZ_DATA_NULL;
	switch (v->kind) {
	case Kind::String:
		return ZOZ_DATA_STRING;
	case Kind::Int:
	case Kind::Double:
		return ZOZ_DATA_NUMBER;
	case Kind::Bool:
		return ZOZ_DATA_BOOLEAN;
	case Kind::Obj:
		return ZOZ_DATA_OBJECT;
	case Kind::Array:
		return ZOZ_DATA_ARRAY;
	default:
		return ZOZ_DATA_NULL;
	}
}

/* ---- deep copies ---- */

Value copy_value(const Value &v);

// Copies all three layers in order. Names are unique in the source and the new object starts
// empty, so items can be appended without a lookup.
zoz_data_t *copy_object(zoz_data_t *src)
{
	zoz_data_t *dst = zoz_data_create();
	for (zoz_data_item *item = src->first; item; item = item->next) {
		zoz_data_item *copy = append_item(dst, item->name);
		copy->user = copy_value(item->user);
		copy->def = copy_value(item->def);
		copy->autoselect = copy_value(item->autoselect);
	}
	return dst;
}

zoz_data_array_t *copy_array(zoz_data_array_t *src)
{
	zoz_data_array_t *dst = zoz_data_array_create();
	dst->items.reserve(src->items.size());
	for (const Value &v : src->items)
		dst->items.push_back(copy_value(v));
	return dst;
}

Value copy_value(const Value &v)
{
	Value out;
	switch (v.kind) {
	case Kind::Obj:
		out.kind = Kind::Obj;
		// The new object's first reference goes straight into the value; make_obj would add a
		// second one that nobody releases.
		out.obj = copy_object(v.obj);
		break;
	case Kind::Array:
		out.kind = Kind::Array;
		out.arr = copy_array(v.arr);
		break;
	case Kind::String:
		out.kind = Kind::String;
		out.str = v.str;
		break;
	default:
		out.kind = v.kind;
		// Numbers, booleans, null and absent have no reference or text, so copying the payload is
		// enough.
		out.copy_payload(v);
		break;
	}
	return out;
}

/* ---- UTF-8 ---- */

constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

/* Length of the well-formed UTF-8 sequence that starts with the byte at `p` (at least 0x80), or 0 when it is
 * ill-formed; then `skip` is the length of its longest well-formed beginning (at least 1), which one replacement
 * character stands for. */
size_t utf8_sequence(const unsigned char *p, const unsigned char *end, size_t &skip)
{
	unsigned char lead = p[0];
	// Limits for the next continuation byte. Certain lead bytes narrow them for the second byte
	// only; the loop widens them again after it.
	unsigned char lo = 0x80, hi = 0xBF;
	size_t need;
	if (lead >= 0xC2 && lead <= 0xDF) {
		need = 1;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		need = 2;
		if (lead == 0xE0)
			lo = 0xA0; /* overlong */
		else if (lead == 0xED)
			hi = 0x9F; /* surrogates */
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		need = 3;
		if (lead == 0xF0)
			lo = 0x90; /* overlong */
		else if (lead == 0xF4)
			hi = 0x8F; /* beyond U+10FFFF */
	} else {
		// Continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up cannot start a sequence, so each
		// is replaced on its own.
		skip = 1;
		return 0;
	}

	size_t i = 1;
	for (; i <= need && p + i < end; i++) {
		if (p[i] < lo || p[i] > hi)
			break;
		lo = 0x80;
		hi = 0xBF;
	}
	if (i > need)
		return need + 1;
	// For E2 82 41 the lead needs two more bytes, 82 fits and 41 does not, so skip is 2 and the 41
	// is read again as a character of its own.
	skip = i;
	return 0;
}

/* ---- writer ---- */

void write_string(std::string &out, std::string_view s)
{
	static const char hex[] = "0123456789abcdef";
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s.data());
	const unsigned char *stop = bytes + s.size();
	out += '"';
	for (const unsigned char *p = bytes; p < stop; p++) {
		unsigned char ch = *p;
		if (ch >= 0x80) {
			/* Strings that did not come from parsed text (a file name, a plug-in's setting) may hold
			 * bytes that are not UTF-8; the written text must be UTF-8 all the same. */
			size_t skip;
			size_t len = utf8_sequence(p, stop, skip);
			if (len) {
				out.append(reinterpret_cast<const char *>(p), len);
				// One less than the length because the loop's p++ adds the last step; the same
				// holds for skip below.
				p += len - 1;
			} else {
				out += REPLACEMENT_CHARACTER;
				p += skip - 1;
			}
		} else if (ch == '"') {
			out += "\\\"";
		} else if (ch == '\\') {
			out += "\\\\";
		} else if (ch < 0x20) {
			out += "\\u00";
			out += hex[ch >> 4];
			out += hex[ch & 0xF];
		} else {
			out += (char)ch;
		}
	}
	out += '"';
}

void write_double(std::string &out, double d)
{
	// JSON has no notation for infinity or NaN.
	if (!std::isfinite(d)) {
		out += "null";
		return;
	}
	char buf[64];
	// to_chars gives the shortest text that reads back as the same double and ignores the locale,
	// so the decimal sign is always a point.
	auto res = std::to_chars(buf, buf + sizeof(buf), d);
	std::string_view text(buf, (size_t)(res.ptr - buf));
	out += text;
	// Without the suffix 3.0 would be written as 3 and come back as an integer. Text such as 1e+20
	// already marks itself as a double.
	if (text.find_first_of(".e") == std::string_view::npos)
		out += ".0";
}

void write_int(std::string &out, long long i)
{
	// The longest result, -9223372036854775808, takes 20 characters.
	char buf[32];
	auto res = std::to_chars(buf, buf + sizeof(buf), i);
	out.append(buf, (size_t)(res.ptr - buf));
}

void newline(std::string &out, bool pretty, int indent)
{
	if (!pretty)
		return;
	out += '\n';
	out.append((size_t)indent * 4, ' ');
}

void write_value(std::string &out, const Value &v, bool pretty, int indent);

void write_object(std::string &out, zoz_data_t *data, bool pretty, int indent)
{
	bool first = true;
	out += '{';
	for (zoz_data_item *item = data->first; item; item = item->next) {
		// Items that have only a default or autoselect value are not written, so a saved file
		// holds just what was set as user values.
		if (!item->user.present())
			continue;
		if (!first)
			out += ',';
		first = false;
		newline(out, pretty, indent + 1);
		write_string(out, item->name);
		out += pretty ? ": " : ":";
		write_value(out, item->user, pretty, indent + 1);
	}
	// An empty object stays {} on one line, even in pretty text.
	if (!first)
		newline(out, pretty, indent);
	out += '}';
}

void write_array(std::string &out, zoz_data_array_t *arr, bool pretty, int indent)
{
	bool first = true;
	out += '[';
	// Unlike object items, array elements have no layers, so each one is written.
	for (const Value &v : arr->items) {
		if (!first)
			out += ',';
		first = false;
		newline(out, pretty, indent + 1);
		write_value(out, v, pretty, indent + 1);
	}
	if (!first)
		newline(out, pretty, indent);
	out += ']';
}

void write_value(std::string &out, const Value &v, bool pretty, int indent)
{
	switch (v.kind) {
	case Kind::String:
		write_string(out, v.str);
		break;
	case Kind::Int:
		write_int(out, v.i);
		break;
	case Kind::Double:
		write_double(out, v.d);
		break;
	case Kind::Bool:
		out += v.b ? "true" : "false";
		break;
	case Kind::Obj:
		write_object(out, v.obj, pretty, indent);
		break;
	case Kind::Array:
		write_array(out, v.arr, pretty, indent);
		break;
	// Covers Null, and Absent as well, so the text stays valid JSON.
	default:
		out += "null";
		break;
	}
}

/* ---- parser (RFC 8259; members keep text order, a repeated key keeps its first place and last value) ---- */

class Parser {
public:
	// Reading is bounded by `end`; the text does not need a terminating zero.
	Parser(const char *text, size_t len) : pos(text), end(text + len) {}

	// Accepts exactly one object with nothing but white space around it. On failure the partly
	// built tree is released by the destructor of `root`.
	zoz_data_t *parse_document()
	{
		skip_ws();
		if (pos >= end || *pos != '{')
			return nullptr;
		Value root;
		if (!parse_value(root, 0))
			return nullptr;
		skip_ws();
		if (pos != end)
			return nullptr;
		zoz_data_t *data = root.obj;
		root.kind = Kind::Absent; /* hand the reference over */
		return data;
	}

private:
	const char *pos;
	const char *end;

	void skip_ws()
	{
		while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
			pos++;
	}

	// Does not look at what follows the word: in "truex" the x is refused afterwards by the
	// caller, which expects a comma, a closing bracket or the end.
	bool literal(const char *word, size_t len)
	{
		if ((size_t)(end - pos) < len || memcmp(pos, word, len) != 0)
			return false;
		pos += len;
		return true;
	}

	// `out` must be a fresh, absent value. It may be partly filled when false is returned; the
	// whole parse then fails and its owner releases it.
	bool parse_value(Value &out, int depth)
	{
		skip_ws();
		if (pos >= end)
			return false;
		switch (*pos) {
		case '{':
			return parse_object(out, depth + 1);
		case '[':
			return parse_array(out, depth + 1);
		case '"':
			out.kind = Kind::String;
			return parse_string(out.str);
		case 't':
			out = Value::make_bool(true);
			return literal("true", 4);
		case 'f':
			out = Value::make_bool(false);
			return literal("false", 5);
		case 'n':
			out = Value::make_null();
			return literal("null", 4);
		default:
			return parse_number(out);
		}
	}

	bool parse_object(Value &out, int depth)
	{
		// The root object has depth 1, so 512 levels are accepted and the 513th is refused.
		if (depth > MAX_PARSE_DEPTH)
			return false;
		pos++; /* '{' */
		out.kind = Kind::Obj;
		out.obj = zoz_data_create();

		skip_ws();
		// The empty object is handled here because the loop insists on a key, which is also how a
		// comma before the closing brace gets refused.
		if (pos < end && *pos == '}') {
			pos++;
			return true;
		}
		std::string key;
		for (;;) {
			skip_ws();
			if (pos >= end || *pos != '"')
				return false;
			// parse_string appends, so the previous key has to be cleared.
			key.clear();
			if (!parse_string(key))
				return false;
			skip_ws();
			if (pos >= end || *pos != ':')
				return false;
			pos++;
			Value member;
			if (!parse_value(member, depth))
				return false;
			// Goes through the index, so a repeated key replaces the value of the existing item.
			set_layer(out.obj, std::string_view(key), Layer::User, std::move(member));
			skip_ws();
			if (pos < end && *pos == ',') {
				pos++;
				continue;
			}
			if (pos < end && *pos == '}') {
				pos++;
				return true;
			}
			return false;
		}
	}

	bool parse_array(Value &out, int depth)
	{
		if (depth > MAX_PARSE_DEPTH)
			return false;
		pos++; /* '[' */
		out.kind = Kind::Array;
		out.arr = zoz_data_array_create();

		skip_ws();
		if (pos < end && *pos == ']') {
			pos++;
			return true;
		}
		for (;;) {
			Value element;
			// After a trailing comma this meets the closing bracket, which no value starts with,
			// and the text is refused.
			if (!parse_value(element, depth))
				return false;
			out.arr->items.push_back(std::move(element));
			skip_ws();
			if (pos < end && *pos == ',') {
				pos++;
				continue;
			}
			if (pos < end && *pos == ']') {
				pos++;
				return true;
			}
			return false;
		}
	}

	static int hex_digit(char ch)
	{
		if (ch >= '0' && ch <= '9')
			return ch - '0';
		if (ch >= 'a' && ch <= 'f')
			return ch - 'a' + 10;
		if (ch >= 'A' && ch <= 'F')
			return ch - 'A' + 10;
		return -1;
	}

	bool parse_hex4(uint32_t &val)
	{
		// `pos` advances only after four valid digits, so the caller decides what a failure means.
		if (end - pos < 4)
			return false;
		val = 0;
		for (int i = 0; i < 4; i++) {
			int digit = hex_digit(pos[i]);
			if (digit < 0)
				return false;
			val = (val << 4) | (uint32_t)digit;
		}
		pos += 4;
		return true;
	}

	// Splits the code point into groups of six bits behind a lead byte that gives the length:
	// U+20AC becomes E2 82 AC.
	static void append_utf8(std::string &out, uint32_t cp)
	{
		if (cp < 0x80) {
			out += (char)cp;
		} else if (cp < 0x800) {
			out += (char)(0xC0 | (cp >> 6));
			out += (char)(0x80 | (cp & 0x3F));
		} else if (cp < 0x10000) {
			out += (char)(0xE0 | (cp >> 12));
			out += (char)(0x80 | ((cp >> 6) & 0x3F));
			out += (char)(0x80 | (cp & 0x3F));
		} else {
			out += (char)(0xF0 | (cp >> 18));
			out += (char)(0x80 | ((cp >> 12) & 0x3F));
			out += (char)(0x80 | ((cp >> 6) & 0x3F));
			out += (char)(0x80 | (cp & 0x3F));
		}
	}

	// Called with `pos` just behind the backslash. An escape unknown to JSON fails the whole text.
	bool parse_escape(std::string &out)
	{
		if (pos >= end)
			return false;
		char ch = *pos++;
		switch (ch) {
		case '"':
		case '\\':
		case '/':
			out += ch;
			return true;
		case 'b':
			out += '\b';
			return true;
		case 'f':
			out += '\f';
			return true;
		case 'n':
			out += '\n';
			return true;
		case 'r':
			out += '\r';
			return true;
		case 't':
			out += '\t';
			return true;
		case 'u':
			break;
		default:
			return false;
		}

		uint32_t cp;
		if (!parse_hex4(cp))
			return false;
		// Characters beyond U+FFFF come as two escapes. For D83D and DE00 the sum is 0x10000 +
		// (0x3D << 10) + 0x200 = 0x1F600.
		if (cp >= 0xD800 && cp <= 0xDBFF) {
			uint32_t low;
			if (end - pos >= 6 && pos[0] == '\\' && pos[1] == 'u') {
				const char *save = pos;
				pos += 2;
				if (!parse_hex4(low))
					return false;
				if (low >= 0xDC00 && low <= 0xDFFF) {
					append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
					return true;
				}
				// The second escape was not a low surrogate. Going back lets it be read as a
				// character of its own after the replacement character.
				pos = save;
			}
			cp = 0xFFFD; /* a lone surrogate has no UTF-8 form */
		} else if (cp >= 0xDC00 && cp <= 0xDFFF) {
			cp = 0xFFFD;
		}
		append_utf8(out, cp);
		return true;
	}

	/* Takes the multi-byte sequence at `pos` over, or one replacement character for an ill-formed one, so that
	 * every parsed string is UTF-8. */
	void take_utf8(std::string &out)
	{
		const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
		size_t skip;
		size_t len = utf8_sequence(p, reinterpret_cast<const unsigned char *>(end), skip);
		if (len) {
			out.append(pos, len);
			pos += len;
		} else {
			out += REPLACEMENT_CHARACTER;
			pos += skip;
		}
	}

	// Appends the decoded string to `out` and leaves `pos` behind the closing quote.
	bool parse_string(std::string &out)
	{
		pos++; /* '"' */
		while (pos < end) {
			// Plain ASCII is copied a run at a time; the loop stops at a quote, a backslash, a
			// control character or a byte of a longer sequence.
			const char *run = pos;
			while (pos < end && *pos != '"' && *pos != '\\' && (unsigned char)*pos >= 0x20 &&
			       (unsigned char)*pos < 0x80)
				pos++;
			out.append(run, (size_t)(pos - run));
			if (pos >= end)
				return false;
			if ((unsigned char)*pos >= 0x80) {
				take_utf8(out);
				continue;
			}
			if (*pos == '"') {
				pos++;
				return true;
			}
			// Control characters must be escaped in JSON, so a raw line break inside a string is
			// an error.
			if ((unsigned char)*pos < 0x20)
				return false;
			pos++; /* '\\' */
			if (!parse_escape(out))
				return false;
		}
		return false;
	}

	static bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

	// Checks the JSON number form before converting, because from_chars alone accepts spellings
	// that JSON does not, such as inf or a number starting with a point.
	bool parse_number(Value &out)
	{
		const char *start = pos;
		bool is_float = false;

		if (pos < end && *pos == '-')
			pos++;
		if (pos >= end || !is_digit(*pos))
			return false;
		// A leading zero stands alone: in 012 the number ends after the 0, and the caller then
		// refuses the 1.
		if (*pos == '0') {
			pos++;
		} else {
			while (pos < end && is_digit(*pos))
				pos++;
		}
		if (pos < end && *pos == '.') {
			is_float = true;
			pos++;
			if (pos >= end || !is_digit(*pos))
				return false;
			while (pos < end && is_digit(*pos))
				pos++;
		}
		if (pos < end && (*pos == 'e' || *pos == 'E')) {
			is_float = true;
			pos++;
			if (pos < end && (*pos == '+' || *pos == '-'))
				pos++;
			if (pos >= end || !is_digit(*pos))
				return false;
			while (pos < end && is_digit(*pos))
				pos++;
		}

		// Only text without a fraction or exponent becomes an integer, so 5 is an integer while
		// 5.0 and 5e0 are doubles.
		if (!is_float) {
			long long i;
			auto res = std::from_chars(start, pos, i);
			if (res.ec == std::errc() && res.ptr == pos) {
				out = Value::make_int(i);
				return true;
			}
			/* Integers beyond 64 bits are kept as the nearest double. */
		}

		double d;
		auto res = std::from_chars(start, pos, d);
		// from_chars leaves `d` unset in this case, so it has to be filled in another way.
		if (res.ec == std::errc::result_out_of_range) {
			d = parse_double_c_locale(start, pos);
		} else if (res.ec != std::errc() || res.ptr != pos) {
			return false;
		}
		out = Value::make_double(d);
		return true;
	}

	/* Overflow and underflow: strtod gives the infinity or the (sub)normal value we want. */
	static double parse_double_c_locale(const char *start, const char *stop)
	{
		// Created once and kept for the life of the process. The C locale makes strtod_l read a
		// decimal point whatever locale the program has set.
		static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
		// strtod_l reads up to a terminating zero, which the text at `stop` does not have.
		std::string text(start, stop);
		return c_locale ? strtod_l(text.c_str(), nullptr, c_locale) : strtod(text.c_str(), nullptr);
	}
};

// Exceptions end here, so callers see nullptr both for invalid text and when memory runs out.
zoz_data_t *parse_json(const char *text, size_t len)
{
	try {
		Parser parser(text, len);
		return parser.parse_document();
	} catch (...) {
		blog(LOG_ERROR, "zoz_data: out of memory while parsing JSON");
		return nullptr;
	}
}

// On failure `out` is left empty rather than holding half a document.
bool serialise(zoz_data_t *data, bool pretty, std::string &out)
{
	try {
		out.clear();
		write_object(out, data, pretty, 0);
		return true;
	} catch (...) {
		blog(LOG_ERROR, "zoz_data: out of memory while writing JSON");
		out.clear();
		return false;
	}
}

// Returns nullptr both for an unreadable and for an invalid file. The quiet flag silences only the
// first message; broken JSON is logged in either case.
zoz_data_t *load_file(const char *path, bool quiet_when_missing)
{
	char *text = os_quick_read_utf8_file(path);
	if (!text) {
		if (!quiet_when_missing)
			blog(LOG_WARNING, "zoz_data: could not read '%s'", path);
		return nullptr;
	}
	// The length comes from strlen, so the text ends at the first zero byte.
	zoz_data_t *data = parse_json(text, strlen(text));
	if (!data)
		blog(LOG_WARNING, "zoz_data: '%s' is not a valid JSON object", path);
	bfree(text);
	return data;
}

bool fps_from_value(const Value *v, struct media_frames_per_second *fps, const char **option)
{
	// The outputs are cleared first, so after a failure they do not hold values from an earlier
	// call.
	if (option)
		*option = nullptr;
	if (fps)
		*fps = {0, 0};
	if (!v || v->kind != Kind::Obj)
		return false;

	// `option` can be set even if the numbers below are missing and false is returned. It points
	// into the stored string and is not a copy for the caller to free.
	const Value *opt = get_effective(v->obj, "option");
	if (option && opt && opt->kind == Kind::String)
		*option = opt->str.c_str();

	const Value *num = get_effective(v->obj, "numerator");
	const Value *den = get_effective(v->obj, "denominator");
	// Both numbers must be stored as integers; a double such as 30.0 is refused.
	if (!num || !den || num->kind != Kind::Int || den->kind != Kind::Int)
		return false;
	// Anything outside 0 to UINT32_MAX would be cut off by the casts below.
	if (num->i < 0 || num->i > UINT32_MAX || den->i < 0 || den->i > UINT32_MAX)
		return false;
	if (fps)
		*fps = {(uint32_t)num->i, (uint32_t)den->i};
	return true;
}

} // namespace

/* ---- objects ---- */

zoz_data_t *zoz_data_create(void)
{
	// The parentheses zero the plain members, so the list starts empty and has_json is false. The
	// caller owns the first reference.
	auto *data = new zoz_data();
	data->refs = 1;
	return data;
}

zoz_data_t *zoz_data_create_from_json(const char *json_string)
{
	if (!json_string)
		return nullptr;
	return parse_json(json_string, strlen(json_string));
}

zoz_data_t *zoz_data_create_from_json_file(const char *path)
{
	if (!path)
		return nullptr;
	return load_file(path, false);
}

zoz_data_t *zoz_data_create_from_json_file_safe(const char *path, const char *backup_ext)
{
	if (!path)
		return nullptr;
	// A missing main file is logged only when there is no backup extension to try.
	zoz_data_t *data = load_file(path, backup_ext && *backup_ext);
	if (data || !backup_ext || !*backup_ext)
		return data;

	std::string backup = path;
	// The dot is added only when it is lacking: "a.json" gives "a.json.bak" for both "bak" and
	// ".bak".
	if (backup_ext[0] != '.')
		backup += '.';
	backup += backup_ext;
	data = load_file(backup.c_str(), true);
	if (data)
		blog(LOG_WARNING, "zoz_data: '%s' unusable, loaded backup '%s'", path, backup.c_str());
	return data;
}

void zoz_data_addref(zoz_data_t *data)
{
	if (data)
		os_atomic_inc_long(&data->refs);
}

// At zero the items are detached one by one rather than deleted, since an open handle may keep an
// item alive without its object.
void zoz_data_release(zoz_data_t *data)
{
	if (!data || os_atomic_dec_long(&data->refs) != 0)
		return;
	while (data->first)
		detach_item(data->first);
	delete data;
}

// The text is written anew on each call, which makes the pointer from an earlier call invalid. The
// object keeps ownership of it.
const char *zoz_data_get_json(zoz_data_t *data)
{
	if (!data)
		return nullptr;
	serialise(data, false, data->json);
	data->has_json = true;
	return data->json.c_str();
}

const char *zoz_data_get_json_pretty(zoz_data_t *data)
{
	if (!data)
		return nullptr;
	serialise(data, true, data->json_pretty);
	return data->json_pretty.c_str();
}

// Returns the text as of the last zoz_data_get_json call, without later changes, or nullptr if
// there was no such call.
const char *zoz_data_get_last_json(zoz_data_t *data)
{
	return data && data->has_json ? data->json.c_str() : nullptr;
}

// Writes from a local string, so pointers from zoz_data_get_json stay valid and the last JSON does
// not change.
bool zoz_data_save_json(zoz_data_t *data, const char *path)
{
	std::string text;
	if (!data || !path || !serialise(data, false, text))
		return false;
	return os_quick_write_utf8_file(path, text.c_str(), text.size(), false);
}

// An empty or missing temp_ext is refused before anything is written, whereas backup_ext is passed
// on as it is.
bool zoz_data_save_json_safe(zoz_data_t *data, const char *path, const char *temp_ext, const char *backup_ext)
{
	std::string text;
	if (!data || !path || !temp_ext || !*temp_ext || !serialise(data, false, text))
		return false;
	return os_safe_replace_file(path, text.c_str(), text.size(), temp_ext, backup_ext);
}

bool zoz_data_save_json_pretty_safe(zoz_data_t *data, const char *path, const char *temp_ext, const char *backup_ext)
{
	std::string text;
	if (!data || !path || !temp_ext || !*temp_ext || !serialise(data, true, text))
		return false;
	return os_safe_replace_file(path, text.c_str(), text.size(), temp_ext, backup_ext);
}

// Copies the user values of apply_data over those in target. Nested objects are replaced as a
// whole, not merged, and copied deeply, so the two sides share nothing afterwards. Other items of
// target stay.
void zoz_data_apply(zoz_data_t *target, zoz_data_t *apply_data)
{
	if (!target || !apply_data || target == apply_data)
		return;
	try {
		/* Copy everything first: apply_data may contain target, which the writes below change. */
		std::vector<std::pair<std::string, Value>> copies;
		for (zoz_data_item *item = apply_data->first; item; item = item->next) {
			if (item->user.present())
				copies.emplace_back(item->name, copy_value(item->user));
		}
		for (auto &entry : copies)
			set_layer(target, std::string_view(entry.first), Layer::User, std::move(entry.second));
	} catch (...) {
		blog(LOG_ERROR, "zoz_data_apply: out of memory");
	}
}

// Removes user values only; items that still have a default or autoselect value stay in place.
void zoz_data_clear(zoz_data_t *data)
{
	if (!data)
		return;
	zoz_data_item *item = data->first;
	while (item) {
		// Read before the item can be detached, as that may free it and clears its links.
		zoz_data_item *next = item->next;
		item->user.reset();
		if (item_empty(item))
			detach_item(item);
		item = next;
	}
}

// Removes the item with all its layers, defaults included; zoz_data_unset_user_value keeps the
// others.
void zoz_data_erase(zoz_data_t *data, const char *name)
{
	zoz_data_item *item = find_item(data, name);
	if (item)
		detach_item(item);
}

void zoz_data_unset_user_value(zoz_data_t *data, const char *name)
{
	zoz_data_item *item = find_item(data, name);
	if (item) {
		item->user.reset();
		// An item without any layer left is removed, so enumeration does not come across empty
		// names.
		if (item_empty(item))
			detach_item(item);
	}
}

// Also true for a stored null, since that is a value the user layer holds.
bool zoz_data_has_user_value(zoz_data_t *data, const char *name)
{
	return get_layer(data, name, Layer::User) != nullptr;
}

bool zoz_data_has_default_value(zoz_data_t *data, const char *name)
{
	return get_layer(data, name, Layer::Default) != nullptr;
}

bool zoz_data_has_autoselect_value(zoz_data_t *data, const char *name)
{
	return get_layer(data, name, Layer::Autoselect) != nullptr;
}

/* clang-format off */
#define DEFINE_SETTERS(prefix, layer)                                                                  \
	void zoz_data_set_##prefix##string(zoz_data_t *data, const char *name, const char *val)          \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_string(val));                                 \
	}                                                                                              \
	void zoz_data_set_##prefix##int(zoz_data_t *data, const char *name, long long val)               \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_int(val));                                    \
	}                                                                                              \
	void zoz_data_set_##prefix##double(zoz_data_t *data, const char *name, double val)               \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_double(val));                                 \
	}                                                                                              \
	void zoz_data_set_##prefix##bool(zoz_data_t *data, const char *name, bool val)                   \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_bool(val));                                   \
	}                                                                                              \
	void zoz_data_set_##prefix##obj(zoz_data_t *data, const char *name, zoz_data_t *obj)             \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_obj(obj));                                    \
	}                                                                                              \
	void zoz_data_set_##prefix##array(zoz_data_t *data, const char *name, zoz_data_array_t *array)   \
	{                                                                                              \
		set_layer(data, name, layer, Value::make_array(array));                                \
	}

// The empty prefix gives zoz_data_set_string and its siblings for the user layer; the next two
// lines add names such as zoz_data_set_default_string. Strings are copied in, objects and arrays
// are shared by reference.
DEFINE_SETTERS(, Layer::User)
DEFINE_SETTERS(default_, Layer::Default)
DEFINE_SETTERS(autoselect_, Layer::Autoselect)
/* clang-format on */

const char *zoz_data_get_string(zoz_data_t *data, const char *name)
{
	return value_string(get_effective(data, name));
}

long long zoz_data_get_int(zoz_data_t *data, const char *name)
{
	return value_int(get_effective(data, name));
}

double zoz_data_get_double(zoz_data_t *data, const char *name)
{
	return value_double(get_effective(data, name));
}

bool zoz_data_get_bool(zoz_data_t *data, const char *name)
{
	return value_bool(get_effective(data, name));
}

// The caller must release the result. It is the stored object itself, so changes made through it
// show up in `data`.
zoz_data_t *zoz_data_get_obj(zoz_data_t *data, const char *name)
{
	return value_obj(get_effective(data, name));
}

zoz_data_array_t *zoz_data_get_array(zoz_data_t *data, const char *name)
{
	return value_array(get_effective(data, name));
}

/* clang-format off */
#define DEFINE_LAYER_GETTERS(prefix, layer)                                                             \
	const char *zoz_data_get_##prefix##string(zoz_data_t *data, const char *name)                    \
	{                                                                                               \
		return value_string(get_layer(data, name, layer));                                      \
	}                                                                                               \
	long long zoz_data_get_##prefix##int(zoz_data_t *data, const char *name)                         \
	{                                                                                               \
		return value_int(get_layer(data, name, layer));                                         \
	}                                                                                               \
	double zoz_data_get_##prefix##double(zoz_data_t *data, const char *name)                         \
	{                                                                                               \
		return value_double(get_layer(data, name, layer));                                      \
	}                                                                                               \
	bool zoz_data_get_##prefix##bool(zoz_data_t *data, const char *name)                             \
	{                                                                                               \
		return value_bool(get_layer(data, name, layer));                                        \
	}                                                                                               \
	zoz_data_t *zoz_data_get_##prefix##obj(zoz_data_t *data, const char *name)                       \
	{                                                                                               \
		return value_obj(get_layer(data, name, layer));                                         \
	}                                                                                               \
	zoz_data_array_t *zoz_data_get_##prefix##array(zoz_data_t *data, const char *name)               \
	{                                                                                               \
		return value_array(get_layer(data, name, layer));                                       \
	}

// These getters look at the named layer alone: zoz_data_get_default_int ignores a user value,
// which makes it fit for showing what a reset would bring back.
DEFINE_LAYER_GETTERS(default_, Layer::Default)
DEFINE_LAYER_GETTERS(autoselect_, Layer::Autoselect)
/* clang-format on */

bool zoz_data_get_frames_per_second(zoz_data_t *data, const char *name, struct media_frames_per_second *fps,
				    const char **option)
{
	return fps_from_value(get_effective(data, name), fps, option);
}

/* ---- arrays ---- */

zoz_data_array_t *zoz_data_array_create(void)
{
	auto *array = new zoz_data_array();
	array->refs = 1;
	return array;
}

void zoz_data_array_addref(zoz_data_array_t *array)
{
	if (array)
		os_atomic_inc_long(&array->refs);
}

// Deleting the array destroys its values, and each gives back the reference it holds.
void zoz_data_array_release(zoz_data_array_t *array)
{
	if (array && os_atomic_dec_long(&array->refs) == 0)
		delete array;
}

size_t zoz_data_array_count(zoz_data_array_t *array)
{
	return array ? array->items.size() : 0;
}

// Returns a new reference, or nullptr when the index is out of range or the element is not an
// object.
zoz_data_t *zoz_data_array_item(zoz_data_array_t *array, size_t idx)
{
	if (!array || idx >= array->items.size())
		return nullptr;
	return value_obj(&array->items[idx]);
}

// Gives nullptr for an element that is not a string, where the object getters give an empty
// string. The pointer lasts until the array changes.
const char *zoz_data_array_item_string(zoz_data_array_t *array, size_t idx)
{
	if (!array || idx >= array->items.size() || array->items[idx].kind != Kind::String)
		return nullptr;
	return array->items[idx].str.c_str();
}

// Returns the index of the new element. The array takes its own reference. A result of 0 means
// either the first element or a refused call.
size_t zoz_data_array_push_back(zoz_data_array_t *array, zoz_data_t *obj)
{
	if (!array || !obj)
		return 0;
	array->items.push_back(Value::make_obj(obj));
	return array->items.size() - 1;
}

void zoz_data_array_insert(zoz_data_array_t *array, size_t idx, zoz_data_t *obj)
{
	// An index equal to the count is allowed and appends.
	if (!array || !obj || idx > array->items.size())
		return;
	array->items.insert(array->items.begin() + (ptrdiff_t)idx, Value::make_obj(obj));
}

// Gives back the element's reference and moves later elements down by one, so their indexes
// change.
void zoz_data_array_erase(zoz_data_array_t *array, size_t idx)
{
	if (!array || idx >= array->items.size())
		return;
	array->items.erase(array->items.begin() + (ptrdiff_t)idx);
}

void zoz_data_array_push_back_array(zoz_data_array_t *array, zoz_data_array_t *src)
{
	if (!array || !src)
		return;
	/* Index-based and sized up front: src may be array itself. */
	size_t count = src->items.size();
	// Without the reserve, growth could move the elements while `v` refers to one of them. With
	// array and src the same and 3 elements, room for 6 is made and the loop stops after 3.
	array->items.reserve(array->items.size() + count);
	for (size_t i = 0; i < count; i++) {
		const Value &v = src->items[i];
		if (v.kind == Kind::Obj)
			array->items.push_back(Value::make_obj(v.obj));
		else if (v.kind == Kind::Array)
			array->items.push_back(Value::make_array(v.arr));
		else
			array->items.push_back(copy_value(v));
	}
}

void zoz_data_array_enum(zoz_data_array_t *array, void (*cb)(zoz_data_t *data, void *param), void *param)
{
	if (!array || !cb)
		return;
	// Elements that are not objects are skipped. The callback only borrows the object and must add
	// a reference to keep it longer.
	for (size_t i = 0; i < array->items.size(); i++) {
		if (array->items[i].kind == Kind::Obj)
			cb(array->items[i].obj, param);
	}
}

/* ---- items ---- */

zoz_data_item_t *zoz_data_item_byname(zoz_data_t *data, const char *name)
{
	// The handle counts as a reference, which the caller drops with zoz_data_item_release.
	zoz_data_item *item = find_item(data, name);
	if (item)
		os_atomic_inc_long(&item->refs);
	return item;
}

zoz_data_item_t *zoz_data_first(zoz_data_t *data)
{
	if (!data || !data->first)
		return nullptr;
	os_atomic_inc_long(&data->first->refs);
	return data->first;
}

// Turns the handle into one for the following item: the new one is counted before the old one is
// released. At the end the handle is NULL, so a loop that runs through has nothing left to
// release.
bool zoz_data_item_next(zoz_data_item_t **item)
{
	if (!item || !*item)
		return false;
	// An item removed while its handle was held has lost its links, so enumeration stops there.
	zoz_data_item *next = (*item)->parent ? (*item)->next : nullptr;
	if (next)
		os_atomic_inc_long(&next->refs);
	item_release(*item);
	*item = next;
	return next != nullptr;
}

void zoz_data_item_release(zoz_data_item_t **item)
{
	if (item && *item) {
		item_release(*item);
		*item = nullptr;
	}
}

void zoz_data_item_remove(zoz_data_item_t **item)
{
	if (item && *item) {
		// Drops the object's hold; the handle's own reference keeps the item alive until the next
		// line.
		detach_item(*item);
		zoz_data_item_release(item);
	}
}

// The name belongs to the item and is valid as long as the handle is held.
const char *zoz_data_item_get_name(zoz_data_item_t *item)
{
	return item ? item->name.c_str() : nullptr;
}

// Falls back to the autoselect layer, which the value getters do not. An item holding only
// autoselect 5 therefore reports a number, while zoz_data_item_get_int gives 0.
static const Value *item_type_value(zoz_data_item_t *item)
{
	const Value *v = effective(item);
	if (!v && item && item->autoselect.present())
		v = &item->autoselect;
	return v;
}

enum zoz_data_type zoz_data_item_gettype(zoz_data_item_t *item)
{
	return value_type(item_type_value(item));
}

// Strings, booleans, null and containers all give ZOZ_DATA_NUM_INVALID.
enum zoz_data_number_type zoz_data_item_numtype(zoz_data_item_t *item)
{
	const Value *v = item_type_value(item);
	if (v && v->kind == Kind::Int)
		return ZOZ_DATA_NUM_INT;
	if (v && v->kind == Kind::Double)
		return ZOZ_DATA_NUM_DOUBLE;
	return ZOZ_DATA_NUM_INVALID;
}

bool zoz_data_item_has_user_value(zoz_data_item_t *item)
{
	return item && item->user.present();
}

bool zoz_data_item_has_default_value(zoz_data_item_t *item)
{
	return item && item->def.present();
}

bool zoz_data_item_has_autoselect_value(zoz_data_item_t *item)
{
	return item && item->autoselect.present();
}

void zoz_data_item_unset_user_value(zoz_data_item_t *item)
{
	if (!item)
		return;
	item->user.reset();
	// The item may leave its object here, but the caller's handle stays valid and still has to be
	// released.
	if (item_empty(item))
		detach_item(item);
}

const char *zoz_data_item_get_string(zoz_data_item_t *item)
{
	return value_string(effective(item));
}

long long zoz_data_item_get_int(zoz_data_item_t *item)
{
	return value_int(effective(item));
}

double zoz_data_item_get_double(zoz_data_item_t *item)
{
	return value_double(effective(item));
}

bool zoz_data_item_get_bool(zoz_data_item_t *item)
{
	return value_bool(effective(item));
}

// Like zoz_data_get_obj, it adds a reference for the caller to release.
zoz_data_t *zoz_data_item_get_obj(zoz_data_item_t *item)
{
	return value_obj(effective(item));
}

zoz_data_array_t *zoz_data_item_get_array(zoz_data_item_t *item)
{
	return value_array(effective(item));
}

// Sets the user layer directly and leaves the handle as it is. On an item already removed from its
// object the value is stored, but the object no longer sees it.
static void item_set(zoz_data_item_t **item, Value &&value)
{
	if (item && *item)
		(*item)->user = std::move(value);
}

void zoz_data_item_set_string(zoz_data_item_t **item, const char *val)
{
	item_set(item, Value::make_string(val));
}

void zoz_data_item_set_int(zoz_data_item_t **item, long long val)
{
	item_set(item, Value::make_int(val));
}

void zoz_data_item_set_double(zoz_data_item_t **item, double val)
{
	item_set(item, Value::make_double(val));
}

void zoz_data_item_set_bool(zoz_data_item_t **item, bool val)
{
	item_set(item, Value::make_bool(val));
}

// The item takes its own reference, and NULL stores a null value instead of removing the item.
void zoz_data_item_set_obj(zoz_data_item_t **item, zoz_data_t *val)
{
	item_set(item, Value::make_obj(val));
}

void zoz_data_item_set_array(zoz_data_item_t **item, zoz_data_array_t *val)
{
	item_set(item, Value::make_array(val));
}

bool zoz_data_item_get_frames_per_second(zoz_data_item_t *item, struct media_frames_per_second *fps,
					 const char **option)
{
	return fps_from_value(effective(item), fps, option);
}

bool zoz_data_item_get_autoselect_frames_per_second(zoz_data_item_t *item, struct media_frames_per_second *fps,
						    const char **option)
{
	// Passing nullptr when the layer is not set still clears the outputs before false is returned.
	return fps_from_value(item && item->autoselect.present() ? &item->autoselect : nullptr, fps, option);
}

// Stores the rate as a nested object with the names fps_from_value reads, and as integers, the
// only kind it accepts.
void zoz_data_item_set_frames_per_second(zoz_data_item_t **item, struct media_frames_per_second fps, const char *option)
{
	if (!item || !*item)
		return;
	zoz_data_t *obj = zoz_data_create();
	zoz_data_set_int(obj, "numerator", (long long)fps.numerator);
	zoz_data_set_int(obj, "denominator", (long long)fps.denominator);
	// Left out when NULL, so reading it back gives a NULL option as well.
	if (option)
		zoz_data_set_string(obj, "option", option);
	zoz_data_item_set_obj(item, obj);
	// The item now holds its own reference; releasing this one leaves the item as the sole owner.
	zoz_data_release(obj);
}
