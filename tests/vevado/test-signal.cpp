/*
 * Exercises signals, the call data passed to their callbacks, the parser for declaration strings,
 * and named procedures. A signal has to be declared on a handler before a function and data
 * pointer pair can be connected to it; emitting then runs the pairs in the order they were
 * connected, followed by the global callbacks. The signal tests go from plain ordering through
 * callbacks that change the connections to disconnects across threads and owners kept alive by
 * connections. Tests that expect a warning or error redirect the process-wide log handler, and
 * those concerned with memory compare allocation counts.
 */
#include <gtest/gtest.h>

#include "callback/calldata.h"
#include "callback/decl.h"
#include "callback/proc.h"
#include "callback/signal.h"
#include "util/base.h"
#include "util/bmem.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

/* Collects log lines of at least the given severity while alive. */
struct LogCapture {
	// Holds every line received, whatever its severity; filtering happens in has().
	std::vector<std::pair<int, std::string>> lines;
	log_handler_t prev_handler = nullptr;
	void *prev_param = nullptr;

	// The log handler is process-wide, so the previous one is saved here and put back by the
	// destructor. Lines are not passed on to it meanwhile. The address of this object is
	// registered, so it must stay in place while capturing.
	LogCapture()
	{
		base_get_log_handler(&prev_handler, &prev_param);
		base_set_log_handler(
			[](int lvl, const char *fmt, va_list args, void *p) {
				// Longer messages are cut to 511 characters plus the terminator, so search for
				// text near the start.
				char buf[512];
				vsnprintf(buf, sizeof(buf), fmt, args);
				static_cast<LogCapture *>(p)->lines.emplace_back(lvl, buf);
			},
			this);
	}
	~LogCapture() { base_set_log_handler(prev_handler, prev_param); }
	// The severity must match exactly, while the text only has to contain the given part.
	bool has(int lvl, const std::string &part) const
	{
		for (const auto &[l, text] : lines)
			if (l == lvl && text.find(part) != std::string::npos)
				return true;
		return false;
	}
};

// Owns one signal handler and destroys it at the end of the scope. The conversion operator lets it
// be passed straight to the C functions. Don't copy it, since both copies would destroy the same
// handler.
struct Handler {
	signal_handler_t *h = signal_handler_create();
	~Handler() { signal_handler_destroy(h); }
	operator signal_handler_t *() const { return h; }
};

// Each callback appends its mark to one string, so the string shows both which callbacks ran and
// in what order.
struct Recorder {
	std::string log;
	static void a(void *p, calldata_t *) { static_cast<Recorder *>(p)->log += "a"; }
	static void b(void *p, calldata_t *) { static_cast<Recorder *>(p)->log += "b"; }
	static void global(void *p, const char *signal, calldata_t *)
	{
		static_cast<Recorder *>(p)->log += std::string("[") + signal + "]";
	}
};

} // namespace

