/* Audio bitrate tables: collected once from the encoders' property descriptions, then only read. */

#include "outputs/audio-encoders.hpp"

#include "components/studio-window-hooks.hpp"
#include "util/basic-ini-keys.hpp"

#include <zoz.h>
#include <zoz-encoder.h>
#include <zoz-properties.h>
#include <util/base.h>
#include <util/config-file.h>

#include <cstring>
#include <mutex>

namespace {

// Encoder ids and bitrates gathered from the engine. "ffmpeg_aac" is kept apart from the
// per-encoder map because its list serves as the fallback for other encoders. After the call_once
// that fills them, nothing here writes to these containers again, so references handed out by the
// getters stay valid.
std::vector<int> fallbackBitrates;
std::map<std::string, std::vector<int>> encoderBitrates;
std::map<int, std::string> aacSimpleMap;
std::map<int, std::string> opusSimpleMap;

// One flag per table. Building a simple map runs populateOnce inside its own flag; code reached
// from PopulateBitrateMap must not call the getters, since entering the same once_flag again would
// deadlock.
std::once_flag populateOnce;
std::once_flag aacOnce;
std::once_flag opusOnce;

// Turns a null name into "" because the result is passed to %s.
const char *DisplayName(const char *id)
{
	const char *name = zoz_encoder_get_display_name(id);
	return name ? name : "";
}

std::string BitrateLines(const std::vector<int> &bitrates, const char *after)
{
	std::string text;
	char entry[32];
	for (int bitrate : bitrates) {
		snprintf(entry, sizeof(entry), "\n\t%3d%s", bitrate, after);
		text += entry;
	}
	return text;
}

// Puts the profile's sample rate into the encoder's default settings and reports the property as
// modified, so that properties depending on the rate can adjust before the caller reads "bitrate".
// On failure it logs and returns, and the bitrates are read without the adjustment.
void ApplyProfileSampleRate(zoz_property_t *sampleRate, const char *id)
{
	zoz_data_t *defaults = zoz_encoder_defaults(id);
	if (!defaults) {
		blog(LOG_ERROR, "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
		     DisplayName(id), id);
		return;
	}

	QWidget *main = ShownStudioWindow();
	if (!main) {
		blog(LOG_ERROR, "Failed to get main window while populating bitrate map");
		// The default settings are owned here and must be released on each path that obtained
		// them.
		zoz_data_release(defaults);
		return;
	}

	config_t *config = StudioWindowProfileConfig(main);
	uint64_t rate = config ? cfg::get_uint(config, basic_ini::Audio::SampleRate) : 0;
	zoz_data_set_int(defaults, "samplerate", (long long)rate);
	zoz_property_modified(sampleRate, defaults);
	zoz_data_release(defaults);
}

// Runs once under populateOnce. The fallback list is collected first, then each registered audio
// encoder gets its own entry. The sample rate is the one the profile holds at that moment; a later
// change does not rebuild the lists.
void PopulateBitrateMap()
{
	CollectEncoderBitrates("ffmpeg_aac", fallbackBitrates);
	if (fallbackBitrates.empty())
		blog(LOG_ERROR, "Could not enumerate fallback encoder bitrates");

	blog(LOG_DEBUG, "Fallback encoder bitrates:%s", BitrateLines(fallbackBitrates, " kbit/s:").c_str());

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		if (!id || zoz_get_encoder_type(id) != ZOZ_ENCODER_AUDIO)
			continue;
		// "ffmpeg_aac" is already in the fallback list. "ffmpeg_opus" gets no entry either, so a
		// lookup of it ends at the same fallback list.
		if (strcmp(id, "ffmpeg_aac") == 0 || strcmp(id, "ffmpeg_opus") == 0)
			continue;

		// The entry is created even if collecting yields nothing; GetAudioEncoderBitrates
		// therefore tests for an empty list as well as a missing one.
		std::vector<int> &bitrates = encoderBitrates[id];
		CollectEncoderBitrates(id, bitrates);
		if (bitrates.empty())
			blog(LOG_ERROR, "Could not enumerate %s encoder bitrates", id);

		blog(LOG_DEBUG, "%s (%s) encoder bitrates:%s", DisplayName(id), id,
		     BitrateLines(bitrates, " kbit/s").c_str());
	}

