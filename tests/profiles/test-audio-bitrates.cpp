/* Audio bitrate tables: collecting each encoder's bitrates, the simple-mode AAC and Opus maps and the closest
 * bitrate rule, with the engine's own FFmpeg audio encoders and stand-in encoders for the others. The tables are
 * built once per process, so every test registers the same encoders before it asks. */

#include "outputs/audio-encoders.hpp"

#include "app-test-util.hpp"
#include "build-modules.hpp"

#include <zoz.h>
#include <zoz-audio.h>
#include <zoz-encoder.h>
#include <zoz-properties.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* One stand-in audio encoder and the bitrate property it describes. */
struct FakeAudioEncoder {
	const char *id;
	const char *codec;
	// Selects which other fields count: min, max and step for Range, items for IntList. TextList
	// and NoBitrate use none of them.
	enum { Range, IntList, TextList, NoBitrate } kind;
	int min, max, step;
	std::vector<std::pair<int, bool>> items; /* value, disabled */
};

// Static storage matters, because the engine is given pointers to these entries as type data. The
// pcm entries carry odd properties and use that codec to stay out of the AAC and Opus maps.
const FakeAudioEncoder fakeEncoders[] = {
	{"fake_range_aac", "aac", FakeAudioEncoder::Range, 32, 320, 32, {}},
	{"CoreAudio_AAC", "aac", FakeAudioEncoder::IntList, 0, 0, 0, {{64, false}, {128, false}, {600, true}}},
	{"libfdk_aac", "aac", FakeAudioEncoder::Range, 96, 128, 32, {}},
	{"fake_opus", "opus", FakeAudioEncoder::IntList, 0, 0, 0, {{96, false}, {50, false}}},
	{"fake_zero_step", "pcm", FakeAudioEncoder::Range, 64, 128, 0, {}},
	{"fake_negative_step", "pcm", FakeAudioEncoder::Range, 64, 128, -32, {}},
	{"fake_text_list", "pcm", FakeAudioEncoder::TextList, 0, 0, 0, {}},
	{"fake_no_bitrate", "pcm", FakeAudioEncoder::NoBitrate, 0, 0, 0, {}},
};

const char *FakeName(void *typeData)
{
	return static_cast<const FakeAudioEncoder *>(typeData)->id;
}

void *FakeCreate(zoz_data_t *, zoz_encoder_t *)
{
	// No test here encodes anything; they only query properties, so there is no instance to
	// provide.
	return nullptr;
}

void FakeDestroy(void *) {}

size_t FakeFrameSize(void *)
{
	return 1024;
}

bool FakeEncode(void *, struct encoder_frame *, struct encoder_packet *, bool *)
{
	return false;
}

