// File recording outputs: every container ffprobe must accept, split files, chapters, failure codes and recordings
// that survive a SIGKILL.

#include "output-test-fixture.hpp"

#include <algorithm>
#include <memory>
#include <sstream>

using namespace outtest;

namespace {

// "file_changed" and "saved" signals of one output, with the next file names.
class FileSignals {
public:
	// Connects for the whole life of the object and hands `this` to the handler, so an instance
	// must stay at its address and be destroyed before its output is released. The tests get this
	// by declaring it after the Recording.
	explicit FileSignals(zoz_output_t *output) : output_(output)
	{
		signal_handler_connect(zoz_output_get_signal_handler(output_), "file_changed", on_file_changed, this);
	}
	// Names the same callback and data pointer as the connect, which together identify the
	// connection to remove.
	~FileSignals()
	{
		signal_handler_disconnect(zoz_output_get_signal_handler(output_), "file_changed", on_file_changed,
					  this);
	}

	// Returns a copy made under the lock, so a caller can walk the names while the handler appends
	// another.
	std::vector<std::string> next_files()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return files_;
	}
	// Polls the list, which only grows, so a count once reached stays reached. False means the
	// timeout passed first.
	bool wait_for(size_t count, int timeout_ms)
	{
		return wait_until([&] { return next_files().size() >= count; }, timeout_ms);
	}

private:
	// Static because the signal handler takes a plain function pointer; the object comes back
	// through `data`.
	static void on_file_changed(void *data, calldata_t *cd)
	{
		auto *self = static_cast<FileSignals *>(data);
		const char *next = nullptr;
		calldata_get_string(cd, "next_file", &next);
		std::lock_guard<std::mutex> lock(self->mutex_);
		// Stores its own copy of the text. A signal without a name is kept as an empty string, so
		// the list length still equals the number of signals.
		self->files_.push_back(next ? next : "");
	}

	// Borrowed: this class never releases it.
	zoz_output_t *output_;
	std::mutex mutex_;
	std::vector<std::string> files_;
};

// A file output of `type` on shared encoders; released with the object.
struct Recording {
	zoz_output_t *output = nullptr;
	std::unique_ptr<SignalLog> log;

	// Takes no ownership of the settings or the encoders; the caller releases its settings once
	// this returns. If creation fails, both members stay null. The log is attached here, before
	// any start, so that an early "start" or "stop" is not missed.
	Recording(const char *type, zoz_data_t *settings, zoz_encoder_t *video, zoz_encoder_t *audio)
	{
		output = zoz_output_create(type, "test recording", settings, nullptr);
		EXPECT_NE(output, nullptr) << type;
		if (!output)
			return;
		zoz_output_set_video_encoder(output, video);
		zoz_output_set_audio_encoder(output, audio, 0);
		log = std::make_unique<SignalLog>(output);
	}
	// Also runs when a failed assertion leaves the test early with the output still recording. The
	// order matters: end the output, detach the log while the output still exists, then release
	// it.
	~Recording()
	{
		if (output && zoz_output_active(output))
			zoz_output_force_stop(output);
		if (log)
			log->disconnect();
		zoz_output_release(output);
	}

	// The chain stops at the first failure, so a null output reaches neither the start call nor
	// the null log.
	bool start() { return output && zoz_output_start(output) && log->wait_for("start", 15000); }
	// Stops and waits for the report; returns the stop code (or 99 when none came).
	long long stop()
	{
		// Needs a successfully created output, because the log is used without a check.
		zoz_output_stop(output);
		if (!log->wait_for("stop", 15000))
			return 99;
		return log->last("stop").code;
	}
};

// The caller owns the returned settings and has to release them. Without `muxer_settings` the key
// is left unset instead of being set to an empty string.
zoz_data_t *file_settings(const std::string &path, const char *muxer_settings = nullptr)
{
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_string(s, "path", path.c_str());
	if (muxer_settings)
		zoz_data_set_string(s, "muxer_settings", muxer_settings);
	return s;
}

