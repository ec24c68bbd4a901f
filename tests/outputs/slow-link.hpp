#pragma once

// A slow uplink for the stream output tests and the congestion bench: a loopback TCP relay in front of the ingest
// whose read rate can change while it runs, a source of random pixels that keeps x264 busy at any bitrate, and a
// reader that follows the ingest's recording as it grows and notes when each tag arrived.

#include "output-test-fixture.hpp"

#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace outtest {

// ---- a source of changing random pixels (BGRA, the canvas size, kFps) ----

constexpr const char *kNoiseId = "output_test_noise";

struct NoiseSource {
	zoz_source_t *source = nullptr;
	std::atomic<bool> stop{false};
	std::thread thread;

	void run()
	{
		std::vector<uint32_t> pixels((size_t)kCanvasCx * kCanvasCy);
		std::minstd_rand rng(12345);
		const uint64_t start = os_gettime_ns();
		for (auto &p : pixels)
			p = 0xFF000000u | (rng() & 0xFFFFFFu);
		for (uint64_t n = 0; !stop.load(); n++) {
			// A fifth of the pixels change each frame: costly to code, yet never a scene cut that would
			// put keyframes in on its own.
			for (size_t i = 0; i < pixels.size() / 5; i++)
				pixels[rng() % pixels.size()] = 0xFF000000u | (rng() & 0xFFFFFFu);
			zoz_source_frame2 frame = {};
			frame.data[0] = (uint8_t *)pixels.data();
			frame.linesize[0] = kCanvasCx * 4;
			frame.width = kCanvasCx;
			frame.height = kCanvasCy;
			frame.format = VIDEO_FORMAT_BGRA;
			frame.timestamp = start + n * 1000000000ULL / kFps;
			zoz_source_output_video2(source, &frame);
			os_sleepto_ns(start + (n + 1) * 1000000000ULL / kFps);
		}
	}

	static const char *get_name(void *) { return "Output test noise"; }
	static void *create(zoz_data_t *, zoz_source_t *source)
	{
		auto *s = new NoiseSource;
		s->source = source;
		s->thread = std::thread([s] { s->run(); });
		return s;
	}
	static void destroy(void *data)
	{
		auto *s = static_cast<NoiseSource *>(data);
		s->stop = true;
		s->thread.join();
		delete s;
	}
};

// Puts a noise source over the program scene (channel 0); the returned reference is the caller's.
inline zoz_source_t *add_noise_to_program()
{
	static zoz_source_info info = [] {
		zoz_source_info i = {};
		i.id = kNoiseId;
		i.type = ZOZ_SOURCE_TYPE_INPUT;
		i.output_flags = ZOZ_SOURCE_ASYNC_VIDEO;
		i.get_name = NoiseSource::get_name;
		i.create = NoiseSource::create;
		i.destroy = NoiseSource::destroy;
		return i;
	}();
	if (!zoz_source_get_display_name(kNoiseId))
		zoz_register_source(&info);
	zoz_source_t *noise = zoz_source_create(kNoiseId, "output test noise", nullptr, nullptr);
	zoz_source_t *program = zoz_get_output_source(0);
	zoz_scene_t *scene = zoz_scene_from_source(program);
	if (scene && noise)
		zoz_scene_add(scene, noise);
	zoz_source_release(program);
	return noise;
}

// ---- the relay ----

// Relays one client to a loopback port; the client's bytes are read at `rate` bytes a second at most (0: as fast
// as they come). The answers of the server pass unthrottled. Small socket buffers on the relay's side keep the
// throttle close to the client, as on a real slow uplink.
class SlowRelay {
public:
	SlowRelay(int target_port, size_t rate) : target_(target_port), rate_(rate)
	{
		listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
		int small = 8192;
		setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(listen_fd_, (sockaddr *)&addr, sizeof(addr));
		listen(listen_fd_, 4);
		socklen_t len = sizeof(addr);
		getsockname(listen_fd_, (sockaddr *)&addr, &len);
		port_ = ntohs(addr.sin_port);
		thread_ = std::thread([this] { run(); });
	}
	~SlowRelay()
	{
		stop_ = true;
		shutdown(listen_fd_, SHUT_RDWR);
		thread_.join();
		close(listen_fd_);
	}
	SlowRelay(const SlowRelay &) = delete;
	SlowRelay &operator=(const SlowRelay &) = delete;

