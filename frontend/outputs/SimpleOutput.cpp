/*
 * Builds and drives streaming, recording and replay-buffer outputs from a small set of profile
 * settings. The constructor creates the stream encoders first, then the recording side, which
 * either shares those encoders, owns its own, or uses one raw-media output with no encoders.
 * Settings are read again from the profile before each start: stream settings through Update,
 * recording settings through UpdateRecording, which also attaches encoders to the file and replay
 * outputs. What is already running is left as it is, so the flags usingRecordingPreset and
 * ffmpegOutput, fixed at construction, and the active states decide which steps are skipped.
 */
#include "outputs/SimpleOutput.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"
#include "outputs/MultitrackVideoOutput.hpp"
#include "outputs/audio-encoders.hpp"
#include "outputs/encoder-types.hpp"
#include "util/file-names.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <zoz-data.h>
#include <zoz-properties.h>
#include <zoz-video.h>
#include <util/base.h>
#include <util/config-file.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Turns a null config string into "", so the result can go to std::string or strstr, neither of
// which accepts null.
const char *Text(const char *value)
{
	return value ? value : "";
}

// A null value matches nothing, so an unset config string falls through to the caller's default
// branch.
bool Is(const char *value, const char *expected)
{
	return value && strcmp(value, expected) == 0;
}

/* Holds a new data reference and releases it. */
struct Data {
	zoz_data_t *data;
	explicit Data(zoz_data_t *owned = zoz_data_create()) : data(owned) {}
	~Data() { zoz_data_release(data); }
	// A copy would release the same reference twice, so copying is ruled out.
	Data(const Data &) = delete;
	Data &operator=(const Data &) = delete;
	// Lends the pointer without passing on the reference; it is valid only while this object
	// lives.
	operator zoz_data_t *() const { return data; }
};

/* Creates an Opus or AAC encoder for exactly `bitrate` in `slot`; an unknown bitrate empties the slot. */
bool CreateSimpleAudioEncoder(ZOZEncoder &slot, bool opus, int bitrate, const char *name, size_t mixer)
{
	// The lookup is exact, with no rounding to a neighbour. Callers that take the bitrate from the
	// profile therefore snap it with FindClosestSimpleEncoderBitrate first, against the table of
	// the same codec.
	const char *id = nullptr;
	if (opus) {
		const auto &map = GetOpusSimpleEncoderBitrateMap();
		auto found = map.find(bitrate);
		id = found == map.end() ? nullptr : found->second.c_str();
	} else {
		id = GetAACSimpleEncoderForBitrate(bitrate);
	}
	slot = ZOZEncoder::Adopt(id ? zoz_audio_encoder_create(id, name, nullptr, mixer, nullptr) : nullptr);
	return slot != nullptr;
}

/* Whether the encoder's "rate_control" list offers `item`. */
bool RateControlOffers(zoz_encoder_t *encoder, const char *item)
{
	zoz_properties_t *props = zoz_encoder_properties(encoder);
	zoz_property_t *list = props ? zoz_properties_get(props, "rate_control") : nullptr;
	bool found = false;
	// With no properties or no such list the count is 0, so the answer is false. The strings are
	// compared before the properties that own them are destroyed.
	for (size_t i = 0, n = list ? zoz_property_list_item_count(list) : 0; i < n && !found; i++)
		found = Is(zoz_property_list_item_string(list, i), item);
	zoz_properties_destroy(props);
	return found;
}

} // namespace

