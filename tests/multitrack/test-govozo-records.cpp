/* The go-live documents: what a reply reads as (defaults, nulls, wrong types, enum fall-backs) and what a request
 * and a layout write (every key present, null for nothing, members sorted by key). */

#include "outputs/GoVozoApi.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using nlohmann::json;
using namespace GoVozoApi;

namespace {

// One row of the table below: the text is parsed and read into a fresh GoVozoConfig. A row with an
// error must throw a JSON exception whose message contains that text, and its check may then be
// null. A row without one needs a callable check, because calling an empty std::function throws.
struct ReadCase {
	const char *name;
	const char *text;
	const char *error; /* substring of the library's message; null when the read succeeds */
	std::function<void(const GoVozoConfig &)> check;
};

/* A valid encoder layout around one encoder configuration. */
std::string WithEncoder(const char *encoder)
{
	// The argument is spliced in as it stands, so it must itself be the text of one JSON object:
	// {"width": null} becomes {"encoder_configurations": [{"width": null}]}.
	return std::string(R"({"encoder_configurations": [)") + encoder + "]}";
}

// The reference points into the given config and must not outlive it.
const GoVozoApi::EncoderConfiguration &Encoder(const GoVozoConfig &c)
{
	// at() throws on an empty list instead of reading past its end, so a row whose encoder was not
	// read fails visibly.
	return c.encoder_configurations.at(0);
}

} // namespace

