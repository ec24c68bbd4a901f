/*
 * Lays out one recording as a row of date, thumbnail, texts and buttons, and starts its download.
 * The labels are public and hold sample text until they are set from outside; setRecord stores
 * only the recording and the live's key. A click on the download button asks the service for the
 * play address, and the reply passes that address to DownloadRecordManager.
 */
#include "tavix/items/RecordWidget.hpp"

#include "tavix/items/DownloadRecordManager.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace;
// inside the anonymous one below it would refer to a different symbol.
static void initStoredLivesQrc()
{
	Q_INIT_RESOURCE(storedlives);
}

namespace {

QLabel *namedLabel(QWidget *parent, const char *name, const QString &text)
{
	auto *label = new QLabel(text, parent);
	label->setObjectName(QString::fromLatin1(name));
	/* Titles come from the service: shown as they are, never as markup. */
	label->setTextFormat(Qt::PlainText);
	return label;
}

QPushButton *iconButton(QWidget *parent, const char *name, const char *icon)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setFixedSize(24, 24);
	button->setStyleSheet(QStringLiteral("background: transparent;"));
	button->setIcon(QIcon(QString::fromLatin1(icon)));
	button->setIconSize(QSize(24, 24));
	return button;
}

} // namespace

RecordWidget::RecordWidget(QWidget *parent) : QWidget(parent)
{
	// The static's initialiser runs once, on the first row made, ahead of the icons loaded further
	// down. The comma expression only supplies a value to store.
	static const bool resources = (initStoredLivesQrc(), true);
	(void)resources;
	setObjectName(QStringLiteral("RecordWidget"));
	setWindowTitle(QStringLiteral("Form"));
	resize(440, 152);
	auto *outer = new QVBoxLayout(this);
	lbDate = namedLabel(this, "lbDate", QStringLiteral("2023.07.21"));
	outer->addWidget(lbDate);
	auto *blackLine = new QFrame(this);
	blackLine->setFrameShape(QFrame::HLine);
	blackLine->setStyleSheet(QStringLiteral("color: black;"));
	outer->addWidget(blackLine);

	auto *file = new QHBoxLayout();
	lbThumb = namedLabel(this, "lbThumb", QString());
	lbThumb->setFixedSize(70, 70);
	// Stretches the picture to the full 70 by 70 square whatever its proportions, so a thumbnail
	// that is not square appears distorted unless it is cropped beforehand.
	lbThumb->setScaledContents(true);
	file->addWidget(lbThumb);
	auto *texts = new QVBoxLayout();
	lbTitle = namedLabel(this, "lbTitle", QStringLiteral("라이브 제목임 20자로 들어가는데요?"));
	lbDuration = namedLabel(this, "lbDuration", QStringLiteral("1시간"));
	lbTime = namedLabel(this, "lbTime", QStringLiteral("오후 5:00:10"));
	auto *expireRow = new QHBoxLayout();
	expireRow->addWidget(namedLabel(this, "label", QStringLiteral("다운로드 기간")));
	lbExpire = namedLabel(this, "lbExpire", QStringLiteral("2025.05.16"));
	expireRow->addWidget(lbExpire);
	texts->addWidget(lbTitle);
	texts->addWidget(lbDuration);
	texts->addWidget(lbTime);
	texts->addLayout(expireRow);
	// The stretch gives the texts all spare width and so keeps the buttons at the right edge.
	file->addLayout(texts, 1);
	btnDown = iconButton(this, "btnDown", ":/tavix/record_1.png");
	btnStop = iconButton(this, "btnStop", ":/tavix/record_2.png");
	btnComplete = iconButton(this, "btnComplete", ":/tavix/record_4.png");
	btnSub = iconButton(this, "btnSub", ":/tavix/expand_less.png");
	for (QPushButton *button : {btnDown, btnStop, btnComplete, btnSub})
		file->addWidget(button);
	outer->addLayout(file);
	auto *lightLine = new QFrame(this);
	lightLine->setFrameShape(QFrame::HLine);
	lightLine->setStyleSheet(QStringLiteral("color: #595959;"));
	outer->addWidget(lightLine);
	verticalLayout_Items = new QVBoxLayout();
	verticalLayout_Items->setObjectName(QStringLiteral("verticalLayout_Items"));
	outer->addLayout(verticalLayout_Items);

	connect(btnDown, &QPushButton::clicked, this, &RecordWidget::startDownload);
	connect(btnStop, &QPushButton::clicked, this, [] {});
	connect(btnComplete, &QPushButton::clicked, this, [] {});
}

// Takes effect from the next click: a request already under way goes on with the keys it was sent
// with. A null recording makes the download button do nothing.
void RecordWidget::setRecord(QSharedPointer<RecordInfo> newRecord, qint64 newVodKey)
{
	record = std::move(newRecord);
	vodKey = newVodKey;
}

void RecordWidget::startDownload()
{
	if (!record || requesting)
		return;
	requesting = true;
	// Both keys are copied into the callback, so the reply is still matched to the right recording
	// after setRecord has changed the row or the row is gone.
	const qint64 live = vodKey;
	const qint64 recordKey = record->record_key;
	QPointer<RecordWidget> self(this);
	ApiClient::instance()->vod_play_url(
		REQ::STREAM::VodPlayUrlReq(), live, recordKey,
		[self, live, recordKey](const RES::STREAM::VodPlayUrlRes &reply) {
			if (self)
				self->requesting = false;
			// Deliberately not tied to the row's existence: the download starts even if the window
			// has been closed meanwhile. The second argument joins the keys, so live 12 with
			// recording 345 gives "12_345".
			DownloadRecordManager::instance()->download(reply.url,
								    QStringLiteral("%1_%2").arg(live).arg(recordKey));
		},
		[self](const QString &) {
			// A failure only frees the row for another click; no message is shown here.
			if (self)
				self->requesting = false;
		});
}
