#include "picture-decode.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

/* Largest picture file read: makeup textures and stickers are a few hundred kilobytes. */
constexpr std::streamoff kMaxPictureFile = 64 << 20;

struct CodecContextFree {
	void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
	void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
	void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScalerFree {
	void operator()(SwsContext *s) const { sws_freeContext(s); }
};

AVCodecID CodecOf(const unsigned char *p, size_t n)
{
	static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	if (n >= 8 && std::equal(png, png + 8, p))
		return AV_CODEC_ID_PNG;
	if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
		return AV_CODEC_ID_MJPEG;
	return AV_CODEC_ID_NONE;
}

/* A JPEG's planes (8-bit Y, Cb, Cr, any subsampling) as RGBA: the chroma planes brought to the picture's size
 * between their centred samples, as JPEG places them, then JFIF's full-range conversion. */
cv::Mat YcbcrToRgba(const AVFrame *frame)
{
	const cv::Size size(frame->width, frame->height);
	const cv::Mat y(size, CV_8UC1, frame->data[0], size_t(frame->linesize[0]));
	const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
	const cv::Size chroma(AV_CEIL_RSHIFT(size.width, desc->log2_chroma_w),
			      AV_CEIL_RSHIFT(size.height, desc->log2_chroma_h));
	/* Whole factors of two (an odd size's last chroma sample covers one pixel only), then cut to the picture. */
	const cv::Size doubled(chroma.width << desc->log2_chroma_w, chroma.height << desc->log2_chroma_h);
	cv::Mat planes[3] = {y, cv::Mat(), cv::Mat()};
	for (int i = 1; i <= 2; i++) {
		const cv::Mat plane(chroma, CV_8UC1, frame->data[i], size_t(frame->linesize[i]));
		cv::Mat full;
		cv::resize(plane, full, doubled, 0, 0, cv::INTER_LINEAR);
		planes[3 - i] = full(cv::Rect(cv::Point(), size));
	}
	cv::Mat ycrcb, rgb, rgba;
	cv::merge(planes, 3, ycrcb);
	cv::cvtColor(ycrcb, rgb, cv::COLOR_YCrCb2RGB);
	cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
	return rgba;
}

cv::Mat ToRgba(const AVFrame *frame)
{
	const int width = frame->width, height = frame->height;
	const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
	switch (format) {
	case AV_PIX_FMT_YUVJ420P:
	case AV_PIX_FMT_YUVJ422P:
	case AV_PIX_FMT_YUVJ440P:
	case AV_PIX_FMT_YUVJ444P:
	case AV_PIX_FMT_YUV420P:
	case AV_PIX_FMT_YUV422P:
	case AV_PIX_FMT_YUV440P:
	case AV_PIX_FMT_YUV444P:
		return YcbcrToRgba(frame);
	default:
		break;
	}
	/* Everything else (PNG's grey, palette and RGB formats, JPEG's grey) converts without loss or scaling. */
	std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(width, height, format, width, height,
								      AV_PIX_FMT_RGBA, SWS_POINT | SWS_ACCURATE_RND,
								      nullptr, nullptr, nullptr));
	if (!scaler)
		return {};
	cv::Mat rgba(height, width, CV_8UC4);
	uint8_t *planes[4] = {rgba.data, nullptr, nullptr, nullptr};
	int strides[4] = {static_cast<int>(rgba.step), 0, 0, 0};
	if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides) != height)
		return {};
	return rgba;
}

} // namespace

cv::Mat DecodePicture(const unsigned char *data, size_t size)
{
	const AVCodecID id = data ? CodecOf(data, size) : AV_CODEC_ID_NONE;
	if (id == AV_CODEC_ID_NONE || size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
		return {};
	const AVCodec *codec = avcodec_find_decoder(id);
	std::unique_ptr<AVCodecContext, CodecContextFree> context(codec ? avcodec_alloc_context3(codec) : nullptr);
	if (!context)
		return {};
	context->thread_count = 1;
	if (avcodec_open2(context.get(), codec, nullptr) < 0)
		return {};
	std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
	std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
	/* The new packet's padding is zeroed, as the decoders' readers ask. */
	if (!packet || !frame || av_new_packet(packet.get(), static_cast<int>(size)) < 0)
		return {};
	std::memcpy(packet->data, data, size);
	if (avcodec_send_packet(context.get(), packet.get()) < 0)
		return {};
	avcodec_send_packet(context.get(), nullptr);
	if (avcodec_receive_frame(context.get(), frame.get()) < 0 || frame->width < 1 || frame->height < 1)
		return {};
	return ToRgba(frame.get());
}

cv::Mat ReadPicture(const std::string &path)
{
	std::ifstream file(path, std::ios::binary | std::ios::ate);
	if (!file)
		return {};
	const std::streamoff size = file.tellg();
	if (size <= 0 || size > kMaxPictureFile)
		return {};
	std::vector<unsigned char> bytes(static_cast<size_t>(size));
	file.seekg(0);
	if (!file.read(reinterpret_cast<char *>(bytes.data()), size))
		return {};
	return DecodePicture(bytes.data(), bytes.size());
}