TEST(Signal, DeliveryOrderConnectOnceAndUnknownNames)
{
	LogCapture logs;
	Handler h;
	const char *decls[] = {"void first(ptr source)", "void second()", nullptr};
	ASSERT_TRUE(signal_handler_add_array(h, decls));
	EXPECT_FALSE(signal_handler_add(h, "void first()")); /* already declared */
	EXPECT_FALSE(signal_handler_add(h, "not a declaration"));

	// Two data objects for the same function: a connection is identified by function and data
	// together.
	Recorder r, other;
	signal_handler_connect(h, "first", Recorder::b, &r);
	signal_handler_connect(h, "first", Recorder::a, &r);
	signal_handler_connect(h, "first", Recorder::b, &r); /* same pair: once */
	signal_handler_connect_ref(h, "first", Recorder::b, &r);
	signal_handler_connect(h, "first", Recorder::b, &other); /* other data: a new connection */
	signal_handler_connect_global(h, Recorder::global, &r);
	signal_handler_connect_global(h, Recorder::global, &r);

	// For r this gives "ba[first]": b was connected before a, the repeated b and its reference
	// variant add nothing, and the global callback runs last and once despite two connects.
	signal_handler_signal(h, "first", nullptr);
	EXPECT_EQ(r.log, "ba[first]");
	EXPECT_EQ(other.log, "b");
	signal_handler_signal(h, "second", nullptr);
	EXPECT_EQ(r.log, "ba[first][second]");

	/* Undeclared signals: connect warns and does nothing, emitting is a no-op, even for global callbacks. */
	signal_handler_connect(h, "missing", Recorder::a, &r);
	EXPECT_TRUE(logs.has(LOG_WARNING, "missing"));
	signal_handler_signal(h, "missing", nullptr);
	EXPECT_EQ(r.log, "ba[first][second]");

	// One disconnect is enough although b was connected three times for r, because the repeats
	// never added a connection.
	signal_handler_disconnect(h, "first", Recorder::b, &r);
	signal_handler_disconnect(h, "first", Recorder::b, &r); /* not connected any more: harmless */
	signal_handler_disconnect_global(h, Recorder::global, &r);
	r.log.clear();
	signal_handler_signal(h, "first", nullptr);
	EXPECT_EQ(r.log, "a");

	/* NULL handlers are tolerated everywhere. */
	signal_handler_connect(nullptr, "first", Recorder::a, &r);
	signal_handler_signal(nullptr, "first", nullptr);
	signal_handler_disconnect(nullptr, "first", Recorder::a, &r);
}

namespace {

struct Reentrant {
	// Lets the callbacks reach the handler, which they are not given as an argument. It has to be
	// set before the first emission.
	signal_handler_t *h = nullptr;
	std::string log;

	static void late(void *p, calldata_t *) { static_cast<Reentrant *>(p)->log += "L"; }
	static void other(void *p, calldata_t *) { static_cast<Reentrant *>(p)->log += "O"; }
	/* Disconnects itself (no wait on its own running call), connects another callback and emits recursively. */
	static void self_remover(void *p, calldata_t *)
	{
		auto *r = static_cast<Reentrant *>(p);
		// Logged before the nested emission, so "S" has to come ahead of the "O" which that
		// emission adds.
		r->log += "S";
		signal_handler_disconnect(r->h, "sig", self_remover, r);
		signal_handler_connect(r->h, "sig", late, r);
		signal_handler_signal(r->h, "other", nullptr);
	}
};

} // namespace

TEST(Signal, CallbacksMayDisconnectConnectAndEmitDuringEmission)
{
	Handler h;
	Reentrant r;
	r.h = h;
	signal_handler_add(h, "void sig()");
	signal_handler_add(h, "void other()");
	signal_handler_connect(h, "sig", Reentrant::self_remover, &r);
	signal_handler_connect(h, "other", Reentrant::other, &r);

	signal_handler_signal(h, "sig", nullptr);
	EXPECT_EQ(r.log, "SO"); /* the callback connected during the emission waits for the next one */
	// self_remover is gone now, so only late runs and adds "L". A second "SO" would mean that the
	// disconnect had no effect.
	signal_handler_signal(h, "sig", nullptr);
	EXPECT_EQ(r.log, "SOL");

	/* A callback removed by an earlier callback of the same emission is not called. */
	struct Pair {
		signal_handler_t *h;
		std::string log;
		static void first(void *p, calldata_t *)
		{
			auto *pair = static_cast<Pair *>(p);
			pair->log += "1";
			// Runs while the emission has yet to reach second, which was connected later, so
			// second has to be skipped in this same emission.
			signal_handler_disconnect(pair->h, "other", second, pair);
		}
		static void second(void *p, calldata_t *) { static_cast<Pair *>(p)->log += "2"; }
	} pair{h, ""};
	// Reentrant::other is still connected to this signal, but it writes to r.log and leaves
	// pair.log untouched.
	signal_handler_connect(h, "other", Pair::first, &pair);
	signal_handler_connect(h, "other", Pair::second, &pair);
	signal_handler_signal(h, "other", nullptr);
	EXPECT_EQ(pair.log, "1");
}

