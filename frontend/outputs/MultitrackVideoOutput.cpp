/*
 * Prepares and runs a multitrack stream: one RTMP output, an optional dump output writing the same
 * encoded tracks to a file, and the encoders and service behind them. PrepareStreaming obtains the
 * layout, builds the objects and stores them in current and currentStreamDump without starting
 * them. StartedStreaming starts the dump, StopStreaming asks both to stop, and the stop signals
 * then take the objects out of the members. Each member has its own mutex, and objects leaving
 * them are released through the application's event queue, not inside the signal that ended them.
 * Failures while preparing are thrown as MultitrackVideoError.
 */
#include "MultitrackVideoOutput.hpp"
#include "bpm.hpp"

#include "GoVozoClient.hpp"
#include "MultitrackVideoError.hpp"
#include "outputs/encoder-types.hpp"
#include "util/message-boxes.hpp"
#include "util/basic-ini-keys.hpp"

#include <zoz-audio.h>
#include <zoz-data.h>
#include <zoz-video.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <util/dstr.h>

#include <algorithm>
#include <cstring>

using json = nlohmann::json;

/* Renditions beyond this edge are refused whatever the canvas: they only come from a broken reply. */
static const uint32_t kMaximumRenditionEdge = 8192;

QString MultitrackVideoName(zoz_service_t *service)
{
	QString name = QTStr("Basic.Settings.Stream.MultitrackVideoLabel");
	if (!service)
		return name;
	zoz_data_t *settings = zoz_service_get_settings(service);
	// Only a value that was explicitly set replaces the translated label; a mere default in the
	// settings does not.
	if (zoz_data_has_user_value(settings, "multitrack_video_name"))
		name = QString::fromUtf8(zoz_data_get_string(settings, "multitrack_video_name"));
	zoz_data_release(settings);
	return name;
}

// The result is also used as a translation key, since CreateOutputs passes it to QTStr. Layouts
// not listed, SPEAKERS_UNKNOWN among them, come out as "Stereo".
const char *SpeakerLayoutName(speaker_layout layout)
{
	switch (layout) {
	case SPEAKERS_MONO:
		return "Mono";
	case SPEAKERS_2POINT1:
		return "2.1";
	case SPEAKERS_4POINT0:
		return "4.0";
	case SPEAKERS_4POINT1:
		return "4.1";
	case SPEAKERS_5POINT1:
		return "5.1";
	case SPEAKERS_7POINT1:
		return "7.1";
	default:
		return "Stereo";
	}
}

uint32_t ChannelsOfSpeakerLayout(speaker_layout layout)
{
	switch (layout) {
	case SPEAKERS_MONO:
	case SPEAKERS_STEREO:
	case SPEAKERS_2POINT1:
	case SPEAKERS_4POINT0:
	case SPEAKERS_4POINT1:
	case SPEAKERS_5POINT1:
	case SPEAKERS_7POINT1:
		// The cast relies on each listed enumerator being numerically equal to its channel count;
		// a layout for which this doesn't hold must not join this list.
		return (uint32_t)layout;
	default:
		return 0;
	}
}

// Searches through ChannelsOfSpeakerLayout so that both directions agree. A new layout has to be
// added in both places, and a count without a layout gives nothing.
static std::optional<speaker_layout> SpeakerLayoutForChannels(uint32_t channels)
{
	static const speaker_layout layouts[] = {SPEAKERS_MONO,    SPEAKERS_STEREO,  SPEAKERS_2POINT1, SPEAKERS_4POINT0,
						 SPEAKERS_4POINT1, SPEAKERS_5POINT1, SPEAKERS_7POINT1};
	for (speaker_layout layout : layouts) {
		if (ChannelsOfSpeakerLayout(layout) == channels)
			return layout;
	}
	return std::nullopt;
}

Qt::ConnectionType BlockingConnectionTypeFor(QObject *object)
{
	// A blocking queued call to the current thread would wait for itself forever, so there the
	// call is made directly. From another thread the caller waits, which needs a running event
	// loop on the object's thread. The object must not be null.
	return object->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
}

std::optional<uint32_t> FrameRateDivisor(uint32_t canvas_num, uint32_t canvas_den, uint32_t num, uint32_t den)
{
	// A zero in either rate would mean dividing by zero or a rate without meaning, so there is no
	// answer. Otherwise the result is canvas rate over wanted rate, rounded down: 60/1 to 30/1
	// gives 60 / 30 = 2, and 60/1 to 24/1 gives 2 as well, which means 30 frames per second.
	if (!canvas_num || !canvas_den || !num || !den)
		return std::nullopt;
	/* 64-bit products: a reply may carry any 32-bit rate. */
	uint64_t divisor = ((uint64_t)canvas_num * den) / ((uint64_t)canvas_den * num);
	// A wanted rate above the canvas rate divides to 0, as 30/1 to 60/1 does; 1 keeps the canvas
	// rate.
	if (divisor < 1)
		divisor = 1;
	// Clamped before the narrowing cast, which would otherwise cut off the high bits and return an
	// unrelated small number.
	if (divisor > UINT32_MAX)
		divisor = UINT32_MAX;
	return (uint32_t)divisor;
}

/* ---- objects of one output ---- */