// Pictures ffmpeg decodes from the first stream (video) of `path` while decoding every stream (-1 when decoding
// failed), and whether the decoder complained at all.
int decoded_video_frames(const std::string &path, bool *clean = nullptr)
{
	int status = 0;
	// framecrc prints one line per decoded frame, led by the stream index, and stderr is merged in
	// so that complaints land in the same text. The timeout keeps a file that hangs ffmpeg from
	// blocking the test.
	std::string out =
		run_capture("timeout 60 ffmpeg -v error -i " + shell_quote(path) + " -f framecrc - 2>&1", &status);
	int frames = 0;
	bool errors = false;
	std::stringstream ss(out);
	for (std::string line; std::getline(ss, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		// A line such as "0, 12, 12, ..." counts as a picture, one starting with "1," is another
		// stream and is passed over, and one such as "[h264 @ ..." starts with no digit and marks
		// an error.
		if (line.rfind("0,", 0) == 0)
			frames++;
		else if (!(line[0] >= '0' && line[0] <= '9'))
			errors = true;
	}
	// Both conditions are needed: ffmpeg can print decoding errors and still exit with 0.
	if (clean)
		*clean = status == 0 && !errors;
	return status == 0 ? frames : -1;
}

std::string chapters_of(const std::string &path)
{
	// Gives one line per chapter, without the section name. A file without chapters gives an empty
	// string, which the split test relies on.
	return run_capture("timeout 60 ffprobe -v error -show_chapters -of csv=p=0 " + shell_quote(path) +
			   " 2>/dev/null");
}

// The ASSERTs return from this helper only, so the calling test goes on after a failure here. The
// file needs more than half a second of video to pass.
void expect_h264_aac(const std::string &path)
{
	SCOPED_TRACE(path);
	ProbeResult probe = ffprobe(path);
	ASSERT_TRUE(probe.ok) << "ffprobe refused the file";
	const ProbeStream *v = probe.first("video");
	const ProbeStream *a = probe.first("audio");
	ASSERT_NE(v, nullptr);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(v->codec_name, "h264");
	EXPECT_EQ(v->width, (int)kCanvasCx);
	EXPECT_EQ(v->height, (int)kCanvasCy);
	EXPECT_EQ(a->codec_name, "aac");
	EXPECT_EQ(a->sample_rate, (int)kSampleRate);
	bool clean = false;
	int frames = decoded_video_frames(path, &clean);
	EXPECT_GT(frames, (int)kFps / 2);
	EXPECT_TRUE(clean) << "ffmpeg reported decode errors";

	// The preset's B-frames arrive reordered, with decoding times that only go forward, each picture once.
	VideoTiming t = video_timing(path);
	// Ties the container to the decoder: a packet that yields no picture, or a picture lost in
	// decoding, breaks the equality.
	EXPECT_EQ(t.packets, frames);
	EXPECT_EQ(t.pts_repeated, 0);
	if (t.with_dts) { // Matroska stores none; readers fill in what they can
		// Proves that B-frames really were in the file; without them the two order checks below
		// would pass trivially.
		EXPECT_GT(t.reordered, 0);
		EXPECT_EQ(t.dts_backwards, 0);
		EXPECT_EQ(t.pts_before_dts, 0);
	}
}

// Recordings are made with the preset streamers use, B-frames included.
class RecordingTest : public EncoderPairTest {
protected:
	RecordingTest() : EncoderPairTest("veryfast") {}
};

} // namespace