// Once disconnect returns on one thread, no call with that data may be running or start on
// another. Callers depend on this to free the data straight away, as each round does here with its
// Shared object on the stack.
TEST(Signal, DisconnectFromAnotherThreadWaitsForRunningCallsAndStopsAllLater)
{
	constexpr int kEmitters = 4;
	constexpr int kRounds = 300;

	struct Shared {
		// Set only after disconnect has returned, so a callback that sees it true is running when
		// it no longer may.
		std::atomic<bool> disconnected{false};
		std::atomic<int> calls{0};
		std::atomic<int> late_calls{0};
	};
	auto callback = [](void *p, calldata_t *) {
		auto *s = static_cast<Shared *>(p);
		// Checked on entry to catch calls that start after the disconnect, and again before
		// leaving to catch calls that outlast it.
		if (s->disconnected.load())
			s->late_calls++;
		s->calls++;
		/* Stay inside for a moment so disconnects regularly meet a running call. */
		for (int spin = 0; spin < 2000; spin++)
			std::atomic_signal_fence(std::memory_order_seq_cst);
		if (s->disconnected.load())
			s->late_calls++;
	};

	Handler h;
	signal_handler_add(h, "void tick()");
	std::atomic<bool> stop{false};
	std::vector<std::thread> emitters;
	for (int i = 0; i < kEmitters; i++) {
		emitters.emplace_back([&] {
			/* The cap only matters if the main thread failed early. */
			for (long n = 0; n < 20000000 && !stop.load(); n++) {
				signal_handler_signal(h, "tick", nullptr);
				std::this_thread::yield();
			}
		});
	}

	int total_late = 0;
	bool emitters_ran = true;
	// Uses non-fatal checks throughout, so the test always gets to the joins below; destroying a
	// thread that is still joinable would end the process.
	for (int round = 0; round < kRounds && emitters_ran; round++) {
		Shared shared;
		signal_handler_connect(h, "tick", callback, &shared);
		// Waits for three calls so that the disconnect falls into ongoing emissions. The limit on
		// spins turns missing delivery into a failed check instead of an endless wait.
		for (long spins = 0; shared.calls.load() < 3 && spins < 100000000; spins++)
			std::this_thread::yield();
		signal_handler_disconnect(h, "tick", callback, &shared);
		// Must follow the disconnect. Set earlier, it would count calls as late that are still
		// allowed.
		shared.disconnected = true;
		int calls_at_disconnect = shared.calls.load();
		// Gives the emitters time to make a forbidden call before the count is compared.
		for (int i = 0; i < 100; i++)
			std::this_thread::yield();
		EXPECT_EQ(shared.calls.load(), calls_at_disconnect) << "round " << round;
		total_late += shared.late_calls.load();
		emitters_ran = calls_at_disconnect >= 3;
	}
	// The emitters use the handler until they are joined, so this has to happen before it goes out
	// of scope.
	stop = true;
	for (auto &t : emitters)
		t.join();
	EXPECT_TRUE(emitters_ran);
	EXPECT_EQ(total_late, 0);
}

namespace {

/* An engine-style object: reference counted, destroying its signal handler with the last reference. */
struct Owner {
	// Starts at one for the creator, which gives it up through release().
	std::atomic<long> refs{1};
	signal_handler_t *handler = signal_handler_create();
	// A counter instead of a flag, so that a second teardown would show up as 2.
	int destroyed = 0;
	int calls = 0;

	Owner()
	{
		signal_handler_add(handler, "void remove()");
		// Tells the handler how to hold its owner: a connection made with connect_ref takes a
		// reference through addref and gives it back through release.
		signal_handler_set_owner(handler, addref, release, this);
	}
	static void addref(void *p) { static_cast<Owner *>(p)->refs++; }
	// Destroys only the handler with the last reference. The Owner itself lives on the test's
	// stack, so its counters can still be read afterwards.
	static void release(void *p)
	{
		auto *o = static_cast<Owner *>(p);
		if (--o->refs == 0) {
			o->destroyed++;
			signal_handler_destroy(o->handler);
		}
	}
	static void on_remove(void *p, calldata_t *) { static_cast<Owner *>(p)->calls++; }
	// Removes its own connection while it is running. When that connection holds the last
	// reference, the handler is given up in the middle of its own emission.
	static void disconnect_self(void *p, calldata_t *)
	{
		auto *o = static_cast<Owner *>(p);
		o->calls++;
		signal_handler_disconnect(o->handler, "remove", disconnect_self, o);
	}
};

} // namespace

