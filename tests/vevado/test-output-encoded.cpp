/* Encoded outputs: interleaving across tracks, stream delay, pause and packet callbacks, with test encoders
 * that make one packet per frame or audio block. */

#include "output-test-util.h"
#include "util/platform.h"

#include <algorithm>
#include <cstring>

using namespace outtest;

namespace {

using Names = std::vector<std::string>;

constexpr size_t kAudioFrames = 1024;
constexpr int64_t kKeyframeInterval = 5;

struct EncInstance {
	uint8_t byte = 0;
};

const char *enc_name(void *)
{
	return "Output test encoder";
}

void *enc_create(zoz_data_t *, zoz_encoder_t *)
{
	return new EncInstance;
}

void enc_destroy(void *data)
{
	delete static_cast<EncInstance *>(data);
}

bool video_encode(void *data, encoder_frame *frame, encoder_packet *packet, bool *received)
{
	auto *instance = static_cast<EncInstance *>(data);
	packet->data = &instance->byte;
	packet->size = 1;
	packet->pts = packet->dts = frame->pts;
	packet->keyframe = frame->pts % kKeyframeInterval == 0;
	*received = true;
	return true;
}

bool audio_encode(void *data, encoder_frame *frame, encoder_packet *packet, bool *received)
{
	auto *instance = static_cast<EncInstance *>(data);
	packet->data = &instance->byte;
	packet->size = 1;
	packet->pts = packet->dts = frame->pts;
	packet->keyframe = true;
	*received = true;
	return true;
}

size_t audio_frame_size(void *)
{
	return kAudioFrames;
}

void register_encoders()
{
	zoz_encoder_info video = {};
	video.id = "outtest_h264";
	video.type = ZOZ_ENCODER_VIDEO;
	video.codec = "h264";
	video.get_name = enc_name;
	video.create = enc_create;
	video.destroy = enc_destroy;
	video.encode = video_encode;
	zoz_register_encoder(&video);

	zoz_encoder_info hevc = video;
	hevc.id = "outtest_hevc";
	hevc.codec = "hevc";
	zoz_register_encoder(&hevc);

	zoz_encoder_info audio = {};
	audio.id = "outtest_aac";
	audio.type = ZOZ_ENCODER_AUDIO;
	audio.codec = "aac";
	audio.get_name = enc_name;
	audio.create = enc_create;
	audio.destroy = enc_destroy;
	audio.encode = audio_encode;
	audio.get_frame_size = audio_frame_size;
	zoz_register_encoder(&audio);
}

/* What the encoded test output received. */
struct Received {
	encoder_packet packet; /* data not kept */
	uint64_t received_ns;
};

struct Sink {
	std::mutex mutex;
	std::vector<Received> packets;

	size_t count(enum zoz_encoder_type type)
	{
		std::lock_guard<std::mutex> lock(mutex);
		size_t n = 0;
		for (auto &r : packets)
			n += r.packet.type == type;
		return n;
	}

	std::vector<Received> copy()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return packets;
	}
};

Sink &sink()
{
	static Sink s;
	return s;
}

struct EncodedOutput {
	zoz_output_t *output;
};

void *encoded_create(zoz_data_t *, zoz_output_t *output)
{
	return new EncodedOutput{output};
}

void encoded_destroy(void *data)
{
	delete static_cast<EncodedOutput *>(data);
}

bool encoded_start(void *data)
{
	return zoz_output_begin_data_capture(static_cast<EncodedOutput *>(data)->output);
}

void encoded_stop(void *data, uint64_t)
{
	zoz_output_end_data_capture(static_cast<EncodedOutput *>(data)->output);
}

/* When set, the output reports a dropped connection once after this many video packets. */
std::atomic<size_t> drop_after_video{0};

void encoded_packet(void *data, encoder_packet *packet)
{
	Received r{*packet, os_gettime_ns()};
	r.packet.data = nullptr;
	size_t video = 0;
	{
		std::lock_guard<std::mutex> lock(sink().mutex);
		sink().packets.push_back(r);
		for (auto &p : sink().packets)
			video += p.packet.type == ZOZ_ENCODER_VIDEO;
	}
	size_t drop = drop_after_video.load();
	if (drop && packet->type == ZOZ_ENCODER_VIDEO && video == drop) {
		drop_after_video = 0;
		zoz_output_signal_stop(static_cast<EncodedOutput *>(data)->output, ZOZ_OUTPUT_DISCONNECTED);
	}
}