void ReleaseOutputObjectsLater(std::optional<MultitrackVideoOutput::OutputObjects> objects)
{
	if (!objects)
		return;
	// OutputObjects can't be copied because it owns unique pointers, so a shared pointer carries
	// it into the lambda.
	auto held = std::make_shared<std::optional<MultitrackVideoOutput::OutputObjects>>(std::move(objects));
	QCoreApplication *app = QCoreApplication::instance();
	// Without an application there is no queue to post to, and the objects are destroyed here when
	// held goes out of scope.
	if (!app)
		return;
	// The queued connection delays the release even when called on the application's thread, so a
	// signal handler that led here has returned to the event loop before its connection is
	// destroyed.
	QMetaObject::invokeMethod(
		app, [held]() { held->reset(); }, Qt::QueuedConnection);
}

MultitrackVideoOutput::~MultitrackVideoOutput()
{
	// Releases directly, without queuing or locking, the dump first. The signal callbacks hold a
	// plain pointer to this object, so none may still be running.
	currentStreamDump.reset();
	current.reset();
}

std::optional<MultitrackVideoOutput::OutputObjects> MultitrackVideoOutput::TakeCurrent()
{
	std::lock_guard<std::mutex> lock(currentMutex);
	std::optional<OutputObjects> taken = std::move(current);
	// A moved-from optional still counts as holding a value. Without the reset, PrepareStreaming
	// would take the output for active and refuse to prepare again.
	current.reset();
	return taken;
}

std::optional<MultitrackVideoOutput::OutputObjects> MultitrackVideoOutput::TakeCurrentStreamDump()
{
	std::lock_guard<std::mutex> lock(currentStreamDumpMutex);
	std::optional<OutputObjects> taken = std::move(currentStreamDump);
	currentStreamDump.reset();
	return taken;
}

ZOZOutput MultitrackVideoOutput::StreamingOutput()
{
	std::lock_guard<std::mutex> lock(currentMutex);
	// Returns a copy of the holder made under the lock, so the caller can work with the output
	// without keeping currentMutex; empty when nothing is prepared.
	return current ? current->output : ZOZOutput();
}

/* ---- encoders ---- */

static ZOZEncoder CreateVideoEncoder(size_t index, const GoVozoApi::EncoderConfiguration &config,
				     const QString &multitrack_video_name)
{
	const char *type = config.type.c_str();
	/* The reply chooses the encoder: only video encoders this engine registered are used. */
	if (!EncoderTypeRegistered(type) || zoz_get_encoder_type(type) != ZOZ_ENCODER_VIDEO) {
		blog(LOG_ERROR, "Encoder type '%s' not available", type);
		throw MultitrackVideoError::warning(QTStr("FailedToStartStream.EncoderNotAvailable")
							    .arg(QString::fromStdString(config.type).toHtmlEscaped()));
	}

	char name[128];
	snprintf(name, sizeof(name), "multitrack video video encoder %zu", index);

	// Both edges must lie in 1 to 8192: 8192x8192 passes, 8193x1080 does not. Exceeding the canvas
	// is a separate matter that is just logged further down.
	if (!config.width || !config.height || config.width > kMaximumRenditionEdge ||
	    config.height > kMaximumRenditionEdge) {
		blog(LOG_WARNING, "Refusing resolution %ux%u for encoder %zu", config.width, config.height, index);
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FallbackToDefault").arg(multitrack_video_name.toHtmlEscaped()));
	}
	// A rate that is present must have no zero part, whereas a missing rate is accepted and leaves
	// the encoder at the canvas rate.
	if (config.framerate && (!config.framerate->numerator || !config.framerate->denominator)) {
		blog(LOG_WARNING, "Refusing frame rate %u/%u for encoder %zu", config.framerate->numerator,
		     config.framerate->denominator, index);
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FallbackToDefault").arg(multitrack_video_name.toHtmlEscaped()));
	}

	// Settings that are absent or not a JSON object become an empty object, so the encoder starts
	// from its defaults.
	std::string settingsText = config.settings.is_object()
					   ? config.settings.dump(-1, ' ', false, json::error_handler_t::replace)
					   : std::string("{}");
	zoz_data_t *settings = zoz_data_create_from_json(settingsText.c_str());
	if (!settings)
		settings = zoz_data_create();
	// Set after the reply's settings were loaded, so it overrides whatever the reply said about
	// it.
	zoz_data_set_bool(settings, "disable_scenecut", true);
	ZOZEncoder encoder = ZOZEncoder::Adopt(zoz_video_encoder_create(type, name, settings, nullptr));
	// Released before the result is checked, so the throw below can't leak it.
	zoz_data_release(settings);
	if (!encoder) {
		blog(LOG_ERROR, "Failed to create video encoder '%s'", name);
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FailedToCreateVideoEncoder")
				.arg(QString::fromUtf8(name), QString::fromUtf8(type).toHtmlEscaped()));
	}
	zoz_encoder_set_video(encoder, zoz_get_video());

	// The canvas size and frame rate are needed for the checks below; if they can't be read, the
	// throw also drops the encoder through its holder.
	zoz_video_info ovi = {};
	if (!zoz_get_video_info(&ovi)) {
		blog(LOG_WARNING, "Failed to get zoz_video_info while creating encoder %zu", index);
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FailedToGetZOZVideoInfo")
				.arg(QString::fromUtf8(name), QString::fromUtf8(type).toHtmlEscaped()));
	}

	// This is a log entry, not a refusal: the requested size is applied all the same and the
	// picture is scaled up.
	if (config.width > ovi.base_width || config.height > ovi.base_height)
		blog(LOG_WARNING,
		     "Requested resolution exceeds canvas/available resolution for encoder %zu: %ux%u > %ux%u", index,
		     config.width, config.height, ovi.base_width, ovi.base_height);

	zoz_encoder_set_scaled_size(encoder, config.width, config.height);

	// Indexed by the numeric value of the reply's scale type, so the order of the entries must
	// follow that enum.
	static const video_scale_type scaleTypes[] = {VIDEO_SCALE_DEFAULT,  VIDEO_SCALE_POINT,   VIDEO_SCALE_BICUBIC,
						      VIDEO_SCALE_BILINEAR, VIDEO_SCALE_LANCZOS, VIDEO_SCALE_AREA};
	zoz_scale_type scale = config.gpu_scale_type.value_or(ZOZ_SCALE_BICUBIC);
	// The unsigned cast turns a negative value into a large one, so a single comparison catches
	// both ends and falls back to bicubic. The 6 must match the length of the table.
	zoz_encoder_set_gpu_scale_type(encoder, (unsigned)scale < 6 ? scaleTypes[scale] : VIDEO_SCALE_BICUBIC);
	// Whatever the reply leaves out defaults to NV12, Rec. 709 and partial range.
	zoz_encoder_set_preferred_video_format(encoder, config.format.value_or(VIDEO_FORMAT_NV12));
	zoz_encoder_set_preferred_color_space(encoder, config.colorspace.value_or(VIDEO_CS_709));
	zoz_encoder_set_preferred_range(encoder, config.range.value_or(VIDEO_RANGE_PARTIAL));

	if (!config.framerate) {
		blog(LOG_WARNING, "`framerate` not specified for encoder %zu", index);
	} else if (config.framerate->numerator != ovi.fps_num || config.framerate->denominator != ovi.fps_den) {
		std::optional<uint32_t> divisor = FrameRateDivisor(
			ovi.fps_num, ovi.fps_den, config.framerate->numerator, config.framerate->denominator);
		// The test above compares the raw fractions, so an equal rate written differently also
		// arrives here: a canvas of 60/2 and a request of 30/1 give divisor 1, and nothing is set.
		if (divisor && *divisor > 1) {
			blog(LOG_INFO, "Setting frame rate divisor to %u for encoder %zu", *divisor, index);
			zoz_encoder_set_frame_rate_divisor(encoder, *divisor);
		}
	}
	return encoder;
}

