// The face-mask module loaded by the engine, with a looping picture of a face as its camera and a resource folder
// made by the test: its settings contract, its frames in the canvas and what the effects do inside the face box.

#include "resource-fixture.hpp"
#include "video-test-util.h"

#include "zoz-properties.h"
#include "zoz-scene.h"
#include "build-modules.hpp"

#include <opencv2/objdetect.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The canvas has the size of the Face Cam's first mode, so its frames are shown one to one and
// faceBox, measured on the picture, can be used on the canvas directly.
constexpr int kCx = 640;
constexpr int kCy = 480;

// Made in SetUpTestSuite and freed in TearDownTestSuite, so all tests of the suite share one
// folder on disk, with whatever earlier tests left in it.
vedetest::ResourceFolder *resources = nullptr;
cv::Rect faceBox;

class FaceMaskModule : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		resources = new vedetest::ResourceFolder;
		const cv::Mat face = vedetest::DrawFace();
		const std::string picture = (resources->root / "face.png").string();
		cv::imwrite(picture, face);
		// One camera per line: name, FFmpeg input format, input, sizes and, for the first, input
		// options. loop=1 repeats the single picture so that it behaves like a running camera.
		const std::string cameras = "Face Cam|image2|" + picture + "|640x480,1280x720|loop=1&framerate=30\n" +
					    "Green Cam|lavfi|color=c=green:size=320x240:rate=30|320x240\n";
		// The variables are set before start-up and module loading, so they are in place when the
		// module looks for cameras and before further threads may read the environment.
		setenv("TAVIX_VEDE_FAKE_CAMERAS", cameras.c_str(), 1);
		setenv("PULSE_SERVER", "unix:/nonexistent/tavix-test-no-sound-server", 1);

		cv::CascadeClassifier detector("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
		cv::Mat gray;
		cv::cvtColor(face, gray, cv::COLOR_BGR2GRAY);
		cv::equalizeHist(gray, gray);
		std::vector<cv::Rect> found;
		// Hits smaller than 64 by 64 pixels are ignored and four neighbouring hits are asked for,
		// which keeps chance matches in the drawing from becoming the face box.
		detector.detectMultiScale(gray, found, 1.1, 4, 0, cv::Size(64, 64));
		// With no hit faceBox stays empty, and SetUp then stops the test by its area check instead
		// of measuring an empty region.
		if (!found.empty())
			faceBox = found[0];

		ASSERT_TRUE(zoz_startup("en-US", "/tmp/qlor-vede-module-tests", nullptr));
		LoadModules(QLOR_MODULE_DIR, QLOR_MODULE_DATA_DIR, {"qlor-mask"});
		ASSERT_NE(zoz_get_module("qlor-mask"), nullptr);

		zoz_video_info ovi = vidtest::default_info();
		// The rate equals the camera's 30 frames, and equal base and output sizes keep the canvas
		// unscaled, so pixel checks see unblended values.
		ovi.fps_num = 30;
		ovi.base_width = ovi.output_width = kCx;
		ovi.base_height = ovi.output_height = kCy;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
	}

	static void TearDownTestSuite()
	{
		// The engine goes down first, as its module may still use files in the resource folder
		// until then.
		zoz_shutdown();
		delete resources;
		resources = nullptr;
	}

	void SetUp() override
	{
		// Checked again here because an ASSERT in the suite's set-up leaves just that function and
		// does not by itself end this test.
		ASSERT_NE(zoz_get_module("qlor-mask"), nullptr);
		ASSERT_GT(faceBox.area(), 0) << "the drawn face was not found";
		ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, vidtest::FrameProbe::callback, &probe));
		probe.inspect = [this](video_data *frame) {
			// The Mat merely wraps the frame, with linesize as its row step since rows may be
			// padded. copyTo makes a copy that stays valid when the video output reuses its
			// buffer.
			cv::Mat(kCy, kCx, CV_8UC4, frame->data[0], frame->linesize[0]).copyTo(canvas);
		};
	}

	void TearDown() override
	{
		// Disconnecting comes first, so that no further frame is written into a fixture that is
		// being taken down. Sources are released last, after channel 0 has let go of them.
		video_output_disconnect(zoz_get_video(), vidtest::FrameProbe::callback, &probe);
		zoz_set_output_source(0, nullptr);
		for (zoz_source_t *source : sources)
			zoz_source_release(source);
		sources.clear();
	}

	zoz_source_t *Create(const std::string &json)
	{
		// The settings object belongs to this helper and is released once the source has been
		// created. The source itself goes into sources for TearDown, so a test that releases one
		// early must also take it out of that list.
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		zoz_source_t *source = zoz_source_create_private("qlor_vede_source", "face mask", settings);
		zoz_data_release(settings);
		EXPECT_NE(source, nullptr);
		sources.push_back(source);
		return source;
	}

	static void Change(zoz_source_t *source, const std::string &json)
	{
		// Just the keys in json change and the others keep their values. The sticker test relies
		// on this when it writes a name and leaves the category as it was.
		zoz_data_t *change = zoz_data_create_from_json(json.c_str());
		zoz_source_update(source, change);
		zoz_data_release(change);
	}

	cv::Mat Canvas()
	{
		// The copy is made under the probe's mutex, so the caller can measure it at leisure while
		// new frames arrive.
		std::lock_guard<std::mutex> lock(probe.mutex);
		return canvas.clone();
	}

	/* Polls the canvas until `done` holds for it. */
	bool WaitForCanvas(const std::function<bool(const cv::Mat &)> &done)
	{
		// An empty canvas, as before the first frame, counts as not done, so the conditions may
		// index pixels freely. After 20 seconds the wait gives up and returns false.
		return vidtest::wait_until(
			[&] {
				const cv::Mat now = Canvas();
				return !now.empty() && done(now);
			},
			std::chrono::seconds(20));
	}

	static std::string ResourceJson()
	{
		// Gives two settings without the outer braces, so that callers can add their own keys
		// after a comma.
		return "\"resource_path\":\"" + resources->root.string() + "\",\"video_device_id\":\"Face Cam\"";
	}

	/* The middle of the face box, where every effect acts. */
	static cv::Rect Inner()
	{
		// The central half in both directions: a box of 240 by 240 at (200, 100) gives 120 by 120
		// at (260, 160).
		return cv::Rect(faceBox.x + faceBox.width / 4, faceBox.y + faceBox.height / 4, faceBox.width / 2,
				faceBox.height / 2);
	}

	// Measures fine structure as the spread of the Laplacian, which answers to edges and spots.
	// Smoothing flattens those, so the number falls while the mean colour may stay the same.
	static double Detail(const cv::Mat &canvas)
	{
		cv::Mat gray, lap;
		cv::cvtColor(canvas(Inner()), gray, cv::COLOR_BGRA2GRAY);
		cv::Laplacian(gray, lap, CV_64F);
		cv::Scalar mean, dev;
		cv::meanStdDev(lap, mean, dev);
		return dev[0];
	}

	// The pixels are in BGRA order, so index 1 is the green mean, taken as a stand for brightness.
	static double Brightness(const cv::Mat &canvas) { return cv::mean(canvas(Inner()))[1]; }

	/* The face box with room around it, where the face shape moves pixels. */
	static cv::Rect Around()
	{
		// A third of the box is added on each side, which makes 5/3 of its size: 240 wide at x =
		// 200 becomes 400 wide at x = 120. The cut with the canvas is needed because OpenCV
		// rejects a region outside the image.
		const cv::Rect r(faceBox.x - faceBox.width / 3, faceBox.y - faceBox.height / 3, faceBox.width * 5 / 3,
				 faceBox.height * 5 / 3);
		return r & cv::Rect(0, 0, kCx, kCy);
	}

	/* The sticker is a blue picture over the middle of the face. */
	static bool ShowsSticker(const cv::Mat &canvas)
	{
		const cv::Scalar m = cv::mean(canvas(Inner()));
		// Skin has plenty of red, so high blue together with low red tells the sticker from a
		// merely brightened face.
		return m[0] > 200 && m[2] < 60;
	}

	/* Red over green in the lower face where the lips are. */
	static double LipRedness(const cv::Mat &canvas)
	{
		// A strip of 8 rows around three quarters of the height, in the middle fifth of the width.
		// For a box of 240 by 240 at (200, 100) that is 48 by 8 pixels at (296, 276).
		const cv::Rect lips(faceBox.x + faceBox.width * 2 / 5, faceBox.y + faceBox.height * 3 / 4 - 4,
				    faceBox.width / 5, 8);
		const cv::Scalar m = cv::mean(canvas(lips));
		// Taking the difference keeps a change that lifts red and green alike from passing as lip
		// colour.
		return m[2] - m[1];
	}

	vidtest::FrameProbe probe;
	cv::Mat canvas;
	std::vector<zoz_source_t *> sources;
};

} // namespace

