#include "tavix/effects/PagWebBackend.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPagHelper, "tavix.effects.pag.helper")

namespace pag {

namespace proto = renderproto;

std::unique_ptr<PAGBackend> makeDefaultBackend()
{
	return std::make_unique<PAGWebBackend>();
}

QString PAGWebBackend::defaultHelperPath()
{
	return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavix-pag-render"));
}

PAGWebBackend::PAGWebBackend(const QString &path, QObject *parent)
    : QObject(parent), helperPath(path.isEmpty() ? defaultHelperPath() : path), answerTimer(new QTimer(this)),
      idleTimer(new QTimer(this))
{
	answerTimer->setSingleShot(true);
	connect(answerTimer, &QTimer::timeout, this, [this] {
		stopHelper(ready ? QStringLiteral("the animation helper did not answer in time")
				 : QStringLiteral("the animation helper did not start in time"));
	});
	idleTimer->setSingleShot(true);
	connect(idleTimer, &QTimer::timeout, this, [this] {
		if (pending.empty())
			stopHelper(QString());
	});
}

PAGWebBackend::~PAGWebBackend()
{
	/* Pending callbacks are dropped, not called: their owner is going away. */
	pending.clear();
	QProcess *last = process;
	stopHelper(QString());
	/* The helpers still ending are children of this object: give the last one a moment to end by itself before
	 * their destruction kills them. */
	if (last && last->state() != QProcess::NotRunning && !last->waitForFinished(1000))
		last->kill();
}

void PAGWebBackend::failRequest(Pending &request, const QString &reason)
{
	if (request.loadDone)
		request.loadDone(false, FileInfo{}, reason);
	else if (request.frameDone)
		request.frameDone(false, nullptr, reason);
}

void PAGWebBackend::setTimeouts(int startMs, int answerMs, int idleMs)
{
	startTimeoutMs = startMs;
	answerTimeoutMs = answerMs;
	idleStopMs = idleMs;
}

bool PAGWebBackend::start(QString &reason)
{
	if (helperRunning())
		return true;
	if (!QFileInfo(helperPath).isExecutable()) {
		reason = QStringLiteral("the animation helper %1 is not installed").arg(helperPath);
		return false;
	}
	delete process;
	dropFrameMemory();
	frameMemoryFd = memfd_create("tavix-pag-frames", MFD_CLOEXEC);
	if (frameMemoryFd < 0) {
		reason = QStringLiteral("no shared memory for the animation frames");
		return false;
	}
	process = new QProcess(this);
	process->setProgram(helperPath);
	/* The helper finds the frame memory at a known descriptor; nothing else of the studio's is handed on. */
	const int memoryFd = frameMemoryFd;
	process->setChildProcessModifier([memoryFd] {
		/* dup2 onto itself would keep the close-on-exec flag. */
		if (memoryFd == proto::frameMemoryFd)
			fcntl(memoryFd, F_SETFD, 0);
		else
			dup2(memoryFd, proto::frameMemoryFd);
	});
	/* The helper's allocator hands big blocks (the GL's buffers and textures) back to the system when they are
	 * freed and gives free memory at an arena's top back early, instead of keeping what an earlier animation used.
	 * Tunables the user set come after these and so win. */
	QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
	const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
	environment.insert(QStringLiteral("GLIBC_TUNABLES"),
			   QStringLiteral("glibc.malloc.mmap_threshold=65536:glibc.malloc.trim_threshold=131072") +
				   (tunables.isEmpty() ? QString() : QLatin1Char(':') + tunables));
	process->setProcessEnvironment(environment);
	process->setProcessChannelMode(QProcess::SeparateChannels);
	reader = proto::Reader();
	ready = false;
	errorLine.clear();
	connect(process, &QProcess::readyReadStandardOutput, this, &PAGWebBackend::readOutput);
	connect(process, &QProcess::readyReadStandardError, this, &PAGWebBackend::readErrors);
	QProcess *started = process;
	connect(process, &QProcess::finished, this, [this, started](int code, QProcess::ExitStatus) {
		if (process != started)
			return;
		readOutput();
		if (process == started)
			stopHelper(QStringLiteral("the animation helper ended (exit code %1)").arg(code));
	});
	connect(process, &QProcess::errorOccurred, this, [this, started](QProcess::ProcessError error) {
		if (process == started && error == QProcess::FailedToStart)
			stopHelper(QStringLiteral("the animation helper could not be started"));
	});
	process->start(QIODevice::ReadWrite);
	qCInfo(lcPagHelper) << "animation helper started";
	return true;
}

void PAGWebBackend::load(const QByteArray &bytes, LoadDone done)
{
	Pending request;
	request.type = proto::Load;
	request.loadDone = std::move(done);
	send(std::move(request), bytes);
}

void PAGWebBackend::render(double progress, int width, int height, FrameDone done)
{
	Pending request;
	request.type = proto::Render;
	request.frameBytes = qsizetype(width) * height * 4;
	request.frameDone = std::move(done);
	send(std::move(request), proto::packRender(progress, width, height));
}

bool PAGWebBackend::reserveFrameMemory(qsizetype bytes)
{
	if (bytes <= frameMemoryBytes)
		return true;
	/* Only grown, so a frame still being drawn into the smaller size stays inside the file. */
	if (frameMemoryFd < 0 || ftruncate(frameMemoryFd, bytes) != 0)
		return false;
	if (frameMemory)
		munmap(frameMemory, size_t(frameMemoryBytes));
	frameMemoryBytes = 0;
	void *at = mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, frameMemoryFd, 0);
	frameMemory = at == MAP_FAILED ? nullptr : static_cast<uchar *>(at);
	if (frameMemory)
		frameMemoryBytes = bytes;
	return frameMemory != nullptr;
}

