/* The measuring stages of the wizard's test page, run on its worker thread: the bandwidth test that streams noise to
 * the service's ingest servers, and the encoder stages that find the output size and frame rate this machine encodes
 * in real time. */

#include "AutoConfig.hpp"
#include "AutoConfigTestVideo.hpp"

#include "outputs/BasicOutputHandler.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "util/basic-ini-keys.hpp"

#include <callback/signal.h>
#include <media/video-io.h>
#include <util/config-file.h>
#include <util/platform.h>
#include <zoz-encoder.h>
#include <zoz-output.h>
#include <zoz-properties.h>
#include <zoz-service.h>

#include <chrono>

using autoconfig::TestServer;

// The stages pass results along through the wizard object: the bandwidth stage stores the best
// server and its bitrate, and the encoder stages use that bitrate when they settle size, rate and
// encoder. A stage that succeeds ends with PostNextStage, a failed one posts a failure, and a
// cancelled one just returns. Output signals set flags under stateLock and notify wakeup, and
// WaitFor sleeps on that pair. It needs the lock held, takes a negative time as no limit, and
// returns false only on cancel, so after a timed wait the caller must still read its flags.
template <typename Pred> bool AutoConfigTestPage::WaitFor(std::unique_lock<std::mutex> &lock, int ms, Pred done)
{
	// Cancelling ends every wait, and it wins when the awaited condition holds at the same moment.
	auto over = [&] { return cancelRequested || done(); };
	if (ms < 0)
		wakeup.wait(lock, over);
	else
		wakeup.wait_for(lock, std::chrono::milliseconds(ms), over);
	return !cancelRequested;
}

/* ---- bandwidth ---- */

void AutoConfigTestPage::CollectServers(std::vector<TestServer> &servers)
{
	AutoConfig *wiz = Wizard();
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "service", wiz->serviceName.c_str());
	zoz_properties_t *props = zoz_get_service_properties("rtmp_common");
	if (!props)
		return;
	// The server list depends on the chosen service, so the change is applied before the list is
	// read.
	if (zoz_property_t *service = zoz_properties_get(props, "service"))
		zoz_property_modified(service, settings);
	zoz_property_t *list = zoz_properties_get(props, "server");
	size_t count = list ? zoz_property_list_item_count(list) : 0;
	servers.reserve(servers.size() + count);

	// Filtering by region matters only for Twitch and only when at least one of the four regions
	// is switched off.
	bool filter = wiz->testRegions && !(wiz->regionUS && wiz->regionEU && wiz->regionAsia && wiz->regionOther) &&
		      wiz->service == AutoConfig::Service::Twitch;
	for (size_t i = 0; i < count; i++) {
		// Name and address may be null, and a std::string must not be built from a null pointer.
		// The copies also outlive the properties destroyed below.
		const char *name = zoz_property_list_item_name(list, i);
		const char *address = zoz_property_list_item_string(list, i);
		TestServer server;
		server.name = name ? name : "";
		server.address = address ? address : "";
		if (filter && !autoconfig::RegionAllows(server.name, wiz->regionUS, wiz->regionEU, wiz->regionAsia,
							wiz->regionOther))
			continue;
		servers.push_back(server);
	}
	zoz_properties_destroy(props);
}

// A null id counts as no match, so callers can pass a lookup result without checking it first.
static bool ServiceOutput(const char *id)
{
	return id && (zoz_get_output_flags(id) & ZOZ_OUTPUT_SERVICE) != 0;
}

