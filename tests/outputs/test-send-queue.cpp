// The stream output's send queue under congestion: which video it drops, and that a track that lost a frame
// others depend on resumes only at a keyframe.

#include <gtest/gtest.h>

#include "send-queue.h"

#include <string>
#include <vector>

namespace {

constexpr int64_t kFrameUsec = 33333;
constexpr int64_t kLow = 700000;
constexpr int64_t kHigh = 900000;

// One packet in a compact notation: 'K' keyframe, 'P' reference frame (HIGH), 'B' disposable frame, 'A' audio.
encoder_packet make_packet(char kind, int64_t dts_usec, size_t track = 0)
{
	encoder_packet p = {};
	p.data = zoz_encoder_packet_data_alloc(16);
	p.size = 16;
	p.dts_usec = dts_usec;
	p.track_idx = track;
	p.type = kind == 'A' ? ZOZ_ENCODER_AUDIO : ZOZ_ENCODER_VIDEO;
	p.keyframe = kind == 'K';
	p.priority = kind == 'K' ? ZOZ_NAL_PRIORITY_HIGHEST
				 : (kind == 'P' ? ZOZ_NAL_PRIORITY_HIGH : ZOZ_NAL_PRIORITY_DISPOSABLE);
	return p;
}

void drain(send_queue &q, std::string &out)
{
	encoder_packet p;
	while (send_queue_pop(&q, &p)) {
		out += p.type == ZOZ_ENCODER_AUDIO
			       ? 'A'
			       : (p.keyframe ? 'K' : (p.priority == ZOZ_NAL_PRIORITY_HIGH ? 'P' : 'B'));
		zoz_encoder_packet_release(&p);
	}
}

// Pushes the video frames of `pattern` one frame time apart (audio shares the next frame's time; '|' is the send
// thread catching up and taking everything queued) and returns every packet the send thread took, in order.
std::string run(const std::string &pattern, int *dropped, bool encoder_sets_priorities = true)
{
	send_queue q;
	send_queue_init(&q, kLow, kHigh);
	std::string sent;
	int64_t t = 0;
	for (char c : pattern) {
		if (c == '|') {
			drain(q, sent);
			continue;
		}
		encoder_packet p = make_packet(c, t);
		if (!encoder_sets_priorities)
			p.priority = 0;
		send_queue_push(&q, &p);
		if (c != 'A')
			t += kFrameUsec;
	}
	drain(q, sent);
	*dropped = q.dropped_frames;
	send_queue_free(&q);
	return sent;
}

TEST(SendQueue, DropsVideoByPriorityAndResumesAtKeyframes)
{
	struct Case {
		const char *what;
		std::string pushed;
		std::string left;
		int dropped;
		bool priorities = true;
	} cases[] = {
		// 20 frames span 0.63 s: under both thresholds, nothing goes.
		{"short queue", "K" + std::string(19, 'P'), "K" + std::string(19, 'P'), 0},
		// 24 frames of P/B reach 0.73 s: disposable frames go first, references stay.
		{"disposable first", "K" + std::string(11, 'P') + "BPBPBPBPBPBP", "K" + std::string(11, 'P') + "PPPPPP",
		 6},
		// 30 frames of P exceed 0.9 s: every non-keyframe goes, and frames after the drop wait for a keyframe
		// even once the queue emptied.
		{"references after the high mark", "K" + std::string(29, 'P') + "P|PKP", "KKP", 31},
		// Audio is never dropped, even when the video around it is.
		{"audio kept", "KA" + std::string(28, 'P') + "AP", "KAA", 29},
		// An encoder without priorities: any dropped frame makes the track wait for the next keyframe.
		{"no priorities", "K" + std::string(11, 'P') + "BPBPBPBPBPBPBPBPBP" + "PK", "KK", 30, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		int dropped = 0;
		EXPECT_EQ(run(c.pushed, &dropped, c.priorities), c.left);
		EXPECT_EQ(dropped, c.dropped);
	}
}

TEST(SendQueue, CongestionFollowsTheQueuedSpan)
{
	send_queue q;
	send_queue_init(&q, kLow, kHigh);
	EXPECT_EQ(send_queue_congestion(&q), 0.0f);
	encoder_packet p = make_packet('K', 0);
	send_queue_push(&q, &p);
	p = make_packet('P', kHigh / 2);
	send_queue_push(&q, &p);
	EXPECT_NEAR(send_queue_congestion(&q), 0.5f, 0.01f);
	// A second track's frames interleave; the span covers all queued video.
	p = make_packet('K', kHigh * 3 / 4, 1);
	send_queue_push(&q, &p);
	EXPECT_NEAR(send_queue_congestion(&q), 0.75f, 0.01f);
	EXPECT_EQ(q.dropped_frames, 0);
	send_queue_free(&q);
}

} // namespace
