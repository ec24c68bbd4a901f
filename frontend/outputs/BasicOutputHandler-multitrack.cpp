/*
 * Sets up a multitrack stream in the background and reports the outcome through a continuation.
 * Profile and service settings are read on the calling thread, and a pool thread then runs the
 * long PrepareStreaming call. Its result is posted back to the main window, where
 * FinishMultitrackVideoSetup shows an error or connects the stream signals. The continuation
 * receives true when multitrack is ready, false to give up, and nullopt to go on without
 * multitrack. The alive token keeps a late result from reaching a handler that has been destroyed.
 */
#include "BasicOutputHandler.hpp"

#include "GoVozoClient.hpp"
#include "MultitrackVideoError.hpp"
#include "MultitrackVideoOutput.hpp"
#include "StartMultitrackVideoStreamingGuard.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"

#include <zoz-data.h>
#include <zoz-service.h>

#include <QMetaObject>
#include <QThreadPool>

#include <cstring>
#include <exception>

// Settings getters may return null, and building a std::string from null is undefined, so a
// missing text becomes an empty one.
static const char *SafeString(const char *text)
{
	return text ? text : "";
}

// An empty optional means the limit is left to the automatic choice; the stored number is read
// only when the auto key is off.
static std::optional<uint32_t> LimitSetting(config_t *config, const char *autoKey, const char *valueKey)
{
	if (config_get_bool(config, "Stream1", autoKey))
		return std::nullopt;
	return (uint32_t)config_get_int(config, "Stream1", valueKey);
}

// Returns null when there is no profile or the dump is disabled. Otherwise the caller owns the new
// data object and has to release it.
zoz_data_t *BasicOutputHandler::StreamDumpSettings()
{
	config_t *config = studio.ProfileConfig();
	if (!config || !cfg::get_bool(config, basic_ini::Stream1::MultitrackVideoStreamDumpEnabled))
		return nullptr;

	bool mp4 = cfg::get_bool(config, basic_ini::Stream1::MultitrackVideoStreamDumpAsMP4);
	std::string format = SafeString(cfg::get_string(config, basic_ini::Output::FilenameFormatting));
	// The format comes from the user, so characters a path cannot hold are replaced before the
	// name is built.
	ReplaceInvalidPathChars(format);
	std::string path = GetRecordingFilename(
		SafeString(cfg::get_string(config, basic_ini::SimpleOutput::FilePath)), mp4 ? "mp4" : "flv",
		cfg::get_bool(config, basic_ini::SimpleOutput::FileNameWithoutSpace),
		cfg::get_bool(config, basic_ini::Output::OverwriteIfExists), format.c_str(), false);

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "path", path.c_str());
	if (mp4) {
		zoz_data_set_bool(settings, "use_mp4", true);
		zoz_data_set_string(settings, "muxer_settings", "write_encoder_info=1");
	}
	return settings;
}

