/* The advanced output mode: which outputs and encoders the profile gives, how tracks, muxer and network settings
 * reach them, and real recordings, replays and streams read back with ffprobe. */

#include "outputs-handler-fixture.hpp"

#include <zoz-audio.h>
#include <util/platform.h>

#include <filesystem>
#include <set>

using namespace outhandlertest;

using AdvancedOutputTest = OutputsHandlerTest;

namespace {

/* Mixer index of every audio track the output carries, by track slot (-1: empty slot), up to the last used one. */
std::vector<int> AudioMixers(zoz_output_t *output)
{
	// The position in the result is the track slot, so a gap between used slots stays visible as
	// -1: mixers 0 and 5 on slots 0 and 2 give {0, -1, 5}.
	std::vector<int> mixers;
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *encoder = zoz_output_get_audio_encoder(output, i);
		mixers.push_back(encoder ? (int)zoz_encoder_get_mixer_index(encoder) : -1);
	}
	// Only trailing empty slots are dropped, which lets the expected lists stay short: {0, 3, 5,
	// -1, ...} becomes {0, 3, 5}.
	while (!mixers.empty() && mixers.back() == -1)
		mixers.pop_back();
	return mixers;
}

std::string OutputSetting(zoz_output_t *output, const char *key)
{
	// The text is copied into a std::string before the release, because the returned pointer
	// belongs to the settings object.
	zoz_data_t *settings = zoz_output_get_settings(output);
	const char *value = zoz_data_get_string(settings, key);
	std::string text = value ? value : "";
	zoz_data_release(settings);
	return text;
}

long long OutputInt(zoz_output_t *output, const char *key)
{
	// Same reference handling as OutputSetting. SplitFileSettings relies on a limit that is not in
	// use reading as 0.
	zoz_data_t *settings = zoz_output_get_settings(output);
	long long value = zoz_data_get_int(settings, key);
	zoz_data_release(settings);
	return value;
}

} // namespace

TEST_F(AdvancedOutputTest, ProfileChoosesOutputs)
{
	struct Case {
		const char *recType;
		const char *format;
		// What the profile asks for; hasReplay below is what the handler really builds. They
		// differ for the FFmpeg row that asks for a replay buffer and gets none.
		bool replay;
		const char *fileOutputId;
		bool hasReplay;
		bool hasRecordingEncoder;
	};
	// Only hybrid_mp4 gets the separate mp4_output; fragmented MP4 stays with the muxer used for
	// mkv and mp4. No row sets RecEncoder, so none of them expects a recording encoder.
	const Case cases[] = {
		{"Standard", "mkv", false, "ffmpeg_muxer", false, false},
		{"Standard", "mp4", true, "ffmpeg_muxer", true, false},
		{"Standard", "fragmented_mp4", false, "ffmpeg_muxer", false, false},
		{"Standard", "hybrid_mp4", true, "mp4_output", true, false},
		/* FFmpeg mode (any case) never has a replay buffer. */
		{"ffmpeg", "mkv", true, "ffmpeg_output", false, false},
		{"FFmpeg", "mkv", false, "ffmpeg_output", false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.recType) + " " + c.format);
		config_set_string(profile, "AdvOut", "RecType", c.recType);
		config_set_string(profile, "AdvOut", "RecFormat2", c.format);
		config_set_bool(profile, "AdvOut", "RecRB", c.replay);
		// The output types are settled during construction, so each profile change needs a new
		// handler. The main window owns it, and the pointer is dead after the next MakeAdvanced.
		AdvancedOutput *handler = MakeAdvanced();
		ASSERT_TRUE(handler->fileOutput);
		EXPECT_STREQ(zoz_output_get_id(handler->fileOutput), c.fileOutputId);
		EXPECT_EQ((bool)handler->replayBuffer, c.hasReplay);
		EXPECT_EQ((bool)handler->videoRecording, c.hasRecordingEncoder);
		EXPECT_STREQ(zoz_encoder_get_name(handler->videoStreaming), "advanced_video_stream");
	}

	/* A recording encoder of its own when RecEncoder names one. */
	config_set_string(profile, "AdvOut", "RecType", "Standard");
	config_set_string(profile, "AdvOut", "RecEncoder", "zoz_x264");
	AdvancedOutput *handler = MakeAdvanced();
	ASSERT_TRUE(handler->videoRecording);
	EXPECT_STREQ(zoz_encoder_get_name(handler->videoRecording), "advanced_video_recording");

	/* An unknown encoder id abandons the handler with the text naming what failed. */
	config_set_string(profile, "AdvOut", "Encoder", "no_such_encoder");
	// The window's handler is dropped first, as MakeAdvanced does, because the one built below is
	// a local that the window never holds.
	main->outputHandler.reset();
	try {
		AdvancedOutput broken(*main);
		ADD_FAILURE() << "constructed with an unknown encoder";
	} catch (const char *error) {
		// The constructor throws a plain string literal, so only a const char * handler catches
		// it; one for std::exception would not.
		EXPECT_STREQ(error, "Failed to create streaming video encoder (advanced output)");
	}
}