TEST_F(FaceMaskModule, RegistersTheSourceWithItsSettingsContract)
{
	EXPECT_EQ(zoz_get_source_output_flags("qlor_vede_source"), 0x85u);
	EXPECT_EQ(zoz_source_get_icon_type("qlor_vede_source"), ZOZ_ICON_TYPE_CAMERA);
	EXPECT_STREQ(zoz_source_get_display_name("qlor_vede_source"), "Face Mask Camera");

	// Asked by type, with no source behind it, the property list is empty; the full list appears
	// for a source below.
	zoz_properties_t *typeOnly = zoz_get_source_properties("qlor_vede_source");
	EXPECT_EQ(zoz_properties_first(typeOnly), nullptr);
	zoz_properties_destroy(typeOnly);

	zoz_data_t *defaults = zoz_get_source_defaults("qlor_vede_source");
	EXPECT_EQ(zoz_data_get_double(defaults, "blur_level"), 70.0);
	EXPECT_EQ(zoz_data_get_double(defaults, "intensity_chin"), -20.0);
	EXPECT_EQ(zoz_data_get_int(defaults, "bundleCategory"), -999);
	EXPECT_TRUE(zoz_data_get_bool(defaults, "isbgstatic"));
	// These two keys are left without a default, so code that reads them can't count on one having
	// been registered.
	EXPECT_FALSE(zoz_data_has_default_value(defaults, "resource_path"));
	EXPECT_FALSE(zoz_data_has_default_value(defaults, "facesizecorrection"));
	zoz_data_release(defaults);

	zoz_source_t *source = Create("{}");
	zoz_properties_t *props = zoz_source_properties(source);
	std::vector<std::string> names;
	for (zoz_property_t *p = zoz_properties_first(props); p; zoz_property_next(&p))
		names.emplace_back(zoz_property_name(p));
	// The settings, then why the face effects are off: no resource folder is set.
	ASSERT_EQ(names.size(), 45u);
	EXPECT_EQ(names[44], "face_effects_off");
	EXPECT_STREQ(zoz_property_description(zoz_properties_get(props, "face_effects_off")),
		     "Face effects are off: no face engine resource folder is set.");
	EXPECT_EQ(names[0], "video_device_ids");
	EXPECT_EQ(names[1], "isfacesize");
	EXPECT_EQ(names[23], "facesizecorrection");
	EXPECT_EQ(names[36], "bundleDocn");
	EXPECT_EQ(names[43], "row");
	// The camera list travels as JSON inside the property's description. Its order and sizes
	// repeat the camera variable from the suite's set-up, so the two have to be changed together.
	EXPECT_STREQ(zoz_property_description(zoz_properties_get(props, "video_device_ids")),
		     "{\"video_device_ids\":[{\"no\":0,\"name\":\"Face Cam\",\"caps\":[{\"cx\":640,\"cy\":480},"
		     "{\"cx\":1280,\"cy\":720}]},{\"no\":1,\"name\":\"Green Cam\",\"caps\":[{\"cx\":320,"
		     "\"cy\":240}]}]}");
	EXPECT_STREQ(zoz_property_description(zoz_properties_get(props, "blur_level")), "Smoothing");
	EXPECT_EQ(zoz_property_int_min(zoz_properties_get(props, "intensity_chin")), -50);
	EXPECT_EQ(zoz_property_int_min(zoz_properties_get(props, "bundleCategory")), -999);
	zoz_properties_destroy(props);

	// Without a resource folder the source has no worker and no frames.
	zoz_set_output_source(0, source);
	ASSERT_TRUE(vidtest::wait_frames(10));
	EXPECT_EQ(zoz_source_get_width(source), 0u);
}

