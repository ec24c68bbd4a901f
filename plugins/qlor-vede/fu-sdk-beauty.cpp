#include "fu-sdk-beauty.hpp"

#include "fu-sdk-picture.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

/* A face part's place in the face box: a fraction of its width from the left and of its height from the top. */
struct Place {
	double u, v;
};

const Place kEyes[2] = {{0.30, 0.38}, {0.70, 0.38}};
const Place kInnerCanthi[2] = {{0.40, 0.385}, {0.60, 0.385}};
const Place kBrows[2] = {{0.30, 0.27}, {0.70, 0.27}};
const Place kPouches[2] = {{0.30, 0.50}, {0.70, 0.50}};
const Place kFolds[2] = {{0.36, 0.70}, {0.64, 0.70}};
const Place kMouthCorners[2] = {{0.37, 0.80}, {0.63, 0.80}};
const Place kMouth = {0.5, 0.80};

/* A face-shape value the SDK receives around its neutral 0.5, as -1 to 1. */
double centred(const BeautyParams &params, const char *name)
{
	return (ParamNumber(params, name, 0.5) - 0.5) * 2.0;
}

/* 1 at the centre, falling smoothly to 0 at the edge of the unit circle (r2 is the squared distance). */
inline float falloff(double r2)
{
	if (r2 >= 1.0)
		return 0.0f;
	const double t = 1.0 - r2;
	return (float)(t * t);
}

/* Calls f(x, y, weight) for every pixel of `roi` inside the ellipse at `centre` with half-axes `axes`. */
template <typename F> void forEllipse(const cv::Mat &roi, cv::Point2d centre, cv::Size2d axes, F &&f)
{
	if (axes.width < 0.5 || axes.height < 0.5)
		return;
	const int x0 = std::max(0, (int)std::floor(centre.x - axes.width));
	const int x1 = std::min(roi.cols - 1, (int)std::ceil(centre.x + axes.width));
	const int y0 = std::max(0, (int)std::floor(centre.y - axes.height));
	const int y1 = std::min(roi.rows - 1, (int)std::ceil(centre.y + axes.height));
	for (int y = y0; y <= y1; y++) {
		const double dy = (y - centre.y) / axes.height;
		for (int x = x0; x <= x1; x++) {
			const double dx = (x - centre.x) / axes.width;
			const float weight = falloff(dx * dx + dy * dy);
			if (weight > 0.0f)
				f(x, y, weight);
		}
	}
}

/* A smoothed copy of `roi` without detail finer than `sigma` pixels. It is blurred at a reduced size where that
 * gives the same picture (a blur of more than four pixels keeps nothing a quarter of the size would lose), so the
 * cost stays flat however large the face is. */
cv::Mat smoothCopy(const cv::Mat &roi, double sigma)
{
	const int factor = std::max(1, std::min(roi.cols / 48, (int)(sigma / 4.0)));
	cv::Mat small = ShrinkPicture(roi, factor).clone();
	cv::GaussianBlur(small, small, cv::Size(), std::max(0.5, sigma / factor));
	cv::Mat smooth;
	cv::resize(small, smooth, roi.size(), 0, 0, cv::INTER_LINEAR);
	return smooth;
}

/* Mixes `target` into the pixel by `a` (0 keeps it, 1 replaces it). */
inline void mix(uint8_t *p, const double target[3], double a)
{
	for (int c = 0; c < 3; c++)
		p[c] = cv::saturate_cast<uint8_t>(p[c] + (target[c] - p[c]) * a);
}

/* Dark circles and nasolabial folds: the areas below the eyes and beside the nose take a smoothed, for the circles
 * also lightened, copy of the skin. */