/* The output type that carries the service's protocol; empty when none does. */
static std::string ChooseOutputType(zoz_service_t *service)
{
	// Candidates are tried in order: the service's preferred type if it is a service output, the
	// fixed type for its protocol, the preferred type even without that flag, then the first type
	// registered for the protocol.
	const char *preferred = zoz_service_get_preferred_output_type(service);
	if (ServiceOutput(preferred))
		return preferred;

	const char *protocol = zoz_service_get_protocol(service);
	// Stays null for a protocol not listed here, which ServiceOutput turns down.
	const char *byProtocol = nullptr;
	if (protocol) {
		if (strcmp(protocol, "RTMP") == 0 || strcmp(protocol, "RTMPS") == 0)
			byProtocol = "rtmp_output";
		else if (strcmp(protocol, "HLS") == 0)
			byProtocol = "ffmpeg_hls_muxer";
		else if (strcmp(protocol, "SRT") == 0 || strcmp(protocol, "RIST") == 0)
			byProtocol = "ffmpeg_mpegts_muxer";
	}
	if (ServiceOutput(byProtocol))
		return byProtocol;
	if (preferred)
		return preferred;

	std::string first;
	if (protocol) {
		zoz_enum_output_types_with_protocol(protocol, &first, [](void *data, const char *id) {
			*static_cast<std::string *>(data) = id;
			// Returning false ends the enumeration, so the first match is the one kept.
			return false;
		});
	}
	return first;
}

/* The first registered encoder type producing `codec`; empty when none does. */
static std::string EncoderForCodec(const char *codec)
{
	const char *id;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		const char *encoderCodec = zoz_get_encoder_codec(id);
		if (encoderCodec && strcmp(encoderCodec, codec) == 0)
			return id;
	}
	return {};
}

