/*
 * Times named scopes on each thread and gathers call counts, durations and start-to-start
 * intervals into trees that mirror how the scopes were nested. profile_start and profile_end drive
 * a per-thread stack whose top decides under which node the next scope is recorded. A snapshot
 * merges the trees of running and finished threads into one copy, which the accessors, the log
 * printers and the gzipped CSV dump read. Names are compared by address and borrowed throughout,
 * so a scope must reuse one pointer, and that pointer must outlive the nodes and snapshots holding
 * it.
 */
#include "profiler.h"
#include "base.h"
#include "bmem.h"
#include "platform.h"

#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/* ---- name store ---- */

struct profiler_name_store {
	std::mutex mutex;
	// Owned strings. The vector may move its pointers when it grows, but the strings stay put, so
	// handed-out names hold until the store is freed.
	std::vector<char *> names;
};

profiler_name_store_t *profiler_name_store_create(void)
{
	return new (std::nothrow) profiler_name_store;
}

void profiler_name_store_free(profiler_name_store_t *store)
{
	if (!store)
		return;
	for (char *name : store->names)
		bfree(name);
	delete store;
}

static const char *store_name_va(profiler_name_store_t *store, const char *format, va_list args) noexcept
{
	va_list copy;
	// The measuring pass uses up the list it is given, so it works on a copy and leaves `args` for
	// the real formatting below.
	va_copy(copy, args);
	int len = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	if (len < 0)
		return nullptr;

	char *name = (char *)bmalloc((size_t)len + 1);
	vsnprintf(name, (size_t)len + 1, format, args);

	std::lock_guard<std::mutex> lock(store->mutex);
	store->names.push_back(name);
	return name;
}

// Each call stores a new string, even for text seen before. Since the trees match names by
// address, call this once per scope and keep the result; formatting the name anew on every pass
// would add a new node each time.
const char *profile_store_name(profiler_name_store_t *store, const char *format, ...)
{
	if (!store || !format)
		return nullptr;

	va_list args;
	va_start(args, format);
	const char *name = store_name_va(store, format, args);
	va_end(args);
	return name;
}

/* ---- recording ---- */

namespace {

// Running totals in nanoseconds. While `count` is 0, `min` and `max` hold no sample, which is why
// both methods test `count` before comparing.
struct call_stats {
	uint64_t count = 0;
	uint64_t total = 0;
	uint64_t min = 0;
	uint64_t max = 0;
	uint64_t within_expected = 0;

	void add(uint64_t t)
	{
		min = count ? std::min(min, t) : t;
		max = count ? std::max(max, t) : t;
		total += t;
		count++;
	}

	void merge(const call_stats &o)
	{
		// An empty source has a `min` of 0, which would otherwise replace a real minimum.
		if (!o.count)
			return;
		min = count ? std::min(min, o.min) : o.min;
		max = count ? std::max(max, o.max) : o.max;
		total += o.total;
		count += o.count;
		within_expected += o.within_expected;
	}
};

struct call_node {
	const char *name;
	// Time budget in nanoseconds; 0 means none was registered. start_scope sets it on root nodes
	// alone.
	uint64_t expected = 0;
	call_stats calls;
	// Intervals from one start to the next on the same thread, not the gaps between an end and a
	// start.
	call_stats between;
	// 0 means not started yet, so the first start records no interval.
	uint64_t last_start = 0;
	// Held through pointers so that a node keeps its address when the list grows; open stack
	// frames point straight at nodes.
	std::vector<std::unique_ptr<call_node>> children;

