/*
 * Builds property lists as a source or settings page would and reads them back, covering types,
 * naming, nesting, callbacks and memory. A list owns its properties, and a group property takes
 * over the list passed to it as content, so a whole tree is freed through its outermost list.
 * Names are unique across that tree, and both lookups and callbacks work on it as a whole. Refused
 * operations report null, false or SIZE_MAX and leave the existing tree as it was, which many
 * tests confirm by listing the names afterwards.
 */
#include <gtest/gtest.h>

#include "zoz-properties.h"
#include "util/bmem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

/* Owns one outermost property list. */
struct Props {
	// Do not wrap a list that is passed to a group, because the group owns it from then on.
	zoz_properties_t *p;
	explicit Props(zoz_properties_t *props = zoz_properties_create()) : p(props) {}
	~Props() { zoz_properties_destroy(p); }
	// Copying is disabled because two owners would destroy the same list twice.
	Props(const Props &) = delete;
	Props &operator=(const Props &) = delete;
	operator zoz_properties_t *() const { return p; }
};

// Holds one reference to a settings object and drops it at the end of the scope, also when an
// ASSERT returns early.
struct Settings {
	zoz_data_t *d = zoz_data_create();
	~Settings() { zoz_data_release(d); }
	operator zoz_data_t *() const { return d; }
};

// Turns null into visible text, so that C strings can be compared by content without building a
// std::string from null.
std::string str(const char *s)
{
	return s ? s : "(null)";
}

// Lists the direct members in order. A group appears under its own name and its content is not
// entered.
std::vector<std::string> names_of(zoz_properties_t *props)
{
	std::vector<std::string> names;
	zoz_property_t *p = zoz_properties_first(props);
	while (p) {
		names.push_back(zoz_property_name(p));
		zoz_property_next(&p);
	}
	return names;
}

struct media_frames_per_second fps(uint32_t num, uint32_t den)
{
	return {num, den};
}

/* One builder and the attributes it must read back. */
struct RoundTrip {
	// Shown through SCOPED_TRACE so that a failure in the shared loop names its row.
	const char *what;
	// Must add a property named "p" with the description "Desc" and return it, because the loop
	// checks both for each row.
	std::function<zoz_property_t *(zoz_properties_t *)> build;
	enum zoz_property_type type;
	// Runs before the loop changes any common attribute, so it sees the property just as the
	// builder left it.
	std::function<void(zoz_property_t *)> check;
};

