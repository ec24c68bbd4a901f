/*
 * Records nested scopes on one or more threads and checks the call tree, CSV dump and log output
 * made from them. Scopes opened and closed with profile_start and profile_end are merged by name
 * pointer and position in the tree, and a snapshot exposes the result as roots with children.
 * Recording has to be switched on with profiler_start first, and each snapshot is freed by the
 * test that took it. The profiler's state is shared by the whole process, so the fixture clears it
 * around each of its tests.
 */
#include <gtest/gtest.h>

#include "util/base.h"
#include "util/profiler.h"

#include <zlib.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

/* Scope names are compared by pointer, so each is one object. */
const char frame_name[] = "video_frame";
const char tick_name[] = "tick_sources";
const char render_name[] = "render_main";
// The comma and the quotes make this name exercise the quoting in the CSV dump.
const char draw_name[] = "draw, \"quoted\"";
const char worker_name[] = "worker_loop";

class Profiler : public ::testing::Test {
protected:
	// Clearing before as well as after a test keeps leftovers of code that ran earlier in the
	// process out of the counts.
	void SetUp() override { profiler_free(); }
	void TearDown() override { profiler_free(); }
};

// Looks at direct children only and returns null if none carries this exact name pointer; equal
// text at another address does not match.
const profiler_snapshot_entry_t *find_child(const profiler_snapshot_entry_t *e, const char *name)
{
	for (size_t i = 0; i < profiler_snapshot_entry_num_children(e); i++) {
		const profiler_snapshot_entry_t *c = profiler_snapshot_entry_get_child(e, i);
		if (profiler_snapshot_entry_name(c) == name)
			return c;
	}
	return nullptr;
}

const profiler_snapshot_entry_t *find_root(const profiler_snapshot_t *snap, const char *name)
{
	for (size_t i = 0; i < profiler_snapshot_num_roots(snap); i++) {
		const profiler_snapshot_entry_t *e = profiler_snapshot_get_root(snap, i);
		if (profiler_snapshot_entry_name(e) == name)
			return e;
	}
	return nullptr;
}

// Adds one call to each of four scopes: the frame as root, tick and render below it, and draw
// below render. The expected counts in the tests are multiples of this.
void run_frame()
{
	profile_start(frame_name);
	profile_start(tick_name);
	profile_end(tick_name);
	profile_start(render_name);
	profile_start(draw_name);
	profile_end(draw_name);
	profile_end(render_name);
	profile_end(frame_name);
}

// Returns an empty string if the file can't be opened. gzread gives 0 at the end and a negative
// value on error, and both end the loop.
std::string gunzip(const std::string &path)
{
	std::string out;
	gzFile f = gzopen(path.c_str(), "rb");
	if (!f)
		return out;
	char buf[4096];
	int n;
	while ((n = gzread(f, buf, sizeof(buf))) > 0)
		out.append(buf, (size_t)n);
	gzclose(f);
	return out;
}

} // namespace

TEST_F(Profiler, NestedScopesOfEachThreadAppearInTheSnapshot)
{
	profiler_start();
	profile_register_root(frame_name, 1000000000ULL);

	for (int i = 0; i < 3; i++)
		run_frame();

	/* A thread that ended hands its data in; one still running is read live. */
	std::thread finished([] {
		run_frame();
		profile_start(worker_name);
		profile_start(tick_name);
		profile_end(tick_name);
		profile_end(worker_name);
	});
	// Joining first ensures that this thread has ended, so its data must come from the hand-over
	// and not from a live read.
	finished.join();

	std::mutex m;
	std::condition_variable cv;
	bool recorded = false, released = false;
	std::thread live([&] {
		profile_start(worker_name);
		profile_end(worker_name);
		std::unique_lock<std::mutex> lk(m);
		recorded = true;
		cv.notify_all();
		// Keeps the thread alive, with its scopes already closed, until the snapshot has been
		// taken.
		cv.wait(lk, [&] { return released; });
	});
	profiler_snapshot_t *snap;
	{
		std::unique_lock<std::mutex> lk(m);
		cv.wait(lk, [&] { return recorded; });
		// The mutex is held here, so the live thread cannot return from its wait and exit during
		// the snapshot.
		snap = profile_snapshot_create();
		released = true;
		cv.notify_all();
	}
	live.join();

	ASSERT_EQ(profiler_snapshot_num_roots(snap), 2u);
	const profiler_snapshot_entry_t *frame = find_root(snap, frame_name);
	ASSERT_NE(frame, nullptr);
	// Three frames from the main thread and one from the finished thread are merged into a single
	// root.
	EXPECT_EQ(profiler_snapshot_entry_count(frame), 4u);
	ASSERT_EQ(profiler_snapshot_entry_num_children(frame), 2u);
	EXPECT_EQ(profiler_snapshot_entry_name(profiler_snapshot_entry_get_child(frame, 0)), tick_name);
	const profiler_snapshot_entry_t *render = find_child(frame, render_name);
	ASSERT_NE(render, nullptr);
	EXPECT_EQ(profiler_snapshot_entry_count(render), 4u);
	const profiler_snapshot_entry_t *draw = find_child(render, draw_name);
	ASSERT_NE(draw, nullptr);
	EXPECT_EQ(profiler_snapshot_entry_count(draw), 4u);

	uint64_t mn, mx, total;
	profiler_snapshot_entry_times(frame, &mn, &mx, &total);
	EXPECT_LE(mn, mx);
	EXPECT_GE(total, mx);

	const profiler_snapshot_entry_t *worker = find_root(snap, worker_name);
	ASSERT_NE(worker, nullptr);
	// One call comes from the finished thread and one from the live one.
	EXPECT_EQ(profiler_snapshot_entry_count(worker), 2u);
	const profiler_snapshot_entry_t *worker_tick = find_child(worker, tick_name);
	ASSERT_NE(worker_tick, nullptr) << "the same name under another root is its own entry";
	EXPECT_EQ(profiler_snapshot_entry_count(worker_tick), 1u);
	profile_snapshot_free(snap);
}

