/*
 * Takes gift donations from a queue and shows each as a timed row with its animation and clips. A
 * gift passes through addDonation, enqueue and showEffect, which counts it in `inPlay` and
 * requests the animation; onAnimationReady then fills a row and starts the clips. When the row's
 * timer fires, removeRow gives the place back and calls showEffect again, so finished gifts pull
 * in waiting ones. Downloads may answer within the request or much later, so the count is raised
 * first and the callbacks check that the window still exists.
 */
#include "tavix/items/EffectLWindow.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/effects/ClipPlayer.hpp"
#include "tavix/effects/EffectLabelWidget.hpp"
#include "tavix/widgets/PaintedAreaShape.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMovie>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Uses one fixed translation context, so the row class and the window share the same entries.
QString giftListText(const char *text)
{
	return QCoreApplication::translate("EffectLWindow", text);
}

// Plain text format matters because nicknames and gift names come from outside: a nick such as
// "<b>x</b>" is shown as typed, not read as rich text.
QLabel *giftListLabel(const char *name, const QString &style, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QLatin1String(name));
	label->setTextFormat(Qt::PlainText);
	label->setStyleSheet(style);
	return label;
}

} // namespace

// Builds the row with sample texts ("nick", "item", "123") that stand until the first setGift, and
// leaves the timer stopped.
GifEffectItem::GifEffectItem(QWidget *parent) : QWidget(parent)
{
	initEffectResources();
	setWindowTitle(QStringLiteral("Form"));
	resize(363, 46);
	setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	setMinimumSize(340, 46);
	setMaximumSize(500, 500);
	auto *row = new QHBoxLayout(this);
	row->setObjectName(QStringLiteral("horizontalLayout"));
	row->setSpacing(0);
	row->setContentsMargins(0, 0, 0, 0);

	auto *frame = new QFrame(this);
	frame->setObjectName(QStringLiteral("frame"));
	frame->setFrameShape(QFrame::NoFrame);
	// The radius is half of the row's 46 pixel height, which makes the ends round; the #frame
	// selector keeps the border off the child labels.
	frame->setStyleSheet(QStringLiteral("#frame { border-radius: 23px; border: 1px solid #333333; "
					    "background-color: rgba(0, 0, 0, 0.6); }"));
	auto *inner = new QHBoxLayout(frame);
	inner->setObjectName(QStringLiteral("horizontalLayout_3"));
	inner->setSpacing(10);
	inner->setContentsMargins(0, 0, 0, 0);
	auto *pictureBox = new QHBoxLayout;
	pictureBox->setObjectName(QStringLiteral("horizontalLayout_4"));
	pictureBox->setContentsMargins(2, 2, 2, 2);
	profile = new ProfileWidget(frame);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setFixedSize(40, 40);
	pictureBox->addWidget(profile);
	inner->addLayout(pictureBox);

	auto *texts = new QVBoxLayout;
	texts->setObjectName(QStringLiteral("verticalLayout"));
	texts->setSpacing(2);
	lbNick = giftListLabel(
		"lbNick",
		QStringLiteral("color: #FFFFFF; font-family: Pretendard; font-weight: 500; font-size: 15px; "
			       "letter-spacing: -0.02em; background: transparent;"),
		frame);
	lbNick->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	lbNick->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
	lbNick->setText(QStringLiteral("nick"));
	texts->addWidget(lbNick);
	auto *second = new QHBoxLayout;
	second->setObjectName(QStringLiteral("horizontalLayout_5"));
	auto *nameRow = new QHBoxLayout;
	nameRow->setObjectName(QStringLiteral("horizontalLayout_7"));
	nameRow->setSpacing(0);
	nameRow->setContentsMargins(0, 0, 0, 0);
	const QString yellow = QStringLiteral("color: rgb(255, 216, 0); font-family: Pretendard; font-weight: 500; "
					      "font-size: 14px; background: transparent;");
	lbName = giftListLabel(
		"lbName",
		QStringLiteral("color: white; font-family: Pretendard; font-weight: 700; font-size: 14px; "
			       "background: transparent;"),
		frame);
	lbName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	lbName->setText(QStringLiteral("item"));
	lbName2 = giftListLabel("lbName2", yellow, frame);
	lbName2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	lbName2->setText(giftListText("님에게"));
	nameRow->addWidget(lbName);
	nameRow->addWidget(lbName2);
	auto *pointRow = new QHBoxLayout;
	pointRow->setObjectName(QStringLiteral("horizontalLayout_6"));
	pointRow->setSpacing(0);
	pointRow->setContentsMargins(0, 0, 0, 0);
	auto *pointIcon = new QLabel(frame);
	pointIcon->setObjectName(QStringLiteral("label_2"));
	pointIcon->setFixedSize(12, 12);
	pointIcon->setScaledContents(true);
	pointIcon->setPixmap(QPixmap(QStringLiteral(":/tavix/point_ic.png")));
	lbPoint = giftListLabel("lbPoint", yellow, frame);
	lbPoint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	lbPoint->setText(giftListText("500개 후원"));
	pointRow->addWidget(pointIcon);
	pointRow->addWidget(lbPoint);
	second->addLayout(nameRow);
	second->addLayout(pointRow);
	texts->addLayout(second);
	inner->addLayout(texts);
	lbGif = new QLabel(frame);
	lbGif->setObjectName(QStringLiteral("lbGif"));
	lbGif->setFixedSize(46, 46);
	lbGif->setAlignment(Qt::AlignCenter);
	inner->addWidget(lbGif);
	row->addWidget(frame);

	frameCombo = new QFrame(this);
	frameCombo->setObjectName(QStringLiteral("frameCombo"));
	frameCombo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
	frameCombo->setFrameShape(QFrame::NoFrame);
	auto *badge = new QHBoxLayout(frameCombo);
	badge->setObjectName(QStringLiteral("horizontalLayout_2"));
	const QString big = QStringLiteral("color: white; font-family: Pretendard; font-weight: 700; font-size: 18px;");
	QLabel *x = giftListLabel("label", big, frameCombo);
	x->setText(QStringLiteral("X"));
	lbCombo = giftListLabel("lbCombo", big, frameCombo);
	lbCombo->setText(QStringLiteral("123"));
	badge->addWidget(x);
	badge->addWidget(lbCombo);
	row->addWidget(frameCombo);

	// Single shot, so a row reports the end of its time once per start and not at every interval.
	displayTimer.setSingleShot(true);
	connect(&displayTimer, &QTimer::timeout, this, &GifEffectItem::timeOut);
}

