#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QAudioSink;

/* Plays one effect video with FFmpeg on a thread of its own: the pictures, decoded with a small fixed number of
 * threads and paced in real time by their timestamps, become 32-bit pictures of the frame's size (only the newest
 * waits for the UI thread); the file's own sound track goes to the default audio output. Costs a few frames of memory
 * instead of a media pipeline's. Lives on the UI thread; ends in exactly one `ended` per `play`. */
class EffectVideoDecoder : public QObject {
	Q_OBJECT

public:
	/* Decoder threads per video: enough for an effect in real time, few enough to keep its buffers small. */
	static constexpr int decodeThreads = 2;
	/* Tests only: a wait after each decoded picture, as a machine that decodes slower than real time would take. */
	static inline std::atomic<int> testDecodeDelayMs{0};

	explicit EffectVideoDecoder(QObject *parent = nullptr);
	~EffectVideoDecoder() override;

	/* Starts playing a local file, replacing the one playing (which then ends as stopped). */
	void play(const QString &path);
	/* Stops the video playing; it ends with ended(false). */
	void stop();

signals:
	/* The newest decoded picture (ARGB32, the video's own size). */
	void frameReady(const QImage &frame);
	/* The video ended: played to its end (true), or failed or stopped (false); `reason` says why it failed. */
	void ended(bool completed, const QString &reason);

private:
	struct Shared;
	void takeFrame(quint64 run);
	void finish(quint64 run, bool completed, const QString &reason);
	void startSound(int sampleRate, int channels);
	void stopWorker();

	std::shared_ptr<Shared> shared;
	std::thread worker;
	QAudioSink *sink = nullptr;
	quint64 run = 0;
	bool running = false;
	bool soundChecked = false;
	bool soundOn = true;
};
