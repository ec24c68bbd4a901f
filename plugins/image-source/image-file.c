/*
 * Turns the first picture of a local image file into tightly packed RGBA pixels. image_file_load
 * opens the container, picks the best video stream and opens its decoder, then passes through
 * decode_first_frame, a size check and convert_frame. The caller's struct is filled only once
 * conversion has succeeded, so every failure leaves it empty. After the container is open, success
 * and failure leave through the same cleanup.
 */
#include "image-file.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/platform.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>

#include <string.h>
#include <strings.h>

/* The NULL entry ends the search loop. Loading does not consult this list; the file's content
   decides there. */
static const char *const image_extensions[] = {".bmp", ".gif",  ".jpeg", ".jpg", ".jxr",  ".png",
					       ".tga", ".webp", ".psd",  ".tif", ".tiff", NULL};

bool image_file_has_image_extension(const char *path)
{
	const char *ext = path ? os_get_path_extension(path) : NULL;
	if (!ext)
		return false;
	for (size_t i = 0; image_extensions[i]; i++) {
		if (strcasecmp(ext, image_extensions[i]) == 0)
			return true;
	}
	return false;
}

void image_file_free(struct image_file *image)
{
	if (!image)
		return;
	bfree(image->pixels);
	memset(image, 0, sizeof(*image));
}

/* Receives the first picture, feeding packets of `stream` until one decodes or the file ends. */
static AVFrame *decode_first_frame(AVFormatContext *fmt, AVCodecContext *codec, int stream)
{
	AVFrame *frame = av_frame_alloc();
	AVPacket *packet = av_packet_alloc();
	bool flushing = false;
	bool got = false;

	while (frame && packet && !got) {
		int ret = avcodec_receive_frame(codec, frame);
		if (ret == 0) {
			got = true;
			break;
		}
		/* EAGAIN asks for more input; any other error, or still no picture after the flush, ends
		   the search. */
		if (ret != AVERROR(EAGAIN) || flushing)
			break;

		ret = av_read_frame(fmt, packet);
		if (ret < 0) {
			flushing = true;
			/* A NULL packet starts draining, so a decoder that held back its only picture hands it
			   out on the next receive. */
			avcodec_send_packet(codec, NULL);
			continue;
		}
		/* The send result is not examined: after a rejected packet the loop goes on to the next
		   one. */
		if (packet->stream_index == stream)
			avcodec_send_packet(codec, packet);
		av_packet_unref(packet);
	}

	av_packet_free(&packet);
	if (!got)
		av_frame_free(&frame);
	/* av_frame_free also sets the pointer to NULL, so failure returns NULL; otherwise the caller
	   owns the frame. */
	return frame;
}

static bool convert_frame(struct image_file *image, const AVFrame *frame)
{
	uint32_t cx = (uint32_t)frame->width, cy = (uint32_t)frame->height;
	/* Source and target sizes are equal, so only the pixel format changes and point sampling is
	   enough. */
	struct SwsContext *sws =
		sws_getContext(frame->width, frame->height, (enum AVPixelFormat)frame->format, frame->width,
			       frame->height, AV_PIX_FMT_RGBA, SWS_POINT, NULL, NULL, NULL);
	if (!sws)
		return false;

	/* The scaler writes whole vector widths, so it gets an aligned buffer; the rows are then packed. */
	uint8_t *scaled[4] = {NULL};
	int scaled_linesize[4] = {0};
	bool ok = av_image_alloc(scaled, scaled_linesize, frame->width, frame->height, AV_PIX_FMT_RGBA, 64) >= 0 &&
		  sws_scale(sws, (const uint8_t *const *)frame->data, frame->linesize, 0, frame->height, scaled,
			    scaled_linesize) == frame->height;
	sws_freeContext(sws);

	if (ok) {
		/* Formats without alpha come out opaque; paletted ones carry their own alpha. */
		image->pixels = bmalloc((size_t)cx * cy * 4);
		/* A row of 5 pixels takes 20 bytes but sits in a 64-byte line of the aligned buffer, so
		   rows are copied one by one. */
		for (uint32_t y = 0; y < cy; y++)
			memcpy(image->pixels + (size_t)y * cx * 4, scaled[0] + (size_t)y * (size_t)scaled_linesize[0],
			       (size_t)cx * 4);
		image->cx = cx;
		image->cy = cy;
	}
	/* The single allocation starts at scaled[0]; the pointer is still NULL if it failed. */
	av_freep(&scaled[0]);
	return ok;
}

bool image_file_load(struct image_file *image, const char *path)
{
	memset(image, 0, sizeof(*image));
	if (!path || !*path || !os_file_exists(path))
		return false;

	AVFormatContext *fmt = NULL;
	AVDictionary *opts = NULL;
	/* The path is a plain local file: no other protocols, and never a numbered-sequence pattern. */
	av_dict_set(&opts, "protocol_whitelist", "file", 0);
	av_dict_set(&opts, "pattern_type", "none", 0);

	/* The explicit prefix keeps a colon in the file name from being taken for a protocol; sizeof
	   counts the terminating zero as well. */
	char *url = bmalloc(strlen(path) + sizeof("file:"));
	strcpy(url, "file:");
	strcat(url, path);
	int ret = avformat_open_input(&fmt, url, NULL, &opts);
	av_dict_free(&opts);
	bfree(url);
	/* A failed open has already freed the context, so returning here skips the cleanup below. */
	if (ret < 0) {
		blog(LOG_WARNING, "image file '%s': cannot open it", path);
		return false;
	}

	/* Set before the first goto, because the cleanup reads all three. */
	bool ok = false;
	AVCodecContext *codec = NULL;
	AVFrame *frame = NULL;

	if (avformat_find_stream_info(fmt, NULL) < 0)
		goto done;
	int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
	if (stream < 0)
		goto done;

	const AVCodec *decoder = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
	codec = decoder ? avcodec_alloc_context3(decoder) : NULL;
	if (!codec || avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar) < 0)
		goto done;
	/* Frame threading would only delay the output, and a single picture gains nothing from it. */
	codec->thread_count = 1;
	if (avcodec_open2(codec, decoder, NULL) < 0)
		goto done;

	frame = decode_first_frame(fmt, codec, stream);
	if (!frame)
		goto done;
	/* Checked before conversion, which bounds the packed buffer to 16384 * 16384 * 4 bytes, 1 GiB. */
	if (frame->width <= 0 || frame->height <= 0 || frame->width > IMAGE_FILE_MAX_SIZE ||
	    frame->height > IMAGE_FILE_MAX_SIZE) {
		blog(LOG_WARNING, "image file '%s': size %dx%d is out of range", path, frame->width, frame->height);
		goto done;
	}
	ok = convert_frame(image, frame);

done:
	if (!ok)
		blog(LOG_WARNING, "image file '%s': cannot decode it", path);
	av_frame_free(&frame);
	avcodec_free_context(&codec);
	avformat_close_input(&fmt);
	return ok;
}
