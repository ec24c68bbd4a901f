/*
 * Finds cameras, opens one through libavformat and keeps its newest picture as a BGRA image. An
 * enumerator supplies the device list once, when the shared camera object is built; initCamera
 * takes a position in that list, opens the device and starts a decode thread. That thread owns the
 * FFmpeg objects until it ends and releases them itself, so closeCamera just raises a flag and
 * joins. The only data it shares picture by picture is latestFrame, under frameLock. The helpers
 * at the end describe the list as JSON and look up names and sizes in it.
 */
#include "camera-ds.hpp"

#include <util/base.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>

#include "av-devices.h"
}

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::unique_ptr<CameraEnumerator> chosenEnumerator;

// Empty fields in the middle are kept, but a separator at the very end adds none: "a||b" gives
// three parts, "a|" gives one and an empty text gives none.
std::vector<std::string> split(const std::string &text, char separator)
{
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(text);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	return parts;
}

void addCap(std::vector<CameraCap> &caps, int cx, int cy)
{
	// Cameras offer the same size in several pixel formats; each size is listed once, in the order
	// first seen.
	for (const CameraCap &c : caps)
		if (c.cx == cx && c.cy == cy)
			return;
	caps.push_back({cx, cy});
}

std::string AvErrorText(int error)
{
	char text[AV_ERROR_MAX_STRING_SIZE];
	av_strerror(error, text, sizeof(text));
	return text;
}

int xioctl(int fd, unsigned long request, void *arg)
{
	int r;
	// A signal can interrupt the call before it has done anything; that is no answer from the
	// driver, so it is asked again.
	do
		r = ioctl(fd, request, arg);
	while (r == -1 && errno == EINTR);
	return r;
}

} // namespace

std::vector<CameraDevice> V4l2Enumerator::Enumerate()
{
	std::vector<std::pair<int, std::string>> nodes;
	if (DIR *dir = opendir(devDir.c_str())) {
		while (struct dirent *entry = readdir(dir)) {
			int number;
			char rest;
			// A result of 1 means a number and nothing after it: "video10" passes, "video0x" also
			// fills rest and gives 2, and "video" has no number.
			if (sscanf(entry->d_name, "video%d%c", &number, &rest) == 1)
				nodes.emplace_back(number, devDir + "/" + entry->d_name);
		}
		closedir(dir);
	}
	// Sorted by number, as directory order is arbitrary and text order would put video10 before
	// video2.
	std::sort(nodes.begin(), nodes.end());

	std::vector<CameraDevice> devices;
	for (const auto &node : nodes) {
		const int fd = open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
			continue;
		struct v4l2_capability cap;
		memset(&cap, 0, sizeof(cap));
		if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
			close(fd);
			continue;
		}
		// For a driver that reports them, device_caps describe the opened node, while capabilities
		// cover the whole device with all its nodes.
		const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
		/* Metadata and output nodes of the same camera carry no pictures. */
		if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
			close(fd);
			continue;
		}
		CameraDevice device;
		device.name = AnsiToUtf8(
			std::string((const char *)cap.card, strnlen((const char *)cap.card, sizeof(cap.card))));
		// strnlen bounds the read above to the size of the card field, so the name does not depend
		// on a terminating zero.
		device.url = node.second;
		struct v4l2_fmtdesc fmt;
		memset(&fmt, 0, sizeof(fmt));
		fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		// The driver ends each list by failing the call for the first index past it, which ends
		// the loop.
		for (fmt.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; fmt.index++) {
			struct v4l2_frmsizeenum size;
			memset(&size, 0, sizeof(size));
			size.pixel_format = fmt.pixelformat;
			for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; size.index++) {
				// Stepwise and continuous ranges have no single sizes to list, so such a format
				// adds nothing to caps.
				if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
					break;
				addCap(device.caps, (int)size.discrete.width, (int)size.discrete.height);
			}
		}
		close(fd);
		devices.push_back(std::move(device));
	}
	return devices;
}