/* One video encoder per rendition in one group; false when the group cannot be made or filled. */
static bool CreateVideoEncoders(const GoVozoConfig &config, zoz_output_t *output, zoz_output_t *dump,
				const QString &multitrack_video_name, std::shared_ptr<zoz_encoder_group_t> &group_out)
{
	// An empty list throws with its own message, while trouble with the group returns false and
	// leaves the choice of message to PrepareStreaming.
	if (config.encoder_configurations.empty()) {
		blog(LOG_WARNING, "MultitrackVideoOutput: Missing video encoder configurations");
		throw MultitrackVideoError::warning(QTStr("FailedToStartStream.MissingEncoderConfigs"));
	}

	std::shared_ptr<zoz_encoder_group_t> group(zoz_encoder_group_create(), zoz_encoder_group_destroy);
	if (!group)
		return false;

	for (size_t i = 0; i < config.encoder_configurations.size(); i++) {
		ZOZEncoder encoder = CreateVideoEncoder(i, config.encoder_configurations[i], multitrack_video_name);
		// Leaving halfway keeps group_out untouched and the outputs partly filled; CreateOutputs
		// then discards all of them.
		if (!zoz_encoder_group_add(group.get(), encoder))
			return false;
		// The index is the video track in both outputs, and both get the same encoder, so the dump
		// records what is streamed without encoding a second time.
		zoz_output_set_video_encoder2(output, encoder, i);
		if (dump)
			zoz_output_set_video_encoder2(dump, encoder, i);
	}
	group_out = std::move(group);
	return true;
}

static ZOZEncoder CreateAudioEncoder(const char *audio_encoder_id, const char *name, zoz_data_t *settings, size_t mixer)
{
	ZOZEncoder encoder =
		ZOZEncoder::Adopt(zoz_audio_encoder_create(audio_encoder_id, name, settings, mixer, nullptr));
	// An empty holder tells the caller about the failure; the caller logs it and throws.
	if (!encoder)
		return encoder;
	zoz_encoder_set_audio(encoder, zoz_get_audio());
	return encoder;
}