TEST(Properties, EveryTypeReadsBackWhatWasBuilt)
{
	// A new property type gets its coverage by adding a row here; the common attributes are then
	// checked by the loop below.
	const std::vector<RoundTrip> table = {
		{"bool", [](zoz_properties_t *ps) { return zoz_properties_add_bool(ps, "p", "Desc"); },
		 ZOZ_PROPERTY_BOOL, [](zoz_property_t *) {}},
		{"int", [](zoz_properties_t *ps) { return zoz_properties_add_int(ps, "p", "Desc", -5, 50, 5); },
		 ZOZ_PROPERTY_INT,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_int_min(p), -5);
			 EXPECT_EQ(zoz_property_int_max(p), 50);
			 EXPECT_EQ(zoz_property_int_step(p), 5);
			 // The plain builder gives a scroller without a suffix; the slider builder in the next
			 // row differs only in this number type.
			 EXPECT_EQ(zoz_property_int_type(p), ZOZ_NUMBER_SCROLLER);
			 EXPECT_EQ(zoz_property_int_suffix(p), nullptr);
		 }},
		{"int slider, zero step kept, limits and suffix reset",
		 [](zoz_properties_t *ps) {
			 zoz_property_t *p = zoz_properties_add_int_slider(ps, "p", "Desc", 0, 100, 1);
			 // Replaces all three limits at once, so 0, 100, 1 become 10, 20, 0. The zero step is
			 // stored as given and not raised to 1.
			 zoz_property_int_set_limits(p, 10, 20, 0);
			 zoz_property_int_set_suffix(p, " px");
			 return p;
		 },
		 ZOZ_PROPERTY_INT,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_int_min(p), 10);
			 EXPECT_EQ(zoz_property_int_max(p), 20);
			 EXPECT_EQ(zoz_property_int_step(p), 0);
			 EXPECT_EQ(zoz_property_int_type(p), ZOZ_NUMBER_SLIDER);
			 EXPECT_EQ(str(zoz_property_int_suffix(p)), " px");
		 }},
		{"float, negative step kept",
		 [](zoz_properties_t *ps) { return zoz_properties_add_float(ps, "p", "Desc", 0.5, 2.5, -0.25); },
		 ZOZ_PROPERTY_FLOAT,
		 [](zoz_property_t *p) {
			 EXPECT_DOUBLE_EQ(zoz_property_float_min(p), 0.5);
			 EXPECT_DOUBLE_EQ(zoz_property_float_max(p), 2.5);
			 // The negative step comes back unchanged, without clamping or a change of sign.
			 EXPECT_DOUBLE_EQ(zoz_property_float_step(p), -0.25);
			 EXPECT_EQ(zoz_property_float_type(p), ZOZ_NUMBER_SCROLLER);
		 }},
		{"float slider with limits and suffix reset",
		 [](zoz_properties_t *ps) {
			 zoz_property_t *p = zoz_properties_add_float_slider(ps, "p", "Desc", 0, 1, 0.1);
			 zoz_property_float_set_limits(p, -1.0, 1.0, 0.001);
			 zoz_property_float_set_suffix(p, " dB");
			 // The second suffix replaces the first; it is not appended to it.
			 zoz_property_float_set_suffix(p, " %");
			 return p;
		 },
		 ZOZ_PROPERTY_FLOAT,
		 [](zoz_property_t *p) {
			 EXPECT_DOUBLE_EQ(zoz_property_float_min(p), -1.0);
			 EXPECT_DOUBLE_EQ(zoz_property_float_max(p), 1.0);
			 EXPECT_DOUBLE_EQ(zoz_property_float_step(p), 0.001);
			 EXPECT_EQ(zoz_property_float_type(p), ZOZ_NUMBER_SLIDER);
			 EXPECT_EQ(str(zoz_property_float_suffix(p)), " %");
		 }},
		{"text defaults",
		 [](zoz_properties_t *ps) { return zoz_properties_add_text(ps, "p", "Desc", ZOZ_TEXT_PASSWORD); },
		 ZOZ_PROPERTY_TEXT,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_text_type(p), ZOZ_TEXT_PASSWORD);
			 EXPECT_FALSE(zoz_property_text_monospace(p));
			 EXPECT_EQ(zoz_property_text_info_type(p), ZOZ_TEXT_INFO_NORMAL);
			 // Word wrap is on by default, unlike monospace, so the next row has to switch it off
			 // to prove that the setter works.
			 EXPECT_TRUE(zoz_property_text_info_word_wrap(p));
		 }},
		{"text info with setters",
		 [](zoz_properties_t *ps) {
			 zoz_property_t *p = zoz_properties_add_text(ps, "p", "Desc", ZOZ_TEXT_INFO);
			 zoz_property_text_set_monospace(p, true);
			 zoz_property_text_set_info_type(p, ZOZ_TEXT_INFO_ERROR);
			 zoz_property_text_set_info_word_wrap(p, false);
			 return p;
		 },
		 ZOZ_PROPERTY_TEXT,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_text_type(p), ZOZ_TEXT_INFO);
			 EXPECT_TRUE(zoz_property_text_monospace(p));
			 EXPECT_EQ(zoz_property_text_info_type(p), ZOZ_TEXT_INFO_ERROR);
			 EXPECT_FALSE(zoz_property_text_info_word_wrap(p));
		 }},
		{"path",
		 [](zoz_properties_t *ps) {
			 return zoz_properties_add_path(ps, "p", "Desc", ZOZ_PATH_FILE_SAVE, "Images (*.png)", "/tmp");
		 },
		 ZOZ_PROPERTY_PATH,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_path_type(p), ZOZ_PATH_FILE_SAVE);
			 EXPECT_EQ(str(zoz_property_path_filter(p)), "Images (*.png)");
			 EXPECT_EQ(str(zoz_property_path_default_path(p)), "/tmp");
		 }},
		{"path without filter",
		 [](zoz_properties_t *ps) {
			 return zoz_properties_add_path(ps, "p", "Desc", ZOZ_PATH_DIRECTORY, nullptr, nullptr);
		 },
		 ZOZ_PROPERTY_PATH,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_path_type(p), ZOZ_PATH_DIRECTORY);
			 // A null filter or default path stays null and does not turn into an empty string.
			 EXPECT_EQ(zoz_property_path_filter(p), nullptr);
			 EXPECT_EQ(zoz_property_path_default_path(p), nullptr);
		 }},
		{"list",
		 [](zoz_properties_t *ps) {
			 return zoz_properties_add_list(ps, "p", "Desc", ZOZ_COMBO_TYPE_RADIO, ZOZ_COMBO_FORMAT_FLOAT);
		 },
		 ZOZ_PROPERTY_LIST,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_list_type(p), ZOZ_COMBO_TYPE_RADIO);
			 EXPECT_EQ(zoz_property_list_format(p), ZOZ_COMBO_FORMAT_FLOAT);
			 // The builder sets only the kind and the value format; items are added later, so a
			 // new list is empty.
			 EXPECT_EQ(zoz_property_list_item_count(p), 0u);
		 }},
		{"color", [](zoz_properties_t *ps) { return zoz_properties_add_color(ps, "p", "Desc"); },
		 ZOZ_PROPERTY_COLOR, [](zoz_property_t *) {}},
		{"color alpha", [](zoz_properties_t *ps) { return zoz_properties_add_color_alpha(ps, "p", "Desc"); },
		 ZOZ_PROPERTY_COLOR_ALPHA, [](zoz_property_t *) {}},
		{"button", [](zoz_properties_t *ps) { return zoz_properties_add_button(ps, "p", "Desc", nullptr); },
		 ZOZ_PROPERTY_BUTTON,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_button_type(p), ZOZ_BUTTON_DEFAULT);
			 // An ordinary button has no address until one is set, and its type is the default
			 // one.
			 EXPECT_EQ(zoz_property_button_url(p), nullptr);
		 }},
		{"url button",
		 [](zoz_properties_t *ps) {
			 zoz_property_t *p = zoz_properties_add_button2(ps, "p", "Desc", nullptr, nullptr);
			 // The type and the address are set by separate calls after the button exists.
			 zoz_property_button_set_type(p, ZOZ_BUTTON_URL);
			 zoz_property_button_set_url(p, "https://example.invalid/help");
			 return p;
		 },
		 ZOZ_PROPERTY_BUTTON,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_button_type(p), ZOZ_BUTTON_URL);
			 EXPECT_EQ(str(zoz_property_button_url(p)), "https://example.invalid/help");
		 }},
		{"font", [](zoz_properties_t *ps) { return zoz_properties_add_font(ps, "p", "Desc"); },
		 ZOZ_PROPERTY_FONT, [](zoz_property_t *) {}},
		{"editable list",
		 [](zoz_properties_t *ps) {
			 return zoz_properties_add_editable_list(ps, "p", "Desc", ZOZ_EDITABLE_LIST_TYPE_FILES_AND_URLS,
								 "Media (*.mp4)", "/srv");
		 },
		 ZOZ_PROPERTY_EDITABLE_LIST,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_editable_list_type(p), ZOZ_EDITABLE_LIST_TYPE_FILES_AND_URLS);
			 EXPECT_EQ(str(zoz_property_editable_list_filter(p)), "Media (*.mp4)");
			 EXPECT_EQ(str(zoz_property_editable_list_default_path(p)), "/srv");
		 }},
		{"frame rate", [](zoz_properties_t *ps) { return zoz_properties_add_frame_rate(ps, "p", "Desc"); },
		 ZOZ_PROPERTY_FRAME_RATE,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_frame_rate_options_count(p), 0u);
			 EXPECT_EQ(zoz_property_frame_rate_fps_ranges_count(p), 0u);
		 }},
		{"checkable group",
		 [](zoz_properties_t *ps) {
			 // The content list is filled first and then handed to the group, which owns it from
			 // there on. Its member needs a name other than "p", since the group itself is called
			 // that.
			 zoz_properties_t *content = zoz_properties_create();
			 zoz_properties_add_bool(content, "inner", "Inner");
			 return zoz_properties_add_group(ps, "p", "Desc", ZOZ_GROUP_CHECKABLE, content);
		 },
		 ZOZ_PROPERTY_GROUP,
		 [](zoz_property_t *p) {
			 EXPECT_EQ(zoz_property_group_type(p), ZOZ_GROUP_CHECKABLE);
			 ASSERT_NE(zoz_property_group_content(p), nullptr);
			 EXPECT_EQ(names_of(zoz_property_group_content(p)), std::vector<std::string>{"inner"});
		 }},
	};

	for (const RoundTrip &row : table) {
		SCOPED_TRACE(row.what);
		// A new list per row keeps the name "p" free for the next builder.
		Props props;
		zoz_property_t *p = row.build(props);
		ASSERT_NE(p, nullptr);
		// Lookup must give back the very object the builder returned, not a copy.
		EXPECT_EQ(zoz_properties_get(props, "p"), p);
		EXPECT_EQ(str(zoz_property_name(p)), "p");
		EXPECT_EQ(str(zoz_property_description(p)), "Desc");
		EXPECT_EQ(zoz_property_long_description(p), nullptr);
		EXPECT_EQ(zoz_property_get_type(p), row.type);
		EXPECT_TRUE(zoz_property_visible(p));
		EXPECT_TRUE(zoz_property_enabled(p));
		row.check(p);

		// From here on the attributes common to all types are changed and read back, whatever the
		// row's type is.
		zoz_property_set_visible(p, false);
		zoz_property_set_enabled(p, false);
		zoz_property_set_description(p, "New");
		zoz_property_set_long_description(p, "Longer");
		EXPECT_FALSE(zoz_property_visible(p));
		EXPECT_FALSE(zoz_property_enabled(p));
		EXPECT_EQ(str(zoz_property_description(p)), "New");
		EXPECT_EQ(str(zoz_property_long_description(p)), "Longer");
		/* Setting a description from its own current text must not read freed memory. */
		zoz_property_set_description(p, zoz_property_description(p));
		// The setter was given its own stored string, so the text must survive the replacement of
		// that string.
		EXPECT_EQ(str(zoz_property_description(p)), "New");
	}
}