void PAGWebBackend::dropFrameMemory()
{
	if (frameMemory)
		munmap(frameMemory, size_t(frameMemoryBytes));
	if (frameMemoryFd >= 0)
		close(frameMemoryFd);
	frameMemory = nullptr;
	frameMemoryBytes = 0;
	frameMemoryFd = -1;
}

void PAGWebBackend::send(Pending request, const QByteArray &payload)
{
	QString reason;
	const bool tooLarge = request.type == proto::Load && payload.size() > proto::maxFileBytes;
	if (tooLarge)
		reason = QStringLiteral("the animation file is larger than %1 bytes").arg(proto::maxFileBytes);
	bool ok = !tooLarge && start(reason);
	if (ok && request.type == proto::Render && !reserveFrameMemory(request.frameBytes)) {
		reason = QStringLiteral("no shared memory for a frame of %1 bytes").arg(request.frameBytes);
		ok = false;
	}
	if (!ok) {
		failRequest(request, reason);
		return;
	}
	request.id = nextId++;
	if (nextId == 0)
		nextId = 1;
	process->write(proto::encode(request.type, request.id, payload));
	pending.push_back(std::move(request));
	armTimers();
}

void PAGWebBackend::armTimers()
{
	if (pending.empty()) {
		answerTimer->stop();
		if (helperRunning())
			idleTimer->start(idleStopMs);
		return;
	}
	idleTimer->stop();
	answerTimer->start(ready ? answerTimeoutMs : startTimeoutMs);
}

void PAGWebBackend::readOutput()
{
	if (!process)
		return;
	reader.append(process->readAllStandardOutput());
	QProcess *reading = process;
	for (;;) {
		/* Answers are short: frames come through the frame memory. */
		proto::Message message;
		const proto::ReadResult result = reader.take(message, 4096);
		if (result == proto::ReadResult::NeedMore)
			return;
		if (result == proto::ReadResult::Invalid) {
			stopHelper(QStringLiteral("the animation helper sent a damaged answer"));
			return;
		}
		answer(message);
		/* An answer's callback may have stopped or replaced the helper. */
		if (process != reading)
			return;
	}
}

void PAGWebBackend::readErrors()
{
	if (!process)
		return;
	errorLine.append(process->readAllStandardError());
	qsizetype end;
	while ((end = errorLine.indexOf('\n')) >= 0) {
		const QByteArray line = errorLine.left(end).trimmed();
		errorLine.remove(0, end + 1);
		/* The helper's own lines matter; the web engine's chatter does not. */
		if (line.startsWith("tavix-pag-render:"))
			qCWarning(lcPagHelper).noquote() << QString::fromUtf8(line);
		else if (!line.isEmpty())
			qCDebug(lcPagHelper).noquote() << QString::fromUtf8(line);
	}
	if (errorLine.size() > 65536)
		errorLine.clear();
}

void PAGWebBackend::answer(const proto::Message &message)
{
	if (message.type == proto::Ready) {
		ready = true;
		armTimers();
		return;
	}
	if (message.type == proto::Broken) {
		stopHelper(QString::fromUtf8(message.payload));
		return;
	}
	if (pending.empty() || pending.front().id != message.id) {
		stopHelper(QStringLiteral("the animation helper answered out of turn"));
		return;
	}
	Pending request = std::move(pending.front());
	pending.pop_front();
	armTimers();

	switch (message.type) {
	case proto::Loaded: {
		FileInfo info;
		if (request.type != proto::Load ||
		    !proto::unpackInfo(message.payload, info.width, info.height, info.frameRate, info.durationUs)) {
			stopHelper(QStringLiteral("the animation helper sent a damaged answer"));
			return;
		}
		request.loadDone(true, info, QString());
		return;
	}
	case proto::LoadFailed:
		if (request.type == proto::Load) {
			request.loadDone(false, FileInfo{}, QString::fromUtf8(message.payload));
			return;
		}
		break;
	case proto::Frame:
		if (request.type == proto::Render && message.payload.size() == proto::frameHeadBytes &&
		    request.frameBytes <= frameMemoryBytes) {
			request.frameDone(true, frameMemory, QString());
			return;
		}
		break;
	case proto::RenderFailed:
		if (request.type == proto::Render) {
			request.frameDone(false, nullptr, QString::fromUtf8(message.payload));
			return;
		}
		break;
	default:
		break;
	}
	/* The request is answered (as failed) before the helper goes. */
	const QString reason = QStringLiteral("the animation helper sent a damaged answer");
	failRequest(request, reason);
	stopHelper(reason);
}

void PAGWebBackend::stopHelper(const QString &reason)
{
	answerTimer->stop();
	idleTimer->stop();
	if (process) {
		QProcess *old = process;
		process = nullptr;
		old->disconnect(this);
		if (old->state() == QProcess::NotRunning) {
			old->deleteLater();
		} else {
			/* The helper ends by itself when its input closes (without holding up the UI thread); one that
			 * does not is killed. */
			connect(old, &QProcess::finished, old, &QObject::deleteLater);
			QTimer::singleShot(2000, old, [old] { old->kill(); });
			old->closeWriteChannel();
		}
		if (!reason.isEmpty())
			qCWarning(lcPagHelper).noquote() << "animation helper stopped:" << reason;
	}
	ready = false;
	reader = proto::Reader();
	dropFrameMemory();
	/* Callbacks may queue new requests (and so start a new helper): fail the old ones from a list of their own. */
	std::deque<Pending> failed;
	failed.swap(pending);
	const QString why = reason.isEmpty() ? QStringLiteral("the animation helper stopped") : reason;
	for (Pending &request : failed)
		failRequest(request, why);
}

} // namespace pag