static void CreateAudioEncoderList(const std::vector<GoVozoApi::AudioConfiguration> &configs, const char *prefix,
				   size_t mixer, const char *audio_encoder_id, zoz_output_t *output, zoz_output_t *dump,
				   speaker_layout studio, size_t &track, std::vector<ZOZEncoder> &encoders,
				   std::vector<speaker_layout> &mismatches)
{
	// This also applies to the VOD list: asking for a VOD track that the reply doesn't describe
	// ends the preparation with a warning.
	if (configs.empty()) {
		blog(LOG_WARNING, "MultitrackVideoOutput: Missing audio encoder configurations (for '%s')", prefix);
		throw MultitrackVideoError::warning(QTStr("FailedToStartStream.MissingEncoderConfigs"));
	}

	for (size_t i = 0; i < configs.size(); i++) {
		const GoVozoApi::AudioConfiguration &config = configs[i];
		char name[128];
		snprintf(name, sizeof(name), "%s %zu", prefix, i);

		std::string settingsText =
			config.settings.is_object()
				? config.settings.dump(-1, ' ', false, json::error_handler_t::replace)
				: std::string("{}");
		zoz_data_t *settings = zoz_data_create_from_json(settingsText.c_str());
		if (!settings)
			settings = zoz_data_create();
		ZOZEncoder encoder = CreateAudioEncoder(audio_encoder_id, name, settings, mixer);
		// Released ahead of the check, so the throw doesn't leak the settings.
		zoz_data_release(settings);
		if (!encoder) {
			blog(LOG_ERROR, "Failed to create audio encoder");
			throw MultitrackVideoError::warning(QTStr("FailedToStartStream.FailedToCreateAudioEncoder"));
		}

		std::optional<speaker_layout> wanted = SpeakerLayoutForChannels(config.channels);
		// A channel count without a known layout is logged and does not stop the start; the
		// encoder is still bound to its track.
		if (!wanted) {
			blog(LOG_WARNING,
			     "MultitrackVideoOutput: Could not find speaker layout for %uchannels while configuring "
			     "encoder '%s'",
			     config.channels, name);
		} else if (studio == SPEAKERS_UNKNOWN ||
			   (ChannelsOfSpeakerLayout(studio) >= config.channels && studio != *wanted)) {
			// Reached when the studio layout is unknown, or when it has enough channels but
			// differs from the wanted one. A 5.1 studio with a stereo request is noted, a stereo
			// studio with a 5.1 request is not. Each layout is noted once, because the count
			// decides the wording of the dialog.
			if (std::find(mismatches.begin(), mismatches.end(), *wanted) == mismatches.end())
				mismatches.push_back(*wanted);
		}

		zoz_output_set_audio_encoder(output, encoder, track);
		if (dump)
			zoz_output_set_audio_encoder(dump, encoder, track);
		// The counter belongs to the caller and runs on across both lists: two live encoders take
		// tracks 0 and 1, and the first VOD encoder gets track 2.
		track++;
		encoders.push_back(std::move(encoder));
	}
}

/* The stream output, the dump output (may be none) and the encoders bound to them. */
struct CreatedOutputs {
	ZOZOutput output;
	ZOZOutput dump;
	std::shared_ptr<zoz_encoder_group_t> group;
	std::vector<ZOZEncoder> audioEncoders;
};

static CreatedOutputs CreateOutputs(QWidget *parent, const QString &multitrack_video_name, zoz_data_t *dump_settings,
				    const GoVozoConfig &config, const char *audio_encoder_id, size_t main_audio_mixer,
				    std::optional<size_t> vod_track_mixer)
{
	CreatedOutputs created;
	created.output = ZOZOutput::Adopt(zoz_output_create("rtmp_output", "rtmp multitrack video", nullptr, nullptr));
	if (!created.output) {
		blog(LOG_ERROR, "Failed to create multitrack video rtmp output");
		throw MultitrackVideoError::warning(QTStr("FailedToStartStream.FailedToCreateMultitrackVideoOutput"));
	}

	// The dump is optional throughout: without settings none is made, and if creating it fails
	// this is logged and the stream goes on without a recording.
	if (dump_settings) {
		bool mp4 = zoz_data_get_bool(dump_settings, "use_mp4");
		created.dump = ZOZOutput::Adopt(zoz_output_create(mp4 ? "mp4_output" : "flv_output",
								  mp4 ? "mp4 multitrack video" : "flv multitrack video",
								  dump_settings, nullptr));
		if (!created.dump)
			blog(LOG_ERROR, "Failed to create multitrack video %s output", mp4 ? "mp4" : "flv");
	}

	// The empty result is how failure is reported: PrepareStreaming sees the missing output and
	// throws the fallback warning. The objects made so far go away with created.
	if (!CreateVideoEncoders(config, created.output, created.dump, multitrack_video_name, created.group))
		return CreatedOutputs();

	zoz_audio_info oai = {};
	// If the engine can't report its audio settings the layout is unknown, and each requested
	// layout that can be identified then counts as a mismatch.
	speaker_layout studio = zoz_get_audio_info(&oai) ? oai.speakers : SPEAKERS_UNKNOWN;

	std::vector<speaker_layout> mismatches;
	size_t track = 0;
	CreateAudioEncoderList(config.audio_configurations.vozo, "multitrack video live audio", main_audio_mixer,
			       audio_encoder_id, created.output, created.dump, studio, track, created.audioEncoders,
			       mismatches);
	if (vod_track_mixer) {
		static const std::vector<GoVozoApi::AudioConfiguration> none;
		// Both branches are constant lvalues, so the reference binds to the existing list without
		// a copy. A missing VOD list becomes the empty one, which CreateAudioEncoderList refuses.
		const auto &vod = config.audio_configurations.vod ? *config.audio_configurations.vod : none;
		CreateAudioEncoderList(vod, "multitrack video vod audio", *vod_track_mixer, audio_encoder_id,
				       created.output, created.dump, studio, track, created.audioEncoders, mismatches);
	}

	// Checked after both lists have been handled, so one dialog covers the live and the VOD
	// tracks.
	if (!mismatches.empty()) {
		QString detail = mismatches.size() == 1
					 ? QTStr("MultitrackVideo.IncompatibleSettings.AudioChannelsSingle")
						   .arg(QTStr(SpeakerLayoutName(mismatches.front())))
					 : QTStr("MultitrackVideo.IncompatibleSettings.AudioChannelsMultiple")
						   .arg(multitrack_video_name);
		QString text = QTStr("MultitrackVideo.IncompatibleSettings.AudioChannels")
				       .arg(multitrack_video_name, QTStr(SpeakerLayoutName(studio)), detail);
		auto show = [&]() {
			QMessageBox box(parent);
			box.setIcon(QMessageBox::Critical);
			// Plain text, so the service's name can go in without HTML escaping.
			box.setTextFormat(Qt::PlainText);
			box.setWindowTitle(QTStr("MultitrackVideo.IncompatibleSettings.Title"));
			box.setText(text);
			box.setStandardButtons(QMessageBox::Cancel);
			box.exec();
		};
		QObject *target = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
		// With neither a parent nor an application there is nowhere to show the dialog, and the
		// start is still cancelled below.
		if (target)
			QMetaObject::invokeMethod(target, show, BlockingConnectionTypeFor(target));
		blog(LOG_INFO, "MultitrackVideoOutput: Attempted to start stream with incompatible audio channel "
			       "setting. Action taken: cancel");
		// The user has already been told, so a cancel is thrown, for which ShowDialog displays
		// nothing more.
		throw MultitrackVideoError::cancel();
	}
	return created;
}