	explicit call_node(const char *n) : name(n) {}
};

using node_list = std::vector<std::unique_ptr<call_node>>;

call_node *find_or_add(node_list &list, const char *name)
{
	for (auto &n : list) {
		// Compares addresses, not text: equal strings at two addresses become two siblings.
		if (n->name == name)
			return n.get();
	}
	list.push_back(std::make_unique<call_node>(name));
	return list.back().get();
}

/* Each thread records into its own trees under its own mutex, which only a
 * snapshot competes for; the global mutex guards the list of threads, the data
 * of finished threads and the root registry. Lock order: global, then thread. */
struct thread_data {
	std::mutex mutex;
	node_list roots;
};

struct profiler_globals {
	std::mutex mutex;
	std::vector<thread_data *> threads;
	node_list finished;
	std::unordered_map<const char *, uint64_t> root_expected;
	std::atomic<bool> enabled{false};
	// Raised by profiler_free. A thread whose remembered number differs holds a `data` pointer
	// that was already deleted, and must attach again.
	std::atomic<uint64_t> generation{1};
};

/* Never destroyed: threads may still end (and hand in their data) while static
 * objects are being torn down at exit. */
profiler_globals &globals()
{
	static profiler_globals *g = new profiler_globals;
	return *g;
}

// Adds `src` into `dst` level by level and leaves `src` unchanged. A name with 3 calls in one tree
// and 5 at the same place in the other ends up with 8. The caller holds whatever locks the two
// lists need.
void merge_nodes(node_list &dst, node_list &src)
{
	for (auto &s : src) {
		call_node *d = find_or_add(dst, s->name);
		d->expected = std::max(d->expected, s->expected);
		d->calls.merge(s->calls);
		d->between.merge(s->between);
		merge_nodes(d->children, s->children);
	}
}

struct thread_state {
	struct frame {
		call_node *node;
		uint64_t start;
	};

	thread_data *data = nullptr;
	uint64_t generation = 0;
	std::vector<frame> stack;

	/* Data of a thread that ends is merged into the global store so the
	 * thread list does not grow with every short-lived thread. */
	~thread_state()
	{
		profiler_globals &g = globals();
		std::lock_guard<std::mutex> lock(g.mutex);
		// After profiler_free the data is already gone, so a stale generation means there is
		// nothing to hand in or delete. Holding the global mutex keeps the generation from
		// changing before the delete below.
		if (!data || generation != g.generation.load())
			return;
		merge_nodes(g.finished, data->roots);
		g.threads.erase(std::remove(g.threads.begin(), g.threads.end(), data), g.threads.end());
		delete data;
	}

	bool current() const { return data && generation == globals().generation.load(std::memory_order_acquire); }

	// Overwriting `data` leaks nothing: it is either null or was deleted by profiler_free. The
	// stack is cleared because its frames would point into those deleted trees.
	void attach()
	{
		profiler_globals &g = globals();
		std::lock_guard<std::mutex> lock(g.mutex);
		data = new thread_data;
		generation = g.generation.load();
		stack.clear();
		g.threads.push_back(data);
	}
};

thread_local thread_state tls;

uint64_t now_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

void start_scope(const char *name) noexcept
{
	thread_state &t = tls;
	if (!t.current())
		t.attach();

	uint64_t expected = 0;
	// Only an outermost scope looks up a budget and so takes the global mutex. The lock is
	// released before the thread's own is taken, and a nested scope gets no budget even if its
	// name is registered.
	if (t.stack.empty()) {
		profiler_globals &g = globals();
		std::lock_guard<std::mutex> lock(g.mutex);
		auto it = g.root_expected.find(name);
		if (it != g.root_expected.end())
			expected = it->second;
	}

	uint64_t now = now_ns();
	call_node *node;
	{
		std::lock_guard<std::mutex> lock(t.data->mutex);
		node = find_or_add(t.stack.empty() ? t.data->roots : t.stack.back().node->children, name);
		if (t.stack.empty())
			node->expected = expected;
		// Starts at 100, 250 and 300 ns record intervals of 150 and 50.
		if (node->last_start)
			node->between.add(now - node->last_start);
		node->last_start = now;
	}
	// The clock is read again so that waiting for the lock and searching the siblings do not count
	// towards the scope's own duration.
	t.stack.push_back({node, now_ns()});
}

void end_scope(const char *name) noexcept
{
	thread_state &t = tls;
	if (t.stack.empty())
		return;
	if (!t.current()) {
		/* The profiler was freed while this scope was open. */
		t.stack.clear();
		return;
	}

	// Searches from the innermost frame outwards. With A, B and C open, ending B stops at `idx` 2,
	// which becomes 1; the loop below then closes C and B with the same end time and leaves A
	// open. A name that is not open is ignored.
	size_t idx = t.stack.size();
	while (idx > 0 && t.stack[idx - 1].node->name != name)
		idx--;
	if (idx == 0)
		return;
	idx--;

	uint64_t now = now_ns();
	std::lock_guard<std::mutex> lock(t.data->mutex);
	for (size_t i = t.stack.size(); i > idx; i--) {
		thread_state::frame &f = t.stack[i - 1];
		uint64_t elapsed = now - f.start;
		f.node->calls.add(elapsed);
		// A call that takes exactly the budget still counts as within it.
		if (f.node->expected && elapsed <= f.node->expected)
			f.node->calls.within_expected++;
	}
	t.stack.resize(idx);
}

} // namespace

