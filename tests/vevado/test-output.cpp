/* Output life cycle: signal order and threads, refusals, stop codes, reconnect, pause, protocols. */

#include "output-test-util.h"

#include <cstring>
#include <set>

using namespace outtest;

namespace {

struct OutputHandle {
	zoz_output_t *output;
	explicit OutputHandle(const char *id = "outtest_raw", const char *name = "test output")
	    : output(zoz_output_create(id, name, nullptr, nullptr))
	{
	}
	~OutputHandle() { zoz_output_release(output); }
	operator zoz_output_t *() const { return output; }
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(OutputEngine, CreateUnknownTypeGivesNull)
{
	EXPECT_EQ(zoz_output_create("outtest_missing", "x", nullptr, nullptr), nullptr);
	EXPECT_EQ(zoz_get_output_flags("outtest_missing"), 0u);
	EXPECT_EQ(zoz_get_output_flags("outtest_raw"), (uint32_t)(ZOZ_OUTPUT_VIDEO | ZOZ_OUTPUT_CAN_PAUSE));
}

/* A caller holds its mutex across start and stop while its signal handlers take the same mutex: that only
 * works when no signal is emitted on the caller's thread. */
TEST_F(OutputEngine, SignalsFollowInOrderOnAnotherThreadWithoutDeadlock)
{
	OutputHandle out;
	ASSERT_NE(out.output, nullptr);
	std::mutex caller_mutex;
	std::atomic<int> lock_timeouts{0};
	SignalLog log;
	/* Takes the caller's mutex like a real handler would; a bounded wait turns a deadlock into a failure. */
	log.on_signal = [&](const std::string &) {
		if (!wait_until([&] { return caller_mutex.try_lock(); })) {
			lock_timeouts++;
			return;
		}
		caller_mutex.unlock();
	};
	log.attach(out);

	auto caller = std::this_thread::get_id();
	{
		std::lock_guard<std::mutex> hold(caller_mutex);
		ASSERT_TRUE(zoz_output_start(out));
		EXPECT_TRUE(zoz_output_active(out));
	}
	ASSERT_TRUE(log.wait_for("start"));
	ASSERT_TRUE(wait_until([] { return script().frames.load() > 2; }));
	{
		std::lock_guard<std::mutex> hold(caller_mutex);
		zoz_output_stop(out);
	}
	ASSERT_TRUE(log.wait_for("deactivate"));

	EXPECT_EQ(log.names(), (Names{"activate", "start", "stopping", "stop", "deactivate"}));
	EXPECT_EQ(lock_timeouts.load(), 0);
	for (auto &ev : log.events)
		EXPECT_NE(ev.thread, caller) << ev.name;
	EXPECT_TRUE(log.first("start").active_at_signal);
	/* The state is published before "stop" is delivered. */
	EXPECT_FALSE(log.first("stop").active_at_signal);
	EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);
	EXPECT_FALSE(zoz_output_active(out));
	EXPECT_GT(zoz_output_get_total_frames(out), 2);
}

TEST_F(OutputEngine, ConnectingLaterStillGivesOneStartThenStop)
{
	reset_script({{StartStep::BeginLater}});
	OutputHandle out;
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start"));
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.names(), (Names{"activate", "start", "stopping", "stop", "deactivate"}));

	/* The output can run again after a stop. */
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start", 2));
	zoz_output_force_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate", 2));
	EXPECT_EQ(log.count("stop"), 2u);
}

TEST_F(OutputEngine, StartRefusedAtOnceSetsLastErrorAndEmitsNothing)
{
	OutputHandle out;
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start"));
	/* Already running. */
	EXPECT_FALSE(zoz_output_start(out));
	EXPECT_NE(zoz_output_get_last_error(out), nullptr);
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));

	/* No video to take. */
	zoz_output_set_media(out, nullptr, nullptr);
	EXPECT_FALSE(zoz_output_start(out));
	ASSERT_NE(zoz_output_get_last_error(out), nullptr);
	EXPECT_GT(strlen(zoz_output_get_last_error(out)), 0u);
	EXPECT_FALSE(zoz_output_active(out));
	EXPECT_EQ(script().starts.load(), 1);
	EXPECT_EQ(log.count("stop"), 1u);
}