TEST_F(AdvancedOutputTest, RecordingTracksAndMuxerSettings)
{
	struct Case {
		const char *format;
		// A bit mask, one bit per mixer track, whereas flvTrack is a single track number counted
		// from 1. The mixers are counted from 0, so flvTrack 3 becomes mixer 2.
		long long recTracks;
		long long flvTrack;
		// Null removes the key from the profile, so that a value set by an earlier row cannot leak
		// into this one.
		const char *muxCustom;
		std::vector<int> mixers;
		// Fragmented formats put their own movflags in front of the custom text, so "a=b" ends up
		// behind them. Custom text that already has movflags replaces them: "movflags=faststart"
		// arrives unchanged.
		const char *muxer;
	};
	const Case cases[] = {
		/* Bits 0, 3, 5: mixer tracks 1, 4 and 6 on audio slots 0, 1, 2. */
		{"mkv", 41, 1, nullptr, {0, 3, 5}, ""},
		{"mkv", 1, 1, "crf=1", {0}, "crf=1"},
		/* FLV records only FLVTrack. */
		{"flv", 41, 3, nullptr, {2}, ""},
		/* A hand-edited FLVTrack outside 1..6 falls back to track 1. */
		{"flv", 41, 0, nullptr, {0}, ""},
		{"flv", 41, 9, nullptr, {0}, ""},
		{"fragmented_mp4", 3, 1, nullptr, {0, 1}, "movflags=frag_keyframe+empty_moov+delay_moov"},
		{"fragmented_mov", 1, 1, "a=b", {0}, "movflags=frag_keyframe+empty_moov+delay_moov a=b"},
		{"fragmented_mov", 1, 1, "movflags=faststart", {0}, "movflags=faststart"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.recTracks) + "/" +
			     std::to_string(c.flvTrack));
		config_set_string(profile, "AdvOut", "RecFormat2", c.format);
		config_set_int(profile, "AdvOut", "RecTracks", c.recTracks);
		config_set_int(profile, "AdvOut", "FLVTrack", c.flvTrack);
		if (c.muxCustom)
			config_set_string(profile, "AdvOut", "RecMuxerCustom", c.muxCustom);
		else
			config_remove_value(profile, "AdvOut", "RecMuxerCustom");
		// With the replay buffer on, the same rows check that both outputs carry the same tracks.
		config_set_bool(profile, "AdvOut", "RecRB", true);

		// Starts before the handler is built, so a warning from either construction or
		// SetupOutputs is seen.
		LogCapture log;
		AdvancedOutput *handler = MakeAdvanced();
		// Enough to attach encoders and write settings; nothing is started, so no file has to be
		// cleaned up between rows.
		handler->SetupOutputs();
		EXPECT_EQ(AudioMixers(handler->fileOutput), c.mixers);
		EXPECT_EQ(AudioMixers(handler->replayBuffer), c.mixers);
		// Without a recording encoder of its own, the file output shares the streaming encoder.
		EXPECT_EQ(zoz_output_get_video_encoder(handler->fileOutput), handler->videoStreaming.Get());
		EXPECT_EQ(OutputSetting(handler->fileOutput, "muxer_settings"), c.muxer);
		EXPECT_EQ(OutputSetting(handler->fileOutput, "path"), recordings.path);
		bool warned = log.Contains("custom muxer settings contained movflags");
		// The warning needs both a fragmented format and custom movflags, which only the last row
		// has. The null test comes first because strstr must not be given a null pointer.
		EXPECT_EQ(warned, c.muxCustom && strstr(c.format, "fragmented") && strstr(c.muxCustom, "movflags"));
	}
}