	int port() const { return port_; }
	std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
	void set_rate(size_t bytes_per_sec) { rate_ = bytes_per_sec; }
	// Connections accepted so far (a reconnect of the output shows as a second one).
	int connections() const { return connections_; }
	uint64_t forwarded() const { return forwarded_; }

private:
	static bool write_all(int fd, const char *p, ssize_t n)
	{
		while (n > 0) {
			ssize_t w = send(fd, p, (size_t)n, MSG_NOSIGNAL);
			if (w <= 0)
				return false;
			p += w;
			n -= w;
		}
		return true;
	}

	static void set_timeout(int fd)
	{
		timeval tv = {0, 100000};
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	}

	void run()
	{
		while (!stop_) {
			int client = accept(listen_fd_, nullptr, nullptr);
			if (client < 0)
				return;
			connections_++;
			serve(client);
		}
	}

	void serve(int client)
	{
		int server = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = htons((uint16_t)target_);
		if (connect(server, (sockaddr *)&addr, sizeof(addr)) != 0) {
			close(client);
			close(server);
			return;
		}
		set_timeout(client);
		set_timeout(server);
		std::atomic<bool> done{false};
		std::thread down([&] {
			char buf[16384];
			while (!stop_ && !done) {
				ssize_t n = recv(server, buf, sizeof(buf), 0);
				if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
					continue;
				if (n <= 0 || !write_all(client, buf, n))
					break;
			}
			done = true;
		});

		// Token bucket refilled every 5 ms; at most 50 ms of credit piles up.
		std::vector<char> buf(65536);
		double credit = 0.0;
		uint64_t last = os_gettime_ns();
		while (!stop_ && !done) {
			size_t rate = rate_;
			uint64_t now = os_gettime_ns();
			size_t want = buf.size();
			if (rate) {
				credit = std::min(credit + (double)rate * (double)(now - last) / 1e9, rate * 0.05);
				last = now;
				if (credit < 1.0) {
					os_sleep_ms(5);
					continue;
				}
				want = std::min(want, (size_t)credit);
			} else {
				last = now;
				credit = 0.0;
			}
			ssize_t n = recv(client, buf.data(), want, 0);
			if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
				continue;
			if (n <= 0 || !write_all(server, buf.data(), n))
				break;
			forwarded_ += (uint64_t)n;
			if (rate)
				credit -= (double)n;
		}
		done = true;
		shutdown(client, SHUT_RDWR);
		shutdown(server, SHUT_RDWR);
		down.join();
		close(client);
		close(server);
	}

	int target_;
	std::atomic<size_t> rate_;
	int listen_fd_ = -1;
	int port_ = 0;
	std::atomic<bool> stop_{false};
	std::atomic<int> connections_{0};
	std::atomic<uint64_t> forwarded_{0};
	std::thread thread_;
};

// ---- following the ingest's recording ----

// One FLV tag of the recording with the time it was seen in the file.
struct ArrivedTag {
	uint8_t type = 0;       // 8 audio, 9 video
	bool keyframe = false;  // video only
	uint32_t timestamp = 0; // ms, as recorded
	size_t size = 0;        // body bytes
	uint64_t seen_ns = 0;   // os_gettime_ns when the whole tag was in the file
};

// Polls a growing FLV file every 10 ms from its own thread and keeps every complete tag with its arrival time.
class FlvFollower {
public:
	explicit FlvFollower(std::string path) : path_(std::move(path))
	{
		thread_ = std::thread([this] { run(); });
	}
	~FlvFollower()
	{
		stop_ = true;
		thread_.join();
	}
	FlvFollower(const FlvFollower &) = delete;
	FlvFollower &operator=(const FlvFollower &) = delete;

