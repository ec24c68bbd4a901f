#pragma once

/* The newest camera picture run through the face engine and handed back as BGRA. */

#include <opencv2/core.hpp>

struct FrameHolder {
	cv::Mat workImage; /* RGBA while rendering */
};

/* Leaves the processed newest camera picture in `output` (BGRA); `input` is not read. */
void ProcessFrame(FrameHolder &holder, const cv::Mat &input, cv::Mat &output);
/* Leaves `output` untouched when the camera has no picture yet. */
void PrepareFrame(FrameHolder &holder, cv::Mat &output);
