// Remux jobs: stream copies of ffmpeg-made recordings into mp4/mov, progress, cancel and bad input.

#include "media/media-remux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs argv[0] with the given arguments (no shell); returns its stdout, exit status in *status.
std::string run_program(const std::vector<std::string> &args, int *status)
{
	int fds[2];
	if (pipe(fds) != 0) {
		*status = -1;
		return {};
	}
	pid_t pid = fork();
	if (pid == 0) {
		// The child sends its stdout into the pipe; once duplicated, both original descriptors can
		// go, so the program inherits no stray pipe ends.
		dup2(fds[1], STDOUT_FILENO);
		close(fds[0]);
		close(fds[1]);
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		// Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied
		// from the parent, and 127 reaches the caller as an ordinary non-zero status.
		_exit(127);
	}
	// The parent has to drop its own write end, or the read loop below would never see end of
	// file.
	close(fds[1]);
	std::string out;
	char buf[4096];
	ssize_t n;
	// Drain the pipe before waiting: a child blocked on a full pipe would never exit, and waitpid
	// would hang.
	while ((n = read(fds[0], buf, sizeof(buf))) > 0)
		out.append(buf, static_cast<size_t>(n));
	close(fds[0]);
	int st = 0;
	// A child ended by a signal has no exit status, so it is reported as -1, like a failed pipe.
	waitpid(pid, &st, 0);
	*status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return out;
}

// One line per stream (without repeats): type, codec, size or audio format, and the packet count.
std::string probe_streams(const std::string &path)
{
	int status = 0;
	std::string out = run_program({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
				       "stream=codec_type,codec_name,profile,width,height,pix_fmt,sample_rate,"
				       "channels,nb_read_packets",
				       "-of", "csv=p=0", path},
				      &status);
	// An empty result marks a failed probe; callers must check for it, since two failed probes
	// would compare equal.
	if (status != 0)
		return {};
	// Playlists list their streams once per program as well; keep each line once.
	std::string lines;
	size_t pos = 0;
	while (pos < out.size()) {
		size_t end = out.find('\n', pos);
		if (end == std::string::npos)
			end = out.size();
		std::string line = out.substr(pos, end - pos) + "\n";
		// A size of 1 is a lone newline, so blank lines are dropped here.
		if (line.size() > 1 && lines.find(line) == std::string::npos)
			lines += line;
		pos = end + 1;
	}
	return lines;
}

// Gives each test its own fresh directory, so a listing of it shows exactly what that test and its
// jobs left there.
class RemuxTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string tmpl = (fs::temp_directory_path() / "remux-test-XXXXXX").string();
		// mkdtemp replaces the XXXXXX in place, so dir may only be taken from tmpl afterwards.
		ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
		dir = tmpl;
	}
	void TearDown() override
	{
		// With an error code, remove_all reports a failed cleanup there instead of throwing out of
		// TearDown.
		std::error_code ec;
		fs::remove_all(dir, ec);
	}

	// Two seconds of H.264 + AAC made by the ffmpeg CLI; `extra` picks the container options.
	std::string make_fixture(const std::string &name, const std::vector<std::string> &extra = {})
	{
		std::string path = (dir / name).string();
		// At 30 frames per second, "-g 30" forces a keyframe at least once a second, so the
		// playlist case can cut its one-second segments. "-y" lets a later case make the same
		// input name again.
		std::vector<std::string> args = {
			"ffmpeg",   "-v",        "error", "-y",
			"-f",       "lavfi",     "-i",    "testsrc2=size=320x240:rate=30",
			"-f",       "lavfi",     "-i",    "sine=frequency=440:sample_rate=48000",
			"-t",       "2",         "-c:v",  "libx264",
			"-preset",  "ultrafast", "-g",    "30",
			"-pix_fmt", "yuv420p",   "-c:a",  "aac"};
		// ffmpeg applies output options to the next file named, so the extra ones must come before
		// the path.
		args.insert(args.end(), extra.begin(), extra.end());
		args.push_back(path);
		int status = 0;
		run_program(args, &status);
		EXPECT_EQ(status, 0) << "ffmpeg could not make " << name;
		return path;
	}

	// The order is whatever the directory iterator yields; sort before comparing whole lists.
	std::vector<std::string> files_in_dir() const
	{
		std::vector<std::string> names;
		for (const auto &e : fs::directory_iterator(dir))
			names.push_back(e.path().filename().string());
		return names;
	}

	fs::path dir;
};

// What record_progress collects; a negative cancel_after never cancels.
struct Progress {
	std::vector<float> values;
	int cancel_after = -1;
};

