// The media source: a clip made by the ffmpeg tool plays into the canvas and the mix, its media controls move
// playback, and a missing local file is reported and can be replaced.

#include "test-capture-support.hpp"

#include "zoz-missing-files.h"
#include "util/base.h"

#include <cstdarg>
#include <cstdio>

using namespace captest;
using namespace std::chrono_literals;

namespace {

// 2 s of a flat colour (R 0x20, G 0x50, B 0xE0) at 64x48 with a 1 kHz stereo tone of peak 0.5.
const std::string &clip_path()
{
	static const std::string path = [] {
		std::string p = media_dir() + "/media-clip.mkv";
		std::string args =
			"-f lavfi -i color=c=0x2050E0:s=64x48:r=30:d=2 "
			"-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):c=stereo:s=48000:d=2' "
			"-c:v mpeg4 -q:v 2 -pix_fmt yuv420p -c:a pcm_s16le -shortest";
		EXPECT_TRUE(ffmpeg_make(args, p)) << "ffmpeg could not make the clip";
		return p;
	}();
	return path;
}

std::string local_settings(const std::string &path, const std::string &extra = "")
{
	return "{\"is_local_file\":true,\"local_file\":\"" + path + "\"" + extra + "}";
}

const std::vector<int> kClipBgr = {0xE0, 0x50, 0x20};

} // namespace

class MediaSource : public CaptureEngine {};

TEST_F(MediaSource, ClipPlaysIntoTheCanvasAndTheMixThenEnds)
{
	zoz_source_t *source = create("ffmpeg_source", local_settings(clip_path()));
	SignalCounter started(source, "media_started");
	SignalCounter ended(source, "media_ended");
	CanvasProbe canvas;
	MixProbe mix;
	ASSERT_TRUE(canvas.connected);
	ASSERT_TRUE(mix.connected);

	show_on_canvas(source);
	ASSERT_TRUE(wait_until([&] { return started.count() >= 1; }, 5s));
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);

	// Colour conversion and compression move the flat colour by a few steps at most.
	EXPECT_TRUE(canvas.wait_for_color(kCanvasCx / 2, kCanvasCy / 2, kClipBgr, 12, 5s))
		<< "centre pixel B,G,R = " << canvas.pixel(32, 24)[0] << "," << canvas.pixel(32, 24)[1] << ","
		<< canvas.pixel(32, 24)[2];
	EXPECT_TRUE(canvas.wait_for_color(0, 0, kClipBgr, 12, 1s));
	EXPECT_EQ(zoz_source_get_width(source), 64u);
	EXPECT_EQ(zoz_source_get_height(source), 48u);

	// A sine of peak 0.5 has an RMS of 0.5 / sqrt(2); measure 100 ms once the tone is flowing.
	mix.clear();
	ASSERT_TRUE(wait_until([&] { return mix.count() >= kRate / 2; }, 5s));
	EXPECT_NEAR(mix.peak(), 0.5, 0.03);
	EXPECT_NEAR(mix.rms_of_tail(kRate / 10), 0.5 / std::sqrt(2.0), 0.02);

	ASSERT_TRUE(wait_until([&] { return ended.count() == 1; }, 5s));
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_ENDED);
	EXPECT_NEAR(double(zoz_source_media_get_time(source)), 2000.0, 100.0);

	zoz_source_release(source);
}

