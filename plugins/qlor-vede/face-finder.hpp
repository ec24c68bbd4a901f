#pragma once

/* How the face SDK stand-in finds faces in the pictures of one render context. The finder and OpenCV's object
 * detector under it (with its neural-network and calibration libraries, some 5 MB) are a library of their own,
 * loaded with the first render context: a studio without a face-mask camera never maps them. */

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

#define FACE_FINDER_LIBRARY "libqlor-vede-faces.so"
#define FACE_FINDER_ENTRY "qlor_vede_face_finder"

class FaceFinder {
public:
	virtual ~FaceFinder() = default;

	/* The faces of the RGBA `picture`, largest first, at most `maxFaces`. */
	virtual std::vector<cv::Rect> Find(const cv::Mat &picture, int maxFaces) = 0;
};

/* A finder with the detector data at `cascadePath` (one that finds no face without it); none when the library
 * cannot be loaded, which is said once in the log. */
std::unique_ptr<FaceFinder> MakeFaceFinder(const std::string &cascadePath);