ListEnumerator::ListEnumerator(const std::string &text)
{
	// One device a line, as name|format|url|sizes|options, the last two optional.
	// "Cam|v4l2|/dev/video0|640x480,1280x720|a=1&b=2" gives two sizes and two options. Lines with
	// fewer than three fields or an empty name are skipped.
	for (const std::string &line : split(text, '\n')) {
		const std::vector<std::string> fields = split(line, '|');
		if (fields.size() < 3 || fields[0].empty())
			continue;
		CameraDevice device;
		device.name = fields[0];
		device.inputFormat = fields[1];
		device.url = fields[2];
		// Files and generated inputs can be read faster than real time, so DecodeLoop holds these
		// devices to 30 pictures a second.
		device.pacedFps = 30;
		if (fields.size() > 3)
			for (const std::string &size : split(fields[3], ',')) {
				int cx, cy;
				if (sscanf(size.c_str(), "%dx%d", &cx, &cy) == 2)
					addCap(device.caps, cx, cy);
			}
		if (fields.size() > 4)
			for (const std::string &option : split(fields[4], '&')) {
				// Splits at the first '=', so the value may contain more of them. An option
				// without one is ignored.
				const size_t eq = option.find('=');
				if (eq != std::string::npos)
					device.options[option.substr(0, eq)] = option.substr(eq + 1);
			}
		devices.push_back(std::move(device));
	}
}

void SetCameraEnumerator(std::unique_ptr<CameraEnumerator> enumerator)
{
	// Has to run before the first CameraInstance call, which reads the device list; a later
	// enumerator is not asked.
	chosenEnumerator = std::move(enumerator);
}

CCameraDS &CameraInstance()
{
	static std::once_flag once;
	static CCameraDS *camera = nullptr;
	// Threads arriving together wait here until one of them has built the camera, so the devices
	// are listed once. An enumerator set beforehand wins, then the environment variable, then the
	// real devices.
	std::call_once(once, [] {
		if (!chosenEnumerator) {
			const char *fake = getenv("TAVIX_VEDE_FAKE_CAMERAS");
			if (fake && *fake)
				chosenEnumerator = std::make_unique<ListEnumerator>(fake);
			else
				chosenEnumerator = std::make_unique<V4l2Enumerator>();
		}
		/* Kept until the process ends: a decode thread may still be joined from a module's last worker. */
		camera = new CCameraDS(*chosenEnumerator);
	});
	return *camera;
}

std::vector<CameraDevice> GetDevices()
{
	return CameraInstance().GetDevices();
}

CCameraDS::CCameraDS(CameraEnumerator &enumerator)
{
	devices = enumerator.Enumerate();
}

CCameraDS::~CCameraDS()
{
	closeCamera();
}

cv::Mat CCameraDS::CopyLatestFrame()
{
	std::lock_guard<std::mutex> guard(frameLock);
	// A deep copy: the decode thread writes later pictures into the same buffer, and a plain
	// cv::Mat copy would share it. The result is empty until the first picture arrives.
	return latestFrame.clone();
}

int CCameraDS::openInput(const CameraDevice &device, int width, int height)
{
	const AVInputFormat *format = av_find_input_format(device.inputFormat.c_str());
	const bool v4l2 = device.inputFormat == "v4l2";
	int r = AVERROR(EINVAL);
	// A v4l2 device gets a second try without the MJPEG and size options; other formats have
	// nothing to relax and get one. The result is 0 or the last negative FFmpeg error.
	for (int attempt = 0; attempt < (v4l2 ? 2 : 1); attempt++) {
		AVDictionary *options = nullptr;
		if (v4l2) {
			/* A camera without MJPEG at the requested size still opens with its own defaults. */
			if (attempt == 0) {
				char size[32];
				// A width or height of 0 means "no wish" and asks for 1920 or 1080.
				// CheckResolution returns zeros for an unknown size, which ends up here.
				snprintf(size, sizeof(size), "%dx%d", width > 0 ? width : 1920,
					 height > 0 ? height : 1080);
				av_dict_set(&options, "input_format", "mjpeg", 0);
				av_dict_set(&options, "video_size", size, 0);
			}
			av_dict_set(&options, "framerate", "30", 0);
		}
		// Set last, because av_dict_set replaces an existing key: a device's own framerate or
		// video_size overrides the ones above.
		for (const auto &option : device.options)
			av_dict_set(&options, option.first.c_str(), option.second.c_str(), 0);
		formatContext = avformat_alloc_context();
		r = avformat_open_input(&formatContext, device.url.c_str(), format, &options);
		av_dict_free(&options);
		if (r == 0)
			return 0;
		// avformat_open_input has already freed the context on failure, so the pointer is dropped
		// and not closed again.
		formatContext = nullptr;
	}
	return r;
}