// Streams to each server in turn with one output and one pair of encoders, changing only the
// server address between runs. The wizard gets a server and bitrate only when some server proves
// usable; failure and cancel leave those fields as they were.
void AutoConfigTestPage::RunBandwidthTest()
{
	AutoConfig *wiz = Wizard();
	const Durations durations = TestDurations();
	// Declared before the encoders and the output so that it is destroyed after them: the saved
	// video returns only once they have been released.
	TestVideoOverride video;
	// So small a picture costs little to encode, which leaves the link rather than the processor
	// as the likely bottleneck.
	video.SetVideo(128, 128, 60, 1);
	PostProgress(0);
	PostMessage(QString());

	ZOZEncoder videoEncoder =
		ZOZEncoder::Adopt(zoz_video_encoder_create("zoz_x264", "test_x264", nullptr, nullptr));
	ZOZEncoder audioEncoder =
		ZOZEncoder::Adopt(zoz_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr));
	ZOZService service = ZOZService::Adopt(zoz_service_create(wiz->customServer ? "rtmp_custom" : "rtmp_common",
								  "test_service", nullptr, nullptr));
	ZOZData serviceSettings = ZOZData::Adopt(zoz_data_create());
	ZOZData videoSettings = ZOZData::Adopt(zoz_data_create());
	ZOZData audioSettings = ZOZData::Adopt(zoz_data_create());
	ZOZData outputSettings = ZOZData::Adopt(zoz_data_create());
	if (!videoEncoder || !audioEncoder || !service) {
		PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.NoOutput"));
		return;
	}

	std::string key =
		autoconfig::BandwidthTestKey((autoconfig::ServiceKind)wiz->service, wiz->serviceName, wiz->key);

	zoz_data_set_string(serviceSettings, "service", wiz->serviceName.c_str());
	zoz_data_set_string(serviceSettings, "key", key.c_str());
	zoz_data_set_int(videoSettings, "bitrate", wiz->startingBitrate);
	// A constant bitrate keeps the stream near the starting bitrate, so a lower measured rate
	// points to the link.
	zoz_data_set_string(videoSettings, "rate_control", "CBR");
	zoz_data_set_string(videoSettings, "preset", "veryfast");
	zoz_data_set_int(videoSettings, "keyint_sec", 2);
	zoz_data_set_int(audioSettings, "bitrate", 32);
	{
		config_t *profile = studio.ProfileConfig();
		const char *bindIp = profile ? cfg::get_string(profile, basic_ini::Output::BindIP) : nullptr;
		const char *ipFamily = profile ? cfg::get_string(profile, basic_ini::Output::IPFamily) : nullptr;
		zoz_data_set_string(outputSettings, "bind_ip", bindIp ? bindIp : "");
		zoz_data_set_string(outputSettings, "ip_family", ipFamily ? ipFamily : "");
	}

	std::vector<TestServer> servers;
	// A custom server has no display name, so its address serves as both. It is then the only
	// server collected.
	if (wiz->customServer) {
		TestServer server;
		server.name = wiz->server;
		server.address = wiz->server;
		servers.push_back(server);
	} else {
		CollectServers(servers);
	}
	autoconfig::TrimServerList(servers, (autoconfig::ServiceKind)wiz->service, wiz->serviceName, wiz->twitchAuto,
				   wiz->amazonIVSAuto);
	std::vector<std::pair<std::string, std::string>> configServers;
	for (const auto &entry : wiz->serviceConfigServers)
		configServers.emplace_back(entry.name, entry.address);
	// Merged after trimming, so the service's configured servers are not subject to the trim.
	autoconfig::MergeConfigServers(servers, configServers,
				       wiz->service == AutoConfig::Service::Twitch && wiz->twitchAuto);

	// The service needs its settings before it can adjust the encoder settings or report a
	// protocol to ChooseOutputType.
	zoz_service_update(service, serviceSettings);
	zoz_service_apply_encoder_settings(service, videoSettings, audioSettings);
	// The service may have changed the bitrate just above; with multitrack video the starting
	// value is put back.
	if (wiz->multitrackVideoActive)
		zoz_data_set_int(videoSettings, "bitrate", wiz->startingBitrate);

	std::string outputType = ChooseOutputType(service);
	if (outputType.empty()) {
		PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.NoOutput"));
		return;
	}
	ZOZOutput output = ZOZOutput::Adopt(zoz_output_create(outputType.c_str(), "test_stream", nullptr, nullptr));
	if (!output) {
		PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.NoOutput"));
		return;
	}
	zoz_output_update(output, outputSettings);

	// The list is separated by semicolons and its first codec is taken: "opus;aac" gives "opus". A
	// null list or plain "aac" keeps the encoder made earlier.
	const char *codecs = zoz_output_get_supported_audio_codecs(output);
	if (codecs && strcmp(codecs, "aac") != 0) {
		std::string codec = codecs;
		codec = codec.substr(0, codec.find(';'));
		std::string encoderId = EncoderForCodec(codec.c_str());
		/* Without an encoder for the output's audio the test cannot stream at all. */
		if (encoderId.empty()) {
			PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.NoOutput"));
			return;
		}
		audioEncoder = ZOZEncoder::Adopt(
			zoz_audio_encoder_create(encoderId.c_str(), "test_audio", nullptr, 0, nullptr));
		if (!audioEncoder) {
			PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.NoOutput"));
			return;
		}
	}

	// Settings go in after any audio encoder swap, so the replacement gets the 32 kbit/s setting
	// too.
	zoz_encoder_update(videoEncoder, videoSettings);
	zoz_encoder_update(audioEncoder, audioSettings);
	zoz_encoder_set_video(videoEncoder, zoz_get_video());
	zoz_encoder_set_audio(audioEncoder, zoz_get_audio());
	zoz_output_set_video_encoder(output, videoEncoder);
	zoz_output_set_audio_encoder(output, audioEncoder, 0);
	// With no retries a lost connection raises "stop" at once, which is what ends the waits below.
	zoz_output_set_reconnect_settings(output, 0, 0);
	zoz_output_set_service(output, service);

	// Shared between the signal callbacks and this thread, and guarded by stateLock. It lives on
	// the stack, so both callbacks must be disconnected before the function returns.
	struct Flags {
		AutoConfigTestPage *page;
		bool connected = false;
		bool stopped = false;
	} flags{this};
	auto onStart = [](void *data, calldata_t *) {
		auto *f = static_cast<Flags *>(data);
		{
			std::lock_guard<std::mutex> lock(f->page->stateLock);
			f->connected = true;
			f->stopped = false;
		}
		f->page->wakeup.notify_all();
	};
	auto onStop = [](void *data, calldata_t *) {
		auto *f = static_cast<Flags *>(data);
		{
			std::lock_guard<std::mutex> lock(f->page->stateLock);
			f->connected = false;
			f->stopped = true;
		}
		f->page->wakeup.notify_all();
	};
	signal_handler_t *handler = zoz_output_get_signal_handler(output);
	signal_handler_connect(handler, "start", onStart, &flags);
	signal_handler_connect(handler, "stop", onStop, &flags);

	bool cancelled = false;
	const size_t count = servers.size();
	for (size_t i = 0; i < count && !cancelled; i++) {
		TestServer &server = servers[i];
		// Counts the server about to be tried: the first of four shows 25, the last 100.
		PostProgress((int)((i + 1) * 100 / count));
		/* A padded entry names no server. */
		if (server.address.empty())
			continue;
		{
			// Cleared before each start; otherwise the previous server's "stop" would end this
			// server's first wait immediately.
			std::lock_guard<std::mutex> lock(stateLock);
			flags.connected = false;
			flags.stopped = false;
		}
		PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Connecting")
				    .arg(QString::fromStdString(server.name)));
		zoz_data_set_string(serviceSettings, "server", server.address.c_str());
		zoz_service_update(service, serviceSettings);

		// A server that cannot start is passed over without being marked as measured, and the next
		// one is tried.
		if (!zoz_output_start(output))
			continue;

		std::unique_lock<std::mutex> lock(stateLock);
		if (!WaitFor(lock, -1, [&] { return flags.connected || flags.stopped; })) {
			cancelled = true;
			break;
		}
		// The wait ended on one of the two flags, so not being connected means the attempt
		// stopped.
		if (!flags.connected)
			continue;
		// The lock is dropped around calls that leave this function, because the callbacks need it
		// to report, and taken again before the next wait.
		lock.unlock();
		PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Server")
				    .arg(QString::fromStdString(server.name)));
		lock.lock();

		/* The first seconds are not measured: the link fills its buffers then. */
		if (!WaitFor(lock, durations.bandwidthWarmupMs, [&] { return flags.stopped; })) {
			cancelled = true;
			break;
		}
		if (flags.stopped)
			continue;
		lock.unlock();
		// Baseline taken after the warm-up, so bytes sent before this point do not count towards
		// the rate.
		uint64_t startBytes = zoz_output_get_total_bytes(output);
		uint64_t startTime = os_gettime_ns();
		lock.lock();

		// Running out the full time is the normal result here. A "stop" in between means the
		// connection was lost, and the server gets no measurement.
		if (!WaitFor(lock, durations.bandwidthMeasureMs, [&] { return flags.stopped; })) {
			cancelled = true;
			break;
		}
		if (flags.stopped)
			continue;
		lock.unlock();
		// Called without the lock, since onStop takes it and would deadlock if the signal came
		// from within this call.
		zoz_output_stop(output);
		lock.lock();
		if (!WaitFor(lock, -1, [&] { return flags.stopped; })) {
			cancelled = true;
			break;
		}
		lock.unlock();

		// Clock and byte count are both read after the output has stopped, so bytes sent while
		// stopping are matched by the time they took.
		uint64_t elapsed = os_gettime_ns() - startTime;
		uint64_t totalBytes = zoz_output_get_total_bytes(output);
		// Unsigned subtraction would wrap if the counter had fallen: 900 at the start and 100 now
		// gives 0 instead of a huge number.
		uint64_t bytes = totalBytes > startBytes ? totalBytes - startBytes : 0;
		int measured = autoconfig::MeasuredKbps(bytes, elapsed);
		bool dropped = zoz_output_get_frames_dropped(output) != 0;
		server.bitrate = autoconfig::ServerBitrate(measured, wiz->startingBitrate, dropped);
		server.connectMs = zoz_output_get_connect_time_ms(output);
		server.measured = true;
		blog(LOG_INFO, "Auto-config wizard: server '%s' carried %d kbit/s (%s), connected in %d ms",
		     server.name.c_str(), measured, dropped ? "frames dropped" : "no frames dropped", server.connectMs);
	}

	// A cancel may leave the output running, so it is forced to stop and polled for at most 100
	// times 50 ms, about five seconds.
	if (cancelled) {
		zoz_output_force_stop(output);
		/* The encoders must have let go of the test video before it is restored. */
		for (int i = 0; i < 100 && zoz_output_active(output); i++)
			os_sleep_ms(50);
	}
	signal_handler_disconnect(handler, "start", onStart, &flags);
	signal_handler_disconnect(handler, "stop", onStop, &flags);
	if (cancelled)
		return;

	// An index of -1 means no server gave a usable result.
	int best = autoconfig::ChooseBestServer(servers);
	if (best == -1) {
		PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
		return;
	}
	wiz->server = servers[best].address;
	wiz->serverName = servers[best].name;
	// The encoder stages read this bitrate, both to set up x264 and to search for a resolution.
	wiz->idealBitrate = servers[best].bitrate;
	PostNextStage();
}

