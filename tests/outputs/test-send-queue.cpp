// The stream output's send queue under congestion: which video it drops, that what was queued before a cut still
// goes out, and that a track that lost a frame others depend on resumes only at a keyframe.

#include <gtest/gtest.h>

#include "send-queue.h"

#include <string>
#include <vector>

namespace {

constexpr int64_t kFrameUsec = 33333;
constexpr int64_t kLow = 700000;
constexpr int64_t kHigh = 900000;

// One packet in a compact notation: 'K' keyframe, 'P' reference frame (HIGH), 'B' disposable frame, 'A' audio.
encoder_packet make_packet(char kind, int64_t dts_usec, size_t track = 0, size_t size = 16)
{
	encoder_packet p = {};
	p.data = zoz_encoder_packet_data_alloc(size);
	p.size = size;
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
		// Frame 28 takes the queue past 0.9 s: it and the frames after it go until a keyframe (even once the
		// queue emptied), while the 27 frames already queued are still sent.
		{"newest cut after the high mark", "K" + std::string(29, 'P') + "P|PKP",
		 "K" + std::string(27, 'P') + "KP", 4},
		// Audio is never dropped, even when the video around it is.
		{"audio kept", "KA" + std::string(28, 'P') + "AP", "KA" + std::string(27, 'P') + "A", 2},
		// An encoder without priorities: any dropped frame makes the track wait for the next keyframe.
		{"no priorities", "K" + std::string(11, 'P') + "BPBPBPBPBPBPBPBPBP" + "PK",
		 "K" + std::string(27, 'B') + "K", 3, false},
		// Past twice the high mark (only keyframes arrive and the link cannot even carry those) the queued
		// references go too; the frames after the new keyframe depend on it alone and are kept.
		{"queued references past twice the high mark", "K" + std::string(54, 'P') + "K|P", "KKP", 54},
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

// Once the link is known to be slower than the stream, the backlog is the time the queued bytes take to send, even
// when they span little stream time; a frame that would take it past the high mark is cut, the rest stays.
TEST(SendQueue, BacklogCountsTheTimeToSendTheQueuedBytes)
{
	send_queue q;
	send_queue_init(&q, kLow, kHigh);
	q.drain_rate = 100000; // bytes a second
	encoder_packet p = make_packet('K', 0, 0, 50000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	EXPECT_EQ(send_queue_backlog(&q), 500000);
	EXPECT_NEAR(send_queue_congestion(&q), 0.556f, 0.01f);
	p = make_packet('A', kFrameUsec, 0, 10000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	p = make_packet('P', kFrameUsec, 0, 20000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	EXPECT_EQ(send_queue_backlog(&q), 800000);
	// 0.2 s more would make 1.0 s: cut, and the next frame of the group goes too.
	p = make_packet('P', 2 * kFrameUsec, 0, 20000);
	EXPECT_FALSE(send_queue_push(&q, &p));
	p = make_packet('P', 3 * kFrameUsec, 0, 100);
	EXPECT_FALSE(send_queue_push(&q, &p));
	EXPECT_EQ(q.dropped_frames, 2);
	EXPECT_EQ(q.queued_bytes, 80000u);
	EXPECT_NEAR(send_queue_congestion(&q), 0.889f, 0.01f);

	// Caught up (rate unknown again): only the queued span counts, and popping takes the bytes away.
	q.drain_rate = 0;
	EXPECT_EQ(send_queue_backlog(&q), kFrameUsec);
	std::string sent;
	drain(q, sent);
	EXPECT_EQ(sent, "KAP");
	EXPECT_EQ(q.queued_bytes, 0u);
	EXPECT_EQ(send_queue_congestion(&q), 0.0f);

	// Dropping a queued disposable frame can bring the backlog back under the high mark: then nothing is cut.
	q.drain_rate = 100000;
	p = make_packet('K', 10 * kFrameUsec, 0, 50000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	p = make_packet('B', 11 * kFrameUsec, 0, 15000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	p = make_packet('P', 12 * kFrameUsec, 0, 30000);
	EXPECT_TRUE(send_queue_push(&q, &p));
	EXPECT_EQ(q.dropped_frames, 3);
	EXPECT_EQ(send_queue_backlog(&q), 800000);
	drain(q, sent);
	EXPECT_EQ(sent, "KAPKP");
	send_queue_free(&q);
}

} // namespace
