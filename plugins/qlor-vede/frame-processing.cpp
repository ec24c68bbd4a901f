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
	const cv::Mat copy = camera.CopyLatestFrame();
	if (copy.empty())
		return;
	holder.workImage.release();
	cv::cvtColor(copy, holder.workImage, copy.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
	if (theNama)
		theNama->Render(holder.workImage);
	/* Whatever the camera or the effects left in the alpha channel, the picture goes out opaque. */
	holder.workImage.reshape(1, holder.workImage.rows * holder.workImage.cols).col(3).setTo(255);
	output = holder.workImage;
	cv::cvtColor(output, output, cv::COLOR_RGBA2BGRA);
}
