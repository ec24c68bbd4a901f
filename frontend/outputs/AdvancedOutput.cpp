/*
 * Builds and drives the encoders and outputs of the advanced mode for streaming, recording and the
 * replay buffer. The constructor fixes the mode flags and creates the objects; the start methods
 * then refresh encoder settings from the profile, attach encoders to outputs and launch them. The
 * recording may borrow the stream's video encoder, so settings updates are held back while another
 * output could be using it. Track numbers in the profile start at 1, while the encoder arrays and
 * mixer indexes start at 0.
 */
#include "outputs/AdvancedOutput.hpp"

#include "outputs/MultitrackVideoOutput.hpp"
#include "outputs/audio-encoders.hpp"
#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"
#include "components/studio-window-hooks.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <zoz-video.h>
#include <util/base.h>
#include <util/config-file.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

/* A data object reference released at scope end. */
struct DataRef {
	zoz_data_t *data;
	// Takes over the reference it is given without adding one. Copying is disabled because two
	// holders would release the same reference twice.
	explicit DataRef(zoz_data_t *d) : data(d) {}
	DataRef(const DataRef &) = delete;
	DataRef &operator=(const DataRef &) = delete;
	~DataRef() { zoz_data_release(data); }
	operator zoz_data_t *() const { return data; }
};

// A null on either side counts as unequal, so a missing profile value matches none of the known
// choices.
bool EqualsNoCase(const char *a, const char *b)
{
	return a && b && strcasecmp(a, b) == 0;
}

const char *Text(const char *value)
{
	return value ? value : "";
}

/* "WxH" as two unsigned numbers; 0 x 0 when the text does not parse. */
void ParseSize(const char *text, uint32_t &cx, uint32_t &cy)
{
	// Cleared first so that a partial match leaves no half size: "1280x720" gives 1280 and 720,
	// while "1280" alone stays at 0 x 0.
	cx = cy = 0;
	unsigned w = 0, h = 0;
	if (text && *text && sscanf(text, "%ux%u", &w, &h) == 2) {
		cx = w;
		cy = h;
	}
}

// Returns a reference that the caller releases. No studio, no profile folder, an empty file name
// and a missing or unreadable file all lead to a new data object without settings.
zoz_data_t *LoadEncoderSettingsFor(StudioContext *studio, const char *fileName)
{
	std::string folder;
	if (studio) {
		try {
			// ProfilePath may throw. The folder then stays empty and the fallback below applies.
			folder = studio->ProfilePath();
		} catch (const std::exception &e) {
			blog(LOG_WARNING, "Encoder settings '%s': %s", Text(fileName), e.what());
		}
	}
	if (folder.empty() || !fileName || !*fileName)
		return zoz_data_create();

	std::string path = folder + "/" + fileName;
	zoz_data_t *data = nullptr;
	if (os_file_exists(path.c_str()))
		data = zoz_data_create_from_json_file(path.c_str());
	return data ? data : zoz_data_create();
}

// Callers subtract 1 from the result to get an array or mixer index, so they depend on a value of
// at least 1.
int TrackNumber(config_t *config, const char *key, int fallback)
{
	return ClampTrackNumber(key, (long long)config_get_int(config, "AdvOut", key), fallback);
}

/* The file keys the recording and the replay buffer share: those of FFmpeg file recording in `ffmpegRecording`,
 * else those of standard recording. */
struct RecordingFiles {
	// Plain pointers that own nothing. The container and format go through Text and are not null,
	// but the folder may be, so users of it must handle that.
	const char *folder;
	const char *container;
	bool noSpace;
	const char *format;
};

RecordingFiles ReadRecordingFiles(config_t *config, bool ffmpegRecording)
{
	RecordingFiles files;
	using namespace basic_ini;
	files.folder = cfg::get_string(config, ffmpegRecording ? AdvOut::FFFilePath : AdvOut::RecFilePath);
	files.container = Text(cfg::get_string(config, ffmpegRecording ? AdvOut::FFExtension : AdvOut::RecFormat2));
	files.noSpace = cfg::get_bool(config, ffmpegRecording ? AdvOut::FFFileNameWithoutSpace
							      : AdvOut::RecFileNameWithoutSpace);
	files.format = Text(cfg::get_string(config, basic_ini::Output::FilenameFormatting));
	return files;
}

} // namespace

zoz_data_t *LoadEncoderSettings(const char *fileName)
{
	/* The application's main window is the studio. */
	return LoadEncoderSettingsFor(dynamic_cast<StudioContext *>(ShownStudioWindow()), fileName);
}