TEST_F(RecordingTest, EveryContainerPlaysWithTheCanvasStreams)
{
	struct Case {
		const char *type;
		const char *file;
		const char *muxer_settings;
	};
	// The order matters: recordings are built in the same sequence, and the loops below use one
	// index for both. For the m3u8 case the path is the playlist, through which ffprobe and ffmpeg
	// reach the segments.
	const Case cases[] = {
		{"ffmpeg_muxer", "rec.mkv", nullptr},
		{"ffmpeg_muxer", "rec.mp4", nullptr},
		{"ffmpeg_muxer", "rec.mov", nullptr},
		{"ffmpeg_muxer", "rec.flv", nullptr},
		{"ffmpeg_muxer", "rec.ts", nullptr},
		{"ffmpeg_muxer", "frag.mp4", "movflags=frag_keyframe+empty_moov+delay_moov"},
		{"ffmpeg_muxer", "frag.mov", "movflags=frag_keyframe+empty_moov+delay_moov"},
		{"ffmpeg_muxer", "live.m3u8", "hls_time=1"},
		{"mp4_output", "hybrid.mp4", nullptr},
	};

	// All recordings share the encoders and run at the same time.
	std::vector<std::unique_ptr<Recording>> recordings;
	for (const Case &c : cases) {
		zoz_data_t *s = file_settings(dir.file(c.file), c.muxer_settings);
		recordings.push_back(std::make_unique<Recording>(c.type, s, video, audio));
		zoz_data_release(s);
	}
	for (size_t i = 0; i < recordings.size(); i++)
		ASSERT_TRUE(recordings[i]->start()) << cases[i].file;
	// Only paces the run, so its result is not asserted. Too little footage shows up later in the
	// frame counts.
	wait_until([&] { return zoz_output_get_total_bytes(recordings[0]->output) > 60000; }, 10000);
	os_sleep_ms(1500);
	// Each stop waits for its own report before the next begins, so later entries record a little
	// longer. The files are read only after the last one has stopped.
	for (size_t i = 0; i < recordings.size(); i++) {
		EXPECT_EQ(recordings[i]->stop(), 0) << cases[i].file;
		EXPECT_GT(zoz_output_get_total_bytes(recordings[i]->output), 0u) << cases[i].file;
	}
	for (const Case &c : cases)
		expect_h264_aac(dir.file(c.file));
}

TEST_F(RecordingTest, SplitsByTimeAtKeyframesAndReportsEachFile)
{
	// The path names the first file only; directory, format and extension build the names of those
	// that follow.
	zoz_data_t *s = file_settings(dir.file("split.mkv"));
	zoz_data_set_string(s, "directory", dir.path.c_str());
	// The name resolves to whole seconds while files change about once a second, so two splits
	// could come close to sharing a name. The uniqueness check below covers that.
	zoz_data_set_string(s, "format", "part %hh-%mm-%ss");
	zoz_data_set_string(s, "extension", "mkv");
	zoz_data_set_bool(s, "split_file", true);
	zoz_data_set_int(s, "max_time_sec", 1);
	Recording rec("ffmpeg_muxer", s, video, audio);
	zoz_data_release(s);
	FileSignals files(rec.output);

	ASSERT_TRUE(rec.start());
	// Two signals mean three files: split.mkv and two successors. That leaves at least two
	// finished files for the exact length check.
	ASSERT_TRUE(files.wait_for(2, 15000));
	EXPECT_EQ(rec.stop(), 0);

	// Read after the stop, so that a split during the last moments is included.
	std::vector<std::string> next = files.next_files();
	std::vector<std::string> all = {dir.file("split.mkv")};
	all.insert(all.end(), next.begin(), next.end());
	// Every file was announced once, exists, and no other file was written.
	size_t on_disk = 0;
	for (const auto &e : std::filesystem::directory_iterator(dir.path))
		on_disk += e.path().extension() == ".mkv";
	EXPECT_EQ(on_disk, all.size());
	std::vector<std::string> sorted = all;
	std::sort(sorted.begin(), sorted.end());
	// Equal names are neighbours after sorting, so std::unique returns the end iterator only when
	// there are none.
	EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a file name was used twice";

	// Each file but the last holds one second of pictures, starting with a keyframe.
	for (size_t i = 0; i < all.size(); i++) {
		SCOPED_TRACE(all[i]);
		bool clean = false;
		int frames = decoded_video_frames(all[i], &clean);
		EXPECT_TRUE(clean);
		// With three files, the first two must hold kFps pictures, give or take one; the last was
		// cut by the stop and may have any length above zero.
		if (i + 1 < all.size())
			EXPECT_NEAR(frames, (int)kFps, 1);
		else
			EXPECT_GT(frames, 0);
	}
}