TEST(GoVozoRecords, ReadingFollowsDefaultsNullsAndTypeRules)
{
	// These strings have to be named locals. The rows keep just the c_str() pointers, and a
	// temporary would be gone before the loop parses it.
	const std::string enc_unknown_format = WithEncoder(R"({"format": "VIDEO_FORMAT_XYZ"})");
	const std::string enc_numeric_format = WithEncoder(R"({"format": 18})");
	const std::string enc_null_format = WithEncoder(R"({"format": null})");
	const std::string enc_all = WithEncoder(
		R"({"type": "zoz_x264", "width": 1280.9, "height": true, "framerate": {"numerator": 30,
		"denominator": 1}, "gpu_scale_type": "ZOZ_SCALE_LANCZOS", "colorspace": "VIDEO_CS_2100_PQ",
		"range": "VIDEO_RANGE_FULL", "format": "VIDEO_FORMAT_P010", "settings": {"bitrate": 6000}})");
	const std::string enc_partial_rate = WithEncoder(R"({"framerate": {"numerator": 30}})");
	const std::string enc_null_rate = WithEncoder(R"({"framerate": null})");
	const std::string enc_no_settings = WithEncoder(R"({"type": "x"})");
	const std::string enc_string_width = WithEncoder(R"({"width": "1280"})");
	const std::string enc_null_width = WithEncoder(R"({"width": null})");

	const ReadCase cases[] = {
		{"empty object", "{}", nullptr,
		 [](const GoVozoConfig &c) {
			 // A missing meta object leaves empty strings, but a meta object that is there must be
			 // complete: the next row fails for want of config_id.
			 EXPECT_EQ(c.meta.service, "");
			 EXPECT_EQ(c.meta.schema_version, "");
			 EXPECT_EQ(c.meta.config_id, "");
			 // The optional members keep "absent" apart from "present but empty"; a later row
			 // reads "vod": [] as a present, empty list.
			 EXPECT_FALSE(c.status.has_value());
			 EXPECT_TRUE(c.ingest_endpoints.empty());
			 EXPECT_TRUE(c.encoder_configurations.empty());
			 EXPECT_TRUE(c.audio_configurations.vozo.empty());
			 EXPECT_FALSE(c.audio_configurations.vod.has_value());
		 }},
		{"meta without config_id", R"({"meta": {"service": "s", "schema_version": "v"}})", "config_id",
		 nullptr},
		{"meta complete", R"({"meta": {"service": "s", "schema_version": "v", "config_id": "c"}})", nullptr,
		 [](const GoVozoConfig &c) { EXPECT_EQ(c.meta.config_id, "c"); }},
		{"top level array", "[]", "cannot use value() with array", nullptr},
		{"status null", R"({"status": null})", nullptr,
		 [](const GoVozoConfig &c) { EXPECT_FALSE(c.status.has_value()); }},
		{"status empty", R"({"status": {}})", nullptr,
		 [](const GoVozoConfig &c) {
			 // Unlike null, an empty object makes the status present. The assertion leaves this
			 // lambda before the dereferences below if it does not.
			 ASSERT_TRUE(c.status.has_value());
			 EXPECT_EQ(c.status->result, StatusResult::Unknown);
			 EXPECT_FALSE(c.status->html_en_us.has_value());
		 }},
		{"status result not in table", R"({"status": {"result": "surprise"}})", nullptr,
		 [](const GoVozoConfig &c) {
			 EXPECT_EQ(c.status->result, StatusResult::Unknown);
			 // An unlisted result is not carried through: "surprise" reads as Unknown, and Unknown
			 // is written as null.
			 EXPECT_EQ(json(*c.status)["result"], json(nullptr));
		 }},
		{"status warning with html", R"({"status": {"result": "warning", "html_en_us": "<b>x</b>"}})", nullptr,
		 [](const GoVozoConfig &c) {
			 EXPECT_EQ(c.status->result, StatusResult::Warning);
			 EXPECT_EQ(c.status->html_en_us.value_or(""), "<b>x</b>");
		 }},
		{"html null", R"({"status": {"result": "error", "html_en_us": null}})", nullptr,
		 [](const GoVozoConfig &c) { EXPECT_FALSE(c.status->html_en_us.has_value()); }},
		{"html number", R"({"status": {"html_en_us": 5}})", "type must be string, but is number", nullptr},
		{"format not in table", enc_unknown_format.c_str(), nullptr,
		 [](const GoVozoConfig &c) { EXPECT_EQ(Encoder(c).format, std::optional(VIDEO_FORMAT_NONE)); }},
		{"format as number", enc_numeric_format.c_str(), nullptr,
		 [](const GoVozoConfig &c) { EXPECT_EQ(Encoder(c).format, std::optional(VIDEO_FORMAT_NONE)); }},
		{"format null", enc_null_format.c_str(), nullptr,
		 [](const GoVozoConfig &c) { EXPECT_FALSE(Encoder(c).format.has_value()); }},
		{"encoder with every field", enc_all.c_str(), nullptr,
		 [](const GoVozoConfig &c) {
			 // The odd inputs here are deliberate: numbers are converted as in C++, so width
			 // 1280.9 is cut to 1280 and height true becomes 1, while the string "1280" in a later
			 // row is refused.
			 const auto &e = Encoder(c);
			 EXPECT_EQ(e.type, "zoz_x264");
			 EXPECT_EQ(e.width, 1280u);
			 EXPECT_EQ(e.height, 1u);
			 ASSERT_TRUE(e.framerate.has_value());
			 EXPECT_EQ(e.framerate->numerator, 30u);
			 EXPECT_EQ(e.framerate->denominator, 1u);
			 // Comparing with a wrapped value checks presence and content at once, with no
			 // dereference of an unset optional.
			 EXPECT_EQ(e.gpu_scale_type, std::optional(ZOZ_SCALE_LANCZOS));
			 EXPECT_EQ(e.colorspace, std::optional(VIDEO_CS_2100_PQ));
			 EXPECT_EQ(e.range, std::optional(VIDEO_RANGE_FULL));
			 EXPECT_EQ(e.format, std::optional(VIDEO_FORMAT_P010));
			 // Settings stay as raw JSON and are compared as values, so spacing in the source text
			 // does not matter.
			 EXPECT_EQ(e.settings, json::parse(R"({"bitrate": 6000})"));
		 }},
		{"framerate without denominator", enc_partial_rate.c_str(), "denominator", nullptr},
		{"framerate null", enc_null_rate.c_str(), nullptr,
		 [](const GoVozoConfig &c) { EXPECT_FALSE(Encoder(c).framerate.has_value()); }},
		{"encoder without settings", enc_no_settings.c_str(), nullptr,
		 [](const GoVozoConfig &c) { EXPECT_TRUE(Encoder(c).settings.is_null()); }},
		{"width as string", enc_string_width.c_str(), "type must be number, but is string", nullptr},
		{"width null", enc_null_width.c_str(), "type must be number, but is null", nullptr},
		{"audio without settings",
		 R"({"audio_configurations": {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2}]}})", "settings",
		 nullptr},
		{"audio complete with vod",
		 R"({"audio_configurations": {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2, "settings": {}}],
		 "vod": []}})",
		 nullptr,
		 [](const GoVozoConfig &c) {
			 // A wrong size ends the lambda here, before the list is indexed.
			 ASSERT_EQ(c.audio_configurations.vozo.size(), 1u);
			 EXPECT_EQ(c.audio_configurations.vozo[0].channels, 2u);
			 ASSERT_TRUE(c.audio_configurations.vod.has_value());
			 EXPECT_TRUE(c.audio_configurations.vod->empty());
		 }},
		{"ingest endpoints as object", R"({"ingest_endpoints": {}})", "type must be array, but is object",
		 nullptr},
		{"ingest endpoints empty", R"({"ingest_endpoints": []})", nullptr,
		 [](const GoVozoConfig &c) { EXPECT_TRUE(c.ingest_endpoints.empty()); }},
		{"ingest endpoint defaults",
		 R"({"ingest_endpoints": [{"protocol": "RTMPS"}, {"url_template": "rtmp://x/{stream_key}",
		 "authentication": null}]})",
		 nullptr,
		 [](const GoVozoConfig &c) {
			 // The first endpoint lacks the URL and the second the protocol. Missing strings read
			 // as empty, whereas an explicit null for a string is refused in the next row.
			 ASSERT_EQ(c.ingest_endpoints.size(), 2u);
			 EXPECT_EQ(c.ingest_endpoints[0].protocol, "RTMPS");
			 EXPECT_EQ(c.ingest_endpoints[0].url_template, "");
			 EXPECT_EQ(c.ingest_endpoints[1].protocol, "");
			 EXPECT_FALSE(c.ingest_endpoints[1].authentication.has_value());
		 }},
		{"string field null", R"({"ingest_endpoints": [{"protocol": null}]})",
		 "type must be string, but is null", nullptr},
	};

	for (const ReadCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A new config for each row, so no value read by an earlier row can satisfy a later check.
		GoVozoConfig config;
		// Parsing stays outside the try block: a typing mistake in a row's text must not pass for
		// the expected read error.
		json parsed = json::parse(c.text);
		if (c.error) {
			try {
				from_json(parsed, config);
				ADD_FAILURE() << "read succeeded";
			} catch (const json::exception &e) {
				// A substring is enough, since the library puts its own exception identifier in
				// front of the message.
				EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
			}
		} else {
			ASSERT_NO_THROW(from_json(parsed, config));
			c.check(config);
		}
	}
}