/* ---- service ---- */

static bool IsRtmpsProtocol(const std::string &protocol)
{
	return astrcmpi(protocol.c_str(), "RTMPS") == 0;
}

ZOZService CreateMultitrackService(const GoVozoConfig &go_live_config, const std::optional<std::string> &rtmp_url,
				   const QString &in_stream_key, std::optional<bool> use_rtmps)
{
	QString stream_key = in_stream_key;

	const GoVozoApi::IngestEndpoint *endpoint = nullptr;
	for (const GoVozoApi::IngestEndpoint &candidate : go_live_config.ingest_endpoints) {
		// Comparing four characters without regard to case accepts both RTMP and RTMPS and skips
		// other protocols.
		if (astrcmpi_n(candidate.protocol.c_str(), "RTMP", 4) != 0)
			continue;
		// When use_rtmps is unset either kind will do. The first match in the reply's order is
		// taken: with RTMP listed before RTMPS and use_rtmps true, the second entry is chosen.
		if (use_rtmps && *use_rtmps != IsRtmpsProtocol(candidate.protocol))
			continue;
		endpoint = &candidate;
		break;
	}
	// A key supplied with the endpoint replaces the user's key, also when the server address below
	// is a custom one. An empty key is treated as absent.
	if (endpoint && endpoint->authentication && !endpoint->authentication->empty()) {
		blog(LOG_INFO, "Using stream key supplied by autoconfig");
		stream_key = QString::fromStdString(*endpoint->authentication);
	}

	QString url;
	// A custom address goes before the endpoint's, so in this branch the reply may have no
	// matching endpoint at all.
	if (rtmp_url) {
		url = QString::fromStdString(*rtmp_url);
		if (url.isEmpty())
			throw MultitrackVideoError::warning(QTStr("FailedToStartStream.NoCustomRTMPURLInSettings"));
		blog(LOG_INFO, "Using custom RTMP URL: '%s'", UrlForLog(url).toUtf8().constData());
	} else {
		if (!endpoint) {
			blog(LOG_ERROR, "No RTMP URL in go live config");
			throw MultitrackVideoError::warning(QTStr("FailedToStartStream.NoRTMPURLInConfig"));
		}
		url = QString::fromStdString(endpoint->url_template);
		/* The reply picks the ingest: the key may only travel over RTMP(S). */
		QString scheme = QUrl(url).scheme().toLower();
		if (scheme != QStringLiteral("rtmp") && scheme != QStringLiteral("rtmps")) {
			blog(LOG_ERROR, "Refusing non-RTMP ingest URL in go live config");
			throw MultitrackVideoError::warning(QTStr("FailedToStartStream.NoRTMPURLInConfig"));
		}
		blog(LOG_INFO, "Using URL template: '%s'", UrlForLog(url).toUtf8().constData());
	}

	QString server = url;
	// Cuts the address at the placeholder: a template ending in /app/{stream_key}?a=1 gives a
	// server ending in /app. The query behind the placeholder is not lost, since it is read from
	// the uncut url below.
	qsizetype placeholder = server.indexOf(QStringLiteral("/{stream_key}"));
	if (placeholder >= 0)
		server.truncate(placeholder);

	QUrl key(stream_key);
	// Parameters from the address come first, then those of the user's key, then the configuration
	// id. An address with a=1, the key live?b=2 and the id c7 give live?a=1&b=2&clientConfigId=c7.
	QUrlQuery query(QUrl(url).query());
	// Read from in_stream_key and not from the chosen key, so the user's parameters survive when
	// the endpoint supplied its own key. The encoded form keeps an escaped & inside a value from
	// splitting it in two.
	for (const auto &item : QUrlQuery(QUrl(in_stream_key).query()).queryItems(QUrl::FullyEncoded))
		query.addQueryItem(item.first, item.second);
	if (!go_live_config.meta.config_id.empty())
		query.addQueryItem(QStringLiteral("clientConfigId"),
				   QString::fromStdString(go_live_config.meta.config_id));
	// This replaces the query the key had, which is why the user's own parameters were collected
	// beforehand.
	key.setQuery(query);

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "server", server.toUtf8().constData());
	zoz_data_set_string(settings, "key", key.toString().toUtf8().constData());
	ZOZService service =
		ZOZService::Adopt(zoz_service_create("rtmp_custom", "multitrack video service", settings, nullptr));
	zoz_data_release(settings);
	if (!service) {
		blog(LOG_WARNING, "Failed to create multitrack video service");
		throw MultitrackVideoError::warning(QTStr("FailedToStartStream.FailedToCreateMultitrackVideoService"));
	}
	return service;
}

