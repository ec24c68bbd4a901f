// What each face-mask slider does to a real face (the astronaut picture of scikit-image's data) through the face
// engine and its SDK stand-in: every skin and face-shape value changes the face where its part is and in its own
// way, nothing outside the face changes, and faces are found down to a twelfth of the picture's width.

#include "engine-fixture.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

using vedetest::EngineTest;

namespace {

/* A part of the face in fractions of the face box: from (u0, v0) to (u1, v1). */
struct Area {
	double u0, v0, u1, v1;
};

/* Where the parts of this face are, by eye, relative to the box the detector draws around it. */
const std::vector<Area> kEyes = {{0.15, 0.28, 0.45, 0.48}, {0.55, 0.28, 0.85, 0.48}};
const std::vector<Area> kBrows = {{0.12, 0.14, 0.48, 0.38}, {0.52, 0.14, 0.88, 0.38}};
const std::vector<Area> kUnderEyes = {{0.15, 0.43, 0.45, 0.58}, {0.55, 0.43, 0.85, 0.58}};
const std::vector<Area> kNose = {{0.33, 0.42, 0.67, 0.74}};
const std::vector<Area> kFolds = {{0.28, 0.62, 0.44, 0.80}, {0.56, 0.62, 0.72, 0.80}};
const std::vector<Area> kMouth = {{0.26, 0.68, 0.74, 0.92}};
const std::vector<Area> kTeeth = {{0.37, 0.74, 0.64, 0.84}};
const std::vector<Area> kChin = {{0.25, 0.82, 0.75, 1.25}};
const std::vector<Area> kLowerFace = {{0.05, 0.55, 0.95, 1.35}};
const std::vector<Area> kForehead = {{0.15, -0.30, 0.85, 0.30}};
const std::vector<Area> kCheeks = {{-0.10, 0.42, 0.38, 0.90}, {0.62, 0.42, 1.10, 0.90}};
const std::vector<Area> kCheekbones = {{-0.10, 0.30, 0.30, 0.66}, {0.70, 0.30, 1.10, 0.66}};
const std::vector<Area> kJaw = {{-0.08, 0.66, 0.45, 1.15}, {0.55, 0.66, 1.08, 1.15}};
const std::vector<Area> kFaceSides = {{-0.30, 0.20, 0.40, 0.95}, {0.60, 0.20, 1.30, 0.95}};
const std::vector<Area> kInnerEyes = {{0.33, 0.30, 0.50, 0.46}, {0.50, 0.30, 0.67, 0.46}};
const std::vector<Area> kFace = {{-0.4, -0.4, 1.4, 1.5}};
const std::vector<Area> kFaceBox = {{0.0, 0.0, 1.0, 1.1}};
/* The skin the smoothing, whitening and sharpening act on. */
const std::vector<Area> kSkin = {{0.25, 0.45, 0.75, 0.75}};

/* How a change is judged: where it must lie, and what it must do there. */
enum class Kind {
	Moves,    /* a warp: pixels move, most of the change within the area */
	Smooths,  /* less fine detail in the area */
	Sharpens, /* more fine detail in the area */
	Lightens, /* lighter in the area */
	Reddens,  /* redder in the area */
	Whitens,  /* lighter and less coloured in the area */
};

struct Case {
	const char *key;
	bool skin;
	int index;
	float value;
	/* Where most of the change must be: the least share of it in these areas. */
	std::vector<Area> areas;
	double share;
	Kind kind;
	/* Where the kind is measured, when that is not the areas. */
	std::vector<Area> measured;
};

std::string PicturePath()
{
	return ASTRONAUT_PICTURE;
}

cv::Mat Gray(const cv::Mat &rgba)
{
	cv::Mat gray;
	cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
	return gray;
}

double Detail(const cv::Mat &rgba)
{
	cv::Mat lap;
	cv::Laplacian(Gray(rgba), lap, CV_64F);
	cv::Scalar mean, dev;
	cv::meanStdDev(lap, mean, dev);
	return dev[0];
}

double Saturation(const cv::Mat &rgba)
{
	cv::Mat rgb, hsv;
	cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
	cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
	return cv::mean(hsv)[1];
}

class FaceEffects : public EngineTest {
protected:
	void SetUp() override
	{
		EngineTest::SetUp();
		StartEngine();
		const cv::Mat bgr = cv::imread(PicturePath(), cv::IMREAD_COLOR);
		ASSERT_FALSE(bgr.empty()) << "the face picture " << PicturePath() << " cannot be read";
		cv::cvtColor(bgr, picture, cv::COLOR_BGR2RGBA);
		Neutral();
		const cv::Mat plain = Render();
		ASSERT_EQ(fu_standin::LastFaces().size(), 1u) << "the face of the picture was not found";
		ASSERT_EQ(cv::norm(plain, picture, cv::NORM_INF), 0.0) << "neutral values changed the picture";
	}