TEST(Properties, TypedGettersOnAnotherTypeAnswerNeutralValues)
{
	Props props;
	zoz_property_t *b = zoz_properties_add_bool(props, "b", "B");
	// Setters for another type have to be ignored. The maximum of 2 passed here must not show up
	// in the read below, which expects 0.
	zoz_property_int_set_limits(b, 1, 2, 3);
	zoz_property_int_set_suffix(b, "x");
	zoz_property_button_set_url(b, "https://example.invalid");

	EXPECT_EQ(zoz_property_int_max(b), 0);
	EXPECT_EQ(zoz_property_int_suffix(b), nullptr);
	EXPECT_DOUBLE_EQ(zoz_property_float_step(b), 0.0);
	EXPECT_EQ(zoz_property_path_filter(b), nullptr);
	EXPECT_EQ(zoz_property_list_format(b), ZOZ_COMBO_FORMAT_INVALID);
	// SIZE_MAX stands for a failed insertion, because 0 is a valid index.
	EXPECT_EQ(zoz_property_list_add_string(b, "n", "v"), SIZE_MAX);
	EXPECT_EQ(zoz_property_list_item_count(b), 0u);
	EXPECT_EQ(zoz_property_frame_rate_option_add(b, "n", "d"), SIZE_MAX);
	EXPECT_EQ(zoz_property_group_type(b), ZOZ_GROUP_INVALID);
	EXPECT_EQ(zoz_property_group_content(b), nullptr);
	EXPECT_EQ(zoz_property_button_url(b), nullptr);
	// A null property is answered as well, with the invalid type.
	EXPECT_EQ(zoz_property_get_type(nullptr), ZOZ_PROPERTY_INVALID);
}