// Maps the short encoder name stored in the profile to the id of a registered encoder type. Null
// and unknown names give x264, so the result is never null. Only the H.264 and HEVC NVENC names
// check registration and fall back to the FFmpeg variant; the other hardware ids are returned
// unchecked, and the callers throw if creation then fails.
const char *SimpleEncoderNameToId(const char *name)
{
	if (!name)
		return "zoz_x264";
	if (Is(name, "x264") || Is(name, "x264_lowcpu"))
		return "zoz_x264";
	if (Is(name, "qsv"))
		return "zoz_qsv11_v2";
	if (Is(name, "qsv_av1"))
		return "zoz_qsv11_av1";
	if (Is(name, "amd"))
		return "h264_texture_amf";
	if (Is(name, "amd_hevc"))
		return "h265_texture_amf";
	if (Is(name, "amd_av1"))
		return "av1_texture_amf";
	if (Is(name, "nvenc"))
		return EncoderTypeRegistered("zoz_nvenc_h264_tex") ? "zoz_nvenc_h264_tex" : "ffmpeg_nvenc";
	if (Is(name, "nvenc_hevc"))
		return EncoderTypeRegistered("zoz_nvenc_hevc_tex") ? "zoz_nvenc_hevc_tex" : "ffmpeg_hevc_nvenc";
	if (Is(name, "nvenc_av1"))
		return "zoz_nvenc_av1_tex";
	if (Is(name, "apple_h264"))
		return "com.apple.videotoolbox.videoencoder.ave.avc";
	if (Is(name, "apple_hevc"))
		return "com.apple.videotoolbox.videoencoder.ave.hevc";
	return "zoz_x264";
}

// A lower factor means better quality. Smaller pictures get a lower one, by up to 10 steps, and
// from a diagonal of 2000 pixels there is no reduction. For 1920x1080 the diagonal is about 2203,
// so the normal factor stays 23. For 1280x720 it is about 1469, the term is 2.65, cut to 2, giving
// 21, or 14 for "HQ".
int SimpleRecordingRateFactor(const std::string &quality, bool lowCPUx264, uint32_t cx, uint32_t cy)
{
	int crf = quality == "HQ" ? 16 : 23;
	if (lowCPUx264)
		crf -= 2;
	double diagonal = std::sqrt(double(cx) * cx + double(cy) * cy);
	// The cap at 2000 keeps the term from going negative, which would raise the factor for large
	// canvases. The cast drops the fraction.
	crf -= int((1.0 - std::min(2000.0, diagonal) / 2000.0) * 10.0);
	return crf;
}

// Adds the fragmenting flags in front of the user's own settings, and only for containers whose
// name starts with "fragmented". With custom text "a=1" the result is
// "movflags=frag_keyframe+empty_moov+delay_moov a=1"; other containers and lossless recordings get
// the custom text unchanged.
std::string SimpleMuxerSettings(const char *container, const char *custom, bool lossless)
{
	const char *text = Text(custom);
	bool fragmented = container && strncmp(container, "fragmented", 10) == 0;
	if (!fragmented || lossless)
		return text;
	// Two movflags entries would compete, so the user's entry wins and the fragmenting flags are
	// left out.
	if (strstr(text, "movflags")) {
		blog(LOG_WARNING, "User enabled fragmented recording, but custom muxer settings contained movflags.");
		return text;
	}
	std::string settings = "movflags=frag_keyframe+empty_moov+delay_moov";
	if (*text)
		settings += std::string(" ") + text;
	return settings;
}