TEST(Signal, ReferenceConnectionsKeepOwnerAndHandlerAlive)
{
	// Taken before the owner creates its handler. Returning to this count shows that the handler
	// and its connections were freed, though no destructor does it: only release() destroys the
	// handler.
	long allocs_before = bnum_allocs();
	{
		Owner owner;
		// The count goes from 1 to 2; a plain connect would leave it at 1.
		signal_handler_connect_ref(owner.handler, "remove", Owner::on_remove, &owner);
		EXPECT_EQ(owner.refs.load(), 2);

		/* The creator lets go: the connection still holds the owner, which can still emit. */
		Owner::release(&owner);
		EXPECT_EQ(owner.destroyed, 0);
		signal_handler_signal(owner.handler, "remove", nullptr);
		EXPECT_EQ(owner.calls, 1);

		/* Disconnecting drops the last reference: the owner and then its handler go away inside it. */
		signal_handler_disconnect(owner.handler, "remove", Owner::on_remove, &owner);
		EXPECT_EQ(owner.destroyed, 1);
	}
	EXPECT_EQ(bnum_allocs(), allocs_before);

	/* Same, with the disconnect made from inside the callback while the emission still runs. */
	{
		Owner owner;
		signal_handler_connect_ref(owner.handler, "remove", Owner::disconnect_self, &owner);
		// Leaves the connection with the only reference, so the disconnect inside the callback
		// gives up the last one.
		Owner::release(&owner);
		// Emission has to remain valid until it returns, even though the owner lets go of the
		// handler on the way. The counters are therefore checked only afterwards.
		signal_handler_signal(owner.handler, "remove", nullptr);
		EXPECT_EQ(owner.calls, 1);
		EXPECT_EQ(owner.destroyed, 1);
	}
	EXPECT_EQ(bnum_allocs(), allocs_before);
}

TEST(CallData, TypedValuesReplaceAndReadBack)
{
	calldata_t cd;
	calldata_init(&cd);
	int target = 0;

	calldata_set_int(&cd, "int", -5);
	calldata_set_float(&cd, "float", 2.5);
	calldata_set_bool(&cd, "bool", true);
	calldata_set_ptr(&cd, "ptr", &target);
	calldata_set_string(&cd, "str", "short");
	calldata_set_string(&cd, "null", nullptr);
	/* Replacing with a longer value moves the entry but keeps everything else intact. */
	calldata_set_string(&cd, "str", "a considerably longer string than before");
	// Needs 41 bits, so a value cut to 32 bits would read back as 0.
	calldata_set_int(&cd, "int", 1LL << 40);
	/* A value read from the same call data may be stored back into it. */
	calldata_set_string(&cd, "copy", calldata_string(&cd, "str"));

	EXPECT_EQ(calldata_int(&cd, "int"), 1LL << 40);
	EXPECT_EQ(calldata_float(&cd, "float"), 2.5);
	EXPECT_TRUE(calldata_bool(&cd, "bool"));
	EXPECT_EQ(calldata_ptr(&cd, "ptr"), &target);
	EXPECT_STREQ(calldata_string(&cd, "str"), "a considerably longer string than before");
	EXPECT_STREQ(calldata_string(&cd, "copy"), "a considerably longer string than before");

	// Preset so that the null below proves the output was written. A stored null string counts as
	// present, unlike a missing name.
	const char *str = "stale";
	EXPECT_TRUE(calldata_get_string(&cd, "null", &str)); /* present, empty */
	EXPECT_EQ(str, nullptr);

	/* Absent names and mismatched sizes read as absent with zero values. */
	long long i = 7;
	// The variables start out non-zero, so the zeros below prove that a failed read resets them.
	bool b = true;
	void *p = &target;
	EXPECT_FALSE(calldata_get_int(&cd, "missing", &i));
	EXPECT_EQ(i, 0);
	// The entry exists, but a long long does not have the size of a bool, so it must not be read
	// as one.
	EXPECT_FALSE(calldata_get_bool(&cd, "int", &b));
	EXPECT_FALSE(b);
	EXPECT_FALSE(calldata_get_ptr(&cd, "missing", &p));
	EXPECT_EQ(p, nullptr);
	EXPECT_FALSE(calldata_get_string(&cd, "missing", &str));
	EXPECT_EQ(calldata_string(&cd, "missing"), nullptr);
	EXPECT_FALSE(calldata_bool(&cd, "missing"));

	calldata_clear(&cd);
	// The float entry had the size of an integer and non-zero bits, so a size check alone would
	// not give 0 here; the entry has to be gone.
	EXPECT_EQ(calldata_int(&cd, "float"), 0);
	calldata_free(&cd);
	EXPECT_EQ(cd.stack, nullptr);
}

