#include "GoVozoApi.hpp"

namespace GoVozoApi {

template <typename T> static json Optional(const std::optional<T> &value)
{
	return value ? json(*value) : json(nullptr);
}

/* Defaulted reading: a missing key keeps the fresh value; the library raises its own error when `j` is no
 * object, so the message names value() as for any other defaulted read. */
static const json *Member(const json &j, const char *key)
{
	if (!j.is_object())
		(void)j.value(key, json());
	auto it = j.find(key);
	return it == j.end() ? nullptr : &*it;
}

template <typename T> static void ReadDefaulted(const json &j, const char *key, T &out)
{
	if (const json *member = Member(j, key))
		member->get_to(out);
}

template <typename T> static void ReadOptional(const json &j, const char *key, std::optional<T> &out)
{
	const json *member = Member(j, key);
	if (!member || member->is_null()) {
		out.reset();
		return;
	}
	T value{};
	member->get_to(value);
	out = std::move(value);
}

/* ---- writers ---- */

void to_json(json &j, const ClientInfo &v)
{
	j = json::object();
	j["name"] = v.name;
	j["version"] = v.version;
	j["supported_codecs"] = v.supported_codecs;
}

void to_json(json &j, const CpuInfo &v)
{
	j = json::object();
	j["physical_cores"] = v.physical_cores;
	j["logical_cores"] = v.logical_cores;
	j["speed"] = Optional(v.speed);
	j["name"] = Optional(v.name);
}

void to_json(json &j, const MemoryInfo &v)
{
	j = json::object();
	j["total"] = v.total;
	j["free"] = v.free;
}

void to_json(json &j, const GamingFeatures &v)
{
	j = json::object();
	j["game_bar_enabled"] = Optional(v.game_bar_enabled);
	j["game_dvr_allowed"] = Optional(v.game_dvr_allowed);
	j["game_dvr_enabled"] = Optional(v.game_dvr_enabled);
	j["game_dvr_bg_recording"] = Optional(v.game_dvr_bg_recording);
	j["game_mode_enabled"] = Optional(v.game_mode_enabled);
	j["hags_enabled"] = Optional(v.hags_enabled);
}

void to_json(json &j, const OsInfo &v)
{
	j = json::object();
	j["version"] = v.version;
	j["name"] = v.name;
	j["build"] = v.build;
	j["release"] = v.release;
	j["revision"] = v.revision;
	j["bits"] = v.bits;
	j["arm"] = v.arm;
	j["armEmulation"] = v.armEmulation;
}

void to_json(json &j, const GpuInfo &v)
{
	j = json::object();
	j["model"] = v.model;
	j["vendor_id"] = v.vendor_id;
	j["device_id"] = v.device_id;
	j["dedicated_video_memory"] = v.dedicated_video_memory;
	j["shared_system_memory"] = v.shared_system_memory;
	j["driver_version"] = Optional(v.driver_version);
}

void to_json(json &j, const Capabilities &v)
{
	j = json::object();
	j["cpu"] = v.cpu;
	j["memory"] = v.memory;
	j["gaming_features"] = Optional(v.gaming_features);
	j["system"] = v.system;
	j["gpu"] = Optional(v.gpu);
}

void to_json(json &j, const FrameRate &v)
{
	j = json::object();
	j["numerator"] = v.numerator;
	j["denominator"] = v.denominator;
}

void to_json(json &j, const Preferences &v)
{
	j = json::object();
	j["maximum_aggregate_bitrate"] = Optional(v.maximum_aggregate_bitrate);
	j["maximum_video_tracks"] = Optional(v.maximum_video_tracks);
	j["vod_track_audio"] = v.vod_track_audio;
	j["width"] = v.width;
	j["height"] = v.height;
	j["framerate"] = v.framerate;
	j["canvas_width"] = v.canvas_width;
	j["canvas_height"] = v.canvas_height;
	j["composition_gpu_index"] = Optional(v.composition_gpu_index);
	j["audio_samples_per_sec"] = v.audio_samples_per_sec;
	j["audio_channels"] = v.audio_channels;
	j["audio_max_buffering_ms"] = v.audio_max_buffering_ms;
	j["audio_fixed_buffering"] = v.audio_fixed_buffering;
}

void to_json(json &j, const GoVozoPostData &v)
{
	j = json::object();
	j["service"] = v.service;
	j["schema_version"] = v.schema_version;
	j["authentication"] = v.authentication;
	j["client"] = v.client;
	j["capabilities"] = v.capabilities;
	j["preferences"] = v.preferences;
}

void to_json(json &j, const ConfigMeta &v)
{
	j = json::object();
	j["service"] = v.service;
	j["schema_version"] = v.schema_version;
	j["config_id"] = v.config_id;
}

void to_json(json &j, const ConfigStatus &v)
{
	j = json::object();
	j["result"] = v.result;
	j["html_en_us"] = Optional(v.html_en_us);
}

void to_json(json &j, const IngestEndpoint &v)
{
	j = json::object();
	j["protocol"] = v.protocol;
	j["url_template"] = v.url_template;
	j["authentication"] = Optional(v.authentication);
}

void to_json(json &j, const EncoderConfiguration &v)
{
	j = json::object();
	j["type"] = v.type;
	j["width"] = v.width;
	j["height"] = v.height;
	j["framerate"] = Optional(v.framerate);
	j["gpu_scale_type"] = Optional(v.gpu_scale_type);
	j["colorspace"] = Optional(v.colorspace);
	j["range"] = Optional(v.range);
	j["format"] = Optional(v.format);
	j["settings"] = v.settings;
}

void to_json(json &j, const AudioConfiguration &v)
{
	j = json::object();
	j["codec"] = v.codec;
	j["track_id"] = v.track_id;
	j["channels"] = v.channels;
	j["settings"] = v.settings;
}

void to_json(json &j, const AudioConfigurations &v)
{
	j = json::object();
	j["vozo"] = v.vozo;
	j["vod"] = Optional(v.vod);
}

void to_json(json &j, const GoVozoConfig &v)
{
	j = json::object();
	j["meta"] = v.meta;
	j["status"] = Optional(v.status);
	j["ingest_endpoints"] = v.ingest_endpoints;
	j["encoder_configurations"] = v.encoder_configurations;
	j["audio_configurations"] = v.audio_configurations;
}

/* ---- readers ---- */

void from_json(const json &j, FrameRate &v)
{
	j.at("numerator").get_to(v.numerator);
	j.at("denominator").get_to(v.denominator);
}

void from_json(const json &j, ConfigMeta &v)
{
	j.at("service").get_to(v.service);
	j.at("schema_version").get_to(v.schema_version);
	j.at("config_id").get_to(v.config_id);
}

void from_json(const json &j, ConfigStatus &v)
{
	ReadDefaulted(j, "result", v.result);
	ReadOptional(j, "html_en_us", v.html_en_us);
}

void from_json(const json &j, IngestEndpoint &v)
{
	ReadDefaulted(j, "protocol", v.protocol);
	ReadDefaulted(j, "url_template", v.url_template);
	ReadOptional(j, "authentication", v.authentication);
}

void from_json(const json &j, EncoderConfiguration &v)
{
	ReadDefaulted(j, "type", v.type);
	ReadDefaulted(j, "width", v.width);
	ReadDefaulted(j, "height", v.height);
	ReadOptional(j, "framerate", v.framerate);
	ReadOptional(j, "gpu_scale_type", v.gpu_scale_type);
	ReadOptional(j, "colorspace", v.colorspace);
	ReadOptional(j, "range", v.range);
	ReadOptional(j, "format", v.format);
	ReadDefaulted(j, "settings", v.settings);
}

void from_json(const json &j, AudioConfiguration &v)
{
	j.at("codec").get_to(v.codec);
	j.at("track_id").get_to(v.track_id);
	j.at("channels").get_to(v.channels);
	j.at("settings").get_to(v.settings);
}

void from_json(const json &j, AudioConfigurations &v)
{
	ReadDefaulted(j, "vozo", v.vozo);
	ReadOptional(j, "vod", v.vod);
}

void from_json(const json &j, GoVozoConfig &v)
{
	ReadDefaulted(j, "meta", v.meta);
	ReadOptional(j, "status", v.status);
	ReadDefaulted(j, "ingest_endpoints", v.ingest_endpoints);
	ReadDefaulted(j, "encoder_configurations", v.encoder_configurations);
	ReadDefaulted(j, "audio_configurations", v.audio_configurations);
}

} // namespace GoVozoApi