// Throws a string literal when an encoder or output can't be created. The order matters: the
// recording preset may take over the stream encoders, and whether a file output is still needed
// depends on that preset.
SimpleOutput::SimpleOutput(StudioContext &studio) : BasicOutputHandler(studio)
{
	config_t *config = studio.ProfileConfig();
	const char *encoder = cfg::get_string(config, basic_ini::SimpleOutput::StreamEncoder);
	bool opus = Is(cfg::get_string(config, basic_ini::SimpleOutput::StreamAudioEncoder), "opus");

	videoStreaming = ZOZEncoder::Adopt(
		zoz_video_encoder_create(SimpleEncoderNameToId(encoder), "simple_video_stream", nullptr, nullptr));
	if (!videoStreaming)
		throw "Failed to create video streaming encoder (simple output)";

	// The live audio takes mix 0 and the archive audio mix 1. Both use the same bitrate and codec,
	// and the archive encoder becomes the stream's second track when the VOD track is enabled.
	int bitrate = GetAudioBitrate();
	if (!CreateSimpleAudioEncoder(audioStreaming, opus, bitrate, opus ? "simple_opus" : "simple_aac", 0))
		throw "Failed to create audio streaming encoder (simple output)";
	if (!CreateSimpleAudioEncoder(audioArchive, opus, bitrate, "simple_archive_audio", 1))
		throw "Failed to create audio archive encoder (simple output)";

	LoadRecordingPreset();

	// The lossless preset has already put its own output in fileOutput, and it has no encoders
	// that a replay buffer could share.
	if (!ffmpegOutput) {
		if (cfg::get_bool(config, basic_ini::SimpleOutput::RecRB))
			CreateReplayBuffer("Failed to create replay buffer output (simple output)");

		bool hybrid = Is(cfg::get_string(config, basic_ini::SimpleOutput::RecFormat2), "hybrid_mp4");
		fileOutput = ZOZOutput::Adopt(zoz_output_create(hybrid ? "mp4_output" : "ffmpeg_muxer",
								"simple_file_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording output (simple output)";
	}
	ConnectRecordingSignals();
}

SimpleOutput::~SimpleOutput()
{
	/* Outputs hold the encoders; they go in the base, after these references are dropped. */
	for (ZOZEncoder &track : audioTrack)
		track.reset();
	videoRecording.reset();
	audioArchive.reset();
	audioRecording.reset();
	videoStreaming.reset();
	audioStreaming.reset();
}

// Snaps the configured bitrate to the nearest one in the table of the stream's codec, so that the
// exact lookup in CreateSimpleAudioEncoder finds an entry.
int SimpleOutput::GetAudioBitrate() const
{
	config_t *config = studio.ProfileConfig();
	int bitrate = (int)cfg::get_uint(config, basic_ini::SimpleOutput::ABitrate);
	bool opus = Is(cfg::get_string(config, basic_ini::SimpleOutput::StreamAudioEncoder), "opus");
	return FindClosestSimpleEncoderBitrate(bitrate, opus ? GetOpusSimpleEncoderBitrateMap()
							     : GetAACSimpleEncoderBitrateMap());
}

// Chooses one of three recording modes from the quality setting. "Stream" shares the stream
// encoders, "Lossless" uses an FFmpeg output fed with raw media, and any other value creates
// separate recording encoders. It needs the stream encoders to exist already.
void SimpleOutput::LoadRecordingPreset()
{
	config_t *config = studio.ProfileConfig();
	videoQuality = Text(cfg::get_string(config, basic_ini::SimpleOutput::RecQuality));
	videoEncoder = Text(cfg::get_string(config, basic_ini::SimpleOutput::RecEncoder));
	bool opus = Is(cfg::get_string(config, basic_ini::SimpleOutput::RecAudioEncoder), "opus");
	ffmpegOutput = false;

	if (videoQuality == "Stream") {
		// Both names now refer to the same encoder, so whatever changes the stream encoder's
		// settings also changes the recording.
		videoRecording = videoStreaming;
		audioRecording = audioStreaming;
		usingRecordingPreset = false;
		return;
	}

	// videoRecording and audioRecording stay empty in this mode; later steps check ffmpegOutput
	// before they touch them.
	if (videoQuality == "Lossless") {
		fileOutput =
			ZOZOutput::Adopt(zoz_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr));
		if (!fileOutput)
			throw "Failed to create recording FFmpeg output (simple output)";
		Data settings;
		zoz_data_set_string(settings, "format_name", "avi");
		zoz_data_set_string(settings, "video_encoder", "utvideo");
		zoz_data_set_string(settings, "audio_encoder", "pcm_s16le");
		zoz_output_update(fileOutput, settings);
		usingRecordingPreset = true;
		ffmpegOutput = true;
		return;
	}

	// Remembered apart from the encoder id, because both x264 names map to the same id and differ
	// only in preset and rate factor.
	lowCPUx264 = videoEncoder == "x264_lowcpu";
	videoRecording = ZOZEncoder::Adopt(zoz_video_encoder_create(SimpleEncoderNameToId(videoEncoder.c_str()),
								    "simple_video_recording", nullptr, nullptr));
	if (!videoRecording)
		throw "Failed to create video recording encoder (simple output)";
	usingRecordingPreset = true;

	// This single encoder on mix 0 serves FLV recordings; other containers use the per-mix
	// encoders created below.
	if (!CreateSimpleAudioEncoder(audioRecording, opus, 192,
				      opus ? "simple_opus_recording" : "simple_aac_recording", 0))
		throw "Failed to create audio recording encoder (simple output)";

	/* Each track's bitrate is snapped against the family it is created in, so an AAC stream with Opus
	 * recordings cannot ask the Opus table for a bitrate it lacks. */
	int requested = (int)cfg::get_uint(config, basic_ini::SimpleOutput::ABitrate);
	int bitrate = FindClosestSimpleEncoderBitrate(requested, opus ? GetOpusSimpleEncoderBitrateMap()
								      : GetAACSimpleEncoderBitrateMap());
	// An encoder is created for every mix, whether selected or not, so the track selection can
	// change between recordings without creating encoders again.
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		std::string name =
			std::string(opus ? "simple_opus_recording" : "simple_aac_recording") + std::to_string(i);
		if (!CreateSimpleAudioEncoder(audioTrack[i], opus, bitrate, name.c_str(), i))
			throw "Failed to create multi-track audio recording encoder (simple output)";
	}
}