TEST_F(Profiler, NamesAreComparedByPointerAndUnbalancedEndsAreSafe)
{
	profiler_start();
	// Same text as tick_name but at another address, so it has to become a separate entry.
	static char copy[sizeof(tick_name)];
	memcpy(copy, tick_name, sizeof(tick_name));

	profile_start(frame_name);
	profile_start(tick_name);
	profile_end(tick_name);
	profile_start(copy);
	profile_end(copy);
	profile_start(render_name);
	profile_start(draw_name);
	profile_end(worker_name); /* never opened: ignored */
	profile_end(frame_name);  /* closes render and draw with it */
	profile_end(frame_name);  /* nothing open any more */

	profiler_snapshot_t *snap = profile_snapshot_create();
	ASSERT_EQ(profiler_snapshot_num_roots(snap), 1u);
	const profiler_snapshot_entry_t *frame = profiler_snapshot_get_root(snap, 0);
	EXPECT_EQ(profiler_snapshot_entry_count(frame), 1u);
	// The children are tick, its copy and render, in the order they were first opened.
	ASSERT_EQ(profiler_snapshot_entry_num_children(frame), 3u);
	EXPECT_EQ(profiler_snapshot_entry_name(profiler_snapshot_entry_get_child(frame, 0)), tick_name);
	EXPECT_EQ(profiler_snapshot_entry_name(profiler_snapshot_entry_get_child(frame, 1)), copy);
	const profiler_snapshot_entry_t *render = find_child(frame, render_name);
	ASSERT_NE(render, nullptr);
	EXPECT_EQ(profiler_snapshot_entry_count(render), 1u);
	// Draw was never ended by name; it counts once because ending the frame closed it.
	EXPECT_EQ(profiler_snapshot_entry_count(find_child(render, draw_name)), 1u);
	profile_snapshot_free(snap);

	/* While stopped nothing new is recorded. */
	profiler_stop();
	run_frame();
	snap = profile_snapshot_create();
	// Stopping keeps what was recorded: the count stays 1 and does not become 2 or 0.
	EXPECT_EQ(profiler_snapshot_entry_count(profiler_snapshot_get_root(snap, 0)), 1u);
	profile_snapshot_free(snap);
}

