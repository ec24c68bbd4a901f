/*
 * Fetches files over the network into place on disk and shows their progress. Both windows feed
 * the arriving reply to a StreamedBody, and the manager's finished signal then commits the scratch
 * file or drops it. The order is begin, take for the arrivals, then finish or drop; a window has
 * one body, so it runs one request at a time. The list window comes back to start after each file
 * until none is left, while the installer window fetches a single file, compares its digest if it
 * was given one and enables its run button.
 */
#include "DownloadWindows.hpp"
#include "tavix/widgets/ScreenFit.hpp"
#include "ProgramUpdate.hpp"

#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

StreamedBody::StreamedBody() = default;

/* A file still being written is discarded with its scratch file. */
StreamedBody::~StreamedBody() = default;

// Each body starts afresh: an earlier one is dropped and the refusal flag cleared, so that
// tooLarge speaks of the current body only.
bool StreamedBody::begin(const QString &path, qint64 maxBytes)
{
	drop();
	cap = maxBytes;
	written = 0;
	refused = false;
	file = std::make_unique<QSaveFile>(path);
	if (!file->open(QIODevice::WriteOnly)) {
		file.reset();
		return false;
	}
	return true;
}

bool StreamedBody::take(QNetworkReply *reply)
{
	// After a refusal or a drop there is no file, and late arrivals are turned away here.
	if (!file)
		return false;
	const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
	// The smaller limit holds: with a cap of 1000 and a declared length of 300, byte 301 refuses
	// the body. Without a declared length only the cap counts.
	const qint64 bound = declared.isValid() ? std::min(cap, declared.toLongLong()) : cap;
	const auto refuse = [this, reply]() {
		// The flag has to be set before the abort, because abort makes the reply emit finished and
		// the finished slots look at tooLarge first.
		refused = true;
		drop();
		reply->abort();
		return false;
	};
	if (declared.isValid() && declared.toLongLong() > cap)
		return refuse();
	char buffer[64 * 1024];
	// Draining the reply makes room in its limited buffer; bytes left unread would hold the
	// transfer back.
	while (reply->bytesAvailable() > 0) {
		const qint64 n = reply->read(buffer, sizeof buffer);
		if (n <= 0)
			break;
		// Tested before the write, so the scratch file never grows past the bound: with 900 bytes
		// written and a bound of 1000, a piece of 101 is refused whole.
		if (written + n > bound)
			return refuse();
		// A failed write leaves the refusal flag unset, so the windows report a failed transfer
		// and not an overlong one.
		if (file->write(buffer, n) != n) {
			drop();
			reply->abort();
			return false;
		}
		written += n;
	}
	return true;
}

// The last bytes can come together with the end of the reply, so they are taken before the commit.
// The commit puts the scratch file in the target's place and fails if an earlier write did; no
// file is held afterwards in either case.
bool StreamedBody::finish(QNetworkReply *reply)
{
	if (!take(reply) || !file)
		return false;
	const bool committed = file->commit();
	file.reset();
	return committed;
}

void StreamedBody::drop()
{
	if (file) {
		// Cancelling makes the QSaveFile discard its scratch file and leave an existing target as
		// it was. The refusal flag stays as it is, since take sets it just before it drops the
		// body.
		file->cancelWriting();
		file.reset();
	}
}

/* Reads the body as it arrives, so that the reply holds no more than its small buffer of it. */
static void StreamInto(StreamedBody &body, QNetworkReply *reply)
{
	reply->setReadBufferSize(StreamedBody::replyBufferBytes);
	// The result of take is not needed here: on failure it has already aborted the reply, and the
	// finished slot reports that. The body is held by reference and must outlive the reply's
	// connections.
	QObject::connect(reply, &QNetworkReply::readyRead, reply, [&body, reply]() { body.take(reply); });
}