TEST_F(AdvancedOutputTest, OutOfRangeTrackNumbersFallBackWithAWarning)
{
	struct Case {
		long long track;
		long long vodTrack;
		size_t streamMixer;
		size_t archiveMixer;
		bool warned;
	};
	// Tracks count from 1 and mixers from 0, so {3, 6} gives mixers 2 and 5. Each number has its
	// own fallback: a bad stream track becomes track 1 (mixer 0), a bad archive track becomes
	// track 2 (mixer 1). The good one of the pair is kept, as {2, 99} shows by staying on mixer 1
	// for the stream.
	const Case cases[] = {
		{1, 2, 0, 1, false}, {3, 6, 2, 5, false}, {0, 2, 0, 1, true},
		{7, 2, 0, 1, true},  {2, -1, 1, 1, true}, {2, 99, 1, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.track) + "/" + std::to_string(c.vodTrack));
		config_set_int(profile, "AdvOut", "TrackIndex", c.track);
		config_set_int(profile, "AdvOut", "VodTrackIndex", c.vodTrack);
		LogCapture log;
		AdvancedOutput *handler = MakeAdvanced();
		EXPECT_EQ(zoz_encoder_get_mixer_index(handler->streamAudioEnc), c.streamMixer);
		EXPECT_EQ(zoz_encoder_get_mixer_index(handler->streamArchiveEnc), c.archiveMixer);
		EXPECT_EQ(log.Contains("outside 1..6"), c.warned);
	}
}

TEST_F(AdvancedOutputTest, AudioBitrateSnapsToOfferedValues)
{
	struct Case {
		long long configured;
		int expected;
	};
	// The fake encoder offers 64, 96 and 128. A value in between goes up to the next offered one,
	// not to the nearest: 100 gives 128 although 96 is closer. Below the list the smallest is used
	// (30 gives 64), above it the largest (200 gives 128).
	const Case cases[] = {{96, 96}, {100, 128}, {200, 128}, {30, 64}, {128, 128}, {64, 64}};
	// One handler serves all rows, because GetAudioBitrate reads the profile at the time of the
	// call.
	AdvancedOutput *handler = MakeAdvanced();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.configured);
		config_set_int(profile, "AdvOut", "Track2Bitrate", c.configured);
		// The argument is the track index counted from 0, so index 1 reads Track2Bitrate.
		EXPECT_EQ(handler->GetAudioBitrate(1, "fake_list_aac"), c.expected);
	}
}

TEST_F(AdvancedOutputTest, StreamSettingsReachTheOutput)
{
	struct Case {
		bool delayEnable;
		long long delaySec;
		bool preserve;
		uint32_t expectedDelay;
	};
	// The first row keeps a DelaySec of 20 with the delay switched off, and the output must still
	// get 0.
	const Case cases[] = {{false, 20, true, 0}, {true, 5, true, 5}, {true, 7, false, 7}};
	ZOZService service = MakeFakeService("FAKE");
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.delayEnable) + " " + std::to_string(c.delaySec));
		config_set_bool(profile, "Output", "DelayEnable", c.delayEnable);
		config_set_int(profile, "Output", "DelaySec", c.delaySec);
		config_set_bool(profile, "Output", "DelayPreserve", c.preserve);
		config_set_string(profile, "Output", "BindIP", "127.0.0.1");
		config_set_bool(profile, "Output", "LowLatencyEnable", true);
		AdvancedOutput *handler = MakeAdvanced();

		bool ready = false;
		std::shared_future<void> done = handler->SetupStreaming(service, [&](bool ok) { ready = ok; });
		// This path calls the continuation before SetupStreaming returns, so the flag can be
		// tested without pumping events, and the future is already complete.
		ASSERT_TRUE(ready);
		EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
		ASSERT_TRUE(handler->StartStreaming(service));
		EXPECT_EQ(zoz_output_get_delay(handler->streamOutput), c.expectedDelay);
		EXPECT_EQ(OutputSetting(handler->streamOutput, "bind_ip"), "127.0.0.1");
		// Not set by this test, so this is what the profile's default gives.
		EXPECT_EQ(OutputSetting(handler->streamOutput, "ip_family"), "IPv4+IPv6");
		zoz_data_t *settings = zoz_output_get_settings(handler->streamOutput);
		EXPECT_TRUE(zoz_data_get_bool(settings, "low_latency_mode_enabled"));
		EXPECT_FALSE(zoz_data_get_bool(settings, "new_socket_loop_enabled"));
		zoz_data_release(settings);
		// A successful start is not yet an active stream: the flag follows once events have been
		// processed.
		EXPECT_TRUE(ProcessUntil([&] { return handler->streamingActive.load(); }));
		handler->StopStreaming(true);
		// The handler must be idle before the next row's MakeAdvanced destroys it.
		EXPECT_TRUE(ProcessUntil([&] { return !handler->Active(); }));
	}
}