void drawSkinAreas(cv::Mat &roi, double pouch, double folds)
{
	if (pouch <= 0.0 && folds <= 0.0)
		return;
	const double w = roi.cols, h = roi.rows;
	const cv::Mat smooth = smoothCopy(roi, w / 16.0);
	auto area = [&](const Place &place, cv::Size2d axes, double strength, double lift) {
		if (strength <= 0.0)
			return;
		forEllipse(roi, {place.u * w, place.v * h}, axes, [&](int x, int y, float falling) {
			/* Full strength over most of the area, fading only at its rim. */
			const double weight = std::min(1.0, 2.5 * falling);
			uint8_t *p = roi.ptr<uint8_t>(y) + x * 4;
			const uint8_t *s = smooth.ptr<uint8_t>(y) + x * 4;
			/* Only lighter: a shadow is lifted, never deepened by the smoothing. */
			const double target[3] = {std::max(s[0], p[0]) + lift, std::max(s[1], p[1]) + lift,
						  std::max(s[2], p[2]) + lift};
			mix(p, target, std::min(1.0, strength) * weight);
		});
	};
	for (const Place &pouchPlace : kPouches)
		area(pouchPlace, {0.14 * w, 0.07 * h}, pouch, 25.0);
	for (const Place &fold : kFolds)
		area(fold, {0.10 * w, 0.14 * h}, folds, 0.0);
}

/* Bright eyes: the eye areas are lightened, the light whites and highlights most. */
void drawEyes(cv::Mat &roi, double bright)
{
	if (bright <= 0.0)
		return;
	const double w = roi.cols, h = roi.rows;
	const double white[3] = {255.0, 255.0, 255.0};
	for (const Place &eye : kEyes)
		forEllipse(roi, {eye.u * w, eye.v * h}, {0.12 * w, 0.055 * h}, [&](int x, int y, float weight) {
			mix(roi.ptr<uint8_t>(y) + x * 4, white, 0.45 * std::min(1.0, bright) * weight);
		});
}

/* White teeth: in the mouth, the light pixels that are not lips lose their colour and gain light. */
void drawTeeth(cv::Mat &roi, double whiten)
{
	if (whiten <= 0.0)
		return;
	const double w = roi.cols, h = roi.rows;
	forEllipse(roi, {kMouth.u * w, kMouth.v * h}, {0.17 * w, 0.065 * h}, [&](int x, int y, float weight) {
		uint8_t *p = roi.ptr<uint8_t>(y) + x * 4;
		const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
		if (luma < 110.0 || p[0] - p[1] > 45)
			return;
		const double a = std::min(1.0, whiten) * std::min(1.0, 3.0 * weight);
		const double target[3] = {luma + 45.0, luma + 45.0, luma + 45.0};
		mix(p, target, 0.85 * a);
	});
}

/* The beauty effects fade out towards the edge of an ellipse inside the face box, so the box leaves no seam. */
void blendIntoFace(cv::Mat &roi, const cv::Mat &original)
{
	/* The soft mask is drawn small and scaled up: its edge is a wide blur anyway. */
	const double scale = std::min(1.0, 128.0 / std::max(roi.cols, roi.rows));
	const cv::Size small(std::max(1, (int)(roi.cols * scale)), std::max(1, (int)(roi.rows * scale)));
	cv::Mat mask = cv::Mat::zeros(small, CV_8UC1);
	cv::ellipse(mask, cv::Point(small.width / 2, small.height / 2),
		    cv::Size(small.width * 2 / 5, small.height * 9 / 20), 0, 0, 360, cv::Scalar(255), -1);
	cv::GaussianBlur(mask, mask, cv::Size(), std::max(0.8, small.width / 16.0));
	cv::resize(mask, mask, roi.size(), 0, 0, cv::INTER_LINEAR);
	for (int y = 0; y < roi.rows; y++) {
		uint8_t *p = roi.ptr<uint8_t>(y);
		const uint8_t *o = original.ptr<uint8_t>(y);
		const uint8_t *m = mask.ptr<uint8_t>(y);
		for (int x = 0; x < roi.cols; x++, p += 4, o += 4) {
			/* Inside the ellipse the effect stays as it is; outside it the original comes back. */
			const int a = m[x];
			if (a == 255)
				continue;
			if (a == 0) {
				p[0] = o[0];
				p[1] = o[1];
				p[2] = o[2];
				continue;
			}
			for (int c = 0; c < 3; c++)
				p[c] = (uint8_t)(o[c] + ((p[c] - o[c]) * a + 127) / 255);
		}
	}
}

