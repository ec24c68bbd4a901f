/*
 * Checks how filters attach to a source, keep their order, and are backed up and copied, then how
 * media, mouse and missing-file calls pass through a source. The tests build sources from the ids
 * in the shared header, drive them through the engine, and read results back as chain names,
 * signal counts and fields of the type's own Instance. The fixture starts the engine and zeroes
 * the journal before each test. Since a SignalCounter on a source holds a reference to it, tests
 * that count destroyed objects must let their counters go out of scope before waiting on the
 * destroy queue.
 */
#include "test-source-types.h"

using namespace srctest;

namespace {

using Names = std::vector<std::string>;

// The creator's reference is dropped right after the attach, so the returned pointer lasts only as
// long as the parent's chain holds the filter. A caller that removes the filter and still wants to
// use it must take its own reference first.
zoz_source_t *add_filter(zoz_source_t *parent, const char *id, const char *name)
{
	zoz_source_t *filter = zoz_source_create(id, name, nullptr, nullptr);
	zoz_source_filter_add(parent, filter);
	zoz_source_release(filter);
	return filter; /* borrowed: the chain holds it */
}

} // namespace

TEST_F(SourceTest, FilterChainOrderAndSignals)
{
	zoz_source_t *src = zoz_source_create(INPUT, "Camera", nullptr, nullptr);
	// Declared outside the block so that it can be released after the counters are gone.
	zoz_source_t *other = nullptr;
	{
		// The counters made on src each own a reference to it. The block ends their lives before
		// the releases at the bottom. Otherwise src would outlive the wait on the destroy queue
		// and the final count would fall short.
		SignalCounter added(src, "filter_add");
		SignalCounter added_global(zoz_get_signal_handler(), "source_filter_add");
		SignalCounter removed(src, "filter_remove");
		SignalCounter reordered(src, "reorder_filters");

		zoz_source_t *a = add_filter(src, FILTER, "A");
		zoz_source_t *b = add_filter(src, FILTER, "B");
		zoz_source_t *c = add_filter(src, FILTER, "C");
		EXPECT_EQ(added.count, 3);
		EXPECT_EQ(added_global.count, 3);
		EXPECT_EQ(zoz_source_filter_count(src), 3u);
		EXPECT_EQ(zoz_filter_get_parent(b), src);
		// Index 0 sits nearest the source: the first filter's target is the source itself, and
		// each later filter's target is the one before it, so C draws from B.
		EXPECT_EQ(zoz_filter_get_target(a), src);
		EXPECT_EQ(zoz_filter_get_target(c), b);

		// One reordering step. Both ways of moving share the `how` field, which works because the
		// movement values are not negative: index 0 is stored as -1 and index 9 as -10.
		struct Move {
			zoz_source_t *filter;
			int how; /* movement, or -1-index for set_index */
			Names expected;
		};
		// The rows build on each other, as each starts from the order the row above left behind,
		// so they can't be shuffled or dropped singly. "Up" and "top" move towards the end of the
		// list and "down" and "bottom" towards index 0: from A, B, C, moving A up gives B, A, C.
		const Move moves[] = {
			{a, ZOZ_ORDER_MOVE_UP, {"B", "A", "C"}},
			{a, ZOZ_ORDER_MOVE_UP, {"B", "C", "A"}},
			{a, ZOZ_ORDER_MOVE_UP, {"B", "C", "A"}}, // already last: no change, no signal
			{a, ZOZ_ORDER_MOVE_BOTTOM, {"A", "B", "C"}},
			{c, ZOZ_ORDER_MOVE_DOWN, {"A", "C", "B"}},
			{a, ZOZ_ORDER_MOVE_TOP, {"C", "B", "A"}},
			{b, -1 - 0, {"B", "C", "A"}},
			{b, -1 - 9, {"C", "A", "B"}}, // past the end: last
		};
		int signals = 0;
		for (const Move &m : moves) {
			// Taken before the move so that the expected signal total grows only when the order
			// really changes. Eight moves with one that changes nothing make seven signals.
			Names before = filter_names(src);
			// Decodes the field: -10 gives -1 - (-10) = 9, an index beyond the three filters,
			// which is expected to land at the end.
			if (m.how >= 0)
				zoz_source_filter_set_order(src, m.filter, (enum zoz_order_movement)m.how);
			else
				zoz_source_filter_set_index(src, m.filter, (size_t)(-1 - m.how));
			EXPECT_EQ(filter_names(src), m.expected);
			signals += before != m.expected;
			// Compared on each pass against the running total, so a surplus or lost signal shows
			// up at the row that caused it.
			EXPECT_EQ(reordered.count, signals);
		}
		// The table ends with C, A, B, which puts B at index 2 with A directly below it.
		EXPECT_EQ(zoz_source_filter_get_index(src, b), 2);
		EXPECT_EQ(zoz_filter_get_target(b), a); // targets follow the order

		zoz_source_t *found = zoz_source_get_filter_by_name(src, "A");
		EXPECT_EQ(found, a);
		// The lookup hands out a reference of its own. Left unreleased, it would keep A alive and
		// break the destroy count at the end.
		zoz_source_release(found);
		EXPECT_EQ(zoz_source_get_filter_by_name(src, "Z"), nullptr);

		// Filter names are unique per parent only.
		zoz_source_set_name(c, "A");
		// A already holds that name on the same parent, so the rename is refused and C keeps its
		// old name rather than getting a numbered one.
		EXPECT_STREQ(zoz_source_get_name(c), "C");
		other = zoz_source_create(INPUT, "Other", nullptr, nullptr);
		zoz_source_t *other_a = add_filter(other, FILTER, "A");
		EXPECT_STREQ(zoz_source_get_name(other_a), "A");

		// add_filter gave back a borrowed pointer, so a reference is needed here for A to survive
		// its removal and still be usable in the second remove and the parent query.
		zoz_source_addref(a);
		zoz_source_filter_remove(src, a);
		zoz_source_filter_remove(src, a); // not attached any more: nothing
		EXPECT_EQ(removed.count, 1);
		EXPECT_EQ(filter_names(src), (Names{"C", "B"}));
		EXPECT_EQ(zoz_filter_get_parent(a), nullptr);
		zoz_source_release(a);
	}
	zoz_source_release(other);
	zoz_source_release(src);
	zoz_wait_for_destroy_queue();
	// The sources are src and other; the filters are A, B and C on the first and A on the second.
	// Filters count too because make_filter keeps the destroy callback of the inputs. The wait
	// comes first because destruction goes through a queue.
	EXPECT_EQ(journal().destroys, 2 + 4); // both sources and every filter
}