// The movie has no parent, so the row must dispose of it. Deferred deletion keeps it alive while
// lbGif, which is destroyed after this body, still refers to it.
GifEffectItem::~GifEffectItem()
{
	if (animation)
		animation->deleteLater();
}

// Also called on a row already on screen when another gift with the same key arrives, so each
// optional part is set in both directions, shown or hidden.
void GifEffectItem::setGift(const QString &pictureUrl, const QString &nick, const QString &recipient,
			    const QString &giftName, const QString &animationPath, int count, int combo, int displayMs)
{
	setStyleSheet(QStringLiteral("background: transparent;"));
	frameCombo->setStyleSheet(QStringLiteral("background: transparent;"));
	profile->Init(pictureUrl);
	lbNick->setText(nick);
	// lbName2 holds the suffix that follows a recipient's name, so it is hidden when the gift's
	// name stands there instead.
	if (liveNamesRecipient()) {
		lbName->setText(firstCharacters(recipient, 8));
		lbName2->show();
	} else {
		lbName->setText(firstCharacters(giftName, 6));
		lbName2->hide();
	}
	lbPoint->setText(giftListText("%1개 후원").arg(QString::number(count)));
	// A combo of 0 or less hides the badge; 1 already shows "X 1".
	if (combo < 1) {
		frameCombo->hide();
	} else {
		frameCombo->show();
		lbCombo->setText(giftListText("%1").arg(QString::number(combo)));
	}
	lbGif->setStyleSheet(QStringLiteral("border-radius: 23px; background: rgba(0, 0, 0, 0.6);"));

	// The empty format leaves it to Qt to detect the type from the file's content.
	auto *movie = new QMovie(animationPath, QByteArray());
	// On a reused row the label still holds the previous movie here, so that one is deleted later,
	// after setMovie has replaced it.
	if (animation)
		animation->deleteLater();
	animation = movie;
	movie->setScaledSize(lbGif->size());
	lbGif->setMovie(movie);
	movie->start();

	// The full time counts from the latest gift: a row started with 5000 ms that gets another such
	// gift after 3000 ms stays 8000 ms in all.
	displayTimer.stop();
	displayTimer.start(displayMs);
}

