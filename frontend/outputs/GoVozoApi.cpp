/*
 * Converts the go-live request and reply records to and from JSON, driven by one compile-time
 * table per record, so a field's key is stated once for both directions. The JSON library calls a
 * record's to_json or from_json hook, the hook walks the table, and each member goes back to the
 * library, which reaches nested records and lists through their own hooks. No state is kept
 * between calls. Read errors leave as the library's exceptions; nothing here catches them.
 */
#include "GoVozoApi.hpp"

#include <tuple>

namespace GoVozoApi {

namespace {

/* One field of a record: its JSON key and the member that holds it. */
template <typename R, typename T> struct Field {
	const char *key;
	T R::*member;
};

// Deduces record and member type from the member pointer, so a table entry needs only the key and
// the member.
template <typename R, typename T> constexpr Field<R, T> F(const char *key, T R::*member)
{
	return {key, member};
}

/* How a reply record is read: a Required record needs every key, a Defaulted one keeps a field's fresh value when
 * its key is missing. Optional fields read as nothing when missing or null in both modes. */
enum class Mode { Required, Defaulted };

/* The fields of each record in the record's order (reads stop at the first failing field, so the order decides
 * which error a bad reply gives); reply records also name their read mode. */
template <typename R> struct Record;

// A request-only table names no mode: writing never looks at it, and instantiating ReadRecord for
// such a record does not compile.
template <> struct Record<ClientInfo> {
	using R = ClientInfo;
	static constexpr auto fields =
		std::tuple(F("name", &R::name), F("version", &R::version), F("supported_codecs", &R::supported_codecs));
};

template <> struct Record<CpuInfo> {
	using R = CpuInfo;
	static constexpr auto fields =
		std::tuple(F("physical_cores", &R::physical_cores), F("logical_cores", &R::logical_cores),
			   F("speed", &R::speed), F("name", &R::name));
};

template <> struct Record<MemoryInfo> {
	using R = MemoryInfo;
	static constexpr auto fields = std::tuple(F("total", &R::total), F("free", &R::free));
};

template <> struct Record<GamingFeatures> {
	using R = GamingFeatures;
	static constexpr auto fields = std::tuple(
		F("game_bar_enabled", &R::game_bar_enabled), F("game_dvr_allowed", &R::game_dvr_allowed),
		F("game_dvr_enabled", &R::game_dvr_enabled), F("game_dvr_bg_recording", &R::game_dvr_bg_recording),
		F("game_mode_enabled", &R::game_mode_enabled), F("hags_enabled", &R::hags_enabled));
};

// The key strings, not the member names, are what the other side sees; armEmulation is camel case
// there, unlike its neighbours.
template <> struct Record<OsInfo> {
	using R = OsInfo;
	static constexpr auto fields =
		std::tuple(F("version", &R::version), F("name", &R::name), F("build", &R::build),
			   F("release", &R::release), F("revision", &R::revision), F("bits", &R::bits),
			   F("arm", &R::arm), F("armEmulation", &R::armEmulation));
};

template <> struct Record<GpuInfo> {
	using R = GpuInfo;
	static constexpr auto fields = std::tuple(
		F("model", &R::model), F("vendor_id", &R::vendor_id), F("device_id", &R::device_id),
		F("dedicated_video_memory", &R::dedicated_video_memory),
		F("shared_system_memory", &R::shared_system_memory), F("driver_version", &R::driver_version));
};

template <> struct Record<Capabilities> {
	using R = Capabilities;
	static constexpr auto fields =
		std::tuple(F("cpu", &R::cpu), F("memory", &R::memory), F("gaming_features", &R::gaming_features),
			   F("system", &R::system), F("gpu", &R::gpu));
};

template <> struct Record<FrameRate> {
	using R = FrameRate;
	// Shared by the request and the reply, hence the mode. A framerate object holding only
	// "numerator" throws, while an encoder configuration without any framerate reads as nothing.
	static constexpr Mode mode = Mode::Required;
	static constexpr auto fields = std::tuple(F("numerator", &R::numerator), F("denominator", &R::denominator));
};

template <> struct Record<Preferences> {
	using R = Preferences;
	static constexpr auto fields = std::tuple(
		F("maximum_aggregate_bitrate", &R::maximum_aggregate_bitrate),
		F("maximum_video_tracks", &R::maximum_video_tracks), F("vod_track_audio", &R::vod_track_audio),
		F("width", &R::width), F("height", &R::height), F("framerate", &R::framerate),
		F("canvas_width", &R::canvas_width), F("canvas_height", &R::canvas_height),
		F("composition_gpu_index", &R::composition_gpu_index),
		F("audio_samples_per_sec", &R::audio_samples_per_sec), F("audio_channels", &R::audio_channels),
		F("audio_max_buffering_ms", &R::audio_max_buffering_ms),
		F("audio_fixed_buffering", &R::audio_fixed_buffering));
};

template <> struct Record<GoVozoPostData> {
	using R = GoVozoPostData;
	static constexpr auto fields =
		std::tuple(F("service", &R::service), F("schema_version", &R::schema_version),
			   F("authentication", &R::authentication), F("client", &R::client),
			   F("capabilities", &R::capabilities), F("preferences", &R::preferences));
};

template <> struct Record<ConfigMeta> {
	using R = ConfigMeta;
	// Required applies inside the object only: a reply with no "meta" at all keeps three empty
	// strings, because GoVozoConfig is Defaulted, but a "meta" lacking "config_id" throws.
	static constexpr Mode mode = Mode::Required;
	static constexpr auto fields = std::tuple(F("service", &R::service), F("schema_version", &R::schema_version),
						  F("config_id", &R::config_id));
};

template <> struct Record<ConfigStatus> {
	using R = ConfigStatus;
	static constexpr Mode mode = Mode::Defaulted;
	static constexpr auto fields = std::tuple(F("result", &R::result), F("html_en_us", &R::html_en_us));
};

template <> struct Record<IngestEndpoint> {
	using R = IngestEndpoint;
	static constexpr Mode mode = Mode::Defaulted;
	static constexpr auto fields = std::tuple(F("protocol", &R::protocol), F("url_template", &R::url_template),
						  F("authentication", &R::authentication));
};

template <> struct Record<EncoderConfiguration> {
	using R = EncoderConfiguration;
	// With "width": 1920 and no "height", height stays 0 and no error is raised; a missing
	// "settings" stays a null JSON value.
	static constexpr Mode mode = Mode::Defaulted;
	static constexpr auto fields = std::tuple(
		F("type", &R::type), F("width", &R::width), F("height", &R::height), F("framerate", &R::framerate),
		F("gpu_scale_type", &R::gpu_scale_type), F("colorspace", &R::colorspace), F("range", &R::range),
		F("format", &R::format), F("settings", &R::settings));
};

template <> struct Record<AudioConfiguration> {
	using R = AudioConfiguration;
	// The "settings" key must be present here too, though its value may be null, since the member
	// takes any JSON value.
	static constexpr Mode mode = Mode::Required;
	static constexpr auto fields = std::tuple(F("codec", &R::codec), F("track_id", &R::track_id),
						  F("channels", &R::channels), F("settings", &R::settings));
};

template <> struct Record<AudioConfigurations> {
	using R = AudioConfigurations;
	static constexpr Mode mode = Mode::Defaulted;
	static constexpr auto fields = std::tuple(F("vozo", &R::vozo), F("vod", &R::vod));
};

template <> struct Record<GoVozoConfig> {
	using R = GoVozoConfig;
	// An empty object reads without error and gives empty lists and no status, so a successful
	// read does not prove that the reply lays out a stream.
	static constexpr Mode mode = Mode::Defaulted;
	static constexpr auto fields =
		std::tuple(F("meta", &R::meta), F("status", &R::status), F("ingest_endpoints", &R::ingest_endpoints),
			   F("encoder_configurations", &R::encoder_configurations),
			   F("audio_configurations", &R::audio_configurations));
};

/* ---- writing ---- */

template <typename T> const T &Written(const T &value)
{
	// The reference points into the record being written and is used up within the same
	// assignment, where the library converts it.
	return value;
}

/* An empty optional is written as null; the key is always present. */
template <typename T> json Written(const std::optional<T> &value)
{
	// Both branches are spelled as json to give the conditional one type. Overload resolution
	// prefers this version for optionals because it is the more specialized one.
	return value ? json(*value) : json(nullptr);
}

template <typename R> void WriteRecord(json &j, const R &v)
{
	// Starts from a fresh object, so keys left in `j` by an earlier use cannot survive and a
	// non-object `j` cannot make the key access throw.
	j = json::object();
	// The table order does not show in the output, as the library's object sorts its keys: a rate
	// of 60/1 becomes {"denominator":1,"numerator":60}.
	std::apply([&](const auto &...field) { ((j[field.key] = Written(v.*field.member)), ...); }, Record<R>::fields);
}

/* ---- reading ---- */

/* Defaulted reading: a missing key keeps the fresh value; the library raises its own error when `j` is no
 * object, so the message names value() as for any other defaulted read. */
const json *Member(const json &j, const char *key)
{
	// On a non-object, find() would just report the end, and an array or a string would pass for a
	// record with every key missing. value() throws there, so the lines below see objects only.
	if (!j.is_object())
		(void)j.value(key, json());
	auto it = j.find(key);
	// The pointer refers into `j` and is valid only while `j` lives unchanged.
	return it == j.end() ? nullptr : &*it;
}

template <typename T> void ReadField(Mode mode, const json &j, const char *key, T &out)
{
	if (mode == Mode::Required) {
		// at() throws both for a missing key and when `j` is no object; get_to() throws when the
		// value has the wrong type.
		j.at(key).get_to(out);
		return;
	}
	// Only a missing key keeps the old value. A null is a present value, so "width": null throws
	// instead of leaving 0.
	if (const json *member = Member(j, key))
		member->get_to(out);
}

// Takes precedence over the general overload for optional members, which is how an absent optional
// passes even in a Required record.
template <typename T> void ReadField(Mode, const json &j, const char *key, std::optional<T> &out)
{
	const json *member = Member(j, key);
	if (!member || member->is_null()) {
		out.reset();
		return;
	}
	// Reads into a fresh value, so defaults of a nested record come from its initializers and not
	// from what `out` held, and a throwing read leaves `out` unchanged.
	T value{};
	member->get_to(value);
	out = std::move(value);
}

template <typename R> void ReadRecord(const json &j, R &v)
{
	// The fold over the comma operator runs strictly left to right, which gives the table order
	// its meaning; passing the reads as function arguments would not guarantee an order.
	std::apply([&](const auto &...field) { (ReadField(Record<R>::mode, j, field.key, v.*field.member), ...); },
		   Record<R>::fields);
}

} // namespace

/* The library's conversion hooks of one record, driven by its field table. */
#define GOVOZO_WRITER(R)                  \
	void to_json(json &j, const R &v) \
	{                                 \
		WriteRecord(j, v);        \
	}
// Only for records whose table names a mode.
#define GOVOZO_READER(R)                    \
	void from_json(const json &j, R &v) \
	{                                   \
		ReadRecord(j, v);           \
	}

// The hooks stand outside the unnamed namespace because the library must find them by the record's
// namespace. Their order is free, as the header declares them all.
GOVOZO_WRITER(ClientInfo)
GOVOZO_WRITER(CpuInfo)
GOVOZO_WRITER(MemoryInfo)
GOVOZO_WRITER(GamingFeatures)
GOVOZO_WRITER(OsInfo)
GOVOZO_WRITER(GpuInfo)
GOVOZO_WRITER(Capabilities)
GOVOZO_WRITER(FrameRate)
GOVOZO_WRITER(Preferences)
GOVOZO_WRITER(GoVozoPostData)
GOVOZO_WRITER(ConfigMeta)
GOVOZO_WRITER(ConfigStatus)
GOVOZO_WRITER(IngestEndpoint)
GOVOZO_WRITER(EncoderConfiguration)
GOVOZO_WRITER(AudioConfiguration)
GOVOZO_WRITER(AudioConfigurations)
GOVOZO_WRITER(GoVozoConfig)

GOVOZO_READER(FrameRate)
GOVOZO_READER(ConfigMeta)
GOVOZO_READER(ConfigStatus)
GOVOZO_READER(IngestEndpoint)
GOVOZO_READER(EncoderConfiguration)
GOVOZO_READER(AudioConfiguration)
GOVOZO_READER(AudioConfigurations)
GOVOZO_READER(GoVozoConfig)

#undef GOVOZO_WRITER
#undef GOVOZO_READER

} // namespace GoVozoApi
