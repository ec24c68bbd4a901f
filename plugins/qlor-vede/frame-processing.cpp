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
	/* The work buffer is kept from frame to frame: fresh picture-sized allocations cost more than the passes. The
	 * picture is converted while the lock is held, which costs what the copy would: the decode thread still waits
	 * for one pass over the picture at most. */
	{
		std::lock_guard<std::mutex> guard(camera.frameLock);
		const cv::Mat &latest = camera.latestFrame;
		if (latest.empty())
			return;
		cv::cvtColor(latest, holder.workImage,
			     latest.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
	}
	if (theNama)
		theNama->Render(holder.workImage);
	/* One pass back to BGRA, opaque whatever the camera or the effects left in the alpha channel. A pixel is
	 * handled as one little-endian 32-bit word (bytes R, G, B, A in memory): red and blue change places, alpha
	 * becomes 255. */
	for (int y = 0; y < holder.workImage.rows; y++) {
		uint32_t *p = holder.workImage.ptr<uint32_t>(y);
		for (int x = 0; x < holder.workImage.cols; x++) {
			const uint32_t v = p[x];
			p[x] = (v & 0x0000ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu) | 0xff000000u;
		}
	}
	output = holder.workImage;
}
