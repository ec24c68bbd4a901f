/*
 * Builds the go-live request, posts it to the configuration service and turns the reply into a
 * GoVozoConfig. BuildGoVozoPostData gathers machine, encoder, video and audio facts,
 * GetGoVozoConfigUrl picks the address, and RequestGoVozoConfig checks that address, sends the
 * body, parses the answer and passes its status to HandleConfigStatus, which returns, asks the
 * user or throws. Failures leave as a thrown MultitrackVideoError. The body carries the stream
 * key, so what is logged goes through CensoredJsonText or UrlForLog first, and HTML from the
 * service passes SanitizeServiceHtml before a dialog shows it.
 */
#include "GoVozoClient.hpp"

#include "MultitrackVideoError.hpp"
#include "MultitrackVideoOutput.hpp"
#include "net/FetchRemoteFile.hpp"
#include "util/message-boxes.hpp"

#include <system-info.hpp>

#include <zoz.h>
#include <zoz-audio.h>
#include <zoz-encoder.h>
#include <zoz-service.h>
#include <zoz-video.h>
#include <util/dstr.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

using json = nlohmann::json;

static const char *const kService = "IVS";
static const char *const kSchemaVersion = "2024-06-04";
static const char *const kClientName = "rev-edeziv";

void FillSystemInfo(GoVozoApi::Capabilities &capabilities)
{
	SystemInfo info;
	FillSystemInfo(info);

	capabilities.cpu.physical_cores = info.physicalCores;
	capabilities.cpu.logical_cores = info.logicalCores;
	// An absent speed and a speed of 0 both count as not known and leave the field as it was.
	if (info.cpuSpeedMhz && *info.cpuSpeedMhz)
		capabilities.cpu.speed = *info.cpuSpeedMhz;
	if (info.cpuName)
		capabilities.cpu.name = *info.cpuName;

	capabilities.memory.total = info.memoryTotal;
	capabilities.memory.free = info.memoryFree;

	capabilities.system.version = info.systemVersion;
	capabilities.system.name = info.systemName;
	capabilities.system.build = (int32_t)info.systemBuild;
	capabilities.system.release = info.systemRelease;
	capabilities.system.revision = (int32_t)info.systemRevision;
	capabilities.system.bits = (int32_t)info.systemBits;
	capabilities.system.arm = info.systemArm;
	capabilities.system.armEmulation = info.systemArmEmulation;

	// No adapter list leaves capabilities.gpu untouched, while a present but empty list stores an
	// empty vector.
	if (info.gpu) {
		std::vector<GoVozoApi::GpuInfo> gpus;
		// The leading :: picks the platform layer's GpuInfo; the type of the same name in
		// GoVozoApi is the one sent.
		for (const ::GpuInfo &adapter : *info.gpu) {
			GoVozoApi::GpuInfo gpu;
			gpu.model = adapter.model;
			gpu.vendor_id = adapter.vendorId;
			gpu.device_id = adapter.deviceId;
			gpu.dedicated_video_memory = adapter.dedicatedVideoMemory;
			gpu.shared_system_memory = adapter.sharedSystemMemory;
			gpu.driver_version = adapter.driverVersion;
			gpus.push_back(std::move(gpu));
		}
		capabilities.gpu = std::move(gpus);
	}
	/* Gaming features are a Windows notion: they stay absent here. */
}

// Several encoders can share a codec, so each name is added once, in the order first met.
static void AddCodec(std::vector<std::string> &codecs, const char *codec)
{
	for (const std::string &known : codecs) {
		if (known == codec)
			return;
	}
	codecs.emplace_back(codec);
}