// Returning false asks the job to cancel. With cancel_after = 5, calls one to four return true and
// the fifth, already stored, returns false, which leaves five values.
bool record_progress(void *data, float percent)
{
	auto *p = static_cast<Progress *>(data);
	p->values.push_back(percent);
	return p->cancel_after < 0 || static_cast<int>(p->values.size()) < p->cancel_after;
}

struct RoundTrip {
	const char *input;
	std::vector<std::string> options;
	const char *output;
};

} // namespace

TEST_F(RemuxTest, StreamCopyKeepsEveryStreamAndPacket)
{
	const RoundTrip cases[] = {
		{"in.mkv", {}, "out.mp4"},
		{"in.flv", {}, "out.mp4"},
		{"in.mkv", {}, "out.mov"},
		{"in.ts", {}, "out.mp4"},
		{"list.m3u8", {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0"}, "out.mp4"},
	};
	for (const RoundTrip &c : cases) {
		SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
		std::string in = make_fixture(c.input, c.options);
		std::string out = (dir / c.output).string();
		// Several cases share out.mp4; without this, a leftover from the previous case could
		// satisfy the exists check.
		fs::remove(out);

		media_remux_job_t *job = nullptr;
		ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), out.c_str()));
		Progress progress;
		EXPECT_TRUE(media_remux_job_process(job, record_progress, &progress));
		media_remux_job_destroy(job);

		ASSERT_TRUE(fs::exists(out));
		std::string expected = probe_streams(in);
		ASSERT_FALSE(expected.empty());
		// Comparing the whole text also checks stream order, not just formats and packet counts.
		EXPECT_EQ(probe_streams(out), expected);

		ASSERT_FALSE(progress.values.empty());
		for (size_t i = 1; i < progress.values.size(); i++)
			EXPECT_GE(progress.values[i], progress.values[i - 1]) << "progress went back at " << i;
		EXPECT_FLOAT_EQ(progress.values.back(), 100.0f);

		for (const std::string &name : files_in_dir())
			EXPECT_EQ(name.find(".part"), std::string::npos) << name;
	}
}

TEST_F(RemuxTest, CancelLeavesNoFileAndKeepsForeignFiles)
{
	std::string in = make_fixture("in.mkv");
	std::string out = (dir / "out.mp4").string();
	// A file of the user's that happens to carry the temporary name must survive a cancelled run.
	std::ofstream(out + ".part") << "user data";

	media_remux_job_t *job = nullptr;
	ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), out.c_str()));
	Progress progress;
	progress.cancel_after = 5;
	EXPECT_FALSE(media_remux_job_process(job, record_progress, &progress));
	media_remux_job_destroy(job);

	// Exactly five values also proves that the callback isn't called again after it refused.
	EXPECT_EQ(progress.values.size(), 5u);
	EXPECT_FALSE(fs::exists(out));
	auto names = files_in_dir();
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"in.mkv", "out.mp4.part"}));
	// The name alone would not show that the file had been truncated or rewritten, so its content
	// is checked too.
	std::ifstream kept(out + ".part");
	std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
	EXPECT_EQ(text, "user data");
}

TEST_F(RemuxTest, BadInputOrTargetFailsWithoutWritingAnything)
{
	std::string good = make_fixture("in.flv");
	std::string garbage = (dir / "garbage.mkv").string();
	// The file exists and has a media extension, so only its content can make the job refuse it.
	std::ofstream(garbage) << "this is not a media file at all";

	struct Case {
		std::string in;
		std::string out;
	};
	const Case cases[] = {
		{(dir / "missing.mkv").string(), (dir / "a.mp4").string()},
		{garbage, (dir / "b.mp4").string()},
		{good, (dir / "c.avi").string()},
		{good, ""},
		{"", (dir / "d.mp4").string()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in + " -> " + c.out);
		// Starts as a non-null marker that is never dereferenced, so the null check proves that a
		// failed create resets the pointer.
		media_remux_job_t *job = reinterpret_cast<media_remux_job_t *>(1);
		EXPECT_FALSE(media_remux_job_create(&job, c.in.c_str(), c.out.c_str()));
		EXPECT_EQ(job, nullptr);
	}
	auto names = files_in_dir();
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"garbage.mkv", "in.flv"}));

	// A target in a folder that does not exist fails during processing and leaves nothing behind.
	media_remux_job_t *job = nullptr;
	std::string unreachable = (dir / "no-such-folder" / "out.mp4").string();
	ASSERT_TRUE(media_remux_job_create(&job, good.c_str(), unreachable.c_str()));
	// Creation accepts this target, so the failure has to surface here; the null callback also
	// covers a run without progress reports.
	EXPECT_FALSE(media_remux_job_process(job, nullptr, nullptr));
	media_remux_job_destroy(job);
	EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}