void drawSkin(cv::Mat &roi, const BeautyParams &params)
{
	const double blur = ParamNumber(params, "blur_level", 0.0);
	const double color = ParamNumber(params, "color_level_mode2", 0.0);
	const double red = ParamNumber(params, "red_level", 0.0);
	const double sharpen = ParamNumber(params, "sharpen", 0.0);
	const double eyes = ParamNumber(params, "eye_bright", 0.0);
	const double teeth = ParamNumber(params, "tooth_whiten", 0.0);
	const double pouch = ParamNumber(params, "remove_pouch_strength_mode2", 0.0);
	const double folds = ParamNumber(params, "remove_nasolabial_folds_strength_mode2", 0.0);
	if (blur <= 0.0 && color <= 0.0 && red <= 0.0 && sharpen <= 0.0 && eyes <= 0.0 && teeth <= 0.0 &&
	    pouch <= 0.0 && folds <= 0.0)
		return;

	const cv::Mat original = roi.clone();
	if (blur > 0.0) {
		/* Smoothing removes detail finer than about a hundredth of the face per step of the level. */
		const cv::Mat smooth = smoothCopy(roi, roi.cols / 100.0 * blur);
		const double a = std::min(1.0, blur / 6.0) * 0.85;
		cv::addWeighted(roi, 1.0 - a, smooth, a, 0.0, roi);
	}
	drawSkinAreas(roi, pouch, folds);
	if (color > 0.0 || red > 0.0) {
		/* Whitening and ruddiness as a gain and a lift per channel, red the most. */
		cv::Mat table(1, 256, CV_8UC4);
		const double gain[3] = {1.0 + 0.25 * color + 0.1 * red, 1.0 + 0.25 * color, 1.0 + 0.25 * color};
		const double lift[3] = {30.0 * color + 15.0 * red, 30.0 * color, 30.0 * color};
		for (int v = 0; v < 256; v++) {
			cv::Vec4b &entry = table.at<cv::Vec4b>(0, v);
			for (int c = 0; c < 3; c++)
				entry[c] = cv::saturate_cast<uint8_t>(v * gain[c] + lift[c]);
			entry[3] = (uint8_t)v;
		}
		cv::LUT(roi, table, roi);
	}
	if (sharpen > 0.0) {
		/* The pixel's difference from its four neighbours is its finest detail, added once more. */
		const float k = (float)(0.6 * std::min(1.0, sharpen));
		const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0);
		cv::Mat sharpened;
		cv::filter2D(roi, sharpened, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
		sharpened.copyTo(roi);
	}
	drawEyes(roi, eyes);
	drawTeeth(roi, teeth);
	blendIntoFace(roi, original);
}

/* One local move of the face-shape warp, in image pixels: the content within `radius` of `centre` is shifted by
 * `shift`, scaled by 1 + `scale` and turned by `angle` radians, fully at the centre and fading out to the edge. */
struct Move {
	cv::Point2d centre;
	double radius = 0.0;
	cv::Point2d shift;
	cv::Point2d scale;
	double angle = 0.0;
};