// Works from any stage of opening, since FFmpeg's free functions accept null pointers and leave
// null behind. It runs either in initCamera before the thread exists or at the end of DecodeLoop,
// so the two do not overlap.
void CCameraDS::releaseCodec()
{
	av_packet_free(&packet);
	sws_freeContext(scaler);
	scaler = nullptr;
	av_freep(&bgraBuffer);
	av_frame_free(&decodedFrame);
	av_frame_free(&bgraFrame);
	avcodec_free_context(&codecContext);
	if (formatContext)
		avformat_close_input(&formatContext);
	videoStream = -1;
}

// Opens the camera at a position in the device list and starts decoding. Each failure is logged
// and ends the call without a thread, after releasing what was opened so far; callers get no
// return value.
void CCameraDS::initCamera(int index, int width, int height)
{
	blog(LOG_INFO, "%s \n", "CCameraDS::initCamera");
	if (isOpen())
		closeCamera();
	avformat_network_init();
	av_devices_register();

	if (index < 0 || index >= (int)devices.size()) {
		const std::string why = devices.empty() ? std::string("no camera found")
							: "no camera at position " + std::to_string(index) + " (" +
								  std::to_string(devices.size()) + " found)";
		blog(LOG_ERROR, "%s \n", ("camera init error: " + why).c_str());
		return;
	}
	const CameraDevice device = devices[index];
	// Appears in log messages alone; the device is opened by its url.
	const std::string inputName = "video=" + device.name;
	if (const int r = openInput(device, width, height); r < 0) {
		blog(LOG_ERROR, "%s \n",
		     ("Couldn't open input stream(" + inputName + "): " + AvErrorText(r) + " (" + device.url + ")")
			     .c_str());
		return;
	}
	if (const int r = avformat_find_stream_info(formatContext, nullptr); r < 0) {
		blog(LOG_ERROR, "%s \n",
		     ("Couldn't find stream information(" + inputName + "): " + AvErrorText(r)).c_str());
		releaseCodec();
		return;
	}
	for (unsigned i = 0; i < formatContext->nb_streams; i++) {
		if (formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
			videoStream = (int)i;
			break;
		}
	}
	if (videoStream < 0) {
		blog(LOG_ERROR, "%s \n", "Couldn't find a video stream.");
		releaseCodec();
		return;
	}
	const AVStream *stream = formatContext->streams[videoStream];
	AVRational rate = stream->avg_frame_rate;
	if (rate.num <= 0 || rate.den <= 0)
		rate = stream->r_frame_rate;
	int64_t interval = kDefaultFrameIntervalNs;
	if (rate.num > 0 && rate.den > 0)
		interval = av_rescale(1000000000, rate.den, rate.num);
	/* A stated rate outside 1 to 1000 frames a second is no camera's: keep the default. */
	frameIntervalNs = interval >= 1000000 && interval <= 1000000000 ? interval : kDefaultFrameIntervalNs;
	const AVCodecParameters *par = stream->codecpar;
	const AVCodec *codec = avcodec_find_decoder(par->codec_id);
	if (!codec) {
		blog(LOG_ERROR, "%s \n", "Codec not found.");
		releaseCodec();
		return;
	}
	codecContext = avcodec_alloc_context3(codec);
	if (!codecContext || avcodec_parameters_to_context(codecContext, par) < 0 ||
	    avcodec_open2(codecContext, codec, nullptr) < 0) {
		blog(LOG_ERROR, "%s \n", "Could not open codec.");
		releaseCodec();
		return;
	}
	decodedFrame = av_frame_alloc();
	bgraFrame = av_frame_alloc();
	packet = av_packet_alloc();
	// Values no real frame has, so the first one makes DecodeStep build its scaler and buffer.
	frameWidth = frameHeight = 0;
	pixelFormat = -1;

	// Still true from the last closeCamera; it must be cleared before the thread starts, or the
	// loop would end at once.
	decodeStop = false;
	openedOnce = true;
	const int paced = device.pacedFps;
	// Assigning to a std::thread that is still joinable ends the process, so an earlier thread
	// must have been joined by now.
	decodeThread = std::thread([this, paced] { DecodeLoop(paced); });
}

