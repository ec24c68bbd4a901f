// The real encoders ("zoz_x264", "ffmpeg_aac", "ffmpeg_opus") fed by the running engine; their packets are
// decoded back with libavcodec.

#include "test-plugin-engine.hpp"

#include "zoz-encoder.h"
#include "core/encoder-internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Packets {
	std::mutex mutex;
	std::condition_variable cond;
	std::vector<encoder_packet> list; // each holds a data reference

	~Packets()
	{
		for (auto &p : list)
			zoz_encoder_packet_release(&p);
	}

	static void callback(void *param, encoder_packet *packet, encoder_packet_time *)
	{
		auto *self = static_cast<Packets *>(param);
		{
			std::lock_guard<std::mutex> lock(self->mutex);
			encoder_packet copy;
			zoz_encoder_packet_ref(&copy, packet);
			self->list.push_back(copy);
		}
		self->cond.notify_all();
	}

	bool wait_for(size_t count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cond.wait_for(lock, std::chrono::seconds(20), [&] { return list.size() >= count; });
	}
};

// Runs `encoder` until it produced `count` packets; returns them (their data referenced) and the extra data.
struct EncodeRun {
	Packets packets;
	std::vector<uint8_t> extra;
};

void run_encoder(zoz_encoder_t *encoder, size_t count, EncodeRun &run)
{
	ASSERT_TRUE(zoz_encoder_start(encoder, Packets::callback, &run.packets));
	uint8_t *extra = nullptr;
	size_t size = 0;
	if (zoz_encoder_get_extra_data(encoder, &extra, &size))
		run.extra.assign(extra, extra + size);
	bool got = run.packets.wait_for(count);
	zoz_encoder_stop(encoder, Packets::callback, &run.packets);
	ASSERT_TRUE(got) << "only " << run.packets.list.size() << " packets";
}

zoz_encoder_t *video_encoder(const std::string &json)
{
	zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
	EXPECT_NE(settings, nullptr) << json;
	zoz_encoder_t *encoder = zoz_video_encoder_create("zoz_x264", "test_x264", settings, nullptr);
	zoz_data_release(settings);
	EXPECT_NE(encoder, nullptr);
	return encoder;
}

bool starts_with_start_code(const uint8_t *data, size_t size)
{
	return (size > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) ||
	       (size > 3 && data[0] == 0 && data[1] == 0 && data[2] == 1);
}

// NAL unit types of an Annex-B buffer, in order.
std::vector<int> nal_types(const uint8_t *data, size_t size)
{
	std::vector<int> types;
	for (size_t i = 0; i + 3 < size; i++) {
		if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
			types.push_back(data[i + 3] & 0x1f);
			i += 2;
		}
	}
	return types;
}

struct Decoded {
	int frames = 0;
	int width = 0, height = 0;
	int samples = 0;
	uint8_t y = 0, u = 0, v = 0; // centre of the last picture
};

