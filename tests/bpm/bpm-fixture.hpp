#pragma once

/* What the metrics tests share: the engine of the output tests, encoder types that only name a codec (for
 * packets made by the test or by the ffmpeg command line), and an encoded output type that keeps a copy of every
 * packet it is handed, after the packet callbacks ran. */

#include "bpm-reader.hpp"
#include "output-test-fixture.hpp"

#include <outputs/bpm.hpp>

#include <zoz-encoder.h>
#include <zoz-output.h>

#include <mutex>
#include <string>
#include <vector>

namespace bpmtest {

/* One packet as the output type received it. */
struct Captured {
	bpmread::Bytes data;
	enum zoz_encoder_type type;
	bool keyframe;
	size_t track;
	int64_t pts;
};

struct CaptureSink {
	std::mutex mutex;
	std::vector<Captured> packets;

	std::vector<Captured> copy()
	{
		std::lock_guard lock(mutex);
		return packets;
	}
	size_t keyframes()
	{
		std::lock_guard lock(mutex);
		size_t n = 0;
		for (const Captured &c : packets)
			n += c.type == ZOZ_ENCODER_VIDEO && c.keyframe;
		return n;
	}
};

inline CaptureSink &sink()
{
	static CaptureSink s;
	return s;
}

struct CaptureOutput {
	zoz_output_t *output;
};

inline void register_types()
{
	static const char *codecs[][2] = {
		{"bpm_test_h264", "h264"}, {"bpm_test_hevc", "hevc"}, {"bpm_test_av1", "av1"}, {"bpm_test_vp9", "vp9"}};
	for (auto &c : codecs) {
		zoz_encoder_info e = {};
		e.id = c[0];
		e.codec = c[1];
		e.type = ZOZ_ENCODER_VIDEO;
		e.get_name = [](void *) { return "metrics test encoder"; };
		e.create = [](zoz_data_t *, zoz_encoder_t *) -> void * { return new int(0); };
		e.destroy = [](void *data) { delete static_cast<int *>(data); };
		e.encode = [](void *, encoder_frame *, encoder_packet *, bool *) { return false; };
		zoz_register_encoder(&e);
	}

	zoz_output_info o = {};
	o.id = "bpm_test_capture";
	o.flags = ZOZ_OUTPUT_VIDEO | ZOZ_OUTPUT_ENCODED | ZOZ_OUTPUT_MULTI_TRACK_VIDEO;
	o.get_name = [](void *) { return "metrics test capture"; };
	o.create = [](zoz_data_t *, zoz_output_t *output) -> void * { return new CaptureOutput{output}; };
	o.destroy = [](void *data) { delete static_cast<CaptureOutput *>(data); };
	o.start = [](void *data) { return zoz_output_begin_data_capture(static_cast<CaptureOutput *>(data)->output); };
	o.stop = [](void *data, uint64_t) { zoz_output_end_data_capture(static_cast<CaptureOutput *>(data)->output); };
	o.encoded_packet = [](void *, encoder_packet *p) {
		std::lock_guard lock(sink().mutex);
		sink().packets.push_back(
			{bpmread::Bytes(p->data, p->data + p->size), p->type, p->keyframe, p->track_idx, p->pts});
	};
	zoz_register_output(&o);
}

/* A ref-counted packet of `bytes` as outputs receive them; release with zoz_encoder_packet_release. */
inline encoder_packet make_packet(zoz_encoder_t *encoder, const bpmread::Bytes &bytes, bool keyframe = true,
				  int64_t pts = 0, size_t track = 0, zoz_encoder_type type = ZOZ_ENCODER_VIDEO)
{
	encoder_packet plain = {};
	plain.data = const_cast<uint8_t *>(bytes.data());
	plain.size = bytes.size();
	plain.pts = plain.dts = pts;
	plain.timebase_num = 1;
	plain.timebase_den = 30;
	plain.type = type;
	plain.keyframe = keyframe;
	plain.track_idx = track;
	plain.encoder = encoder;
	encoder_packet packet = {};
	zoz_encoder_packet_create_instance(&packet, &plain);
	return packet;
}

/* A timing record whose CTS lies `ageMs` in the past, with the given gaps (0 leaves a time unknown). */
inline encoder_packet_time make_timing(uint64_t ageMs, int64_t ferAfterMs, int64_t fercAfterMs, uint64_t pirAfterMs)
{
	uint64_t cts = os_gettime_ns() - ageMs * 1000000ULL;
	encoder_packet_time t = {};
	t.cts = cts;
	t.fer = ferAfterMs == 0 ? 0 : (uint64_t)((int64_t)cts + ferAfterMs * 1000000LL);
	t.ferc = fercAfterMs == 0 || !t.fer ? 0 : (uint64_t)((int64_t)t.fer + fercAfterMs * 1000000LL);
	t.pir = cts + pirAfterMs * 1000000ULL;
	return t;
}

/* Seconds since the epoch now. */
inline double wall_now()
{
	struct timespec ts = {};
	clock_gettime(CLOCK_REALTIME, &ts);
	return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

} // namespace bpmtest