TEST_F(AdvancedOutputTest, StreamOutputIsReusedUntilTheTypeChanges)
{
	AdvancedOutput *handler = MakeAdvanced();
	ZOZService fake = MakeFakeService("FAKE");
	bool ready = false;
	handler->SetupStreaming(fake, [&](bool ok) { ready = ok; });
	ASSERT_TRUE(ready);
	// Kept only to compare identities; it holds no reference, so it must not be used once the
	// output has been replaced.
	zoz_output_t *first = handler->streamOutput;
	EXPECT_STREQ(zoz_output_get_name(first), "adv_stream");
	EXPECT_EQ(handler->outputType, "fake_stream_output");

	handler->SetupStreaming(fake, [&](bool ok) { ready = ok; });
	EXPECT_TRUE(ready);
	EXPECT_EQ(handler->streamOutput.Get(), first);

	// This service names no preferred output, so the type follows from the protocol alone. The new
	// type id differs from the stored outputType, which forces a new output.
	handler->SetupStreaming(MakeFakeService("RTMP"), [&](bool ok) { ready = ok; });
	EXPECT_TRUE(ready);
	EXPECT_STREQ(zoz_output_get_id(handler->streamOutput), "rtmp_output");
	EXPECT_EQ(handler->outputType, "rtmp_output");

	/* No output type for the service: the continuation hears false at once. */
	ready = true;
	// The flag was set to true just above, so false can only come from the continuation.
	std::shared_future<void> done =
		handler->SetupStreaming(MakeFakeService("GOPHER"), [&](bool ok) { ready = ok; });
	EXPECT_FALSE(ready);
	EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(AdvancedOutputTest, ArchiveTrackFollowsServiceAndSetting)
{
	struct Case {
		const char *serviceName;
		bool vodEnabled;
		bool archiveOnTrack1;
	};
	// Both conditions are needed: the service name, compared without regard to case, and the
	// setting. Each of the last two rows breaks one of them.
	const Case cases[] = {
		{"Twitch", true, true},
		{"twitch", true, true},
		{"Twitch", false, false},
		{"Elsewhere", true, false},
	};
	// Different tracks for stream and archive give the two encoders different mixers, 0 and 1.
	config_set_int(profile, "AdvOut", "TrackIndex", 1);
	config_set_int(profile, "AdvOut", "VodTrackIndex", 2);
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.serviceName) + (c.vodEnabled ? " on" : " off"));
		config_set_bool(profile, "AdvOut", "VodTrackEnabled", c.vodEnabled);
		// The raw literal ends inside the open quote, so the pieces join to {"service":"Twitch"}.
		std::string extra = std::string(R"({"service":")") + c.serviceName + "\"}";
		// Naming the fake output as preferred overrides the choice by protocol, so an RTMPS
		// service can be started without any network.
		ZOZService service = MakeFakeService("RTMPS", "fake_stream_output", extra.c_str());
		AdvancedOutput *handler = MakeAdvanced();
		bool ready = false;
		handler->SetupStreaming(service, [&](bool ok) { ready = ok; });
		ASSERT_TRUE(ready);
		/* A previous archive track is taken off only when it is the archive encoder. */
		zoz_output_set_audio_encoder(handler->streamOutput, handler->streamArchiveEnc, 1);
		// The archive encoder was put on track 1 just above, so the rows that expect an empty
		// track prove that starting removes it, not merely that it is never added.
		ASSERT_TRUE(handler->StartStreaming(service));
		EXPECT_EQ(zoz_output_get_audio_encoder(handler->streamOutput, 0), handler->streamAudioEnc.Get());
		zoz_encoder_t *track1 = zoz_output_get_audio_encoder(handler->streamOutput, 1);
		EXPECT_EQ(track1 == handler->streamArchiveEnc.Get(), c.archiveOnTrack1);
		// Together with the check above this leaves two states only: the archive encoder or
		// nothing, never some other encoder.
		EXPECT_EQ(track1 == nullptr, !c.archiveOnTrack1);
		StopEverything();
	}
}