ManualDownloadWindow::ManualDownloadWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName("ManualDownloadWindow");
	resize(320, 240);
	KeepInsideScreen(this);
	setWindowTitle(TranslateQStr("Download"));
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName("verticalLayout_2");
	auto *top = new QHBoxLayout();
	top->setObjectName("horizontalLayout_2");
	currentName = new QLabel(this);
	currentName->setObjectName("label_curfilename");
	currentName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	step = new QLabel(QStringLiteral("0/0"), this);
	step->setObjectName("label_downstep");
	step->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	top->addWidget(currentName);
	top->addWidget(step);
	layout->addLayout(top);
	auto *middle = new QHBoxLayout();
	middle->setObjectName("horizontalLayout");
	progress = new QProgressBar(this);
	progress->setObjectName("progressBar");
	progress->setValue(0);
	progress->setAlignment(Qt::AlignCenter);
	middle->addWidget(progress);
	layout->addLayout(middle);
	table = new QTableWidget(0, 2, this);
	table->setObjectName("tableWidget");
	table->setEditTriggers(QAbstractItemView::NoEditTriggers);
	table->setHorizontalHeaderLabels({TranslateQStr("Name"), TranslateQStr("State")});
	table->horizontalHeader()->hide();
	table->verticalHeader()->hide();
	// Hidden, but still the place where setState records how far each file has come.
	table->hide();
	layout->addWidget(table);

	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	new FrameLess(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

	network = new QNetworkAccessManager(this);
	// One manager serves the whole list, so this single connection covers the end of every
	// request.
	connect(network, &QNetworkAccessManager::finished, this, &ManualDownloadWindow::finishedSlot);
}

/* A reply still running reports nothing and writes into no body once its window is going. */
static void DropReplies(QNetworkAccessManager *&network)
{
	for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
		reply->disconnect();
	network->disconnect();
	// Deleted by hand from the windows' destructors, while their StreamedBody still exists. Left
	// to Qt's clean-up of child objects, the manager and its replies would go only after the
	// window's members.
	delete network;
	network = nullptr;
}

ManualDownloadWindow::~ManualDownloadWindow()
{
	DropReplies(network);
}

void ManualDownloadWindow::setDownloadList(const QList<DownloadItem> &items)
{
	table->setRowCount(int(items.size()));
	entries.clear();
	for (int row = 0; row < items.size(); row++) {
		table->setItem(row, 0, new QTableWidgetItem(items[row].filePath));
		table->setItem(row, 1, new QTableWidgetItem(TranslateQStr("Wait")));
		// The row number is also the map key, so the files are fetched in list order.
		entries.insert(row, Entry{row, items[row], false});
	}
	table->resizeColumnsToContents();
	adjustSize();
	// The timer fires only once an event loop runs, so a caller that goes on to exec has its
	// dialog open before start can accept or reject it. An empty list is accepted at that point.
	QTimer::singleShot(100, this, &ManualDownloadWindow::start);
}

void ManualDownloadWindow::setState(int row, const char *key)
{
	if (QTableWidgetItem *item = table->item(row, 1))
		item->setText(TranslateQStr(key));
}

// Ends the whole run; files still waiting are not fetched. The row is marked before currentRow is
// cleared, because the mark needs it.
void ManualDownloadWindow::fail()
{
	if (currentRow >= 0)
		setState(currentRow, "Fail");
	currentRow = -1;
	emit downloadfailed();
	reject();
}

