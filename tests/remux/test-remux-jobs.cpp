/* Remux jobs on real recordings made with ffmpeg: the worker on its own thread, and the dialog's queue, stop and
 * automatic mode. */

#include "remux-fixture.hpp"

#include "test-docks-fixture.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <atomic>
#include <cmath>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <media/media-remux.h>
#include <util/config-file.h>

using namespace remuxtest;

namespace {

// Runs remux jobs from start to end on real recordings and compares what ffprobe reads from source
// and result. Tests of the worker queue its job on a second thread, while tests of the dialog
// press its buttons and read row states from its model. Results and progress travel back as queued
// signals, so they arrive only while the test thread handles events, which is what WaitFor does.
// Each test has its own scratch folder, and the names left in it show whether a job cleaned up
// after itself.
class RemuxJobsTest : public testing::Test {
protected:
	void SetUp() override
	{
		// A skip, like a failed assertion, in SetUp keeps the test body from running.
		if (!HaveFFmpeg())
			GTEST_SKIP() << "ffmpeg and ffprobe are needed";
		ASSERT_TRUE(dir.isValid());
	}

	QString Path(const QString &name) const { return dir.path() + "/" + name; }

	/* Checks that `target` is an MP4 holding what `source` holds, for as long. */
	void ExpectSameMedia(const QString &source, const QString &target)
	{
		// The assertions here end only this helper; the calling test goes on after a failure.
		Probe in = ProbeFile(source);
		Probe out = ProbeFile(target);
		ASSERT_TRUE(in.ok) << source.toStdString();
		ASSERT_TRUE(out.ok) << target.toStdString();
		// ffprobe names the whole container family, "mov,mp4,m4a,3gp,3g2,mj2", so a .mov result
		// passes this check too.
		EXPECT_TRUE(out.format.contains("mp4")) << out.format.toStdString();
		// Containers may order their streams differently, so the codec names are compared sorted.
		// A lost or doubled stream still shows.
		QStringList inCodecs = in.codecs, outCodecs = out.codecs;
		inCodecs.sort();
		outCodecs.sort();
		EXPECT_EQ(outCodecs, inCodecs) << target.toStdString();
		// Containers round and pad durations differently; 0.15 seconds is four and a half frames
		// at the recordings' 30 frames a second.
		EXPECT_NEAR(out.duration, in.duration, 0.15) << target.toStdString();
	}

	QTemporaryDir dir;
};

/* A worker on its own thread, as the dialog runs it. */
struct ThreadedWorker {
	ThreadedWorker()
	{
		// The worker has no parent, because Qt refuses to move an object with a parent to another
		// thread. The thread's finished signal deletes it instead.
		worker = new RemuxWorker();
		worker->moveToThread(&thread);
		QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
		// The receiver lives in the test's thread, so Qt queues these calls there and the two
		// lists are touched by one thread only.
		QObject::connect(worker, &RemuxWorker::updateProgress, &receiver,
				 [this](float percent) { progress.append(percent); });
		QObject::connect(worker, &RemuxWorker::remuxFinished, &receiver,
				 [this](bool success) { results.append(success); });
		thread.start();
	}
	~ThreadedWorker()
	{
		// A job under way ends before the thread sees the quit. The wait has to come before the
		// members go, as destroying a running QThread aborts the program.
		thread.quit();
		thread.wait();
	}

	/* Runs one job and waits for its result. */
	bool Remux(const QString &source, const QString &target)
	{
		// The worker serves several jobs, so a new result is known by the list growing, not by its
		// being filled.
		int before = int(results.size());
		// Set before the job is queued and while none is running, so that a job does not start
		// from the last report of the one before.
		worker->lastReported = 0.0f;
		// A queued call runs in the worker's own thread and carries copies of both paths.
		QMetaObject::invokeMethod(worker, "remux", Qt::QueuedConnection, Q_ARG(QString, source),
					  Q_ARG(QString, target));
		// An ASSERT cannot stand in a function that returns a value, so a timeout is noted here
		// and the size check below keeps last() off an empty list.
		EXPECT_TRUE(WaitFor([&] { return results.size() > before; }));
		return results.size() > before && results.last();
	}