/* The moves of the face-shape parameters for the face in `box`. Sizes are fractions of the face width. */
std::vector<Move> shapeMoves(const BeautyParams &params, const cv::Rect &box)
{
	const double w = box.width, h = box.height;
	std::vector<Move> moves;
	auto at = [&](const Place &place) { return cv::Point2d(box.x + place.u * w, box.y + place.v * h); };
	auto shift = [&](const Place &place, double radius, double dx, double dy) {
		if (dx != 0.0 || dy != 0.0)
			moves.push_back({at(place), radius * w, {dx * w, dy * w}, {}, 0.0});
	};
	/* The same shift on both sides of the face, mirrored. */
	auto shiftPair = [&](const Place &left, double radius, double dx, double dy) {
		shift(left, radius, dx, dy);
		shift({1.0 - left.u, left.v}, radius, -dx, dy);
	};
	auto scale = [&](const Place &place, double radius, double sx, double sy) {
		if (sx != 0.0 || sy != 0.0)
			moves.push_back({at(place), radius * w, {}, {sx, sy}, 0.0});
	};
	auto value = [&](const char *name) { return ParamNumber(params, name, 0.0); };

	shiftPair({0.16, 0.66}, 0.22, 0.07 * value("cheek_thinning_mode2"), 0.0);
	for (const Place &eye : kEyes) {
		const double enlarge = 0.3 * value("eye_enlarging_mode3");
		scale(eye, 0.15, enlarge, enlarge);
		scale(eye, 0.13, 0.0, 0.35 * value("intensity_eye_circle"));
	}
	shift({0.5, 1.0}, 0.22, 0.0, 0.08 * centred(params, "intensity_chin"));
	shift({0.5, 0.05}, 0.30, 0.0, -0.07 * centred(params, "intensity_forehead_mode2"));
	shiftPair({0.42, 0.62}, 0.08, 0.035 * value("intensity_nose_mode2"), 0.0);
	const double mouth = 0.25 * centred(params, "intensity_mouth_mode3");
	scale(kMouth, 0.17, mouth, mouth);
	shiftPair({0.24, 0.90}, 0.20, 0.06 * value("cheek_v"), -0.02 * value("cheek_v"));
	shiftPair({0.06, 0.55}, 0.30, 0.07 * value("cheek_narrow_mode2"), 0.0);
	shift({0.5, 0.98}, 0.30, 0.0, -0.07 * value("cheek_short"));
	const double small = -0.12 * value("cheek_small_mode2");
	scale({0.5, 0.6}, 0.75, small, small);
	shiftPair({0.10, 0.48}, 0.15, 0.05 * value("intensity_cheekbones"), 0.0);
	shiftPair({0.12, 0.84}, 0.15, 0.06 * value("intensity_lower_jaw"), 0.0);
	shiftPair(kInnerCanthi[0], 0.06, 0.025 * value("intensity_canthus"), 0.0);
	shiftPair(kEyes[0], 0.14, -0.04 * centred(params, "intensity_eye_space"), 0.0);
	const double turn = 0.25 * centred(params, "intensity_eye_rotate");
	if (turn != 0.0) {
		moves.push_back({at(kEyes[0]), 0.13 * w, {}, {}, turn});
		moves.push_back({at(kEyes[1]), 0.13 * w, {}, {}, -turn});
	}
	shift({0.5, 0.60}, 0.14, 0.0, 0.05 * centred(params, "intensity_long_nose"));
	shift({0.5, 0.78}, 0.13, 0.0, 0.04 * centred(params, "intensity_philtrum"));
	shiftPair(kMouthCorners[0], 0.07, -0.01 * value("intensity_smile"), -0.035 * value("intensity_smile"));
	for (const Place &brow : kBrows)
		shift(brow, 0.12, 0.0, -0.04 * centred(params, "intensity_brow_height"));
	shiftPair(kBrows[0], 0.12, -0.04 * centred(params, "intensity_brow_space"), 0.0);
	return moves;
}

/* The face-shape warp: every output pixel samples the picture at its own place plus the sum of the moves'
 * offsets. The offsets are computed on a grid of every fourth pixel and interpolated: the warp is smooth at that
 * scale. Pixels no move reaches are copied unchanged. */
