#include "fu-sdk-faces.hpp"

#include "fu-sdk-picture.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

/* A whole-picture search looks at a copy shrunk by a whole factor to between 480 and 959 columns: the cost stays
 * flat at any camera size. */
const int kSearchColumns = 480;
/* Frames between two whole-picture searches while faces are followed (about a second), and while none is. */
const int kSearchEvery = 30;
const int kSearchEveryWithoutFaces = 8;
/* A face is followed at 60 to 119 pixels wide, in a window of half its width around it on every side. */
const double kFollowWidth = 60.0;
/* Frames a followed face may go unseen before it is dropped. */
const int kMaxMisses = 10;

/* The RGBA `picture` shrunk `factor` times, in equalised gray: what the detector looks at. */
cv::Mat DetectorGray(const cv::Mat &picture, int factor)
{
	cv::Mat gray;
	cv::cvtColor(ShrinkPicture(picture, factor), gray, cv::COLOR_RGBA2GRAY);
	cv::equalizeHist(gray, gray);
	return gray;
}

cv::Mat GrayForSearch(const cv::Mat &picture, double &scale)
{
	const int factor = std::max(1, picture.cols / kSearchColumns);
	scale = 1.0 / factor;
	return DetectorGray(picture, factor);
}

/* The faces of the whole picture, in the picture's pixels. */
std::vector<cv::Rect> SearchFaces(cv::CascadeClassifier &detector, const cv::Mat &gray, double scale)
{
	std::vector<cv::Rect> found;
	/* Faces down to a fourteenth of the picture's width, so a streamer sitting back from the camera (a twelfth) is
	 * still found; the detector's own window is 24 pixels. */
	const int minSide = std::max(24, gray.cols / 14);
	detector.detectMultiScale(gray, found, 1.1, 4, 0, cv::Size(minSide, minSide));
	for (cv::Rect &r : found)
		r = cv::Rect(cvRound(r.x / scale), cvRound(r.y / scale), cvRound(r.width / scale),
			     cvRound(r.height / scale));
	return found;
}

cv::Point2d Centre(const cv::Rect2d &r)
{
	return {r.x + r.width / 2.0, r.y + r.height / 2.0};
}

} // namespace

CascadeFaceFinder::CascadeFaceFinder(const std::string &cascadePath)
{
	loaded = follower.load(cascadePath) && searcher.load(cascadePath);
	if (loaded)
		searchThread = std::thread([this] { SearchLoop(); });
}

CascadeFaceFinder::~CascadeFaceFinder()
{
	{
		std::lock_guard<std::mutex> guard(searchLock);
		searchStop = true;
	}
	searchWake.notify_all();
	if (searchThread.joinable())
		searchThread.join();
}

std::vector<cv::Rect> CascadeFaceFinder::Find(const cv::Mat &picture, int maxFaces)
{
	if (!loaded || maxFaces <= 0 || picture.empty())
		return {};
	if (picture.size() != pictureSize) {
		/* A new picture size: the faces known are of another picture; this one is searched at once. */
		pictureSize = picture.size();
		double scale;
		const cv::Mat gray = GrayForSearch(picture, scale);
		faces.clear();
		for (const cv::Rect &r : SearchFaces(follower, gray, scale))
			faces.push_back({r, 0});
		framesSinceSearch = 0;
	} else {
		TakeSearchResult();
		/* A face moves little in a frame's time: it is looked for again every other frame. */
		if (framesSinceSearch % 2 == 1)
			Follow(picture);
		framesSinceSearch++;
		if (framesSinceSearch >= (faces.empty() ? kSearchEveryWithoutFaces : kSearchEvery))
			StartSearch(picture);
	}

	std::sort(faces.begin(), faces.end(),
		  [](const Tracked &a, const Tracked &b) { return a.box.area() > b.box.area(); });
	const cv::Rect bounds(0, 0, picture.cols, picture.rows);
	std::vector<cv::Rect> boxes;
	for (const Tracked &f : faces) {
		if ((int)boxes.size() >= maxFaces)
			break;
		const cv::Rect box =
			cv::Rect(cvRound(f.box.x), cvRound(f.box.y), cvRound(f.box.width), cvRound(f.box.height)) &
			bounds;
		if (box.area() > 0)
			boxes.push_back(box);
	}
	return boxes;
}