// Each attempt is judged by the parent's filter count before and after, since a refused attach is
// expected to leave the chain as it was.
TEST_F(SourceTest, FilterAttachRules)
{
	zoz_source_t *sync = zoz_source_create(INPUT, "Sync", nullptr, nullptr);
	zoz_source_t *async = zoz_source_create(ASYNC, "Async", nullptr, nullptr);
	zoz_source_t *async2 = zoz_source_create(ASYNC, "Async 2", nullptr, nullptr);
	zoz_source_t *input = zoz_source_create(INPUT, "Not a filter", nullptr, nullptr);
	zoz_source_t *deint = zoz_source_create(ASYNC_FILTER, "Deinterlace", nullptr, nullptr);

	struct Case {
		zoz_source_t *parent;
		zoz_source_t *filter;
		bool attached;
	};
	// Row order matters: async2 refuses the deinterlacer only because the row before has attached
	// it to async. The first row must also run while it is still free, so that the refusal comes
	// from the parent's type.
	const Case cases[] = {
		{sync, deint, false},                          // async video filters only on async sources
		{sync, input, false},                          // only filters
		{async, deint, true},  {async2, deint, false}, // already attached elsewhere
		{async, async, false},                         // not to itself
	};
	for (const Case &c : cases) {
		size_t before = zoz_source_filter_count(c.parent);
		zoz_source_filter_add(c.parent, c.filter);
		// The bool adds 1 when the attach should succeed and 0 when it should be refused.
		EXPECT_EQ(zoz_source_filter_count(c.parent), before + c.attached) << zoz_source_get_name(c.filter);
	}

	// Copies follow the same rule.
	zoz_source_copy_filters(sync, async);
	// By now async carries the deinterlacer, so there is something to copy, and a sync destination
	// must still end up with none.
	EXPECT_EQ(zoz_source_filter_count(sync), 0u);

	for (zoz_source_t *s : {sync, async, async2, input, deint})
		zoz_source_release(s);
}