TEST_F(RecordingTest, Mp4OutputKeepsChaptersAndSplitsOnRequest)
{
	zoz_data_t *s = file_settings(dir.file("chapters.mp4"));
	Recording rec("mp4_output", s, video, audio);
	zoz_data_release(s);
	FileSignals files(rec.output);
	proc_handler_t *ph = zoz_output_get_proc_handler(rec.output);

	ASSERT_TRUE(rec.start());
	// Chapters are requested only once data has been written, so the recording is really under
	// way.
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(rec.output) > 0; }, 10000));
	os_sleep_ms(500);
	// The empty name asks for the default one, which is numbered by position: as the second
	// chapter it becomes "Chapter 2". The sleep below keeps the two chapters apart in time.
	for (const char *name : {"Intro", ""}) {
		calldata_t cd = {};
		calldata_set_string(&cd, "chapter_name", name);
		EXPECT_TRUE(proc_handler_call(ph, "add_chapter", &cd));
		calldata_free(&cd);
		os_sleep_ms(700);
	}

	uint8_t stack[128];
	calldata_t cd;
	// The call data lives in the stack buffer, so nothing is freed afterwards. The procedure
	// writes its answer into the same object, where the next check reads it.
	calldata_init_fixed(&cd, stack, sizeof(stack));
	ASSERT_TRUE(proc_handler_call(ph, "split_file", &cd));
	EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));
	// The accepted request is not yet the split; the signal tells when the next file is in use.
	// The extra half second gives that file pictures of its own.
	ASSERT_TRUE(files.wait_for(1, 10000));
	os_sleep_ms(500);
	EXPECT_EQ(rec.stop(), 0);

	// Two chapters in order: the named one, then the default name.
	std::string chapters = chapters_of(dir.file("chapters.mp4"));
	std::vector<std::string> lines;
	std::stringstream ss(chapters);
	for (std::string line; std::getline(ss, line);)
		if (!line.empty())
			lines.push_back(line);
	ASSERT_EQ(lines.size(), 2u) << chapters;
	EXPECT_NE(lines[0].find("Intro"), std::string::npos) << lines[0];
	EXPECT_NE(lines[1].find("Chapter 2"), std::string::npos) << lines[1];
	expect_h264_aac(dir.file("chapters.mp4"));

	std::string second = files.next_files().at(0);
	EXPECT_NE(second, dir.file("chapters.mp4"));
	expect_h264_aac(second);
	EXPECT_EQ(chapters_of(second), "");
}

TEST_F(RecordingTest, BadPathAndFullDiskStopWithTheirCodes)
{
	std::string full = dir.file("full.mkv");
	// /dev/full opens normally but fails every write with ENOSPC, which produces a full disk
	// without filling one.
	ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
	struct Case {
		std::string path;
		long long code;
	};
	const Case cases[] = {
		{dir.file("no-such-folder/rec.mkv"), ZOZ_OUTPUT_BAD_PATH},
		{"", ZOZ_OUTPUT_BAD_PATH},
		{full, ZOZ_OUTPUT_NO_SPACE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		zoz_data_t *s = file_settings(c.path);
		Recording rec("ffmpeg_muxer", s, video, audio);
		zoz_data_release(s);
		// A bad path may be reported in two ways: a refused start, or a start followed by "stop"
		// with the code. A full disk shows only on writing, so a refusal there is a failure.
		if (!zoz_output_start(rec.output)) {
			EXPECT_NE(c.code, ZOZ_OUTPUT_NO_SPACE) << "refused before writing";
			continue;
		}
		ASSERT_TRUE(rec.log->wait_for("stop", 15000));
		EXPECT_EQ(rec.log->last("stop").code, c.code);
		EXPECT_FALSE(zoz_output_active(rec.output));
	}
	EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));
}

namespace {

// Runs record-child with `type`, kills it ~4 s after it reported recording, and returns how long it recorded.
double record_and_kill(const char *type, const std::string &path)
{
	int fds[2];
	if (pipe(fds) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fds[1], STDOUT_FILENO);
		close(fds[0]);
		close(fds[1]);
		execl(RECORD_CHILD_PATH, RECORD_CHILD_PATH, type, path.c_str(), (char *)nullptr);
		_exit(127);
	}
	// The parent must drop its own write end, or the read below would never see end of file if the
	// child died before reporting.
	close(fds[1]);
	std::string line;
	char c;
	// Reads byte by byte, so the loop ends as soon as the word is complete. It also ends at end of
	// file, for example when exec failed and the child left with 127.
	while (line.find("recording") == std::string::npos && read(fds[0], &c, 1) == 1)
		line += c;
	auto started = std::chrono::steady_clock::now();
	bool recording = line.find("recording") != std::string::npos;
	if (recording)
		std::this_thread::sleep_for(std::chrono::seconds(4));
	// SIGKILL cannot be caught, so the child gets no chance to finish the file. The waitpid below
	// makes sure it is gone before the file is read.
	kill(pid, SIGKILL);
	auto killed = std::chrono::steady_clock::now();
	waitpid(pid, nullptr, 0);
	close(fds[0]);
	if (!recording)
		return -1;
	return std::chrono::duration<double>(killed - started).count();
}

} // namespace

