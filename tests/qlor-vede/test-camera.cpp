// The camera list, its lookups, and the capture with its decode thread against FFmpeg's test pattern.

#include "camera-ds.hpp"
#include "log-capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Polls every 10 ms. The condition is tested before the clock, so one that already holds succeeds
// without a wait. The steady clock keeps changes of the system time from altering the limit.
bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!done()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

} // namespace

TEST(CameraList, TextIsCompactJsonWithEscapedNamesAndDistinctSizes)
{
	// Both cameras named "Front Cam" stay in the list, as numbers 0 and 2. Quotes and backslashes
	// in a name are escaped.
	EXPECT_EQ(BuildCameraListJson(),
		  "{\"video_device_ids\":[{\"no\":0,\"name\":\"Front "
		  "Cam\",\"caps\":[{\"cx\":1280,\"cy\":720},{\"cx\":640,"
		  "\"cy\":480}]},{\"no\":1,\"name\":\"Desk \\\"Cam\\\"\\\\\",\"caps\":[{\"cx\":1920,\"cy\":1080}]},"
		  "{\"no\":2,\"name\":\"Front Cam\",\"caps\":[{\"cx\":320,\"cy\":240}]}]}");
	EXPECT_EQ(BuildCameraListJson({}), "{\"video_device_ids\":[]}");

	CameraDevice odd;
	odd.name = "Kamera \xEC\xB9\xB4\n\x01";
	EXPECT_EQ(BuildCameraListJson({odd}),
		  "{\"video_device_ids\":[{\"no\":0,\"name\":\"Kamera \xEC\xB9\xB4\\n\\u0001\",\"caps\":[]}]}");
}

TEST(CameraList, NameAndSizeLookups)
{
	EXPECT_EQ(FindCameraIndex("Front Cam"), 0);
	EXPECT_EQ(FindCameraIndex("Desk \"Cam\"\\"), 1);
	// Names are compared whole, so "Front" finds nothing. Not found is reported as the number of
	// cameras, here 3, and not as -1.
	EXPECT_EQ(FindCameraIndex("Front"), 3);
	EXPECT_EQ(FindCameraIndex(""), 3);
	// With an empty list that number is 0, which is also a valid first position, so a caller has
	// to compare the result with the size of the list.
	EXPECT_EQ(FindCameraIndex({}, "Front Cam"), 0);

	struct Case {
		const char *name;
		int cx, cy;
		int expectCx, expectCy;
	};
	const Case cases[] = {
		{"Front Cam", 640, 480, 640, 480},
		// The second camera of the same name offers 320 x 240: the search goes on past the first.
		{"Front Cam", 320, 240, 320, 240},
		{"Front Cam", 1920, 1080, 0, 0},
		{"Nobody", 1280, 720, 0, 0},
		{"Desk \"Cam\"\\", 1920, 1080, 1920, 1080},
	};
	for (const Case &c : cases) {
		// CheckResolution works on its arguments in place: a size the named camera offers stays as
		// it is, any other becomes 0 x 0. 1920 x 1080 is refused for "Front Cam" although "Desk"
		// has it.
		int cx = c.cx, cy = c.cy;
		CheckResolution(c.name, cx, cy);
		EXPECT_EQ(cx, c.expectCx) << c.name << " " << c.cx;
		EXPECT_EQ(cy, c.expectCy) << c.name << " " << c.cy;
	}
}

TEST(CameraList, DescribedCamerasCarryTheirInputAndOptions)
{
	// The fields of a line are name, format, input, size and options, separated by bars. The
	// second line has no bars and the third has an empty name; both are skipped, which leaves one
	// camera.
	ListEnumerator list("Pic|image2|/tmp/face.png|640x480|loop=1&framerate=30\nbroken line\n|lavfi|x\n");
	const std::vector<CameraDevice> devices = list.Enumerate();
	ASSERT_EQ(devices.size(), 1u);
	EXPECT_EQ(devices[0].inputFormat, "image2");
	EXPECT_EQ(devices[0].url, "/tmp/face.png");
	EXPECT_EQ(devices[0].options.at("loop"), "1");
	EXPECT_EQ(devices[0].options.at("framerate"), "30");
	ASSERT_EQ(devices[0].caps.size(), 1u);
	EXPECT_EQ(devices[0].caps[0].cx, 640);
}

TEST(CameraList, SystemEnumerationOfAFolderWithoutCapturesIsEmpty)
{
	V4l2Enumerator none("/nonexistent-dev");
	EXPECT_TRUE(none.Enumerate().empty());
}