void register_encoded_output()
{
	zoz_output_info info = {};
	info.id = "outtest_encoded";
	info.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK | ZOZ_OUTPUT_CAN_PAUSE;
	info.get_name = raw_name;
	info.create = encoded_create;
	info.destroy = encoded_destroy;
	info.start = encoded_start;
	info.stop = encoded_stop;
	info.encoded_packet = encoded_packet;
	info.encoded_video_codecs = "h264";
	info.encoded_audio_codecs = "aac";
	zoz_register_output(&info);
}

/* An engine with the encoded output, one video and two audio encoders attached to it. */
struct EncodedOutputTest : OutputEngine {
	zoz_output_t *output = nullptr;
	zoz_encoder_t *video = nullptr;
	zoz_encoder_t *audio[2] = {};

	void SetUp() override
	{
		OutputEngine::SetUp();
		register_encoders();
		register_encoded_output();
		{
			std::lock_guard<std::mutex> lock(sink().mutex);
			sink().packets.clear();
		}
		drop_after_video = 0;
		output = zoz_output_create("outtest_encoded", "encoded", nullptr, nullptr);
		ASSERT_NE(output, nullptr);
		video = zoz_video_encoder_create("outtest_h264", "test video", nullptr, nullptr);
		ASSERT_NE(video, nullptr);
		zoz_encoder_set_video(video, zoz_get_video());
		zoz_output_set_video_encoder(output, video);
		for (size_t i = 0; i < 2; i++) {
			audio[i] = zoz_audio_encoder_create("outtest_aac", "test audio", nullptr, i, nullptr);
			ASSERT_NE(audio[i], nullptr);
			zoz_encoder_set_audio(audio[i], zoz_get_audio());
			zoz_output_set_audio_encoder(output, audio[i], i);
		}
	}

	void TearDown() override
	{
		zoz_output_release(output);
		zoz_encoder_release(video);
		for (auto *a : audio)
			zoz_encoder_release(a);
		OutputEngine::TearDown();
	}

	bool wait_video_packets(size_t n)
	{
		return wait_until([&] { return sink().count(ZOZ_ENCODER_VIDEO) >= n; });
	}
};

} // namespace

TEST_F(EncodedOutputTest, InterleavesEveryTrackInTimeOrder)
{
	SignalLog log;
	log.attach(output);
	ASSERT_TRUE(zoz_output_start(output));
	ASSERT_TRUE(log.wait_for("start"));
	ASSERT_TRUE(wait_video_packets(20));
	ASSERT_TRUE(wait_until([] { return sink().count(ZOZ_ENCODER_AUDIO) >= 10; }));
	zoz_output_stop(output);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);

	std::vector<Received> packets = sink().copy();
	ASSERT_FALSE(packets.empty());
	/* The stream opens with a decodable picture at time zero. */
	EXPECT_EQ(packets[0].packet.type, ZOZ_ENCODER_VIDEO);
	EXPECT_TRUE(packets[0].packet.keyframe);
	EXPECT_EQ(packets[0].packet.dts, 0);

	bool seen_video = false, seen_audio[2] = {false, false};
	int64_t first_video_sys = packets[0].packet.sys_dts_usec;
	int64_t last_dts_video = -1, last_dts_audio[2] = {-1, -1};
	for (size_t i = 0; i < packets.size(); i++) {
		const encoder_packet &p = packets[i].packet;
		SCOPED_TRACE(i);
		if (i > 0) {
			EXPECT_GE(p.sys_dts_usec, packets[i - 1].packet.sys_dts_usec);
		}
		EXPECT_GE(p.dts, 0);
		if (p.type == ZOZ_ENCODER_VIDEO) {
			EXPECT_EQ(p.track_idx, 0u);
			EXPECT_GT(p.dts, last_dts_video);
			last_dts_video = p.dts;
			seen_video = true;
		} else {
			ASSERT_LT(p.track_idx, 2u);
			/* No audio from before the first picture. */
			EXPECT_GE(p.sys_dts_usec, first_video_sys);
			EXPECT_GT(p.dts, last_dts_audio[p.track_idx]);
			last_dts_audio[p.track_idx] = p.dts;
			seen_audio[p.track_idx] = true;
		}
	}
	EXPECT_TRUE(seen_video);
	EXPECT_TRUE(seen_audio[0]);
	EXPECT_TRUE(seen_audio[1]);
	EXPECT_EQ((size_t)zoz_output_get_total_frames(output), sink().count(ZOZ_ENCODER_VIDEO));
}