/* ---- end to end with the real encoders and muxers ---- */

TEST_F(AdvancedOutputTest, RecordingsHaveTheConfiguredStreams)
{
	struct Case {
		const char *format;
		long long tracks;
		const char *formatName;
		size_t audioStreams;
	};
	// The number of audio streams is the number of bits set in the mask: 3 has bits 0 and 1, and 5
	// has bits 0 and 2, so both give two streams, while 1 gives one.
	const Case cases[] = {
		{"mkv", 3, "matroska", 2},
		{"mp4", 1, "mp4", 1},
		{"fragmented_mp4", 5, "mp4", 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.format);
		config_set_string(profile, "AdvOut", "RecFormat2", c.format);
		config_set_int(profile, "AdvOut", "RecTracks", c.tracks);
		// The window rebuilds its own handler here, and the pointer is fetched afterwards because
		// the old one is gone.
		main->ResetOutputs();
		BasicOutputHandler *handler = main->outputHandler.get();
		ASSERT_NE(dynamic_cast<AdvancedOutput *>(handler), nullptr);

		main->StartRecording();
		ASSERT_TRUE(ProcessUntil([&] { return main->recordingActive; }));
		// Real time has to pass for the encoders to produce data. Three seconds leave a margin
		// over the 2.0 seconds demanded of the file below.
		os_sleep_ms(3000);
		main->StopRecording();
		// Waits for the window and the handler both, so that the path is known and the output has
		// stopped before the file is probed.
		ASSERT_TRUE(ProcessUntil([&] { return !main->recordingActive && !handler->Active(); }, 20000));

		std::string path = main->lastRecordingPath;
		ASSERT_FALSE(path.empty());
		outtest::ProbeResult probe = outtest::ffprobe(path);
		ASSERT_TRUE(probe.ok) << path;
		// ffprobe reports a comma-separated list of names for one container, so the expected name
		// is searched for, not compared.
		EXPECT_NE(probe.format_name.find(c.formatName), std::string::npos) << probe.format_name;
		size_t video = 0, audio = 0;
		for (const outtest::ProbeStream &stream : probe.streams) {
			if (stream.codec_type == "video") {
				video++;
				EXPECT_EQ(stream.codec_name, "h264");
			} else if (stream.codec_type == "audio") {
				audio++;
				EXPECT_EQ(stream.codec_name, "aac");
			}
		}
		EXPECT_EQ(video, 1u);
		EXPECT_EQ(audio, c.audioStreams);
		EXPECT_GT(probe.duration, 2.0);
		EXPECT_GT(std::filesystem::file_size(path), 1000u);
	}
}

TEST_F(AdvancedOutputTest, SplitFileSettings)
{
	struct Case {
		const char *type;
		long long maxTime;
		long long maxSize;
	};
	// The test sets no limits, so these are the profile's defaults: 15 minutes, passed on as 900
	// seconds, and 2048 MB. Only the limit of the chosen type is filled in, the type is matched
	// without regard to case, and an unknown type leaves both at 0.
	const Case cases[] = {{"Time", 15 * 60, 0}, {"size", 0, 2048}, {"Other", 0, 0}};
	config_set_bool(profile, "AdvOut", "RecSplitFile", true);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		config_set_string(profile, "AdvOut", "RecSplitFileType", c.type);
		main->ResetOutputs();
		AdvancedOutput *handler = static_cast<AdvancedOutput *>(main->outputHandler.get());
		// The split limits are checked after a real start, so each row has to be stopped again
		// before the next ResetOutputs.
		ASSERT_TRUE(handler->StartRecording());
		EXPECT_EQ(OutputInt(handler->fileOutput, "max_time_sec"), c.maxTime);
		EXPECT_EQ(OutputInt(handler->fileOutput, "max_size_mb"), c.maxSize);
		EXPECT_EQ(OutputSetting(handler->fileOutput, "extension"), "mkv");
		StopEverything();
	}
}