/* A replay buffer can start only at a keyframe, so it holds its length plus up to one keyframe interval: an encoder it
 * takes that has no interval of its own (x264 would leave 250 frames, 8 s at 30 fps, between keyframes) gets the 2 s
 * that live services ask for. */
static void BoundKeyframeIntervalForReplay(config_t *config, zoz_data_t *video)
{
	if (cfg::get_bool(config, basic_ini::SimpleOutput::RecRB) && zoz_data_get_int(video, "keyint_sec") <= 0)
		zoz_data_set_int(video, "keyint_sec", 2);
}

// Applies the profile's stream settings to the stream and archive encoders. The service adjusts
// them after the user's values are set, and the keyframe bound comes last, so that an interval
// chosen by the service is kept.
void SimpleOutput::Update()
{
	config_t *config = studio.ProfileConfig();
	int vbitrate = (int)cfg::get_uint(config, basic_ini::SimpleOutput::VBitrate);
	int abitrate = GetAudioBitrate();
	bool advanced = cfg::get_bool(config, basic_ini::SimpleOutput::UseAdvanced);
	bool ignoreRecommended = cfg::get_bool(config, basic_ini::Stream1::IgnoreRecommended);
	const char *custom = cfg::get_string(config, basic_ini::SimpleOutput::x264Settings);
	const char *encoder = cfg::get_string(config, basic_ini::SimpleOutput::StreamEncoder);
	const char *encoderId = Text(zoz_encoder_get_id(videoStreaming));

	// Each hardware family keeps its preset under its own key, since preset names are not shared
	// between them. x264 and the Apple encoders use the plain "Preset" key.
	const char *presetKey = "Preset";
	if (Is(encoder, "qsv") || Is(encoder, "qsv_av1"))
		presetKey = "QSVPreset";
	else if (Is(encoder, "amd") || Is(encoder, "amd_hevc"))
		presetKey = "AMDPreset";
	else if (Is(encoder, "nvenc") || Is(encoder, "nvenc_hevc") || Is(encoder, "nvenc_av1"))
		presetKey = "NVENCPreset2";
	else if (Is(encoder, "amd_av1"))
		presetKey = "AMDAV1Preset";
	const char *preset = config_get_string(config, "SimpleOutput", presetKey);

	Data video, audio;
	if (preset) {
		// The FFmpeg NVENC fallback reads this preset from "preset2", while the other encoders
		// read "preset". The check uses the id of the encoder really created, because the profile
		// name "nvenc" can lead to either.
		bool preset2 = strncmp(encoderId, "ffmpeg_", 7) == 0 && strcmp(presetKey, "NVENCPreset2") == 0;
		zoz_data_set_string(video, preset2 ? "preset2" : "preset", preset);
	}
	zoz_data_set_string(video, "rate_control", "CBR");
	zoz_data_set_int(video, "bitrate", vbitrate);
	if (advanced)
		zoz_data_set_string(video, "x264opts", Text(custom));
	zoz_data_set_string(audio, "rate_control", "CBR");
	zoz_data_set_int(audio, "bitrate", abitrate);

	zoz_service_t *service = studio.StreamService();
	// The service may change both sets of values here, for example to lower a bitrate to its
	// limit.
	if (service)
		zoz_service_apply_encoder_settings(service, video, audio);

	if (ignoreRecommended) {
		int maxVideo = 0, maxAudio = 0;
		if (service)
			zoz_service_get_max_bitrate(service, &maxVideo, &maxAudio);
		std::string videoText = maxVideo > 0 ? std::to_string(maxVideo) : "None";
		std::string audioText = maxAudio > 0 ? std::to_string(maxAudio) : "None";
		blog(LOG_INFO,
		     "User is ignoring service bitrate limits.\nService Recommendations:\n\tvideo bitrate: %s\n\taudio "
		     "bitrate: %s",
		     videoText.c_str(), audioText.c_str());
		// Puts back only the two bitrates; anything else the service changed stays in force.
		zoz_data_set_int(video, "bitrate", vbitrate);
		zoz_data_set_int(audio, "bitrate", abitrate);
	}

	// Canvas formats outside these four, such as I444, are converted to NV12 for the stream. The
	// recording encoder gets no such request here.
	zoz_video_info ovi = {};
	if (zoz_get_video_info(&ovi) && ovi.output_format != VIDEO_FORMAT_I420 &&
	    ovi.output_format != VIDEO_FORMAT_NV12 && ovi.output_format != VIDEO_FORMAT_I010 &&
	    ovi.output_format != VIDEO_FORMAT_P010)
		zoz_encoder_set_preferred_video_format(videoStreaming, VIDEO_FORMAT_NV12);

	// Without a recording preset the replay buffer is fed by the stream encoder, so the bound has
	// to be applied here. Otherwise UpdateRecordingSettings applies it to the recording encoder.
	if (!usingRecordingPreset)
		BoundKeyframeIntervalForReplay(config, video);
	zoz_encoder_update(videoStreaming, video);
	zoz_encoder_update(audioStreaming, audio);
	zoz_encoder_update(audioArchive, audio);
}

