// Encoder objects with fake encoder types: registry, references, settings, raw video and audio delivery,
// timestamps, frame-rate divisor, groups, audio/video start alignment and ref-counted packet data.

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-encoder.h"
#include "core/encoder-internal.h"
#include "media/video-io-internal.h"
#include "util/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFps = 30;
// Integer division gives 33333333 ns, a third of a nanosecond short of a true 1/30 s. Timestamps
// are built and compared with this same truncated value, so exact cts checks such as base + 4 *
// kFrameNs still hold.
constexpr uint64_t kFrameNs = 1000000000ULL / kFps;
constexpr uint32_t kRate = 48000;
// Samples per channel in one audio packet. fake_frame_size reports it and fake_audio_encode checks
// it, so packet pts advance in steps of 256, about 5.3 ms at 48 kHz.
constexpr size_t kAudioFrameSize = 256;

// What the fake types saw, shared with the tests.
struct FakeState {
	std::mutex mutex;
	// Signalled when a test clears `hold` and after each recorded encode. The sleeper here is
	// fake_video_encode; tests watch the counters by polling instead.
	std::condition_variable cond;
	int creates = 0;
	int destroys = 0;
	// -1 means neither create nor update has stored a bitrate since the last reset().
	long long last_bitrate = -1;
	int updates = 0;
	bool fail_create = false;
	// The video description as fake_video_info left it, after the preferred format was applied.
	video_scale_info video_info = {};
	// Shared by all video encoders, so its size is the total number of encodes since reset(), not
	// the count of one encoder or one run.
	std::vector<int64_t> frame_pts;
	int freed_type_data = 0;
	bool hold = false; // the video type blocks in encode until this is cleared

	// Clears `hold` without signalling `cond`, so call it while no encode is blocked: before a
	// test starts or between finished runs.
	void reset()
	{
		std::lock_guard<std::mutex> lock(mutex);
		hold = false;
		creates = destroys = updates = freed_type_data = 0;
		last_bitrate = -1;
		fail_create = false;
		video_info = {};
		frame_pts.clear();
	}
};
// Global because the type callbacks are plain functions that receive no fixture. It outlives each
// test, which is why SetUp() has to reset it.
FakeState fake;

// What fake_create returns and the later callbacks get back as `data`. One exists per successful
// create and fake_destroy deletes it.
struct FakeInstance {
	zoz_encoder_t *encoder;
	// Backs packet->data, so the bytes handed out stay intact only until this instance encodes
	// again or is destroyed.
	std::vector<uint8_t> out;
	// VIDEO_FORMAT_NONE means no preference: fake_video_info then leaves the offered format alone.
	enum video_format want_format;
	// Zeroed by fake_create and filled by fake_video_info. Without that call the flatness check in
	// fake_video_encode has no I420 layout to work with and reports false.
	video_scale_info info;
};

// Whether every visible byte of each plane of an I420 frame of `info`'s even size equals the plane's first byte.
bool planes_uniform(const video_scale_info &info, uint8_t *const data[MAX_AV_PLANES],
		    const uint32_t linesize[MAX_AV_PLANES])
{
	// False here means "not checked" rather than "not flat". The NV12 test therefore does not look
	// at this flag.
	if (info.format != VIDEO_FORMAT_I420)
		return false;
	// I420 halves the chroma planes in both directions: 16x16 has 16 luma rows of 16 bytes and two
	// chroma planes with 8 rows of 8. An odd size would round down and leave its last chroma row
	// and column out.
	const uint32_t row_bytes[3] = {info.width, info.width / 2, info.width / 2};
	const uint32_t rows[3] = {info.height, info.height / 2, info.height / 2};
	// The tests paint flat colours, so one differing byte reveals a buffer that was partly
	// overwritten with another picture while it was still being read.
	for (size_t i = 0; i < 3; i++) {
		for (uint32_t y = 0; y < rows[i]; y++) {
			// Steps by linesize, which may be larger than the visible width; the inner loop stops
			// at row_bytes, so padding is not compared.
			const uint8_t *row = data[i] + (size_t)y * linesize[i];
			for (uint32_t x = 0; x < row_bytes[i]; x++)
				if (row[x] != data[i][0])
					return false;
		}
	}
	return true;
}

const char *fake_name(void *)
{
	return "Fake";
}

// SettingsMergeOverDefaultsAndUpdatesReachARunningInstance depends on both values: 1000 must give
// way to the user's bitrate, while "CBR" must show through unchanged.
void fake_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, "bitrate", 1000);
	zoz_data_set_default_string(settings, "rate_control", "CBR");
}

// The caller owns the result and has to destroy it.
zoz_properties_t *fake_properties(void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_int(props, "bitrate", "Bitrate", 50, 5000, 50);
	return props;
}

// Serves both types. It runs when an encoder starts, so last_bitrate shows which settings that run
// began with.
void *fake_create(zoz_data_t *settings, zoz_encoder_t *encoder)
{
	std::lock_guard<std::mutex> lock(fake.mutex);
	// Checked before anything is counted, so a refused create leaves `creates` and `last_bitrate`
	// as they were.
	if (fake.fail_create)
		return nullptr;
	fake.creates++;
	fake.last_bitrate = zoz_data_get_int(settings, "bitrate");
	// The preferred format is read once per instance. `info` is left out of the initialiser and so
	// starts zeroed. For fake_audio the format is stored but not used.
	auto *instance = new FakeInstance{encoder, {}, zoz_encoder_get_preferred_video_format(encoder)};
	return instance;
}

// Deletes first and counts afterwards, so a test that sees the new count knows the instance is
// already gone.
void fake_destroy(void *data)
{
	delete static_cast<FakeInstance *>(data);
	std::lock_guard<std::mutex> lock(fake.mutex);
	fake.destroys++;
}

// Wired up in video_type() only. It counts calls, which lets a test tell a live update from one
// that was merely stored.
bool fake_update(void *, zoz_data_t *settings)
{
	std::lock_guard<std::mutex> lock(fake.mutex);
	fake.updates++;
	fake.last_bitrate = zoz_data_get_int(settings, "bitrate");
	return true;
}

// Video packets: pts, then the first luma byte and the first two bytes of the second plane, whether each plane is of
// one value throughout, and the address of the frame's first plane.
bool fake_video_encode(void *data, encoder_frame *frame, encoder_packet *packet, bool *received)
{
	auto *instance = static_cast<FakeInstance *>(data);
	{
		std::unique_lock<std::mutex> lock(fake.mutex);
		// Waits before the picture is read, so the bytes recorded below are those in the buffer
		// after the stall. Had the output reused a queued buffer in the meantime, the packet would
		// show the wrong colour.
		fake.cond.wait(lock, [] { return !fake.hold; });
	}
	// Byte layout the tests index into: 0-7 pts, 8 first luma byte, 9 and 10 first two bytes of
	// the second plane, 11 flatness flag, 12 onward the plane address. Changing the order means
	// changing the data[8] to data[12] reads in the tests.
	instance->out.assign(8, 0);
	std::memcpy(instance->out.data(), &frame->pts, sizeof(int64_t));
	instance->out.push_back(frame->data[0][0]);
	// Formats with a single plane have no data[1]; zeros keep the later offsets the same.
	instance->out.push_back(frame->data[1] ? frame->data[1][0] : 0);
	// For NV12 this byte is the first V sample, for I420 the second U sample, so it tells the two
	// layouts apart.
	instance->out.push_back(frame->data[1] ? frame->data[1][1] : 0);
	instance->out.push_back(planes_uniform(instance->info, frame->data, frame->linesize));
	const uint8_t *address = frame->data[0];
	// Stores the pointer value itself. Tests compare it with the address push_frame() returned to
	// find out whether the frame was copied, and do not read through it.
	instance->out.resize(instance->out.size() + sizeof(address));
	std::memcpy(instance->out.data() + 12, &address, sizeof(address));
	packet->data = instance->out.data();
	packet->size = instance->out.size();
	// Equal pts and dts mean no reordering, which lets the tests derive dts_usec straight from
	// pts.
	packet->pts = packet->dts = frame->pts;
	// Goes by pts, not by packet count: for pts 0, 1, 2, 4, 5 only the first packet is a keyframe.
	packet->keyframe = frame->pts % 3 == 0;
	*received = true;
	{
		// Recorded before the packet has left this callback, so encoded_count() can rise before a
		// Sink holds the packet. Tests that read packets wait on the sink as well.
		std::lock_guard<std::mutex> lock(fake.mutex);
		fake.frame_pts.push_back(frame->pts);
	}
	fake.cond.notify_all();
	return true;
}

