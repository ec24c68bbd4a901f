#pragma once

#include <future>

/* The shared state of one multitrack set-up: its future becomes ready when the last owner lets the guard go. */
class StartMultitrackVideoStreamingGuard {
public:
	StartMultitrackVideoStreamingGuard() : future(promise.get_future().share()) {}
	StartMultitrackVideoStreamingGuard(const StartMultitrackVideoStreamingGuard &) = delete;
	StartMultitrackVideoStreamingGuard &operator=(const StartMultitrackVideoStreamingGuard &) = delete;
	~StartMultitrackVideoStreamingGuard() { promise.set_value(); }

	/* A copy of the future that becomes ready when the guard is destroyed. */
	std::shared_future<void> GetFuture() const { return future; }

private:
	std::promise<void> promise;
	std::shared_future<void> future;
};