	bool anyEncoder = false;
	for (const auto &[encoder, bitrates] : encoderBitrates)
		anyEncoder |= !bitrates.empty();
	if (!anyEncoder && fallbackBitrates.empty())
		blog(LOG_ERROR, "Could not enumerate any audio encoder bitrates");
}

void EnsureBitrateMapPopulated()
{
	std::call_once(populateOnce, PopulateBitrateMap);
}

bool CodecIs(const char *id, const char *codec)
{
	const char *actual = zoz_get_encoder_codec(id);
	return actual && strcmp(actual, codec) == 0;
}

// Overwrites bitrates already mapped, so the encoder added last wins. An encoder without an entry
// adds nothing.
void AddEncoderBitrates(std::map<int, std::string> &map, const char *id)
{
	auto entry = encoderBitrates.find(id);
	if (entry == encoderBitrates.end())
		return;
	for (int bitrate : entry->second)
		map[bitrate] = id;
}

void LogSimpleMap(const std::map<int, std::string> &map, const char *heading, const char *failure)
{
	if (map.empty()) {
		blog(LOG_ERROR, "%s", failure);
		return;
	}

	std::string text;
	char entry[32];
	for (const auto &[bitrate, id] : map) {
		snprintf(entry, sizeof(entry), "\n\t%3d", bitrate);
		text += entry;
		text += " kbit/s: '";
		text += DisplayName(id.c_str());
		text += "' (" + id + ")";
	}
	blog(LOG_DEBUG, heading, text.c_str());
}

// Layers encoders from least to most preferred. If "ffmpeg_aac" offers 128 and 320, "libfdk_aac"
// offers 128 and no other encoder adds any, 128 maps to "libfdk_aac" and 320 stays with
// "ffmpeg_aac".
void BuildAACSimpleMap()
{
	EnsureBitrateMapPopulated();

	for (int bitrate : fallbackBitrates)
		aacSimpleMap[bitrate] = "ffmpeg_aac";

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		if (!id || strcmp(id, "ffmpeg_aac") == 0 || strcmp(id, "libfdk_aac") == 0 ||
		    strcmp(id, "CoreAudio_AAC") == 0)
			continue;
		if (CodecIs(id, "aac"))
			AddEncoderBitrates(aacSimpleMap, id);
	}

	/* The preferred encoders come last so that their bitrates win. */
	for (const char *preferred : {"libfdk_aac", "CoreAudio_AAC"}) {
		if (CodecIs(preferred, "aac"))
			AddEncoderBitrates(aacSimpleMap, preferred);
	}

	LogSimpleMap(aacSimpleMap, "AAC simple encoder bitrate mapping:%s",
		     "Could not enumerate any AAC encoder bitrates");
}

// Starts from the fallback bitrates, which were read from "ffmpeg_aac", and assigns them to
// "ffmpeg_opus"; other Opus encoders then replace the bitrates they offer themselves.
void BuildOpusSimpleMap()
{
	EnsureBitrateMapPopulated();

	for (int bitrate : fallbackBitrates)
		opusSimpleMap[bitrate] = "ffmpeg_opus";

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		if (id && CodecIs(id, "opus"))
			AddEncoderBitrates(opusSimpleMap, id);
	}

	LogSimpleMap(opusSimpleMap, "Opus simple encoder bitrate mapping:%s",
		     "Could not enumerate any Opus encoder bitrates");
}

} // namespace