// `info` arrives with what the encoder offers and leaves with what this type wants; only the
// format is ever changed.
void fake_video_info(void *data, video_scale_info *info)
{
	auto *instance = static_cast<FakeInstance *>(data);
	if (instance->want_format != VIDEO_FORMAT_NONE)
		info->format = instance->want_format;
	// Kept after the format change, so planes_uniform() sees the layout and scaled size the frames
	// will really have.
	instance->info = *info;
	std::lock_guard<std::mutex> lock(fake.mutex);
	fake.video_info = *info;
}

// Audio packets: the samples of the first channel.
bool fake_audio_encode(void *data, encoder_frame *frame, encoder_packet *packet, bool *received)
{
	auto *instance = static_cast<FakeInstance *>(data);
	// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
	// function returning bool.
	EXPECT_EQ(frame->frames, kAudioFrameSize);
	instance->out.resize(kAudioFrameSize * sizeof(float));
	// 256 floats, 1024 bytes. The tests' audio input writes the same ramp to both channels, so the
	// first is enough to check.
	std::memcpy(instance->out.data(), frame->data[0], kAudioFrameSize * sizeof(float));
	packet->data = instance->out.data();
	packet->size = instance->out.size();
	packet->pts = packet->dts = frame->pts;
	*received = true;
	return true;
}

size_t fake_frame_size(void *)
{
	return kAudioFrameSize;
}

// Ignores its argument: the tests pass the address of a static, so there is nothing to free and
// the call itself is what matters.
void fake_free_type_data(void *)
{
	std::lock_guard<std::mutex> lock(fake.mutex);
	fake.freed_type_data++;
}

// Builds a fresh, complete description on each call, so a test can blank one field or change the
// id without affecting other tests. Callbacks not set here are null.
zoz_encoder_info video_type()
{
	zoz_encoder_info info = {};
	info.id = "fake_video";
	info.type = ZOZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = fake_name;
	info.create = fake_create;
	info.destroy = fake_destroy;
	info.encode = fake_video_encode;
	info.update = fake_update;
	info.get_defaults = fake_defaults;
	info.get_properties = fake_properties;
	info.get_video_info = fake_video_info;
	info.caps = ZOZ_ENCODER_CAP_DYN_BITRATE;
	return info;
}

// Has no update, get_properties or get_video_info callback, unlike the video type. get_frame_size
// is required: registration without it is expected to be refused.
zoz_encoder_info audio_type()
{
	zoz_encoder_info info = {};
	info.id = "fake_audio";
	info.type = ZOZ_ENCODER_AUDIO;
	info.codec = "aac";
	info.get_name = fake_name;
	info.create = fake_create;
	info.destroy = fake_destroy;
	info.encode = fake_audio_encode;
	info.get_frame_size = fake_frame_size;
	info.get_defaults = fake_defaults;
	info.caps = ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL;
	return info;
}

// Packets a connection received, copied out with their timing records.
struct Sink {
	// Guards `packets` and `times`, which the encoder's thread fills while the test thread reads.
	// Not recursive, so do not call size(), pts() or wait_for() while holding it.
	std::mutex mutex;
	std::condition_variable cond;
	std::vector<encoder_packet> packets; // each holds a data reference
	std::vector<encoder_packet_time> times;
	// Called on the delivering thread with the mutex released, so it may use the sink's own
	// methods or stop the encoder. Set or clear it only while no run is delivering to this sink.
	std::function<void(Sink *)> on_packet;

	// Takes no lock, so the connection must have been stopped before the sink goes out of scope.
	// Each stored packet gives back the reference taken in callback().
	~Sink()
	{
		for (auto &p : packets)
			zoz_encoder_packet_release(&p);
	}

	// `param` has to be the Sink given to zoz_encoder_start. `time` is dereferenced unchecked, so
	// a packet without a timing record would crash here.
	static void callback(void *param, encoder_packet *packet, encoder_packet_time *time)
	{
		auto *sink = static_cast<Sink *>(param);
		{
			std::lock_guard<std::mutex> lock(sink->mutex);
			encoder_packet copy;
			// Takes a reference of its own so the data outlives this call; the encoder goes on to
			// fill its next packet once the callback returns.
			zoz_encoder_packet_ref(&copy, packet);
			sink->packets.push_back(copy);
			sink->times.push_back(*time);
		}
		sink->cond.notify_all();
		if (sink->on_packet)
			sink->on_packet(sink);
	}

	// True as soon as at least `count` packets are in, false after ten seconds. Extra packets
	// pass, so a test that needs an exact number checks size() too.
	bool wait_for(size_t count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cond.wait_for(lock, std::chrono::seconds(10), [&] { return packets.size() >= count; });
	}

	size_t size()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return packets.size();
	}

	// No range check: wait until at least i + 1 packets have arrived before calling.
	int64_t pts(size_t i)
	{
		std::lock_guard<std::mutex> lock(mutex);
		return packets[i].pts;
	}
};

