#pragma once

#include "tavix/effects/PagBackend.hpp"
#include "tavix/effects/PagRenderProtocol.hpp"

#include <QObject>
#include <QProcess>
#include <QString>

#include <deque>

class QTimer;

namespace pag {

/* The animation library's web build, run by the helper program tavix-pag-render (an off-screen web page in a process
 * of its own, see PagRenderProtocol.hpp). The helper starts with the first request and stops five seconds after the
 * last answer when no request follows, so that it and its web engine's processes (a few hundred MB) are gone within
 * seconds of the last animation; a helper that fails, ends or does not answer in time fails the requests it holds,
 * and the next request starts a new one. Lives on the UI thread. */
class PAGWebBackend : public QObject, public PAGBackend {
	Q_OBJECT

public:
	static constexpr int defaultStartTimeoutMs = 30000;
	static constexpr int defaultAnswerTimeoutMs = 15000;
	static constexpr int defaultIdleStopMs = 5000;

	/* `helperPath` empty: the helper beside the running program. */
	explicit PAGWebBackend(const QString &helperPath = QString(), QObject *parent = nullptr);
	~PAGWebBackend() override;

	/* The helper program beside the running program. */
	static QString defaultHelperPath();

	void load(const QByteArray &bytes, LoadDone done) override;
	void render(double progress, int width, int height, FrameDone done) override;

	bool helperRunning() const { return process && process->state() != QProcess::NotRunning; }
	/* Times allowed for the helper to start, to answer a request, and to stay without a request. */
	void setTimeouts(int startMs, int answerMs, int idleMs);

private:
	struct Pending {
		quint32 id = 0;
		quint32 type = 0;
		qsizetype frameBytes = 0;
		LoadDone loadDone;
		FrameDone frameDone;
	};

	/* Answers a request that will not be served as failed. */
	static void failRequest(Pending &request, const QString &reason);
	bool start(QString &reason);
	/* Grows the frame memory to at least `bytes`; false when it cannot. */
	bool reserveFrameMemory(qsizetype bytes);
	void dropFrameMemory();
	void send(Pending pending, const QByteArray &payload);
	void readOutput();
	void readErrors();
	void answer(const renderproto::Message &message);
	void stopHelper(const QString &reason);
	void armTimers();

	QString helperPath;
	QProcess *process = nullptr;
	renderproto::Reader reader;
	std::deque<Pending> pending;
	QTimer *answerTimer = nullptr;
	QTimer *idleTimer = nullptr;
	QByteArray errorLine;
	/* The shared frame memory of the running helper (see PagRenderProtocol.hpp). */
	int frameMemoryFd = -1;
	uchar *frameMemory = nullptr;
	qsizetype frameMemoryBytes = 0;
	quint32 nextId = 1;
	bool ready = false;
	int startTimeoutMs = defaultStartTimeoutMs;
	int answerTimeoutMs = defaultAnswerTimeoutMs;
	int idleStopMs = defaultIdleStopMs;
};

} // namespace pag