// Runs once per file and once more at the end: it takes the first entry that is not done, and
// accepts the dialog when there is none.
void ManualDownloadWindow::start()
{
	auto next = std::find_if(entries.begin(), entries.end(), [](const Entry &e) { return !e.done; });
	if (next == entries.end()) {
		accept();
		return;
	}
	started++;
	currentRow = next->row;
	table->setCurrentCell(currentRow, 0);
	const DownloadItem &item = next->item;
	address = item.baseUrl + item.filePath;
	currentName->setText(item.filePath);
	step->setText(QStringLiteral("%1/%2").arg(started).arg(entries.size()));
	setState(currentRow, "DownloadWindowState.Down");

	/* The file name comes from the address's path alone; one that names no file is a failed download. */
	const QString name = ProgramUpdate::safeFileName(QUrl(address));
	if (name.isEmpty() || !QDir().mkpath(item.saveDir)) {
		blog(LOG_WARNING, "download: no place to save %s", address.toUtf8().constData());
		fail();
		return;
	}
	// Only the last part of filePath counts for the saved name:
	// /additional_install_files/updater.zip lands directly in saveDir as updater.zip.
	savePath = QDir(item.saveDir).filePath(name);
	if (!body.begin(savePath, item.maxBytes)) {
		blog(LOG_WARNING, "download: cannot write %s", savePath.toUtf8().constData());
		fail();
		return;
	}
	progress->setRange(0, 100);
	progress->setValue(0);
	QNetworkReply *reply = network->get(QNetworkRequest(QUrl(address)));
	connect(reply, &QNetworkReply::downloadProgress, this, &ManualDownloadWindow::progressbar);
	StreamInto(body, reply);
}

// With 512 of 2048 bytes the bar shows 25. Qt gives a total of -1 when the length is unknown, and
// the bar then stays where it is.
void ManualDownloadWindow::progressbar(qint64 bytesReceived, qint64 bytesTotal)
{
	if (bytesTotal > 0)
		progress->setValue(int(bytesReceived * 100 / bytesTotal));
}

void ManualDownloadWindow::finishedSlot(QNetworkReply *reply)
{
	reply->deleteLater();
	// Looked at before the network error, because a refused body was aborted and would otherwise
	// be reported as a cancelled transfer.
	if (body.tooLarge()) {
		blog(LOG_WARNING, "download of %s refused: longer than %lld bytes", address.toUtf8().constData(),
		     static_cast<long long>(entries.value(currentRow).item.maxBytes));
		tooLarge = true;
		fail();
		return;
	}
	// Qt also reports HTTP statuses from 400 up as errors, so a server's error page is not saved
	// as the file.
	if (reply->error() != QNetworkReply::NoError) {
		body.drop();
		blog(LOG_WARNING, "download of %s failed: %s", address.toUtf8().constData(),
		     reply->errorString().toUtf8().constData());
		// Recorded before fail closes the dialog, since the caller asks for the cause once exec
		// has returned.
		untrustedCertificate = reply->error() == QNetworkReply::SslHandshakeFailedError;
		fail();
		return;
	}
	if (currentRow < 0) {
		body.drop();
		return;
	}
	Entry &entry = entries[currentRow];
	if (!body.finish(reply)) {
		blog(LOG_WARNING, "download: cannot write %s", savePath.toUtf8().constData());
		fail();
		return;
	}
	if (entry.item.unzip) {
		setState(currentRow, "DownloadWindowState.Unzip");
		// The archive stays in the folder after unpacking, where ProgramUpdate::updaterAuthentic
		// compares its digest.
		ProgramUpdate::extractZip(savePath, entry.item.saveDir);
	}
	setState(currentRow, "Complete");
	entry.done = true;
	currentRow = -1;
	// The next file starts from the event loop and not from inside this reply's finished signal.
	QTimer::singleShot(100, this, &ManualDownloadWindow::start);
}