// Starts the library with both fake types registered. Tests open the outputs they need through
// open_video() or `audio`, and TearDown() closes whatever is still set.
class EncoderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a
		// library that did not start.
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		fake.reset();
		zoz_encoder_info v = video_type();
		// Video before audio: the registry test expects the types listed in this order.
		zoz_register_encoder(&v);
		zoz_encoder_info a = audio_type();
		zoz_register_encoder(&a);
	}

	void TearDown() override
	{
		// The outputs go before zoz_shutdown(). A test that closes one itself must set the pointer
		// back to null, or it would be closed a second time here.
		if (video)
			video_output_close(video);
		if (audio)
			audio_output_close(audio);
		zoz_shutdown();
	}

	// Overwrites `video`, so close an earlier output first. The size should be even, since
	// push_frame() and planes_uniform() halve it for chroma.
	void open_video(enum video_format format = VIDEO_FORMAT_I420, uint32_t cx = 16, uint32_t cy = 16)
	{
		video_output_info info = {};
		info.name = "encoder test";
		info.format = format;
		info.fps_num = kFps;
		info.fps_den = 1;
		info.width = cx;
		info.height = cy;
		info.colorspace = VIDEO_CS_709;
		info.range = VIDEO_RANGE_PARTIAL;
		ASSERT_EQ(video_output_open(&video, &info), VIDEO_OUTPUT_SUCCESS);
	}

	// Publishes one I420 frame (luma `y`, chroma u/v) at `ts`, `count` times, and waits until the output took it;
	// returns the address of the output's frame it was written into.
	const uint8_t *push_frame(uint64_t ts, uint8_t y, uint8_t u = 128, uint8_t v = 128, int count = 1)
	{
		video_frame frame = {};
		// The output may not accept a frame right away, so the lock is retried every millisecond
		// for up to ten seconds. The attempt that succeeds ends the loop, so exactly one frame is
		// locked.
		bool locked = wait([&] { return video_output_lock_frame(video, &frame, count, ts); });
		EXPECT_TRUE(locked);
		// EXPECT lets execution go on, so without this return the loops below would write through
		// the null planes of an empty frame.
		if (!locked)
			return nullptr;
		uint32_t cx = video_output_get_width(video), cy = video_output_get_height(video);
		// Row by row, because linesize may exceed the width; one memset of cx * cy bytes would
		// then miss the end of the picture.
		for (uint32_t row = 0; row < cy; row++)
			std::memset(frame.data[0] + row * frame.linesize[0], y, cx);
		// Assumes I420: two separate chroma planes of half width and half height. Other output
		// formats would need another fill.
		for (uint32_t row = 0; row < cy / 2; row++) {
			std::memset(frame.data[1] + row * frame.linesize[1], u, cx / 2);
			std::memset(frame.data[2] + row * frame.linesize[2], v, cx / 2);
		}
		// Unlocking hands the frame over. From here the returned address serves for comparison
		// only, because the output may reuse the buffer.
		video_output_unlock_frame(video);
		return frame.data[0];
	}

	// Pushes frames at the given frame numbers (from `base`) and waits until the fake encoded `expect` frames.
	void push_frames(uint64_t base, const std::vector<int> &numbers, size_t expect)
	{
		for (int n : numbers) {
			// Read before the push, so this frame's own encode is what raises the count. If nobody
			// encodes the frame, the wait runs out after 300 ms and the loop goes on; only the
			// total below is asserted.
			size_t before = encoded_count();
			push_frame(base + (uint64_t)n * kFrameNs, (uint8_t)(16 + n));
			// Each frame is taken before the next is offered, so no frame is skipped for being early.
			wait([&] { return encoded_count() > before; }, std::chrono::milliseconds(300));
		}
		// `expect` counts from the last reset(), not from this call. A test's third push of one
		// frame must therefore pass 3, even when a new run has started in between.
		ASSERT_TRUE(wait([&] { return encoded_count() >= expect; }));
	}

	size_t encoded_count()
	{
		std::lock_guard<std::mutex> lock(fake.mutex);
		return fake.frame_pts.size();
	}

	// Polls once a millisecond and tests the condition before the deadline, so something already
	// true succeeds at once. `done` is called repeatedly, and any side effect it has must be
	// harmless until it returns true.
	static bool wait(const std::function<bool()> &done,
			 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
	{
		auto end = std::chrono::steady_clock::now() + timeout;
		while (!done()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	// The caller owns the returned reference. `video` may still be null here; such a test calls
	// zoz_encoder_set_video again after open_video().
	zoz_encoder_t *make_video(const char *name = "v", zoz_data_t *settings = nullptr)
	{
		zoz_encoder_t *enc = zoz_video_encoder_create("fake_video", name, settings, nullptr);
		EXPECT_NE(enc, nullptr);
		zoz_encoder_set_video(enc, video);
		return enc;
	}

	video_t *video = nullptr;
	audio_t *audio = nullptr;
};

TEST_F(EncoderTest, RegistryListsTypesInOrderAndAnswersForUnknownIds)
{
	std::vector<std::string> ids;
	const char *id = nullptr;
	// The index rises until the call returns false, which marks the end of the list.
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++)
		ids.push_back(id);
	ASSERT_EQ(ids, (std::vector<std::string>{"fake_video", "fake_audio"}));

	EXPECT_EQ(zoz_get_encoder_type("fake_video"), ZOZ_ENCODER_VIDEO);
	EXPECT_EQ(zoz_get_encoder_type("fake_audio"), ZOZ_ENCODER_AUDIO);
	EXPECT_STREQ(zoz_get_encoder_codec("fake_video"), "h264");
	EXPECT_EQ(zoz_get_encoder_caps("fake_audio"),
		  (uint32_t)(ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL));
	EXPECT_STREQ(zoz_encoder_get_display_name("fake_video"), "Fake");

	EXPECT_EQ(zoz_get_encoder_codec("nope"), nullptr);
	EXPECT_EQ(zoz_get_encoder_caps("nope"), 0u);
	EXPECT_EQ(zoz_encoder_get_display_name("nope"), nullptr);
	EXPECT_EQ(zoz_encoder_defaults("nope"), nullptr);
	EXPECT_EQ(zoz_get_encoder_properties("nope"), nullptr);
	EXPECT_EQ(zoz_video_encoder_create("nope", "x", nullptr, nullptr), nullptr);
}

TEST_F(EncoderTest, RegistrationRefusesDuplicatesAndIncompleteTypesAndFreesTheirTypeData)
{
	// Gives type_data a non-null address that remains valid for the whole process.
	static int marker;
	struct Case {
		const char *what;
		zoz_encoder_info info;
	};
	// Keeps the id "fake_video" that SetUp() registered. The other cases get ids of their own, so
	// the missing field is the one reason left to refuse them.
	zoz_encoder_info duplicate = video_type();
	zoz_encoder_info no_encode = video_type();
	no_encode.id = "no_encode";
	no_encode.encode = nullptr;
	zoz_encoder_info no_codec = video_type();
	no_codec.id = "no_codec";
	no_codec.codec = nullptr;
	zoz_encoder_info audio_no_frame_size = audio_type();
	audio_no_frame_size.id = "audio_no_frame_size";
	audio_no_frame_size.get_frame_size = nullptr;
	Case cases[] = {{"duplicate", duplicate},
			{"no encode", no_encode},
			{"no codec", no_codec},
			{"audio without frame size", audio_no_frame_size}};
	for (auto &c : cases) {
		c.info.type_data = &marker;
		c.info.free_type_data = fake_free_type_data;
		zoz_register_encoder(&c.info);
	}
	// One call per refused registration: a refused type must still have its type_data freed, since
	// the caller has handed it over.
	EXPECT_EQ(fake.freed_type_data, 4);
	const char *id = nullptr;
	// SetUp() filled indexes 0 and 1, so an empty index 2 shows that none of the four was added.
	EXPECT_FALSE(zoz_enum_encoder_types(2, &id));
}

TEST_F(EncoderTest, SettingsMergeOverDefaultsAndUpdatesReachARunningInstance)
{
	zoz_data_t *defaults = zoz_encoder_defaults("fake_video");
	EXPECT_EQ(zoz_data_get_int(defaults, "bitrate"), 1000);
	zoz_data_release(defaults);

	zoz_properties_t *props = zoz_get_encoder_properties("fake_video");
	ASSERT_NE(props, nullptr);
	EXPECT_NE(zoz_properties_get(props, "bitrate"), nullptr);
	zoz_properties_destroy(props);

	zoz_data_t *settings = zoz_data_create_from_json("{\"bitrate\":2500}");
	zoz_encoder_t *enc = make_video("v", settings);
	// Released right after creation; the checks on `current` below show that the encoder does not
	// depend on the caller's reference.
	zoz_data_release(settings);
	open_video();
	// The encoder was made before the output existed, so it has to be given the video now.
	zoz_encoder_set_video(enc, video);

	zoz_data_t *current = zoz_encoder_get_settings(enc);
	EXPECT_EQ(zoz_data_get_int(current, "bitrate"), 2500);
	EXPECT_STREQ(zoz_data_get_string(current, "rate_control"), "CBR");
	EXPECT_STREQ(zoz_data_get_json(current), "{\"bitrate\":2500}"); // defaults are not user values
	zoz_data_release(current);

	// Idle: stored only; the next start sees it.
	zoz_data_t *change = zoz_data_create_from_json("{\"bitrate\":3000}");
	zoz_encoder_update(enc, change);
	zoz_data_release(change);
	EXPECT_EQ(fake.updates, 0);

	Sink sink;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	EXPECT_EQ(fake.last_bitrate, 3000);
	EXPECT_TRUE(zoz_encoder_active(enc));

	// Active: the instance gets the new bitrate at once.
	change = zoz_data_create_from_json("{\"bitrate\":4000}");
	zoz_encoder_update(enc, change);
	zoz_data_release(change);
	// One, not two: the change made while idle reached the instance through create and is not
	// replayed as an update.
	EXPECT_EQ(fake.updates, 1);
	EXPECT_EQ(fake.last_bitrate, 4000);

	zoz_encoder_stop(enc, Sink::callback, &sink);
	EXPECT_FALSE(zoz_encoder_active(enc));
	// Read straight after the stop, so this also expects a stop from an outside thread to destroy
	// the instance before it returns.
	EXPECT_EQ(fake.destroys, 1);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, CreationRejectsWrongKindsAndMixIndexes)
{
	EXPECT_EQ(zoz_video_encoder_create("fake_audio", "a", nullptr, nullptr), nullptr);
	EXPECT_EQ(zoz_audio_encoder_create("fake_video", "v", nullptr, 0, nullptr), nullptr);
	// Mix indexes run from 0 to MAX_AUDIO_MIXES - 1, so this is the first one out of range.
	EXPECT_EQ(zoz_audio_encoder_create("fake_audio", "a", nullptr, MAX_AUDIO_MIXES, nullptr), nullptr);

	zoz_encoder_t *enc = zoz_audio_encoder_create("fake_audio", "a", nullptr, 5, nullptr);
	ASSERT_NE(enc, nullptr);
	EXPECT_EQ(zoz_encoder_get_mixer_index(enc), 5u);
	EXPECT_STREQ(zoz_encoder_get_id(enc), "fake_audio");
	EXPECT_STREQ(zoz_encoder_get_codec(enc), "aac");
	EXPECT_STREQ(zoz_encoder_get_name(enc), "a");
	EXPECT_EQ(zoz_encoder_video(enc), nullptr);
	// Video-only setters refuse an audio encoder.
	EXPECT_FALSE(zoz_encoder_set_frame_rate_divisor(enc, 2));
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, WeakReferencesStopResolvingOnceTheLastStrongOneIsGone)
{
	zoz_encoder_t *enc = make_video();
	zoz_weak_encoder_t *weak = zoz_encoder_get_weak_encoder(enc);
	EXPECT_TRUE(zoz_weak_encoder_references_encoder(weak, enc));

	// Resolving a weak reference yields a new strong one. Unless it is released, the release of
	// `enc` below would not be the last and the encoder would live on.
	zoz_encoder_t *again = zoz_weak_encoder_get_encoder(weak);
	EXPECT_EQ(again, enc);
	zoz_encoder_release(again);

	zoz_encoder_release(enc);
	EXPECT_EQ(zoz_weak_encoder_get_encoder(weak), nullptr);
	// The weak reference is separately owned and still has to be released after the encoder itself
	// is gone.
	zoz_weak_encoder_release(weak);
}

TEST_F(EncoderTest, PacketDataIsSharedByReferenceAndOutlivesTheOriginal)
{
	uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
	encoder_packet plain = {};
	plain.data = bytes;
	plain.size = sizeof(bytes);
	plain.pts = 42;

	encoder_packet a, b;
	zoz_encoder_packet_create_instance(&a, &plain);
	// create_instance must copy: `bytes` lives on the stack, while packet data has to be shared
	// and released by reference.
	ASSERT_NE(a.data, bytes);
	EXPECT_EQ(a.pts, 42);
	zoz_encoder_packet_ref(&b, &a);
	EXPECT_EQ(b.data, a.data);

	zoz_encoder_packet_release(&a);
	// Release clears the packet it is given, while `b` keeps the bytes alive through its own
	// reference.
	EXPECT_EQ(a.data, nullptr);
	ASSERT_EQ(b.size, sizeof(bytes));
	EXPECT_EQ(std::memcmp(b.data, bytes, sizeof(bytes)), 0);
	zoz_encoder_packet_release(&b);

	// Data made with the allocator can replace a packet's data without knowing the header.
	uint8_t *data = zoz_encoder_packet_data_alloc(3);
	std::memcpy(data, "abc", 3);
	// Filled in by hand, so `c` takes over the reference that came with the allocation. One
	// release for `c` and one for `d` balance it.
	encoder_packet c = {};
	c.data = data;
	c.size = 3;
	encoder_packet d;
	zoz_encoder_packet_ref(&d, &c);
	zoz_encoder_packet_release(&c);
	EXPECT_EQ(std::memcmp(d.data, "abc", 3), 0);
	zoz_encoder_packet_release(&d);
	// Null must be accepted and do nothing.
	zoz_encoder_packet_release(nullptr);
}

TEST_F(EncoderTest, VideoPacketsCountFramesFromTheFirstOneAndCarryTheirTiming)
{
	open_video();
	zoz_encoder_t *enc = make_video();
	Sink sink;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	EXPECT_FALSE(zoz_encoder_start(enc, Sink::callback, &sink)); // same pair twice

	int32_t num = 0, den = 0;
	ASSERT_TRUE(zoz_encoder_get_timebase(enc, &num, &den));
	EXPECT_EQ(num, 1);
	EXPECT_EQ(den, (int32_t)kFps);

	// Frame 3 never arrives: its pts is left out rather than the later frames moving up.
	uint64_t base = os_gettime_ns();
	push_frames(base, {0, 1, 2, 4, 5}, 5);
	ASSERT_TRUE(sink.wait_for(5));

	std::vector<int64_t> pts;
	for (size_t i = 0; i < 5; i++)
		pts.push_back(sink.pts(i));
	EXPECT_EQ(pts, (std::vector<int64_t>{0, 1, 2, 4, 5}));
	{
		std::lock_guard<std::mutex> lock(sink.mutex);
		for (size_t i = 0; i < 5; i++) {
			const encoder_packet &p = sink.packets[i];
			EXPECT_EQ(p.type, ZOZ_ENCODER_VIDEO);
			EXPECT_EQ(p.encoder, enc);
			EXPECT_EQ(p.timebase_num, 1);
			EXPECT_EQ(p.timebase_den, (int32_t)kFps);
			// push_frames() paints frame n with luma 16 + n, so the packet with pts 4 must carry
			// 20. A picture attached to the wrong timestamp would show here.
			EXPECT_EQ(p.data[8], (uint8_t)(16 + pts[i])); // the frame's own picture
			EXPECT_EQ(sink.times[i].cts, base + (uint64_t)pts[i] * kFrameNs);
			EXPECT_GE(sink.times[i].ferc, sink.times[i].fer);
			// Whole microseconds, rounded down: pts 4 gives 4 * 1000000 / 30 = 133333.
			EXPECT_EQ(p.dts_usec, pts[i] * 1000000 / (int64_t)kFps);
		}
	}
	EXPECT_EQ(zoz_encoder_get_start_ts(enc), base);
	EXPECT_EQ(zoz_encoder_get_encoded_frames(enc), 5u);

	zoz_encoder_stop(enc, Sink::callback, &sink);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, FramesALaggingEncoderCannotTakeAreCountedAsSkippedAndQueuedOnesKeepTheirPictures)
{
	// The encode thread is stuck in its first frame while frames keep arriving: a short stall at the start is
	// absorbed by the queue, a long one loses frames, and either way every frame is encoded or counted.
	struct Case {
		int stalled;
		bool loses_frames;
	};
	// With 80 stalled frames luma reaches 16 + 82 = 98 and chroma 100 + 82 = 182, so no value
	// wraps and each picture identifies its frame.
	for (Case c : {Case{12, false}, Case{80, true}}) {
		SCOPED_TRACE(c.stalled);
		fake.reset();
		open_video();
		zoz_encoder_t *enc = make_video();
		Sink sink;
		{
			std::lock_guard<std::mutex> lock(fake.mutex);
			// Set before the start, so the very first frame already blocks.
			fake.hold = true;
		}
		ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));

		uint64_t base = os_gettime_ns();
		for (int n = 0; n < c.stalled; n++) {
			push_frame(base + (uint64_t)n * kFrameNs, (uint8_t)(16 + n), (uint8_t)(100 + n));
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		if (c.loses_frames) {
			// The output counts on its own thread; waiting here makes sure a loss has happened
			// while the encoder is still held.
			ASSERT_TRUE(wait([&] { return video_output_get_skipped_frames(video) > 0; }));
		}
		{
			std::lock_guard<std::mutex> lock(fake.mutex);
			fake.hold = false;
		}
		fake.cond.notify_all();

		// Once it catches up, new frames are taken again.
		for (int n = c.stalled; n < c.stalled + 3; n++) {
			// n frames have been offered so far. Once received plus skipped reaches n the backlog
			// is gone, so the next frame finds room: with n = 80 and, say, 30 skipped, 50 packets
			// must be in.
			ASSERT_TRUE(wait(
				[&] { return sink.size() >= (size_t)n - video_output_get_skipped_frames(video); }));
			push_frame(base + (uint64_t)n * kFrameNs, (uint8_t)(16 + n), (uint8_t)(100 + n));
		}
		// Equality means nothing vanished uncounted and nothing came twice. For the short stall
		// that is 12 + 3 = 15 packets and no skips.
		ASSERT_TRUE(wait(
			[&] { return sink.size() + video_output_get_skipped_frames(video) == (size_t)c.stalled + 3; }));

		// Lost frames are counted where the status bar reads frames lost to a lagging encoder.
		const uint32_t skipped = video_output_get_skipped_frames(video);
		EXPECT_EQ(skipped > 0, c.loses_frames);
		{
			std::lock_guard<std::mutex> lock(sink.mutex);
			int64_t previous = -1;
			for (const encoder_packet &p : sink.packets) {
				EXPECT_GT(p.pts, previous);
				previous = p.pts;
				EXPECT_EQ(p.data[8],
					  (uint8_t)(16 + p.pts)); // luma and chroma of the frame's own picture
				EXPECT_EQ(p.data[9], (uint8_t)(100 + p.pts));
			}
			// The last frame offered has to be encoded, not skipped: pts 14 after a stall of 12,
			// pts 82 after one of 80.
			EXPECT_EQ(sink.packets.back().pts, c.stalled + 2);
		}

		zoz_encoder_stop(enc, Sink::callback, &sink);
		zoz_encoder_release(enc);
		// The next case needs a new output whose skip count starts at zero. Clearing the pointer
		// keeps TearDown() from closing this one again.
		video_output_close(video);
		video = nullptr;
	}
}