void GifEffectItem::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	if (animation)
		animation->setScaledSize(lbGif->size());
}

EffectLWindow::EffectLWindow(QWidget *parent, DownloadAssetManager *assets)
    : QDialog(parent), downloader(assets ? assets : DownloadAssetManager::instance())
{
	setWindowTitle(QStringLiteral("Dialog"));
	resize(1085, 976);
	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout"));
	grid->setSpacing(0);
	grid->setContentsMargins(2, 2, 2, 2);
	// The two expanding spacers take the room above and to the right of the scroll area, which
	// pushes it into the bottom left corner.
	grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
	grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
	scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
	scrollArea->setMinimumSize(350, 250);
	scrollArea->setMaximumSize(510, 500);
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setWidgetResizable(true);
	auto *contents = new QWidget;
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	auto *outer = new QVBoxLayout(contents);
	outer->setObjectName(QStringLiteral("verticalLayout_2"));
	outer->setSpacing(0);
	outer->setContentsMargins(0, 0, 0, 0);
	list = new QVBoxLayout;
	list->setObjectName(QStringLiteral("verticalLayout"));
	list->setSpacing(10);
	// Only the left margin is changed; the other three keep the style's values.
	const QMargins m = list->contentsMargins();
	list->setContentsMargins(10, m.top(), m.right(), m.bottom());
	outer->addLayout(list);
	// Takes the spare height below the rows, so they stay packed together at the top of the
	// contents.
	outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	scrollArea->setWidget(contents);
	grid->addWidget(scrollArea, 1, 0);

	scrollArea->setAttribute(Qt::WA_TranslucentBackground);
	scrollArea->viewport()->setAutoFillBackground(false);
	contents->setAutoFillBackground(false);
	// Replaces the whole set of window flags, so it has to come before the input flag is added
	// below.
	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	setAutoFillBackground(false);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("background: transparent;"));
	setAttribute(Qt::WA_TransparentForMouseEvents);
	// The attribute above acts inside Qt; this flag asks the window system to pass input to
	// whatever lies beneath.
	setWindowFlag(Qt::WindowTransparentForInput);
	shape = new PaintedAreaShape(this);

	/* Each clip on a player and output of its own: both are heard. */
	sound = new ClipPlayer(this);
	voice = new ClipPlayer(this);
}

EffectLWindow::~EffectLWindow()
{
	sound->stop();
	voice->stop();
}

// Reads the layout and not rowsByKey, because the hash has no order. A row taken out of the layout
// is no longer listed, even while it waits for its deletion.
QList<GifEffectItem *> EffectLWindow::rows() const
{
	QList<GifEffectItem *> out;
	for (int i = 0; i < list->count(); ++i)
		if (auto *item = qobject_cast<GifEffectItem *>(list->itemAt(i)->widget()))
			out << item;
	return out;
}

// Changes visibility only: the queue, the row timers and the clips do not look at `airing`.
void EffectLWindow::setOnAir(bool on)
{
	airing = on;
	updateVisibility();
}

void EffectLWindow::placeOver(const QRect &area)
{
	if (geometry() != area)
		setGeometry(area);
}

QRegion EffectLWindow::paintedArea() const
{
	return isVisible() ? shape->region() : QRegion();
}

// Depends on rows(), so callers must change the layout first. setVisible is called only when the
// state differs.
void EffectLWindow::updateVisibility()
{
	const bool wanted = airing && !rows().isEmpty();
	if (wanted != isVisible())
		setVisible(wanted);
}

// Lowering the limit ends no running row: going from 3 to 1 with three in play only holds back new
// gifts until the count is below 1.
void EffectLWindow::setTextToSpeech(bool on)
{
	ttsMode = on;
	limit = on ? 1 : 3;
}

// A payload that yields no message, or one with another displayType, is dropped here and takes no
// place in the queue.
void EffectLWindow::addDonation(const QString &payload, const User &user, const UserChannel &channel)
{
	const QSharedPointer<ChatMessage> message = ChatMessage::fromDonation(payload, user, channel);
	if (!message || message->displayType != 1)
		return;
	enqueue(message);
}

// Reads the text-to-speech setting again for each gift, so a value given through setTextToSpeech
// lasts until the next gift is queued. Without streaming info it counts as off.
void EffectLWindow::enqueue(ChatMessagePtr message)
{
	pending.enqueue(std::move(message));
	const auto info = ServiceState::instance()->streamingInfo;
	setTextToSpeech(info && info->is_tts == QLatin1String("Y"));
	if (inPlay < limit)
		showEffect();
}