void profiler_start(void)
{
	globals().enabled.store(true);
}

// Recorded data stays and a later start adds to it. Scopes already open can still be closed,
// because profile_end does not look at the flag.
void profiler_stop(void)
{
	globals().enabled.store(false);
}

// Drops all recorded data and root budgets, so roots must be registered again afterwards.
// Snapshots already taken have their own copies and stay usable.
void profiler_free(void)
{
	profiler_globals &g = globals();
	std::lock_guard<std::mutex> lock(g.mutex);
	g.enabled.store(false);
	g.generation.fetch_add(1, std::memory_order_acq_rel);
	for (thread_data *d : g.threads)
		delete d;
	g.threads.clear();
	g.finished.clear();
	g.root_expected.clear();
}

static void register_root(const char *name, uint64_t expected_time_ns) noexcept
{
	profiler_globals &g = globals();
	std::lock_guard<std::mutex> lock(g.mutex);
	// A second registration replaces the first and takes effect the next time the root starts; 0
	// acts like no registration.
	g.root_expected[name] = expected_time_ns;
}

void profile_register_root(const char *name, uint64_t expected_time_ns)
{
	if (name)
		register_root(name, expected_time_ns);
}

void profile_start(const char *name)
{
	if (!name || !globals().enabled.load(std::memory_order_relaxed))
		return;
	start_scope(name);
}

void profile_end(const char *name)
{
	if (name)
		end_scope(name);
}

/* ---- snapshots ---- */

struct profiler_snapshot_entry {
	const char *name;
	uint64_t expected;
	call_stats calls;
	call_stats between;
	// Held by value, so freeing the snapshot frees the whole tree, and entry pointers from the
	// accessors are valid until then.
	std::vector<profiler_snapshot_entry> children;
};

struct profiler_snapshot {
	std::vector<profiler_snapshot_entry> roots;
};

static void copy_entries(std::vector<profiler_snapshot_entry> &dst, const node_list &src)
{
	dst.reserve(src.size());
	for (const auto &n : src) {
		profiler_snapshot_entry e{n->name, n->expected, n->calls, n->between, {}};
		copy_entries(e.children, n->children);
		dst.push_back(std::move(e));
	}
}

// Being noexcept, it ends the process on a failed allocation instead of letting an exception reach
// the caller.
static profiler_snapshot_t *create_snapshot() noexcept
{
	profiler_globals &g = globals();
	node_list merged;
	{
		std::lock_guard<std::mutex> lock(g.mutex);
		merge_nodes(merged, g.finished);
		for (thread_data *d : g.threads) {
			// Each thread is held up only while its own tree is merged, so the trees are not all
			// from the same instant. A scope still open appears without its current call.
			std::lock_guard<std::mutex> tlock(d->mutex);
			merge_nodes(merged, d->roots);
		}
	}

	// `merged` is private by now, so the second copy runs with no lock held.
	auto *snap = new profiler_snapshot;
	copy_entries(snap->roots, merged);
	return snap;
}