/* ---- encoders ---- */

AutoConfig::Encoder AutoConfigTestPage::HardwareEncoderKind() const
{
	AutoConfig *wiz = Wizard();
	if (wiz->nvencAvailable)
		return AutoConfig::Encoder::NVENC;
	if (wiz->qsvAvailable)
		return AutoConfig::Encoder::QSV;
	if (wiz->appleAvailable)
		return AutoConfig::Encoder::Apple;
	// AMD is what remains when no other kind is flagged, even with no hardware at all, so callers
	// first make sure that hardware encoding is available.
	return AutoConfig::Encoder::AMD;
}

// Runs the software test unless hardware is both preferred and available. Getting past that step
// untested therefore means that hardware can be used.
void AutoConfigTestPage::RunStreamEncoderStage()
{
	AutoConfig *wiz = Wizard();
	if (!softwareTested && (!wiz->preferHardware || !wiz->hardwareEncodingAvailable)) {
		if (!RunSoftwareEncoderTest())
			return;
	}
	// Set before ChooseHardwareResolution, which reads it to tell whether the encoder is NVENC.
	wiz->streamingEncoder = softwareTested ? AutoConfig::Encoder::x264 : HardwareEncoderKind();
	if (wiz->preferHardware && !softwareTested && wiz->hardwareEncodingAvailable)
		ChooseHardwareResolution();
	PostNextStage();
}