TEST_F(EncoderTest, FrameRateDivisorKeepsEveryNthFrameOnAScaledTimebase)
{
	open_video();
	zoz_encoder_t *enc = make_video();
	ASSERT_TRUE(zoz_encoder_set_frame_rate_divisor(enc, 2));
	EXPECT_FALSE(zoz_encoder_set_frame_rate_divisor(enc, 0));
	Sink sink;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	EXPECT_FALSE(zoz_encoder_set_frame_rate_divisor(enc, 3)); // active

	uint64_t base = os_gettime_ns();
	// Uses push_frame() directly, because push_frames() would wait 300 ms for each odd frame the
	// divisor drops.
	for (int n = 0; n < 6; n++)
		push_frame(base + (uint64_t)n * kFrameNs, (uint8_t)(16 + n));
	ASSERT_TRUE(sink.wait_for(3));
	ASSERT_TRUE(wait([&] { return encoded_count() == 3; }));
	{
		std::lock_guard<std::mutex> lock(sink.mutex);
		for (size_t i = 0; i < 3; i++) {
			EXPECT_EQ(sink.packets[i].pts, (int64_t)i);
			// One tick is now 2/30 s, so pts 1 is the moment of source frame 2. Numbering stays
			// consecutive although every other frame is dropped.
			EXPECT_EQ(sink.packets[i].timebase_num, 2);
			EXPECT_EQ(sink.packets[i].data[8], (uint8_t)(16 + 2 * i)); // frames 0, 2, 4
		}
	}
	zoz_encoder_stop(enc, Sink::callback, &sink);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, ScaledSizeAndPreferredFormatShapeTheFramesTheTypeReceives)
{
	open_video();
	zoz_encoder_t *enc = make_video();
	zoz_encoder_set_scaled_size(enc, 8, 8);
	zoz_encoder_set_preferred_video_format(enc, VIDEO_FORMAT_NV12);
	EXPECT_TRUE(zoz_encoder_scaling_enabled(enc));
	EXPECT_EQ(zoz_encoder_get_width(enc), 8u);

	Sink sink;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	{
		std::lock_guard<std::mutex> lock(fake.mutex);
		EXPECT_EQ(fake.video_info.width, 8u);
		EXPECT_EQ(fake.video_info.height, 8u);
		EXPECT_EQ(fake.video_info.format, VIDEO_FORMAT_NV12);
	}
	// Setters are refused while running.
	zoz_encoder_set_scaled_size(enc, 4, 4);
	EXPECT_EQ(zoz_encoder_get_width(enc), 8u);

	push_frame(os_gettime_ns(), 100, 60, 200);
	ASSERT_TRUE(sink.wait_for(1));
	{
		// NV12 interleaves U and V in the second plane.
		std::lock_guard<std::mutex> lock(sink.mutex);
		EXPECT_NEAR(sink.packets[0].data[9], 60, 2);
		// In I420 this byte would be a second U sample near 60; a value near 200 proves the planes
		// really are interleaved. The margin of 2 allows for rounding in scaling and conversion.
		EXPECT_NEAR(sink.packets[0].data[10], 200, 2);
	}
	zoz_encoder_stop(enc, Sink::callback, &sink);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, ConnectionsShareOneRunAndTheLastStopEndsIt)
{
	open_video();
	zoz_encoder_t *enc = make_video();
	Sink a, b;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &a));
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &b));
	EXPECT_EQ(fake.creates, 1);

	uint64_t base = os_gettime_ns();
	push_frames(base, {0}, 1);
	ASSERT_TRUE(a.wait_for(1));
	ASSERT_TRUE(b.wait_for(1));

	zoz_encoder_stop(enc, Sink::callback, &a);
	EXPECT_TRUE(zoz_encoder_active(enc));
	// Expects 2 because the encode from the first push is still counted.
	push_frames(base, {1}, 2);
	ASSERT_TRUE(b.wait_for(2));
	EXPECT_EQ(a.size(), 1u); // never called after its stop returned

	zoz_encoder_stop(enc, Sink::callback, &b);
	EXPECT_FALSE(zoz_encoder_active(enc));
	EXPECT_EQ(fake.destroys, 1);

	// A new run starts from pts 0 again.
	Sink c;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &c));
	// Ten frames ahead of now keeps this timestamp later than the frames already pushed, the last
	// of which lay 33 ms after `base`. Expects 3 because the count spans both runs.
	push_frames(os_gettime_ns() + 10 * kFrameNs, {0}, 3);
	ASSERT_TRUE(c.wait_for(1));
	EXPECT_EQ(c.pts(0), 0);
	zoz_encoder_stop(enc, Sink::callback, &c);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, StartFailsCleanlyWithoutMediaOrWhenTheTypeRefuses)
{
	zoz_encoder_t *enc = zoz_video_encoder_create("fake_video", "v", nullptr, nullptr);
	Sink sink;
	EXPECT_FALSE(zoz_encoder_start(enc, Sink::callback, &sink)); // no video set (engine video not reset)
	EXPECT_FALSE(zoz_encoder_active(enc));

	open_video();
	zoz_encoder_set_video(enc, video);
	fake.fail_create = true;
	EXPECT_FALSE(zoz_encoder_start(enc, Sink::callback, &sink));
	EXPECT_FALSE(zoz_encoder_active(enc));
	fake.fail_create = false;
	// The same callback and sink must be accepted now, so the failed starts may not have left the
	// pair registered as a connection.
	EXPECT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	zoz_encoder_stop(enc, Sink::callback, &sink);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, StoppingFromInsideThePacketCallbackDoesNotHang)
{
	open_video();
	zoz_encoder_t *enc = make_video();
	Sink sink;
	std::atomic<bool> stopped{false};
	sink.on_packet = [&](Sink *s) {
		// Runs on the encoder's own delivering thread, so a stop that waited for that thread would
		// never return. The exchange makes sure the stop is issued once.
		if (!stopped.exchange(true))
			zoz_encoder_stop(enc, Sink::callback, s);
	};
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &sink));
	push_frame(os_gettime_ns(), 20);
	// `stopped` is set before the stop call has done its work, so the test also waits for the
	// encoder to become inactive.
	ASSERT_TRUE(wait([&] { return stopped.load() && !zoz_encoder_active(enc); }));

	// The run finished on its own thread; the encoder can start again.
	sink.on_packet = nullptr;
	Sink again;
	ASSERT_TRUE(zoz_encoder_start(enc, Sink::callback, &again));
	push_frame(os_gettime_ns(), 21);
	ASSERT_TRUE(again.wait_for(1));
	zoz_encoder_stop(enc, Sink::callback, &again);
	// Still one packet: the second run must not deliver to the connection that ended.
	EXPECT_EQ(sink.size(), 1u);
	zoz_encoder_release(enc);
}