/* A failed start is reported through "stop" with the type's code and its (masked) text, never "start". */
TEST_F(OutputEngine, FailedStartReportsTheCodeTable)
{
	struct Case {
		Step step;
		int code;
		const char *error;
	};
	const Case cases[] = {
		{{StartStep::Fail, ZOZ_OUTPUT_BAD_PATH, "cannot open /nowhere/x.mkv"},
		 -1,
		 "cannot open /nowhere/x.mkv"},
		{{StartStep::Fail, ZOZ_OUTPUT_CONNECT_FAILED, "connect to rtmp://h/app/KEY failed"},
		 -2,
		 "connect to rtmp://h/app/**** failed"},
		{{StartStep::Fail, ZOZ_OUTPUT_INVALID_STREAM, "empty key"}, -3, "empty key"},
		{{StartStep::Fail, ZOZ_OUTPUT_UNSUPPORTED, "codec"}, -6, "codec"},
		{{StartStep::Fail, ZOZ_OUTPUT_NO_SPACE, "disk full"}, -7, "disk full"},
		{{StartStep::Fail, ZOZ_OUTPUT_ENCODE_ERROR, "encoder"}, -8, "encoder"},
		{{StartStep::FailSilently}, ZOZ_OUTPUT_ERROR, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		reset_script({c.step});
		OutputHandle out;
		/* Reconnecting never applies to a first connection. */
		zoz_output_set_reconnect_settings(out, 5, 0);
		SignalLog log;
		log.attach(out);
		ASSERT_TRUE(zoz_output_start(out));
		ASSERT_TRUE(log.wait_for("deactivate"));
		EXPECT_EQ(log.names(), (Names{"stop", "deactivate"}));
		EXPECT_EQ(log.first("stop").code, c.code);
		EXPECT_EQ(log.first("stop").last_error, c.error);
		EXPECT_FALSE(zoz_output_active(out));
	}
}

TEST_F(OutputEngine, StopWhileConnectingEndsTheRun)
{
	reset_script({{StartStep::Hang}});
	script().end_on_stop = false; /* a type that forgets to end: the core still ends the run */
	OutputHandle out;
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(wait_until([] { return script().starts.load() == 1; }));
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.names(), (Names{"stopping", "stop", "deactivate"}));
	EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);
	EXPECT_EQ(script().stops.load(), 1);
}

TEST_F(OutputEngine, ForceStopDoesNotWaitForTheType)
{
	OutputHandle out;
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start"));
	script().end_on_stop = false;
	zoz_output_force_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.names(), (Names{"activate", "start", "stopping", "stop", "deactivate"}));
	int frames = script().frames.load();
	/* Once stopped, no more frames reach the type. */
	uint32_t rendered = zoz_get_total_frames();
	ASSERT_TRUE(wait_until([&] { return zoz_get_total_frames() > rendered + 3; }));
	EXPECT_EQ(script().frames.load(), frames);
}

/* The reconnect loop: a dropped connection retries with "reconnect" before each attempt and
 * "reconnect_success" when one connects; out of retries it stops with the code that started the series. */