TEST(Properties, DuplicateNamesAreRefusedAnywhereInTheTree)
{
	Props props;
	zoz_property_t *orig = zoz_properties_add_int(props, "level", "Level", 0, 10, 1);

	/* Same list, any builder: refused, the first one untouched. */
	EXPECT_EQ(zoz_properties_add_bool(props, "level", "Other"), nullptr);
	// The type of the newcomer makes no difference; the name alone decides.
	EXPECT_EQ(zoz_properties_add_text(props, "level", "Other", ZOZ_TEXT_DEFAULT), nullptr);
	EXPECT_EQ(zoz_properties_get(props, "level"), orig);
	EXPECT_EQ(zoz_property_get_type(orig), ZOZ_PROPERTY_INT);
	EXPECT_EQ(str(zoz_property_description(orig)), "Level");
	EXPECT_EQ(zoz_property_int_max(orig), 10);
	EXPECT_EQ(names_of(props), std::vector<std::string>{"level"});
	// A property without a name is refused too.
	EXPECT_EQ(zoz_properties_add_bool(props, nullptr, "No name"), nullptr);

	zoz_properties_t *content = zoz_properties_create();
	zoz_properties_add_bool(content, "inner", "Inner");
	// The test keeps using the content pointer after this call, but only as a borrowed one: props
	// now frees it.
	ASSERT_NE(zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_NORMAL, content), nullptr);

	/* Into the group, a name of the outer list; into the outer list, a name of the group. */
	EXPECT_EQ(zoz_properties_add_bool(content, "level", "Dup"), nullptr);
	EXPECT_EQ(zoz_properties_add_bool(props, "inner", "Dup"), nullptr);
	// The name of the group itself is also taken for the properties inside it.
	EXPECT_EQ(zoz_properties_add_bool(content, "grp", "Dup"), nullptr);
	EXPECT_NE(zoz_properties_add_bool(content, "fresh", "Fresh"), nullptr);
	// Only the accepted name was added; the refused ones left no trace in the list.
	EXPECT_EQ(names_of(content), (std::vector<std::string>{"inner", "fresh"}));

	/* A group whose content (at any depth) uses a taken name is refused whole. */
	zoz_properties_t *deep = zoz_properties_create();
	// Allowed at this point because this list is not yet connected to props. The clash with
	// "level" arises only when the tree is attached.
	zoz_properties_add_bool(deep, "level", "Clash");
	zoz_properties_t *clash = zoz_properties_create();
	zoz_properties_add_bool(clash, "ok", "Ok");
	ASSERT_NE(zoz_properties_add_group(clash, "deep", "Deep", ZOZ_GROUP_NORMAL, deep), nullptr);
	EXPECT_EQ(zoz_properties_add_group(props, "grp2", "Group 2", ZOZ_GROUP_NORMAL, clash), nullptr);
	// The harmless name must not have slipped in from the refused content.
	EXPECT_EQ(zoz_properties_get(props, "ok"), nullptr);
	EXPECT_EQ(zoz_properties_get(props, "level"), orig);
	// After a refusal the content still belongs to the caller. Destroying this list also frees
	// "deep", which it does own.
	zoz_properties_destroy(clash);

	/* A group named like one of its own content's properties. */
	zoz_properties_t *self_named = zoz_properties_create();
	zoz_properties_add_bool(self_named, "same", "Same");
	EXPECT_EQ(zoz_properties_add_group(props, "same", "Same", ZOZ_GROUP_NORMAL, self_named), nullptr);
	// Refused as well, so the caller destroys this list too.
	zoz_properties_destroy(self_named);
}

TEST(Properties, GroupsNestAndRefuseToContainThemselves)
{
	Props props;
	zoz_properties_t *outer = zoz_properties_create();
	zoz_properties_t *inner = zoz_properties_create();
	// The tree is built from the inside out: leaf in inner, inner in outer, outer in props.
	zoz_property_t *leaf = zoz_properties_add_bool(inner, "leaf", "Leaf");
	zoz_property_t *g_inner = zoz_properties_add_group(outer, "g_inner", "Inner", ZOZ_GROUP_NORMAL, inner);
	zoz_property_t *g_outer = zoz_properties_add_group(props, "g_outer", "Outer", ZOZ_GROUP_CHECKABLE, outer);
	ASSERT_NE(g_inner, nullptr);
	ASSERT_NE(g_outer, nullptr);

	EXPECT_EQ(zoz_properties_get(props, "leaf"), leaf);
	EXPECT_EQ(zoz_properties_get(props, "g_inner"), g_inner);
	// Lookup goes down into groups but never up, so a search that starts in the inner list does
	// not see the group enclosing it.
	EXPECT_EQ(zoz_properties_get(inner, "g_outer"), nullptr);
	EXPECT_EQ(zoz_properties_get_parent(inner), outer);
	EXPECT_EQ(zoz_properties_get_parent(outer), props.p);
	// An outermost list has no parent.
	EXPECT_EQ(zoz_properties_get_parent(props), nullptr);

	/* Itself, an ancestor, or content another group already owns. */
	EXPECT_EQ(zoz_properties_add_group(props, "self", "Self", ZOZ_GROUP_NORMAL, props), nullptr);
	// Accepting this would make props the content of its own descendant, a cycle that neither
	// lookup nor destruction could end.
	EXPECT_EQ(zoz_properties_add_group(inner, "loop", "Loop", ZOZ_GROUP_NORMAL, props), nullptr);
	EXPECT_EQ(zoz_properties_add_group(inner, "loop2", "Loop", ZOZ_GROUP_NORMAL, outer), nullptr);
	// Content with two owners would be freed twice.
	EXPECT_EQ(zoz_properties_add_group(props, "twice", "Twice", ZOZ_GROUP_NORMAL, inner), nullptr);
	EXPECT_EQ(zoz_properties_add_group(props, "none", "None", ZOZ_GROUP_NORMAL, nullptr), nullptr);
	// None of the five refused groups may appear in any of the lists.
	EXPECT_EQ(names_of(props), std::vector<std::string>{"g_outer"});
	EXPECT_EQ(names_of(outer), std::vector<std::string>{"g_inner"});
	EXPECT_EQ(names_of(inner), std::vector<std::string>{"leaf"});

	/* A group's content belongs to the group: destroying it directly is refused. */
	zoz_properties_destroy(inner);
	// The leaf is still found, which shows that the destroy call above had no effect.
	EXPECT_EQ(zoz_properties_get(props, "leaf"), leaf);

	/* Removing a nested group frees its content; the rest stays reachable. */
	zoz_properties_remove_by_name(props, "g_inner");
	// The pointers inner, g_inner and leaf are dangling from here on, so the remaining checks use
	// only props and outer.
	EXPECT_EQ(zoz_properties_get(props, "leaf"), nullptr);
	EXPECT_EQ(names_of(outer), std::vector<std::string>{});
	// Removal also frees the name for use elsewhere in the tree.
	EXPECT_NE(zoz_properties_add_bool(outer, "leaf", "Leaf again"), nullptr);
}