// Registered as get_properties2, which receives the type data, so a single function can describe
// each entry of the table.
zoz_properties_t *FakeProperties(void *, void *typeData)
{
	const FakeAudioEncoder *fake = static_cast<const FakeAudioEncoder *>(typeData);
	zoz_properties_t *props = zoz_properties_create();
	switch (fake->kind) {
	case FakeAudioEncoder::Range:
		zoz_properties_add_int(props, "bitrate", "Bitrate", fake->min, fake->max, fake->step);
		break;
	case FakeAudioEncoder::IntList: {
		zoz_property_t *list =
			zoz_properties_add_list(props, "bitrate", "Bitrate", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
		for (const auto &[value, disabled] : fake->items) {
			size_t index = zoz_property_list_add_int(list, std::to_string(value).c_str(), value);
			// The item is added first and then disabled by its index, so a disabled bitrate such
			// as 600 is present in the list but must be skipped by the collector.
			zoz_property_list_item_disable(list, index, disabled);
		}
		break;
	}
	case FakeAudioEncoder::TextList: {
		zoz_property_t *list = zoz_properties_add_list(props, "bitrate", "Bitrate", ZOZ_COMBO_TYPE_LIST,
							       ZOZ_COMBO_FORMAT_STRING);
		zoz_property_list_add_string(list, "128", "128");
		break;
	}
	case FakeAudioEncoder::NoBitrate:
		// The property has another name on purpose: looking up "bitrate" then finds nothing, which
		// is what the test reports as type 0.
		zoz_properties_add_int(props, "quality", "Quality", 0, 10, 1);
		break;
	}
	return props;
}

class AudioBitratesTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Points the PulseAudio client at a socket that does not exist, so no sound server of the
		// host is used. It must be set before the engine starts.
		setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		LoadBuildModules({"zoz-ffmpeg"});
		zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&audio));

		// The engine is shut down after each test, so the registrations have to be repeated for
		// each one.
		for (const FakeAudioEncoder &fake : fakeEncoders) {
			zoz_encoder_info info = {};
			info.id = fake.id;
			info.type = ZOZ_ENCODER_AUDIO;
			info.codec = fake.codec;
			info.type_data = (void *)&fake;
			info.get_name = FakeName;
			info.create = FakeCreate;
			info.destroy = FakeDestroy;
			info.encode = FakeEncode;
			info.get_frame_size = FakeFrameSize;
			info.get_properties2 = FakeProperties;
			zoz_register_encoder(&info);
		}
		// Confirms that the FFmpeg module really loaded; without its encoders the fallback
		// comparisons would fail for a misleading reason.
		ASSERT_NE(zoz_get_encoder_codec("ffmpeg_aac"), nullptr);
		ASSERT_NE(zoz_get_encoder_codec("ffmpeg_opus"), nullptr);
	}

	void TearDown() override
	{
		// The engine stops before the variable is cleared, so the setting holds for its whole
		// lifetime.
		zoz_shutdown();
		unsetenv("PULSE_SERVER");
	}

	// Calls the collector directly, without the cached lists, and keeps its order: fake_opus
	// yields 96 before 50, unsorted.
	static std::vector<int> Collect(const char *id)
	{
		std::vector<int> bitrates;
		CollectEncoderBitrates(id, bitrates);
		return bitrates;
	}

	ScratchConfig config;
};

} // namespace

TEST_F(AudioBitratesTest, CollectsRangesAndEnabledListItems)
{
	struct Case {
		const char *id;
		std::vector<int> expected;
		const char *logged;
	};
	const Case cases[] = {
		{"fake_range_aac", {32, 64, 96, 128, 160, 192, 224, 256, 288, 320}, nullptr},
		{"CoreAudio_AAC", {64, 128}, nullptr},
		{"fake_opus", {96, 50}, nullptr},
		{"fake_zero_step", {64}, "returned bitrate range with step 0"},
		{"fake_negative_step", {64}, "returned bitrate range with step -32"},
		{"fake_text_list", {}, "returned bitrate ZOZ_PROPERTY_LIST property of unhandled format"},
		{"fake_no_bitrate", {}, "returned bitrate property of unhandled type 0"},
		{"nobody_registers_this", {}, "Failed to get properties for encoder '' (nobody_registers_this)"},
	};
	// A range is walked from min to max, so 32 to 320 by 32 gives ten values. A step of 0 or below
	// could never reach max, so just the minimum is taken and a message logged.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		// A new capture for each case, so that a message from an earlier encoder cannot satisfy a
		// later check.
		LogCapture log;
		EXPECT_EQ(Collect(c.id), c.expected);
		if (c.logged) {
			EXPECT_TRUE(log.Contains(c.logged));
		}
	}
}

