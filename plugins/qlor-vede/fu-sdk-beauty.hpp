#pragma once

/* How the face SDK stand-in draws the beauty item on one face: the skin effects inside the face and the face-shape
 * warp around it. The face parts sit at fixed proportions of the face box the detector found. */

#include <opencv2/core.hpp>

#include <map>
#include <string>
#include <vector>

/* The beauty item's number parameters by name, as the SDK received them. */
using BeautyParams = std::map<std::string, std::vector<double>>;

/* The first value of the parameter `name`, or `fallback` when it has none. */
double ParamNumber(const BeautyParams &params, const char *name, double fallback);

/* Draws the skin effects and the face-shape warp of `params` on the face in `box` of the RGBA `image`, in place. */
void DrawBeauty(cv::Mat &image, const cv::Rect &box, const BeautyParams &params);
