/*
 * Declares plain value records that own their data, and the conversion functions the JSON library
 * finds by argument-dependent lookup. That lookup is why the engine enum mappings stand in the
 * global namespace with their enums, while the record hooks stand in GoVozoApi. GoVozoPostData and
 * GoVozoConfig are the outermost records, so converting one of them converts its whole document.
 * The member initializers matter for reading, since a missing key can leave them in place.
 */
#pragma once

/* The two documents of the go-live configuration exchange: the request that describes the studio and the machine,
 * and the reply that lays out a multitrack stream. Objects are written with their members sorted by key; absent
 * optional values are written as null. */

#include <zoz.h>
#include <zoz-scene.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The first pair of such a list is also the fallback in both directions: an unlisted name reads as
// VIDEO_FORMAT_NONE without an error, and an unlisted enumerator is written as that name. Keep the
// neutral value first in each list.
NLOHMANN_JSON_SERIALIZE_ENUM(video_format, {
						   {VIDEO_FORMAT_NONE, "VIDEO_FORMAT_NONE"},
						   {VIDEO_FORMAT_I420, "VIDEO_FORMAT_I420"},
						   {VIDEO_FORMAT_NV12, "VIDEO_FORMAT_NV12"},
						   {VIDEO_FORMAT_BGRA, "VIDEO_FORMAT_BGRA"},
						   {VIDEO_FORMAT_I444, "VIDEO_FORMAT_I444"},
						   {VIDEO_FORMAT_I010, "VIDEO_FORMAT_I010"},
						   {VIDEO_FORMAT_P010, "VIDEO_FORMAT_P010"},
						   {VIDEO_FORMAT_P216, "VIDEO_FORMAT_P216"},
						   {VIDEO_FORMAT_P416, "VIDEO_FORMAT_P416"},
					   })

NLOHMANN_JSON_SERIALIZE_ENUM(video_range_type, {
						       {VIDEO_RANGE_DEFAULT, "VIDEO_RANGE_DEFAULT"},
						       {VIDEO_RANGE_PARTIAL, "VIDEO_RANGE_PARTIAL"},
						       {VIDEO_RANGE_FULL, "VIDEO_RANGE_FULL"},
					       })

NLOHMANN_JSON_SERIALIZE_ENUM(video_colorspace, {
						       {VIDEO_CS_DEFAULT, "VIDEO_CS_DEFAULT"},
						       {VIDEO_CS_601, "VIDEO_CS_601"},
						       {VIDEO_CS_709, "VIDEO_CS_709"},
						       {VIDEO_CS_SRGB, "VIDEO_CS_SRGB"},
						       {VIDEO_CS_2100_PQ, "VIDEO_CS_2100_PQ"},
						       {VIDEO_CS_2100_HLG, "VIDEO_CS_2100_HLG"},
					       })

NLOHMANN_JSON_SERIALIZE_ENUM(zoz_scale_type, {
						     {ZOZ_SCALE_DISABLE, "ZOZ_SCALE_DISABLE"},
						     {ZOZ_SCALE_POINT, "ZOZ_SCALE_POINT"},
						     {ZOZ_SCALE_BICUBIC, "ZOZ_SCALE_BICUBIC"},
						     {ZOZ_SCALE_BILINEAR, "ZOZ_SCALE_BILINEAR"},
						     {ZOZ_SCALE_LANCZOS, "ZOZ_SCALE_LANCZOS"},
						     {ZOZ_SCALE_AREA, "ZOZ_SCALE_AREA"},
					     })