TEST_F(EncodedOutputTest, StartIsRefusedWithoutUsableEncoders)
{
	zoz_output_t *bare = zoz_output_create("outtest_encoded", "bare", nullptr, nullptr);
	EXPECT_FALSE(zoz_output_start(bare));
	EXPECT_NE(zoz_output_get_last_error(bare), nullptr);

	zoz_encoder_t *hevc = zoz_video_encoder_create("outtest_hevc", "hevc", nullptr, nullptr);
	zoz_encoder_set_video(hevc, zoz_get_video());
	zoz_output_set_video_encoder(bare, hevc);
	zoz_output_set_audio_encoder(bare, audio[0], 0);
	EXPECT_FALSE(zoz_output_start(bare));
	EXPECT_FALSE(zoz_output_active(bare));

	/* Encoders cannot change under a running output. */
	ASSERT_TRUE(zoz_output_start(output));
	zoz_output_set_video_encoder(output, hevc);
	EXPECT_EQ(zoz_output_get_video_encoder(output), video);
	zoz_output_force_stop(output);

	zoz_output_release(bare);
	zoz_encoder_release(hevc);
}

/* Delayed packets reach the type only after the delay; a stop sends what was captured until the stop. */
TEST_F(EncodedOutputTest, StreamDelayHoldsPacketsBack)
{
	zoz_output_set_delay(output, 1, 0);
	SignalLog log;
	std::atomic<uint32_t> delay_at_starting{0};
	std::atomic<uint64_t> stopping_usec{0};
	log.on_signal = [&](const std::string &name) {
		if (name == "starting")
			delay_at_starting = zoz_output_get_active_delay(output);
		if (name == "stopping")
			stopping_usec = os_gettime_ns() / 1000;
	};
	log.attach(output);
	ASSERT_TRUE(zoz_output_start(output));
	ASSERT_TRUE(wait_video_packets(5));
	EXPECT_EQ(delay_at_starting.load(), 1u);
	EXPECT_EQ(zoz_output_get_active_delay(output), 1u);

	zoz_output_stop(output);
	ASSERT_TRUE(log.wait_for("deactivate"));
	EXPECT_EQ(log.names(), (Names{"starting", "activate", "start", "stopping", "stop", "deactivate"}));

	std::vector<Received> packets = sink().copy();
	size_t after_stop_request = 0;
	for (const Received &r : packets) {
		/* Held at least the delay since it was made... */
		EXPECT_GE((int64_t)(r.received_ns / 1000) - r.packet.sys_dts_usec, 1000000);
		/* ...and nothing captured after the stop. */
		EXPECT_LE(r.packet.sys_dts_usec, (int64_t)stopping_usec.load());
		after_stop_request += r.received_ns / 1000 > stopping_usec.load();
	}
	/* What the delay held at the stop was still sent. */
	EXPECT_GT(after_stop_request, 0u);
	EXPECT_EQ(zoz_output_get_active_delay(output), 0u);
}

TEST_F(EncodedOutputTest, PauseCutsTheGapAndResumesOnAKeyframe)
{
	SignalLog log;
	log.attach(output);
	ASSERT_TRUE(zoz_output_start(output));
	ASSERT_TRUE(wait_video_packets(8));
	ASSERT_TRUE(zoz_output_pause(output, true));
	size_t before = sink().count(ZOZ_ENCODER_VIDEO);
	uint64_t paused_at = os_gettime_ns();
	ASSERT_TRUE(wait_until([&] { return os_gettime_ns() - paused_at > 300000000ULL; }));
	ASSERT_TRUE(zoz_output_pause(output, false));
	ASSERT_TRUE(wait_video_packets(before + 8));
	zoz_output_stop(output);
	ASSERT_TRUE(log.wait_for("deactivate"));

	std::vector<Received> packets = sink().copy();
	std::vector<encoder_packet> video;
	for (auto &r : packets)
		if (r.packet.type == ZOZ_ENCODER_VIDEO)
			video.push_back(r.packet);
	/* Find the gap: the first frame after the pause. */
	size_t resumed = 0;
	int64_t frame = 0;
	for (size_t i = 1; i < video.size(); i++) {
		int64_t step = video[i].sys_dts_usec - video[i - 1].sys_dts_usec;
		if (step > 200000) {
			resumed = i;
			break;
		}
		frame = std::max(frame, step);
	}
	ASSERT_GT(resumed, 0u) << "no pause seen";
	EXPECT_TRUE(video[resumed].keyframe);
	/* Timestamps run on as if the pause had not happened (within a couple of frames). */
	int64_t dts_step_usec = (video[resumed].dts - video[resumed - 1].dts) * video[resumed].timebase_num * 1000000 /
				video[resumed].timebase_den;
	EXPECT_LE(dts_step_usec, 3 * frame);
	EXPECT_GT(dts_step_usec, 0);
}