// Failures are thrown as C strings, so a handler for std::exception does not catch them. The mode
// flags set here are not refreshed by Update; switching the recording type or encoder sharing
// takes a new object.
AdvancedOutput::AdvancedOutput(StudioContext &studio) : BasicOutputHandler(studio)
{
	config_t *config = studio.ProfileConfig();
	const char *recType = cfg::get_string(config, basic_ini::AdvOut::RecType);
	const char *streamEncoder = cfg::get_string(config, basic_ini::AdvOut::Encoder);
	const char *streamAudioEncoder = cfg::get_string(config, basic_ini::AdvOut::AudioEncoder);
	const char *recordEncoder = cfg::get_string(config, basic_ini::AdvOut::RecEncoder);
	const char *recAudioEncoder = cfg::get_string(config, basic_ini::AdvOut::RecAudioEncoder);
	const char *recFormat = cfg::get_string(config, basic_ini::AdvOut::RecFormat2);

	ffmpegOutput = EqualsNoCase(recType, "FFmpeg");
	// The two flags differ when FFmpeg is chosen without file output: ffmpegOutput is then true
	// and ffmpegRecording false, and StartRecording leaves the configured URL alone instead of
	// generating a file name.
	ffmpegRecording = ffmpegOutput && cfg::get_bool(config, basic_ini::AdvOut::FFOutputToFile);
	// The encoder id "none" means that the recording shares the stream's encoder. Video and audio
	// are decided separately.
	useStreamEncoder = EqualsNoCase(recordEncoder, "none");
	useStreamAudioEncoder = EqualsNoCase(recAudioEncoder, "none");

	DataRef streamEncSettings(LoadEncoderSettingsFor(&studio, "streamEncoder.json"));
	DataRef recordEncSettings(LoadEncoderSettingsFor(&studio, "recordEncoder.json"));

	// In FFmpeg mode neither the replay buffer nor videoRecording is created here, which is why
	// later methods test both for null.
	if (ffmpegOutput) {
		fileOutput =
			ZOZOutput::Adopt(zoz_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording FFmpeg output (advanced output)";
	} else {
		if (cfg::get_bool(config, basic_ini::AdvOut::RecRB))
			CreateReplayBuffer("Failed to create replay buffer output (advanced output)");

		// The container decides the output type: "hybrid_mp4" needs mp4_output, and the other
		// formats go through ffmpeg_muxer.
		bool hybrid = recFormat && strcmp(recFormat, "hybrid_mp4") == 0;
		fileOutput = ZOZOutput::Adopt(
			zoz_output_create(hybrid ? "mp4_output" : "ffmpeg_muxer", "adv_file_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording output (advanced output)";

		if (!useStreamEncoder) {
			videoRecording = ZOZEncoder::Adopt(zoz_video_encoder_create(
				recordEncoder, "advanced_video_recording", recordEncSettings, nullptr));
			if (!videoRecording)
				throw "Failed to create recording video encoder (advanced output)";
		}
	}

	videoStreaming = ZOZEncoder::Adopt(
		zoz_video_encoder_create(streamEncoder, "advanced_video_stream", streamEncSettings, nullptr));
	if (!videoStreaming)
		throw "Failed to create streaming video encoder (advanced output)";

	// Looks at the settings of whichever encoder feeds the recording. StartReplayBuffer uses the
	// result to decide whether the configured size limit is passed on.
	const char *rateControl =
		zoz_data_get_string(useStreamEncoder ? streamEncSettings.data : recordEncSettings.data, "rate_control");
	usesBitrate = EqualsNoCase(rateControl, "CBR") || EqualsNoCase(rateControl, "VBR") ||
		      EqualsNoCase(rateControl, "ABR");

	const char *recordAudioId = useStreamAudioEncoder ? streamAudioEncoder : recAudioEncoder;
	// Encoder i is created on mixer i, so element 0 of both arrays carries track 1. The recording
	// and stream sets stay separate because their bitrates can differ.
	for (size_t i = 0; i < 6; i++) {
		char name[32];
		snprintf(name, sizeof(name), "adv_record_audio_%zu", i);
		recordTrack[i] = ZOZEncoder::Adopt(zoz_audio_encoder_create(recordAudioId, name, nullptr, i, nullptr));
		if (!recordTrack[i])
			throw "Failed to create audio encoder (advanced output)";

		snprintf(name, sizeof(name), "adv_stream_audio_%zu", i);
		streamTrack[i] =
			ZOZEncoder::Adopt(zoz_audio_encoder_create(streamAudioEncoder, name, nullptr, i, nullptr));
		if (!streamTrack[i])
			throw "Failed to create streaming audio encoders (advanced output)";
	}

	int trackIndex = TrackNumber(config, "TrackIndex", 1);
	int vodTrackIndex = TrackNumber(config, "VodTrackIndex", 2);
	// These two serve a stream that does not carry multiple tracks: the main audio and the archive
	// audio. Track 2 in the profile becomes mixer 1 here.
	streamAudioEnc = ZOZEncoder::Adopt(zoz_audio_encoder_create(streamAudioEncoder, "adv_stream_audio", nullptr,
								    (size_t)trackIndex - 1, nullptr));
	if (!streamAudioEnc)
		throw "Failed to create streaming audio encoder (advanced output)";
	streamArchiveEnc = ZOZEncoder::Adopt(zoz_audio_encoder_create(streamAudioEncoder, "adv_archive_audio", nullptr,
								      (size_t)vodTrackIndex - 1, nullptr));
	if (!streamArchiveEnc)
		throw "Failed to create archive audio encoder (advanced output)";

	ConnectRecordingSignals();
}

AdvancedOutput::~AdvancedOutput()
{
	videoRecording.reset();
	videoStreaming.reset();
	// The test runs before the decrement, so the unsigned index goes from 5 down to 0 and the loop
	// ends without using a wrapped value.
	for (size_t i = 6; i-- > 0;)
		recordTrack[i].reset();
	for (size_t i = 6; i-- > 0;)
		streamTrack[i].reset();
	streamArchiveEnc.reset();
	streamAudioEnc.reset();
}

/* ---- configuration ---- */

void AdvancedOutput::UpdateStreamSettings()
{
	// Settings are layered, with later steps overriding earlier ones: encoder defaults, the
	// profile's streamEncoder.json, the service's requirements, and last the user values that may
	// be restored.
	config_t *config = studio.ProfileConfig();
	bool applyServiceSettings = cfg::get_bool(config, basic_ini::AdvOut::ApplyServiceSettings);
	bool ignoreRecommended = cfg::get_bool(config, basic_ini::Stream1::IgnoreRecommended);
	bool dynBitrate = cfg::get_bool(config, basic_ini::Output::DynamicBitrate);
	const char *streamEncoder = cfg::get_string(config, basic_ini::AdvOut::Encoder);

	// Starting from the defaults gives a value to keys that the JSON file leaves out. A null
	// result is replaced by a new object, which the same holder then releases.
	DataRef settings(zoz_encoder_defaults(zoz_encoder_get_id(videoStreaming)));
	if (!settings.data)
		settings.data = zoz_data_create();
	{
		DataRef json(LoadEncoderSettingsFor(&studio, "streamEncoder.json"));
		zoz_data_apply(settings, json);
	}

	if (applyServiceSettings) {
		// Both values are saved before the service rewrites them, because the steps below need the
		// user's originals.
		long long bitrate = zoz_data_get_int(settings, "bitrate");
		long long keyint = zoz_data_get_int(settings, "keyint_sec");
		zoz_service_t *service = studio.StreamService();
		if (service)
			zoz_service_apply_encoder_settings(service, settings, nullptr);
		if (ignoreRecommended) {
			int maxVideo = 0, maxAudio = 0;
			if (service)
				zoz_service_get_max_bitrate(service, &maxVideo, &maxAudio);
			// A limit of 0 or less is logged as "None"; this also covers the case where there is
			// no service to ask.
			std::string videoText = maxVideo < 1 ? "None" : std::to_string(maxVideo);
			std::string audioText = maxAudio < 1 ? "None" : std::to_string(maxAudio);
			blog(LOG_INFO,
			     "User is ignoring service bitrate limits.\nService Recommendations:\n\tvideo bitrate: "
			     "%s\n\taudio bitrate: %s",
			     videoText.c_str(), audioText.c_str());
			zoz_data_set_int(settings, "bitrate", bitrate);
		}
		// The user's interval can only shorten the service's. With 1 against 2 the result is 1,
		// with 4 against 2 it stays 2, and a user value of 0 is ignored.
		long long applied = zoz_data_get_int(settings, "keyint_sec");
		if (keyint > 0 && keyint < applied)
			zoz_data_set_int(settings, "keyint_sec", keyint);
	} else {
		blog(LOG_WARNING, "User is ignoring service settings.");
	}

	// Matches any encoder id that contains "nvenc". It comes after the JSON and service layers so
	// that neither can turn lookahead back on.
	if (dynBitrate && streamEncoder && strstr(streamEncoder, "nvenc"))
		zoz_data_set_bool(settings, "lookahead", false);

	zoz_video_info ovi = {};
	// The four listed formats are kept as they are, and for others the encoder is asked to take
	// NV12. If the video info is unavailable, the preference is left unchanged.
	if (zoz_get_video_info(&ovi)) {
		switch (ovi.output_format) {
		case VIDEO_FORMAT_I420:
		case VIDEO_FORMAT_NV12:
		case VIDEO_FORMAT_I010:
		case VIDEO_FORMAT_P010:
			break;
		default:
			zoz_encoder_set_preferred_video_format(videoStreaming, VIDEO_FORMAT_NV12);
		}
	}

	zoz_encoder_update(videoStreaming, settings);
}

void AdvancedOutput::UpdateRecordingSettings()
{
	// The encoder is null in FFmpeg mode and when the recording shares the stream encoder; there
	// is nothing to update then.
	if (!videoRecording)
		return;
	DataRef settings(LoadEncoderSettingsFor(&studio, "recordEncoder.json"));
	zoz_encoder_update(videoRecording, settings);
}

void AdvancedOutput::Update()
{
	UpdateStreamSettings();
	if (!useStreamEncoder && !ffmpegOutput)
		UpdateRecordingSettings();
	UpdateAudioSettings();
}

// Compares just the start of the protocol name and ignores case. A missing service or an unknown
// protocol means a single audio track.
bool AdvancedOutput::AllowsMultiTrack()
{
	zoz_service_t *service = studio.StreamService();
	const char *protocol = service ? zoz_service_get_protocol(service) : nullptr;
	if (!protocol)
		return false;
	return strncasecmp(protocol, "srt", 3) == 0 || strncasecmp(protocol, "rist", 4) == 0;
}

// Picks the offered bitrate closest to the configured one in this order: exact match, next higher,
// next lower, then 192. With 96, 128 and 192 offered, 160 gives 192 and 320 also gives 192. An
// index past the last track starts from 0 and so ends at the lowest offered rate.
int AdvancedOutput::GetAudioBitrate(size_t i, const char *id) const
{
	config_t *config = studio.ProfileConfig();
	int value = i < 6 ? (int)cfg::get_int(config, basic_ini::AdvOut::TrackBitrate[i]) : 0;

	/* Bitrates of 10000 and above are placeholders some encoders list, never a choice. */
	const std::vector<int> &offered = GetAudioEncoderBitrates(id);
	// Zero means that no candidate was found yet, which works because the bitrates compared are
	// positive.
	int above = 0, below = 0;
	for (int bitrate : offered) {
		if (bitrate >= 10000)
			continue;
		if (bitrate == value)
			return value;
		if (bitrate > value && (!above || bitrate < above))
			above = bitrate;
		if (bitrate < value && bitrate > below)
			below = bitrate;
	}
	if (above)
		return above;
	if (below)
		return below;
	return 192;
}

void AdvancedOutput::UpdateAudioSettings()
{
	config_t *config = studio.ProfileConfig();
	bool applyServiceSettings = cfg::get_bool(config, basic_ini::AdvOut::ApplyServiceSettings);
	bool ignoreRecommended = cfg::get_bool(config, basic_ini::Stream1::IgnoreRecommended);
	int trackIndex = TrackNumber(config, "TrackIndex", 1);
	int vodTrackIndex = TrackNumber(config, "VodTrackIndex", 2);
	const char *audioEncoder = cfg::get_string(config, basic_ini::AdvOut::AudioEncoder);
	const char *recAudioEncoder = cfg::get_string(config, basic_ini::AdvOut::RecAudioEncoder);
	// With a shared audio encoder the bitrates must be checked against the encoder that was really
	// created, as in the constructor.
	if (useStreamAudioEncoder)
		recAudioEncoder = audioEncoder;
	bool multiTrack = AllowsMultiTrack();

	for (size_t n = 1; n <= 6; n++) {
		const char *name = cfg::get_string(config, basic_ini::AdvOut::TrackName[n - 1]);
		// An unnamed track gets its number, for example "Track3" for the encoders at index 2.
		std::string trackName = name && *name ? std::string(name) : "Track" + std::to_string(n);
		zoz_encoder_set_name(recordTrack[n - 1], trackName.c_str());
		zoz_encoder_set_name(streamTrack[n - 1], trackName.c_str());
	}

	zoz_service_t *service = studio.StreamService();
	for (size_t i = 0; i < 6; i++) {
		DataRef settings(zoz_data_create());
		// One settings object serves twice per pass: the recording encoder is updated with its
		// bitrate first, then the value is overwritten for the stream.
		zoz_data_set_int(settings, "bitrate", GetAudioBitrate(i, recAudioEncoder));
		zoz_encoder_update(recordTrack[i], settings);

		int bitrate = GetAudioBitrate(i, audioEncoder);
		zoz_data_set_int(settings, "bitrate", bitrate);

		// Multitrack protocols send the streamTrack encoders, so all six are updated and the
		// service's bitrate adjustments below are skipped.
		if (multiTrack) {
			zoz_encoder_update(streamTrack[i], settings);
			continue;
		}

		// Both can be true at once when the two track numbers are equal; in that case both
		// encoders receive the same settings.
		bool isStreamTrack = (int)i + 1 == trackIndex;
		bool isVodTrack = (int)i + 1 == vodTrackIndex;
		if (!isStreamTrack && !isVodTrack)
			continue;
		if (applyServiceSettings && service) {
			zoz_service_apply_encoder_settings(service, nullptr, settings);
			// The service may have changed the bitrate, so the user's own value is written back
			// while its other settings remain.
			if (ignoreRecommended)
				zoz_data_set_int(settings, "bitrate", bitrate);
		}
		if (isStreamTrack)
			zoz_encoder_update(streamAudioEnc, settings);
		if (isVodTrack)
			zoz_encoder_update(streamArchiveEnc, settings);
	}
}

// Gives the mixer index of the archive track, so track 3 yields 2. There is no value when the
// feature is off, no service is set, or the archive would repeat the main track.
std::optional<size_t> AdvancedOutput::VodTrackMixerIdx(zoz_service_t *service)
{
	config_t *config = studio.ProfileConfig();
	bool enabled = cfg::get_bool(config, basic_ini::AdvOut::VodTrackEnabled);
	int trackIndex = TrackNumber(config, "TrackIndex", 1);
	int vodTrackIndex = TrackNumber(config, "VodTrackIndex", 2);
	if (!enabled || !service || trackIndex == vodTrackIndex)
		return std::nullopt;

	bool allowed = false;
	const char *id = zoz_service_get_id(service);
	// A custom server has no service name to check, so the user's configuration decides. Other
	// services are matched by the name in their settings.
	if (id && strcmp(id, "rtmp_custom") == 0) {
		config_t *userConfig = UserConfig();
		allowed = userConfig && cfg::get_bool(userConfig, user_ini::General::EnableCustomServerVodTrack);
	} else {
		DataRef settings(zoz_service_get_settings(service));
		allowed = settings.data && IsVodTrackService(zoz_data_get_string(settings, "service"));
	}
	if (!allowed)
		return std::nullopt;
	return (size_t)vodTrackIndex - 1;
}

void AdvancedOutput::ConfigureStreaming()
{
	config_t *config = studio.ProfileConfig();
	const char *rescaleRes = cfg::get_string(config, basic_ini::AdvOut::RescaleRes);
	int rescaleFilter = (int)cfg::get_int(config, basic_ini::AdvOut::RescaleFilter);
	int64_t mixes = cfg::get_int(config, basic_ini::AdvOut::StreamMultiTrackAudioMixes);

	// The size stays 0 x 0 when no filter is chosen, and also when the resolution text does not
	// parse.
	uint32_t cx = 0, cy = 0;
	if (rescaleFilter)
		ParseSize(rescaleRes, cx, cy);

	// There may be no stream output yet; SetupStreamOutput attaches the encoders once it has
	// prepared one.
	if (streamOutput) {
		if (AllowsMultiTrack()) {
			// Selected tracks are packed into consecutive output slots. A mask of 5 has bits 0 and
			// 2 set, so track 1 goes to slot 0 and track 3 to slot 1.
			size_t idx = 0;
			for (size_t k = 0; k < 6; k++) {
				if (mixes & (1ll << k))
					zoz_output_set_audio_encoder(streamOutput, streamTrack[k], idx++);
			}
		} else {
			zoz_output_set_audio_encoder(streamOutput, streamAudioEnc, 0);
		}
	}

	zoz_encoder_set_scaled_size(videoStreaming, cx, cy);
	zoz_encoder_set_gpu_scale_type(videoStreaming, (enum video_scale_type)rescaleFilter);

	zoz_service_t *service = studio.StreamService();
	const char *id = service ? zoz_service_get_id(service) : nullptr;
	// For a custom server the service's settings are applied here even if ApplyServiceSettings is
	// off. The object starts out blank, so it carries just what the service writes.
	if (id && strcmp(id, "rtmp_custom") == 0) {
		DataRef settings(zoz_data_create());
		zoz_service_apply_encoder_settings(service, settings, nullptr);
		zoz_encoder_update(videoStreaming, settings);
	}
}

void AdvancedOutput::ConfigureRecording()
{
	config_t *config = studio.ProfileConfig();
	const char *path = cfg::get_string(config, basic_ini::AdvOut::RecFilePath);
	const char *muxCustom = cfg::get_string(config, basic_ini::AdvOut::RecMuxerCustom);
	const char *rescaleRes = cfg::get_string(config, basic_ini::AdvOut::RecRescaleRes);
	int rescaleFilter = (int)cfg::get_int(config, basic_ini::AdvOut::RecRescaleFilter);
	const char *recFormat = Text(cfg::get_string(config, basic_ini::AdvOut::RecFormat2));
	bool fragmented = strncmp(recFormat, "fragmented", 10) == 0;
	bool flv = strcmp(recFormat, "flv") == 0;

	// The meaning of this value depends on the container: a single track number for FLV, a bit
	// mask of tracks otherwise. The attachment loop below branches on flv for that reason.
	int64_t tracks = flv ? TrackNumber(config, "FLVTrack", 1) : cfg::get_int(config, basic_ini::AdvOut::RecTracks);
	if (!tracks)
		tracks = TrackNumber(config, "TrackIndex", 1);

	// The file output and the replay buffer receive the same encoders, so running both does not
	// encode twice. Either pointer may be null.
	zoz_output_t *outputs[] = {fileOutput.Get(), replayBuffer.Get()};
	if (useStreamEncoder) {
		for (zoz_output_t *output : outputs)
			if (output)
				zoz_output_set_video_encoder(output, videoStreaming);
	} else if (videoRecording) {
		uint32_t cx = 0, cy = 0;
		if (rescaleFilter)
			ParseSize(rescaleRes, cx, cy);
		// Unlike the shared encoder, which ConfigureStreaming has scaled already, the separate
		// recording encoder gets its own size and filter.
		zoz_encoder_set_scaled_size(videoRecording, cx, cy);
		zoz_encoder_set_gpu_scale_type(videoRecording, (enum video_scale_type)rescaleFilter);
		for (zoz_output_t *output : outputs)
			if (output)
				zoz_output_set_video_encoder(output, videoRecording);
	}

	for (zoz_output_t *output : outputs) {
		if (!output)
			continue;
		if (!flv) {
			// The slot counter restarts for each output, because both number their audio slots
			// from 0.
			size_t idx = 0;
			for (size_t k = 0; k < 6; k++) {
				if (tracks & (1ll << k))
					zoz_output_set_audio_encoder(output, recordTrack[k], idx++);
			}
		} else if (tracks >= 1 && tracks <= 6) {
			zoz_output_set_audio_encoder(output, recordTrack[(size_t)tracks - 1], 0);
		}
	}

	std::string muxer = Text(muxCustom);
	if (fragmented) {
		// Custom movflags take precedence: a second movflags entry would compete with the user's,
		// so the text is left as it is and a warning is logged.
		if (muxer.find("movflags") != std::string::npos) {
			blog(LOG_WARNING,
			     "User enabled fragmented recording, but custom muxer settings contained movflags.");
		} else {
			// The custom text follows after a space, so "a=1" becomes
			// "movflags=frag_keyframe+empty_moov+delay_moov a=1".
			std::string flags = "movflags=frag_keyframe+empty_moov+delay_moov";
			if (muxCustom) {
				flags += " ";
				flags += muxCustom;
			}
			muxer = flags;
		}
	}

	DataRef settings(zoz_data_create());
	zoz_data_set_string(settings, "path", Text(path));
	zoz_data_set_string(settings, "muxer_settings", muxer.c_str());
	for (zoz_output_t *output : outputs)
		if (output)
			zoz_output_update(output, settings);
}

// Passes the profile's FFmpeg values to the output, which does its own encoding. That is why it is
// given the raw video and audio below and none of this class's encoders are attached.
void AdvancedOutput::SetupFFmpeg()
{
	config_t *config = studio.ProfileConfig();
	auto str = [config](cfg::StringKey key) { return Text(cfg::get_string(config, key)); };

	DataRef settings(zoz_data_create());
	// The local references to the items and the array are released right after they are handed
	// over, so this relies on the containers holding references of their own.
	zoz_data_array_t *names = zoz_data_array_create();
	for (int n = 1; n <= 6; n++) {
		DataRef item(zoz_data_create());
		zoz_data_set_string(item, "name", str(basic_ini::AdvOut::TrackName[n - 1]));
		zoz_data_array_push_back(names, item);
	}
	zoz_data_set_array(settings, "audio_names", names);
	zoz_data_array_release(names);

	zoz_data_set_string(settings, "url", str(basic_ini::AdvOut::FFURL));
	zoz_data_set_string(settings, "format_name", str(basic_ini::AdvOut::FFFormat));
	zoz_data_set_string(settings, "format_mime_type", str(basic_ini::AdvOut::FFFormatMimeType));
	zoz_data_set_string(settings, "muxer_settings", str(basic_ini::AdvOut::FFMCustom));
	zoz_data_set_int(settings, "gop_size", cfg::get_int(config, basic_ini::AdvOut::FFVGOPSize));
	zoz_data_set_int(settings, "video_bitrate", cfg::get_int(config, basic_ini::AdvOut::FFVBitrate));
	zoz_data_set_string(settings, "video_encoder", str(basic_ini::AdvOut::FFVEncoder));
	zoz_data_set_int(settings, "video_encoder_id", cfg::get_int(config, basic_ini::AdvOut::FFVEncoderId));
	zoz_data_set_string(settings, "video_settings", str(basic_ini::AdvOut::FFVCustom));
	zoz_data_set_int(settings, "audio_bitrate", cfg::get_int(config, basic_ini::AdvOut::FFABitrate));
	zoz_data_set_string(settings, "audio_encoder", str(basic_ini::AdvOut::FFAEncoder));
	zoz_data_set_int(settings, "audio_encoder_id", cfg::get_int(config, basic_ini::AdvOut::FFAEncoderId));
	zoz_data_set_string(settings, "audio_settings", str(basic_ini::AdvOut::FFACustom));

	if (cfg::get_bool(config, basic_ini::AdvOut::FFRescale)) {
		int cx = 0, cy = 0;
		const char *res = cfg::get_string(config, basic_ini::AdvOut::FFRescaleRes);
		// The scale keys are written only when both numbers parse and are nonzero; otherwise the
		// output receives no scaling size.
		if (res && sscanf(res, "%dx%d", &cx, &cy) == 2 && cx && cy) {
			zoz_data_set_int(settings, "scale_width", cx);
			zoz_data_set_int(settings, "scale_height", cy);
		}
	}

	zoz_output_set_mixers(fileOutput, (size_t)cfg::get_int(config, basic_ini::AdvOut::FFAudioMixes));
	zoz_output_set_media(fileOutput, zoz_get_video(), zoz_get_audio());
	zoz_output_update(fileOutput, settings);
}

// Ties the encoders to the current video and audio before attaching them to outputs. The start
// methods call it through PrepareRecordingEncoders, and only while nothing is active.
void AdvancedOutput::SetupOutputs()
{
	zoz_encoder_set_video(videoStreaming, zoz_get_video());
	if (videoRecording)
		zoz_encoder_set_video(videoRecording, zoz_get_video());
	for (size_t i = 0; i < 6; i++) {
		zoz_encoder_set_audio(streamTrack[i], zoz_get_audio());
		zoz_encoder_set_audio(recordTrack[i], zoz_get_audio());
	}
	zoz_encoder_set_audio(streamAudioEnc, zoz_get_audio());
	zoz_encoder_set_audio(streamArchiveEnc, zoz_get_audio());

	ConfigureStreaming();
	if (ffmpegOutput)
		SetupFFmpeg();
	else
		ConfigureRecording();
}

/* ---- starting and stopping ---- */

std::shared_future<void> AdvancedOutput::SetupStreaming(zoz_service_t *service, std::function<void(bool)> continuation)
{
	config_t *config = studio.ProfileConfig();
	int64_t trackMask = cfg::get_int(config, basic_ini::AdvOut::StreamMultiTrackAudioMixes);
	bool multiTrack = AllowsMultiTrack();

	// When the recording shares the stream encoder and is already running, new settings would
	// change the file halfway through, so the update is skipped.
	bool recordingBusy = fileOutput && zoz_output_active(fileOutput);
	if (!(useStreamEncoder && (ffmpegOutput || recordingBusy)))
		UpdateStreamSettings();
	UpdateAudioSettings();
	std::optional<std::string> type = PrepareStreamSetup(service);
	// Refused before the continuation is moved into the lambda, so it is still intact for
	// RefuseStreamSetup.
	if (!type)
		return RefuseStreamSetup(continuation);

	// A decided value is final and is passed straight on; without one, the regular stream output
	// is set up and its success reported. The type, track mode and mask are captured by value, so
	// later profile changes do not alter them. This object must still exist when the step runs.
	auto step = [this, type = *type, multiTrack, trackMask,
		     continuation = std::move(continuation)](std::optional<bool> decided) {
		if (decided) {
			continuation(*decided);
			return;
		}
		continuation(SetupStreamOutput(type, multiTrack, trackMask));
	};

	int trackIndex = TrackNumber(config, "TrackIndex", 1);
	std::string audioEncoder = Text(cfg::get_string(config, basic_ini::AdvOut::AudioEncoder));
	return SetupMultitrackVideo(service, audioEncoder, (size_t)trackIndex - 1, VodTrackMixerIdx(service),
				    std::move(step));
}

bool AdvancedOutput::SetupStreamOutput(const std::string &type, bool multiTrack, int64_t trackMask)
{
	if (!PrepareStreamOutput(type, "adv_stream"))
		return false;
	zoz_output_set_video_encoder(streamOutput, videoStreaming);
	// Slot 0 gets the main audio first. With multitrack the selected tracks then replace it from
	// slot 0 upwards: a mask of 6 puts track 2 in slot 0 and track 3 in slot 1.
	zoz_output_set_audio_encoder(streamOutput, streamAudioEnc, 0);
	if (multiTrack) {
		size_t idx = 0;
		for (size_t k = 0; k < 6; k++) {
			if (trackMask & (1ll << k))
				zoz_output_set_audio_encoder(streamOutput, streamTrack[k], idx++);
		}
	}
	return true;
}

bool AdvancedOutput::StartStreaming(zoz_service_t *service)
{
	// The archive track is attached as a second audio encoder for RTMP only. In the other case a
	// leftover from an earlier stream is cleared by the encoder name given in the constructor.
	return StartStreamOutput(service, [this, service](bool isRtmp) {
		if (!isRtmp || !streamOutput)
			return;
		if (VodTrackMixerIdx(service))
			zoz_output_set_audio_encoder(streamOutput, streamArchiveEnc, 1);
		else
			ClearArchiveAudioTrack(streamOutput, "adv_archive_audio");
	});
}

// Common preparation for recording and replay buffer. A shared encoder is not updated while the
// stream is active, and outputs are not set up again while anything is running, since both would
// disturb the active output.
void AdvancedOutput::PrepareRecordingEncoders()
{
	if (useStreamEncoder) {
		ZOZOutput stream = StreamingOutput();
		if (!(stream && zoz_output_active(stream)))
			UpdateStreamSettings();
	} else if (!ffmpegOutput) {
		UpdateRecordingSettings();
	}
	UpdateAudioSettings();
	if (!Active())
		SetupOutputs();
}

bool AdvancedOutput::StartRecording()
{
	PrepareRecordingEncoders();
	config_t *config = studio.ProfileConfig();

	// Skipped when FFmpeg sends to a URL, so the address set by SetupFFmpeg stays in place.
	if (!ffmpegOutput || ffmpegRecording) {
		RecordingFiles files = ReadRecordingFiles(config, ffmpegRecording);
		bool overwrite = cfg::get_bool(config, basic_ini::Output::OverwriteIfExists);
		bool split = cfg::get_bool(config, basic_ini::AdvOut::RecSplitFile);
		const char *splitType = cfg::get_string(config, basic_ini::AdvOut::RecSplitFileType);
		int64_t splitTime = cfg::get_int(config, basic_ini::AdvOut::RecSplitFileTime);
		int64_t splitSize = cfg::get_int(config, basic_ini::AdvOut::RecSplitFileSize);

		std::string path = GetRecordingFilename(files.folder, files.container, files.noSpace, overwrite,
							files.format, ffmpegRecording);

		DataRef settings(zoz_data_create());
		// The FFmpeg output takes its target file under "url", while the standard recording
		// outputs take it under "path".
		zoz_data_set_string(settings, ffmpegRecording ? "url" : "path", path.c_str());
		if (split) {
			// When splitting, the output has to name later files itself, so it gets the parts of
			// the name as well as the finished first path.
			zoz_data_set_string(settings, "directory", Text(files.folder));
			zoz_data_set_string(settings, "format", files.format);
			zoz_data_set_string(settings, "extension", ContainerFileExtension(files.container).c_str());
			zoz_data_set_bool(settings, "allow_spaces", !files.noSpace);
			zoz_data_set_bool(settings, "allow_overwrite", overwrite);
			zoz_data_set_bool(settings, "split_file", true);
			// The profile holds minutes and the output wants seconds, so 15 becomes 900. The limit
			// that was not chosen is set to 0, so just one of the two can trigger a split.
			zoz_data_set_int(settings, "max_time_sec",
					 EqualsNoCase(splitType, "Time") ? splitTime * 60 : 0);
			zoz_data_set_int(settings, "max_size_mb", EqualsNoCase(splitType, "Size") ? splitSize : 0);
		}
		zoz_output_update(fileOutput, settings);
	}
	return StartOutput(fileOutput, "Output.StartRecordingFailed");
}

bool AdvancedOutput::StartReplayBuffer()
{
	// Null when the replay buffer was off in the profile at construction or FFmpeg mode is in use.
	if (!replayBuffer)
		return false;
	PrepareRecordingEncoders();
	config_t *config = studio.ProfileConfig();

	if (!ffmpegOutput || ffmpegRecording) {
		RecordingFiles files = ReadRecordingFiles(config, ffmpegRecording);
		// The prefix and suffix come from the SimpleOutput keys, while the time and size limits
		// come from AdvOut.
		const char *prefix = cfg::get_string(config, basic_ini::SimpleOutput::RecRBPrefix);
		const char *suffix = cfg::get_string(config, basic_ini::SimpleOutput::RecRBSuffix);
		int64_t rbTime = cfg::get_int(config, basic_ini::AdvOut::RecRBTime);
		int64_t rbSize = cfg::get_int(config, basic_ini::AdvOut::RecRBSize);

		std::string pattern = AddFilenamePrefixSuffix(files.format, prefix, suffix);
		DataRef settings(zoz_data_create());
		zoz_data_set_string(settings, "directory", Text(files.folder));
		zoz_data_set_string(settings, "format", pattern.c_str());
		zoz_data_set_string(settings, "extension", ContainerFileExtension(files.container).c_str());
		zoz_data_set_bool(settings, "allow_spaces", !files.noSpace);
		zoz_data_set_int(settings, "max_time_sec", rbTime);
		// With CBR, VBR or ABR the size limit is passed as 0 and the configured time alone is
		// handed over; other rate controls also pass on the configured size.
		zoz_data_set_int(settings, "max_size_mb", usesBitrate ? 0 : rbSize);
		zoz_output_update(replayBuffer, settings);
	}
	return StartOutput(replayBuffer, "Output.StartReplayFailed");
}