/* ---- preparing ---- */

static bool ReconnectUnlessInvalidStream(void *, zoz_output_t *, int code)
{
	return code != ZOZ_OUTPUT_INVALID_STREAM;
}

void MultitrackVideoOutput::PrepareStreaming(QWidget *parent, const char *service_name, zoz_service_t *service,
					     const std::optional<std::string> &rtmp_url, const QString &stream_key,
					     const char *audio_encoder_id,
					     std::optional<uint32_t> maximum_aggregate_bitrate,
					     std::optional<uint32_t> maximum_video_tracks,
					     std::optional<std::string> custom_config,
					     zoz_data_t *dump_stream_to_file_config, size_t main_audio_mixer,
					     std::optional<size_t> vod_track_mixer, std::optional<bool> use_rtmps)
{
	{
		// Both members are checked together under both locks, currentMutex first; code that ever
		// needs both must use the same order. The locks end with this block because the request
		// and dialogs below can block for long, and the signal callbacks need them.
		std::lock_guard<std::mutex> currentLock(currentMutex);
		std::lock_guard<std::mutex> dumpLock(currentStreamDumpMutex);
		if (current || currentStreamDump) {
			blog(LOG_WARNING, "Tried to prepare multitrack video output while it's already active");
			// An active output is reported in the log alone; the caller gets no exception, and the
			// running objects stay as they are.
			return;
		}
	}
	streamStarted = false;

	QString configUrl = GetGoVozoConfigUrl(service);
	QString multitrackName = MultitrackVideoName(service);

	std::string vodText = "No";
	if (vod_track_mixer) {
		char text[64];
		snprintf(text, sizeof(text), "Yes (mixer: %zu)", *vod_track_mixer);
		vodText = text;
	}
	// A custom address can contain credentials, so it is stripped before it is logged.
	std::string customUrlText = rtmp_url ? UrlForLog(QString::fromStdString(*rtmp_url)).toStdString() : "";
	blog(LOG_INFO,
	     "Preparing enhanced broadcasting stream for:\n"
	     "    custom config:  %s\n"
	     "    config url:     %s\n"
	     "  settings:\n"
	     "    service:               %s\n"
	     "    max aggregate bitrate: %s (%u)\n"
	     "    max video tracks:      %s (%u)\n"
	     "    custom rtmp url:       %s ('%s')\n"
	     "    vod track:             %s",
	     custom_config ? "Yes" : "No", configUrl.isEmpty() ? "(null)" : UrlForLog(configUrl).toUtf8().constData(),
	     service_name ? service_name : "", maximum_aggregate_bitrate ? "Set" : "Auto",
	     maximum_aggregate_bitrate.value_or(0), maximum_video_tracks ? "Set" : "Auto",
	     maximum_video_tracks.value_or(0), rtmp_url ? "Yes" : "No", customUrlText.c_str(), vodText.c_str());

	const char *serviceId = service ? zoz_service_get_id(service) : nullptr;
	// The request is skipped only when there is no configuration address, developer mode is on, a
	// custom configuration is given and the service is rtmp_custom. In other cases an empty
	// address makes RequestGoVozoConfig throw.
	bool developerOnly = configUrl.isEmpty() && MultitrackVideoDeveloperModeEnabled() && custom_config &&
			     serviceId && strcmp(serviceId, "rtmp_custom") == 0;

	std::optional<GoVozoConfig> fetched;
	if (!developerOnly) {
		GoVozoPostData postData = BuildGoVozoPostData(stream_key, maximum_aggregate_bitrate,
							      maximum_video_tracks, vod_track_mixer.has_value());
		fetched = RequestGoVozoConfig(parent, configUrl, postData, multitrackName);
	}

	std::optional<GoVozoConfig> custom;
	if (custom_config) {
		try {
			GoVozoConfig parsed;
			GoVozoApi::from_json(json::parse(*custom_config), parsed);
			custom = std::move(parsed);
		} catch (const json::exception &e) {
			blog(LOG_WARNING, "Failed to parse custom config: %s", e.what());
			// Critical, so the user sees an OK button and is not offered a stream without
			// multitrack video.
			throw MultitrackVideoError::critical(QTStr("FailedToStartStream.InvalidCustomConfig"));
		}
		if (fetched) {
			// The custom layout takes on the id of the fetched one, so both refer to the same
			// configuration at the service.
			custom->meta.config_id = fetched->meta.config_id;
			blog(LOG_INFO, "Using config_id from go live config with custom config: %s",
			     custom->meta.config_id.c_str());
		}
		blog(LOG_INFO, "Using custom go live config: %s",
		     CensoredJsonText(json(*custom), true).toUtf8().constData());
	}
	if (fetched)
		blog(LOG_INFO, "Enhanced broadcasting config_id: '%s'", fetched->meta.config_id.c_str());

	// At least one of the two is set here: skipping the request requires a custom configuration,
	// and without one the fetched reply exists. If both are present, the encoders follow the
	// custom layout while the ingest endpoints come from the service's reply.
	const GoVozoConfig &encoderLayout = custom ? *custom : *fetched;
	const GoVozoConfig &endpointLayout = fetched ? *fetched : *custom;

	CreatedOutputs created = CreateOutputs(parent, multitrackName, dump_stream_to_file_config, encoderLayout,
					       audio_encoder_id, main_audio_mixer, vod_track_mixer);
	if (!created.output)
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FallbackToDefault").arg(multitrackName.toHtmlEscaped()));

	ZOZService multitrackService = CreateMultitrackService(endpointLayout, rtmp_url, stream_key, use_rtmps);

	zoz_output_set_service(created.output, multitrackService);
	// Paired with the removal in OnStreamStop, which must name the same function and data pointer.
	zoz_output_add_packet_callback(created.output, bpm_inject, nullptr);
	zoz_output_set_reconnect_callback(created.output, ReconnectUnlessInvalidStream, nullptr);

	OutputObjects stream;
	stream.startSignal = std::make_unique<OutputSignal>();
	stream.stopSignal = std::make_unique<OutputSignal>();
	signal_handler_t *streamSignals = zoz_output_get_signal_handler(created.output);
	// The handlers receive this object as a plain pointer, so it must outlive the connections,
	// which are kept inside OutputObjects.
	stream.startSignal->Connect(streamSignals, "start", OnStreamStart, this);
	stream.stopSignal->Connect(streamSignals, "stop", OnStreamStop, this);

	if (created.dump) {
		OutputObjects dump;
		dump.startSignal = std::make_unique<OutputSignal>();
		dump.stopSignal = std::make_unique<OutputSignal>();
		signal_handler_t *dumpSignals = zoz_output_get_signal_handler(created.dump);
		dump.startSignal->Connect(dumpSignals, "start", OnDumpStart, this);
		dump.stopSignal->Connect(dumpSignals, "stop", OnDumpStop, this);
		// The holders are copied here because the stream needs the same encoders; they are moved
		// out of created further down, so this block must come first.
		dump.output = created.dump;
		dump.videoEncoderGroup = created.group;
		dump.audioEncoders = created.audioEncoders;

		// Declared outside the locked block so that any replaced objects are destroyed after the
		// mutex is free. Destroying them under the lock could deadlock if a stop handler ran, as
		// it takes the same mutex.
		std::optional<OutputObjects> previous;
		{
			std::lock_guard<std::mutex> lock(currentStreamDumpMutex);
			previous = std::move(currentStreamDump);
			currentStreamDump = std::move(dump);
		}
	}

	stream.output = std::move(created.output);
	stream.videoEncoderGroup = std::move(created.group);
	stream.audioEncoders = std::move(created.audioEncoders);
	stream.multitrackVideoService = std::move(multitrackService);

	// Same pattern as for the dump: old objects are destroyed after currentMutex has been
	// released.
	std::optional<OutputObjects> previous;
	{
		std::lock_guard<std::mutex> lock(currentMutex);
		previous = std::move(current);
		current = std::move(stream);
	}
}