TEST(CallData, FixedBufferNeverAllocatesAndDropsWhatDoesNotFit)
{
	LogCapture logs;
	uint8_t stack[128];
	calldata_t cd;
	long allocs_before = bnum_allocs();

	// The caller provides the storage, so entries that don't fit are dropped with an error instead
	// of making the block grow.
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", stack);
	calldata_set_int(&cd, "channel", 3);
	// 200 characters exceed the whole 128-byte buffer, so this fails however little the earlier
	// entries use.
	calldata_set_string(&cd, "too_long", std::string(200, 'x').c_str());
	calldata_set_string(&cd, "name", "fits");
	calldata_set_string(&cd, "name", std::string(100, 'y').c_str()); /* replacement too large: dropped */

	EXPECT_EQ(bnum_allocs(), allocs_before);
	EXPECT_LE(cd.size, sizeof(stack));
	EXPECT_EQ(calldata_ptr(&cd, "source"), stack);
	EXPECT_EQ(calldata_int(&cd, "channel"), 3);
	EXPECT_EQ(calldata_string(&cd, "too_long"), nullptr);
	// The refused replacement has to leave the old value in place, so room must be checked before
	// the existing entry is touched.
	EXPECT_STREQ(calldata_string(&cd, "name"), "fits");
	EXPECT_TRUE(logs.has(LOG_ERROR, "too_long"));
	EXPECT_TRUE(logs.has(LOG_ERROR, "name"));

	calldata_free(&cd);
	// Freeing leaves the pointer alone here, as the buffer belongs to the caller; a block that
	// allocated its own memory has it reset to null.
	EXPECT_EQ(cd.stack, stack);
	EXPECT_EQ(bnum_allocs(), allocs_before);
}

