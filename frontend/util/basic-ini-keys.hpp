/* The keys of basic.ini, the profile's settings: the one list of their sections, names, kinds and defaults. */

#pragma once

#include "config-keys.hpp"

/* KEY(Section, Id, "Key", Kind), DEF(Group, Section, Id, "Key", Kind, value), RUN(Group, Section, Id, "Key", Kind,
 * field of Defaults): see config-keys.hpp. */
// clang-format off
#define TAVIX_BASIC_INI_KEYS(KEY, DEF, RUN) \
	DEF(Profile, Output, Mode, "Mode", String, "Simple") \
	DEF(Profile, Stream1, IgnoreRecommended, "IgnoreRecommended", Bool, false) \
	DEF(Profile, Stream1, EnableMultitrackVideo, "EnableMultitrackVideo", Bool, false) \
	DEF(Profile, Stream1, MultitrackVideoMaximumAggregateBitrateAuto, "MultitrackVideoMaximumAggregateBitrateAuto", Bool, true) \
	DEF(Profile, Stream1, MultitrackVideoMaximumVideoTracksAuto, "MultitrackVideoMaximumVideoTracksAuto", Bool, true) \
	RUN(Profile, SimpleOutput, FilePath, "FilePath", String, videoFolder) \
	DEF(Profile, SimpleOutput, RecFormat2, "RecFormat2", String, "mkv") \
	DEF(Profile, SimpleOutput, VBitrate, "VBitrate", UInt, 2500) \
	DEF(Profile, SimpleOutput, ABitrate, "ABitrate", UInt, 160) \
	DEF(Profile, SimpleOutput, UseAdvanced, "UseAdvanced", Bool, false) \
	DEF(Profile, SimpleOutput, Preset, "Preset", String, "veryfast") \
	DEF(Profile, SimpleOutput, NVENCPreset2, "NVENCPreset2", String, "p5") \
	DEF(Profile, SimpleOutput, RecQuality, "RecQuality", String, "Stream") \
	DEF(Profile, SimpleOutput, RecRB, "RecRB", Bool, false) \
	DEF(Profile, SimpleOutput, RecRBTime, "RecRBTime", Int, 20) \
	DEF(Profile, SimpleOutput, RecRBSize, "RecRBSize", Int, 512) \
	DEF(Profile, SimpleOutput, RecRBPrefix, "RecRBPrefix", String, "Replay") \
	DEF(Profile, SimpleOutput, StreamAudioEncoder, "StreamAudioEncoder", String, "aac") \
	DEF(Profile, SimpleOutput, RecAudioEncoder, "RecAudioEncoder", String, "aac") \
	DEF(Profile, SimpleOutput, RecTracks, "RecTracks", UInt, 1) \
	DEF(Profile, AdvOut, ApplyServiceSettings, "ApplyServiceSettings", Bool, true) \
	DEF(Profile, AdvOut, UseRescale, "UseRescale", Bool, false) \
	DEF(Profile, AdvOut, TrackIndex, "TrackIndex", UInt, 1) \
	DEF(Profile, AdvOut, VodTrackIndex, "VodTrackIndex", UInt, 2) \
	DEF(Profile, AdvOut, Encoder, "Encoder", String, "zoz_x264") \
	DEF(Profile, AdvOut, RecType, "RecType", String, "Standard") \
	RUN(Profile, AdvOut, RecFilePath, "RecFilePath", String, videoFolder) \
	DEF(Profile, AdvOut, RecFormat2, "RecFormat2", String, "mkv") \
	DEF(Profile, AdvOut, RecUseRescale, "RecUseRescale", Bool, false) \
	DEF(Profile, AdvOut, RecTracks, "RecTracks", UInt, 1) \
	DEF(Profile, AdvOut, RecEncoder, "RecEncoder", String, "none") \
	DEF(Profile, AdvOut, FLVTrack, "FLVTrack", UInt, 1) \
	DEF(Profile, AdvOut, StreamMultiTrackAudioMixes, "StreamMultiTrackAudioMixes", UInt, 1) \
	DEF(Profile, AdvOut, FFOutputToFile, "FFOutputToFile", Bool, true) \
	RUN(Profile, AdvOut, FFFilePath, "FFFilePath", String, videoFolder) \
	DEF(Profile, AdvOut, FFExtension, "FFExtension", String, "mp4") \
	DEF(Profile, AdvOut, FFVBitrate, "FFVBitrate", UInt, 2500) \
	DEF(Profile, AdvOut, FFVGOPSize, "FFVGOPSize", UInt, 250) \
	DEF(Profile, AdvOut, FFUseRescale, "FFUseRescale", Bool, false) \
	DEF(Profile, AdvOut, FFIgnoreCompat, "FFIgnoreCompat", Bool, false) \
	DEF(Profile, AdvOut, FFABitrate, "FFABitrate", UInt, 160) \
	DEF(Profile, AdvOut, FFAudioMixes, "FFAudioMixes", UInt, 1) \
	DEF(Profile, AdvOut, Track1Bitrate, "Track1Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, Track2Bitrate, "Track2Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, Track3Bitrate, "Track3Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, Track4Bitrate, "Track4Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, Track5Bitrate, "Track5Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, Track6Bitrate, "Track6Bitrate", UInt, 160) \
	DEF(Profile, AdvOut, RecSplitFileTime, "RecSplitFileTime", UInt, 15) \
	DEF(Profile, AdvOut, RecSplitFileSize, "RecSplitFileSize", UInt, 2048) \
	DEF(Profile, AdvOut, RecRB, "RecRB", Bool, false) \
	DEF(Profile, AdvOut, RecRBTime, "RecRBTime", UInt, 20) \
	DEF(Profile, AdvOut, RecRBSize, "RecRBSize", Int, 512) \
	RUN(Profile, Video, BaseCX, "BaseCX", UInt, baseCX) \
	RUN(Profile, Video, BaseCY, "BaseCY", UInt, baseCY) \
	DEF(Profile, Output, FilenameFormatting, "FilenameFormatting", String, "%CCYY-%MM-%DD %hh-%mm-%ss") \
	DEF(Profile, Output, DelayEnable, "DelayEnable", Bool, false) \
	DEF(Profile, Output, DelaySec, "DelaySec", UInt, 20) \
	DEF(Profile, Output, DelayPreserve, "DelayPreserve", Bool, true) \
	DEF(Profile, Output, Reconnect, "Reconnect", Bool, true) \
	DEF(Profile, Output, RetryDelay, "RetryDelay", UInt, 2) \
	DEF(Profile, Output, MaxRetries, "MaxRetries", UInt, 25) \
	DEF(Profile, Output, BindIP, "BindIP", String, "default") \
	DEF(Profile, Output, IPFamily, "IPFamily", String, "IPv4+IPv6") \
	DEF(Profile, Output, NewSocketLoopEnable, "NewSocketLoopEnable", Bool, false) \
	DEF(Profile, Output, LowLatencyEnable, "LowLatencyEnable", Bool, false) \
	RUN(Profile, Video, OutputCX, "OutputCX", UInt, outputCX) \
	RUN(Profile, Video, OutputCY, "OutputCY", UInt, outputCY) \
	DEF(Profile, Video, FPSType, "FPSType", UInt, 0) \
	DEF(Profile, Video, FPSCommon, "FPSCommon", String, "30") \
	DEF(Profile, Video, FPSInt, "FPSInt", UInt, 30) \
	DEF(Profile, Video, FPSNum, "FPSNum", UInt, 30) \
	DEF(Profile, Video, FPSDen, "FPSDen", UInt, 1) \
	DEF(Profile, Video, ScaleType, "ScaleType", String, "bicubic") \
	DEF(Profile, Video, ColorFormat, "ColorFormat", String, "NV12") \
	DEF(Profile, Video, ColorSpace, "ColorSpace", String, "709") \
	DEF(Profile, Video, ColorRange, "ColorRange", String, "Partial") \
	DEF(Profile, Video, SdrWhiteLevel, "SdrWhiteLevel", UInt, 300) \
	DEF(Profile, Video, HdrNominalPeakLevel, "HdrNominalPeakLevel", UInt, 1000) \
	DEF(Profile, Audio, MonitoringDeviceId, "MonitoringDeviceId", String, "default") \
	RUN(Profile, Audio, MonitoringDeviceName, "MonitoringDeviceName", String, monitoringDeviceName) \
	DEF(Profile, Audio, SampleRate, "SampleRate", UInt, 48000) \
	DEF(Profile, Audio, ChannelSetup, "ChannelSetup", String, "Stereo") \
	DEF(Profile, Audio, MeterDecayRate, "MeterDecayRate", Double, 23.53) \
	DEF(Profile, Audio, PeakMeterType, "PeakMeterType", UInt, 0) \
	RUN(Encoders, SimpleOutput, StreamEncoder, "StreamEncoder", String, simpleEncoder) \
	RUN(Encoders, SimpleOutput, RecEncoder, "RecEncoder", String, simpleEncoder) \
	RUN(Encoders, AdvOut, AudioEncoder, "AudioEncoder", String, aacEncoder) \
	RUN(Encoders, AdvOut, RecAudioEncoder, "RecAudioEncoder", String, aacEncoder) \
	KEY(AdvOut, FFAEncoderId, "FFAEncoderId", Int) \
	KEY(AdvOut, FFAudioTrack, "FFAudioTrack", Int) \
	KEY(AdvOut, FFFileNameWithoutSpace, "FFFileNameWithoutSpace", Bool) \
	KEY(AdvOut, FFAEncoder, "FFAEncoder", String) \
	KEY(AdvOut, FFFormat, "FFFormat", String) \
	KEY(AdvOut, FFVEncoder, "FFVEncoder", String) \
	KEY(AdvOut, FFURL, "FFURL", String) \
	KEY(AdvOut, FFMCustom, "FFMCustom", String) \
	KEY(AdvOut, FFVCustom, "FFVCustom", String) \
	KEY(AdvOut, FFACustom, "FFACustom", String) \
	KEY(AdvOut, FFFormatMimeType, "FFFormatMimeType", String) \
	KEY(AdvOut, FFRescale, "FFRescale", Bool) \
	KEY(AdvOut, FFRescaleRes, "FFRescaleRes", String) \
	KEY(AdvOut, FFVEncoderId, "FFVEncoderId", Int) \
	KEY(AdvOut, Pre22_1Settings, "Pre22.1Settings", Bool) \
	KEY(AdvOut, RecFileNameWithoutSpace, "RecFileNameWithoutSpace", Bool) \
	KEY(AdvOut, RecMuxerCustom, "RecMuxerCustom", String) \
	KEY(AdvOut, RecRescale, "RecRescale", Bool) \
	KEY(AdvOut, RecRescaleFilter, "RecRescaleFilter", Int) \
	KEY(AdvOut, RecRescaleRes, "RecRescaleRes", String) \
	KEY(AdvOut, RecSplitFile, "RecSplitFile", Bool) \
	KEY(AdvOut, RecSplitFileType, "RecSplitFileType", String) \
	KEY(AdvOut, RecTrackIndex, "RecTrackIndex", Int) \
	KEY(AdvOut, Rescale, "Rescale", Bool) \
	KEY(AdvOut, RescaleFilter, "RescaleFilter", Int) \
	KEY(AdvOut, RescaleRes, "RescaleRes", String) \
	KEY(AdvOut, Track1Name, "Track1Name", String) \
	KEY(AdvOut, Track2Name, "Track2Name", String) \
	KEY(AdvOut, Track3Name, "Track3Name", String) \
	KEY(AdvOut, Track4Name, "Track4Name", String) \
	KEY(AdvOut, Track5Name, "Track5Name", String) \
	KEY(AdvOut, Track6Name, "Track6Name", String) \
	KEY(AdvOut, VodTrackEnabled, "VodTrackEnabled", Bool) \
	KEY(Auth, Type, "Type", String) \
	KEY(General, Name, "Name", String) \
	KEY(General, OpenStatsOnStartup, "OpenStatsOnStartup", Bool) \
	KEY(General, PopoutServiceHost, "PopoutServiceHost", String) \
	KEY(Hotkeys, ReplayBuffer, "ReplayBuffer", String) \
	KEY(Output, DynamicBitrate, "DynamicBitrate", Bool) \
	KEY(Output, OverwriteIfExists, "OverwriteIfExists", Bool) \
	KEY(Panels, CookieId, "CookieId", String) \
	KEY(SimpleOutput, AMDAV1Preset, "AMDAV1Preset", String) \
	KEY(SimpleOutput, AMDPreset, "AMDPreset", String) \
	KEY(SimpleOutput, EnforceBitrate, "EnforceBitrate", Bool) \
	KEY(SimpleOutput, FileNameWithoutSpace, "FileNameWithoutSpace", Bool) \
	KEY(SimpleOutput, MuxerCustom, "MuxerCustom", String) \
	KEY(SimpleOutput, QSVPreset, "QSVPreset", String) \
	KEY(SimpleOutput, RecRBSuffix, "RecRBSuffix", String) \
	KEY(SimpleOutput, VodTrackEnabled, "VodTrackEnabled", Bool) \
	KEY(SimpleOutput, x264Settings, "x264Settings", String) \
	KEY(Stats, geometry, "geometry", String) \
	KEY(Stream1, MovedOldEnforce, "MovedOldEnforce", Bool) \
	KEY(Stream1, MultitrackVideoConfigOverride, "MultitrackVideoConfigOverride", String) \
	KEY(Stream1, MultitrackVideoConfigOverrideEnabled, "MultitrackVideoConfigOverrideEnabled", Bool) \
	KEY(Stream1, MultitrackVideoMaximumAggregateBitrate, "MultitrackVideoMaximumAggregateBitrate", Int) \
	KEY(Stream1, MultitrackVideoMaximumVideoTracks, "MultitrackVideoMaximumVideoTracks", Int) \
	KEY(Stream1, MultitrackVideoStreamDumpAsMP4, "MultitrackVideoStreamDumpAsMP4", Bool) \
	KEY(Stream1, MultitrackVideoStreamDumpEnabled, "MultitrackVideoStreamDumpEnabled", Bool) \
	KEY(Stream1, MultitrackVideoTargetBitrate, "MultitrackVideoTargetBitrate", Int) \
	KEY(Twitch, AddonChoice, "AddonChoice", Int) \
	KEY(Video, AutoRemux, "AutoRemux", Bool)
// clang-format on

namespace basic_ini {

// Turns each row of the table into a constant inside a namespace named after its section. The row
// DEF(Profile, SimpleOutput, VBitrate, "VBitrate", UInt, 2500) becomes
// basic_ini::SimpleOutput::VBitrate, a cfg::UIntKey holding "SimpleOutput", "VBitrate", true and
// 2500. KEY and RUN rows leave hasDefault false. The section word is also the stored section text,
// so renaming it in the table changes where values are looked up. One Id may stand in two
// sections, as RecTracks does, but twice in one section does not compile. The group word is
// dropped here, which is why Group can be declared further down.
TAVIX_BASIC_INI_KEYS(TAVIX_CFG_DECLARE_KEY, TAVIX_CFG_DECLARE_DEF, TAVIX_CFG_DECLARE_RUN)

/* The six audio tracks' bitrates and names, by track (index 0 is track 1). */
namespace AdvOut {
// The elements are copies of the table's constants, defaults included, so this must come after the
// expansion above. Track n is at index n - 1: TrackBitrate[2] is Track3Bitrate with its default of
// 160. Valid indexes are 0 to 5 and nothing here checks them. Another track needs its own rows in
// the table and a larger bound in both arrays; a bound raised without a new entry would leave a
// key with null section and name.
inline constexpr cfg::UIntKey TrackBitrate[6] = {Track1Bitrate, Track2Bitrate, Track3Bitrate,
						 Track4Bitrate, Track5Bitrate, Track6Bitrate};
// Kept in the same order as TrackBitrate, so one index serves both: index 0 pairs Track1Bitrate
// with Track1Name. The names are KEY rows, so unlike the bitrates they carry no default, and
// hasDefault is false in each element.
inline constexpr cfg::StringKey TrackName[6] = {Track1Name, Track2Name, Track3Name, Track4Name, Track5Name, Track6Name};
} // namespace AdvOut

/* When each group of defaults is registered. */
enum class Group {
	// The registering macros build Group:: plus the first word of a row, so this name must match
	// the table's spelling. All the DEF rows belong here, together with the RUN rows that take the
	// video folder, the four sizes and the monitoring device name. The two encoder fields of
	// Defaults are not read for this group and may stay null.
	Profile,  /* when a profile becomes active */
	// Just four rows carry this group, all of them RUN: StreamEncoder and RecEncoder in
	// SimpleOutput, AudioEncoder and RecAudioEncoder in AdvOut. The section matters, since
	// SimpleOutput's own RecAudioEncoder is a Profile row with the constant "aac". Only
	// simpleEncoder and aacEncoder are read for these rows.
	Encoders, /* once the encoder modules are loaded (which encoders exist) */
};

/* The defaults known only at run time. */
struct Defaults {
	// Feeds three keys: FilePath in SimpleOutput, RecFilePath and FFFilePath in AdvOut. Null
	// registers no default for them, while an empty text is registered, as only null is tested.
	// The text is borrowed and must stay valid until the registering call returns. Keep the text
	// fields as const char *: with a plain char * the overload choice in set_run_default would
	// fall to the template, which has no null test.
	const char *videoFolder = nullptr; /* the user's video folder */
	// Default of BaseCX in Video. Numbers have no "not known" value: set_run_default skips a null
	// text but registers a 0, so fill in all four sizes before registering the Profile group.
	uint64_t baseCX = 0;
	// Goes to BaseCY as a key of its own. Nothing ties it to baseCX, so the caller must take both
	// from the same screen.
	uint64_t baseCY = 0; /* the base (canvas) size for this screen */
	// Default of OutputCX in Video. It is not derived from baseCX: setting baseCX to 1920 and
	// leaving this alone registers 1920 and 0.
	uint64_t outputCX = 0;
	// Goes to OutputCY. The sizes are uint64_t because their rows are of kind UInt, whose
	// set_default takes that type.
	uint64_t outputCY = 0;                      /* the output size for that base size */
	// Only the name depends on the locale; MonitoringDeviceId in the same group has the constant
	// default "default". With null here the id still gets its default and the name gets none.
	const char *monitoringDeviceName = nullptr; /* the locale's name of the default monitoring device */
	// Serves both StreamEncoder and RecEncoder in SimpleOutput, so streaming and recording start
	// from the same default. The Encoder key in AdvOut is not affected: its default is the
	// constant "zoz_x264".
	const char *simpleEncoder = nullptr;        /* the simple mode's video encoder */
	// Serves AudioEncoder and RecAudioEncoder in AdvOut; null leaves both without a default. The
	// audio encoder keys in SimpleOutput keep their constant "aac" whatever is set here.
	const char *aacEncoder = nullptr;           /* the AAC encoder that is loaded */
};

/* Registers the defaults of the group's keys (a file's defaults are never written to it). */
void RegisterDefaults(config_t *config, Group group, const Defaults &defaults = {});

} // namespace basic_ini