// A software test already done by the stream stage is reused, not repeated.
void AutoConfigTestPage::RunRecordingEncoderStage()
{
	AutoConfig *wiz = Wizard();
	if (!wiz->hardwareEncodingAvailable && !softwareTested) {
		if (!RunSoftwareEncoderTest())
			return;
	}
	if (wiz->type == AutoConfig::Type::Recording && wiz->hardwareEncodingAvailable)
		ChooseHardwareResolution();
	wiz->recordingQuality = AutoConfig::Quality::High;
	wiz->recordingEncoder = wiz->hardwareEncodingAvailable ? HardwareEncoderKind() : AutoConfig::Encoder::x264;
	// When streaming, only NVENC records with an encoder of its own. With QSV the recording shares
	// the stream's encoder and quality, while in recording mode QSV stays and the quality is High.
	if (wiz->recordingEncoder != AutoConfig::Encoder::NVENC && wiz->type != AutoConfig::Type::Recording) {
		wiz->recordingEncoder = AutoConfig::Encoder::Stream;
		wiz->recordingQuality = AutoConfig::Quality::Stream;
	}
	PostNextStage();
}

// Collects the wizard's choices for a search. Clamping works on the copied base size and leaves
// the wizard's own values alone; a specific rate of 0/0 means none was chosen.
static autoconfig::ResolutionSearch SearchFor(const AutoConfig *wiz, long long limit)
{
	autoconfig::ResolutionSearch search;
	search.baseCX = wiz->baseResolutionCX;
	search.baseCY = wiz->baseResolutionCY;
	ClampBaseResolution(search.baseCX, search.baseCY);
	search.dataRateLimit = limit;
	search.specificFPSNum = wiz->specificFPSNum;
	search.specificFPSDen = wiz->specificFPSDen;
	search.recording = wiz->type == AutoConfig::Type::Recording;
	search.idealBitrate = wiz->idealBitrate;
	return search;
}