TEST_F(MediaSource, ControlsPauseSeekRestartAndStop)
{
	zoz_source_t *source = create("ffmpeg_source", local_settings(clip_path()));
	SignalCounter started(source, "media_started");
	SignalCounter paused(source, "media_pause");
	SignalCounter stopped(source, "media_stopped");
	// The first "media_started" may come before the counter is connected; the state is set before it.
	ASSERT_TRUE(wait_until([&] { return zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_PLAYING; }, 5s));
	EXPECT_NEAR(double(zoz_source_media_get_duration(source)), 2000.0, 100.0);

	// Paused, the position holds still.
	ASSERT_TRUE(wait_until([&] { return zoz_source_media_get_time(source) >= 200; }, 5s));
	zoz_source_media_play_pause(source, true);
	EXPECT_EQ(paused.count(), 1);
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PAUSED);
	int64_t held = zoz_source_media_get_time(source);
	std::this_thread::sleep_for(150ms);
	EXPECT_EQ(zoz_source_media_get_time(source), held);

	// Seeking while paused moves the position without playing.
	zoz_source_media_set_time(source, 1500);
	ASSERT_TRUE(wait_until([&] { return std::llabs(zoz_source_media_get_time(source) - 1500) <= 40; }, 5s))
		<< "time " << zoz_source_media_get_time(source);
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PAUSED);

	// Playing again runs on from there.
	zoz_source_media_play_pause(source, false);
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);
	ASSERT_TRUE(wait_until([&] { return zoz_source_media_get_time(source) >= 1600; }, 5s));

	// Restart goes back to the start and announces it.
	int before = started.count();
	zoz_source_media_restart(source);
	ASSERT_TRUE(wait_until([&] { return started.count() > before; }, 5s));
	EXPECT_LT(zoz_source_media_get_time(source), 1000);

	zoz_source_media_stop(source);
	EXPECT_EQ(stopped.count(), 1);
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_STOPPED);
	EXPECT_EQ(zoz_source_media_get_time(source), 0);

	// Play on stopped media starts it over.
	before = started.count();
	zoz_source_media_play_pause(source, false);
	ASSERT_TRUE(wait_until([&] { return started.count() > before; }, 5s));
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);

	zoz_source_release(source);
}

TEST_F(MediaSource, LoopingPlaysPastTheEndWithoutEnding)
{
	std::string path = media_dir() + "/media-short.mkv";
	ASSERT_TRUE(ffmpeg_make("-f lavfi -i color=c=red:s=32x24:r=30:d=0.4 -c:v mpeg4", path));
	zoz_source_t *source = create("ffmpeg_source", local_settings(path, ",\"looping\":true"));
	SignalCounter ended(source, "media_ended");

	// Three times the length: it must have wrapped at least twice and still be playing.
	std::this_thread::sleep_for(1200ms);
	EXPECT_EQ(ended.count(), 0);
	EXPECT_EQ(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);

	// Turned off, the next end is reported.
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_bool(settings, "looping", false);
	zoz_source_update(source, settings);
	zoz_data_release(settings);
	ASSERT_TRUE(wait_until([&] { return ended.count() == 1; }, 3s));
	zoz_source_release(source);
}

