// Face-mask bundle files: the input is a bundle file of the resource folder (a sticker, a makeup part, a model). It is
// read and made an item of the face engine as the face-mask source loads bundles, rendered over a camera frame with
// a face in it, and destroyed. Nothing may crash or exhaust memory, and no item may outlive its destruction.

#include "fuzz-support.h"

#include "fu-sdk.h"
#include "item-catalogue.hpp"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A small camera frame keeps detection and drawing cheap; the detector still finds a face of its size.
constexpr int frameSide = 64;

// A camera frame (RGBA) with a drawn face the face detector finds, drawn on a grid of 160 units a side.
cv::Mat faceFrame()
{
	const double k = frameSide / 160.0;
	auto at = [k](int x, int y) { return cv::Point(int(x * k), int(y * k)); };
	auto axes = [k](int w, int h) { return cv::Size(std::max(1, int(w * k)), std::max(1, int(h * k))); };
	auto thickness = [k](int t) { return std::max(1, int(t * k)); };
	cv::Mat bgr(frameSide, frameSide, CV_8UC3, cv::Scalar(60, 70, 80));
	cv::ellipse(bgr, at(80, 84), axes(46, 60), 0, 0, 360, cv::Scalar(150, 175, 215), -1);
	cv::ellipse(bgr, at(62, 68), axes(10, 5), 0, 0, 360, cv::Scalar(40, 40, 40), -1);
	cv::ellipse(bgr, at(98, 68), axes(10, 5), 0, 0, 360, cv::Scalar(40, 40, 40), -1);
	cv::line(bgr, at(50, 55), at(74, 53), cv::Scalar(30, 30, 30), thickness(4));
	cv::line(bgr, at(86, 53), at(110, 55), cv::Scalar(30, 30, 30), thickness(4));
	cv::line(bgr, at(80, 72), at(76, 98), cv::Scalar(110, 130, 170), thickness(3));
	cv::ellipse(bgr, at(80, 116), axes(16, 6), 0, 0, 360, cv::Scalar(70, 70, 140), -1);
	cv::GaussianBlur(bgr, bgr, {5, 5}, 1.5 * k);
	cv::Mat rgba;
	cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
	return rgba;
}

const cv::Mat &face()
{
	static const cv::Mat frame = faceFrame();
	return frame;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
	/* The render context holds the face detector; without a face the stickers are never drawn. */
	if (!fuStandinCreateContext())
		abort();
	cv::Mat frame = face().clone();
	const int none = 0;
	fuRender(4, frame.data, 4, frame.data, frame.cols, frame.rows, 0, &none, 0, 0, nullptr);
	if (fu_standin::LastFaces().empty()) {
		fprintf(stderr, "the face detector finds no face in the test frame\n");
		abort();
	}
	fu_standin::ClearCalls();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz::scratch().write("sticker.bundle", data, size);
	std::vector<char> bytes;
	if (!ReadWholeFile(path, bytes) || bytes.size() != size)
		abort();
	const int item = fuCreateItemFromPackage(bytes.data(), int(bytes.size()));
	if ((item > 0) != (size > 0))
		abort();
	if (item <= 0) {
		fu_standin::ClearCalls();
		return 0;
	}

	static cv::Mat frame;
	face().copyTo(frame);
	static int frameId = 0;
	if (!fuRender(4, frame.data, 4, frame.data, frame.cols, frame.rows, frameId++, &item, 1, 0, nullptr))
		abort();
	if (!fuDestroyItem(item) || fu_standin::ItemAlive(item) || fu_standin::LiveItemCount() != 0)
		abort();
	/* Each input leaves the engine's call log as it found it (the log is bounded anyway). */
	fu_standin::ClearCalls();
	return 0;
}