	QThread thread;
	RemuxWorker *worker;
	QObject receiver;
	QList<float> progress;
	QList<bool> results;
};

TEST_F(RemuxJobsTest, EachRecordingFormatBecomesAnEqualMp4WithProgress)
{
	ThreadedWorker worker;
	for (const char *ext : {"mkv", "flv", "ts", "mov"}) {
		SCOPED_TRACE(ext);
		QString source = Path(QString("rec.") + ext);
		ASSERT_TRUE(MakeRecording(source, 2.0));
		// The source's extension is part of the result's name, which keeps the four results apart.
		QString target = Path(QString("out-") + ext + ".mp4");

		// Without this the 100 that ended the previous format would come before this format's
		// first report, and the rising check would fail.
		worker.progress.clear();
		ASSERT_TRUE(worker.Remux(source, target));
		ExpectSameMedia(source, target);

		/* Progress rises to 100 in steps of at least a tenth of a percent. */
		ASSERT_FALSE(worker.progress.isEmpty());
		EXPECT_FLOAT_EQ(worker.progress.last(), 100.0f);
		for (int i = 1; i < worker.progress.size(); i++) {
			EXPECT_GE(worker.progress[i], worker.progress[i - 1]);
			EXPECT_GE(std::fabs(worker.progress[i] - worker.progress[i - 1]), 0.1f);
		}
		EXPECT_FALSE(worker.worker->working);
	}
	/* Only sources and results: no temporary file is left behind. */
	EXPECT_EQ(FilesIn(dir.path()).size(), 8);
}

TEST_F(RemuxJobsTest, BadInputFailsWithoutProgressOrFile)
{
	ThreadedWorker worker;
	// The first job has a file that exists but holds no media, the second a path with no file at
	// all. Each must report failure exactly once.
	QString bad = Path("notes.mkv");
	QFile file(bad);
	ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	file.write("this is no recording\n");
	file.close();

	EXPECT_FALSE(worker.Remux(bad, Path("notes.mp4")));
	EXPECT_FALSE(worker.Remux(Path("absent.mkv"), Path("absent.mp4")));
	EXPECT_EQ(worker.results, (QList<bool>{false, false}));
	EXPECT_TRUE(worker.progress.isEmpty());
	EXPECT_EQ(FilesIn(dir.path()), QStringList{"notes.mkv"});
}

TEST_F(RemuxJobsTest, CancelledJobFailsAndLeavesNoPartialFile)
{
	QString source = Path("long.mkv");
	// Twenty seconds at a larger size give the job plenty left to write when it is stopped.
	ASSERT_TRUE(MakeRecording(source, 20.0, "640x360"));
	/* An older file under the target's name survives a cancelled overwrite. */
	QString target = Path("long.mp4");
	QFile old(target);
	ASSERT_TRUE(old.open(QIODevice::WriteOnly));
	old.write("older file");
	old.close();

	ThreadedWorker worker;
	/* Holding the progress lock parks the job at its first report, so the stop lands mid-job. */
	std::atomic<bool> locked = false, cancelled = false;
	std::thread stopper([&]() {
		// The lock is held until the lambda returns, after the flag is down, so the job comes out
		// of its first report already stopped.
		QMutexLocker lock(&worker.worker->progressMutex);
		locked = true;
		while (!worker.worker->working)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		worker.worker->working = false;
		cancelled = true;
	});
	// The job may be queued only once the lock is taken; otherwise it could get past its first
	// report before the stop.
	while (!locked)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	int before = int(worker.results.size());
	QMetaObject::invokeMethod(worker.worker, "remux", Qt::QueuedConnection, Q_ARG(QString, source),
				  Q_ARG(QString, target));
	ASSERT_TRUE(WaitFor([&] { return worker.results.size() > before; }));
	stopper.join();

	EXPECT_TRUE(cancelled);
	// A cancelled job still sends its result, as a failure, so whoever waits for it is not left
	// hanging.
	EXPECT_FALSE(worker.results.last());
	EXPECT_FALSE(worker.worker->working);
	EXPECT_EQ(FilesIn(dir.path()), (QStringList{"long.mkv", "long.mp4"}));
	ASSERT_TRUE(old.open(QIODevice::ReadOnly));
	// The unchanged content shows that the job does not write into the target itself before it has
	// succeeded.
	EXPECT_EQ(old.readAll(), "older file");
}

/* Every name in `dir`, hidden ones included, sorted. */
QStringList NamesIn(const QString &dir)
{
	// FilesIn leaves out names with a leading dot, folders and special files; here ".remux.part"
	// and the folder have to show up as well.
	return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/* A child process that runs `work` and then waits to be killed. */
pid_t Child(const std::function<void()> &work)
{
	pid_t pid = fork();
	if (pid == 0) {
		// The endless wait keeps whatever the work opened or locked in place until the parent
		// kills the child.
		work();
		for (;;)
			pause();
	}
	return pid;
}

void Kill(pid_t pid)
{
	// SIGKILL cannot be caught, so no cleanup code runs in the child. Once waitpid returns, the
	// child is gone and its file locks are released.
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}

TEST_F(RemuxJobsTest, KilledRemuxLeavesNothingAfterTheNextRunOrStart)
{
	QString source = Path("long.mkv");
	ASSERT_TRUE(MakeRecording(source, 20.0, "640x360"));
	const QString target = Path("long.mp4");

	/* A remux killed half way, as a crash or kill -9 of the studio leaves it. */
	pid_t killed = Child([&]() {
		// The child calls the media library directly, since the parent's other threads do not
		// exist after a fork.
		media_remux_job_t *job = nullptr;
		if (media_remux_job_create(&job, source.toUtf8().constData(), target.toUtf8().constData()))
			media_remux_job_process(
				job,
				[](void *, float) {
					// Two milliseconds at each progress call slow the job down, so the parent can
					// catch it with the file half written. Returning true lets it go on.
					usleep(2000);
					return true;
				},
				nullptr);
		// _exit skips the exit handlers and static destructors that the child inherited from the
		// test program.
		_exit(0);
	});
	ASSERT_GT(killed, 0);
	const QString leftover = Path("long.mp4.remux.part");
	// A new QFileInfo in each round reads the size afresh; a kept one could go on returning its
	// cached value.
	ASSERT_TRUE(WaitFor([&] { return QFileInfo(leftover).size() > 0; }, 20000));
	Kill(killed);
	ASSERT_TRUE(QFileInfo::exists(leftover));

	/* Files of other names stay, and so does the file of a remux still running in another studio. */
	const QStringList others = {"download.mp4.part", "long.mp4.part", "notes.remux.txt",
				    "x.remux.3a.part",   ".remux.part",   "long.mkv"};
	// The names come close to a leftover's: one lacks "remux", one has "3a" where a number could
	// stand, one has nothing before ".remux". The real source long.mkv is in the list too and must
	// not be overwritten, hence the check for existing files.
	for (const QString &name : others) {
		QFile file(Path(name));
		if (!file.exists()) {
			ASSERT_TRUE(file.open(QIODevice::WriteOnly));
			file.write("not a leftover");
		}
	}
	// A folder and a symbolic link also carry names that end like a leftover's. Both must stay,
	// and so must the file the link points to.
	ASSERT_TRUE(QDir(dir.path()).mkdir("folder.remux.part"));
	const QString elsewhere = Path("folder.remux.part/kept.txt");
	QFile kept(elsewhere);
	ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
	kept.close();
	ASSERT_TRUE(QFile::link(elsewhere, Path("link.mp4.remux.part")));
	// The pipe tells the parent when the child holds its lock. Without it the next remux could
	// look at the file before it is locked.
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const QByteArray running = Path("running.mp4.remux.2.part").toUtf8();
	pid_t holder = Child([&]() {
		int fd = open(running.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		// The lock lasts as long as the child's descriptor is open, which here means until the
		// child is killed.
		flock(fd, LOCK_EX);
		(void)!write(ready[1], "x", 1);
	});
	ASSERT_GT(holder, 0);
	char byte;
	// Blocks until the child has written its byte, and so until the lock is held.
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);
	close(ready[1]);

	// The killed job's long.mp4.remux.part is missing from this list and long.mp4 is new; the
	// locked running.mp4.remux.2.part is still there.
	const QStringList expected = {
		".remux.part", "download.mp4.part", "folder.remux.part", "link.mp4.remux.part",      "long.mkv",
		"long.mp4",    "long.mp4.part",     "notes.remux.txt",   "running.mp4.remux.2.part", "x.remux.3a.part"};
	/* The next remux beside them takes its own leftover away before it starts. */
	ThreadedWorker worker;
	ASSERT_TRUE(worker.Remux(source, target));
	ExpectSameMedia(source, target);
	EXPECT_EQ(NamesIn(dir.path()), expected);
	EXPECT_TRUE(QFileInfo::exists(elsewhere));

	/* The studio's start sweeps the profile's recording folders; the other studio has gone meanwhile. */
	Kill(holder);
	config_t *profile = nullptr;
	ASSERT_EQ(config_open_string(&profile, ""), CONFIG_SUCCESS);
	// Three settings give two folders: the second is the first with a slash at its end and counts
	// once, while the third is the folder inside.
	config_set_string(profile, "SimpleOutput", "FilePath", dir.path().toUtf8().constData());
	config_set_string(profile, "AdvOut", "RecFilePath", (dir.path() + "/").toUtf8().constData());
	config_set_string(profile, "AdvOut", "FFFilePath", Path("folder.remux.part").toUtf8().constData());
	const QStringList folders = ZOZRemux::RecordingFolders(profile);
	config_close(profile);
	EXPECT_EQ(folders, (QStringList{dir.path(), Path("folder.remux.part")}));
	// With its holder dead the running file is no longer locked, so it is the one file removed.
	// The folder, the link and the near names stay.
	EXPECT_EQ(ZOZRemux::RemoveLeftovers(folders), 1u);
	QStringList left = expected;
	left.removeAll("running.mp4.remux.2.part");
	EXPECT_EQ(NamesIn(dir.path()), left);
}

// Adds short ways to the dialog's buttons, row states and queue; the scratch folder and the media
// check come from the base fixture.
class RemuxDialogTest : public RemuxJobsTest {
protected:
	QPushButton *Button(ZOZRemux &dialog, QDialogButtonBox::StandardButton which)
	{
		return dialog.form()->buttonBox->button(which);
	}
	int State(ZOZRemux &dialog, int row)
	{
		return dialog.model()->data(dialog.model()->index(row, RemuxStateColumn), RemuxStateRole).toInt();
	}
	void Add(ZOZRemux &dialog, const QStringList &paths)
	{
		RemuxQueueModel *model = dialog.model();
		// The last row is the empty insertion row as long as no run is on, so the paths are
		// appended behind the entries already queued.
		model->setData(model->index(model->rowCount() - 1, RemuxSourceColumn), paths, RemuxPathListRole);
	}
};

TEST_F(RemuxDialogTest, QueueOfSeveralRunsInOrderAndReportsTheFailure)
{
	QStringList sources;
	for (const char *name : {"a.mkv", "b.flv", "c.ts", "d.mov"}) {
		sources << Path(name);
		ASSERT_TRUE(MakeRecording(sources.last(), 1.5));
	}
	// The file exists, so its row is queued like the others and fails only when the worker gets to
	// it.
	QFile bad(Path("e.mkv"));
	ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
	bad.write("garbage");
	bad.close();

	ZOZRemux dialog(dir.path().toUtf8().constData(), nullptr, false);
	dialog.show();
	EXPECT_FALSE(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
	EXPECT_FALSE(Button(dialog, QDialogButtonBox::Reset)->isEnabled());
	EXPECT_FALSE(Button(dialog, QDialogButtonBox::RestoreDefaults)->isEnabled());

	Add(dialog, sources);
	Add(dialog, {Path("e.mkv")});
	EXPECT_TRUE(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
	EXPECT_TRUE(Button(dialog, QDialogButtonBox::RestoreDefaults)->isEnabled());
	EXPECT_FALSE(Button(dialog, QDialogButtonBox::Reset)->isEnabled());

	// The highest value is kept because the bar is hidden again by the time the test can look. It
	// counts tenths of a percent, so 100 percent is 1000.
	int maxProgress = 0;
	QObject::connect(dialog.form()->progressBar, &QProgressBar::valueChanged,
			 [&](int value) { maxProgress = std::max(maxProgress, value); });
	dockstest::BoxRecorder boxes;
	Button(dialog, QDialogButtonBox::Ok)->click();
	EXPECT_TRUE(dialog.form()->progressBar->isVisible());
	EXPECT_EQ(Button(dialog, QDialogButtonBox::Ok)->text(), TranslateQStr("Remux.Stop"));
	// The box comes once, after the last job, so waiting for it waits for the whole run.
	ASSERT_TRUE(WaitFor([&] { return boxes.asked > 0; }));

	EXPECT_EQ(boxes.texts, QStringList{TranslateQStr("Remux.FinishedError")});
	for (int row = 0; row < 4; row++)
		EXPECT_EQ(State(dialog, row), Succeeded) << row;
	EXPECT_EQ(State(dialog, 4), Failed);
	EXPECT_EQ(maxProgress, 1000);
	EXPECT_FALSE(dialog.form()->progressBar->isVisible());
	EXPECT_EQ(Button(dialog, QDialogButtonBox::Ok)->text(), TranslateQStr("Remux.Remux"));
	EXPECT_TRUE(Button(dialog, QDialogButtonBox::Reset)->isEnabled());
	// Five entries and the insertion row, which is back after the run.
	EXPECT_EQ(dialog.model()->rowCount(), 6);

	// A .mov source stays a .mov and gets "remuxed" in its name, as the plain name would be the
	// source itself.
	const QStringList targets{"a.mp4", "b.mp4", "c.mp4", "d.remuxed.mov"};
	for (int i = 0; i < 4; i++)
		ExpectSameMedia(sources[i], Path(targets[i]));
	EXPECT_FALSE(QFile::exists(Path("e.mp4")));

	/* Clearing the finished ones leaves the failed one. */
	Button(dialog, QDialogButtonBox::Reset)->click();
	EXPECT_EQ(dialog.model()->entryList().size(), 1);
	EXPECT_EQ(State(dialog, 0), Failed);
}

TEST_F(RemuxDialogTest, RecordingsThatDoNotExistAreReportedNotCountedAsRemuxed)
{
	ASSERT_TRUE(MakeRecording(Path("here.mkv"), 1.0));
	const QString gone = Path("gone.mkv");
	const QString list = TranslateQStr("Remux.SourcesMissing") + "\n\n" + gone;
	struct Case {
		const char *name;
		QStringList sources;
		QString text;
		QMessageBox::Icon icon;
		QStringList files;
	} cases[] = {
		{"only a missing one", {gone}, list, QMessageBox::Warning, {"here.mkv"}},
		{"a missing one beside one that exists",
		 {Path("here.mkv"), gone},
		 TranslateQStr("Remux.Finished") + "\n\n" + list,
		 QMessageBox::Warning,
		 {"here.mkv", "here.mp4"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A result left by an earlier case would bring up the question about overwriting.
		QFile::remove(Path("here.mp4"));
		ZOZRemux dialog(dir.path().toUtf8().constData(), nullptr, false);
		Add(dialog, c.sources);
		// The missing recording is last in both lists: row 0 in the first case, row 1 in the
		// second.
		EXPECT_EQ(State(dialog, int(c.sources.size()) - 1), SourceMissing);
		dockstest::BoxRecorder boxes;
		Button(dialog, QDialogButtonBox::Ok)->click();
		ASSERT_TRUE(WaitFor([&] { return boxes.asked > 0; }));
		EXPECT_EQ(boxes.texts, QStringList{c.text});
		EXPECT_EQ(boxes.icons, QList<QMessageBox::Icon>{c.icon});
		EXPECT_EQ(FilesIn(dir.path()), c.files);
	}
}

TEST_F(RemuxDialogTest, ExistingTargetsAreListedAndNoKeepsEverything)
{
	ASSERT_TRUE(MakeRecording(Path("a.mkv"), 1.0));
	ASSERT_TRUE(MakeRecording(Path("b.mkv"), 1.0));
	for (const char *name : {"a.mp4", "b.mp4"}) {
		QFile file(Path(name));
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	}

	ZOZRemux dialog(dir.path().toUtf8().constData(), nullptr, false);
	Add(dialog, {Path("a.mkv"), Path("b.mkv")});
	// The answerer has to be there before the click, because the question is asked and answered
	// before click() returns.
	dockstest::BoxAnswerer boxes(QStringLiteral("No"), true);
	Button(dialog, QDialogButtonBox::Ok)->click();
	ASSERT_EQ(boxes.asked, 1);
	// The dialog lists canonical paths, which differ from the scratch folder's own path when that
	// leads through a symbolic link.
	const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
	EXPECT_EQ(boxes.texts[0],
		  TranslateQStr("Remux.FileExists") + "\n\n" + canonical + "/a.mp4\n" + canonical + "/b.mp4\n");
	EXPECT_FALSE(dialog.model()->isProcessing());
	EXPECT_EQ(State(dialog, 0), Ready);
	EXPECT_EQ(State(dialog, 1), Ready);
	// The placeholder was created empty, so a size of 0 shows that no job wrote to it.
	EXPECT_EQ(QFileInfo(Path("a.mp4")).size(), 0);
}

TEST_F(RemuxDialogTest, StopWithYesFailsOnlyTheRunningJob)
{
	ASSERT_TRUE(MakeRecording(Path("long.mkv"), 30.0, "640x360"));
	ASSERT_TRUE(MakeRecording(Path("b.flv"), 1.0));
	ASSERT_TRUE(MakeRecording(Path("c.ts"), 1.0));

	/* The first recording arrives through a pipe, half now and the rest after the stop, so the job is surely
	 * under way when it is stopped. */
	QFile whole(Path("long.mkv"));
	ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
	const QByteArray data = whole.readAll();
	const QString live = Path("live.mkv");
	ASSERT_EQ(mkfifo(live.toUtf8().constData(), 0600), 0);
	/* The stopped job closes its end of the pipe before the feeder is done. */
	signal(SIGPIPE, SIG_IGN);
	std::atomic<bool> stopped = false;
	std::thread feeder([&]() {
		// Opening a pipe for writing blocks until the job opens it for reading, so nothing is fed
		// before the job has begun.
		int fd = open(live.toUtf8().constData(), O_WRONLY);
		if (fd < 0)
			return;
		auto put = [fd](const char *bytes, qsizetype size) {
			while (size > 0) {
				// A write may take fewer bytes than it was given, so the rest is offered again. It
				// fails once the stopped job has closed its end, and the feeder gives up.
				ssize_t done = write(fd, bytes, size_t(size));
				if (done <= 0)
					return;
				bytes += done;
				size -= done;
			}
		};
		put(data.constData(), data.size() / 2);
		while (!stopped)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// The length is a difference, so an odd byte is kept: 5 bytes go as 2 and then 3.
		put(data.constData() + data.size() / 2, data.size() - data.size() / 2);
		close(fd);
	});

	ZOZRemux dialog(dir.path().toUtf8().constData(), nullptr, false);
	dialog.show();
	Add(dialog, {live, Path("b.flv"), Path("c.ts")});
	Button(dialog, QDialogButtonBox::Ok)->click();
	RemuxWorker *worker = dialog.remuxWorker();
	ASSERT_TRUE(WaitFor([&] { return worker->working.load(); }));

	/* Closing the window asks; Yes hides it and the run goes on. */
	dockstest::BoxAnswerer boxes(QStringLiteral("Yes"), true);
	dialog.close();
	// Set only after the question was answered. Until then the job waits for the second half and
	// cannot finish; afterwards the data lets it move on and notice the stop.
	stopped = true;
	EXPECT_EQ(boxes.asked, 1);
	EXPECT_FALSE(dialog.isVisible());

	// The next box is the closing report, which has an OK button and no Yes, so the answer changes
	// before events are handled again.
	boxes.AnswerWith(QStringLiteral("OK"));
	ASSERT_TRUE(WaitFor([&] { return boxes.asked > 1; }));
	feeder.join();
	EXPECT_EQ(boxes.texts.last(), TranslateQStr("Remux.FinishedError"));
	EXPECT_EQ(State(dialog, 0), Failed);
	EXPECT_EQ(State(dialog, 1), Succeeded);
	EXPECT_EQ(State(dialog, 2), Succeeded);
	// The pipe live.mkv is no regular file and so is not listed. A live.mp4 would be, so its
	// absence shows that the stopped job left nothing.
	EXPECT_EQ(FilesIn(dir.path()), (QStringList{"b.flv", "b.mp4", "c.mp4", "c.ts", "long.mkv"}));
}

TEST_F(RemuxDialogTest, AutomaticDialogRemuxesOneFileAndGoesAway)
{
	ASSERT_TRUE(MakeRecording(Path("rec.mkv"), 1.0));
	// The dialog deletes itself, so it is made on the heap, and the QPointer turns null when that
	// happens.
	QPointer<ZOZRemux> dialog = new ZOZRemux(dir.path().toUtf8().constData(), nullptr, true);
	// An empty target starts no job, so the dialog is still there for the second call.
	dialog->startAutoRemux(Path("rec.mkv"), QString());
	EXPECT_FALSE(dialog->form()->progressBar->isVisible());
	dialog->show();
	EXPECT_FALSE(dialog->form()->tableView->isVisible());

	dialog->startAutoRemux(Path("rec.mkv"), Path("rec.mp4"));
	EXPECT_TRUE(dialog->form()->progressBar->isVisible());
	/* It deletes itself after its job, with its thread. */
	ASSERT_TRUE(WaitFor([&] { return dialog.isNull(); }, 20000));
	ExpectSameMedia(Path("rec.mkv"), Path("rec.mp4"));
}

} // namespace
