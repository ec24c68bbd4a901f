#include "frame-processing.hpp"

#include "camera-ds.hpp"
#include "nama.hpp"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <utility>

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
	/* One pass back to BGRA, opaque whatever the camera or the effects left in the alpha channel: red and blue
	 * change places and alpha becomes 255, sixteen pixels at a time where the processor allows. */
	cv::Mat &work = holder.workImage;
	for (int y = 0; y < work.rows; y++) {
		uint8_t *p = work.ptr<uint8_t>(y);
		int x = 0;
#if CV_SIMD128
		const cv::v_uint8x16 opaque = cv::v_setall_u8(255);
		for (; x + 16 <= work.cols; x += 16) {
			cv::v_uint8x16 r, g, b, a;
			cv::v_load_deinterleave(p + x * 4, r, g, b, a);
			cv::v_store_interleave(p + x * 4, b, g, r, opaque);
		}
#endif
		for (; x < work.cols; x++) {
			uint8_t *px = p + x * 4;
			std::swap(px[0], px[2]);
			px[3] = 255;
		}
	}
	output = holder.workImage;
}