// The digest is lower-cased because fileSha256 returns lower-case hex and the comparison is exact.
// The download starts by timer, which gives the owner time to connect to the signals first.
VersionUpdateWindow::VersionUpdateWindow(QWidget *parent, const QString &url_, const QString &saveDir,
					 const QString &digest_)
    : QDialog(parent), url(url_), digest(digest_.toLower())
{
	setObjectName("VersionUpdateWindow");
	resize(563, 69);
	KeepInsideScreen(this);
	setWindowTitle(TranslateQStr("다운로드"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName("verticalLayout");
	progress = new QProgressBar(this);
	progress->setObjectName("progressBar");
	progress->setAlignment(Qt::AlignCenter);
	progress->setRange(0, 100);
	progress->setValue(0);
	layout->addWidget(progress);
	auto *row = new QHBoxLayout();
	row->setObjectName("horizontalLayout");
	row->setContentsMargins(0, 0, 0, 0);
	runButton = new QPushButton(TranslateQStr("실행"), this);
	runButton->setObjectName("pushButton");
	runButton->setMaximumWidth(60);
	runButton->setEnabled(false);
	row->addStretch();
	row->addWidget(runButton);
	layout->addLayout(row);

	const QString name = ProgramUpdate::safeFileName(QUrl(url));
	// Without a usable name savePath stays empty, which start reports as a failure once receivers
	// can be connected.
	if (!name.isEmpty()) {
		const QString folder = saveDir.isEmpty() ? QDir::currentPath() + QStringLiteral("/temp") : saveDir;
		savePath = QDir(folder).filePath(name);
	}
	network = new QNetworkAccessManager(this);
	connect(network, &QNetworkAccessManager::finished, this, &VersionUpdateWindow::finishedSlot);
	// The path is read at the click, and the button is enabled only after savePath has become the
	// absolute path of a finished file.
	connect(runButton, &QPushButton::clicked, this, [this]() { emit downloadcompleted(savePath); });
	QTimer::singleShot(100, this, &VersionUpdateWindow::start);
}

VersionUpdateWindow::~VersionUpdateWindow()
{
	DropReplies(network);
}

void VersionUpdateWindow::start()
{
	if (savePath.isEmpty()) {
		blog(LOG_WARNING, "installer: the address names no file");
		emit downloadfailed();
		return;
	}
	if (!QDir().mkpath(QFileInfo(savePath).absolutePath()) || !body.begin(savePath, maxProgramDownloadBytes)) {
		blog(LOG_WARNING, "installer: cannot write %s", savePath.toUtf8().constData());
		emit downloadfailed();
		return;
	}
	QNetworkReply *reply = network->get(QNetworkRequest(QUrl(url)));
	connect(reply, &QNetworkReply::downloadProgress, this, &VersionUpdateWindow::progressbar);
	StreamInto(body, reply);
}

// Each failure emits downloadfailed and leaves the run button disabled; the window itself stays
// open for its owner to close.
void VersionUpdateWindow::finishedSlot(QNetworkReply *reply)
{
	reply->deleteLater();
	if (body.tooLarge()) {
		blog(LOG_WARNING, "installer download refused: longer than its declared length or %lld bytes",
		     static_cast<long long>(maxProgramDownloadBytes));
		emit downloadfailed();
		return;
	}
	if (reply->error() != QNetworkReply::NoError) {
		body.drop();
		blog(LOG_WARNING, "installer download failed: %s", reply->errorString().toUtf8().constData());
		emit downloadfailed();
		return;
	}
	if (!body.finish(reply)) {
		blog(LOG_WARNING, "installer: cannot write %s", savePath.toUtf8().constData());
		emit downloadfailed();
		return;
	}
	/* A file that does not match a known digest is never kept; without one, whoever opens it checks it first. */
	if (!digest.isEmpty() && ProgramUpdate::fileSha256(savePath) != digest) {
		// An unreadable file ends here too: its digest is empty and cannot equal the one asked
		// for.
		blog(LOG_WARNING, "installer: %s does not match its digest", savePath.toUtf8().constData());
		QFile::remove(savePath);
		emit downloadfailed();
		return;
	}
	// Made absolute so that a later change of the working directory cannot alter which file the
	// button hands on.
	savePath = QFileInfo(savePath).absoluteFilePath();
	// Set by hand, as the bar has not moved if no length was declared.
	progress->setValue(100);
	runButton->setEnabled(true);
}

void VersionUpdateWindow::progressbar(qint64 bytesReceived, qint64 bytesTotal)
{
	if (bytesTotal > 0)
		progress->setValue(int(bytesReceived * 100 / bytesTotal));
}