/* ---- running ---- */

bool MultitrackVideoOutput::CheckIncompatibleSettings(QWidget *parent, config_t *config, zoz_service_t *service,
						      bool &useDelay, bool &enableNewSocketLoop, bool &enableDynBitrate)
{
	// The flag is a reference to the caller's variable; the two keys name the setting and the
	// settings section where it is found.
	struct Conflict {
		bool &flag;
		const char *nameKey;
		const char *sectionKey;
	};
	const Conflict conflicts[] = {
		{useDelay, "Basic.Settings.Advanced.StreamDelay", "Basic.Settings.Advanced.StreamDelay"},
		{enableNewSocketLoop, "Basic.Settings.Advanced.Network.EnableNewSocketLoop",
		 "Basic.Settings.Advanced.Network"},
		{enableDynBitrate, "Basic.Settings.Output.DynamicBitrate.Beta", "Basic.Settings.Advanced.Network"},
	};

	QString conflictList;
	QString whereToChange;
	std::string logList;
	int number = 0;
	for (const Conflict &conflict : conflicts) {
		if (!conflict.flag)
			continue;
		// The number ties the two lists together: with delay and dynamic bitrate switched on, both
		// lists show delay as 1 and dynamic bitrate as 2.
		number++;
		conflictList += QStringLiteral(" %1. %2\n").arg(number).arg(QTStr(conflict.nameKey));
		whereToChange +=
			QStringLiteral(" %1. [%2 → %3 → %4]\n")
				.arg(number)
				.arg(QTStr("Settings"), QTStr("Basic.Settings.Advanced"), QTStr(conflict.sectionKey));
		logList += std::string(conflict.nameKey) + ", ";
	}
	// Without a conflict no dialog appears and the start goes ahead.
	if (!number)
		return true;

	QString name;
	if (service) {
		zoz_data_t *settings = zoz_service_get_settings(service);
		name = QString::fromUtf8(zoz_data_get_string(settings, "multitrack_video_name"));
		zoz_data_release(settings);
	}

	// Shown directly and not passed to another thread, so the caller has to be on the UI thread.
	QMessageBox box(parent);
	box.setIcon(QMessageBox::Critical);
	box.setTextFormat(Qt::PlainText);
	box.setWindowTitle(QTStr("MultitrackVideo.IncompatibleSettings.Title"));
	box.setText(QTStr("MultitrackVideo.IncompatibleSettings.Text").arg(name, conflictList, whereToChange));
	QPushButton *disable = box.addButton(QTStr("MultitrackVideo.IncompatibleSettings.DisableAndStartStreaming"),
					     QMessageBox::AcceptRole);
	QPushButton *update = box.addButton(QTStr("MultitrackVideo.IncompatibleSettings.UpdateAndStartStreaming"),
					    QMessageBox::AcceptRole);
	box.addButton(QMessageBox::Cancel);
	box.exec();
	QAbstractButton *clicked = box.clickedButton();

	const char *action = clicked == disable  ? "DisableAndStartStreaming"
			     : clicked == update ? "UpdateAndStartStreaming"
						 : "cancel";
	blog(LOG_INFO,
	     "MultitrackVideoOutput: attempted to start stream with incompatiblesettings (%s); action taken: %s",
	     logList.c_str(), action);

	// Both buttons clear the caller's flags, which is enough for this start. Only the update
	// button also writes the change to the configuration, if there is one.
	if (clicked == disable || clicked == update) {
		useDelay = false;
		enableNewSocketLoop = false;
		enableDynBitrate = false;
		if (clicked == update && config) {
			cfg::set_bool(config, basic_ini::Output::DelayEnable, false);
			cfg::set_bool(config, basic_ini::Output::NewSocketLoopEnable, false);
			cfg::set_bool(config, basic_ini::Output::DynamicBitrate, false);
		}
		return true;
	}

	// On cancel the prepared objects are given up, otherwise the next PrepareStreaming would find
	// them and return without preparing.
	ReleaseOutputObjectsLater(TakeCurrent());
	ReleaseOutputObjectsLater(TakeCurrentStreamDump());
	return false;
}