TEST(CameraCapture, DecodedPicturesArriveAsBgraAndStayAfterClose)
{
	ListEnumerator list("Pattern|lavfi|testsrc=size=320x240:rate=30|320x240\n");
	CCameraDS camera(list);
	EXPECT_EQ(camera.reportedWidth, 1280);
	EXPECT_EQ(camera.reportedHeight, 720);
	camera.closeCamera(); // closing a closed camera only asks the absent thread to stop
	EXPECT_FALSE(camera.isOpen());

	camera.initCamera(0);
	ASSERT_TRUE(camera.isOpen());
	EXPECT_TRUE(camera.openedOnce);
	// Pictures arrive from the decode thread some time after initCamera returns, so the test waits
	// for the flag before it copies one.
	ASSERT_TRUE(WaitFor([&] { return camera.frameArrived.load(); }));
	const cv::Mat picture = camera.CopyLatestFrame();
	EXPECT_EQ(picture.cols, 320);
	EXPECT_EQ(picture.rows, 240);
	EXPECT_EQ(picture.type(), CV_8UC4);
	// The fourth channel is alpha, which must be fully opaque.
	EXPECT_EQ(picture.at<cv::Vec4b>(10, 10)[3], 255);

	camera.closeCamera();
	EXPECT_FALSE(camera.isOpen());
	// Closing keeps the last picture and its flag, so a reader can go on showing it.
	EXPECT_TRUE(camera.frameArrived);
	EXPECT_FALSE(camera.CopyLatestFrame().empty());
	EXPECT_TRUE(camera.openedOnce);
}

TEST(CameraCapture, FailuresAreLoggedWithTheirReasonAndLeaveTheCameraClosed)
{
	struct Case {
		const char *cameras;
		int index;
		const char *line;
	};
	const Case cases[] = {
		{"", 0, "camera init error: no camera found \n"},
		{"Broken|lavfi|no_such_filter_here|\n", 5, "camera init error: no camera at position 5 (1 found) \n"},
		{"Broken|lavfi|no_such_filter_here|\n", -1, "camera init error: no camera at position -1 (1 found) \n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.line);
		// Declared before the camera, and so destroyed after it: what the camera logs while it is
		// destroyed still goes to this capture. The list outlives the camera in the same way.
		vedetest::LogCapture log;
		ListEnumerator list(c.cameras);
		CCameraDS camera(list);
		camera.initCamera(c.index);
		// One check covers both presence and severity, since a missing line gives -1.
		EXPECT_EQ(log.LevelOf(c.line), LOG_ERROR);
		EXPECT_FALSE(camera.isOpen());
	}

	/* A camera that does not open says which one and what FFmpeg answered. */
	vedetest::LogCapture log;
	ListEnumerator list("Broken|lavfi|no_such_filter_here|\n");
	CCameraDS camera(list);
	camera.initCamera(0);
	const std::string prefix = "Couldn't open input stream(video=Broken): ";
	std::string line;
	// rfind with position 0 tests whether the line starts with the prefix, without searching the
	// rest.
	for (const std::string &l : log.Lines())
		if (l.rfind(prefix, 0) == 0)
			line = l;
	EXPECT_EQ(log.LevelOf(prefix), LOG_ERROR);
	// More than three characters must follow the prefix, so a bare line end or an empty pair of
	// brackets does not pass as a reason.
	EXPECT_GT(line.size(), prefix.size() + 3) << "no reason after the camera's name: " << line;
	EXPECT_NE(line.find("(no_such_filter_here)"), std::string::npos) << line;
	EXPECT_FALSE(camera.isOpen());
	EXPECT_FALSE(camera.openedOnce);
}

TEST(CameraCapture, AnInputThatEndsDoesNotSpin)
{
	// Ten frames, then the end of the input: the decode thread backs off instead of reading again at once.
	ListEnumerator list("Short|lavfi|testsrc=size=64x48:rate=30:duration=0.3|\n");
	CCameraDS camera(list);
	camera.initCamera(0);
	ASSERT_TRUE(WaitFor([&] { return camera.frameArrived.load(); }));
	// The input lasts 0.3 seconds, so after this wait its end has been reached and the measurement
	// covers the idle time alone.
	std::this_thread::sleep_for(std::chrono::milliseconds(600));
	timespec before, after;
	// Measures the processor time of the whole process over 300 ms. A thread reading in a tight
	// loop would use close to 0.3 seconds, twice the limit of 0.15.
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
	const double cpu = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
	EXPECT_LT(cpu, 0.15);
	camera.closeCamera();
}