TEST_F(AdvancedOutputTest, ReplayBufferSavesAFile)
{
	// Has to be set before ResetOutputs, since the replay output is created only when the handler
	// is built.
	config_set_bool(profile, "AdvOut", "RecRB", true);
	config_set_int(profile, "AdvOut", "RecRBTime", 5);
	main->ResetOutputs();
	BasicOutputHandler *handler = main->outputHandler.get();

	main->StartReplayBuffer();
	ASSERT_TRUE(ProcessUntil([&] { return handler->replayBufferActive.load(); }));
	// Shorter than the 5 second buffer, so nothing has been dropped yet. The check below asks for
	// just over 1 second because a replay has to begin at a key frame, and those come once a
	// second.
	os_sleep_ms(2500);
	main->ReplayBufferSave();
	// Saving finishes later; the path being filled in is the sign that the file is there.
	ASSERT_TRUE(ProcessUntil([&] { return !main->lastReplayPath.empty(); }, 20000));

	outtest::ProbeResult probe = outtest::ffprobe(main->lastReplayPath);
	ASSERT_TRUE(probe.ok) << main->lastReplayPath;
	EXPECT_EQ(probe.streams.size(), 2u);
	EXPECT_GT(probe.duration, 1.0);
	EXPECT_NE(main->lastReplayPath.find("Replay "), std::string::npos);
}

TEST_F(AdvancedOutputTest, StreamReachesRtmpServerAndRecords)
{
	std::string missing = outtest::nginx_missing_reason();
	// A machine that cannot run the server skips the test instead of failing it.
	if (!missing.empty())
		GTEST_SKIP() << missing;
	outtest::NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();

	zoz_service_t *service = outtest::create_custom_service(nginx.url(), "studio");
	ASSERT_NE(service, nullptr);
	main->SetService(service);
	// Drops the test's own reference; the window goes on using the service it was given.
	zoz_service_release(service);
	main->ResetOutputs();
	BasicOutputHandler *handler = main->outputHandler.get();

	main->StartStreaming();
	ASSERT_TRUE(ProcessUntil([&] { return handler->streamingActive.load(); }, 15000));
	EXPECT_STREQ(zoz_output_get_name(handler->streamOutput), "adv_stream");
	// Recording starts while the stream is running, so one encoder feeds both outputs at once.
	main->StartRecording();
	ASSERT_TRUE(ProcessUntil([&] { return main->recordingActive; }));
	os_sleep_ms(3000);
	main->StopRecording();
	main->StopStreaming();
	// Both stops are requested first and then awaited together, as Active() covers the stream and
	// the recording.
	ASSERT_TRUE(ProcessUntil([&] { return !handler->Active(); }, 20000));
	// The server is stopped before its file is read, so that the recording is no longer being
	// written.
	nginx.stop();

	outtest::ProbeResult received = outtest::ffprobe(nginx.recording("studio"));
	ASSERT_TRUE(received.ok) << nginx.error_log();
	ASSERT_EQ(received.streams.size(), 2u);
	std::set<std::string> codecs;
	for (const outtest::ProbeStream &stream : received.streams)
		codecs.insert(stream.codec_name);
	// With exactly two streams, this set can match only if one is AAC and the other H.264.
	EXPECT_EQ(codecs, (std::set<std::string>{"aac", "h264"}));
	EXPECT_GT(received.duration, 1.5);
	EXPECT_GT(std::filesystem::file_size(nginx.recording("studio")), 1000u);

	// The local recording of the same session is probed too, showing that stopping both outputs
	// together left it readable.
	outtest::ProbeResult recorded = outtest::ffprobe(main->lastRecordingPath);
	ASSERT_TRUE(recorded.ok);
	EXPECT_EQ(recorded.streams.size(), 2u);
}