	std::vector<ArrivedTag> tags()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return tags_;
	}

private:
	void run()
	{
		std::vector<uint8_t> data;
		size_t pos = 13; // file header and the first PreviousTagSize
		while (!stop_) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			FILE *f = fopen(path_.c_str(), "rb");
			if (!f)
				continue;
			fseek(f, (long)data.size(), SEEK_SET);
			uint8_t buf[65536];
			size_t n;
			while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
				data.insert(data.end(), buf, buf + n);
			fclose(f);
			uint64_t now = os_gettime_ns();
			std::lock_guard<std::mutex> lock(mutex_);
			while (pos + 11 <= data.size()) {
				const uint8_t *h = &data[pos];
				size_t size = (size_t)h[1] << 16 | (size_t)h[2] << 8 | h[3];
				if (pos + 11 + size + 4 > data.size())
					break;
				ArrivedTag t;
				t.type = h[0] & 0x1f;
				t.timestamp = (uint32_t)h[7] << 24 | (uint32_t)h[4] << 16 | (uint32_t)h[5] << 8 | h[6];
				t.keyframe = t.type == 9 && size > 0 && (h[11] >> 4) == 1;
				t.size = size;
				t.seen_ns = now;
				if (t.type == 8 || t.type == 9)
					tags_.push_back(t);
				pos += 11 + size + 4;
			}
		}
	}

	std::string path_;
	std::atomic<bool> stop_{false};
	std::mutex mutex_;
	std::vector<ArrivedTag> tags_;
	std::thread thread_;
};

// Delay added on the way to the ingest: per audio tag, its arrival minus its timestamp, less the smallest such
// value before `baseline_end_ns` (the uncongested path). Pairs of (arrival ns, added delay in seconds).
inline std::vector<std::pair<uint64_t, double>> added_delay(const std::vector<ArrivedTag> &tags,
							    uint64_t baseline_end_ns)
{
	double base = 1e18;
	for (const auto &t : tags)
		if (t.type == 8 && t.seen_ns < baseline_end_ns)
			base = std::min(base, (double)t.seen_ns / 1e9 - t.timestamp / 1000.0);
	std::vector<std::pair<uint64_t, double>> out;
	if (base > 1e17)
		return out;
	for (const auto &t : tags)
		if (t.type == 8)
			out.emplace_back(t.seen_ns, (double)t.seen_ns / 1e9 - t.timestamp / 1000.0 - base);
	return out;
}

} // namespace outtest

