#pragma once

/* Picture helpers of the face SDK stand-in. */

#include <opencv2/imgproc.hpp>

#include <algorithm>

/* `picture` made `factor` times smaller, each pixel the mean of a block of factor x factor. A rest of columns or
 * rows that fills no block is left out: whole blocks take the fast path of OpenCV's area resize, any other scale a
 * path many times slower. */
inline cv::Mat ShrinkPicture(const cv::Mat &picture, int factor)
{
	if (factor <= 1)
		return picture;
	const cv::Size blocks(picture.cols / factor, picture.rows / factor);
	if (blocks.width < 1 || blocks.height < 1)
		return picture;
	cv::Mat small;
	cv::resize(picture(cv::Rect(0, 0, blocks.width * factor, blocks.height * factor)), small, blocks, 0, 0,
		   cv::INTER_AREA);
	return small;
}