TEST_F(AudioBitratesTest, UnknownAndEmptyEncodersGetTheFallbackList)
{
	// The fallback is the list of FFmpeg's AAC encoder. It stands in both for an id nobody
	// registered and for an encoder whose collected list is empty, such as fake_text_list.
	std::vector<int> fallback = Collect("ffmpeg_aac");
	ASSERT_FALSE(fallback.empty());
	EXPECT_EQ(fallback.front(), 32);

	EXPECT_EQ(GetAudioEncoderBitrates("nobody_registers_this"), fallback);
	EXPECT_EQ(GetAudioEncoderBitrates("fake_text_list"), fallback);
	EXPECT_EQ(GetAudioEncoderBitrates("ffmpeg_aac"), fallback);
	EXPECT_EQ(GetAudioEncoderBitrates("ffmpeg_opus"), fallback);
	// An encoder with bitrates of its own keeps them: 96 to 128 by 32 gives exactly these two.
	EXPECT_EQ(GetAudioEncoderBitrates("libfdk_aac"), (std::vector<int>{96, 128}));
	/* The same list object every time: callers may keep it. */
	EXPECT_EQ(&GetAudioEncoderBitrates("libfdk_aac"), &GetAudioEncoderBitrates("libfdk_aac"));
}

TEST_F(AudioBitratesTest, SimpleMapsPreferTheBetterEncoders)
{
	const std::map<int, std::string> &aac = GetAACSimpleEncoderBitrateMap();
	struct Case {
		int bitrate;
		const char *aac;
	};
	const Case cases[] = {
		{48, "ffmpeg_aac"},                     /* only the fallback offers it */
		{32, "fake_range_aac"},                 /* another AAC encoder beats the fallback */
		{96, "libfdk_aac"},                     /* libfdk beats the others */
		{64, "CoreAudio_AAC"},                  /* CoreAudio beats everything */
		{128, "CoreAudio_AAC"}, {600, nullptr}, /* disabled item */
		{50, nullptr},
	};
	// Several encoders compete for one bitrate: 128 is offered by fake_range_aac, libfdk_aac and
	// CoreAudio_AAC, and the last wins. 50 is offered only by an Opus encoder, so the AAC lookup
	// returns null.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bitrate);
		const char *id = GetAACSimpleEncoderForBitrate(c.bitrate);
		if (c.aac) {
			ASSERT_NE(id, nullptr);
			EXPECT_STREQ(id, c.aac);
			EXPECT_EQ(aac.at(c.bitrate), c.aac);
		} else {
			EXPECT_EQ(id, nullptr);
		}
	}

	const std::map<int, std::string> &opus = GetOpusSimpleEncoderBitrateMap();
	// The same preference holds for Opus: fake_opus takes the bitrates it offers, and ffmpeg_opus
	// fills in the rest, such as 48.
	EXPECT_EQ(opus.at(96), "fake_opus");
	EXPECT_EQ(opus.at(50), "fake_opus");
	EXPECT_EQ(opus.at(48), "ffmpeg_opus");
	EXPECT_EQ(opus.count(288), 1u);
}

TEST(ClosestSimpleBitrate, PicksExactThenLargerThenSmaller)
{
	std::map<int, std::string> map;
	for (int bitrate : {64, 96, 128, 160})
		map[bitrate] = "enc";
	// A copy, so that the plain map keeps its four ordinary bitrates while this one gains the two
	// extremes.
	std::map<int, std::string> withHuge = map;
	withHuge[10000] = "huge";
	withHuge[0] = "zero";

	struct Case {
		const std::map<int, std::string> *map;
		int bitrate;
		int expected;
	};
	const std::map<int, std::string> empty;
	const std::map<int, std::string> onlyZero = {{0, "zero"}};
	// 100 has no exact entry and takes the next larger, 128; 200 has nothing larger and falls back
	// to 160. The entry 10000 is never chosen, not even when asked for exactly, and an entry of 0
	// does not count either, so onlyZero gives the default 192 just like the empty map.
	const Case cases[] = {
		{&map, 128, 128},   {&map, 100, 128},     {&map, 200, 160},      {&map, 10, 64},
		{&map, 64, 64},     {&map, 161, 160},     {&withHuge, 200, 160}, {&withHuge, 10000, 160},
		{&empty, 128, 192}, {&onlyZero, 50, 192},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bitrate);
		EXPECT_EQ(FindClosestSimpleEncoderBitrate(c.bitrate, *c.map), c.expected);
	}
}