TEST_F(EncoderTest, GroupMembersWaitForEachOtherAndShareTheirStart)
{
	open_video();
	zoz_encoder_t *full = make_video("full");
	zoz_encoder_t *half = make_video("half");
	zoz_encoder_t *outsider = make_video("outsider");
	ASSERT_TRUE(zoz_encoder_set_frame_rate_divisor(half, 2));

	zoz_encoder_group_t *group = zoz_encoder_group_create();
	ASSERT_TRUE(zoz_encoder_group_add(group, full));
	ASSERT_TRUE(zoz_encoder_group_add(group, half));
	EXPECT_FALSE(zoz_encoder_group_add(group, full)); // already in a group

	Sink a, b, keep;
	ASSERT_TRUE(zoz_encoder_start(outsider, Sink::callback, &keep)); // keeps the video consumed
	ASSERT_TRUE(zoz_encoder_start(full, Sink::callback, &a));
	uint64_t base = os_gettime_ns();
	// The one encode awaited here is the outsider's; `full` has started too but its group is still
	// waiting for `half`.
	push_frames(base, {0}, 1);
	EXPECT_EQ(a.size(), 0u); // the group is not complete yet

	ASSERT_TRUE(zoz_encoder_start(half, Sink::callback, &b));
	for (int n = 1; n <= 4; n++)
		push_frame(base + (uint64_t)n * kFrameNs, (uint8_t)(16 + n));
	ASSERT_TRUE(a.wait_for(4));
	ASSERT_TRUE(b.wait_for(2));
	{
		std::lock_guard<std::mutex> la(a.mutex), lb(b.mutex);
		// Both count from frame 1, the first frame the complete group saw.
		EXPECT_EQ(a.packets[0].pts, 0);
		EXPECT_EQ(b.packets[0].pts, 0);
		EXPECT_EQ(a.times[0].cts, b.times[0].cts);
		// `full` takes frames 1, 2, 3, 4 as pts 0 to 3 and `half` takes frames 1 and 3 as pts 0
		// and 1. The second packet of `half` is therefore the same frame as the third of `full`.
		EXPECT_EQ(b.times[1].cts, a.times[2].cts);
		EXPECT_EQ(b.packets[1].pts * 2, a.packets[2].pts);
	}
	EXPECT_FALSE(zoz_encoder_group_remove(group, full)); // active

	zoz_encoder_stop(full, Sink::callback, &a);
	zoz_encoder_stop(half, Sink::callback, &b);
	zoz_encoder_stop(outsider, Sink::callback, &keep);
	EXPECT_TRUE(zoz_encoder_group_remove(group, half));
	zoz_encoder_group_destroy(group);
	// Destroying the group freed the members from it: they can join a new one.
	zoz_encoder_group_t *second = zoz_encoder_group_create();
	EXPECT_TRUE(zoz_encoder_group_add(second, full));
	zoz_encoder_group_destroy(second);

	zoz_encoder_release(full);
	zoz_encoder_release(half);
	zoz_encoder_release(outsider);
}