TEST_F(Profiler, CsvGzDumpIsReadableAndQuotesNames)
{
	// mkdtemp overwrites the X characters in place, so this has to be a writable array.
	char tmpl[] = "/tmp/vevado-profiler-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string dir = tmpl;
	const std::string file = dir + "/2024-01-02 13-45-07.csv.gz";

	profiler_start();
	profile_register_root(frame_name, 1000000000ULL);
	run_frame();
	run_frame();
	profiler_snapshot_t *snap = profile_snapshot_create();

	ASSERT_TRUE(profiler_snapshot_dump_csv_gz(snap, file.c_str()));
	EXPECT_FALSE(fs::exists(file + ".tmp"));
	// A target in a directory that does not exist is reported as failure.
	EXPECT_FALSE(profiler_snapshot_dump_csv_gz(snap, (dir + "/missing/x.csv.gz").c_str()));

	std::string csv = gunzip(file);
	std::vector<std::string> lines;
	size_t pos = 0, nl;
	while ((nl = csv.find('\n', pos)) != std::string::npos) {
		lines.push_back(csv.substr(pos, nl - pos));
		pos = nl + 1;
	}
	// After the loop pos is just past the last line break, so it equals the size only if no
	// unterminated text follows.
	EXPECT_EQ(pos, csv.size()) << "every row ends with a line break";

	ASSERT_EQ(lines.size(), 5u);
	// rfind with position 0 can match only at the start, which makes this a prefix test. The
	// measured times further along a row vary and are not compared.
	EXPECT_EQ(lines[0].rfind("id,parent_id,name,", 0), 0u);
	/* id, parent, name, expected, calls, ... in depth-first order. */
	EXPECT_EQ(lines[1].rfind("1,0,\"video_frame\",1000000000,2,", 0), 0u) << lines[1];
	EXPECT_EQ(lines[2].rfind("2,1,\"tick_sources\",0,2,", 0), 0u) << lines[2];
	EXPECT_EQ(lines[3].rfind("3,1,\"render_main\",0,2,", 0), 0u) << lines[3];
	// Quotes inside a name are doubled. The parent id 3 is the row of render_main.
	EXPECT_EQ(lines[4].rfind("4,3,\"draw, \"\"quoted\"\"\",0,2,", 0), 0u) << lines[4];

	profile_snapshot_free(snap);
	fs::remove_all(dir);
}

TEST_F(Profiler, PrintLogsEveryScopeAtInfo)
{
	profiler_start();
	run_frame();
	run_frame();
	profiler_snapshot_t *snap = profile_snapshot_create();

	struct capture {
		std::vector<std::string> lines;
		bool only_info = true;
	} cap;
	log_handler_t old_handler;
	void *old_param;
	base_get_log_handler(&old_handler, &old_param);
	// A lambda that captures nothing converts to the plain function pointer needed here, so the
	// capture object travels through the user pointer.
	base_set_log_handler(
		[](int level, const char *fmt, va_list args, void *p) {
			auto *c = static_cast<capture *>(p);
			char buf[1024];
			vsnprintf(buf, sizeof(buf), fmt, args);
			c->lines.emplace_back(buf);
			c->only_info = c->only_info && level == LOG_INFO;
		},
		&cap);
	profiler_print(snap);
	profiler_print_time_between_calls(snap);
	// The handler is process-wide and points at a local, so the old one is restored before the
	// lines are examined.
	base_set_log_handler(old_handler, old_param);
	profile_snapshot_free(snap);

	EXPECT_TRUE(cap.only_info);
	std::string all;
	for (auto &l : cap.lines)
		all += l + "\n";
	EXPECT_NE(all.find("video_frame: calls=2"), std::string::npos) << all;
	EXPECT_NE(all.find("    draw, \"quoted\": calls=2"), std::string::npos) << all;
	// Two calls have one gap between them, hence one interval.
	EXPECT_NE(all.find("video_frame: intervals=1"), std::string::npos) << all;
}

TEST_F(Profiler, SnapshotsWhileThreadsRecordAndExitLoseNoCalls)
{
	constexpr int threads = 4, frames = 2000;
	profiler_start();

	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([] {
			for (int i = 0; i < frames; i++)
				run_frame();
		});
	}
	// These snapshots are taken while the workers may still be recording or exiting; their
	// contents are discarded, since only the effect on the final count matters.
	for (int i = 0; i < 20; i++)
		profile_snapshot_free(profile_snapshot_create());
	for (auto &w : workers)
		w.join();

	profiler_snapshot_t *snap = profile_snapshot_create();
	const profiler_snapshot_entry_t *frame = find_root(snap, frame_name);
	ASSERT_NE(frame, nullptr);
	// 4 threads with 2000 frames each must give exactly 8000 calls.
	EXPECT_EQ(profiler_snapshot_entry_count(frame), (uint64_t)threads * frames);
	EXPECT_EQ(profiler_snapshot_entry_count(find_child(find_child(frame, render_name), draw_name)),
		  (uint64_t)threads * frames);
	profile_snapshot_free(snap);
}

TEST(ProfilerNameStore, KeepsFormattedNamesUntilFreed)
{
	profiler_name_store_t *store = profiler_name_store_create();
	const char *a = profile_store_name(store, "%s::%d", "source_tick", 7);
	const char *b = profile_store_name(store, "%s::%d", "source_tick", 7);
	EXPECT_STREQ(a, "source_tick::7");
	EXPECT_NE(a, b) << "each call is a distinct scope name";
	// Enough names to make the store grow, after which the first pointer must still be readable.
	for (int i = 0; i < 100; i++)
		profile_store_name(store, "filler %d", i);
	EXPECT_STREQ(a, "source_tick::7") << "names stay put while the store grows";
	profiler_name_store_free(store);
	profiler_name_store_free(nullptr);
}