TEST(RecordingCrashTest, KilledRecordingStaysPlayable)
{
	struct Case {
		const char *type;
		const char *file;
	};
	const Case cases[] = {
		{"mp4_output", "killed.mp4"},
		{"ffmpeg_muxer", "killed.mkv"},
	};
	TempDir dir;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		std::string path = dir.file(c.file);
		double recorded = record_and_kill(c.type, path);
		ASSERT_GT(recorded, 0.0) << "the child never started recording";
		bool clean = false;
		int frames = decoded_video_frames(path, &clean);
		EXPECT_TRUE(clean) << "ffmpeg could not decode the killed recording cleanly";
		// Up to two seconds may be missing from the end: after 4.0 s of recording, 2.0 s must
		// decode, which is 2 * kFps pictures. A failed decode returns -1 and fails here too.
		double seconds = (double)frames / kFps;
		EXPECT_GE(seconds, recorded - 2.0) << frames << " frames after " << recorded << " s";
	}
}

TEST_F(RecordingTest, CustomFFmpegOutputEncodesWithTheChosenCodecs)
{
	struct Case {
		std::string file;
		const char *format_name;
		const char *video_encoder;
		const char *audio_encoder;
		// Zero means no scaling, and the size check then expects the canvas size.
		int scale_cx, scale_cy;
		// One bit per audio mix, each expected as its own stream: 0x3 must give two audio streams,
		// 0x1 one.
		size_t mixers;
		const char *video_codec;
		const char *audio_codec;
	};
	const Case cases[] = {
		{"custom.mkv", "", "libx264", "aac", 160, 120, 0x3, "h264", "aac"},
		{"lossless.avi", "avi", "utvideo", "pcm_s16le", 0, 0, 0x1, "utvideo", "pcm_s16le"},
		// The URL reaches libavformat as it is: shell syntax in it is just part of the file name.
		{"odd $(touch injected) name.mkv", "", "libx264", "aac", 0, 0, 0x1, "h264", "aac"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		zoz_data_t *s = zoz_data_create();
		zoz_data_set_string(s, "url", dir.file(c.file).c_str());
		zoz_data_set_string(s, "format_name", c.format_name);
		zoz_data_set_string(s, "video_encoder", c.video_encoder);
		zoz_data_set_string(s, "audio_encoder", c.audio_encoder);
		zoz_data_set_int(s, "video_bitrate", 600);
		zoz_data_set_int(s, "audio_bitrate", 128);
		zoz_data_set_int(s, "gop_size", 30);
		zoz_data_set_int(s, "scale_width", c.scale_cx);
		zoz_data_set_int(s, "scale_height", c.scale_cy);
		zoz_output_t *out = zoz_output_create("ffmpeg_output", "test ffmpeg output", s, nullptr);
		zoz_data_release(s);
		ASSERT_NE(out, nullptr);
		zoz_output_set_mixers(out, c.mixers);
		SignalLog log(out);
		ASSERT_TRUE(zoz_output_start(out));
		ASSERT_TRUE(log.wait_for("start", 15000)) << log.last("stop").last_error;
		os_sleep_ms(1500);
		zoz_output_stop(out);
		ASSERT_TRUE(log.wait_for("stop", 15000));
		EXPECT_EQ(log.last("stop").code, 0) << log.last("stop").last_error;
		// The log would otherwise outlive the output within this loop pass, so it is detached
		// before the release.
		log.disconnect();
		zoz_output_release(out);

		ProbeResult probe = ffprobe(dir.file(c.file));
		ASSERT_TRUE(probe.ok);
		const ProbeStream *v = probe.first("video");
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(v->codec_name, c.video_codec);
		EXPECT_EQ(v->width, c.scale_cx ? c.scale_cx : (int)kCanvasCx);
		EXPECT_EQ(v->height, c.scale_cy ? c.scale_cy : (int)kCanvasCy);
		size_t audio_streams = 0;
		for (const ProbeStream &st : probe.streams) {
			if (st.codec_type != "audio")
				continue;
			audio_streams++;
			EXPECT_EQ(st.codec_name, c.audio_codec);
			EXPECT_EQ(st.sample_rate, (int)kSampleRate);
		}
		EXPECT_EQ(audio_streams, (size_t)__builtin_popcountll(c.mixers));
		bool clean = false;
		EXPECT_GT(decoded_video_frames(dir.file(c.file), &clean), (int)kFps / 2);
		EXPECT_TRUE(clean);
	}
	EXPECT_FALSE(std::filesystem::exists(dir.file("injected")));
}

TEST_F(RecordingTest, MpegTsMuxerSendsToAnSrtListener)
{
	if (!zoz_is_output_protocol_registered("SRT"))
		GTEST_SKIP() << "this FFmpeg has no SRT";
	int port = free_port();
	std::string received = dir.file("received.ts");
	std::string listen = "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener";
	std::string listener_log = dir.file("listener.log");
	pid_t listener = fork();
	if (listener == 0) {
		int fd = open("/dev/null", O_RDWR);
		int err = open(listener_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(fd, 0);
		dup2(fd, 1);
		dup2(err, 2);
		// Copies the streams without encoding, so the checks at the end judge what the sender
		// produced. The short analysis time lets the listener begin writing early.
		execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-analyzeduration", "500000", "-i", listen.c_str(),
		       "-c", "copy", "-f", "mpegts", received.c_str(), (char *)nullptr);
		_exit(127);
	}
	ASSERT_GT(listener, 0);
	// Ends the listener on every way out of the test, including a failed assertion.
	struct Reaper {
		pid_t pid;
		void reap()
		{
			// A result of 0 means the child is still running, so it is killed and collected. If it
			// had already ended, this call collected it. Clearing the pid makes a second call
			// harmless, because the number may be reused by then.
			if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
				kill(pid, SIGKILL);
				waitpid(pid, nullptr, 0);
			}
			pid = -1;
		}
		~Reaper() { reap(); }
	} reaper{listener};

	// A first connect that fails is final, so the listener's UDP socket must be bound before the output starts.
	char port_hex[8];
	snprintf(port_hex, sizeof(port_hex), ":%04X ", port);
	ASSERT_TRUE(wait_until(
		[&] {
			std::ifstream udp("/proc/net/udp");
			std::string text((std::istreambuf_iterator<char>(udp)), std::istreambuf_iterator<char>());
			return text.find(std::string("0100007F") + port_hex) != std::string::npos;
		},
		10000))
		<< "the SRT listener did not bind its port";

	zoz_service_t *service = create_custom_service("srt://127.0.0.1:" + std::to_string(port), "");
	ASSERT_NE(service, nullptr);
	EXPECT_STREQ(zoz_service_get_protocol(service), "SRT");
	zoz_output_t *out = zoz_output_create("ffmpeg_mpegts_muxer", "test srt", nullptr, nullptr);
	ASSERT_NE(out, nullptr);
	zoz_output_set_video_encoder(out, video);
	zoz_output_set_audio_encoder(out, audio, 0);
	zoz_output_set_service(out, service);
	zoz_output_set_reconnect_settings(out, 0, 0);
	SignalLog log(out);
	ASSERT_TRUE(zoz_output_start(out));
	ASSERT_TRUE(log.wait_for("start", 15000));
	// Long enough for the listener to finish probing the stream before the sender hangs up.
	ASSERT_TRUE(wait_until([&] { return zoz_output_get_total_bytes(out) > 300000; }, 20000));
	zoz_output_stop(out);
	ASSERT_TRUE(log.wait_for("stop", 15000));
	EXPECT_EQ(log.last("stop").code, 0);
	log.disconnect();
	zoz_output_release(out);
	zoz_service_release(service);

	// The listener ends when the sender hangs up; it is killed if it does not.
	int status = 0;
	// A successful wait here has already collected the child, so the reaper must forget the pid.
	// On a timeout it keeps the pid and kills the listener.
	if (wait_until([&] { return waitpid(listener, &status, WNOHANG) == listener; }, 10000))
		reaper.pid = -1;
	reaper.reap();
	// Checked only after the listener is gone, so nothing is still writing the file.
	expect_h264_aac(received);
}