// Audio whose sample values tell their frame index (modulo kPeriod) since `audio_base`.
constexpr int kPeriod = 997;
// Set before the audio output opens and left alone while it runs, since ramp_input() reads it from
// the audio thread.
uint64_t audio_base;

// Produces one block ending at clock_ts. Each sample depends only on its time, so the test can
// work out what any output sample should be without tracking calls.
bool ramp_input(void *, uint64_t clock_ts, uint64_t *out_ts, audio_output_data *mixes)
{
	uint64_t start = clock_ts - audio_frames_to_ns(kRate, AUDIO_OUTPUT_FRAMES);
	*out_ts = start;
	// Nanoseconds to samples, rounded to nearest: one second after audio_base gives frame 48000,
	// and 48000 % 997 = 144, so the value is 144 / 997. `start` must not lie before audio_base, or
	// the unsigned difference wraps.
	uint64_t first = ((start - audio_base) * kRate + 500000000ULL) / 1000000000ULL;
	for (size_t ch = 0; ch < 2; ch++) {
		for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
			mixes[0].data[ch][i] = (float)((first + i) % kPeriod) / (float)kPeriod;
	}
	return true;
}

// Inverse of the ramp. Adding 0.5 absorbs float error: 144 / 997 scales back to about 144.0 and
// truncates to 144 rather than risking 143.
int frame_index_of(float value)
{
	return (int)(value * kPeriod + 0.5f);
}