std::shared_future<void> BasicOutputHandler::SetupMultitrackVideo(zoz_service_t *service, std::string audio_encoder_id,
								  size_t main_audio_mixer,
								  std::optional<size_t> vod_track_mixer,
								  std::function<void(std::optional<bool>)> continuation)
{
	auto guard = std::make_shared<StartMultitrackVideoStreamingGuard>();
	std::shared_future<void> future = guard->GetFuture();

	// Without a multitrack object the continuation runs at once, on the calling thread, and not
	// through the pool.
	if (!multitrackVideo) {
		continuation(std::nullopt);
		return future;
	}

	// The previous multitrack stream is let go first: with the flag cleared, StreamingOutput()
	// falls back to the single-track output until the new set-up succeeds.
	multitrackVideoActive = false;
	DisconnectStreamSignals();
	multitrackSignalOutput.reset();

	bool is_custom = strncmp(SafeString(zoz_service_get_type(service)), "rtmp_custom", 11) == 0;
	config_t *config = studio.ProfileConfig();

	// Three states matter here: no value when the override is off, an empty text when its JSON
	// cannot be parsed, and otherwise the "text" member.
	std::optional<std::string> custom_config;
	if (cfg::get_bool(config, basic_ini::Stream1::MultitrackVideoConfigOverrideEnabled)) {
		zoz_data_t *data = zoz_data_create_from_json(
			SafeString(cfg::get_string(config, basic_ini::Stream1::MultitrackVideoConfigOverride)));
		custom_config = data ? SafeString(zoz_data_get_string(data, "text")) : "";
		zoz_data_release(data);
	}

	zoz_data_t *settings = zoz_service_get_settings(service);
	QString key = QString::fromUtf8(zoz_data_get_string(settings, "key"));
	std::string service_name;
	if (!is_custom)
		service_name = SafeString(zoz_data_get_string(settings, "service"));
	else if (zoz_data_has_user_value(settings, "service_name"))
		service_name = SafeString(zoz_data_get_string(settings, "service_name"));
	else
		service_name = "<unknown>";

	std::optional<std::string> custom_rtmp_url;
	std::optional<bool> use_rtmps;
	std::string server = SafeString(zoz_data_get_string(settings, "server"));
	// A server starting with "auto" is a placeholder, not an address: "auto-rtmps" would leave
	// custom_rtmp_url empty and set use_rtmps to true. For a real address use_rtmps stays empty
	// instead.
	if (strncmp(server.c_str(), "auto", 4) != 0) {
		custom_rtmp_url = server;
		blog(LOG_INFO, "Using %sserver '%s'",
		     zoz_data_get_bool(settings, "using_custom_server") ? "custom " : "",
		     UrlForLog(QString::fromStdString(server)).toUtf8().constData());
	} else {
		use_rtmps = server.find("rtmps") != std::string::npos;
	}
	zoz_data_release(settings);

	std::optional<uint32_t> maximum_aggregate_bitrate = LimitSetting(
		config, "MultitrackVideoMaximumAggregateBitrateAuto", "MultitrackVideoMaximumAggregateBitrate");
	std::optional<uint32_t> maximum_video_tracks =
		LimitSetting(config, "MultitrackVideoMaximumVideoTracksAuto", "MultitrackVideoMaximumVideoTracks");

	std::shared_ptr<zoz_data_t> dump_settings(StreamDumpSettings(), zoz_data_release);

	ZOZService service_ref(service);
	QMainWindow *main = mainWindow;
	BasicOutputHandler *self = this;
	MultitrackVideoOutput *output = multitrackVideo.get();
	std::weak_ptr<bool> alive = aliveToken;

	// The lambda is mutable because it resets its own captures at the end.
	QThreadPool::globalInstance()->start(
		[=]() mutable {
			std::optional<MultitrackVideoError> error;
			try {
				output->PrepareStreaming(main, service_name.c_str(), service_ref, custom_rtmp_url, key,
							 audio_encoder_id.c_str(), maximum_aggregate_bitrate,
							 maximum_video_tracks, custom_config, dump_settings.get(),
							 main_audio_mixer, vod_track_mixer, use_rtmps);
			} catch (const MultitrackVideoError &e) {
				error = e;
			} catch (const std::exception &e) {
				/* Anything else would end the program and leave the set-up hanging. */
				blog(LOG_ERROR, "Multitrack video set-up failed: %s", e.what());
				error = MultitrackVideoError::critical(QTStr("FailedToStartStream.UnexpectedError"));
			} catch (...) {
				blog(LOG_ERROR, "Multitrack video set-up failed with an unknown exception");
				error = MultitrackVideoError::critical(QTStr("FailedToStartStream.UnexpectedError"));
			}

			auto finish = [guard, service_ref, continuation, self, main, alive, error]() {
				// This runs on the main window's thread. The token is tested before `self` is
				// touched, as the handler may have been destroyed while the pool thread was
				// working.
				std::shared_ptr<bool> token = alive.lock();
				if (!token || !*token) {
					blog(LOG_WARNING, "Multitrack video set-up finished after its output handler");
					return;
				}
				self->FinishMultitrackVideoSetup(main, service_ref, error, continuation);
			};
			// The call comes from a pool thread, so AutoConnection queues `finish` to the window's
			// thread instead of running it here.
			if (!QMetaObject::invokeMethod(main, finish, Qt::AutoConnection))
				blog(LOG_WARNING, "Multitrack video set-up could not return to the main window");

			/* The posted call holds the only copies that matter now. */
			guard.reset();
			service_ref.reset();
			dump_settings.reset();
			continuation = nullptr;
		},
		0);
	return future;
}

void BasicOutputHandler::FinishMultitrackVideoSetup(QWidget *parent, zoz_service_t *service,
						    const std::optional<MultitrackVideoError> &error,
						    const std::function<void(std::optional<bool>)> &continuation)
{
	if (error) {
		QString name = MultitrackVideoName(service);
		multitrackVideoActive = false;
		bool retry = error->ShowDialog(parent, name);
		// Choosing to retry maps to nullopt, the same answer as having no multitrack at all;
		// declining maps to false, which ends the attempt.
		if (retry)
			continuation(std::nullopt);
		else
			continuation(false);
		return;
	}

	multitrackVideoActive = true;
	/* The current output keeps its signal handler alive while the stream is prepared. */
	ZOZOutput output = multitrackVideo ? multitrackVideo->StreamingOutput() : ZOZOutput();
	// The signals are connected before the continuation runs, so a stream it starts cannot report
	// its start unheard.
	ConnectStreamSignals(output ? zoz_output_get_signal_handler(output) : nullptr);
	multitrackSignalOutput = std::move(output);
	continuation(true);
}
