#pragma once

/* The process-wide camera of the face-mask source: the camera list, one FFmpeg capture with its decode thread, and
 * the newest picture as BGRA. */

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

struct CameraCap {
	int cx = 0;
	int cy = 0;
};

struct CameraDevice {
	/* UTF-8 name the settings and the camera list use. */
	std::string name;
	std::vector<CameraCap> caps;
	/* How FFmpeg opens it: a V4L2 node, or any input a test hands in (then paced to `pacedFps`). */
	std::string inputFormat = "v4l2";
	std::string url;
	std::map<std::string, std::string> options;
	int pacedFps = 0;
};

/* Lists the cameras; the system's V4L2 nodes, or a fixed list in tests. */
class CameraEnumerator {
public:
	virtual ~CameraEnumerator() = default;
	virtual std::vector<CameraDevice> Enumerate() = 0;
};

/* Capture nodes under /dev named video<N>, in node number order, with their discrete frame sizes. */
class V4l2Enumerator : public CameraEnumerator {
public:
	explicit V4l2Enumerator(std::string devDir = "/dev") : devDir(std::move(devDir)) {}
	std::vector<CameraDevice> Enumerate() override;

private:
	std::string devDir;
};

/* Cameras described by text, one per line: "name|input format|url|WxH,WxH|key=value&key=value". */
class ListEnumerator : public CameraEnumerator {
public:
	explicit ListEnumerator(const std::string &text);
	std::vector<CameraDevice> Enumerate() override { return devices; }

private:
	std::vector<CameraDevice> devices;
};

/* The enumerator the process-wide camera uses when it is created; by default the V4L2 one, or the list in the
 * environment variable TAVIX_VEDE_FAKE_CAMERAS. Must be set before the first CameraInstance. */
void SetCameraEnumerator(std::unique_ptr<CameraEnumerator> enumerator);

class CCameraDS {
public:
	static constexpr int64_t kDefaultFrameIntervalNs = 1000000000 / 30;

	explicit CCameraDS(CameraEnumerator &enumerator);
	~CCameraDS();
	CCameraDS(const CCameraDS &) = delete;
	CCameraDS &operator=(const CCameraDS &) = delete;

	std::vector<CameraDevice> GetDevices() const { return devices; }
	/* Opens the camera at `index` and starts decoding; requests width x height when both are set. */
	void initCamera(int index, int width = 0, int height = 0);
	void closeCamera();
	bool isOpen() const { return decodeThread.joinable(); }
	/* A copy of the newest picture; empty before the first. */
	cv::Mat CopyLatestFrame();
	/* The time between two pictures of the open camera, as its stream states it; 1/30 s when it states none. */
	std::chrono::nanoseconds FrameInterval() const { return std::chrono::nanoseconds(frameIntervalNs.load()); }

	std::vector<CameraDevice> devices;
	std::atomic<bool> openedOnce{false};
	cv::Mat latestFrame;
	const int reportedWidth = 1280;
	const int reportedHeight = 720;
	std::atomic<bool> frameArrived{false};
	std::atomic<bool> decodeStop{false};
	std::atomic<int64_t> frameIntervalNs{kDefaultFrameIntervalNs};
	std::mutex frameLock;
	std::thread decodeThread;

private:
	/* 0, or the FFmpeg error of the last attempt. */
	int openInput(const CameraDevice &device, int width, int height);
	void releaseCodec();
	void DecodeLoop(int pacedFps);
	bool DecodeStep();

	AVCodecContext *codecContext = nullptr;
	AVFormatContext *formatContext = nullptr;
	AVPacket *packet = nullptr;
	AVFrame *decodedFrame = nullptr;
	AVFrame *bgraFrame = nullptr;
	SwsContext *scaler = nullptr;
	uint8_t *bgraBuffer = nullptr;
	int videoStream = -1;
	int frameWidth = 0, frameHeight = 0;
	int pixelFormat = -1;
};

/* The process-wide camera, created with its camera list on first use. */
CCameraDS &CameraInstance();
std::vector<CameraDevice> GetDevices();

std::string AnsiToUtf8(const std::string &text);
std::string BuildCameraListJson(const std::vector<CameraDevice> &devices);
std::string BuildCameraListJson();
int FindCameraIndex(const std::vector<CameraDevice> &devices, const std::string &name);
int FindCameraIndex(const std::string &name);
void CheckResolution(const std::vector<CameraDevice> &devices, const std::string &name, int &width, int &height);
void CheckResolution(const std::string &name, int &width, int &height);
