#pragma once

/* An audio filter that keeps what reaches it: put on a source, it holds the source's sound as the engine takes it
 * in (float, the engine's rate and channels), before any mixing. */

#include <zoz.h>
#include <zoz-audio.h>
#include <zoz-source.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace kit_test {

struct CapturedAudio {
	std::mutex lock;
	std::vector<float> left;
	size_t packets = 0;

	std::vector<float> Left()
	{
		std::lock_guard<std::mutex> guard(lock);
		return left;
	}
	size_t Frames()
	{
		std::lock_guard<std::mutex> guard(lock);
		return left.size();
	}
};

inline zoz_audio_data *CaptureAudio(void *data, zoz_audio_data *audio)
{
	auto *captured = static_cast<CapturedAudio *>(data);
	std::lock_guard<std::mutex> guard(captured->lock);
	const float *left = reinterpret_cast<const float *>(audio->data[0]);
	if (left)
		captured->left.insert(captured->left.end(), left, left + audio->frames);
	captured->packets++;
	return audio;
}

inline void RegisterAudioCapture()
{
	static zoz_source_info info = [] {
		zoz_source_info made = {};
		made.id = "kit_test_audio_capture";
		made.type = ZOZ_SOURCE_TYPE_FILTER;
		made.output_flags = ZOZ_SOURCE_AUDIO;
		made.get_name = [](void *) { return "audio capture"; };
		made.create = [](zoz_data_t *, zoz_source_t *) -> void * { return new CapturedAudio(); };
		made.destroy = [](void *data) { delete static_cast<CapturedAudio *>(data); };
		made.filter_audio = CaptureAudio;
		return made;
	}();
	static bool registered = false;
	if (!registered)
		zoz_register_source(&info);
	registered = true;
}

/* Puts a capture on `source`; the filter (returned through `filter`, to be released) owns the capture. */
inline CapturedAudio *AttachAudioCapture(zoz_source_t *source, zoz_source_t **filter)
{
	RegisterAudioCapture();
	*filter = zoz_source_create_private("kit_test_audio_capture", "audio capture", nullptr);
	zoz_source_filter_add(source, *filter);
	return static_cast<CapturedAudio *>(zoz_obj_get_data(*filter));
}

/* Root mean square of `samples`. */
inline double Rms(const std::vector<float> &samples)
{
	if (samples.empty())
		return 0.0;
	double sum = 0.0;
	for (float s : samples)
		sum += (double)s * s;
	return std::sqrt(sum / (double)samples.size());
}

/* The frequency of a tone from the periods between its upward zero crossings. Periods more than a tenth away from
 * the median (cut by a seam between two blocks that do not join) are left out; 0 when there are too few. */
inline double ToneFrequency(const std::vector<float> &samples, double rate)
{
	std::vector<double> crossings;
	for (size_t i = 1; i < samples.size(); i++) {
		if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
			const double a = samples[i - 1], b = samples[i];
			crossings.push_back((double)(i - 1) + a / (a - b));
		}
	}
	if (crossings.size() < 3)
		return 0.0;
	std::vector<double> periods;
	for (size_t i = 1; i < crossings.size(); i++)
		periods.push_back(crossings[i] - crossings[i - 1]);
	std::vector<double> sorted = periods;
	std::nth_element(sorted.begin(), sorted.begin() + (long)sorted.size() / 2, sorted.end());
	const double median = sorted[sorted.size() / 2];
	double sum = 0.0;
	size_t kept = 0;
	for (double period : periods) {
		if (std::fabs(period - median) <= median * 0.1) {
			sum += period;
			kept++;
		}
	}
	return kept ? rate * (double)kept / sum : 0.0;
}

} // namespace kit_test