void CascadeFaceFinder::Follow(const cv::Mat &picture)
{
	const cv::Rect bounds(0, 0, picture.cols, picture.rows);
	for (Tracked &face : faces) {
		const double w = face.box.width;
		const cv::Rect window = cv::Rect(cvRound(face.box.x - w / 2), cvRound(face.box.y - w / 2),
						 cvRound(2 * w), cvRound(face.box.height + w)) &
					bounds;
		if (window.area() <= 0) {
			face.misses = kMaxMisses + 1;
			continue;
		}
		const int factor = std::max(1, (int)(w / kFollowWidth));
		const double scale = 1.0 / factor;
		const cv::Mat gray = DetectorGray(picture(window), factor);
		const double side = w * scale;
		std::vector<cv::Rect> found;
		follower.detectMultiScale(gray, found, 1.1, 3, 0,
					  cv::Size(std::max(24, (int)(side * 0.7)), std::max(24, (int)(side * 0.7))),
					  cv::Size((int)(side * 1.45) + 1, (int)(side * 1.45) + 1));
		const cv::Point2d was = Centre(face.box);
		const cv::Rect2d *best = nullptr;
		double bestDistance = 0;
		std::vector<cv::Rect2d> boxes;
		for (const cv::Rect &r : found)
			boxes.emplace_back(window.x + r.x / scale, window.y + r.y / scale, r.width / scale,
					   r.height / scale);
		for (const cv::Rect2d &b : boxes) {
			const cv::Point2d d = Centre(b) - was;
			const double distance = d.dot(d);
			if (!best || distance < bestDistance) {
				best = &b;
				bestDistance = distance;
			}
		}
		if (!best) {
			face.misses++;
			continue;
		}
		/* Half of the new box and half of the old: the box follows the face without jittering. */
		face.box = cv::Rect2d((face.box.x + best->x) / 2, (face.box.y + best->y) / 2,
				      (face.box.width + best->width) / 2, (face.box.height + best->height) / 2);
		face.misses = 0;
	}
	faces.erase(std::remove_if(faces.begin(), faces.end(), [](const Tracked &f) { return f.misses > kMaxMisses; }),
		    faces.end());
}

void CascadeFaceFinder::TakeSearchResult()
{
	std::vector<cv::Rect> found;
	{
		std::lock_guard<std::mutex> guard(searchLock);
		if (!searchDone)
			return;
		searchDone = false;
		found.swap(searchFound);
	}
	/* The search saw an older picture: a face it found where one is followed is that one, followed more freshly. */
	for (const cv::Rect &r : found) {
		const cv::Rect2d box(r);
		const bool known = std::any_of(faces.begin(), faces.end(), [&](const Tracked &f) {
			return f.box.contains(Centre(box)) || box.contains(Centre(f.box));
		});
		if (!known)
			faces.push_back({box, 0});
	}
}

void CascadeFaceFinder::StartSearch(const cv::Mat &picture)
{
	{
		std::lock_guard<std::mutex> guard(searchLock);
		if (searchPending || searchRunning || searchDone)
			return;
	}
	double scale;
	cv::Mat gray = GrayForSearch(picture, scale);
	{
		std::lock_guard<std::mutex> guard(searchLock);
		searchGray = std::move(gray);
		searchScale = scale;
		searchPending = true;
	}
	framesSinceSearch = 0;
	searchWake.notify_one();
}

void CascadeFaceFinder::SearchLoop()
{
	std::unique_lock<std::mutex> guard(searchLock);
	for (;;) {
		searchWake.wait(guard, [this] { return searchStop || searchPending; });
		if (searchStop)
			return;
		const cv::Mat gray = std::move(searchGray);
		const double scale = searchScale;
		searchPending = false;
		searchRunning = true;
		guard.unlock();
		std::vector<cv::Rect> found = SearchFaces(searcher, gray, scale);
		guard.lock();
		searchRunning = false;
		searchFound = std::move(found);
		searchDone = true;
	}
}

extern "C" __attribute__((visibility("default"))) FaceFinder *qlor_vede_face_finder(const char *cascade_path)
{
	return new CascadeFaceFinder(cascade_path ? cascade_path : "");
}
