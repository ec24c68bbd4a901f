#include "tavix/effects/EffectVideoDecoder.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcEffectDecoder, "tavix.effects.decoder")

namespace {

using Clock = std::chrono::steady_clock;

/* Sound decoded ahead of the audio output, at most this many bytes (16-bit stereo: about 20 s at 48 kHz). */
constexpr size_t maxPendingSound = 4 * 1024 * 1024;
/* A picture later than this behind its time is dropped instead of shown, unless none was shown for as long: a
 * decoder slower than real time then shows a picture in each such span and the video moves on, more slowly. */
constexpr auto lateness = std::chrono::milliseconds(100);

QString avError(int code)
{
	char text[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(code, text, sizeof text);
	return QString::fromLocal8Bit(text);
}

} // namespace

/* The decoder's frames are large and freed on its thread: the allocator keeps such memory in that thread's arena
 * unless told to hand it back, and an effect should give back what it took. */
static void releaseFreedMemory()
{
#ifdef __GLIBC__
	malloc_trim(0);
#endif
}

/* What the decoding thread and the UI thread share; the thread holds it, so it outlives the decoder if need be. */
struct EffectVideoDecoder::Shared {
	std::mutex mutex;
	std::condition_variable wake;
	bool stop = false;
	QImage pending;
	bool frameScheduled = false;
	QByteArray sound;
};

EffectVideoDecoder::EffectVideoDecoder(QObject *parent) : QObject(parent) {}

EffectVideoDecoder::~EffectVideoDecoder()
{
	stopWorker();
}

void EffectVideoDecoder::stopWorker()
{
	if (shared) {
		std::lock_guard lock(shared->mutex);
		shared->stop = true;
	}
	if (shared)
		shared->wake.notify_all();
	if (worker.joinable()) {
		worker.join();
		releaseFreedMemory();
	}
	shared.reset();
	if (sink) {
		sink->stop();
		delete sink;
		sink = nullptr;
	}
}

void EffectVideoDecoder::stop()
{
	if (running)
		finish(run, false, QStringLiteral("stopped"));
}

void EffectVideoDecoder::play(const QString &path)
{
	stop();
	stopWorker();
	const quint64 current = ++run;
	running = true;
	shared = std::make_shared<Shared>();
	std::shared_ptr<Shared> state = shared;
	QPointer<EffectVideoDecoder> self(this);
	const QByteArray file = path.toUtf8();
	/* The audio devices are asked for with the first video: that starts the media back end. */
	if (!soundChecked) {
		soundChecked = true;
		soundOn = !QMediaDevices::defaultAudioOutput().isNull();
		if (!soundOn)
			qCInfo(lcEffectDecoder) << "no audio output: the sound of effect videos is not played";
	}
	const bool withSound = soundOn;

	/* Hands a result to the UI thread; nothing arrives once the run is over. */
	auto post = [self, current](auto call) {
		QMetaObject::invokeMethod(
			self.data(),
			[self, current, call] {
				if (self && self->run == current && self->running)
					call(self.data());
			},
			Qt::QueuedConnection);
	};

	worker = std::thread([state, file, withSound, post, current]() {
		AVFormatContext *format = nullptr;
		AVCodecContext *video = nullptr;
		AVCodecContext *sound = nullptr;
		SwsContext *scaler = nullptr;
		SwrContext *resampler = nullptr;
		AVPacket *packet = av_packet_alloc();
		AVFrame *frame = av_frame_alloc();
		int videoIndex = -1;
		int soundIndex = -1;
		bool started = false;
		Clock::time_point origin;
		double firstPts = 0.0;
		double lastPts = 0.0;
		Clock::time_point lastShown;
		QString failure;

		auto stopped = [&] {
			std::lock_guard lock(state->mutex);
			return state->stop;
		};
		auto openCodec = [&](int index, int threads) -> AVCodecContext * {
			const AVStream *stream = format->streams[index];
			const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
			if (!codec)
				return nullptr;
			AVCodecContext *context = avcodec_alloc_context3(codec);
			if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
				avcodec_free_context(&context);
				return nullptr;
			}
			context->thread_count = threads;
			/* Slice threads share one set of pictures; frame threads would each hold their own. */
			context->thread_type = FF_THREAD_SLICE;
			if (avcodec_open2(context, codec, nullptr) < 0)
				avcodec_free_context(&context);
			return context;
		};
		/* Waits for a picture's time; false when the run was stopped meanwhile. */
		auto waitUntil = [&](Clock::time_point when) {
			std::unique_lock lock(state->mutex);
			state->wake.wait_until(lock, when, [&] { return state->stop; });
			return !state->stop;
		};
		auto showFrame = [&](const AVFrame *picture) {
			const AVRational base = format->streams[videoIndex]->time_base;
			const int64_t stamp = picture->best_effort_timestamp != AV_NOPTS_VALUE
						      ? picture->best_effort_timestamp
						      : picture->pts;
			const double pts = stamp == AV_NOPTS_VALUE ? lastPts : stamp * av_q2d(base);
			if (!started) {
				started = true;
				firstPts = pts;
				origin = Clock::now();
			}
			lastPts = std::max(lastPts, pts);
			const auto due = origin + std::chrono::duration_cast<Clock::duration>(
							  std::chrono::duration<double>(std::max(0.0, pts - firstPts)));
			if (!waitUntil(due))
				return;
			const Clock::time_point now = Clock::now();
			if (now > due + lateness && now - lastShown < lateness)
				return;
			lastShown = now;
			scaler = sws_getCachedContext(scaler, picture->width, picture->height,
						      AVPixelFormat(picture->format), picture->width, picture->height,
						      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
			if (!scaler)
				return;
			const int *coefficients = sws_getCoefficients(
				picture->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
			sws_setColorspaceDetails(scaler, coefficients, picture->color_range == AVCOL_RANGE_JPEG,
						 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
			QImage out(picture->width, picture->height, QImage::Format_ARGB32);
			if (out.isNull())
				return;
			uint8_t *planes[1] = {out.bits()};
			const int strides[1] = {int(out.bytesPerLine())};
			sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
			bool schedule = false;
			{
				std::lock_guard lock(state->mutex);
				state->pending = std::move(out);
				schedule = !state->frameScheduled;
				state->frameScheduled = true;
			}
			if (schedule)
				post([current](EffectVideoDecoder *d) { d->takeFrame(current); });
		};
		auto keepSound = [&](const AVFrame *samples) {
			if (!resampler)
				return;
			const int outCount = swr_get_out_samples(resampler, samples->nb_samples);
			if (outCount <= 0)
				return;
			QByteArray pcm(outCount * 4, Qt::Uninitialized);
			uint8_t *out[1] = {reinterpret_cast<uint8_t *>(pcm.data())};
			const int made =
				swr_convert(resampler, out, outCount,
					    const_cast<const uint8_t **>(samples->extended_data), samples->nb_samples);
			if (made <= 0)
				return;
			pcm.truncate(made * 4);
			std::lock_guard lock(state->mutex);
			if (size_t(state->sound.size()) + size_t(pcm.size()) <= maxPendingSound)
				state->sound.append(pcm);
		};
		auto drain = [&](AVCodecContext *context, int index) {
			while (avcodec_receive_frame(context, frame) >= 0) {
				if (index == videoIndex) {
					if (const int delay = testDecodeDelayMs.load())
						std::this_thread::sleep_for(std::chrono::milliseconds(delay));
					showFrame(frame);
				} else {
					keepSound(frame);
				}
				av_frame_unref(frame);
				if (stopped())
					return;
			}
		};

		int code = avformat_open_input(&format, file.constData(), nullptr, nullptr);
		if (code < 0)
			failure = QStringLiteral("the video cannot be opened: %1").arg(avError(code));
		else if ((code = avformat_find_stream_info(format, nullptr)) < 0)
			failure = QStringLiteral("the video cannot be read: %1").arg(avError(code));
		if (failure.isEmpty()) {
			videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
			if (videoIndex < 0 || !(video = openCodec(videoIndex, decodeThreads)))
				failure = QStringLiteral("the file has no video that can be decoded");
		}
		if (failure.isEmpty() && withSound) {
			soundIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
			if (soundIndex >= 0 && (sound = openCodec(soundIndex, 1))) {
				AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
				if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, sound->sample_rate,
							&sound->ch_layout, sound->sample_fmt, sound->sample_rate, 0,
							nullptr) < 0 ||
				    swr_init(resampler) < 0)
					swr_free(&resampler);
				if (resampler) {
					const int rate = sound->sample_rate;
					post([rate](EffectVideoDecoder *d) { d->startSound(rate, 2); });
				}
			}
		}
		if (failure.isEmpty()) {
			for (unsigned i = 0; i < format->nb_streams; i++)
				if (int(i) != videoIndex && int(i) != soundIndex)
					format->streams[i]->discard = AVDISCARD_ALL;
			while (!stopped()) {
				code = av_read_frame(format, packet);
				if (code < 0)
					break;
				AVCodecContext *context = packet->stream_index == videoIndex   ? video
							  : packet->stream_index == soundIndex ? sound
											       : nullptr;
				if (context && avcodec_send_packet(context, packet) >= 0)
					drain(context, packet->stream_index);
				av_packet_unref(packet);
			}
			if (code < 0 && code != AVERROR_EOF)
				failure = QStringLiteral("the video cannot be read: %1").arg(avError(code));
			for (auto [context, index] : {std::pair{video, videoIndex}, std::pair{sound, soundIndex}}) {
				if (context && !stopped() && avcodec_send_packet(context, nullptr) >= 0)
					drain(context, index);
			}
			if (failure.isEmpty() && !started)
				failure = QStringLiteral("the video holds no picture");
			/* The last picture stays its own duration on screen, as a player's would. */
			if (failure.isEmpty() && video->framerate.num > 0)
				waitUntil(origin +
					  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
						  lastPts - firstPts + av_q2d(av_inv_q(video->framerate)))));
		}

		sws_freeContext(scaler);
		swr_free(&resampler);
		avcodec_free_context(&video);
		avcodec_free_context(&sound);
		avformat_close_input(&format);
		av_frame_free(&frame);
		av_packet_free(&packet);
		if (!stopped())
			post([failure](EffectVideoDecoder *d) { d->finish(d->run, failure.isEmpty(), failure); });
	});
}