// Starts at most one gift per call. Further ones follow because onAnimationReady and removeRow
// call it again, until the queue is empty or the limit is reached.
void EffectLWindow::showEffect()
{
	if (pending.isEmpty()) {
		inPlay = 0;
		return;
	}
	if (inPlay >= limit)
		return;
	/* Counted before the request: a cached file answers inside it. */
	++inPlay;
	ChatMessagePtr message = pending.dequeue();
	// The download may outlive the window, hence the guarded pointer; the captured message stays
	// alive through its shared pointer.
	QPointer<EffectLWindow> self(this);
	downloader->request(message->effectUrl, PlainAsset, [self, message](QString path) {
		if (self)
			self->onAnimationReady(message, path);
	});
}

// showEffect sets the count to 0 on an empty queue, so a row may time out when it is already 0.
// Without the floor it would become -1 and let one gift too many start.
void EffectLWindow::releaseOne()
{
	inPlay = qMax(0, inPlay - 1);
}

void EffectLWindow::onAnimationReady(ChatMessagePtr message, const QString &path)
{
	if (path.isEmpty()) {
		/* No row will time out for this gift, so its place is given back now. */
		releaseOne();
		showEffect();
		return;
	}
	// Gifts with the same key share one row. The hash holds guarded pointers, so a deleted row
	// reads as null and a new one is made.
	GifEffectItem *item = rowsByKey.value(message->giftKey);
	if (!item) {
		item = new GifEffectItem(this);
		item->key = message->giftKey;
		connect(item, &GifEffectItem::timeOut, this, [this, item] { removeRow(item); });
		rowsByKey.insert(message->giftKey, item);
		shape->watch(item);
	}
	// The longer of the two times wins: with the default minimum of 5000, a gift of 3000 ms gets
	// 5000 and one of 8000 ms keeps 8000.
	const int displayMs = message->durationMs > minimumDisplayMs ? message->durationMs : minimumDisplayMs;
	const bool ghost = message->ghost;
	item->setGift(ghost ? message->ghostProfileUrl : message->profileUrl,
		      ghost ? message->ghostNick : message->nick, message->recipientName, message->giftName, path,
		      message->giftCount, message->comboCount, displayMs);
	// Moves a reused row to the end of the list; for a new row the removal does nothing.
	list->removeWidget(item);
	list->addWidget(item);
	item->show();
	// Must follow addWidget, since the first row in the layout is what lets the window appear.
	updateVisibility();
	shape->schedule();

	// The newest gift takes over both players: an earlier clip is cut even if this gift has none
	// of its own.
	sound->stop();
	if (!message->soundUrl.isEmpty())
		playClip(sound, message->soundUrl);
	voice->stop();
	if (ttsMode && !message->voiceUrl.isEmpty())
		playClip(voice, message->voiceUrl);
	showEffect();
}

QMediaPlayer *EffectLWindow::soundPlayer()
{
	return sound->player();
}

QMediaPlayer *EffectLWindow::voicePlayer()
{
	return voice->player();
}

// A failed download gives an empty path and leaves the player silent. Window and player are both
// guarded, as the answer may come after they are gone.
void EffectLWindow::playClip(ClipPlayer *player, const QString &address)
{
	QPointer<EffectLWindow> self(this);
	QPointer<ClipPlayer> clip(player);
	downloader->request(address, PlainAsset, [self, clip](QString path) {
		if (self && clip && !path.isEmpty())
			clip->play(path);
	});
}

// Ends a row whose time ran out. It leaves the layout before updateVisibility runs, so removing
// the last row also hides the window.
void EffectLWindow::removeRow(GifEffectItem *item)
{
	list->removeWidget(item);
	// Removes the entry only if it still points to this row, so a newer row under the same key
	// stays reachable.
	if (rowsByKey.value(item->key) == item)
		rowsByKey.remove(item->key);
	item->hide();
	// Deletion is deferred because this runs inside the row's own timeOut signal.
	item->deleteLater();
	updateVisibility();
	sound->stop();
	voice->stop();
	// The place must be free before showEffect: with a limit of 1 and one gift in play, the next
	// would otherwise be turned away.
	releaseOne();
	showEffect();
}