TEST_F(OutputEngine, ReconnectLoop)
{
	struct Case {
		const char *what;
		std::vector<Step> steps;
		int retries;
		bool allow;
		Names expected;
		int code;
	};
	const Step drop{StartStep::BeginThenDrop, ZOZ_OUTPUT_DISCONNECTED, "lost rtmp://h/live/SECRET"};
	const Step refused{StartStep::Fail, ZOZ_OUTPUT_CONNECT_FAILED, "refused"};
	const Step ok{StartStep::Begin};
	const Case cases[] = {
		{"back after two failed attempts",
		 {drop, refused, refused, ok},
		 3,
		 true,
		 {"activate", "start", "reconnect", "reconnect", "reconnect", "reconnect_success"},
		 0},
		{"server stays down past the retries",
		 {drop, refused},
		 2,
		 true,
		 {"activate", "start", "reconnect", "reconnect", "stop", "deactivate"},
		 ZOZ_OUTPUT_DISCONNECTED},
		{"reconnect off",
		 {drop},
		 0,
		 true,
		 {"activate", "start", "stop", "deactivate"},
		 ZOZ_OUTPUT_DISCONNECTED},
		{"callback refuses",
		 {drop},
		 3,
		 false,
		 {"activate", "start", "stop", "deactivate"},
		 ZOZ_OUTPUT_DISCONNECTED},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		reset_script(c.steps);
		OutputHandle out;
		zoz_output_set_reconnect_settings(out, c.retries, 0);
		std::atomic<int> asked{0};
		struct Ask {
			std::atomic<int> *asked;
			bool allow;
		} ask{&asked, c.allow};
		zoz_output_set_reconnect_callback(
			out,
			[](void *param, zoz_output_t *, int code) {
				auto *a = static_cast<Ask *>(param);
				(*a->asked)++;
				return a->allow && code != ZOZ_OUTPUT_INVALID_STREAM;
			},
			&ask);
		SignalLog log;
		log.attach(out);
		ASSERT_TRUE(zoz_output_start(out));
		const std::string &last = c.expected.back();
		ASSERT_TRUE(log.wait_for(last));
		if (last == "reconnect_success") {
			EXPECT_TRUE(zoz_output_active(out));
			EXPECT_FALSE(zoz_output_reconnecting(out));
			zoz_output_stop(out);
			ASSERT_TRUE(log.wait_for("deactivate"));
			Names expected = c.expected;
			for (const char *n : {"stopping", "stop", "deactivate"})
				expected.push_back(n);
			EXPECT_EQ(log.names(), expected);
			EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);
		} else {
			EXPECT_EQ(log.names(), c.expected);
			EXPECT_EQ(log.first("stop").code, c.code);
			EXPECT_EQ(log.first("stop").last_error.find("SECRET"), std::string::npos);
		}
		if (log.count("reconnect")) {
			EXPECT_EQ(log.first("reconnect").timeout_sec, 0);
		}
		EXPECT_GE(asked.load(), c.retries ? 1 : 0);
	}
}

TEST_F(OutputEngine, StopDuringReconnectWaitEndsWithSuccess)
{
	reset_script({{StartStep::BeginThenDrop, ZOZ_OUTPUT_DISCONNECTED}, {StartStep::Hang}});
	OutputHandle out;
	zoz_output_set_reconnect_settings(out, 5, 60); /* long wait: only the stop can end it */
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("reconnect"));
	EXPECT_TRUE(zoz_output_reconnecting(out));
	EXPECT_EQ(log.first("reconnect").timeout_sec, 60);
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);
	EXPECT_FALSE(zoz_output_reconnecting(out));
	EXPECT_EQ(script().starts.load(), 1);
}

/* Releasing the last reference of a running output, even from inside its own signal, tears it down. */
TEST_F(OutputEngine, ReleaseWhileRunning)
{
	zoz_output_t *out = zoz_output_create("outtest_raw", "doomed", nullptr, nullptr);
	std::atomic<int> stops{0};
	signal_handler_connect(
		zoz_output_get_signal_handler(out), "stop",
		[](void *param, calldata_t *) { (*static_cast<std::atomic<int> *>(param))++; }, &stops);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(wait_until([] { return script().frames.load() > 0; }));
	zoz_output_release(out);
	EXPECT_EQ(stops.load(), 0);

	zoz_output_t *second = zoz_output_create("outtest_raw", "released in signal", nullptr, nullptr);
	zoz_weak_output_t *weak = zoz_output_get_weak_output(second);
	signal_handler_connect(
		zoz_output_get_signal_handler(second), "start",
		[](void *param, calldata_t *) { zoz_output_release(static_cast<zoz_output_t *>(param)); }, second);
	ASSERT_TRUE(zoz_output_start(second));
	ASSERT_TRUE(wait_until([&] {
		zoz_output_t *alive = zoz_weak_output_get_output(weak);
		zoz_output_release(alive);
		return alive == nullptr;
	}));
	zoz_wait_for_destroy_queue();
	zoz_weak_output_release(weak);
}