TEST(Properties, IterationFollowsInsertionOrderThroughRemovals)
{
	Props props;
	for (const char *n : {"a", "b", "c", "d"})
		zoz_properties_add_bool(props, n, n);
	EXPECT_EQ(names_of(props), (std::vector<std::string>{"a", "b", "c", "d"}));

	zoz_properties_remove_by_name(props, "b");
	zoz_properties_remove_by_name(props, "d"); /* the last one: later adds must still append */
	// Removing an unknown name does nothing.
	zoz_properties_remove_by_name(props, "missing");
	zoz_properties_add_bool(props, "e", "e");
	EXPECT_EQ(names_of(props), (std::vector<std::string>{"a", "c", "e"}));

	// Empties the list from the front, ending with its only remaining member.
	zoz_properties_remove_by_name(props, "a");
	zoz_properties_remove_by_name(props, "c");
	zoz_properties_remove_by_name(props, "e");
	EXPECT_EQ(zoz_properties_first(props), nullptr);
	// Adding to a list that has become empty must set up both its start and its end again.
	zoz_properties_add_bool(props, "f", "f");
	EXPECT_EQ(names_of(props), std::vector<std::string>{"f"});

	zoz_property_t *p = zoz_properties_first(props);
	// At the end the call returns false and sets the pointer to null. Calling it again with that
	// null pointer returns false once more.
	EXPECT_FALSE(zoz_property_next(&p));
	EXPECT_EQ(p, nullptr);
	EXPECT_FALSE(zoz_property_next(&p));
}