// Reached through UpdateRecordingSettings, before the outputs start. FLV recordings use one audio
// track, so only audioRecording is updated for them; other containers update the encoder of each
// selected mix.
void SimpleOutput::UpdateRecordingAudioSettings()
{
	config_t *config = studio.ProfileConfig();
	bool flv = Is(cfg::get_string(config, basic_ini::SimpleOutput::RecFormat2), "flv");
	long long tracks = cfg::get_int(config, basic_ini::SimpleOutput::RecTracks);

	Data settings;
	zoz_data_set_int(settings, "bitrate", 192);
	zoz_data_set_string(settings, "rate_control", "CBR");
	if (flv || videoQuality == "Stream") {
		zoz_encoder_update(audioRecording, settings);
		return;
	}
	// Bit i of the track mask selects mix i: a mask of 5 (binary 101) selects mixes 0 and 2.
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++)
		if ((tracks & (1LL << i)) && audioTrack[i])
			zoz_encoder_update(audioTrack[i], settings);
}

// Configures the separate recording encoder for constant quality rather than a fixed bitrate. The
// one rate factor is passed on under the name each encoder family expects: "crf", "icq_quality" or
// "cqp". Must not be reached in lossless mode, where there is no encoder to configure.
void SimpleOutput::UpdateRecordingSettings()
{
	config_t *config = studio.ProfileConfig();
	uint32_t cx = (uint32_t)cfg::get_uint(config, basic_ini::Video::OutputCX);
	uint32_t cy = (uint32_t)cfg::get_uint(config, basic_ini::Video::OutputCY);
	int crf = SimpleRecordingRateFactor(videoQuality, lowCPUx264, cx, cy);
	const std::string &name = videoEncoder;

	Data settings;
	bool apply = true;
	// Matches by prefix, so it covers both "x264" and "x264_lowcpu".
	if (name.rfind("x264", 0) == 0) {
		zoz_data_set_int(settings, "crf", crf);
		zoz_data_set_bool(settings, "use_bufsize", true);
		zoz_data_set_string(settings, "rate_control", "CRF");
		zoz_data_set_string(settings, "profile", "high");
		zoz_data_set_string(settings, "preset", lowCPUx264 ? "ultrafast" : "veryfast");
	} else if (name == "qsv") {
		zoz_data_set_string(settings, "profile", "high");
		// Not every Quick Sync device offers ICQ, so the encoder's own list is asked and CQP is
		// the fallback.
		if (RateControlOffers(videoRecording, "ICQ")) {
			zoz_data_set_string(settings, "rate_control", "ICQ");
			zoz_data_set_int(settings, "icq_quality", crf);
		} else {
			zoz_data_set_string(settings, "rate_control", "CQP");
			zoz_data_set_int(settings, "cqp", crf);
		}
	} else if (name == "qsv_av1") {
		zoz_data_set_string(settings, "profile", "high");
		zoz_data_set_string(settings, "rate_control", "CQP");
		zoz_data_set_int(settings, "cqp", crf);
	} else if (name == "amd" || name == "amd_hevc" || name == "amd_av1") {
		zoz_data_set_string(settings, "rate_control", "CQP");
		zoz_data_set_string(settings, "profile", "high");
		zoz_data_set_string(settings, "preset", "quality");
		zoz_data_set_int(settings, "cqp", crf);
	} else if (name == "nvenc" || name == "nvenc_hevc" || name == "nvenc_av1") {
		zoz_data_set_string(settings, "rate_control", "CQP");
		zoz_data_set_string(settings, "profile", name == "nvenc" ? "high" : "main");
		zoz_data_set_int(settings, "cqp", crf);
	} else if (name == "apple_h264" || name == "apple_hevc") {
		zoz_data_set_string(settings, "rate_control", "CRF");
		zoz_data_set_string(settings, "profile", name == "apple_h264" ? "high" : "main");
		// This scale runs the other way from the rate factor: a higher number is better, so "HQ"
		// gets 70 and the rest 50.
		zoz_data_set_int(settings, "quality", videoQuality == "HQ" ? 70 : 50);
	} else {
		apply = false;
	}
	BoundKeyframeIntervalForReplay(config, settings);
	// An encoder name with no branch above is still updated when a replay buffer needs the
	// keyframe interval; otherwise it keeps its current settings.
	if (apply || zoz_data_has_user_value(settings, "keyint_sec"))
		zoz_encoder_update(videoRecording, settings);

	UpdateRecordingAudioSettings();
}