TEST(GoVozoRecords, WritingEmitsEveryKeySortedWithNullForNothing)
{
	GoVozoPostData fresh;
	json written = fresh;

	// nlohmann::json keeps object members in a sorted map, so text that survives parsing and
	// dumping unchanged is sorted at every depth.
	EXPECT_EQ(written.dump(), json::parse(written.dump()).dump());
	std::string text = written.dump();
	/* Members sorted by key at the top level. */
	size_t last = 0;
	for (const char *key : {"\"authentication\"", "\"capabilities\"", "\"client\"", "\"preferences\"",
				"\"schema_version\"", "\"service\""}) {
		// The search includes the quotes, so a longer name cannot match. The text opens with a
		// brace, which puts the first key at position 1, already above the starting value 0.
		size_t at = text.find(key);
		ASSERT_NE(at, std::string::npos) << key;
		EXPECT_GT(at, last) << key;
		last = at;
	}

	// at() is needed for the null checks: operator[] on a non-const object would insert a missing
	// key as null, and the test would pass without the key having been written.
	EXPECT_TRUE(written["capabilities"].at("gpu").is_null());
	EXPECT_TRUE(written["capabilities"].at("gaming_features").is_null());
	EXPECT_TRUE(written["capabilities"]["cpu"].at("speed").is_null());
	EXPECT_TRUE(written["capabilities"]["cpu"].at("name").is_null());
	EXPECT_TRUE(written["preferences"].at("composition_gpu_index").is_null());
	EXPECT_TRUE(written["preferences"].at("maximum_aggregate_bitrate").is_null());
	EXPECT_TRUE(written["preferences"].at("maximum_video_tracks").is_null());
	// The frame rate is a plain record rather than an optional, so an unset one is written as
	// zeros, not null.
	EXPECT_EQ(written["preferences"]["framerate"], json::parse(R"({"denominator": 0, "numerator": 0})"));
	EXPECT_TRUE(written["capabilities"]["system"].contains("armEmulation"));
	EXPECT_EQ(written["client"]["supported_codecs"], json::array());

	GoVozoApi::GamingFeatures partial;
	partial.game_mode_enabled = true;
	json gaming = partial;
	// One member is set, yet all six are written.
	EXPECT_EQ(gaming.size(), 6u);
	EXPECT_EQ(gaming["game_mode_enabled"], json(true));
	EXPECT_TRUE(gaming.at("hags_enabled").is_null());

	/* Signed and unsigned numbers keep their JSON kind. */
	fresh.capabilities.system.build = -1;
	// UINT64_MAX does not fit a signed 64-bit number or a double exactly, so a detour through
	// either would change it.
	fresh.capabilities.memory.total = UINT64_MAX;
	// The JSON is a snapshot; it has to be built again to see the changed fields.
	written = fresh;
	EXPECT_TRUE(written["capabilities"]["system"]["build"].is_number_integer());
	EXPECT_EQ(written["capabilities"]["system"]["build"].get<int>(), -1);
	EXPECT_EQ(written["capabilities"]["memory"]["total"].get<uint64_t>(), UINT64_MAX);
}

