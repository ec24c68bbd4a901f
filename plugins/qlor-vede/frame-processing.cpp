#include "frame-processing.hpp"

#include "camera-ds.hpp"
#include "nama.hpp"

#include <opencv2/imgproc.hpp>

void ProcessFrame(FrameHolder &holder, const cv::Mat &, cv::Mat &output)
{
	PrepareFrame(holder, output);
}

void PrepareFrame(FrameHolder &holder, cv::Mat &output)
{
	CCameraDS &camera = CameraInstance();
	if (!camera.frameArrived)
		return;
	/* The buffers are kept from frame to frame: fresh picture-sized allocations cost more than the copies. */
	{
		std::lock_guard<std::mutex> guard(camera.frameLock);
		camera.latestFrame.copyTo(holder.cameraImage);
	}
	const cv::Mat &copy = holder.cameraImage;
	if (copy.empty())
		return;
	cv::cvtColor(copy, holder.workImage, copy.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
	if (theNama)
		theNama->Render(holder.workImage);
	/* Whatever the camera or the effects left in the alpha channel, the picture goes out opaque. */
	for (int y = 0; y < holder.workImage.rows; y++) {
		uint8_t *p = holder.workImage.ptr<uint8_t>(y);
		for (int x = 0; x < holder.workImage.cols; x++)
			p[x * 4 + 3] = 255;
	}
	output = holder.workImage;
	cv::cvtColor(output, output, cv::COLOR_RGBA2BGRA);
}