// Refreshes the stream settings and binds the encoders to the current video and audio.
// UpdateRecording calls it only while nothing is active, because an encoder in use should not have
// its media source swapped.
void SimpleOutput::SetupOutputs()
{
	Update();
	zoz_encoder_set_video(videoStreaming, zoz_get_video());
	zoz_encoder_set_audio(audioStreaming, zoz_get_audio());
	zoz_encoder_set_audio(audioArchive, zoz_get_audio());

	config_t *config = studio.ProfileConfig();
	long long tracks = cfg::get_int(config, basic_ini::SimpleOutput::RecTracks);
	bool flv = Is(cfg::get_string(config, basic_ini::SimpleOutput::RecFormat2), "flv");

	if (usingRecordingPreset) {
		if (ffmpegOutput) {
			// The lossless output does its own encoding, so it takes the raw media directly.
			zoz_output_set_media(fileOutput, zoz_get_video(), zoz_get_audio());
			return;
		}
		zoz_encoder_set_video(videoRecording, zoz_get_video());
		if (!flv) {
			for (size_t i = 0; i < MAX_AUDIO_MIXES; i++)
				if ((tracks & (1LL << i)) && audioTrack[i])
					zoz_encoder_set_audio(audioTrack[i], zoz_get_audio());
			return;
		}
	}
	// Reached by FLV recordings and by "Stream" quality. In the latter case this is the stream's
	// audio encoder, bound a second time to the same source.
	zoz_encoder_set_audio(audioRecording, zoz_get_audio());
}

// Prepares a stream and reports through `continuation` whether it may start. Multitrack setup
// comes first and may finish later: a value passed to `step` is its final answer, while an empty
// one means the ordinary single-track output is to be set up instead.
std::shared_future<void> SimpleOutput::SetupStreaming(zoz_service_t *service, std::function<void(bool)> continuation)
{
	std::optional<std::string> type = PrepareStreamSetup(service);
	if (!type)
		return RefuseStreamSetup(continuation);

	const char *aacId = GetAACSimpleEncoderForBitrate(GetAudioBitrate());
	std::optional<size_t> vodMixer;
	// Mix 1 is the one audioArchive records, so the VOD track has the same source with multitrack
	// video as without it.
	if (IsVodTrackEnabled(service))
		vodMixer = 1;

	// The step may run after this function has returned, so it carries its own reference to the
	// service and its own copy of the output type.
	ZOZService held = service;
	auto step = [this, held, type = *type, continuation = std::move(continuation)](std::optional<bool> decided) {
		continuation(decided ? *decided : SetupStreamOutput(held, type));
	};
	return SetupMultitrackVideo(service, aacId ? aacId : "", 0, vodMixer, std::move(step));
}