TEST(GoVozoRecords, EnumerationsOutsideTheirTablesWriteTheFirstForm)
{
	GoVozoApi::EncoderConfiguration encoder;
	// A set optional holding a value without a table entry is still written as text, unlike the
	// unset range below, which becomes null.
	encoder.format = (video_format)6;
	encoder.colorspace = VIDEO_CS_SRGB;
	EXPECT_EQ(json(encoder)["format"], json("VIDEO_FORMAT_NONE"));
	EXPECT_EQ(json(encoder)["colorspace"], json("VIDEO_CS_SRGB"));
	EXPECT_TRUE(json(encoder).at("range").is_null());
	EXPECT_TRUE(json(encoder).at("settings").is_null());

	GoVozoApi::ConfigStatus status;
	status.result = (StatusResult)7;
	// The first form in this table is null, so an unlisted result is written just like Unknown.
	EXPECT_TRUE(json(status)["result"].is_null());
	status.result = StatusResult::Error;
	EXPECT_EQ(json(status)["result"], json("error"));

	/* A layout read back from its own text is the same layout. */
	GoVozoConfig config;
	from_json(json::parse(R"({"meta": {"service": "IVS", "schema_version": "v", "config_id": "id"},
		"status": {"result": "success"}, "ingest_endpoints": [{"protocol": "RTMP", "url_template": "u"}],
		"encoder_configurations": [{"type": "t", "width": 2, "height": 3, "format": "VIDEO_FORMAT_I444"}],
		"audio_configurations": {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2, "settings": {}}]}})"),
		  config);
	GoVozoConfig again;
	// The written text holds nulls for what the source left out, such as range and settings, so
	// this also shows that the reader accepts the writer's nulls.
	from_json(json(config), again);
	EXPECT_EQ(json(again), json(config));
}