TEST_F(OutputEngine, PauseHoldsFramesBack)
{
	OutputHandle out;
	EXPECT_FALSE(zoz_output_pause(out, true)); /* not running */
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start"));
	ASSERT_TRUE(zoz_output_pause(out, true));
	EXPECT_TRUE(zoz_output_paused(out));
	EXPECT_FALSE(zoz_output_pause(out, true));
	int frames = script().frames.load();
	uint32_t rendered = zoz_get_total_frames();
	ASSERT_TRUE(wait_until([&] { return zoz_get_total_frames() > rendered + 3; }));
	EXPECT_EQ(script().frames.load(), frames);
	ASSERT_TRUE(zoz_output_pause(out, false));
	ASSERT_TRUE(wait_until([&] { return script().frames.load() > frames; }));
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_FALSE(zoz_output_paused(out));
}

TEST_F(OutputEngine, ProtocolRegistry)
{
	register_raw_type("outtest_proto_a", "TESTP;TESTQ");
	register_raw_type("outtest_proto_b", "TESTQ");

	EXPECT_TRUE(zoz_is_output_protocol_registered("TESTP"));
	EXPECT_TRUE(zoz_is_output_protocol_registered("TESTQ"));
	EXPECT_FALSE(zoz_is_output_protocol_registered("TEST"));
	EXPECT_FALSE(zoz_is_output_protocol_registered("testp"));
	EXPECT_FALSE(zoz_is_output_protocol_registered(""));

	std::vector<std::string> ids;
	auto collect = [](void *data, const char *id) {
		static_cast<std::vector<std::string> *>(data)->push_back(id);
		return true;
	};
	zoz_enum_output_types_with_protocol("TESTQ", &ids, collect);
	EXPECT_EQ(ids, (std::vector<std::string>{"outtest_proto_a", "outtest_proto_b"}));

	ids.clear();
	zoz_enum_output_types_with_protocol("TESTQ", &ids, [](void *data, const char *id) {
		static_cast<std::vector<std::string> *>(data)->push_back(id);
		return false; /* first match is enough */
	});
	EXPECT_EQ(ids, (std::vector<std::string>{"outtest_proto_a"}));

	std::vector<std::string> protocols;
	char *protocol = nullptr;
	for (size_t i = 0; zoz_enum_output_protocols(i, &protocol); i++)
		protocols.push_back(protocol);
	EXPECT_EQ(protocols, (std::vector<std::string>{"TESTP", "TESTQ"}));
}

TEST_F(OutputEngine, WeakReferencesExpireWithTheOutput)
{
	zoz_output_t *out = zoz_output_create("outtest_raw", "weak", nullptr, nullptr);
	zoz_weak_output_t *weak = zoz_output_get_weak_output(out);
	zoz_output_t *strong = zoz_weak_output_get_output(weak);
	EXPECT_EQ(strong, out);
	zoz_output_release(strong);
	EXPECT_TRUE(zoz_weak_output_references(weak, out));
	zoz_output_release(out);
	EXPECT_EQ(zoz_weak_output_get_output(weak), nullptr);
	zoz_weak_output_release(weak);
}