GoVozoPostData BuildGoVozoPostData(const QString &stream_key, std::optional<uint64_t> maximum_aggregate_bitrate,
				   std::optional<uint32_t> maximum_video_tracks, bool vod_track_audio)
{
	GoVozoPostData post_data;
	post_data.service = kService;
	post_data.schema_version = kSchemaVersion;
	post_data.authentication = stream_key.toStdString();

	FillSystemInfo(post_data.capabilities);

	post_data.client.name = kClientName;
	post_data.client.version = zoz_get_version_string();

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		const char *codec = zoz_get_encoder_codec(id);
		if (!codec)
			continue;
		// The comparison ignores case, "hevc" is reported as "h265", and other codecs are left
		// out. Encoders with h264, HEVC and h264 again give the list h264, h265.
		if (astrcmpi(codec, "h264") == 0)
			AddCodec(post_data.client.supported_codecs, "h264");
		else if (astrcmpi(codec, "hevc") == 0)
			AddCodec(post_data.client.supported_codecs, "h265");
		else if (astrcmpi(codec, "av1") == 0)
			AddCodec(post_data.client.supported_codecs, "av1");
	}

	GoVozoApi::Preferences &preferences = post_data.preferences;
	preferences.maximum_aggregate_bitrate = maximum_aggregate_bitrate;
	preferences.maximum_video_tracks = maximum_video_tracks;
	preferences.vod_track_audio = vod_track_audio;

	zoz_video_info ovi = {};
	// When the engine has no video running the call fails and the preferences keep their default
	// values; the same holds for the audio block below.
	if (zoz_get_video_info(&ovi)) {
		preferences.width = ovi.output_width;
		preferences.height = ovi.output_height;
		preferences.framerate.numerator = ovi.fps_num;
		preferences.framerate.denominator = ovi.fps_den;
		preferences.canvas_width = ovi.base_width;
		preferences.canvas_height = ovi.base_height;
		preferences.composition_gpu_index = ovi.adapter;
	}

	zoz_audio_info2 oai = {};
	if (zoz_get_audio_info2(&oai)) {
		preferences.audio_samples_per_sec = oai.samples_per_sec;
		preferences.audio_max_buffering_ms = oai.max_buffering_ms;
		preferences.audio_fixed_buffering = oai.fixed_buffering;
		// Gives 0 for a layout that ChannelsOfSpeakerLayout doesn't list.
		preferences.audio_channels = ChannelsOfSpeakerLayout(oai.speakers);
	}
	return post_data;
}

std::optional<QString> FindConfigUrlArgument(const QStringList &arguments)
{
	// Stopping one short of the end guarantees that arguments[i + 1] exists. With two arguments,
	// the program path and "--config-url", only index 0 is looked at and nothing is found.
	for (qsizetype i = 0; i + 1 < arguments.size(); i++) {
		if (arguments[i] == QStringLiteral("--config-url"))
			return arguments[i + 1];
	}
	return std::nullopt;
}