profiler_snapshot_t *profile_snapshot_create(void)
{
	return create_snapshot();
}

void profile_snapshot_free(profiler_snapshot_t *snap)
{
	delete snap;
}

size_t profiler_snapshot_num_roots(const profiler_snapshot_t *snap)
{
	return snap ? snap->roots.size() : 0;
}

const profiler_snapshot_entry_t *profiler_snapshot_get_root(const profiler_snapshot_t *snap, size_t idx)
{
	return (snap && idx < snap->roots.size()) ? &snap->roots[idx] : nullptr;
}

size_t profiler_snapshot_entry_num_children(const profiler_snapshot_entry_t *entry)
{
	return entry ? entry->children.size() : 0;
}

const profiler_snapshot_entry_t *profiler_snapshot_entry_get_child(const profiler_snapshot_entry_t *entry, size_t idx)
{
	return (entry && idx < entry->children.size()) ? &entry->children[idx] : nullptr;
}

const char *profiler_snapshot_entry_name(const profiler_snapshot_entry_t *entry)
{
	return entry ? entry->name : nullptr;
}

uint64_t profiler_snapshot_entry_count(const profiler_snapshot_entry_t *entry)
{
	return entry ? entry->calls.count : 0;
}

void profiler_snapshot_entry_times(const profiler_snapshot_entry_t *entry, uint64_t *min_ns, uint64_t *max_ns,
				   uint64_t *total_ns)
{
	if (min_ns)
		*min_ns = entry ? entry->calls.min : 0;
	if (max_ns)
		*max_ns = entry ? entry->calls.max : 0;
	if (total_ns)
		*total_ns = entry ? entry->calls.total : 0;
}

static double ms(uint64_t ns)
{
	return (double)ns / 1000000.0;
}

static double avg_ms(const call_stats &s)
{
	// Divides only when there are samples, so an entry without a finished call shows 0 instead of
	// a division by zero.
	return s.count ? ms(s.total) / (double)s.count : 0.0;
}

static void print_entry(const profiler_snapshot_entry &e, int depth)
{
	int indent = depth * 2;
	if (e.expected) {
		double within = e.calls.count ? 100.0 * (double)e.calls.within_expected / (double)e.calls.count : 0.0;
		// The `%*s` with an empty string pads by `indent` blanks, 4 at depth 2. With 3 of 4 calls
		// inside the budget the share prints as 75.00%.
		blog(LOG_INFO, "%*s%s: calls=%" PRIu64 ", min=%.3f ms, avg=%.3f ms, max=%.3f ms, %.2f%% within %.3f ms",
		     indent, "", e.name, e.calls.count, ms(e.calls.min), avg_ms(e.calls), ms(e.calls.max), within,
		     ms(e.expected));
	} else {
		blog(LOG_INFO, "%*s%s: calls=%" PRIu64 ", min=%.3f ms, avg=%.3f ms, max=%.3f ms", indent, "", e.name,
		     e.calls.count, ms(e.calls.min), avg_ms(e.calls), ms(e.calls.max));
	}
	for (const auto &c : e.children)
		print_entry(c, depth + 1);
}

void profiler_print(const profiler_snapshot_t *snap)
{
	if (!snap)
		return;
	blog(LOG_INFO, "== Profiler Results =============================");
	for (const auto &e : snap->roots)
		print_entry(e, 0);
	blog(LOG_INFO, "=================================================");
}