// Attaches only track 0. The VOD track is left to StartStreaming, which decides on it for each
// start.
bool SimpleOutput::SetupStreamOutput(zoz_service_t *service, const std::string &type)
{
	if (!PrepareStreamOutput(type, "simple_stream"))
		return false;
	zoz_output_set_video_encoder(streamOutput, videoStreaming);
	zoz_output_set_audio_encoder(streamOutput, audioStreaming, 0);
	zoz_output_set_service(streamOutput, service);
	return true;
}

// Custom servers need the profile option plus a switch in the user config. Other services need the
// option, advanced mode and a service known to support the track. Both setup and start ask this,
// so multitrack and ordinary streams follow the same rule.
bool SimpleOutput::IsVodTrackEnabled(zoz_service_t *service)
{
	if (!service)
		return false;
	config_t *config = studio.ProfileConfig();
	bool advanced = cfg::get_bool(config, basic_ini::SimpleOutput::UseAdvanced);
	bool enabled = cfg::get_bool(config, basic_ini::SimpleOutput::VodTrackEnabled);
	if (Is(zoz_service_get_id(service), "rtmp_custom")) {
		config_t *user = UserConfig();
		return enabled && user && cfg::get_bool(user, user_ini::General::EnableCustomServerVodTrack);
	}
	zoz_data_t *settings = zoz_service_get_settings(service);
	// The service name belongs to the settings, so it has to be read before they are released.
	bool supported = settings && IsVodTrackService(zoz_data_get_string(settings, "service"));
	zoz_data_release(settings);
	return advanced && enabled && supported;
}

// The callback given to the base sets up the second audio track of the ordinary output. It does
// nothing while multitrack video is active, since that output brings its own audio encoders.
bool SimpleOutput::StartStreaming(zoz_service_t *service)
{
	return StartStreamOutput(service, [this, service](bool) {
		if (multitrackVideo && multitrackVideoActive)
			return;
		if (!streamOutput)
			return;
		if (IsVodTrackEnabled(service))
			zoz_output_set_audio_encoder(streamOutput, audioArchive, 1);
		else
			ClearArchiveAudioTrack(streamOutput, "simple_archive_audio");
	});
}

// Brings encoders and outputs in line with the profile before a recording or replay buffer starts.
// It returns at once when either is already running, since they share encoders that must not
// change under the running one.
void SimpleOutput::UpdateRecording()
{
	config_t *config = studio.ProfileConfig();
	bool flv = Is(cfg::get_string(config, basic_ini::SimpleOutput::RecFormat2), "flv");
	long long tracks = cfg::get_int(config, basic_ini::SimpleOutput::RecTracks);

	if (replayBufferActive || recordingActive)
		return;

	if (usingRecordingPreset) {
		// Shared encoders are updated only while the stream is idle, so starting a recording never
		// changes the settings of a live stream.
		if (!ffmpegOutput)
			UpdateRecordingSettings();
	} else if (!(streamOutput && zoz_output_active(streamOutput))) {
		Update();
	}

	if (!Active())
		SetupOutputs();

	if (ffmpegOutput)
		return;
	// Both outputs are attached in one go: if the second is started while the first runs, the
	// early return above skips this loop and it relies on the encoders attached here.
	for (zoz_output_t *output : {fileOutput.Get(), replayBuffer.Get()}) {
		if (!output)
			continue;
		zoz_output_set_video_encoder(output, videoRecording);
		if (flv || videoQuality == "Stream") {
			zoz_output_set_audio_encoder(output, audioRecording, 0);
			continue;
		}
		// Output tracks are numbered without gaps. With a mask of 5, mix 0 becomes track 0 and mix
		// 2 becomes track 1.
		size_t index = 0;
		for (size_t i = 0; i < MAX_AUDIO_MIXES; i++)
			if ((tracks & (1LL << i)) && audioTrack[i])
				zoz_output_set_audio_encoder(output, audioTrack[i], index++);
	}
}