TEST_F(MediaSource, MissingLocalFileIsReportedAndReplaceable)
{
	struct Case {
		const char *name;
		std::string settings;
		size_t missing;
	};
	std::string absent = media_dir() + "/no-such-clip.mkv";
	const Case cases[] = {
		{"absent local file", local_settings(absent), 1},
		{"present local file", local_settings(clip_path()), 0},
		{"empty local file", local_settings(""), 0},
		{"network input",
		 "{\"is_local_file\":false,\"local_file\":\"" + absent + "\",\"input\":\"rtmp://127.0.0.1:9/x\"}", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_source_t *source = create("ffmpeg_source", c.settings);
		zoz_missing_files_t *files = zoz_source_get_missing_files(source);
		ASSERT_EQ(zoz_missing_files_count(files), c.missing);
		if (c.missing) {
			EXPECT_EQ(std::string(zoz_missing_file_get_path(zoz_missing_files_get_file(files, 0))), absent);
		}
		zoz_missing_files_destroy(files);
		zoz_source_release(source);
	}

	// Pointing the entry at the real clip rewrites the setting and plays it.
	zoz_source_t *source = create("ffmpeg_source", local_settings(absent));
	EXPECT_NE(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);
	SignalCounter started(source, "media_started");
	zoz_missing_files_t *files = zoz_source_get_missing_files(source);
	ASSERT_EQ(zoz_missing_files_count(files), 1u);
	zoz_missing_file_issue_callback(zoz_missing_files_get_file(files, 0), clip_path().c_str());
	zoz_missing_files_destroy(files);

	zoz_data_t *settings = zoz_source_get_settings(source);
	EXPECT_EQ(std::string(zoz_data_get_string(settings, "local_file")), clip_path());
	zoz_data_release(settings);
	ASSERT_TRUE(wait_until([&] { return started.count() == 1; }, 5s));
	files = zoz_source_get_missing_files(source);
	EXPECT_EQ(zoz_missing_files_count(files), 0u);
	zoz_missing_files_destroy(files);
	zoz_source_release(source);
}

TEST_F(MediaSource, UnreadableFileEndsInErrorWithoutBlockingTheCaller)
{
	std::string path = media_dir() + "/not-media-" + std::to_string(getpid()) + ".mkv";
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fputs("this is not a media file\n", f);
	fclose(f);

	zoz_source_t *source = create("ffmpeg_source", local_settings(path));
	ASSERT_TRUE(wait_until([&] { return zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_ERROR; }, 5s));
	EXPECT_EQ(zoz_source_media_get_duration(source), 0);
	// Controls on a failed input neither crash nor report playback.
	zoz_source_media_play_pause(source, true);
	zoz_source_media_set_time(source, 500);
	EXPECT_NE(zoz_source_media_get_state(source), ZOZ_MEDIA_STATE_PLAYING);
	zoz_source_release(source);
	std::filesystem::remove(path);
}

namespace {

// Every engine log line while it lives, formatted.
class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&previous, &previous_param);
		base_set_log_handler(handler, this);
	}
	~LogCapture() { base_set_log_handler(previous, previous_param); }

	std::string text()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return lines;
	}

private:
	static void handler(int, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		char line[1024];
		vsnprintf(line, sizeof(line), format, args);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->lines += line;
		self->lines += "\n";
	}

	log_handler_t previous = nullptr;
	void *previous_param = nullptr;
	std::mutex mutex;
	std::string lines;
};

} // namespace

TEST_F(MediaSource, FailedNetworkInputIsLoggedWithoutItsCredentials)
{
	LogCapture log;
	// Nothing listens on the discard port, so the connection is refused at once.
	zoz_source_t *source =
		create("ffmpeg_source", "{\"is_local_file\":false,"
					"\"input\":\"rtmp://streamer:hunter2@127.0.0.1:9/live?key=sk_live_42\"}");
	ASSERT_TRUE(wait_until([&] { return zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_ERROR; }, 5s));
	std::string text = log.text();
	EXPECT_NE(text.find("rtmp://127.0.0.1:9/live"), std::string::npos) << text;
	EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
	EXPECT_EQ(text.find("sk_live_42"), std::string::npos) << text;
	zoz_source_release(source);
}

TEST_F(MediaSource, LocalFileNameNeverSelectsAProtocol)
{
	// "concat:nothing.mkv" names a file here; read as a protocol it would look for "nothing.mkv" instead.
	std::string dir = media_dir() + "/protocol-names-" + std::to_string(getpid());
	std::filesystem::create_directories(dir);
	std::filesystem::copy_file(clip_path(), dir + "/concat:nothing.mkv",
				   std::filesystem::copy_options::overwrite_existing);
	std::filesystem::path previous = std::filesystem::current_path();
	std::filesystem::current_path(dir);

	zoz_source_t *source = create("ffmpeg_source", local_settings("concat:nothing.mkv"));
	bool played = wait_until([&] { return zoz_source_media_get_state(source) == ZOZ_MEDIA_STATE_PLAYING; }, 5s);
	zoz_source_release(source);
	std::filesystem::current_path(previous);
	std::filesystem::remove_all(dir);
	EXPECT_TRUE(played);
}