/* A dropped connection with a preserved delay keeps the stream going (the encoders never stop); without
 * the delay the next connection starts a fresh stream at time zero. */
TEST_F(EncodedOutputTest, ReconnectKeepsOrRestartsTheStream)
{
	for (bool preserve : {true, false}) {
		SCOPED_TRACE(preserve ? "preserved delay" : "no delay");
		{
			std::lock_guard<std::mutex> lock(sink().mutex);
			sink().packets.clear();
		}
		zoz_output_set_delay(output, preserve ? 1 : 0, preserve ? ZOZ_OUTPUT_DELAY_PRESERVE : 0);
		zoz_output_set_reconnect_settings(output, 3, 0);
		drop_after_video = 6;
		SignalLog log;
		log.attach(output);
		ASSERT_TRUE(zoz_output_start(output));
		ASSERT_TRUE(log.wait_for("reconnect_success"));
		ASSERT_TRUE(wait_video_packets(14));
		zoz_output_stop(output);
		ASSERT_TRUE(log.wait_for("deactivate"));
		log.detach();
		EXPECT_EQ(log.count("start"), 1u);
		EXPECT_EQ(log.count("reconnect"), 1u);
		EXPECT_EQ(log.first("stop").code, ZOZ_OUTPUT_SUCCESS);

		std::vector<encoder_packet> video;
		for (auto &r : sink().copy())
			if (r.packet.type == ZOZ_ENCODER_VIDEO)
				video.push_back(r.packet);
		ASSERT_GT(video.size(), 7u);
		if (preserve) {
			for (size_t i = 1; i < video.size(); i++)
				EXPECT_GT(video[i].dts, video[i - 1].dts) << i;
		} else {
			/* The seventh picture opens the new connection: a keyframe at zero. */
			EXPECT_EQ(video[6].dts, 0);
			EXPECT_TRUE(video[6].keyframe);
		}
	}
}

namespace {

struct InFlight {
	std::mutex mutex;
	std::condition_variable cond;
	bool entered = false;
	bool release = false;
	std::vector<std::string> order;
	std::atomic<int> calls{0};
	std::atomic<int> pir_missing{0};
};

void blocking_callback(zoz_output_t *, encoder_packet *, encoder_packet_time *time, void *param)
{
	auto *f = static_cast<InFlight *>(param);
	f->calls++;
	if (!time || !time->pir)
		f->pir_missing++;
	std::unique_lock<std::mutex> lock(f->mutex);
	if (f->entered)
		return;
	f->entered = true;
	f->cond.notify_all();
	f->cond.wait_for(lock, std::chrono::seconds(10), [&] { return f->release; });
	f->order.push_back("callback returned");
}

void self_removing_callback(zoz_output_t *output, encoder_packet *, encoder_packet_time *, void *param)
{
	(*static_cast<std::atomic<int> *>(param))++;
	zoz_output_remove_packet_callback(output, self_removing_callback, param);
}

} // namespace

TEST_F(EncodedOutputTest, RemovingAPacketCallbackWaitsForTheCallInFlight)
{
	InFlight f;
	std::atomic<int> self_calls{0};
	zoz_output_add_packet_callback(output, blocking_callback, &f);
	zoz_output_add_packet_callback(output, self_removing_callback, &self_calls);
	ASSERT_TRUE(zoz_output_start(output));
	{
		std::unique_lock<std::mutex> lock(f.mutex);
		ASSERT_TRUE(f.cond.wait_for(lock, std::chrono::seconds(10), [&] { return f.entered; }));
	}

	std::atomic<bool> removed{false};
	std::thread remover([&] {
		zoz_output_remove_packet_callback(output, blocking_callback, &f);
		removed = true;
		std::lock_guard<std::mutex> lock(f.mutex);
		f.order.push_back("remove returned");
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(removed.load());
	{
		std::lock_guard<std::mutex> lock(f.mutex);
		f.release = true;
		f.cond.notify_all();
	}
	remover.join();
	int calls = f.calls.load();
	size_t seen = sink().count(ZOZ_ENCODER_VIDEO);
	ASSERT_TRUE(wait_video_packets(seen + 3));
	zoz_output_stop(output);

	EXPECT_EQ(f.order, (std::vector<std::string>{"callback returned", "remove returned"}));
	EXPECT_EQ(f.calls.load(), calls); /* never called after removal */
	EXPECT_EQ(f.pir_missing.load(), 0);
	EXPECT_EQ(self_calls.load(), 1);
}