void CCameraDS::closeCamera()
{
	// Returns once the thread has left its loop and released the input, which can take as long as
	// the read or the sleep in progress. A second call finds nothing to join. It must not be
	// called on the decode thread, which cannot join itself.
	decodeStop = true;
	if (decodeThread.joinable())
		decodeThread.join();
}

void CCameraDS::DecodeLoop(int pacedFps)
{
	using clock = std::chrono::steady_clock;
	auto next = clock::now();
	int failures = 0;
	while (!decodeStop) {
		const int r = av_read_frame(formatContext, packet);
		if (r < 0) {
			/* An unplugged camera or the end of a file must not spin a core: back off, report once. */
			std::this_thread::sleep_for(std::chrono::milliseconds(r == AVERROR(EAGAIN) ? 5 : 100));
			// Twenty real errors at 100 ms each are about two seconds of silence. Testing for
			// exactly 20 logs once per outage, as a packet that arrives resets the count. EAGAIN
			// just means "not yet" and is not counted.
			if (r != AVERROR(EAGAIN) && ++failures == 20) {
				blog(LOG_WARNING, "camera delivers no data: %s", AvErrorText(r).c_str());
			}
			continue;
		}
		failures = 0;
		if (DecodeStep() && pacedFps > 0) {
			// Adds 1000000 / 30 = 33333 microseconds to the planned time rather than to the
			// current one, so small delays do not add up.
			next += std::chrono::microseconds(1000000 / pacedFps);
			const auto now = clock::now();
			// When decoding falls behind, the schedule restarts from now instead of rushing out
			// pictures to catch up.
			if (next < now)
				next = now;
			std::this_thread::sleep_until(next);
		}
	}
	// Released on this thread after its last use, so nothing is freed while a read or a decode is
	// running.
	releaseCodec();
}