	/* Every skin and face-shape value at the engine's neutral: nothing to draw. */
	static void Neutral()
	{
		std::fill(skinValues, skinValues + 8, 0.0f);
		std::fill(shapeValues, shapeValues + 21, 0.0f);
		theNama->UpdateBeauty();
	}

	/* The picture through the engine; the face box is where the engine saw the face this time. */
	cv::Mat Render()
	{
		cv::Mat image = picture.clone();
		theNama->Render(image);
		if (fu_standin::LastFaces().size() == 1)
			face = fu_standin::LastFaces()[0];
		return image;
	}

	cv::Rect Pixels(const Area &a) const
	{
		const cv::Rect r(cvRound(face.x + a.u0 * face.width), cvRound(face.y + a.v0 * face.height),
				 cvRound((a.u1 - a.u0) * face.width), cvRound((a.v1 - a.v0) * face.height));
		return r & cv::Rect(0, 0, picture.cols, picture.rows);
	}

	cv::Mat Mask(const std::vector<Area> &areas) const
	{
		cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
		for (const Area &a : areas)
			mask(Pixels(a)).setTo(255);
		return mask;
	}

	/* The mean of `measure` over the areas. */
	template <typename F> double Over(const cv::Mat &image, const std::vector<Area> &areas, F &&measure) const
	{
		double sum = 0;
		for (const Area &a : areas)
			sum += measure(image(Pixels(a)));
		return sum / (double)areas.size();
	}

	cv::Mat picture;
	cv::Rect face;
};

} // namespace

