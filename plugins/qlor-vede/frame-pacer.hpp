#pragma once

/* The face-mask worker's pacing: one frame per camera frame interval. After a frame the worker waits only for the
 * next frame's due time, so the work of a frame is part of its interval, not added to it. */

#include <chrono>
#include <optional>

class FramePacer {
public:
	using Clock = std::chrono::steady_clock;

	/* How long to wait after a frame that started at `start` and ended at `now`, for a camera delivering a frame
	 * every `interval`. A frame that ran past the next one's due time makes that one due at once, and the pace
	 * goes on from there. */
	std::chrono::nanoseconds Next(Clock::time_point start, Clock::time_point now, std::chrono::nanoseconds interval)
	{
		/* Due times follow from the previous due time, not from when the wait ended, so a late wake-up does
		 * not push every later frame back. */
		const Clock::time_point next = (due ? *due : start) + interval;
		if (next <= now) {
			due = now;
			return std::chrono::nanoseconds(0);
		}
		due = next;
		return next - now;
	}

private:
	std::optional<Clock::time_point> due;
};