void drawShape(cv::Mat &image, const cv::Rect &box, const BeautyParams &params)
{
	const std::vector<Move> moves = shapeMoves(params, box);
	if (moves.empty())
		return;
	const cv::Rect bounds(0, 0, image.cols, image.rows);
	cv::Rect region;
	for (const Move &m : moves) {
		const cv::Rect reach((int)std::floor(m.centre.x - m.radius), (int)std::floor(m.centre.y - m.radius),
				     (int)std::ceil(2 * m.radius) + 2, (int)std::ceil(2 * m.radius) + 2);
		region = region.area() ? (region | reach) : reach;
	}
	region &= bounds;
	if (region.area() <= 0)
		return;
	/* No move reaches farther than this: the source is the region with that margin. */
	const int pad = (int)std::ceil(0.15 * box.width) + 2;
	const cv::Rect source =
		cv::Rect(region.x - pad, region.y - pad, region.width + 2 * pad, region.height + 2 * pad) & bounds;

	/* Grid point g sits at pixel g * step + (step - 1) / 2: there a linear resize of the grid to step times its
	 * size interpolates between the points exactly, and leaves 0 wherever no move reaches. */
	const int step = 4;
	const double half = (step - 1) / 2.0;
	const cv::Size grid((region.width + step - 1) / step, (region.height + step - 1) / step);
	cv::Mat offsetX = cv::Mat::zeros(grid, CV_32FC1), offsetY = cv::Mat::zeros(grid, CV_32FC1);
	for (const Move &m : moves) {
		const int gx0 = std::max(0, (int)std::floor((m.centre.x - m.radius - region.x - half) / step));
		const int gx1 =
			std::min(grid.width - 1, (int)std::ceil((m.centre.x + m.radius - region.x - half) / step));
		const int gy0 = std::max(0, (int)std::floor((m.centre.y - m.radius - region.y - half) / step));
		const int gy1 =
			std::min(grid.height - 1, (int)std::ceil((m.centre.y + m.radius - region.y - half) / step));
		const double r2 = m.radius * m.radius;
		for (int gy = gy0; gy <= gy1; gy++) {
			float *ox = offsetX.ptr<float>(gy), *oy = offsetY.ptr<float>(gy);
			const double dy = region.y + gy * step + half - m.centre.y;
			for (int gx = gx0; gx <= gx1; gx++) {
				const double dx = region.x + gx * step + half - m.centre.x;
				const float f = falloff((dx * dx + dy * dy) / r2);
				if (f <= 0.0f)
					continue;
				/* Content moved by t is found at the output's place minus t; scaled by 1 + s it is
				 * found nearer the centre; turned by a it is found turned back by a. */
				double sx = -m.shift.x * f - m.scale.x * dx * f;
				double sy = -m.shift.y * f - m.scale.y * dy * f;
				if (m.angle != 0.0) {
					const double a = -m.angle * f, c = std::cos(a), s = std::sin(a);
					sx += dx * c - dy * s - dx;
					sy += dx * s + dy * c - dy;
				}
				ox[gx] += (float)sx;
				oy[gx] += (float)sy;
			}
		}
	}

	cv::Mat mapX, mapY;
	const cv::Size full(grid.width * step, grid.height * step);
	cv::resize(offsetX, mapX, full, 0, 0, cv::INTER_LINEAR);
	cv::resize(offsetY, mapY, full, 0, 0, cv::INTER_LINEAR);
	mapX = mapX(cv::Rect(0, 0, region.width, region.height));
	mapY = mapY(cv::Rect(0, 0, region.width, region.height));
	/* The maps hold offsets; the places they add to are those of the region in the source copy. */
	cv::Mat column(1, region.width, CV_32FC1);
	for (int x = 0; x < region.width; x++)
		column.at<float>(0, x) = (float)(region.x - source.x + x);
	for (int y = 0; y < region.height; y++) {
		cv::Mat rowX = mapX.row(y), rowY = mapY.row(y);
		rowX += column;
		rowY += (float)(region.y - source.y + y);
	}
	const cv::Mat copy = image(source).clone();
	cv::Mat target = image(region);
	cv::remap(copy, target, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

} // namespace

double ParamNumber(const BeautyParams &params, const char *name, double fallback)
{
	auto it = params.find(name);
	return it == params.end() || it->second.empty() ? fallback : it->second[0];
}

void DrawBeauty(cv::Mat &image, const cv::Rect &box, const BeautyParams &params)
{
	const cv::Rect face = box & cv::Rect(0, 0, image.cols, image.rows);
	if (face.area() <= 0)
		return;
	cv::Mat roi = image(face);
	drawSkin(roi, params);
	drawShape(image, face, params);
}