QString UrlForLog(const QString &url)
{
	QUrl parsed(url);
	// An address that can't be parsed can't be stripped either, so a fixed text is logged instead
	// of the raw string. An empty address also counts as invalid and ends up here.
	if (!parsed.isValid())
		return QStringLiteral("(unreadable address)");
	return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool IsAcceptableConfigUrl(const QString &url)
{
	// Strict parsing rejects malformed input that the default mode would try to repair.
	QUrl parsed(url, QUrl::StrictMode);
	if (!parsed.isValid() || parsed.host().isEmpty())
		return false;
	QString scheme = parsed.scheme().toLower();
	if (scheme == QStringLiteral("https"))
		return true;
	if (scheme != QStringLiteral("http"))
		return false;
	QString host = parsed.host().toLower();
	// No name lookup takes place: besides "localhost" only a literal loopback address passes. Any
	// other host name makes QHostAddress null, which is not loopback.
	return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

QString GetGoVozoConfigUrl(zoz_service_t *service)
{
	static std::once_flag once;
	static std::optional<QString> commandLineUrl;
	// The arguments are read at the first call and reused afterwards, so the application object
	// has to exist by then.
	std::call_once(once, []() { commandLineUrl = FindConfigUrlArgument(QCoreApplication::arguments()); });

	QString url;
	// An option given on the command line wins even when its value is an empty string; the service
	// setting is then not consulted.
	if (commandLineUrl) {
		url = *commandLineUrl;
	} else if (service) {
		zoz_data_t *settings = zoz_service_get_settings(service);
		// The text is converted into a QString before the settings that own it are released.
		url = QString::fromUtf8(zoz_data_get_string(settings, "multitrack_video_configuration_url"));
		zoz_data_release(settings);
	}
	blog(LOG_INFO, "Go live URL: %s", UrlForLog(url).toUtf8().constData());
	return url;
}

// Changes the value in place and walks down through objects and arrays. An "authentication" member
// that is not a string is not replaced, but its own members are still visited.
static void CensorJson(json &value)
{
	if (value.is_object()) {
		auto auth = value.find("authentication");
		if (auth != value.end() && auth->is_string())
			*auth = "CENSORED";
		for (auto &member : value.items())
			CensorJson(member.value());
	} else if (value.is_array()) {
		for (json &element : value)
			CensorJson(element);
	}
}

QString CensoredJsonText(json value, bool pretty)
{
	CensorJson(value);
	// The replace handler matters: by default dump() throws on invalid UTF-8, which would let a
	// bad byte in a log text break the request.
	std::string text = value.dump(pretty ? 4 : -1, ' ', false, json::error_handler_t::replace);
	return QString::fromStdString(text);
}

static bool IsAllowedTag(const QString &name)
{
	static const char *const allowed[] = {"p", "br", "b", "i", "strong", "em", "ul", "ol", "li"};
	for (const char *tag : allowed) {
		if (name == QLatin1String(tag))
			return true;
	}
	return false;
}

// Scans the text once, copying plain text and rebuilding permitted tags from their bare names, so
// attributes can't get through. For example, <p class="x">Hi <a href="y">you</a></p> becomes <p>Hi
// you</p>: the link tag goes, its text stays.
QString SanitizeServiceHtml(const QString &html)
{
	QString out;
	QString skipUntil; /* closing tag whose content is dropped with it (script, style) */
	qsizetype i = 0;
	while (i < html.size()) {
		QChar c = html[i];
		// Text outside tags is copied with > and " escaped. An ampersand is copied as it is, so
		// entities written by the service keep their meaning.
		if (c != QLatin1Char('<')) {
			if (skipUntil.isEmpty()) {
				if (c == QLatin1Char('>'))
					out += QStringLiteral("&gt;");
				else if (c == QLatin1Char('"'))
					out += QStringLiteral("&quot;");
				else
					out += c;
			}
			i++;
			continue;
		}
		qsizetype end = html.indexOf(QLatin1Char('>'), i + 1);
		// A < without a closing > can't be a tag, so the rest is escaped as text, or dropped when
		// inside script or style.
		if (end < 0) {
			if (skipUntil.isEmpty())
				out += html.mid(i).toHtmlEscaped();
			break;
		}
		QString inner = html.mid(i + 1, end - i - 1).trimmed();
		i = end + 1;

		bool closing = inner.startsWith(QLatin1Char('/'));
		if (closing)
			inner = inner.mid(1).trimmed();
		qsizetype nameEnd = 0;
		// The name ends at the first character that is neither letter nor digit, which cuts off
		// attributes and a trailing slash. A tag such as <!DOCTYPE> yields an empty name and is
		// dropped by IsAllowedTag.
		while (nameEnd < inner.size() && inner[nameEnd].isLetterOrNumber())
			nameEnd++;
		QString name = inner.left(nameEnd).toLower();

		// Inside script or style every tag is swallowed until the matching closing one, so
		// <style>a<b>c</style>d leaves just d.
		if (!skipUntil.isEmpty()) {
			if (closing && name == skipUntil)
				skipUntil.clear();
			continue;
		}
		// A self-closing script or style has no content to skip; it falls through and is dropped
		// as a tag that isn't allowed.
		if (!closing && (name == QStringLiteral("script") || name == QStringLiteral("style")) &&
		    !inner.endsWith(QLatin1Char('/'))) {
			skipUntil = name;
			continue;
		}
		if (!IsAllowedTag(name))
			continue;
		if (name == QStringLiteral("br"))
			out += QStringLiteral("<br>");
		else
			out += (closing ? QStringLiteral("</") : QStringLiteral("<")) + name + QStringLiteral(">");
	}
	return out;
}

/* Asks on the parent's thread whether to go on despite the service's warning; No throws a cancel error. */
static void ConfirmGoVozoWarning(QWidget *parent, const QString &message)
{
	bool goOn = true;
	// Capturing by reference is possible because the call below returns after the dialog has
	// closed.
	auto ask = [&]() {
		QMessageBox box(parent);
		box.setIcon(QMessageBox::Warning);
		box.setWindowTitle(QTStr("ConfigDownload.WarningMessageTitle"));
		box.setTextFormat(Qt::RichText);
		box.setTextInteractionFlags(Qt::TextSelectableByMouse);
		// The box renders rich text, so callers pass a message that is already escaped or
		// sanitized.
		box.setText(message + QTStr("FailedToStartStream.WarningRetry"));
		box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
		goOn = box.exec() != QMessageBox::No;
	};

	// Without a parent the application object stands in, which places the dialog on the
	// application's thread; without either, the dialog runs right here.
	QObject *target = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
	if (!target)
		ask();
	else
		QMetaObject::invokeMethod(target, ask, BlockingConnectionTypeFor(target));

	// Thrown after the dialog call has returned, so the exception rises in the caller's thread and
	// not through Qt's event handling.
	if (!goOn)
		throw MultitrackVideoError::cancel();
}

static QString StatusMessage(const GoVozoApi::ConfigStatus &status)
{
	if (status.html_en_us)
		return SanitizeServiceHtml(QString::fromStdString(*status.html_en_us));
	return QTStr("FailedToStartStream.StatusMissingHTML");
}

static void HandleConfigStatus(QWidget *parent, const json &response, const GoVozoConfig &config)
{
	using GoVozoApi::StatusResult;

	if (!config.status || config.status->result == StatusResult::Success)
		return;

	switch (config.status->result) {
	case StatusResult::Unknown: {
		// The enum value no longer tells what was received, so the raw value is read from the
		// reply; an absent "result" is shown as null.
		json received = response.at("status").value("result", json());
		QString text = QString::fromStdString(received.dump(-1, ' ', false, json::error_handler_t::replace));
		ConfirmGoVozoWarning(parent,
				     QTStr("FailedToStartStream.WarningUnknownStatus").arg(text.toHtmlEscaped()));
		return;
	}
	case StatusResult::Warning: {
		QString message = StatusMessage(*config.status);
		// Without encoder configurations there is nothing to go on with, so the warning is thrown
		// without asking. With them, the user decides whether to continue.
		if (config.encoder_configurations.empty())
			throw MultitrackVideoError::warning(message);
		ConfirmGoVozoWarning(parent, message);
		return;
	}
	case StatusResult::Error:
		throw MultitrackVideoError::critical(StatusMessage(*config.status));
	case StatusResult::Success:
		return;
	}
}

GoVozoConfig RequestGoVozoConfig(QWidget *parent, const QString &url, const GoVozoPostData &post_data,
				 const QString &multitrack_video_name)
{
	json postJson = post_data;
	blog(LOG_INFO, "Go live POST data: %s", CensoredJsonText(postJson, false).toUtf8().constData());

	if (url.isEmpty())
		throw MultitrackVideoError::critical(QTStr("FailedToStartStream.MissingConfigURL"));

	/* The body carries the stream key: it only goes out encrypted, or to this machine. */
	if (!IsAcceptableConfigUrl(url)) {
		blog(LOG_WARNING, "Go live URL '%s' refused: only https addresses (or http to this machine) are used",
		     UrlForLog(url).toUtf8().constData());
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.ConfigRequestFailed")
				.arg(url.toHtmlEscaped(),
				     QTStr("FailedToStartStream.InsecureConfigURL").toHtmlEscaped()));
	}

	// dump() writes control characters as escapes, so the body holds no NUL byte and c_str() hands
	// over all of it.
	std::string body = postJson.dump(-1, ' ', false, json::error_handler_t::replace);
	std::string response;
	std::string error;
	bool ok = FetchRemoteFile(url.toLocal8Bit().constData(), response, error, nullptr, nullptr, "POST",
				  body.c_str(), {"Content-Type: application/json"}, nullptr, 5);
	if (!ok)
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.ConfigRequestFailed")
				.arg(url.toHtmlEscaped(), QString::fromStdString(error).toHtmlEscaped()));

	GoVozoConfig config;
	// Parse and conversion errors, including those raised while handling the status, become a
	// warning that offers the fallback. A MultitrackVideoError from HandleConfigStatus is not a
	// json::exception and passes through unchanged.
	try {
		json parsed = json::parse(response);
		blog(LOG_INFO, "Go live response data: %s", CensoredJsonText(parsed, true).toUtf8().constData());
		GoVozoApi::from_json(parsed, config);
		HandleConfigStatus(parent, parsed, config);
	} catch (const json::exception &e) {
		blog(LOG_INFO, "Failed to parse go live config: %s", e.what());
		throw MultitrackVideoError::warning(
			QTStr("FailedToStartStream.FallbackToDefault").arg(multitrack_video_name.toHtmlEscaped()));
	}
	return config;
}