TEST_F(FaceEffects, EverySliderChangesTheFaceWhereItsPartIsInItsOwnWay)
{
	const Case cases[] = {
		{"blur_level", true, 0, 100, kFaceBox, 0.8, Kind::Smooths, kSkin},
		{"color_level_mode2", true, 1, 100, kFaceBox, 0.8, Kind::Lightens, kSkin},
		{"red_level", true, 2, 100, kFaceBox, 0.8, Kind::Reddens, kSkin},
		{"sharpen", true, 3, 100, kFaceBox, 0.8, Kind::Sharpens, kSkin},
		{"eye_bright", true, 4, 100, kEyes, 0.7, Kind::Lightens},
		{"tooth_whiten", true, 5, 100, kMouth, 0.7, Kind::Whitens, kTeeth},
		{"remove_pouch_strength_mode2", true, 6, 100, kUnderEyes, 0.6, Kind::Lightens},
		{"remove_nasolabial_folds_strength_mode2", true, 7, 100, kFolds, 0.6, Kind::Smooths},
		{"cheek_thinning_mode2", false, 0, 100, kCheeks, 0.6, Kind::Moves},
		{"eye_enlarging_mode3", false, 1, 100, kEyes, 0.7, Kind::Moves},
		{"intensity_eye_circle", false, 2, 100, kEyes, 0.7, Kind::Moves},
		{"intensity_chin", false, 3, 50, kChin, 0.6, Kind::Moves},
		{"intensity_forehead_mode2", false, 4, 50, kForehead, 0.6, Kind::Moves},
		{"intensity_nose_mode2", false, 5, 100, kNose, 0.7, Kind::Moves},
		{"intensity_mouth_mode3", false, 6, 50, kMouth, 0.7, Kind::Moves},
		{"cheek_v", false, 7, 100, kJaw, 0.6, Kind::Moves},
		{"cheek_narrow_mode2", false, 8, 100, kFaceSides, 0.6, Kind::Moves},
		{"cheek_short", false, 9, 100, kLowerFace, 0.6, Kind::Moves},
		{"cheek_small_mode2", false, 10, 100, kFace, 0.9, Kind::Moves},
		{"intensity_cheekbones", false, 11, 100, kCheekbones, 0.6, Kind::Moves},
		{"intensity_lower_jaw", false, 12, 100, kJaw, 0.6, Kind::Moves},
		{"intensity_canthus", false, 13, 100, kInnerEyes, 0.6, Kind::Moves},
		{"intensity_eye_space", false, 14, 50, kEyes, 0.6, Kind::Moves},
		{"intensity_eye_rotate", false, 15, 50, kEyes, 0.7, Kind::Moves},
		{"intensity_long_nose", false, 16, 50, kNose, 0.6, Kind::Moves},
		{"intensity_philtrum", false, 17, 50, kMouth, 0.6, Kind::Moves},
		{"intensity_smile", false, 18, 100, kMouth, 0.7, Kind::Moves},
		{"intensity_brow_height", false, 19, 50, kBrows, 0.6, Kind::Moves},
		{"intensity_brow_space", false, 20, 50, kBrows, 0.6, Kind::Moves},
	};
	std::vector<std::pair<const char *, cv::Mat>> results;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.key);
		Neutral();
		(c.skin ? skinValues : shapeValues)[c.index] = c.value;
		theNama->UpdateBeauty();
		const cv::Mat changed = Render();

		cv::Mat diff;
		cv::absdiff(changed, picture, diff);
		cv::Mat diffGray;
		cv::cvtColor(diff, diffGray, cv::COLOR_RGBA2GRAY);
		const double total = cv::sum(diffGray)[0];
		const double inside = cv::sum(diffGray & Mask(c.areas))[0];
		ASSERT_GT(total, 0.0) << "the picture did not change";
		EXPECT_GE(inside / total, c.share) << "too little of the change is where the part is";
		EXPECT_EQ(cv::countNonZero(diffGray & ~Mask(kFace)), 0) << "the picture changed away from the face";

		/* Moving pixels changes the area by more than a level on average; the others act in their own way. */
		const std::vector<Area> &where = c.measured.empty() ? c.areas : c.measured;
		auto level = [](const cv::Mat &m) { return cv::mean(Gray(m))[0]; };
		auto redness = [](const cv::Mat &m) {
			const cv::Scalar mean = cv::mean(m);
			return mean[0] - mean[1];
		};
		switch (c.kind) {
		case Kind::Moves:
			EXPECT_GT(inside / (double)cv::countNonZero(Mask(c.areas)), 1.0);
			break;
		case Kind::Smooths:
			EXPECT_LT(Over(changed, where, Detail), 0.85 * Over(picture, where, Detail));
			break;
		case Kind::Sharpens:
			EXPECT_GT(Over(changed, where, Detail), 1.2 * Over(picture, where, Detail));
			break;
		case Kind::Lightens:
			EXPECT_GT(Over(changed, where, level), Over(picture, where, level) + 5.0);
			break;
		case Kind::Reddens:
			EXPECT_GT(Over(changed, where, redness), Over(picture, where, redness) + 5.0);
			break;
		case Kind::Whitens:
			EXPECT_GT(Over(changed, where, level), Over(picture, where, level) + 3.0);
			EXPECT_LT(Over(changed, where, Saturation), Over(picture, where, Saturation) - 3.0);
			break;
		}
		results.emplace_back(c.key, changed);
	}

	/* No two sliders draw the same picture. */
	for (size_t i = 0; i < results.size(); i++)
		for (size_t j = i + 1; j < results.size(); j++)
			EXPECT_GT(cv::norm(results[i].second, results[j].second, cv::NORM_L1), 1000.0)
				<< results[i].first << " and " << results[j].first << " look the same";
}

TEST_F(FaceEffects, FacesAreFoundDownToATwelfthOfThePicturesWidth)
{
	/* The face, then the whole picture around it, scaled so the face box takes the share of a 1280x720 frame. */
	for (const double share : {0.25, 0.107, 1.0 / 12}) {
		SCOPED_TRACE(share);
		const double scale = share * 1280 / face.width;
		cv::Mat scaled;
		cv::resize(picture, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
		cv::Mat frame(720, 1280, CV_8UC4, cv::Scalar(150, 140, 130, 255));
		const cv::Rect wanted(640 - cvRound((face.x + face.width / 2.0) * scale),
				      360 - cvRound((face.y + face.height / 2.0) * scale), scaled.cols, scaled.rows);
		const cv::Rect placed = wanted & cv::Rect(0, 0, 1280, 720);
		scaled(cv::Rect(placed.x - wanted.x, placed.y - wanted.y, placed.width, placed.height))
			.copyTo(frame(placed));

		/* A new render context, as a new worker has, searches its first picture whole. */
		fuStandinDestroyContext();
		fuStandinCreateContext();
		theNama->Render(frame);
		const std::vector<cv::Rect> found = fu_standin::LastFaces();
		ASSERT_EQ(found.size(), 1u);
		const cv::Point centre = (found[0].tl() + found[0].br()) / 2;
		EXPECT_NEAR(centre.x, 640, share * 1280 / 4);
		EXPECT_NEAR(centre.y, 360, share * 1280 / 4);
		EXPECT_NEAR(found[0].width, share * 1280, share * 1280 / 3);
	}
}