// Decodes every packet with libavcodec's decoder for `codec`, feeding `extra` as its header.
Decoded decode(AVCodecID codec, const std::vector<uint8_t> &extra, const std::vector<encoder_packet> &packets,
	       int sample_rate = 0, int channels = 0)
{
	Decoded out;
	const AVCodec *decoder = avcodec_find_decoder(codec);
	EXPECT_NE(decoder, nullptr);
	if (!decoder)
		return out;
	AVCodecContext *ctx = avcodec_alloc_context3(decoder);
	if (!extra.empty()) {
		ctx->extradata = static_cast<uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
		std::memcpy(ctx->extradata, extra.data(), extra.size());
		ctx->extradata_size = (int)extra.size();
	}
	if (sample_rate) {
		ctx->sample_rate = sample_rate;
		av_channel_layout_default(&ctx->ch_layout, channels);
	}
	EXPECT_GE(avcodec_open2(ctx, decoder, nullptr), 0);
	AVPacket *pkt = av_packet_alloc();
	AVFrame *frame = av_frame_alloc();

	auto drain = [&] {
		while (avcodec_receive_frame(ctx, frame) == 0) {
			out.frames++;
			out.samples += frame->nb_samples;
			if (frame->width) {
				out.width = frame->width;
				out.height = frame->height;
				int cx = frame->width / 2, cy = frame->height / 2;
				out.y = frame->data[0][cy * frame->linesize[0] + cx];
				out.u = frame->data[1][(cy / 2) * frame->linesize[1] + cx / 2];
				out.v = frame->data[2][(cy / 2) * frame->linesize[2] + cx / 2];
			}
			av_frame_unref(frame);
		}
	};
	for (const encoder_packet &p : packets) {
		std::vector<uint8_t> buf(p.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
		std::memcpy(buf.data(), p.data, p.size);
		pkt->data = buf.data();
		pkt->size = (int)p.size;
		pkt->pts = p.pts;
		pkt->dts = p.dts;
		EXPECT_GE(avcodec_send_packet(ctx, pkt), 0);
		drain();
	}
	avcodec_send_packet(ctx, nullptr);
	drain();
	av_frame_free(&frame);
	av_packet_free(&pkt);
	avcodec_free_context(&ctx);
	return out;
}

class EncodersModule : public ::testing::Test {
protected:
	void SetUp() override
	{
		plugengine::start_engine("unix:/nonexistent/tavix-plugin-test-no-sound-server",
					 "/tmp/tavix-plugin-tests", {"image-source", "zoz-x264", "zoz-ffmpeg"}, 48000);
	}

	void TearDown() override
	{
		zoz_set_output_source(0, nullptr);
		if (canvas)
			zoz_source_release(canvas);
		plugengine::stop_engine();
	}

	// Fills the canvas with one colour (0xAABBGGRR).
	void paint_canvas(uint32_t abgr)
	{
		canvas = plugengine::create_source("color_source",
						   "{\"color\": " + std::to_string(abgr) +
							   ", \"width\": " + std::to_string(plugengine::kCanvasCx) +
							   ", \"height\": " + std::to_string(plugengine::kCanvasCy) +
							   "}",
						   "canvas colour");
		zoz_set_output_source(0, canvas);
	}

	zoz_source_t *canvas = nullptr;
};

TEST_F(EncodersModule, RegisteredTypesReportTheirCodecsAndSettingKeys)
{
	struct Row {
		const char *id;
		zoz_encoder_type type;
		const char *codec;
		std::vector<const char *> keys;
	};
	const Row rows[] = {
		{"zoz_x264",
		 ZOZ_ENCODER_VIDEO,
		 "h264",
		 {"rate_control", "bitrate", "use_bufsize", "buffer_size", "crf", "keyint_sec", "preset", "profile",
		  "tune", "x264opts"}},
		{"ffmpeg_aac", ZOZ_ENCODER_AUDIO, "aac", {"bitrate", "samplerate"}},
		{"ffmpeg_opus", ZOZ_ENCODER_AUDIO, "opus", {"bitrate", "samplerate"}},
	};
	for (const Row &row : rows) {
		EXPECT_EQ(zoz_get_encoder_type(row.id), row.type) << row.id;
		EXPECT_STREQ(zoz_get_encoder_codec(row.id), row.codec) << row.id;
		EXPECT_NE(zoz_encoder_get_display_name(row.id), nullptr) << row.id;
		zoz_properties_t *props = zoz_get_encoder_properties(row.id);
		ASSERT_NE(props, nullptr) << row.id;
		for (const char *key : row.keys)
			EXPECT_NE(zoz_properties_get(props, key), nullptr) << row.id << " " << key;
		zoz_properties_destroy(props);
	}

	zoz_properties_t *props = zoz_get_encoder_properties("zoz_x264");
	zoz_property_t *rc = zoz_properties_get(props, "rate_control");
	std::vector<std::string> modes;
	for (size_t i = 0; i < zoz_property_list_item_count(rc); i++)
		modes.push_back(zoz_property_list_item_string(rc, i));
	EXPECT_EQ(modes, (std::vector<std::string>{"CBR", "ABR", "VBR", "CRF"}));
	zoz_properties_destroy(props);

	zoz_data_t *defaults = zoz_encoder_defaults("zoz_x264");
	EXPECT_STREQ(zoz_data_get_string(defaults, "rate_control"), "CBR");
	EXPECT_STREQ(zoz_data_get_string(defaults, "preset"), "veryfast");
	zoz_data_release(defaults);
}

TEST_F(EncodersModule, AacBitratesFollowTheSampleRate)
{
	// Stereo AAC-LC carries at most 6 bits per sample per channel: 96 kb/s at 8 kHz.
	struct Row {
		int rate;
		int highest_enabled;
	};
	for (Row row : {Row{8000, 96}, Row{48000, 512}}) {
		zoz_properties_t *props = zoz_get_encoder_properties("ffmpeg_aac");
		zoz_data_t *defaults = zoz_encoder_defaults("ffmpeg_aac");
		zoz_data_set_int(defaults, "samplerate", row.rate);
		zoz_property_modified(zoz_properties_get(props, "samplerate"), defaults);

		zoz_property_t *list = zoz_properties_get(props, "bitrate");
		ASSERT_EQ(zoz_property_list_format(list), ZOZ_COMBO_FORMAT_INT);
		int highest = 0;
		for (size_t i = 0; i < zoz_property_list_item_count(list); i++) {
			if (!zoz_property_list_item_disabled(list, i))
				highest = std::max(highest, (int)zoz_property_list_item_int(list, i));
		}
		EXPECT_EQ(highest, row.highest_enabled) << row.rate;
		zoz_data_release(defaults);
		zoz_properties_destroy(props);
	}
}

TEST_F(EncodersModule, X264PacketsDecodeToTheCanvasWithKeyframesAtTheInterval)
{
	paint_canvas(0xFF0000FF); // red
	zoz_encoder_t *encoder = video_encoder("{\"bitrate\": 400, \"rate_control\": \"CBR\", \"keyint_sec\": 1, "
					       "\"preset\": \"ultrafast\", \"tune\": \"zerolatency\"}");
	EncodeRun run;
	run_encoder(encoder, 35, run);

	// SPS and PPS in the header, Annex-B everywhere.
	ASSERT_TRUE(starts_with_start_code(run.extra.data(), run.extra.size()));
	std::vector<int> header = nal_types(run.extra.data(), run.extra.size());
	EXPECT_NE(std::find(header.begin(), header.end(), 7), header.end());
	EXPECT_NE(std::find(header.begin(), header.end(), 8), header.end());

	const auto &packets = run.packets.list;
	ASSERT_TRUE(packets[0].keyframe);
	EXPECT_EQ(packets[0].pts, 0);
	for (size_t i = 0; i < packets.size(); i++) {
		const encoder_packet &p = packets[i];
		EXPECT_TRUE(starts_with_start_code(p.data, p.size)) << i;
		EXPECT_EQ(p.dts, p.pts) << i; // zerolatency has no B-frames
		EXPECT_EQ(p.timebase_num, 1);
		EXPECT_EQ(p.timebase_den, 30);
		if (i) {
			EXPECT_GT(p.pts, packets[i - 1].pts);
		}
		// A keyframe every 30 frames (1 s at 30 fps; counted in frames encoded, as a loaded machine may skip
		// a render); a static picture brings no scene cuts.
		EXPECT_EQ(p.keyframe, i % 30 == 0) << "packet " << i << ", pts " << p.pts;
		std::vector<int> nals = nal_types(p.data, p.size);
		EXPECT_EQ(p.keyframe, std::find(nals.begin(), nals.end(), 5) != nals.end()) << "pts " << p.pts;
	}
	EXPECT_EQ(zoz_encoder_get_encoded_frames(encoder), (uint32_t)packets.size());

	Decoded d = decode(AV_CODEC_ID_H264, run.extra, packets);
	EXPECT_EQ(d.frames, (int)packets.size());
	EXPECT_EQ(d.width, (int)plugengine::kCanvasCx);
	EXPECT_EQ(d.height, (int)plugengine::kCanvasCy);
	// Red in limited-range BT.709.
	EXPECT_NEAR(d.y, 63, 6);
	EXPECT_NEAR(d.u, 102, 8);
	EXPECT_NEAR(d.v, 240, 8);
	zoz_encoder_release(encoder);
}

TEST_F(EncodersModule, X264OptionsReachLibx264UnlessTheyTryToSmuggleMore)
{
	paint_canvas(0xFF00FF00);
	struct Row {
		const char *what;
		const char *options;
		bool b_frames;
	};
	const Row rows[] = {
		{"pairs are applied", "bframes=2 b-adapt=0", true},
		{"a ':' inside a value is refused", "ref=1:bframes=2", false},
	};
	for (const Row &row : rows) {
		zoz_encoder_t *encoder = video_encoder(std::string("{\"preset\": \"ultrafast\", \"x264opts\": \"") +
						       row.options + "\"}");
		EncodeRun run;
		run_encoder(encoder, 12, run);
		bool reordered = false;
		const auto &packets = run.packets.list;
		for (size_t i = 0; i < packets.size(); i++) {
			reordered |= packets[i].pts != packets[i].dts;
			if (i) {
				EXPECT_GT(packets[i].dts, packets[i - 1].dts) << row.what; // dts stays monotonic
			}
		}
		EXPECT_EQ(reordered, row.b_frames) << row.what;
		zoz_encoder_release(encoder);
	}
}

// The preset decides the B-frames; the profile, the tune or the options can still turn them off. With them, dts
// runs ahead of pts, only forward, and every frame still decodes.
TEST_F(EncodersModule, X264KeepsThePresetsBFramesUnlessASettingTurnsThemOff)
{
	paint_canvas(0xFF00FFFF);
	struct Row {
		const char *what;
		const char *settings;
		bool b_frames;
	};
	const Row rows[] = {
		{"the preset's own", R"("preset": "veryfast")", true},
		{"baseline has none", R"("preset": "veryfast", "profile": "baseline")", false},
		{"zerolatency has none", R"("preset": "veryfast", "tune": "zerolatency")", false},
		{"the options turn them off", R"("preset": "veryfast", "x264opts": "bframes=0")", false},
		{"a preset without them", R"("preset": "ultrafast")", false},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		zoz_encoder_t *encoder =
			video_encoder(std::string(R"({"bitrate": 400, "keyint_sec": 1, )") + row.settings + "}");
		EncodeRun run;
		run_encoder(encoder, 40, run);
		const auto &packets = run.packets.list;
		ASSERT_TRUE(packets[0].keyframe);
		bool reordered = false;
		std::set<int64_t> pts;
		for (size_t i = 0; i < packets.size(); i++) {
			const encoder_packet &p = packets[i];
			reordered |= p.pts != p.dts;
			EXPECT_LE(p.dts, p.pts) << i;
			EXPECT_TRUE(pts.insert(p.pts).second) << "pts " << p.pts << " twice";
			if (i) {
				EXPECT_GT(p.dts, packets[i - 1].dts) << i;
			}
		}
		EXPECT_EQ(reordered, row.b_frames);
		Decoded d = decode(AV_CODEC_ID_H264, run.extra, packets);
		EXPECT_EQ(d.frames, (int)packets.size());
		zoz_encoder_release(encoder);
	}
}

// Frames fed from an output of the test's own, each carrying its number in blocks of luma (and its complement, so a
// picture mixed from two frames shows): with B-frames and the bitrate lowered midway, every picture decoded back is
// the frame that was sent for its pts, although the output refills its frames as soon as the encoder returns them.
TEST_F(EncodersModule, X264EncodesThePictureSentForEachFrame)
{
	constexpr uint32_t kCx = 128, kCy = 64, kBits = 8, kFrames = 150;
	video_output_info info{};
	info.name = "x264-readback";
	info.format = VIDEO_FORMAT_NV12;
	info.fps_num = 30;
	info.fps_den = 1;
	info.width = kCx;
	info.height = kCy;
	info.colorspace = VIDEO_CS_709;
	info.range = VIDEO_RANGE_PARTIAL;
	video_t *video = nullptr;
	ASSERT_EQ(video_output_open(&video, &info), VIDEO_OUTPUT_SUCCESS);

	zoz_encoder_t *encoder = video_encoder(R"({"bitrate": 2500, "rate_control": "CBR", "dyn_bitrate": true,
		"keyint_sec": 2, "preset": "veryfast"})");
	zoz_encoder_set_video(encoder, video);
	Packets packets;
	std::vector<uint8_t> extra;
	ASSERT_TRUE(zoz_encoder_start(encoder, Packets::callback, &packets));
	uint8_t *extra_data = nullptr;
	size_t extra_size = 0;
	if (zoz_encoder_get_extra_data(encoder, &extra_data, &extra_size))
		extra.assign(extra_data, extra_data + extra_size);

	// Bit b of the number: block b of the top row white when set, the bottom row holds the complement.
	auto paint = [&](video_frame &f, uint32_t number) {
		for (uint32_t y = 0; y < kCy; y++)
			for (uint32_t x = 0; x < kCx; x++) {
				bool bit = (number >> (x / 16)) & 1;
				bool top = y < kCy / 2;
				f.data[0][y * f.linesize[0] + x] = top == bit ? 235 : 16;
			}
		for (uint32_t y = 0; y < kCy / 2; y++)
			memset(f.data[1] + y * f.linesize[1], 128, kCx);
	};
	video_frame frame{};
	ASSERT_TRUE(video_frame_init(&frame, VIDEO_FORMAT_NV12, kCx, kCy));
	const uint64_t start = 1000000000ULL, frame_ns = 1000000000ULL / 30;
	for (uint32_t n = 0; n < kFrames; n++) {
		if (n == kFrames / 2) {
			zoz_data_t *lower = zoz_data_create();
			zoz_data_set_int(lower, "bitrate", 600);
			zoz_encoder_update(encoder, lower);
			zoz_data_release(lower);
		}
		paint(frame, n);
		// Kept a little ahead of the packets, so that the encoder's queue does not overflow and drop frames.
		{
			std::unique_lock<std::mutex> lock(packets.mutex);
			packets.cond.wait_for(lock, std::chrono::milliseconds(200),
					      [&] { return packets.list.size() + 20 >= n; });
		}
		// The output takes a frame once the encoder took the one before.
		bool written = false;
		for (int tries = 0; tries < 5000 && !written; tries++) {
			written = video_output_write_frame(video, &frame, 1, start + n * frame_ns);
			if (!written)
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		ASSERT_TRUE(written) << "frame " << n;
	}
	video_frame_free(&frame);
	// Every frame taken is encoded and the codec's delayed packets come out.
	ASSERT_TRUE(zoz_encoder_begin_drain(encoder, Packets::callback, &packets));
	zoz_encoder_wait_drained(encoder);
	zoz_encoder_stop(encoder, Packets::callback, &packets);

	const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
	ASSERT_NE(decoder, nullptr);
	AVCodecContext *ctx = avcodec_alloc_context3(decoder);
	ctx->extradata = static_cast<uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
	memcpy(ctx->extradata, extra.data(), extra.size());
	ctx->extradata_size = (int)extra.size();
	ASSERT_GE(avcodec_open2(ctx, decoder, nullptr), 0);
	AVPacket *pkt = av_packet_alloc();
	AVFrame *out = av_frame_alloc();
	bool reordered = false;
	int decoded = 0, mismatched = 0;
	int64_t last_pts = -1;
	std::string first_mismatch;
	auto block_luma = [&](uint32_t bx, uint32_t top) {
		int sum = 0;
		for (uint32_t y = 4; y < 12; y++)
			for (uint32_t x = 4; x < 12; x++)
				sum += out->data[0][(top + y) * out->linesize[0] + bx * 16 + x];
		return sum / 64;
	};
	auto drain = [&] {
		while (avcodec_receive_frame(ctx, out) == 0) {
			decoded++;
			uint32_t number = 0;
			bool clean = true;
			for (uint32_t b = 0; b < kBits; b++) {
				bool bit = block_luma(b, 8) > 128;
				bool complement = block_luma(b, kCy / 2 + 8) > 128;
				clean &= bit != complement;
				number |= (uint32_t)bit << b;
			}
			last_pts = std::max<int64_t>(last_pts, out->pts);
			// pts counts frames from the first one sent
			if (!clean || (int64_t)number != out->pts) {
				if (!mismatched++)
					first_mismatch =
						"pts " + std::to_string(out->pts) + " shows " +
						(clean ? "frame " + std::to_string(number) : "a mixed picture");
			}
			av_frame_unref(out);
		}
	};
	{
		std::lock_guard<std::mutex> lock(packets.mutex);
		for (const encoder_packet &p : packets.list) {
			reordered |= p.pts != p.dts;
			std::vector<uint8_t> buf(p.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
			memcpy(buf.data(), p.data, p.size);
			pkt->data = buf.data();
			pkt->size = (int)p.size;
			pkt->pts = p.pts;
			pkt->dts = p.dts;
			EXPECT_GE(avcodec_send_packet(ctx, pkt), 0);
			drain();
		}
	}
	avcodec_send_packet(ctx, nullptr);
	drain();
	av_frame_free(&out);
	av_packet_free(&pkt);
	avcodec_free_context(&ctx);

	EXPECT_TRUE(reordered); // the preset's B-frames were on
	EXPECT_EQ(decoded, (int)packets.list.size());
	EXPECT_GE(decoded, 40);
	EXPECT_GT(last_pts, (int64_t)kFrames / 2); // frames after the change were among them
	EXPECT_EQ(mismatched, 0) << first_mismatch;
	zoz_encoder_release(encoder);
	video_output_close(video);
}

TEST_F(EncodersModule, AudioEncodersMakeContinuousDecodablePackets)
{
	struct Row {
		const char *id;
		AVCodecID codec;
		size_t frame_size;
	};
	const Row rows[] = {{"ffmpeg_aac", AV_CODEC_ID_AAC, 1024}, {"ffmpeg_opus", AV_CODEC_ID_OPUS, 960}};
	for (const Row &row : rows) {
		zoz_data_t *settings = zoz_data_create_from_json("{\"bitrate\": 128}");
		zoz_encoder_t *encoder = zoz_audio_encoder_create(row.id, "test_audio", settings, 0, nullptr);
		zoz_data_release(settings);
		ASSERT_NE(encoder, nullptr) << row.id;

		EncodeRun run;
		run_encoder(encoder, 10, run);
		EXPECT_FALSE(run.extra.empty()) << row.id;
		const auto &packets = run.packets.list;
		for (size_t i = 0; i < packets.size(); i++) {
			EXPECT_EQ(packets[i].pts, (int64_t)(i * row.frame_size)) << row.id;
			EXPECT_EQ(packets[i].timebase_den, 48000) << row.id;
			EXPECT_EQ(packets[i].type, ZOZ_ENCODER_AUDIO);
		}
		Decoded d = decode(row.codec, run.extra, packets, 48000, 2);
		EXPECT_EQ(d.frames, (int)packets.size()) << row.id;
		// The Opus decoder drops the pre-skip its header announces (OpusHead bytes 10-11, little endian).
		int pre_skip = 0;
		if (row.codec == AV_CODEC_ID_OPUS && run.extra.size() >= 12)
			pre_skip = run.extra[10] | (run.extra[11] << 8);
		EXPECT_EQ(d.samples, (int)(packets.size() * row.frame_size) - pre_skip) << row.id;
		zoz_encoder_release(encoder);
	}
}

} // namespace