TEST_F(FaceMaskModule, FramesShowTheFaceAndFollowTheBeautyMakeupAndStickerSettings)
{
	// Smoothing and colour level start at 0, so that raising them later is measured against an
	// untreated face.
	zoz_source_t *source = Create("{" + ResourceJson() + ",\"blur_level\":0,\"color_level_mode2\":0}");
	zoz_set_output_source(0, source);
	// The width is 0 until a frame has come through, so reaching 640 shows that the worker is
	// running.
	ASSERT_TRUE(vidtest::wait_until([&] { return zoz_source_get_width(source) == (uint32_t)kCx; },
					std::chrono::seconds(20)));
	EXPECT_EQ(zoz_source_get_height(source), (uint32_t)kCy);
	// The face is in the canvas: skin in the middle of the face box, background in the corner.
	ASSERT_TRUE(WaitForCanvas([](const cv::Mat &c) { return Brightness(c) > 120; }));
	const cv::Mat plain = Canvas();
	const cv::Vec4b corner = plain.at<cv::Vec4b>(5, 5);
	EXPECT_NEAR(corner[1], 110, 30);
	EXPECT_EQ(corner[3], 255);

	const double detail = Detail(plain);
	// The spread must fall below 0.6 of its start, for example from 20 to under 12, which noise
	// between frames would not do.
	Change(source, "{\"blur_level\":100}");
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) { return Detail(c) < detail * 0.6; }))
		<< "smoothing left the detail at " << Detail(Canvas()) << " of " << detail;

	// Each baseline is taken with the earlier effects still on, so the next comparison shows the
	// newly added effect alone.
	const double brightness = Brightness(Canvas());
	Change(source, "{\"color_level_mode2\":100}");
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) { return Brightness(c) > brightness + 15; }))
		<< Brightness(Canvas()) << " after " << brightness;

	const double redness = LipRedness(Canvas());
	Change(source,
	       "{\"isbundlecorrection\":true,\"bundleCategory\":11,\"bundleName\":\"light_makeup_clear.bundle\"}");
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) { return LipRedness(c) > redness + 20; }))
		<< LipRedness(Canvas()) << " after " << redness;

	// The sticker is a blue picture: it covers the middle of the face.
	Change(source, "{\"bundleCategory\":2,\"bundleName\":\"sticker.bundle\"}");
	EXPECT_TRUE(WaitForCanvas(ShowsSticker)) << cv::mean(Canvas()(Inner()));
	// The corner lies outside the face, so low blue there shows that the sticker follows the face
	// box and does not cover the whole picture.
	const cv::Vec4b outside = Canvas().at<cv::Vec4b>(5, 5);
	EXPECT_LT(outside[0], 150);

	// Writing the same sticker again keeps it; switching it off takes it off.
	Change(source, "{\"bundleName\":\"sticker.bundle\"}");
	// That nothing changes can't be polled for. A fixed ten frames give a wrongly removed sticker
	// time to vanish before the check.
	ASSERT_TRUE(vidtest::wait_frames(10));
	EXPECT_TRUE(ShowsSticker(Canvas()));
	Change(source, "{\"isbundlecorrection\":false}");
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) { return !ShowsSticker(c); }));
}