TEST(Decl, ParsesDeclarationStrings)
{
	struct Case {
		const char *text;
		bool valid;
		const char *name;
		// Name, type and direction flags for each parameter. Without a direction word a parameter
		// counts as input, and "in out" sets both flags.
		std::vector<std::tuple<const char *, enum call_param_type, uint32_t>> params;
	};
	const std::vector<Case> cases = {
		{"void source_create(ptr source)",
		 true,
		 "source_create",
		 {{"source", CALL_PARAM_TYPE_PTR, CALL_PARAM_IN}}},
		{"void split_file(out bool split_file_enabled)",
		 true,
		 "split_file",
		 {{"split_file_enabled", CALL_PARAM_TYPE_BOOL, CALL_PARAM_OUT}}},
		{"  void  rename ( ptr source , string new_name,string prev_name )  ",
		 true,
		 "rename",
		 {{"source", CALL_PARAM_TYPE_PTR, CALL_PARAM_IN},
		  {"new_name", CALL_PARAM_TYPE_STRING, CALL_PARAM_IN},
		  {"prev_name", CALL_PARAM_TYPE_STRING, CALL_PARAM_IN}}},
		{"void mixed(in out int v, float f)",
		 true,
		 "mixed",
		 {{"v", CALL_PARAM_TYPE_INT, CALL_PARAM_IN | CALL_PARAM_OUT},
		  {"f", CALL_PARAM_TYPE_FLOAT, CALL_PARAM_IN}}},
		{"void hotkey_layout_change()", true, "hotkey_layout_change", {}},
		{"", false, nullptr, {}},
		{"void", false, nullptr, {}},
		{"void name", false, nullptr, {}},
		{"void name(", false, nullptr, {}},
		{"void name(ptr)", false, nullptr, {}},
		{"void name(void x)", false, nullptr, {}},
		{"void name(double x)", false, nullptr, {}},
		{"void name(ptr a,)", false, nullptr, {}},
		{"void name(ptr a) trailing", false, nullptr, {}},
		{"thing name()", false, nullptr, {}},
		{"void 1name()", false, nullptr, {}},
	};
	for (const auto &c : cases) {
		// Left uninitialised on purpose: the parser has to put it into a state that can be freed
		// even when it fails, since decl_info_free runs for invalid text too.
		struct decl_info decl;
		bool ok = parse_decl_string(&decl, c.text);
		EXPECT_EQ(ok, c.valid) << c.text;
		// Details are compared only when parsing succeeded as expected; the invalid rows carry no
		// name to compare with.
		if (ok && c.valid) {
			EXPECT_STREQ(decl.name, c.name);
			// Has to stop the test on a mismatch, because the loop uses the expected count to
			// index the parsed array.
			ASSERT_EQ(decl.params.num, c.params.size()) << c.text;
			for (size_t i = 0; i < c.params.size(); i++) {
				EXPECT_STREQ(decl.params.array[i].name, std::get<0>(c.params[i])) << c.text;
				EXPECT_EQ(decl.params.array[i].type, std::get<1>(c.params[i])) << c.text;
				EXPECT_EQ(decl.params.array[i].flags, std::get<2>(c.params[i])) << c.text;
			}
		}
		decl_info_free(&decl);
	}
	struct decl_info decl;
	EXPECT_FALSE(parse_decl_string(&decl, nullptr));
	decl_info_free(&decl);
}

TEST(Proc, CallsKnownProceduresOnly)
{
	LogCapture logs;
	proc_handler_t *ph = proc_handler_create();
	int first_calls = 0;
	// The data pointer is the call counter, and the result goes back to the caller through the
	// call data.
	auto split = [](void *p, calldata_t *cd) {
		(*static_cast<int *>(p))++;
		calldata_set_bool(cd, "split_file_enabled", true);
	};
	auto never = [](void *, calldata_t *) { FAIL() << "a duplicate procedure replaced the first one"; };
	proc_handler_add(ph, "void split_file(out bool split_file_enabled)", split, &first_calls);
	// The name alone decides what is a duplicate: the differing parameter list does not make this
	// a second procedure, and the first one stays.
	proc_handler_add(ph, "void split_file()", never, nullptr);
	proc_handler_add(ph, "broken(", never, nullptr);
	EXPECT_TRUE(logs.has(LOG_ERROR, "broken("));

	calldata_t cd;
	calldata_init(&cd);
	// Absent before the call, so the true value read afterwards must come from the procedure.
	EXPECT_FALSE(calldata_bool(&cd, "split_file_enabled"));
	EXPECT_TRUE(proc_handler_call(ph, "split_file", &cd));
	EXPECT_EQ(first_calls, 1);
	EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));

	EXPECT_FALSE(proc_handler_call(ph, "add_chapter", &cd));
	// The malformed declaration was rejected, so nothing was registered under this name.
	EXPECT_FALSE(proc_handler_call(ph, "broken", &cd));
	EXPECT_FALSE(proc_handler_call(nullptr, "split_file", &cd));
	calldata_free(&cd);
	proc_handler_destroy(ph);
}