static void print_between(const profiler_snapshot_entry &e, int depth)
{
	int indent = depth * 2;
	// Intervals do not span threads: two threads that start a scope three times each give 4
	// intervals, not 5.
	if (e.between.count) {
		blog(LOG_INFO, "%*s%s: intervals=%" PRIu64 ", min=%.3f ms, avg=%.3f ms, max=%.3f ms", indent, "",
		     e.name, e.between.count, ms(e.between.min), avg_ms(e.between), ms(e.between.max));
	} else {
		blog(LOG_INFO, "%*s%s: called once or never", indent, "", e.name);
	}
	for (const auto &c : e.children)
		print_between(c, depth + 1);
}

void profiler_print_time_between_calls(const profiler_snapshot_t *snap)
{
	if (!snap)
		return;
	blog(LOG_INFO, "== Profiler Time Between Calls ==================");
	for (const auto &e : snap->roots)
		print_between(e, 0);
	blog(LOG_INFO, "=================================================");
}

/* ---- CSV dump ---- */

static void csv_append_quoted(std::string &out, const char *text)
{
	out += '"';
	for (const char *p = text; *p; p++) {
		// A quote inside the name is doubled, so a"b is written as "a""b".
		if (*p == '"')
			out += '"';
		out += *p;
	}
	out += '"';
}

// Numbers rows parent first through the shared `next_id`: a root gets 1, its first child 2, that
// child's own child 3, and the root's second child 4 with parent 1. Parent 0 marks a root.
static void csv_append_entry(std::string &out, const profiler_snapshot_entry &e, uint64_t parent, uint64_t &next_id)
{
	uint64_t id = next_id++;
	char nums[512];

	snprintf(nums, sizeof(nums), "%" PRIu64 ",%" PRIu64 ",", id, parent);
	out += nums;
	csv_append_quoted(out, e.name);
	// The order of these values must match the header row in dump_csv_gz.
	snprintf(nums, sizeof(nums),
		 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64
		 ",%" PRIu64 ",%" PRIu64 "\n",
		 e.expected, e.calls.count, e.calls.total, e.calls.min, e.calls.max, e.calls.within_expected,
		 e.between.count, e.between.total, e.between.min, e.between.max);
	out += nums;

	for (const auto &c : e.children)
		csv_append_entry(out, c, id, next_id);
}

static bool gzip_compress(const std::string &in, std::vector<unsigned char> &out)
{
	z_stream zs = {};
	/* 15 window bits + 16 selects the gzip wrapper. */
	if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		return false;

	// The buffer is sized for the worst case up front because deflate is called just once; any
	// result but Z_STREAM_END counts as failure.
	out.resize(deflateBound(&zs, (uLong)in.size()) + 32);
	zs.next_in = (Bytef *)in.data();
	zs.avail_in = (uInt)in.size();
	zs.next_out = out.data();
	zs.avail_out = (uInt)out.size();

	int ret = deflate(&zs, Z_FINISH);
	out.resize(zs.total_out);
	deflateEnd(&zs);
	return ret == Z_STREAM_END;
}

static bool dump_csv_gz(const profiler_snapshot_t *snap, const char *path) noexcept
{
	std::string csv = "id,parent_id,name,expected_time_ns,calls,total_time_ns,min_time_ns,max_time_ns,"
			  "calls_within_expected,intervals,interval_total_ns,interval_min_ns,interval_max_ns\n";
	uint64_t next_id = 1;
	for (const auto &e : snap->roots)
		csv_append_entry(csv, e, 0, next_id);

	std::vector<unsigned char> gz;
	if (!gzip_compress(csv, gz)) {
		blog(LOG_WARNING, "profiler: could not compress the snapshot for '%s'", path);
		return false;
	}
	// The data is compressed in memory first, so a compression failure leaves `path` untouched.
	// The null extension means the replaced file is not kept as a backup.
	return os_safe_replace_file(path, gz.data(), gz.size(), "tmp", nullptr);
}

bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *path)
{
	if (!snap || !path)
		return false;
	return dump_csv_gz(snap, path);
}