TEST_F(FaceMaskModule, AStoredStickerFollowsItsSwitchInANewSource)
{
	// As a collection stores a sticker the user turned off: its name and category stay, the switch is off.
	const std::string sticker = ",\"bundleCategory\":2,\"bundleName\":\"sticker.bundle\"";
	zoz_source_t *off = Create("{" + ResourceJson() + sticker + ",\"isbundlecorrection\":false}");
	zoz_set_output_source(0, off);
	ASSERT_TRUE(WaitForCanvas([](const cv::Mat &c) { return Brightness(c) > 100; }));
	// Brightness may pass before a sticker has been loaded, so further frames go by before its
	// absence is taken as a result.
	ASSERT_TRUE(vidtest::wait_frames(15));
	EXPECT_FALSE(ShowsSticker(Canvas())) << "a sticker turned off came back";
	// The switch is all that is sent; the category and name given at creation must still be known
	// for the sticker to appear.
	Change(off, "{\"isbundlecorrection\":true}");
	EXPECT_TRUE(WaitForCanvas(ShowsSticker));
	zoz_set_output_source(0, nullptr);
	zoz_source_release(off);
	// The source was released just above, so it leaves the list; otherwise TearDown would release
	// it a second time.
	sources.clear();

	zoz_source_t *on = Create("{" + ResourceJson() + sticker + ",\"isbundlecorrection\":true}");
	zoz_set_output_source(0, on);
	EXPECT_TRUE(WaitForCanvas(ShowsSticker));
	zoz_set_output_source(0, nullptr);
}