void CollectEncoderBitrates(const char *id, std::vector<int> &bitrates)
{
	zoz_properties_t *props = zoz_get_encoder_properties(id);
	if (!props) {
		blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", DisplayName(id), id);
		return;
	}

	// The sample rate has to be applied before "bitrate" is looked up and read, because the
	// offered values can depend on it.
	if (zoz_property_t *sampleRate = zoz_properties_get(props, "samplerate"))
		ApplyProfileSampleRate(sampleRate, id);

	zoz_property_t *bitrate = zoz_properties_get(props, "bitrate");
	// A missing property becomes ZOZ_PROPERTY_INVALID and ends in the logging branch at the
	// bottom.
	enum zoz_property_type type = bitrate ? zoz_property_get_type(bitrate) : ZOZ_PROPERTY_INVALID;

	if (type == ZOZ_PROPERTY_INT) {
		int min = zoz_property_int_min(bitrate);
		int max = zoz_property_int_max(bitrate);
		int step = zoz_property_int_step(bitrate);
		if (step <= 0) {
			/* A non-positive step would never reach the maximum: offer only the minimum. */
			blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate range with step %d", DisplayName(id), id,
			     step);
			if (min <= max)
				bitrates.push_back(min);
		} else {
			// Counts in long long so that adding the step near the largest int cannot overflow.
			// The maximum appears only if a step lands on it: 64 to 150 in steps of 32 gives 64,
			// 96 and 128.
			for (long long value = min; value <= max; value += step)
				bitrates.push_back((int)value);
		}
	} else if (type == ZOZ_PROPERTY_LIST) {
		enum zoz_combo_format format = zoz_property_list_format(bitrate);
		if (format != ZOZ_COMBO_FORMAT_INT) {
			blog(LOG_ERROR,
			     "Encoder '%s' (%s) returned bitrate ZOZ_PROPERTY_LIST property of unhandled format %d",
			     DisplayName(id), id, (int)format);
		} else {
			size_t count = zoz_property_list_item_count(bitrate);
			for (size_t i = 0; i < count; i++) {
				if (zoz_property_list_item_disabled(bitrate, i))
					continue;
				bitrates.push_back((int)zoz_property_list_item_int(bitrate, i));
			}
		}
	} else {
		blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d", DisplayName(id), id,
		     (int)type);
	}

	zoz_properties_destroy(props);
}

// A null, unknown or empty encoder gets the fallback list, which can itself be empty if
// "ffmpeg_aac" could not be read.
const std::vector<int> &GetAudioEncoderBitrates(const char *id)
{
	EnsureBitrateMapPopulated();
	if (id) {
		auto entry = encoderBitrates.find(id);
		if (entry != encoderBitrates.end() && !entry->second.empty())
			return entry->second;
	}
	return fallbackBitrates;
}

const std::map<int, std::string> &GetAACSimpleEncoderBitrateMap()
{
	std::call_once(aacOnce, BuildAACSimpleMap);
	return aacSimpleMap;
}

const std::map<int, std::string> &GetOpusSimpleEncoderBitrateMap()
{
	std::call_once(opusOnce, BuildOpusSimpleMap);
	return opusSimpleMap;
}

const char *GetAACSimpleEncoderForBitrate(int bitrate)
{
	const std::map<int, std::string> &map = GetAACSimpleEncoderBitrateMap();
	auto entry = map.find(bitrate);
	return entry == map.end() ? nullptr : entry->second.c_str();
}

// Prefers going up over going down, even if the lower value is closer: with keys 64, 128 and 256,
// a request for 130 gives 256, while 300 gives 256 because nothing larger exists.
int FindClosestSimpleEncoderBitrate(int bitrate, const std::map<int, std::string> &map)
{
	if (map.empty())
		return 192;

	// Both start values mean "nothing found", so keys of 10000 or more and keys of 0 or less are
	// not picked as neighbours.
	int below = 0;
	int above = 10000;
	for (const auto &[key, id] : map) {
		if (key >= above)
			continue;
		if (key == bitrate)
			return key;
		if (key > below && key < bitrate)
			below = key;
		if (key > bitrate)
			above = key;
	}

	if (above != 10000)
		return above;
	if (below != 0)
		return below;
	return 192;
}