void EffectVideoDecoder::startSound(int sampleRate, int channels)
{
	if (!soundOn || sink)
		return;
	QAudioFormat format;
	format.setSampleRate(sampleRate);
	format.setChannelCount(channels);
	format.setSampleFormat(QAudioFormat::Int16);
	const QAudioDevice device = QMediaDevices::defaultAudioOutput();
	if (device.isNull() || !device.isFormatSupported(format)) {
		qCInfo(lcEffectDecoder) << "the audio output does not take" << sampleRate
					<< "Hz; the video plays silent";
		return;
	}
	sink = new QAudioSink(device, format, this);
	QIODevice *out = sink->start();
	if (!out) {
		delete sink;
		sink = nullptr;
		return;
	}
	/* Push mode: the decoded sound is written as the output takes it. */
	auto *feeder = new QTimer(sink);
	std::weak_ptr<Shared> weak = shared;
	connect(feeder, &QTimer::timeout, sink, [this, out, weak, feeder] {
		std::shared_ptr<Shared> state = weak.lock();
		if (!state || !sink)
			return;
		std::lock_guard lock(state->mutex);
		/* A video played to its end has decoded all its sound: once that is written the output plays it out
		 * alone. */
		if (!running && state->sound.isEmpty()) {
			feeder->stop();
			return;
		}
		const qsizetype room = std::min<qsizetype>(sink->bytesFree(), state->sound.size()) & ~qsizetype(3);
		if (room <= 0)
			return;
		const qint64 written = out->write(state->sound.constData(), room);
		if (written > 0)
			state->sound.remove(0, written);
	});
	feeder->start(20);
}

void EffectVideoDecoder::takeFrame(quint64 current)
{
	if (!shared || current != run)
		return;
	QImage frame;
	{
		std::lock_guard lock(shared->mutex);
		frame = std::move(shared->pending);
		shared->pending = QImage();
		shared->frameScheduled = false;
	}
	if (!frame.isNull())
		emit frameReady(frame);
}

void EffectVideoDecoder::finish(quint64 current, bool completed, const QString &reason)
{
	if (current != run || !running)
		return;
	running = false;
	if (!completed) {
		/* A stopped or failed video frees its decoder at once; one played to its end lets its sound finish. */
		stopWorker();
	} else if (worker.joinable()) {
		worker.join();
		releaseFreedMemory();
	}
	emit ended(completed, reason);
}
