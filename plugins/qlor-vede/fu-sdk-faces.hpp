#pragma once

/* The face finder on OpenCV's cascade detector. The whole picture is searched when its size changes; after that
 * each face is followed in a window around it, which costs a fraction of a search, and the whole picture is
 * searched again about once a second on a thread of the finder's own, for faces that came in. */

#include "face-finder.hpp"

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CascadeFaceFinder : public FaceFinder {
public:
	/* Loads the detector data at `cascadePath`; without it no face is ever found. */
	explicit CascadeFaceFinder(const std::string &cascadePath);
	~CascadeFaceFinder() override;
	CascadeFaceFinder(const CascadeFaceFinder &) = delete;
	CascadeFaceFinder &operator=(const CascadeFaceFinder &) = delete;

	std::vector<cv::Rect> Find(const cv::Mat &picture, int maxFaces) override;

private:
	struct Tracked {
		cv::Rect2d box;
		int misses = 0;
	};

	void Follow(const cv::Mat &picture);
	void TakeSearchResult();
	void StartSearch(const cv::Mat &picture);
	void SearchLoop();

	cv::CascadeClassifier follower;
	bool loaded = false;
	std::vector<Tracked> faces;
	cv::Size pictureSize;
	int framesSinceSearch = 0;

	/* The whole-picture search thread, with its own detector: a detector serves one thread at a time. */
	cv::CascadeClassifier searcher;
	std::thread searchThread;
	std::mutex searchLock;
	std::condition_variable searchWake;
	cv::Mat searchGray;
	double searchScale = 1.0;
	bool searchPending = false;
	bool searchRunning = false;
	bool searchDone = false;
	bool searchStop = false;
	std::vector<cv::Rect> searchFound;
};