TEST(Properties, ListItemsOfEveryFormat)
{
	Props props;
	// One list for each value format, all receiving the names n0 to n4 so that a shared loop can
	// check them.
	zoz_property_t *s = zoz_properties_add_list(props, "s", "S", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_t *i = zoz_properties_add_list(props, "i", "I", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
	zoz_property_t *f = zoz_properties_add_list(props, "f", "F", ZOZ_COMBO_TYPE_EDITABLE, ZOZ_COMBO_FORMAT_FLOAT);
	zoz_property_t *b = zoz_properties_add_list(props, "b", "B", ZOZ_COMBO_TYPE_RADIO, ZOZ_COMBO_FORMAT_BOOL);

	/* Appends at 0 and 1, then inserts at the front, the middle and the end: order x0 x1 x2 x3 x4. */
	EXPECT_EQ(zoz_property_list_add_string(s, "n1", "v1"), 0u);
	EXPECT_EQ(zoz_property_list_add_string(s, "n3", "v3"), 1u);
	EXPECT_EQ(zoz_property_list_insert_string(s, 0, "n0", "v0"), 0u);
	// At this point the list is v0, v1, v3, so index 2 places v2 between v1 and v3.
	EXPECT_EQ(zoz_property_list_insert_string(s, 2, "n2", "v2"), 2u);
	// An index equal to the item count appends. The null value is accepted and must be read back
	// as null.
	EXPECT_EQ(zoz_property_list_insert_string(s, 4, "n4", nullptr), 4u);
	// With five items, 5 is the highest index that can be inserted at, so 9 is refused.
	EXPECT_EQ(zoz_property_list_insert_string(s, 9, "past", "end"), SIZE_MAX);

	EXPECT_EQ(zoz_property_list_add_int(i, "n1", 10), 0u);
	EXPECT_EQ(zoz_property_list_add_int(i, "n3", 30), 1u);
	// The extreme values show that the full 64-bit range is kept.
	EXPECT_EQ(zoz_property_list_insert_int(i, 0, "n0", INT64_MIN), 0u);
	EXPECT_EQ(zoz_property_list_insert_int(i, 2, "n2", 20), 2u);
	EXPECT_EQ(zoz_property_list_insert_int(i, 4, "n4", INT64_MAX), 4u);
	EXPECT_EQ(zoz_property_list_insert_int(i, 6, "past", 1), SIZE_MAX);

	EXPECT_EQ(zoz_property_list_add_float(f, "n1", 1.5), 0u);
	EXPECT_EQ(zoz_property_list_add_float(f, "n3", 3.5), 1u);
	EXPECT_EQ(zoz_property_list_insert_float(f, 0, "n0", -0.5), 0u);
	EXPECT_EQ(zoz_property_list_insert_float(f, 2, "n2", 2.5), 2u);
	EXPECT_EQ(zoz_property_list_insert_float(f, 4, "n4", 4.5), 4u);

	EXPECT_EQ(zoz_property_list_add_bool(b, "n1", true), 0u);
	EXPECT_EQ(zoz_property_list_add_bool(b, "n3", true), 1u);
	EXPECT_EQ(zoz_property_list_insert_bool(b, 0, "n0", false), 0u);
	EXPECT_EQ(zoz_property_list_insert_bool(b, 2, "n2", false), 2u);
	EXPECT_EQ(zoz_property_list_insert_bool(b, 4, "n4", true), 4u);

	// Expected values by final position, not in the order in which they were added.
	const char *sv[] = {"v0", "v1", "v2", "v3", nullptr};
	const long long iv[] = {INT64_MIN, 10, 20, 30, INT64_MAX};
	const double fv[] = {-0.5, 1.5, 2.5, 3.5, 4.5};
	const bool bv[] = {false, true, false, true, true};
	for (zoz_property_t *p : {s, i, f, b}) {
		SCOPED_TRACE(zoz_property_name(p));
		ASSERT_EQ(zoz_property_list_item_count(p), 5u);
		for (size_t k = 0; k < 5; k++)
			EXPECT_EQ(str(zoz_property_list_item_name(p, k)), "n" + std::to_string(k));
		// One past the last item gives null.
		EXPECT_EQ(zoz_property_list_item_name(p, 5), nullptr);
	}
	for (size_t k = 0; k < 5; k++) {
		// Both sides go through str() because the last value is null.
		EXPECT_EQ(str(zoz_property_list_item_string(s, k)), str(sv[k]));
		EXPECT_EQ(zoz_property_list_item_int(i, k), iv[k]);
		EXPECT_DOUBLE_EQ(zoz_property_list_item_float(f, k), fv[k]);
		EXPECT_EQ(zoz_property_list_item_bool(b, k), bv[k]);
	}

	/* A value of another format is refused, and reading in another format gives a neutral value. */
	EXPECT_EQ(zoz_property_list_add_int(s, "x", 1), SIZE_MAX);
	// The text "1" is not converted to a number; the format has to match exactly.
	EXPECT_EQ(zoz_property_list_add_string(i, "x", "1"), SIZE_MAX);
	EXPECT_EQ(zoz_property_list_add_bool(f, "x", true), SIZE_MAX);
	EXPECT_EQ(zoz_property_list_add_float(b, "x", 1.0), SIZE_MAX);
	EXPECT_EQ(zoz_property_list_item_count(s), 5u);
	// Item 1 exists and holds "v1", so the 0 comes from the format mismatch and not from the
	// index.
	EXPECT_EQ(zoz_property_list_item_int(s, 1), 0);
	EXPECT_EQ(zoz_property_list_item_string(i, 1), nullptr);
	EXPECT_FALSE(zoz_property_list_item_bool(f, 1));
	EXPECT_DOUBLE_EQ(zoz_property_list_item_float(b, 1), 0.0);
	EXPECT_EQ(zoz_property_list_item_string(s, 99), nullptr);

	/* Disabled marks follow their item through removals before it. */
	zoz_property_list_item_disable(s, 3, true);
	// An index beyond the end is ignored.
	zoz_property_list_item_disable(s, 99, true);
	EXPECT_TRUE(zoz_property_list_item_disabled(s, 3));
	EXPECT_FALSE(zoz_property_list_item_disabled(s, 2));
	EXPECT_FALSE(zoz_property_list_item_disabled(s, 99));
	// Removing the first item moves n3 from index 3 to index 2, and its disabled mark must move
	// with it.
	zoz_property_list_item_remove(s, 0);
	zoz_property_list_item_remove(s, 99);
	EXPECT_EQ(zoz_property_list_item_count(s), 4u);
	EXPECT_EQ(str(zoz_property_list_item_name(s, 2)), "n3");
	EXPECT_TRUE(zoz_property_list_item_disabled(s, 2));
	zoz_property_list_item_disable(s, 2, false);
	EXPECT_FALSE(zoz_property_list_item_disabled(s, 2));

	zoz_property_list_clear(s);
	EXPECT_EQ(zoz_property_list_item_count(s), 0u);
	// A cleared list starts counting at 0 again.
	EXPECT_EQ(zoz_property_list_add_string(s, "again", "v"), 0u);
}

TEST(Properties, FrameRateOptionsAndRanges)
{
	Props props;
	zoz_property_t *p = zoz_properties_add_frame_rate(props, "fps", "FPS");

	EXPECT_EQ(zoz_property_frame_rate_option_add(p, "match", "Match output"), 0u);
	// Inserting at 0 pushes "match" to index 1. With two options, index 5 is then past the end and
	// refused.
	EXPECT_EQ(zoz_property_frame_rate_option_insert(p, 0, "highest", "Highest"), 0u);
	EXPECT_EQ(zoz_property_frame_rate_option_insert(p, 5, "past", "End"), SIZE_MAX);
	EXPECT_EQ(zoz_property_frame_rate_fps_range_add(p, fps(1, 1), fps(60, 1)), 0u);
	// Goes in front of the 1 to 60 range. Its lower bound of 30000/1001 is about 29.97 and has to
	// be kept as an exact fraction.
	EXPECT_EQ(zoz_property_frame_rate_fps_range_insert(p, 0, fps(30000, 1001), fps(30, 1)), 0u);
	EXPECT_EQ(zoz_property_frame_rate_fps_range_insert(p, 3, fps(1, 1), fps(2, 1)), SIZE_MAX);

	ASSERT_EQ(zoz_property_frame_rate_options_count(p), 2u);
	EXPECT_EQ(str(zoz_property_frame_rate_option_name(p, 0)), "highest");
	EXPECT_EQ(str(zoz_property_frame_rate_option_description(p, 0)), "Highest");
	EXPECT_EQ(str(zoz_property_frame_rate_option_name(p, 1)), "match");
	EXPECT_EQ(str(zoz_property_frame_rate_option_description(p, 1)), "Match output");
	EXPECT_EQ(zoz_property_frame_rate_option_name(p, 2), nullptr);

	ASSERT_EQ(zoz_property_frame_rate_fps_ranges_count(p), 2u);
	struct {
		size_t idx;
		uint32_t min_n, min_d, max_n, max_d;
	} expected[] = {{0, 30000, 1001, 30, 1}, {1, 1, 1, 60, 1}, {2, 0, 0, 0, 0}};
	for (const auto &e : expected) {
		SCOPED_TRACE(e.idx);
		media_frames_per_second lo = zoz_property_frame_rate_fps_range_min(p, e.idx);
		media_frames_per_second hi = zoz_property_frame_rate_fps_range_max(p, e.idx);
		EXPECT_EQ(lo.numerator, e.min_n);
		EXPECT_EQ(lo.denominator, e.min_d);
		EXPECT_EQ(hi.numerator, e.max_n);
		EXPECT_EQ(hi.denominator, e.max_d);
	}

	zoz_property_frame_rate_options_clear(p);
	EXPECT_EQ(zoz_property_frame_rate_options_count(p), 0u);
	// Clearing the options leaves the ranges alone.
	EXPECT_EQ(zoz_property_frame_rate_fps_ranges_count(p), 2u);
	// An option is put back so that the full clear has both an option and ranges to remove.
	zoz_property_frame_rate_option_add(p, "again", "Again");
	zoz_property_frame_rate_clear(p);
	EXPECT_EQ(zoz_property_frame_rate_options_count(p), 0u);
	EXPECT_EQ(zoz_property_frame_rate_fps_ranges_count(p), 0u);
}

/* A "service" callback as an output settings page uses it: fills "server" and writes a link. */
bool service_modified(zoz_properties_t *props, zoz_property_t *, zoz_data_t *settings)
{
	// The list passed in is the outermost one, so "server" is found even if the changed property
	// sits in a group.
	zoz_property_t *server = zoz_properties_get(props, "server");
	// Without this each change of service would add another entry to the ones left from the last
	// run.
	zoz_property_list_clear(server);
	std::string service = zoz_data_get_string(settings, "service");
	zoz_property_list_add_string(server, "Primary", ("rtmp://" + service + "/live").c_str());
	zoz_data_set_string(settings, "link", ("https://" + service + "/key").c_str());
	// True tells the caller that the properties changed and have to be shown anew.
	return true;
}

TEST(Properties, ModifiedCallbackWritesSettingsAndAsksForRebuild)
{
	Props props;
	Settings settings;
	// "service" goes into the group while "server" goes into the outer list, so the callback has
	// to reach across the two.
	zoz_properties_t *content = zoz_properties_create();
	zoz_property_t *service =
		zoz_properties_add_list(content, "service", "Service", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_NORMAL, content);
	zoz_property_t *server =
		zoz_properties_add_list(props, "server", "Server", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_set_modified_callback(service, service_modified);

	/* The callback lives inside a group but finds "server" in the outer list. */
	zoz_data_set_string(settings, "service", "stream.example");
	EXPECT_TRUE(zoz_property_modified(service, settings));
	EXPECT_EQ(str(zoz_data_get_string(settings, "link")), "https://stream.example/key");
	ASSERT_EQ(zoz_property_list_item_count(server), 1u);
	EXPECT_EQ(str(zoz_property_list_item_string(server, 0)), "rtmp://stream.example/live");

	// A property without a callback reports no change, and so does a null property.
	EXPECT_FALSE(zoz_property_modified(server, settings));
	EXPECT_FALSE(zoz_property_modified(nullptr, settings));

	/* callback2 receives its private pointer and replaces the first callback. */
	struct Seen {
		void *priv = nullptr;
		zoz_properties_t *props = nullptr;
		zoz_property_t *prop = nullptr;
	} seen;
	zoz_property_set_modified_callback2(
		service,
		[](void *priv, zoz_properties_t *ps, zoz_property_t *p, zoz_data_t *) {
			auto *s = static_cast<Seen *>(priv);
			s->priv = priv;
			s->props = ps;
			s->prop = p;
			return false;
		},
		&seen);
	zoz_data_set_string(settings, "link", "unchanged");
	// The callback's own false is passed on as the result.
	EXPECT_FALSE(zoz_property_modified(service, settings));
	EXPECT_EQ(seen.priv, &seen);
	// The callback gets the outermost list although the property is a member of the group's
	// content.
	EXPECT_EQ(seen.props, props.p);
	EXPECT_EQ(seen.prop, service);
	// If the first callback had also run, the link would have been overwritten with an https
	// address.
	EXPECT_EQ(str(zoz_data_get_string(settings, "link")), "unchanged");
}

// Records the arguments of the latest click and the number of clicks.
struct ButtonSeen {
	int calls = 0;
	zoz_properties_t *props = nullptr;
	zoz_property_t *prop = nullptr;
	void *data = nullptr;
};

// A global, because zoz_properties_add_button takes no private pointer through which a test could
// hand over its own record.
ButtonSeen button_seen;

bool button_cb(zoz_properties_t *props, zoz_property_t *p, void *data)
{
	button_seen.calls++;
	button_seen.props = props;
	button_seen.prop = p;
	button_seen.data = data;
	return true;
}

TEST(Properties, ButtonCallbackRunsWithNullObject)
{
	// Only the addresses of these two matter; their values are not read.
	int param = 7, priv = 9;
	// No destroy function is given because the param lives on the stack.
	Props props(zoz_properties_create_param(&param, nullptr));
	zoz_properties_t *content = zoz_properties_create();
	zoz_property_t *refresh = zoz_properties_add_button(content, "refresh", "Refresh", button_cb);
	zoz_property_t *with_priv = zoz_properties_add_button2(props, "other", "Other", button_cb, &priv);
	zoz_property_t *no_cb = zoz_properties_add_button(props, "nocb", "No callback", nullptr);
	zoz_property_t *not_button = zoz_properties_add_bool(props, "flag", "Flag");
	// The group is attached after the buttons are made, so the button inside it must find the
	// outermost list at click time and not at creation.
	zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_NORMAL, content);

	// Resets the shared record, so the count does not depend on earlier clicks.
	button_seen = {};
	EXPECT_TRUE(zoz_property_button_clicked(refresh, nullptr));
	EXPECT_EQ(button_seen.calls, 1);
	EXPECT_EQ(button_seen.props, props.p);
	EXPECT_EQ(button_seen.prop, refresh);
	// A button without a private pointer of its own receives the param of the outermost list,
	// whereas the button with one receives that instead.
	EXPECT_EQ(button_seen.data, &param);

	EXPECT_TRUE(zoz_property_button_clicked(with_priv, nullptr));
	EXPECT_EQ(button_seen.data, &priv);

	EXPECT_FALSE(zoz_property_button_clicked(no_cb, nullptr));
	EXPECT_FALSE(zoz_property_button_clicked(not_button, nullptr));
	EXPECT_FALSE(zoz_property_button_clicked(nullptr, nullptr));
	// The three clicks that returned false did not reach the callback, so the count stays at 2.
	EXPECT_EQ(button_seen.calls, 2);
}

TEST(Properties, ApplySettingsRunsEveryCallbackOnceAndSurvivesListChanges)
{
	struct Run {
		std::vector<std::string> order;
	} run;
	// Logs the order of calls and leaves a "seen_" mark in the settings for each property it ran
	// for. For "a" it also changes the list while that list is being processed.
	auto record = [](void *priv, zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings) {
		auto *r = static_cast<Run *>(priv);
		// The name is copied because the property may be removed further down, which would take
		// its text with it.
		std::string name = zoz_property_name(p);
		r->order.push_back(name);
		zoz_data_set_bool(settings, ("seen_" + name).c_str(), true);
		if (name == "a") {
			/* Removes a later property and itself, then adds one. */
			zoz_properties_remove_by_name(props, "c");
			zoz_properties_remove_by_name(props, "a");
			zoz_property_t *added = zoz_properties_add_bool(props, "added", "Added");
			zoz_property_set_modified_callback2(
				added,
				[](void *priv2, zoz_properties_t *, zoz_property_t *, zoz_data_t *) {
					static_cast<Run *>(priv2)->order.push_back("added");
					return false;
				},
				priv);
			// Returning true must not start the pass over again; each callback still runs once.
			return true;
		}
		return false;
	};

	Props props;
	Settings settings;
	// The outer list becomes a, b, grp, c, plain, with in1 and in2 inside grp.
	zoz_properties_t *content = zoz_properties_create();
	for (const char *n : {"in1", "in2"})
		zoz_property_set_modified_callback2(zoz_properties_add_bool(content, n, n), record, &run);
	for (const char *n : {"a", "b"})
		zoz_property_set_modified_callback2(zoz_properties_add_bool(props, n, n), record, &run);
	zoz_property_t *grp = zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_CHECKABLE, content);
	zoz_property_set_modified_callback2(grp, record, &run);
	zoz_property_set_modified_callback2(zoz_properties_add_bool(props, "c", "c"), record, &run);
	zoz_properties_add_bool(props, "plain", "No callback");

	zoz_properties_apply_settings(props, settings);
	// "c" was removed before its turn, and "added" arrived during the pass and has to wait for the
	// next one. The group's callback runs before those of its content.
	EXPECT_EQ(run.order, (std::vector<std::string>{"a", "b", "grp", "in1", "in2"}));
	EXPECT_TRUE(zoz_data_get_bool(settings, "seen_in2"));
	EXPECT_FALSE(zoz_data_get_bool(settings, "seen_c"));
	// The new property is placed after "plain", which never appears in the order because it has no
	// callback.
	EXPECT_EQ(names_of(props), (std::vector<std::string>{"b", "grp", "plain", "added"}));

	run.order.clear();
	zoz_properties_apply_settings(props, settings);
	// The second pass reaches "added" at the end, and nothing is left of "a" or "c".
	EXPECT_EQ(run.order, (std::vector<std::string>{"b", "grp", "in1", "in2", "added"}));
}

// Each counter doubles as a list's param: the destroy function receives its address and increments
// it, so the value is the number of times that param was freed.
int destroyed_a = 0;
int destroyed_b = 0;
int destroyed_content = 0;

TEST(Properties, DestroyFreesEverythingAndEachParamOnce)
{
	destroyed_a = destroyed_b = destroyed_content = 0;
	// The baseline is taken before the first list exists, so the count after destruction must
	// return to exactly this number.
	long before = bnum_allocs();

	zoz_properties_t *props = zoz_properties_create_param(&destroyed_a, [](void *p) { ++*static_cast<int *>(p); });
	EXPECT_EQ(zoz_properties_get_param(props), &destroyed_a);

	/* Replacing the param frees the old one once; the new one is freed with the list. */
	zoz_properties_set_param(props, &destroyed_b, [](void *p) { ++*static_cast<int *>(p); });
	// The old param is freed at once when it is replaced, not later together with the list.
	EXPECT_EQ(destroyed_a, 1);
	EXPECT_EQ(zoz_properties_get_param(props), &destroyed_b);

	zoz_properties_set_flags(props, ZOZ_PROPERTIES_DEFER_UPDATE);
	EXPECT_EQ(zoz_properties_get_flags(props), (uint32_t)ZOZ_PROPERTIES_DEFER_UPDATE);

	zoz_properties_t *content =
		zoz_properties_create_param(&destroyed_content, [](void *p) { ++*static_cast<int *>(p); });
	// The properties from here to the group each hold memory of their own, such as items, options,
	// paths, suffixes or addresses, so a part that is not freed shows up in the allocation count.
	zoz_property_t *l = zoz_properties_add_list(content, "l", "L", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(l, "one", "1");
	zoz_property_t *fr = zoz_properties_add_frame_rate(content, "fr", "FR");
	zoz_property_frame_rate_option_add(fr, "o", "O");
	zoz_property_frame_rate_fps_range_add(fr, fps(1, 1), fps(2, 1));
	zoz_properties_add_path(props, "path", "Path", ZOZ_PATH_FILE, "*.txt", "/tmp");
	zoz_property_int_set_suffix(zoz_properties_add_int(props, "i", "I", 0, 1, 1), " s");
	zoz_property_button_set_url(zoz_properties_add_button(props, "b", "B", nullptr), "https://example.invalid");
	zoz_properties_add_editable_list(props, "e", "E", ZOZ_EDITABLE_LIST_TYPE_FILES, "*", "/");
	zoz_property_set_long_description(zoz_properties_add_bool(props, "bool", "Bool"), "Long");
	zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_NORMAL, content);

	zoz_properties_destroy(content); /* refused: the group owns it */
	// The content's param is still alive, which confirms the refusal.
	EXPECT_EQ(destroyed_content, 0);

	zoz_properties_destroy(props);
	// Still 1, so the replaced param was not freed a second time with the list.
	EXPECT_EQ(destroyed_a, 1);
	EXPECT_EQ(destroyed_b, 1);
	// The content is freed once, through its group, when the outermost list goes.
	EXPECT_EQ(destroyed_content, 1);
	EXPECT_EQ(bnum_allocs(), before);

	// Destroying null has to be accepted without effect.
	zoz_properties_destroy(nullptr);
}

} // namespace