TEST_F(SourceTest, FilterBackupRestoreAndCopyNames)
{
	zoz_source_t *src = zoz_source_create(INPUT, "Camera", nullptr, nullptr);
	zoz_source_t *a = add_filter(src, FILTER, "A");
	add_filter(src, FILTER, "B");
	zoz_source_t *c = add_filter(src, FILTER, "C");
	// Written before the backup so that both the restore and the later copy have a value that
	// differs from the default "plain".
	zoz_data_t *c_settings = zoz_source_get_settings(c);
	zoz_data_set_string(c_settings, "mode", "kept");
	zoz_data_release(c_settings);

	zoz_data_array_t *backup = zoz_source_backup_filters(src);
	ASSERT_EQ(zoz_data_array_count(backup), 3u);

	// Undo of "remove B" and "reorder": the backup brings back B and the order; A survives as itself.
	zoz_source_t *b = zoz_source_get_filter_by_name(src, "B");
	zoz_source_filter_remove(src, b);
	// With this reference gone nothing here holds B, so the restore has to rebuild it from the
	// backup.
	zoz_source_release(b);
	// After B is removed the chain is A, C. This makes it C, A, and D then goes last, so the
	// restore faces a missing filter, a wrong order and a newcomer at once.
	zoz_source_filter_set_order(src, a, ZOZ_ORDER_MOVE_TOP);
	zoz_source_t *d = add_filter(src, FILTER, "D");
	// D is not in the backup and the restore will take it off the chain. The extra reference lets
	// the test ask for its parent afterwards.
	zoz_source_addref(d);
	zoz_source_restore_filters(src, backup);
	EXPECT_EQ(filter_names(src), (Names{"A", "B", "C"}));
	zoz_source_t *a_again = zoz_source_get_filter_by_name(src, "A");
	// The same pointer proves that a filter still on the chain is reused and not replaced by a
	// copy.
	EXPECT_EQ(a_again, a);
	zoz_source_release(a_again);
	EXPECT_EQ(zoz_filter_get_parent(d), nullptr);
	zoz_source_release(d);

	zoz_source_t *restored_c = zoz_source_get_filter_by_name(src, "C");
	zoz_data_t *restored_settings = zoz_source_get_settings(restored_c);
	EXPECT_STREQ(zoz_data_get_string(restored_settings, "mode"), "kept");
	zoz_data_release(restored_settings);
	zoz_source_release(restored_c);

	// Copies get names unique on the destination.
	zoz_source_t *dst = zoz_source_create(INPUT, "Screen", nullptr, nullptr);
	add_filter(dst, FILTER, "A");
	// The names are picked to test both cases: a copied "A" collides and becomes "A 2", while "B"
	// is free because only "B 2" is taken, so it keeps its name.
	add_filter(dst, FILTER, "B 2");
	zoz_source_copy_filters(dst, src);
	EXPECT_EQ(filter_names(dst), (Names{"A", "B 2", "A 2", "B", "C"}));
	// "A" and "A 2" are taken by now, so the first call yields "A 3" and the second "A 4".
	zoz_source_copy_single_filter(dst, a);
	zoz_source_copy_single_filter(dst, a);
	EXPECT_EQ(filter_names(dst), (Names{"A", "B 2", "A 2", "B", "C", "A 3", "A 4"}));
	zoz_source_t *copied_c = zoz_source_get_filter_by_name(dst, "C");
	// Wrapping one side in std::string compares the text; two plain char pointers would be
	// compared by address. A copy needs its own uuid even though its settings match.
	EXPECT_NE(std::string(zoz_source_get_uuid(copied_c)), zoz_source_get_uuid(c));
	zoz_data_t *copied_settings = zoz_source_get_settings(copied_c);
	EXPECT_STREQ(zoz_data_get_string(copied_settings, "mode"), "kept");
	zoz_data_release(copied_settings);
	zoz_source_release(copied_c);

	zoz_data_array_release(backup);
	zoz_source_release(dst);
	zoz_source_release(src);
}