// Nothing is encoded here: the candidates are judged by a data rate limit based on the number of
// physical cores.
void AutoConfigTestPage::ChooseHardwareResolution()
{
	AutoConfig *wiz = Wizard();
	autoconfig::ResolutionSearch search =
		SearchFor(wiz, autoconfig::HardwareDataRateLimit(os_get_physical_cores()));
	bool nvenc = wiz->streamingEncoder == AutoConfig::Encoder::NVENC;
	for (const auto &request : autoconfig::CandidateList(wiz->specificFPSNum && wiz->specificFPSDen))
		autoconfig::AddHardwareCandidate(search, request, nvenc);
	autoconfig::ResolutionCandidate ideal = autoconfig::ChooseIdealCandidate(search, wiz->preferHighFPS);
	wiz->idealResolutionCX = ideal.cx;
	wiz->idealResolutionCY = ideal.cy;
	wiz->idealFPSNum = ideal.fpsNum;
	wiz->idealFPSDen = ideal.fpsDen;
}

// Encodes each candidate for a set time and keeps those that skip few enough frames. Returns true
// only after the ideal size and rate are stored; on false the failure is already posted or the
// user cancelled, so the calling stage must simply return.
bool AutoConfigTestPage::RunSoftwareEncoderTest()
{
	AutoConfig *wiz = Wizard();
	const Durations durations = TestDurations();
	TestVideoOverride video;
	PostMessage(QString());

	ZOZEncoder videoEncoder =
		ZOZEncoder::Adopt(zoz_video_encoder_create("zoz_x264", "test_x264", nullptr, nullptr));
	ZOZEncoder audioEncoder =
		ZOZEncoder::Adopt(zoz_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr));
	// This output discards what it receives, so neither network nor disk affects the result.
	ZOZOutput output = ZOZOutput::Adopt(zoz_output_create("null_output", "null", nullptr, nullptr));
	if (!videoEncoder || !audioEncoder || !output) {
		PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingRes.Fail"));
		return false;
	}

	ZOZData audioSettings = ZOZData::Adopt(zoz_data_create());
	ZOZData videoSettings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_int(audioSettings, "bitrate", 32);
	// Recording is tested at constant quality, streaming at the constant bitrate in idealBitrate,
	// which must be set by now.
	if (wiz->type == AutoConfig::Type::Recording) {
		zoz_data_set_int(videoSettings, "crf", 20);
		zoz_data_set_string(videoSettings, "rate_control", "CRF");
		zoz_data_set_string(videoSettings, "profile", "high");
		zoz_data_set_string(videoSettings, "preset", "veryfast");
	} else {
		zoz_data_set_int(videoSettings, "keyint_sec", 2);
		zoz_data_set_int(videoSettings, "bitrate", wiz->idealBitrate);
		zoz_data_set_string(videoSettings, "rate_control", "CBR");
		zoz_data_set_string(videoSettings, "profile", "main");
		zoz_data_set_string(videoSettings, "preset", "veryfast");
	}
	zoz_encoder_update(videoEncoder, videoSettings);
	zoz_encoder_update(audioEncoder, audioSettings);
	zoz_output_set_video_encoder(output, videoEncoder);
	zoz_output_set_audio_encoder(output, audioEncoder, 0);

	struct Flags {
		AutoConfigTestPage *page;
		bool deactivated = false;
	} flags{this};
	auto onDeactivate = [](void *data, calldata_t *) {
		auto *f = static_cast<Flags *>(data);
		{
			std::lock_guard<std::mutex> lock(f->page->stateLock);
			f->deactivated = true;
		}
		f->page->wakeup.notify_all();
	};
	signal_handler_t *handler = zoz_output_get_signal_handler(output);
	signal_handler_connect(handler, "deactivate", onDeactivate, &flags);

	autoconfig::ResolutionSearch search =
		SearchFor(wiz, autoconfig::SoftwareDataRateLimit(os_get_physical_cores(), os_get_logical_cores()));
	std::vector<autoconfig::CandidateRequest> list =
		autoconfig::CandidateList(wiz->specificFPSNum && wiz->specificFPSDen);

	bool ok = true;
	int index = 0;
	for (const auto &request : list) {
		index++;
		PostProgress(index * 100 / (int)list.size());
		// An empty result means the candidate is ruled out without encoding, though it still
		// counts towards progress.
		std::optional<autoconfig::ResolutionCandidate> candidate =
			autoconfig::SoftwareCandidate(search, request);
		if (!candidate)
			continue;
		{
			// The cancel check and the flag reset share one lock, and the reset must come before
			// the start so that an earlier "deactivate" is not taken for this run's.
			std::lock_guard<std::mutex> lock(stateLock);
			if (cancelRequested) {
				ok = false;
				break;
			}
			flags.deactivated = false;
		}

		if (!video.SetVideo(candidate->cx, candidate->cy, candidate->fpsNum, candidate->fpsDen)) {
			PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingRes.Fail"));
			ok = false;
			break;
		}
		// SetVideo has reset the video, so encoders and output are attached again to the current
		// one before each start.
		zoz_encoder_set_video(videoEncoder, zoz_get_video());
		zoz_encoder_set_audio(audioEncoder, zoz_get_audio());
		zoz_encoder_update(videoEncoder, videoSettings);
		zoz_output_set_media(output, zoz_get_video(), zoz_get_audio());

		QString rate = autoconfig::FormatFrameRate(candidate->fpsNum, candidate->fpsDen);
		PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingRes.Resolution")
				    .arg(candidate->cx)
				    .arg(candidate->cy)
				    .arg(rate));

		if (!zoz_output_start(output)) {
			PostFailure(QTStr("Basic.AutoConfig.TestPage.TestingRes.Fail"));
			ok = false;
			break;
		}
		std::unique_lock<std::mutex> lock(stateLock);
		// The condition is never true, so only the end of the encoding time or a cancel wakes this
		// wait.
		bool cancelled = !WaitFor(lock, durations.encodeMs, [] { return false; });
		lock.unlock();
		zoz_output_stop(output);
		lock.lock();
		/* The encoders must have let go of the video before it is reset for the next candidate. Draining them
		 * takes as long as the machine needs (many seconds on a busy one), so the wait ends only there or when
		 * the host cancels. */
		WaitFor(lock, -1, [&] { return flags.deactivated; });
		lock.unlock();

		// Read before the next reset, while the video still belongs to this candidate.
		uint32_t skipped = video_output_get_skipped_frames(zoz_get_video());
		bool kept = autoconfig::CandidateKept(request.force, skipped);
		blog(LOG_INFO, "Auto-config wizard: %dx%d at %s fps skipped %u frames%s", candidate->cx, candidate->cy,
		     rate.toUtf8().constData(), skipped, kept ? "" : " (too slow)");
		if (kept)
			search.accepted.push_back(*candidate);
		if (cancelled) {
			ok = false;
			break;
		}
	}

	// Every way out of the loop passes here, so the callback never outlives the flags it points
	// to.
	signal_handler_disconnect(handler, "deactivate", onDeactivate, &flags);
	if (!ok)
		return false;

	autoconfig::ResolutionCandidate ideal = autoconfig::ChooseIdealCandidate(search, wiz->preferHighFPS);
	wiz->idealResolutionCX = ideal.cx;
	wiz->idealResolutionCY = ideal.cy;
	wiz->idealFPSNum = ideal.fpsNum;
	wiz->idealFPSDen = ideal.fpsDen;

	int upper = autoconfig::UpperBitrate(ideal, wiz->streamingEncoder == AutoConfig::Encoder::x264);
	// Saved before the cap below: with an ideal bitrate of 8000 and an upper limit of 6000,
	// multitrack keeps 8000 and idealBitrate becomes 6000. A value already set is left alone.
	if (wiz->testMultitrackVideo && wiz->multitrackVideoActive && !wiz->multitrackVideoBitrate)
		wiz->multitrackVideoBitrate = wiz->idealBitrate;
	if (wiz->idealBitrate > upper)
		wiz->idealBitrate = upper;

	// Makes the stream stage choose x264 and keeps the recording stage from testing again.
	softwareTested = true;
	return true;
}
