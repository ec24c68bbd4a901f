#pragma once

/* Several video renditions of the programme over one RTMP connection, laid out by the go-live configuration
 * service, with an optional file dump of the same encoded stream. Prepared on a pool thread, started and stopped
 * on the UI thread; a stream's objects are always destroyed on the UI thread. */

#include "BasicOutputHandler.hpp"
#include "GoVozoApi.hpp"

#include <zoz.h>
#include <zoz-encoder.h>
#include <zoz-output.h>
#include <zoz-service.h>
#include <media/audio-io.h>
#include <util/config-file.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class MultitrackVideoOutput {
public:
	/* Everything one output needs to stay alive; destruction disconnects the signals, then releases the
	 * service, the audio encoders, the encoder-group share and the output. */
	struct OutputObjects {
		ZOZOutput output;
		std::shared_ptr<zoz_encoder_group_t> videoEncoderGroup;
		std::vector<ZOZEncoder> audioEncoders;
		ZOZService multitrackVideoService;
		std::unique_ptr<OutputSignal> startSignal;
		std::unique_ptr<OutputSignal> stopSignal;
	};

	MultitrackVideoOutput() = default;
	MultitrackVideoOutput(const MultitrackVideoOutput &) = delete;
	MultitrackVideoOutput &operator=(const MultitrackVideoOutput &) = delete;
	~MultitrackVideoOutput();

	/* Fetches the layout and builds encoders, outputs and service (pool thread); throws MultitrackVideoError.
	 * Does nothing (with a warning) while a previous stream's objects are still held. */
	void PrepareStreaming(QWidget *parent, const char *service_name, zoz_service_t *service,
			      const std::optional<std::string> &rtmp_url, const QString &stream_key,
			      const char *audio_encoder_id, std::optional<uint32_t> maximum_aggregate_bitrate,
			      std::optional<uint32_t> maximum_video_tracks, std::optional<std::string> custom_config,
			      zoz_data_t *dump_stream_to_file_config, size_t main_audio_mixer,
			      std::optional<size_t> vod_track_mixer, std::optional<bool> use_rtmps);

	/* The prepared or running stream output (new reference), or none. */
	ZOZOutput StreamingOutput();

	/* Refuses stream delay, the new socket loop and dynamic bitrate with a three-way box; the flags are in and
	 * out. False means the stream must not start (the prepared objects are then released). UI thread. */
	bool CheckIncompatibleSettings(QWidget *parent, config_t *config, zoz_service_t *service, bool &useDelay,
				       bool &enableNewSocketLoop, bool &enableDynBitrate);

	/* Starts the file dump once the stream output has started. */
	void StartedStreaming();
	/* Stops the stream and its dump; their objects are released by the outputs' stop signals. */
	void StopStreaming();

	/* Moves the stream's objects out, leaving the slot empty. */
	std::optional<OutputObjects> TakeCurrent();
	/* Moves the dump's objects out, leaving the slot empty. */
	std::optional<OutputObjects> TakeCurrentStreamDump();

	/* Set by the stream output's start signal; cleared when preparing and when stopping. */
	std::atomic<bool> streamStarted = false;
	/* When set, a stream the server refuses (invalid stream) is started again instead of reported. */
	std::atomic<bool> restartOnError = false;

private:
	static void OnStreamStart(void *data, calldata_t *cd);
	static void OnStreamStop(void *data, calldata_t *cd);
	static void OnDumpStart(void *data, calldata_t *cd);
	static void OnDumpStop(void *data, calldata_t *cd);

	std::mutex currentMutex;
	std::optional<OutputObjects> current;
	std::mutex currentStreamDumpMutex;
	std::optional<OutputObjects> currentStreamDump;
};

/* The translated multitrack label, or the service's own "multitrack_video_name" when it has one. */
QString MultitrackVideoName(zoz_service_t *service);

/* Destroys `objects` on the UI thread (through a queued call to the application object). */
void ReleaseOutputObjectsLater(std::optional<MultitrackVideoOutput::OutputObjects> objects);

/* Locale key of a speaker layout's name ("Mono", "2.1", ..., "Stereo" for anything else). */
const char *SpeakerLayoutName(speaker_layout layout);
/* Channel count of a speaker layout (1-6 and 8), 0 for any other value. */
uint32_t ChannelsOfSpeakerLayout(speaker_layout layout);
/* Direct when the caller runs on `object`'s thread, blocking-queued otherwise. */
Qt::ConnectionType BlockingConnectionTypeFor(QObject *object);

/* The frame-rate divisor of a rendition on the canvas rate (integer division, at least 1); nothing when a
 * rate has a zero part. */
std::optional<uint32_t> FrameRateDivisor(uint32_t canvas_num, uint32_t canvas_den, uint32_t num, uint32_t den);

/* The RTMP service of a layout: ingest endpoint by protocol choice, server cut at "/{stream_key}" and key with
 * the template's query, the key's own query and "clientConfigId"; new reference; throws MultitrackVideoError. */
ZOZService CreateMultitrackService(const GoVozoConfig &go_live_config, const std::optional<std::string> &rtmp_url,
				   const QString &in_stream_key, std::optional<bool> use_rtmps);
