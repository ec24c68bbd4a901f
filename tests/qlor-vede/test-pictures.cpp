// The face items' picture decoder against OpenCV's own decoder: every PNG colour type and depth, baseline and
// progressive JPEG, and bytes that are no picture.

#include "picture-decode.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

/* A picture with gradients in every channel and a varying alpha, of `type` (CV_8UC1 … CV_16UC4). */
cv::Mat Gradient(int type, cv::Size size = cv::Size(37, 23))
{
	cv::Mat bgra(size, CV_8UC4);
	// With the default 37 x 23 size no channel wraps around a byte: the largest values are 36 * 7
	// = 252, 22 * 11 = 242 and 58 * 4 = 232, and alpha goes from 255 down to 147. A larger size
	// can overflow the casts and put jumps into the gradients.
	for (int y = 0; y < size.height; y++)
		for (int x = 0; x < size.width; x++)
			bgra.at<cv::Vec4b>(y, x) =
				cv::Vec4b(uchar(x * 7), uchar(y * 11), uchar((x + y) * 4), uchar(255 - x * 3));
	cv::Mat picture;
	switch (CV_MAT_CN(type)) {
	case 1:
		cv::cvtColor(bgra, picture, cv::COLOR_BGRA2GRAY);
		break;
	case 3:
		cv::cvtColor(bgra, picture, cv::COLOR_BGRA2BGR);
		break;
	default:
		picture = bgra;
	}
	// 257 spreads a byte over the 16-bit range, 255 * 257 being 65535; OpenCvRgba divides by the
	// same number to get back to 8 bits.
	if (CV_MAT_DEPTH(type) == CV_16U)
		picture.convertTo(picture, CV_16U, 257.0);
	return picture;
}

/* What OpenCV decodes from `bytes`, as 8-bit RGBA. */
cv::Mat OpenCvRgba(const std::vector<uchar> &bytes)
{
	// IMREAD_UNCHANGED keeps the alpha channel and the 16-bit depth, which the default mode would
	// drop.
	cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
	if (decoded.depth() == CV_16U)
		decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
	cv::Mat rgba;
	// Indexed by the channel count, 1, 3 or 4; the zeros fill the places of counts that have no
	// conversion here.
	const int codes[] = {0, cv::COLOR_GRAY2RGBA, 0, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA};
	cv::cvtColor(decoded, rgba, codes[decoded.channels()]);
	return rgba;
}

double LargestDifference(const cv::Mat &a, const cv::Mat &b)
{
	// OpenCV evaluates abs(a - b) as absdiff, so 3 against 5 gives 2 instead of saturating to 0.
	// minMaxLoc accepts four channels here because no location is asked for. Both pictures must
	// have the same size and type.
	double largest = 0;
	cv::minMaxLoc(cv::abs(a - b), nullptr, &largest);
	return largest;
}

} // namespace

TEST(FacePictures, DecodesPngAndJpegAsTheirReferenceDecoderDoes)
{
	struct Case {
		const char *name;
		int type;
		const char *extension;
		std::vector<int> params;
		double tolerance; // 16-bit samples may round either way; JPEG decoders' transforms and upsampling
				  // differ
	};
	const Case cases[] = {
		{"grey PNG", CV_8UC1, ".png", {}, 0},
		{"RGB PNG", CV_8UC3, ".png", {}, 0},
		{"RGBA PNG", CV_8UC4, ".png", {}, 0},
		{"16-bit grey PNG", CV_16UC1, ".png", {}, 1},
		{"16-bit RGBA PNG", CV_16UC4, ".png", {}, 1},
		{"1-bit grey PNG", CV_8UC1, ".png", {cv::IMWRITE_PNG_BILEVEL, 1}, 0},
		{"baseline JPEG", CV_8UC3, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95}, 3},
		{"progressive JPEG", CV_8UC3, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, 3},
		{"grey JPEG", CV_8UC1, ".jpg", {}, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uchar> bytes;
		ASSERT_TRUE(cv::imencode(c.extension, Gradient(c.type), bytes, c.params));
		const cv::Mat ours = DecodePicture(bytes.data(), bytes.size());
		ASSERT_EQ(ours.type(), CV_8UC4);
		// The reference comes from the same encoded bytes, not from Gradient, so what the encoder
		// loses (JPEG, or grey turned into 1 bit) does not count as a difference.
		const cv::Mat reference = OpenCvRgba(bytes);
		ASSERT_EQ(ours.size(), reference.size());
		EXPECT_LE(LargestDifference(ours, reference), c.tolerance);
	}
}

TEST(FacePictures, BytesThatAreNoWholePictureGiveNone)
{
	std::vector<uchar> png, jpeg;
	ASSERT_TRUE(cv::imencode(".png", Gradient(CV_8UC4), png));
	ASSERT_TRUE(cv::imencode(".jpg", Gradient(CV_8UC3), jpeg));
	const std::vector<uchar> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
	struct Case {
		const char *name;
		std::vector<uchar> bytes;
	};
	// A PNG's signature and header chunk take 8 + 25 = 33 bytes, so 30 bytes end inside the
	// header's checksum.
	const Case cases[] = {
		{"nothing", {}},
		{"another format", gif},
		{"a PNG signature alone", std::vector<uchar>(png.begin(), png.begin() + 8)},
		{"a PNG cut inside its header", std::vector<uchar>(png.begin(), png.begin() + 30)},
		{"a JPEG start alone", std::vector<uchar>(jpeg.begin(), jpeg.begin() + 3)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size()).empty());
	}
	EXPECT_TRUE(DecodePicture(nullptr, 100).empty());
	EXPECT_TRUE(ReadPicture("/nonexistent/picture.png").empty());
}