TEST_F(EncoderTest, PairedAudioStartsAtTheVideosFirstFrame)
{
	// One second in the past, so the first blocks, which begin before the current time, still lie
	// after the base.
	audio_base = os_gettime_ns() - 1000000000ULL;
	audio_output_info ai = {};
	ai.name = "encoder test audio";
	ai.samples_per_sec = kRate;
	ai.format = AUDIO_FORMAT_FLOAT_PLANAR;
	ai.speakers = SPEAKERS_STEREO;
	ai.input_callback = ramp_input;
	ASSERT_EQ(audio_output_open(&audio, &ai), AUDIO_OUTPUT_SUCCESS);
	open_video();

	zoz_encoder_t *v = make_video();
	zoz_encoder_t *a = zoz_audio_encoder_create("fake_audio", "a", nullptr, 0, nullptr);
	zoz_encoder_set_audio(a, audio);
	zoz_encoder_set_paired_video(a, v);

	Sink vs, as;
	// Audio starts first on purpose: it has to hold its packets until the paired video delivers a
	// frame.
	ASSERT_TRUE(zoz_encoder_start(a, Sink::callback, &as));
	ASSERT_TRUE(zoz_encoder_start(v, Sink::callback, &vs));
	// Audio that arrived before the video's first frame never comes out.
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(as.size(), 0u);

	// 20 ms back, so the start falls inside audio that has already arrived and the encoder must
	// trim to an exact sample.
	uint64_t first_video = os_gettime_ns() - 20000000ULL; // inside audio already buffered
	push_frames(first_video, {0}, 1);
	// 8 * 256 = 2048 samples, about 43 ms and just over two periods of the ramp.
	constexpr size_t kPackets = 8;
	ASSERT_TRUE(as.wait_for(kPackets));

	int32_t num = 0, den = 0;
	ASSERT_TRUE(zoz_encoder_get_timebase(a, &num, &den));
	EXPECT_EQ(den, (int32_t)kRate);
	{
		std::lock_guard<std::mutex> lock(as.mutex);
		// Exactly the video's timestamp, not that of the audio block containing it.
		EXPECT_EQ(as.times[0].cts, first_video);
		std::vector<float> samples;
		for (size_t i = 0; i < kPackets; i++) {
			// Packets follow each other without gaps, in samples.
			EXPECT_EQ(as.packets[i].pts, (int64_t)(i * kAudioFrameSize));
			EXPECT_TRUE(as.packets[i].keyframe);
			EXPECT_EQ(as.packets[i].type, ZOZ_ENCODER_AUDIO);
			const float *p = reinterpret_cast<const float *>(as.packets[i].data);
			samples.insert(samples.end(), p, p + kAudioFrameSize);
		}
		// Sample i of the output is the input's sample at the video's first frame plus i. When the audio
		// thread skipped ahead (a loaded machine), the missing audio is silence and the ramp resumes in line.
		uint64_t want = ((first_video - audio_base) * kRate + 500000000ULL) / 1000000000ULL;
		size_t checked = 0;
		for (size_t i = 0; i < samples.size(); i++) {
			int expect = (int)((want + i) % kPeriod);
			int got = frame_index_of(samples[i]);
			int diff = std::abs(got - expect);
			// Distance around the ramp's wrap: expecting 996 and getting 0 differs by 996 one way
			// but 1 the other, so it matches. Two samples of slack cover rounding between
			// timestamps and sample positions.
			bool matches = std::min(diff, kPeriod - diff) <= 2;
			// Zero is silence but also the ramp's own value at index 0, so it is skipped only
			// where the ramp does not expect it.
			if (samples[i] == 0.0f && !matches)
				continue;
			EXPECT_TRUE(matches) << "sample " << i << ": want " << expect << ", got " << got;
			// Once out of line the rest would fail too; one message is enough.
			if (!matches)
				break;
			checked++;
		}
		// Without this an output of pure silence would pass, as each sample would be skipped.
		EXPECT_GT(checked, 0u);
	}

	zoz_encoder_stop(a, Sink::callback, &as);
	zoz_encoder_stop(v, Sink::callback, &vs);
	zoz_encoder_release(a);
	zoz_encoder_release(v);
}

} // namespace

namespace {

// A plain consumer of the raw video: records each I420 frame's first bytes and whether its planes are flat while
// the frame is being delivered.
struct RawWatcher {
	std::mutex mutex;
	// Has to describe the delivered frames before the watcher is connected, because callback()
	// passes it to planes_uniform().
	video_scale_info info = {};
	std::vector<uint64_t> ts;
	std::vector<std::vector<uint8_t>> values; // y, u, v, planes flat
	std::vector<const uint8_t *> addresses;

	// Inspects the planes during delivery, while the frame is still valid, and stores only bytes
	// and the address for later comparison.
	static void callback(void *param, video_data *frame)
	{
		auto *w = static_cast<RawWatcher *>(param);
		std::lock_guard<std::mutex> lock(w->mutex);
		w->ts.push_back(frame->timestamp);
		w->values.push_back({frame->data[0][0], frame->data[1][0], frame->data[2][0],
				     (uint8_t)planes_uniform(w->info, frame->data, frame->linesize)});
		w->addresses.push_back(frame->data[0]);
	}
};

TEST_F(EncoderTest, TheLastConsumerTakesTheDeliveredFrameAndEveryConsumerSeesEachFramesOwnPicture)
{
	// Frames of distinct flat colours (some delivered several times) go to encoders and a plain consumer while the
	// encoders are held, so the output's ring comes round again while they still queue earlier frames. The last
	// consumer of a frame's last delivery is given the very buffer the producer wrote (no copy); the others copy.
	struct Case {
		const char *label;
		int encoders;
		int watcher_at; // the plain consumer's place among the connections, -1 for none
		// How many times the output delivers each pushed frame.
		int count;
		uint32_t cx, cy;
	};
	const Case cases[] = {
		{"one encoder", 1, -1, 1, 16, 16},
		{"one encoder, mapped frames", 1, -1, 1, 1024, 768},
		{"encoder, then a plain consumer", 1, 1, 1, 16, 16},
		{"plain consumer, then an encoder", 1, 0, 1, 16, 16},
		{"two encoders", 2, -1, 1, 16, 16},
		{"repeated frames, one encoder", 1, -1, 3, 16, 16},
		{"repeated frames, encoder, plain consumer, encoder", 2, 1, 3, 16, 16},
	};
	constexpr int kFrames = 12; // more than the output's ring holds

	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		fake.reset();
		open_video(VIDEO_FORMAT_I420, c.cx, c.cy);
		RawWatcher watcher;
		watcher.info = {VIDEO_FORMAT_I420, c.cx, c.cy, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
		std::vector<zoz_encoder_t *> encoders;
		std::vector<std::unique_ptr<Sink>> sinks;
		std::vector<bool> last_connection; // per encoder
		// The comparison adds 1 when a plain consumer takes part, so `at` runs over all
		// connections in the order they are made.
		const int connections = c.encoders + (c.watcher_at >= 0);
		for (int at = 0; at < connections; at++) {
			if (at == c.watcher_at) {
				ASSERT_TRUE(video_output_connect(video, nullptr, RawWatcher::callback, &watcher));
				continue;
			}
			std::string name = "v" + std::to_string(at);
			encoders.push_back(make_video(name.c_str()));
			sinks.push_back(std::make_unique<Sink>());
			// Only the encoder connected last may be handed the original buffer, so its place is
			// noted for the address check.
			last_connection.push_back(at == connections - 1);
			ASSERT_TRUE(zoz_encoder_start(encoders.back(), Sink::callback, sinks.back().get()));
		}
		{
			std::lock_guard<std::mutex> lock(fake.mutex);
			fake.hold = true;
		}

		const uint64_t base = os_gettime_ns();
		// A frame delivered `count` times fills that many frame slots, so the next one starts
		// after them. With 3 deliveries, 12 frames cover 36 slots and their pts do not overlap.
		const uint64_t step = (uint64_t)c.count * kFrameNs;
		std::vector<const uint8_t *> written;
		// Luma rises from 16, U from 100, and V falls from 200, so no two frames share a colour
		// and a stale plane can be told from the right one.
		for (int k = 0; k < kFrames; k++)
			written.push_back(push_frame(base + (uint64_t)k * step, (uint8_t)(16 + k), (uint8_t)(100 + k),
						     (uint8_t)(200 - k), c.count));
		{
			std::lock_guard<std::mutex> lock(fake.mutex);
			fake.hold = false;
		}
		fake.cond.notify_all();

		const size_t deliveries = (size_t)kFrames * (size_t)c.count;
		for (size_t e = 0; e < encoders.size(); e++) {
			SCOPED_TRACE("encoder " + std::to_string(e));
			Sink &sink = *sinks[e];
			ASSERT_TRUE(sink.wait_for(deliveries));
			std::lock_guard<std::mutex> lock(sink.mutex);
			ASSERT_EQ(sink.packets.size(), deliveries);
			for (const encoder_packet &p : sink.packets) {
				SCOPED_TRACE("pts " + std::to_string(p.pts));
				// Maps a pts back to its pushed frame: with 3 deliveries, pts 7 is frame 2 (7 /
				// 3), second delivery (7 % 3 = 1), and pts 8 is its last.
				const int k = (int)(p.pts / c.count);
				const bool last_delivery = p.pts % c.count == c.count - 1;
				EXPECT_EQ(p.data[8], (uint8_t)(16 + k));
				EXPECT_EQ(p.data[9], (uint8_t)(100 + k));
				EXPECT_EQ(p.data[11], 1);
				const uint8_t *address;
				std::memcpy(&address, p.data + 12, sizeof(address));
				// Checks both directions: the last encoder must get the producer's buffer on the
				// final delivery, and in all other cases the address must differ, since a later
				// delivery or consumer still needs the original.
				EXPECT_EQ(address == written[(size_t)k], last_connection[e] && last_delivery);
			}
		}
		if (c.watcher_at >= 0) {
			std::lock_guard<std::mutex> lock(watcher.mutex);
			ASSERT_EQ(watcher.ts.size(), deliveries);
			for (size_t i = 0; i < deliveries; i++) {
				// Division floors, so the repeats of a frame, less than one step after its first
				// delivery, map to the same k.
				const size_t k = (size_t)((watcher.ts[i] - base) / step);
				EXPECT_EQ(watcher.values[i],
					  (std::vector<uint8_t>{(uint8_t)(16 + k), (uint8_t)(100 + k),
								(uint8_t)(200 - k), 1}))
					<< "delivery " << i;
				// A plain consumer is shown the output's own buffer wherever it sits among the
				// connections.
				EXPECT_EQ(watcher.addresses[i], written[k]);
			}
			// The watcher belongs to this iteration, so it has to be disconnected before it goes
			// out of scope.
			video_output_disconnect(video, RawWatcher::callback, &watcher);
		}

		for (size_t e = 0; e < encoders.size(); e++) {
			zoz_encoder_stop(encoders[e], Sink::callback, sinks[e].get());
			zoz_encoder_release(encoders[e]);
		}
		video_output_close(video);
		video = nullptr;
	}
}

void count_frame(void *param, video_data *)
{
	(*static_cast<std::atomic<int> *>(param))++;
}

// A consumer that offers a frame of its own for each one it is given.
struct Taker {
	// Borrowed from the test; used inside the callback to exchange frames and to connect the late
	// consumer.
	video_t *video = nullptr;
	video_scale_info own = {};
	std::atomic<int> *connect_after = nullptr; // connects a counting consumer once it took or was refused a frame
	std::mutex mutex;
	std::condition_variable cond;
	std::vector<int> results; // 1: exchanged and given the delivered buffer, 0: refused, -1: wrong outcome