TEST_F(FaceMaskModule, TheSwitchesTurnTheirEffectsOffAndBackOn)
{
	// With both switches off the settings keep their default values but must not act, which makes
	// this picture the reference for the rest of the test.
	zoz_source_t *source = Create("{" + ResourceJson() + ",\"isfacesize\":false,\"isskincorrection\":false}");
	zoz_set_output_source(0, source);
	ASSERT_TRUE(WaitForCanvas([](const cv::Mat &c) { return Brightness(c) > 100; }));
	ASSERT_TRUE(vidtest::wait_frames(10));
	const cv::Mat plain = Canvas();
	// NORM_INF is the largest difference in a single channel, so even one pixel off by more than 2
	// fails. The region reaches beyond the face box because the face shape moves pixels there too.
	auto same = [&](const cv::Mat &c) { return cv::norm(c(Around()), plain(Around()), cv::NORM_INF) <= 2; };
	// The reference is first compared with a later frame, which shows that the picture is steady
	// before the effects are judged against it.
	ASSERT_TRUE(WaitForCanvas(same));

	// The default skin smooths the face; the default face shape moves its parts.
	Change(source, "{\"isskincorrection\":true}");
	// The bound is milder than the 0.6 used for full smoothing, since the default smoothing is 70
	// and not 100.
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) { return Detail(c) < Detail(plain) * 0.8; }));
	Change(source, "{\"isskincorrection\":false}");
	EXPECT_TRUE(WaitForCanvas(same));
	Change(source, "{\"isfacesize\":true}");
	EXPECT_TRUE(WaitForCanvas([&](const cv::Mat &c) {
		// NORM_L1 sums the differences of all channels, so the bound means more than 2 per pixel
		// on average: 400 by 400 pixels need over 320000. A few stray pixels can't reach that.
		return cv::norm(c(Around()), plain(Around()), cv::NORM_L1) > Around().area() * 2.0;
	}));
	Change(source, "{\"isfacesize\":false}");
	EXPECT_TRUE(WaitForCanvas(same));
	zoz_set_output_source(0, nullptr);
}

TEST_F(FaceMaskModule, WithoutItsResourceFolderTheCameraStillShowsAndThePropertiesSayWhy)
{
	const std::string missing = (resources->root / "not-installed").string();
	zoz_source_t *source = Create("{\"resource_path\":\"" + missing + "\",\"video_device_id\":\"Face Cam\"}");
	zoz_set_output_source(0, source);
	// The camera must deliver frames without the engine's files: a missing folder costs the
	// effects and not the picture.
	ASSERT_TRUE(vidtest::wait_until([&] { return zoz_source_get_width(source) == (uint32_t)kCx; },
					std::chrono::seconds(20)));
	EXPECT_TRUE(WaitForCanvas([](const cv::Mat &c) { return Brightness(c) > 100; }));
	zoz_properties_t *props = zoz_source_properties(source);
	zoz_property_t *off = zoz_properties_get(props, "face_effects_off");
	ASSERT_NE(off, nullptr);
	EXPECT_EQ(std::string(zoz_property_description(off)),
		  "Face effects are off: the face engine resource folder " + missing + " was not found.");
	zoz_properties_destroy(props);
	// Looking for the folder must not create it, or the next start would take an empty folder for
	// an installed one.
	EXPECT_FALSE(std::filesystem::exists(missing));
	zoz_set_output_source(0, nullptr);

	// With the folder the effects are on and the properties have nothing to say.
	zoz_source_t *good = Create("{" + ResourceJson() + "}");
	// The note depends on the folder and not on a running picture: this source is on no output
	// channel and is asked at once.
	props = zoz_source_properties(good);
	EXPECT_EQ(zoz_properties_get(props, "face_effects_off"), nullptr);
	zoz_properties_destroy(props);
}