// Feeds one packet to the decoder and stores each picture that comes out. Returns true if at least
// one was stored, which is what DecodeLoop paces by.
bool CCameraDS::DecodeStep()
{
	if (packet->stream_index != videoStream) {
		av_packet_unref(packet);
		return false;
	}
	const int sent = avcodec_send_packet(codecContext, packet);
	av_packet_unref(packet);
	if (sent < 0) {
		printf("Decode Error.\n");
		return false;
	}
	bool any = false;
	// One packet may yield no picture or several, so the decoder is drained until it has no more
	// to give.
	while (avcodec_receive_frame(codecContext, decodedFrame) == 0) {
		const int w = decodedFrame->width, h = decodedFrame->height;
		if (w <= 0 || h <= 0)
			continue;
		// The size or pixel format can change in mid-stream; scaler and buffer fit one combination
		// and are rebuilt together.
		if (!scaler || w != frameWidth || h != frameHeight || decodedFrame->format != pixelFormat) {
			sws_freeContext(scaler);
			av_freep(&bgraBuffer);
			scaler = sws_getContext(w, h, (AVPixelFormat)decodedFrame->format, w, h, AV_PIX_FMT_BGRA,
						SWS_BICUBIC, nullptr, nullptr, nullptr);
			// An alignment of 1 packs the rows without padding, which the cv::Mat view below
			// relies on: 640 x 480 has rows of 2560 bytes and 1228800 bytes in all.
			bgraBuffer = (uint8_t *)av_malloc(av_image_get_buffer_size(AV_PIX_FMT_BGRA, w, h, 1));
			av_image_fill_arrays(bgraFrame->data, bgraFrame->linesize, bgraBuffer, AV_PIX_FMT_BGRA, w, h,
					     1);
			frameWidth = w;
			frameHeight = h;
			pixelFormat = decodedFrame->format;
		}
		if (!scaler || !bgraBuffer)
			continue;
		sws_scale(scaler, decodedFrame->data, decodedFrame->linesize, 0, h, bgraFrame->data,
			  bgraFrame->linesize);
		// Borrows bgraBuffer without owning it, so the picture has to be copied out before the
		// next frame overwrites it. Scaling is already done, and the lock covers just this copy.
		const cv::Mat view(h, w, CV_8UC4, bgraBuffer);
		std::lock_guard<std::mutex> guard(frameLock);
		if (!view.empty()) {
			view.copyTo(latestFrame);
			frameArrived = true;
			any = true;
		}
	}
	return any;
}

std::string AnsiToUtf8(const std::string &text)
{
	// Hands the bytes on unchanged, so names in the list are exactly what the driver reports.
	return text;
}

std::string BuildCameraListJson(const std::vector<CameraDevice> &devices)
{
	rapidjson::StringBuffer text;
	rapidjson::Writer<rapidjson::StringBuffer> writer(text);
	writer.StartObject();
	writer.Key("video_device_ids");
	writer.StartArray();
	for (size_t i = 0; i < devices.size(); i++) {
		writer.StartObject();
		writer.Key("no");
		// The position in the list, the same number initCamera expects.
		writer.Int((int)i);
		writer.Key("name");
		// Passing the length spares the writer a search for the end; it also escapes quotes and
		// control characters.
		writer.String(devices[i].name.c_str(), (rapidjson::SizeType)devices[i].name.size());
		writer.Key("caps");
		writer.StartArray();
		for (const CameraCap &cap : devices[i].caps) {
			writer.StartObject();
			writer.Key("cx");
			writer.Int(cap.cx);
			writer.Key("cy");
			writer.Int(cap.cy);
			writer.EndObject();
		}
		writer.EndArray();
		writer.EndObject();
	}
	writer.EndArray();
	writer.EndObject();
	return std::string(text.GetString(), text.GetSize());
}

std::string BuildCameraListJson()
{
	return BuildCameraListJson(GetDevices());
}

int FindCameraIndex(const std::vector<CameraDevice> &devices, const std::string &name)
{
	// The first match wins if two cameras share a name.
	for (size_t i = 0; i < devices.size(); i++)
		if (devices[i].name == name)
			return (int)i;
	// Not found is reported as one past the end, not -1. initCamera rejects that position and logs
	// it.
	return (int)devices.size();
}

int FindCameraIndex(const std::string &name)
{
	return FindCameraIndex(GetDevices(), name);
}

// Keeps width and height if a camera of this name lists exactly that size, and sets both to 0
// otherwise, also for an unknown name. All cameras sharing the name are tried before giving up.
// With 640x480 and 1280x720 listed, 1280x720 stays and 800x600 becomes 0 x 0.
void CheckResolution(const std::vector<CameraDevice> &devices, const std::string &name, int &width, int &height)
{
	for (const CameraDevice &device : devices) {
		if (device.name != name)
			continue;
		for (const CameraCap &cap : device.caps)
			if (cap.cx == width && cap.cy == height)
				return;
	}
	width = 0;
	height = 0;
}

void CheckResolution(const std::string &name, int &width, int &height)
{
	CheckResolution(GetDevices(), name, width, height);
}