	static void callback(void *param, video_data *data)
	{
		auto *t = static_cast<Taker *>(param);
		video_frame frame;
		// Stays -1 if the frame cannot be allocated, so that counts as a failure rather than a
		// refusal.
		int result = -1;
		if (video_frame_init(&frame, t->own.format, t->own.width, t->own.height)) {
			// A copy of the descriptor, pointers included: a refused exchange must leave the
			// offered frame exactly as it was.
			const video_frame before = frame;
			if (video_output_exchange_frame(t->video, data, &frame))
				result = frame.data[0] == data->data[0] ? 1 : -1;
			else
				result = std::memcmp(&frame, &before, sizeof(frame)) == 0 ? 0 : -1;
			// Frees whatever `frame` holds now. After an exchange that is the buffer taken from
			// the output, while the one offered here stays behind with the output.
			video_frame_free(&frame);
		}
		if (t->connect_after)
			video_output_connect(t->video, nullptr, count_frame, t->connect_after);
		{
			std::lock_guard<std::mutex> lock(t->mutex);
			t->results.push_back(result);
		}
		t->cond.notify_all();
	}
};

TEST(VideoExchange, OnlyTheLastConsumerOfTheOutputsOwnFrameInItsLayoutMayTakeIt)
{
	// A consumer connected by the taker from its callback gets the frame too unless the taker took it.
	struct Case {
		const char *label;
		video_scale_info output;
		video_scale_info input;  // the producer's frames; format NONE: the output's own
		video_scale_info wanted; // the taker's connection; format NONE: the output's frames as they are
		video_scale_info own;    // the frame the taker offers
		bool followed;           // another consumer connected after the taker
		int expect;
	};
	// The zeroed format equals VIDEO_FORMAT_NONE, which the cases use for "the output's own".
	const video_scale_info none = {};
	const video_scale_info i420 = {VIDEO_FORMAT_I420, 16, 16, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
	const video_scale_info nv12 = {VIDEO_FORMAT_NV12, 16, 16, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
	// Same row length as `bgra` but 18 rows instead of 16, so a check that compared only line
	// sizes would wrongly allow the swap.
	const video_scale_info bgra_taller = {VIDEO_FORMAT_BGRA, 16, 18, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	const video_scale_info i420_small = {VIDEO_FORMAT_I420, 8, 8, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
	const video_scale_info bgra = {VIDEO_FORMAT_BGRA, 16, 16, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	const video_scale_info bgra_large = {VIDEO_FORMAT_BGRA, 32, 32, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	const Case cases[] = {
		{"the output's own frame", i420, none, none, i420, false, 1},
		{"a later consumer still needs it", i420, none, none, i420, true, 0},
		{"same rows, more of them", bgra, none, none, bgra_taller, false, 0},
		{"another format", i420, none, none, nv12, false, 0},
		{"scaled for the connection", i420, none, i420_small, i420_small, false, 0},
		{"converted by the producer into the ring", i420, bgra, none, i420, false, 1},
		{"converted on the output's thread", i420, bgra_large, none, i420, false, 0},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		video_output_info info = {};
		info.name = "exchange test";
		info.format = c.output.format;
		info.fps_num = kFps;
		info.fps_den = 1;
		info.width = c.output.width;
		info.height = c.output.height;
		info.colorspace = c.output.colorspace;
		info.range = c.output.range;
		video_t *video = nullptr;
		if (c.input.format == VIDEO_FORMAT_NONE)
			ASSERT_EQ(video_output_open(&video, &info), VIDEO_OUTPUT_SUCCESS);
		else
			ASSERT_EQ(video_output_open_with_input(&video, &info, &c.input, VIDEO_SCALE_BILINEAR),
				  VIDEO_OUTPUT_SUCCESS);

		Taker taker;
		taker.video = video;
		taker.own = c.own;
		std::atomic<int> late{0}, follower{0};
		taker.connect_after = &late;
		ASSERT_TRUE(video_output_connect(video, c.wanted.format == VIDEO_FORMAT_NONE ? nullptr : &c.wanted,
						 Taker::callback, &taker));
		if (c.followed) {
			ASSERT_TRUE(video_output_connect(video, nullptr, count_frame, &follower));
		}

		// Without a separate input layout the producer writes in the output's own format and size.
		const video_scale_info &produced = c.input.format == VIDEO_FORMAT_NONE ? c.output : c.input;
		video_frame frame;
		ASSERT_TRUE(video_frame_init(&frame, produced.format, produced.width, produced.height));
		// One delivery of one frame, so the counters below can end only at 0 or 1 per consumer.
		// The pixels are left unset because the test looks at buffer addresses alone.
		EXPECT_TRUE(video_output_write_frame(video, &frame, 1, 1000));
		{
			std::unique_lock<std::mutex> lock(taker.mutex);
			ASSERT_TRUE(taker.cond.wait_for(lock, std::chrono::seconds(10),
							[&] { return !taker.results.empty(); }));
			EXPECT_EQ(taker.results, std::vector<int>{c.expect});
		}
		// The taker records its result before later consumers are served, so the counters are read
		// only after the output has stopped.
		video_output_stop(video); // the delivery is over
		// The consumer connected from inside the callback sees the frame when the exchange was
		// refused, and not once the taker has taken it away.
		EXPECT_EQ(late.load(), c.expect ? 0 : 1);
		EXPECT_EQ(follower.load(), c.followed ? 1 : 0);
		video_frame_free(&frame);
		video_output_close(video);
	}
}

} // namespace
