/*
 * Builds the input data of the face engine tests: a temporary folder of small made-up files and a
 * synthetic face picture. ResourceFolder fills its tree through WriteFile, with pictures drawn by
 * Solid and encoded by Png, and deletes the tree when it goes out of scope. DrawFace is
 * independent of the folder and works in memory.
 */
#pragma once

// A face engine resource folder made on the spot (dummy bundles, sticker pictures, light-makeup textures and lip
// colours) and a drawn face the face detector finds.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vedetest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path &path, const std::string &bytes)
{
	// An ofstream does not create folders, so the parents are made first. An existing file is
	// replaced.
	fs::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary);
	out << bytes;
}

inline std::string Png(const cv::Mat &image)
{
	std::vector<uint8_t> bytes;
	cv::imencode(".png", image, bytes);
	return std::string(bytes.begin(), bytes.end());
}

/* A solid BGRA picture. */
inline cv::Mat Solid(int cx, int cy, const cv::Scalar &bgra)
{
	return cv::Mat(cy, cx, CV_8UC4, bgra);
}

/* A cartoon face, 640 x 480 unless asked otherwise, that the frontal face detector finds. */
inline cv::Mat DrawFace(cv::Size size = cv::Size(640, 480))
{
	// Drawn at 640 x 480 whatever size is asked for, because the coordinates below are fixed; the
	// scaling comes at the end.
	cv::Mat img(480, 640, CV_8UC3, cv::Scalar(90, 110, 100));
	const cv::Point c(320, 240);
	cv::ellipse(img, c, cv::Size(95, 125), 0, 0, 360, cv::Scalar(150, 175, 215), -1);
	// Image rows count downwards, so the arc from 180 to 360 degrees is the upper half: hair above
	// the forehead.
	cv::ellipse(img, cv::Point(320, 150), cv::Size(100, 50), 0, 180, 360, cv::Scalar(30, 30, 40), -1);
	// Mirrors one eye around the middle column: the centres lie at x = 320 - 38 = 282 and 320 + 38
	// = 358.
	for (int s : {-1, 1}) {
		const cv::Point e(320 + s * 38, 220);
		cv::ellipse(img, e + cv::Point(0, -22), cv::Size(26, 6), 0, 0, 360, cv::Scalar(40, 40, 50), -1);
		cv::ellipse(img, e, cv::Size(20, 10), 0, 0, 360, cv::Scalar(240, 240, 240), -1);
		cv::circle(img, e, 8, cv::Scalar(30, 20, 20), -1);
		cv::ellipse(img, e + cv::Point(0, 14), cv::Size(22, 8), 0, 0, 180, cv::Scalar(120, 140, 180), -1);
	}
	cv::ellipse(img, cv::Point(320, 270), cv::Size(12, 8), 0, 0, 180, cv::Scalar(110, 130, 170), -1);
	cv::ellipse(img, cv::Point(320, 310), cv::Size(34, 10), 0, 0, 360, cv::Scalar(70, 70, 170), -1);
	cv::GaussianBlur(img, img, cv::Size(7, 7), 0);
	/* Fine texture for the smoothing to remove. */
	cv::Mat noise(img.size(), CV_8UC3);
	// Values from 0 to 23 for each channel; adding them also brightens the picture slightly. This
	// follows the blur, which would otherwise wipe the texture out.
	cv::randu(noise, 0, 24);
	img += noise;
	if (size != img.size())
		cv::resize(img, img, size, 0, 0, cv::INTER_CUBIC);
	return img;
}

/* Temporary resource folder; removed with the object. */
struct ResourceFolder {
	ResourceFolder()
	{
		// mkdtemp replaces the X characters in place, so this has to be a writable array and not a
		// pointer to a literal.
		char pattern[] = "/tmp/qlor-vede-resources-XXXXXX";
		root = mkdtemp(pattern);
		const fs::path assets = root / "assets";
		for (const char *name : {"graphics/face_beautification.bundle", "graphics/face_makeup.bundle",
					 "graphics/body_slim.bundle", "graphics/fxaa.bundle", "graphics/tongue.bundle",
					 "graphics/controller_cpp.bundle", "graphics/controller_config.bundle",
					 "model/ai_face_processor_pc.bundle", "model/ai_bgseg_green.bundle",
					 "model/ai_hairseg.bundle", "model/ai_human_processor_pc_gpu.bundle",
					 "model/ai_hand_processor_pc.bundle", "others/green_screen.bundle"})
			WriteFile(assets / name, std::string("bundle ") + name);
		const fs::path items = assets / "items";
		WriteFile(items / "ItemSticker" / "sticker.bundle", Png(Solid(64, 64, cv::Scalar(255, 0, 0, 255))));
		// The next three entries are odd cases for code that scans the folder: a bundle that holds
		// no picture, a file with another extension, and a directory whose name ends like a
		// bundle.
		WriteFile(items / "ItemSticker" / "plain.bundle", "a prop without a picture");
		WriteFile(items / "ItemSticker" / "notes.png", "not a bundle");
		fs::create_directories(items / "ItemSticker" / "folder.bundle");
		for (const char *name : {"m0.bundle", "m1.bundle", "m2.bundle", "m3.bundle", "m4.bundle", "m5.bundle"})
			WriteFile(items / "Makeup" / name, std::string("makeup ") + name);
		WriteFile(items / "BackgroundSegmentation" / "boyfriend2_a.bundle", "segmentation");
		WriteFile(items / "BackgroundSegmentation" / "scene.bundle", "segmentation");
		WriteFile(items / "BeautyHair" / "hair_5.bundle", "hair");
		const fs::path light = items / "LightMakeup";
		WriteFile(light / "light_makeup_clear.bundle", "light makeup");
		WriteFile(light / "blusher" / "mu_blush_22.png", Png(Solid(32, 16, cv::Scalar(120, 80, 250, 200))));
		WriteFile(light / "eyeshadow" / "mu_eyeshadow_20.png",
			  Png(Solid(32, 16, cv::Scalar(200, 60, 60, 160))));
		/* A three-channel brow texture, and the lip colour of the preset. */
		cv::Mat brow(8, 32, CV_8UC3, cv::Scalar(20, 20, 20));
		WriteFile(light / "eyebrow" / "mu_eyebrow_18.png", Png(brow));
		WriteFile(light / "lipstick" / "mu_lip_20.json", "{\"rgba\":[0.9,0.05,0.1,1],\"name\":\"red\"}");
	}
	~ResourceFolder()
	{
		std::error_code ignored;
		// The overload with an error code does not report a failed removal by throwing, which in a
		// destructor would end the program.
		fs::remove_all(root, ignored);
	}
	// A copy would delete the same folder a second time, possibly while the other object still
	// uses it.
	ResourceFolder(const ResourceFolder &) = delete;
	ResourceFolder &operator=(const ResourceFolder &) = delete;

	fs::path assets() const { return root / "assets"; }

	fs::path root;
};

} // namespace vedetest