TEST_F(FaceMaskModule, ASecondSourceWaitsForTheFirst)
{
	zoz_source_t *first = Create("{" + ResourceJson() + "}");
	zoz_set_output_source(0, first);
	ASSERT_TRUE(vidtest::wait_until([&] { return zoz_source_get_width(first) == (uint32_t)kCx; },
					std::chrono::seconds(20)));
	zoz_source_t *second = Create("{" + ResourceJson() + "}");
	zoz_set_output_source(1, second);
	ASSERT_TRUE(vidtest::wait_frames(15));
	// Both sources name the same camera and folder. While the first runs, the second delivers
	// nothing, which its width of 0 shows.
	EXPECT_EQ(zoz_source_get_width(second), 0u);

	// Once the first is gone the second takes over the camera.
	zoz_set_output_source(0, nullptr);
	zoz_source_release(first);
	// Taken out of the list after its release, so TearDown releases the second source alone.
	sources.erase(sources.begin());
	EXPECT_TRUE(vidtest::wait_until([&] { return zoz_source_get_width(second) == (uint32_t)kCx; },
					std::chrono::seconds(20)));
	// TearDown clears channel 0 and no other, so the test that uses channel 1 empties it itself.
	zoz_set_output_source(1, nullptr);

	// The second worker's new face engine replaced the first, which saved its key colours in the resource folder.
	std::ifstream saved(resources->assets() / "colorConfig.json");
	std::stringstream text;
	text << saved.rdbuf();
	// No key colour was picked in this test, so the saved list is empty, yet the file is written
	// all the same.
	EXPECT_EQ(text.str(), "{\n    \"colors\": []\n}\n");
}

TEST_F(FaceMaskModule, ChoosingAnotherCameraReopensTheCapture)
{
	zoz_source_t *source = Create("{" + ResourceJson() + "}");
	zoz_set_output_source(0, source);
	ASSERT_TRUE(vidtest::wait_until([&] { return zoz_source_get_width(source) == (uint32_t)kCx; },
					std::chrono::seconds(20)));
	// The resolution setting is written with a star between width and height, unlike the x in the
	// camera variable.
	Change(source, "{\"video_device_id\":\"Green Cam\",\"resolution\":\"320*240\"}");
	EXPECT_TRUE(
		vidtest::wait_until([&] { return zoz_source_get_width(source) == 320u; }, std::chrono::seconds(20)));
	EXPECT_TRUE(WaitForCanvas([](const cv::Mat &c) {
		// at takes the row first, and (100, 100) lies within 320 by 240. FFmpeg's green is 0, 128,
		// 0, so the bound of 100 leaves room for losses in colour conversion.
		const cv::Vec4b p = c.at<cv::Vec4b>(100, 100);
		return p[1] > 100 && p[0] < 60 && p[2] < 60;
	}));

	// A camera name that is not in the list keeps the open camera.
	Change(source, "{\"video_device_id\":\"Gone Cam\"}");
	ASSERT_TRUE(vidtest::wait_frames(10));
	// The width is still that of the Green Cam: an unknown name neither closes the capture nor
	// falls back to the first camera in the list.
	EXPECT_EQ(zoz_source_get_width(source), 320u);
	zoz_set_output_source(0, nullptr);
}