// Hands the target output its file settings. A recording gets a finished path, while the replay
// buffer gets a folder, a name pattern and an extension, because one run can save several files.
bool SimpleOutput::ConfigureRecording(bool replay)
{
	config_t *config = studio.ProfileConfig();
	const char *folder = Text(cfg::get_string(config, basic_ini::SimpleOutput::FilePath));
	const char *container = Text(cfg::get_string(config, basic_ini::SimpleOutput::RecFormat2));
	const char *muxCustom = cfg::get_string(config, basic_ini::SimpleOutput::MuxerCustom);
	bool noSpace = cfg::get_bool(config, basic_ini::SimpleOutput::FileNameWithoutSpace);
	const char *filenameFormat = Text(cfg::get_string(config, basic_ini::Output::FilenameFormatting));
	bool overwrite = cfg::get_bool(config, basic_ini::Output::OverwriteIfExists);
	const char *rbPrefix = cfg::get_string(config, basic_ini::SimpleOutput::RecRBPrefix);
	const char *rbSuffix = cfg::get_string(config, basic_ini::SimpleOutput::RecRBSuffix);
	int rbTime = (int)cfg::get_int(config, basic_ini::SimpleOutput::RecRBTime);
	int rbSize = (int)cfg::get_int(config, basic_ini::SimpleOutput::RecRBSize);
	long long tracks = cfg::get_int(config, basic_ini::SimpleOutput::RecTracks);
	bool lossless = videoQuality == "Lossless";

	Data settings;
	if (replay) {
		std::string pattern = AddFilenamePrefixSuffix(filenameFormat, rbPrefix, rbSuffix);
		zoz_data_set_string(settings, "directory", folder);
		zoz_data_set_string(settings, "format", pattern.c_str());
		zoz_data_set_string(settings, "extension", ContainerFileExtension(container).c_str());
		zoz_data_set_bool(settings, "allow_spaces", !noSpace);
		zoz_data_set_int(settings, "max_time_sec", rbTime);
		/* Shared stream encoders are bitrate-controlled, so only time limits the buffer then. */
		zoz_data_set_int(settings, "max_size_mb", usingRecordingPreset ? rbSize : 0);
	} else {
		std::string pattern = filenameFormat;
		// Done on the pattern before the folder is joined to it, so the folder's own separators
		// are not touched.
		ReplaceInvalidPathChars(pattern);
		std::string path = GetRecordingFilename(folder, lossless ? "avi" : container, noSpace, overwrite,
							pattern.c_str(), lossless);
		// The FFmpeg output reads its target from "url", the muxer outputs from "path".
		zoz_data_set_string(settings, ffmpegOutput ? "url" : "path", path.c_str());
		if (ffmpegOutput)
			zoz_output_set_mixers(fileOutput, (size_t)tracks);
	}
	zoz_data_set_string(settings, "muxer_settings", SimpleMuxerSettings(container, muxCustom, lossless).c_str());

	zoz_output_update(replay ? replayBuffer.Get() : fileOutput.Get(), settings);
	return true;
}

// Encoders are updated and attached before the path is set and the output started, so the start
// uses the profile as it is now.
bool SimpleOutput::StartRecording()
{
	UpdateRecording();
	/* A running recording keeps its file: a new name would make its stop report the wrong path. */
	if (!zoz_output_active(fileOutput))
		ConfigureRecording(false);
	return StartOutput(fileOutput, "Output.StartRecordingFailed");
}

bool SimpleOutput::StartReplayBuffer()
{
	// The buffer exists only if it was enabled when this object was built and the recording is not
	// lossless; turning it on later needs a new object.
	if (!replayBuffer)
		return false;
	UpdateRecording();
	// A buffer that is already running keeps its folder, name pattern and limits.
	if (!zoz_output_active(replayBuffer))
		ConfigureRecording(true);
	return StartOutput(replayBuffer, "Output.StartReplayFailed");
}