namespace outtest {

// One reading of the output's figures.
struct LinkSample {
	uint64_t ns = 0;
	float congestion = 0.0f;
	int dropped = 0;
};

// What a run through the slow link looked like between `from_ns` and `to_ns` (the slow phase), and after it.
struct LinkReport {
	double delay_mean = 0.0;         // added delay at the ingest, seconds, over audio tags arriving in the phase
	double delay_max = 0.0;          // its maximum in the phase
	double delay_at_congestion = -1; // added delay when congestion first reached 0.1 in the phase (-1: never)
	float congestion_max = 0.0f;
	float congestion_mean = 0.0f;
	int congestion_swings = 0;    // falls from >= 0.8 to <= 0.1 in the phase
	int dropped = 0;              // frames dropped in the phase
	double longest_freeze = 0.0;  // longest gap between video timestamps arriving in the phase, seconds
	double frozen_share = 0.0;    // share of the phase covered by gaps above 200 ms
	double video_fps = 0.0;       // video frames arriving per second of stream time in the phase
	int keyframes = 0;            // keyframes arriving in the phase
	double recovery = -1.0;       // seconds after `to_ns` until the added delay first fell under 0.3 s (-1: never)
	double delay_after_max = 0.0; // added delay maximum from 1 s after recovery to `end_ns`
};

inline LinkReport analyse_link(const std::vector<ArrivedTag> &tags, const std::vector<LinkSample> &samples,
			       uint64_t baseline_end_ns, uint64_t from_ns, uint64_t to_ns, uint64_t end_ns)
{
	LinkReport r;
	auto delays = added_delay(tags, baseline_end_ns);
	double sum = 0.0;
	int count = 0;
	for (const auto &[ns, d] : delays) {
		if (ns < from_ns || ns > to_ns)
			continue;
		sum += d;
		count++;
		r.delay_max = std::max(r.delay_max, d);
	}
	r.delay_mean = count ? sum / count : 0.0;

	auto delay_at = [&](uint64_t ns) {
		double d = 0.0;
		for (const auto &[t, v] : delays) {
			if (t > ns)
				break;
			d = v;
		}
		return d;
	};
	double csum = 0.0;
	int ccount = 0, first_dropped = -1, last_dropped = 0;
	bool high = false;
	for (const auto &s : samples) {
		if (s.ns < from_ns || s.ns > to_ns)
			continue;
		if (first_dropped < 0)
			first_dropped = s.dropped;
		last_dropped = s.dropped;
		csum += s.congestion;
		ccount++;
		r.congestion_max = std::max(r.congestion_max, s.congestion);
		if (r.delay_at_congestion < 0 && s.congestion >= 0.1f)
			r.delay_at_congestion = delay_at(s.ns);
		if (s.congestion >= 0.8f)
			high = true;
		else if (high && s.congestion <= 0.1f) {
			r.congestion_swings++;
			high = false;
		}
	}
	r.congestion_mean = ccount ? (float)(csum / ccount) : 0.0f;
	r.dropped = first_dropped < 0 ? 0 : last_dropped - first_dropped;

	uint32_t prev_ts = 0;
	bool have_prev = false;
	uint32_t first_ts = 0, last_ts = 0;
	int frames = 0;
	double frozen = 0.0;
	for (const auto &t : tags) {
		if (t.type != 9 || t.seen_ns < from_ns || t.seen_ns > to_ns)
			continue;
		if (!frames)
			first_ts = t.timestamp;
		last_ts = t.timestamp;
		frames++;
		r.keyframes += t.keyframe;
		if (have_prev && t.timestamp > prev_ts) {
			double gap = (t.timestamp - prev_ts) / 1000.0;
			r.longest_freeze = std::max(r.longest_freeze, gap);
			if (gap > 0.2)
				frozen += gap;
		}
		prev_ts = t.timestamp;
		have_prev = true;
	}
	double span = (last_ts - first_ts) / 1000.0;
	r.video_fps = span > 0 ? frames / span : 0.0;
	r.frozen_share = span > 0 ? frozen / span : 0.0;

	uint64_t calm_since = 0;
	for (const auto &[ns, d] : delays) {
		if (ns > to_ns && ns <= end_ns && d < 0.3) {
			calm_since = ns;
			break;
		}
	}
	if (calm_since)
		r.recovery = (double)(calm_since - to_ns) / 1e9;
	for (const auto &[ns, d] : delays)
		if (calm_since && ns > calm_since + 1000000000ULL && ns <= end_ns)
			r.delay_after_max = std::max(r.delay_after_max, d);
	return r;
}

inline void print_link_report(FILE *f, const LinkReport &r)
{
	fprintf(f, "added_delay_mean_s=%.2f\nadded_delay_max_s=%.2f\ndelay_when_congestion_first_0.1_s=%.2f\n",
		r.delay_mean, r.delay_max, r.delay_at_congestion);
	fprintf(f, "congestion_mean=%.2f\ncongestion_max=%.2f\ncongestion_swings=%d\n", r.congestion_mean,
		r.congestion_max, r.congestion_swings);
	fprintf(f, "dropped_frames=%d\nlongest_freeze_s=%.2f\nfrozen_share=%.2f\nvideo_fps_received=%.1f\n", r.dropped,
		r.longest_freeze, r.frozen_share, r.video_fps);
	fprintf(f, "keyframes_received=%d\nrecovery_s=%.2f\nadded_delay_max_after_recovery_s=%.2f\n", r.keyframes,
		r.recovery, r.delay_after_max);
}

} // namespace outtest