namespace {

struct MixLog {
	std::mutex mutex;
	std::set<size_t> mixes;
	std::atomic<int> blocks{0};
};

MixLog &mix_log()
{
	static MixLog log;
	return log;
}

void *mixes_create(zoz_data_t *, zoz_output_t *output)
{
	zoz_hotkey_register_output(
		output, "outtest.save", "Save", [](void *, zoz_hotkey_id, zoz_hotkey_t *, bool) {}, nullptr);
	return new RawOutput{output, {}};
}

bool mixes_start(void *data)
{
	return zoz_output_begin_data_capture(static_cast<RawOutput *>(data)->output);
}

void mixes_audio(void *, size_t mix, audio_data *)
{
	std::lock_guard<std::mutex> lock(mix_log().mutex);
	mix_log().mixes.insert(mix);
	mix_log().blocks++;
}

} // namespace

/* A multi-track raw output hears exactly the mixes of its mask; its hotkeys load and save with it. */
TEST_F(OutputEngine, RawAudioFollowsTheMixerMaskAndHotkeysRoundTrip)
{
	zoz_output_info info = {};
	info.id = "outtest_mixes";
	info.flags = ZOZ_OUTPUT_AUDIO | ZOZ_OUTPUT_MULTI_TRACK;
	info.get_name = raw_name;
	info.create = mixes_create;
	info.destroy = raw_destroy;
	info.start = mixes_start;
	info.stop = raw_stop;
	info.raw_audio2 = mixes_audio;
	zoz_register_output(&info);

	zoz_data_t *hotkeys = zoz_data_create_from_json(R"({"outtest.save":[{"key":"ZOZ_KEY_F5"}]})");
	zoz_output_t *out = zoz_output_create("outtest_mixes", "mixes", nullptr, hotkeys);
	zoz_data_release(hotkeys);
	ASSERT_NE(out, nullptr);
	zoz_data_t *saved = zoz_hotkeys_save_output(out);
	zoz_data_array_t *bindings = zoz_data_get_array(saved, "outtest.save");
	ASSERT_NE(bindings, nullptr);
	EXPECT_EQ(zoz_data_array_count(bindings), 1u);
	zoz_data_array_release(bindings);
	zoz_data_release(saved);
	EXPECT_STREQ(zoz_obj_get_id(out), "outtest_mixes");

	zoz_output_set_mixers(out, 0b101);
	EXPECT_EQ(zoz_output_get_mixer(out), 0u);
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(wait_until([] { return mix_log().blocks.load() >= 20; }));
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));
	{
		std::lock_guard<std::mutex> lock(mix_log().mutex);
		EXPECT_EQ(mix_log().mixes, (std::set<size_t>{0, 2}));
	}
	log.detach();
	zoz_output_release(out);
}

namespace {

std::atomic<uint64_t> type_bytes{0};

uint64_t bytes_of_type(void *)
{
	return type_bytes.load();
}

} // namespace

/* A type that counts anew for every connection still gives a total that never drops within one run. */
TEST_F(OutputEngine, TotalBytesAddUpOverConnectionsAndResetOnStart)
{
	zoz_output_info info = {};
	info.id = "outtest_bytes";
	info.flags = ZOZ_OUTPUT_VIDEO;
	info.get_name = raw_name;
	info.create = raw_create;
	info.destroy = raw_destroy;
	info.start = raw_start;
	info.stop = raw_stop;
	info.raw_video = raw_video;
	info.get_total_bytes = bytes_of_type;
	zoz_register_output(&info);

	type_bytes = 0;
	OutputHandle out("outtest_bytes");
	SignalLog log;
	log.attach(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start"));
	const std::pair<uint64_t, uint64_t> steps[] = {{1000, 1000}, {200, 1200}, {500, 1500}, {0, 1500}, {70, 1570}};
	for (auto [reported, total] : steps) {
		type_bytes = reported;
		EXPECT_EQ(zoz_output_get_total_bytes(out), total) << reported;
	}
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate"));

	type_bytes = 0;
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start", 2));
	type_bytes = 50;
	EXPECT_EQ(zoz_output_get_total_bytes(out), 50u);
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("deactivate", 2));
}