TEST_F(SourceTest, MediaAndInteractionReachOnlyDeclaringTypes)
{
	zoz_source_t *media = zoz_source_create(MEDIA, "Clip", nullptr, nullptr);
	zoz_source_t *plain = zoz_source_create(INPUT, "Still", nullptr, nullptr);
	// These counters live until the function ends and each holds a reference, so the two sources
	// outlive the releases at the bottom.
	SignalCounter play(media, "media_play");
	SignalCounter pause(media, "media_pause");
	SignalCounter restart(media, "media_restart");
	SignalCounter stopped(media, "media_stopped");
	SignalCounter ended(media, "media_ended");
	SignalCounter plain_pause(plain, "media_pause");

	zoz_source_media_play_pause(media, true);
	EXPECT_EQ(zoz_source_media_get_state(media), ZOZ_MEDIA_STATE_PAUSED);
	zoz_source_media_play_pause(media, false);
	// A time other than zero is needed for the restart check to mean something.
	zoz_source_media_set_time(media, 1500);
	EXPECT_EQ(zoz_source_media_get_time(media), 1500);
	zoz_source_media_restart(media);
	EXPECT_EQ(zoz_source_media_get_time(media), 0);
	zoz_source_media_stop(media);
	zoz_source_media_next(media); // the type has no next: nothing, no signal
	zoz_source_media_ended(media);
	EXPECT_EQ(zoz_source_media_get_duration(media), 5000);
	EXPECT_EQ((int)pause.count, 1);
	EXPECT_EQ((int)play.count, 1);
	EXPECT_EQ((int)restart.count, 1);
	EXPECT_EQ((int)stopped.count, 1);
	EXPECT_EQ((int)ended.count, 1);

	// The same calls on a type without the media flag do nothing.
	zoz_source_media_play_pause(plain, true);
	EXPECT_EQ(zoz_source_media_get_state(plain), ZOZ_MEDIA_STATE_NONE);
	// INPUT is registered with the same media callbacks as MEDIA, only without the flag. Had the
	// engine called them, the duration would be 5000, so 0 shows that the flag decides.
	EXPECT_EQ(zoz_source_media_get_duration(plain), 0);
	EXPECT_EQ((int)plain_pause.count, 0);

	zoz_mouse_event event = {INTERACT_MOUSE_LEFT, 10, 20};
	zoz_source_send_mouse_click(media, &event, MOUSE_LEFT, false, 2);
	zoz_source_send_mouse_click(plain, &event, MOUSE_LEFT, false, 2);
	// mouse_click adds up the click count it is given, so one double click makes 2. The plain
	// source has the same callback and stays at 0 for lack of the interaction flag.
	EXPECT_EQ(static_cast<Instance *>(zoz_source_get_type_data(media))->clicks, 2);
	EXPECT_EQ(static_cast<Instance *>(zoz_source_get_type_data(plain))->clicks, 0);

	zoz_source_release(media);
	zoz_source_release(plain);
}

TEST_F(SourceTest, MissingFilesIncludeFiltersAndCallbacksRewrite)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "file", "/nowhere/a.png");
	zoz_source_t *src = zoz_source_create(INPUT, "Image", settings, nullptr);
	zoz_source_t *filter = zoz_source_create(FILTER, "Mask", settings, nullptr);
	// The object is shared by both creates and changed afterwards, so the a.png check below also
	// shows that the image source kept its own value.
	zoz_data_set_string(settings, "file", "/nowhere/mask.png");
	zoz_source_update(filter, settings);
	zoz_data_release(settings);
	zoz_source_filter_add(src, filter);
	zoz_source_release(filter);

	zoz_missing_files_t *files = zoz_source_get_missing_files(src);
	// The source reports its own file first and its filter's after it. The indexing below depends
	// on both entries being there, hence the assert.
	ASSERT_EQ(zoz_missing_files_count(files), 2u);
	EXPECT_STREQ(zoz_missing_file_get_path(zoz_missing_files_get_file(files, 0)), "/nowhere/a.png");
	EXPECT_STREQ(zoz_missing_file_get_source_name(zoz_missing_files_get_file(files, 0)), "Image");
	EXPECT_STREQ(zoz_missing_file_get_source_name(zoz_missing_files_get_file(files, 1)), "Mask");
	EXPECT_EQ(zoz_missing_files_get_file(files, 2), nullptr);
	EXPECT_EQ(zoz_missing_files_get_file(files, -1), nullptr);

	// The callback rewrites the setting; "" clears it, so the file is no longer reported.
	zoz_missing_file_issue_callback(zoz_missing_files_get_file(files, 0), "");
	// A list is a snapshot taken when it was requested, so the effect of the callback can be seen
	// only in a freshly fetched one.
	zoz_missing_files_destroy(files);
	files = zoz_source_get_missing_files(src);
	ASSERT_EQ(zoz_missing_files_count(files), 1u);
	EXPECT_STREQ(zoz_missing_file_get_path(zoz_missing_files_get_file(files, 0)), "/nowhere/mask.png");

	// Appending moves the files: the emptied list is still the caller's to destroy.
	zoz_missing_files_t *all = zoz_missing_files_create();
	zoz_missing_files_append(all, files);
	EXPECT_EQ(zoz_missing_files_count(files), 0u);
	EXPECT_EQ(zoz_missing_files_count(all), 1u);
	zoz_missing_files_destroy(files);
	zoz_missing_files_destroy(all);

	zoz_source_release(src);
}