void MultitrackVideoOutput::StartedStreaming()
{
	ZOZOutput dump;
	{
		std::lock_guard<std::mutex> lock(currentStreamDumpMutex);
		if (currentStreamDump)
			dump = currentStreamDump->output;
	}
	if (!dump)
		return;
	// Called without the lock, since a signal raised during the start may lead to OnDumpStop,
	// which takes the same mutex. A failed start is logged and leaves the stream running.
	bool started = zoz_output_start(dump);
	blog(LOG_INFO, "MultitrackVideoOutput: starting recording%s", started ? "" : " failed");
}

void MultitrackVideoOutput::StopStreaming()
{
	streamStarted = false;

	// Stopping only asks the outputs to end. The objects stay in the members until the stop
	// signals arrive and their handlers take them out.
	ZOZOutput stream = StreamingOutput();
	if (stream)
		zoz_output_stop(stream);

	ZOZOutput dump;
	{
		std::lock_guard<std::mutex> lock(currentStreamDumpMutex);
		if (currentStreamDump)
			dump = currentStreamDump->output;
	}
	if (dump)
		zoz_output_stop(dump);
}

void MultitrackVideoOutput::OnStreamStart(void *data, calldata_t *)
{
	static_cast<MultitrackVideoOutput *>(data)->streamStarted = true;
}

void MultitrackVideoOutput::OnStreamStop(void *data, calldata_t *params)
{
	auto *self = static_cast<MultitrackVideoOutput *>(data);

	// The recording ends with the stream, also when the stream stopped by itself and StopStreaming
	// was not called. The holder is copied under the lock and used after it, because stopping may
	// run OnDumpStop.
	ZOZOutput dump;
	{
		std::lock_guard<std::mutex> lock(self->currentStreamDumpMutex);
		if (self->currentStreamDump)
			dump = self->currentStreamDump->output;
	}
	if (dump)
		zoz_output_stop(dump);

	// Undoes the packet callback set in PrepareStreaming, and does so before the objects are given
	// up, while the output is still there.
	if (auto *output = static_cast<zoz_output_t *>(calldata_ptr(params, "output"))) {
		zoz_output_remove_packet_callback(output, bpm_inject, nullptr);
		bpm_destroy(output);
	}

	// This runs inside the output's own stop signal, so the release is queued. Afterwards current
	// is empty, and a new stream can be prepared once the dump is gone too.
	ReleaseOutputObjectsLater(self->TakeCurrent());
}

void MultitrackVideoOutput::OnDumpStart(void *, calldata_t *)
{
	blog(LOG_INFO, "MultitrackVideoOutput: recording started");
}

void MultitrackVideoOutput::OnDumpStop(void *data, calldata_t *)
{
	blog(LOG_INFO, "MultitrackVideoOutput: recording stopped");
	// Gives up the dump's share alone: the encoders are also held by the stream's objects, and
	// whichever side goes last drops them.
	ReleaseOutputObjectsLater(static_cast<MultitrackVideoOutput *>(data)->TakeCurrentStreamDump());
}