namespace GoVozoApi {

using json = nlohmann::json;

/* ---- request ---- */

struct ClientInfo {
	std::string name;
	std::string version;
	std::vector<std::string> supported_codecs;
};

struct CpuInfo {
	int32_t physical_cores = 0;
	int32_t logical_cores = 0;
	std::optional<uint32_t> speed; /* MHz */
	std::optional<std::string> name;
};

struct MemoryInfo {
	uint64_t total = 0; /* bytes */
	uint64_t free = 0;
};

// Each flag has three states: an unset one is written as null, which the receiver can tell from
// false.
struct GamingFeatures {
	std::optional<bool> game_bar_enabled;
	std::optional<bool> game_dvr_allowed;
	std::optional<bool> game_dvr_enabled;
	std::optional<bool> game_dvr_bg_recording;
	std::optional<bool> game_mode_enabled;
	std::optional<bool> hags_enabled;
};

struct OsInfo {
	std::string version;
	std::string name;
	int32_t build = 0;
	std::string release;
	int32_t revision = 0;
	int32_t bits = 0;
	bool arm = false;
	bool armEmulation = false;
};

struct GpuInfo {
	std::string model;
	uint32_t vendor_id = 0;
	uint32_t device_id = 0;
	uint64_t dedicated_video_memory = 0;
	uint64_t shared_system_memory = 0;
	std::optional<std::string> driver_version;
};

struct Capabilities {
	CpuInfo cpu;
	MemoryInfo memory;
	std::optional<GamingFeatures> gaming_features;
	OsInfo system;
	// Nothing is written as null, an empty list as [], so the two remain distinct in the request.
	std::optional<std::vector<GpuInfo>> gpu;
};

struct FrameRate {
	uint32_t numerator = 0;
	uint32_t denominator = 0;
};

struct Preferences {
	std::optional<uint64_t> maximum_aggregate_bitrate;
	std::optional<uint32_t> maximum_video_tracks;
	bool vod_track_audio = false;
	uint32_t width = 0;
	uint32_t height = 0;
	FrameRate framerate;
	uint32_t canvas_width = 0;
	uint32_t canvas_height = 0;
	std::optional<uint32_t> composition_gpu_index;
	uint32_t audio_samples_per_sec = 0;
	uint32_t audio_channels = 0;
	uint32_t audio_max_buffering_ms = 0;
	bool audio_fixed_buffering = false;
};

struct GoVozoPostData {
	std::string service;
	std::string schema_version;
	std::string authentication; /* the stream key: only log copies are censored */
	ClientInfo client;
	Capabilities capabilities;
	Preferences preferences;
};

/* ---- reply ---- */

enum class StatusResult {
	Unknown = 0,
	Success = 1,
	Warning = 2,
	Error = 3,
};

// Unknown is written as null and, being first, also catches any string not listed: "failure" reads
// as Unknown. A missing "result" key ends there as well, so the three cases cannot be told apart
// afterwards. The enumerators' numbers never reach the JSON.
NLOHMANN_JSON_SERIALIZE_ENUM(StatusResult, {
						   {StatusResult::Unknown, nullptr},
						   {StatusResult::Success, "success"},
						   {StatusResult::Warning, "warning"},
						   {StatusResult::Error, "error"},
					   })

struct ConfigMeta {
	std::string service;
	std::string schema_version;
	std::string config_id;
};

// The status as a whole is optional in GoVozoConfig; check that it is there before looking at the
// result.
struct ConfigStatus {
	StatusResult result = StatusResult::Unknown;
	std::optional<std::string> html_en_us;
};

struct IngestEndpoint {
	std::string protocol;
	std::string url_template;
	std::optional<std::string> authentication;
};

struct EncoderConfiguration {
	std::string type;
	uint32_t width = 0;
	uint32_t height = 0;
	std::optional<FrameRate> framerate;
	// For these enum members, nothing means that the key was missing or null. An unrecognised name
	// still sets the optional, here to ZOZ_SCALE_DISABLE, so has_value() does not show that the
	// name was known.
	std::optional<zoz_scale_type> gpu_scale_type;
	std::optional<video_colorspace> colorspace;
	std::optional<video_range_type> range;
	std::optional<video_format> format;
	// Kept as raw JSON, so its content is not checked while reading; it is null when the reply has
	// no such key.
	json settings;
};

struct AudioConfiguration {
	std::string codec;
	uint32_t track_id = 0;
	uint32_t channels = 0;
	json settings;
};

struct AudioConfigurations {
	std::vector<AudioConfiguration> vozo;
	// A missing or null "vod" gives nothing, whereas "vod": [] gives a list that is present but
	// empty. For the plain list above, a missing key and [] both end as empty.
	std::optional<std::vector<AudioConfiguration>> vod;
};

struct GoVozoConfig {
	ConfigMeta meta;
	std::optional<ConfigStatus> status;
	std::vector<IngestEndpoint> ingest_endpoints;
	std::vector<EncoderConfiguration> encoder_configurations;
	AudioConfigurations audio_configurations;
};

/* Writers of every record; they never fail. */
void to_json(json &j, const ClientInfo &v);
void to_json(json &j, const CpuInfo &v);
void to_json(json &j, const MemoryInfo &v);
void to_json(json &j, const GamingFeatures &v);
void to_json(json &j, const OsInfo &v);
void to_json(json &j, const GpuInfo &v);
void to_json(json &j, const Capabilities &v);
void to_json(json &j, const FrameRate &v);
void to_json(json &j, const Preferences &v);
void to_json(json &j, const GoVozoPostData &v);
void to_json(json &j, const ConfigMeta &v);
void to_json(json &j, const ConfigStatus &v);
void to_json(json &j, const IngestEndpoint &v);
void to_json(json &j, const EncoderConfiguration &v);
void to_json(json &j, const AudioConfiguration &v);
void to_json(json &j, const AudioConfigurations &v);
// Writing back a reply does not reproduce its text: keys without a member are dropped and missing
// ones appear, for example an absent status as null.
void to_json(json &j, const GoVozoConfig &v);

/* Readers of the reply records; they throw the JSON library's exceptions (all derived from json::exception) and
 * may leave the target partly filled. */
void from_json(const json &j, FrameRate &v);
void from_json(const json &j, ConfigMeta &v);
void from_json(const json &j, ConfigStatus &v);
void from_json(const json &j, IngestEndpoint &v);
void from_json(const json &j, EncoderConfiguration &v);
void from_json(const json &j, AudioConfiguration &v);
void from_json(const json &j, AudioConfigurations &v);
// Reads meta, status, endpoints, encoders and audio in that order. If an encoder configuration
// throws, the first three are already filled, so discard the target after an exception.
void from_json(const json &j, GoVozoConfig &v);

} // namespace GoVozoApi

using GoVozoApi::GoVozoConfig;
using GoVozoApi::GoVozoPostData;
