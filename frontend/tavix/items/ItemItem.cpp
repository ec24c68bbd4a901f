/*
 * Shows one item as a card and counts down the time its running application has left. Init reads
 * the item's record from the service state, fills the labels, chooses between the use and buy
 * buttons, and requests the item's applications. The reply adds the running ones to the shared
 * activeItems list and starts a one-second timer on the latest end time; each tick redraws the
 * overlay or, once the time is up, removes the item's ended entries from that list. Button presses
 * only emit signals for the owner to act on. A card must be retired before it is discarded, so
 * that neither ticks nor late replies touch the shared state.
 */
#include "tavix/items/ItemItem.hpp"
#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used to parse end dates both when a reply arrives and when ended entries are removed. The
// pattern carries no time zone, so the dates are read as local time, like the current time they
// are compared with.
const QString dateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

ItemImageWidget::ItemImageWidget(QWidget *parent) : QWidget(parent)
{
	initItemResources();
	auto *stack = new QStackedLayout(this);
	// StackAll keeps all the stacked widgets visible together; the default mode would show just
	// the current one.
	stack->setStackingMode(QStackedLayout::StackAll);
	stack->setContentsMargins(0, 0, 0, 0);
	setContentsMargins(0, 0, 0, 0);
	auto *frameImage = new QFrame(this);
	frameImage->setObjectName(QStringLiteral("frameImage"));
	frameImage->setFixedSize(60, 60);
	auto *imageColumn = new QVBoxLayout(frameImage);
	imageColumn->setSpacing(0);
	imageColumn->setContentsMargins(5, 5, 5, 5);
	lbImage = plainLabel(frameImage, "lbImage");
	lbImage->setFixedSize(50, 50);
	lbImage->setScaledContents(true);
	imageColumn->addWidget(lbImage);
	lbEnd = plainLabel(this, "lbEnd", QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
	lbEnd->setFixedSize(60, 60);
	lbEnd->setAlignment(Qt::AlignCenter);
	lbEnd->setWordWrap(true);
	lbState = plainLabel(this, "lbState", QStringLiteral("background: transparent;"));
	lbState->setFixedSize(32, 18);
	lbState->setScaledContents(true);
	stack->addWidget(frameImage);
	stack->addWidget(lbEnd);
	stack->addWidget(lbState);
	// The current widget is the one raised to the front, which keeps the badge on top.
	stack->setCurrentWidget(lbState);
}

void ItemImageWidget::Init(const QString &url)
{
	// The request can outlive this widget, hence the guarded pointer to the label.
	QPointer<QLabel> label(lbImage);
	DownloadAssetManager::instance()->request(url, PlainAsset, [label](QString path) {
		if (label)
			label->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
	});
}

// Both labels are visible from construction on, so a card has to call this with false before it
// has anything to show.
void ItemImageWidget::setApplied(bool applied)
{
	lbEnd->setVisible(applied);
	lbState->setVisible(applied);
	if (applied)
		lbState->setPixmap(QPixmap(QStringLiteral(":/tavix/item_used_vozo.png")));
}

ItemItem::ItemItem(QWidget *parent) : QWidget(parent)
{
	initItemResources();
	setWindowTitle(QStringLiteral("Form"));
	resize(672, 92);
	auto *outer = new QHBoxLayout(this);
	outer->setSpacing(0);
	outer->setContentsMargins(0, 0, 0, 0);
	frame3 = new QFrame(this);
	frame3->setObjectName(QStringLiteral("frame_3"));
	frame3->setFrameShape(QFrame::Box);
	frame3->setFrameShadow(QFrame::Raised);
	outer->addWidget(frame3);
	auto *row = new QHBoxLayout(frame3);

	auto *frameImage = new QFrame(frame3);
	frameImage->setObjectName(QStringLiteral("frameImage"));
	frameImage->setFixedSize(60, 60);
	auto *imageColumn = new QVBoxLayout(frameImage);
	imageColumn->setSpacing(0);
	imageColumn->setContentsMargins(0, 0, 0, 0);
	image = new ItemImageWidget(frameImage);
	imageColumn->addWidget(image);
	row->addWidget(frameImage);

	auto *column = new QVBoxLayout();
	column->setSpacing(4);
	column->setContentsMargins(0, 0, 10, 0);
	lbDesc = plainLabel(frame3, "lbDesc", itemFont(500, 14));
	lbDesc->setWordWrap(true);
	lbDesc->setText(QStringLiteral("desc"));
	column->addWidget(lbDesc);
	auto *nameRow = new QHBoxLayout();
	lbName = plainLabel(frame3, "lbName", itemFont(500, 11));
	lbName->setText(QStringLiteral("name"));
	auto *star = plainLabel(frame3, "label");
	star->setFixedSize(16, 16);
	star->setScaledContents(true);
	star->setPixmap(QPixmap(QStringLiteral(":/tavix/point_ic.png")));
	lbPrice = plainLabel(frame3, "lbPrice", itemFont(500, 10, "rgb(112, 112, 112)"));
	lbPrice->setText(QStringLiteral("price"));
	nameRow->addWidget(lbName);
	nameRow->addWidget(star);
	nameRow->addWidget(lbPrice);
	nameRow->addStretch();
	column->addLayout(nameRow);
	auto *countRow = new QHBoxLayout();
	lbCount = plainLabel(frame3, "lbCount", itemFont(700, 11, "rgb(235, 80, 62)"));
	lbCount->setText(itemTr("0개"));
	auto *held = plainLabel(frame3, "label_2", itemFont(700, 11));
	held->setText(itemTr("보유중"));
	countRow->addWidget(lbCount);
	countRow->addWidget(held);
	countRow->addStretch();
	column->addLayout(countRow);
	row->addLayout(column);
	row->addStretch();

	btnUse = new QPushButton(itemTr("사용하기"), frame3);
	btnUse->setObjectName(QStringLiteral("btnUse"));
	btnBuy = new QPushButton(itemTr("구매하기"), frame3);
	btnBuy->setObjectName(QStringLiteral("btnBuy"));
	for (QPushButton *button : {btnUse, btnBuy}) {
		button->setFixedHeight(60);
		button->setMinimumWidth(60);
		button->setStyleSheet(itemFont(500, 14));
		row->addWidget(button, 0, Qt::AlignVCenter);
	}

	// The frame's enter and leave events are watched from here to draw the hover border without a
	// QFrame subclass.
	frame3->installEventFilter(this);
	connect(btnBuy, &QPushButton::clicked, this, &ItemItem::onBuyClicked);
	connect(btnUse, &QPushButton::clicked, this, &ItemItem::on_pushButtonClicked_Use);
	// The timer is only configured here; Init's reply handler starts it once a running application
	// is known.
	timer.setInterval(1000);
	connect(&timer, &QTimer::timeout, this, &ItemItem::updateRemainingTime);
}

// Whole units only, rounded down: 3725 seconds give 01:02:05, 86399 give 23:59:59, and from 86400
// on the figure is in days, so 172799 still reads as 1 day.
QString ItemItem::remainingText(qint64 seconds)
{
	/* The heading and the figure are looked up apart: a looked-up key never holds a line break. */
	if (seconds < 86400)
		return itemTr("남은시간") + QLatin1Char('\n') +
		       QStringLiteral("%1:%2:%3")
			       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
			       .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
			       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
	return itemTr("남은기간") + QLatin1Char('\n') + itemTr("%1일").arg(seconds / 86400);
}

// An unset end time means nothing is running and gives 0; an end already past is clamped to 0
// rather than returned as negative.
qint64 ItemItem::remainingSeconds() const
{
	if (!endsAt.isValid())
		return 0;
	return std::max<qint64>(0, QDateTime::currentDateTime().secsTo(endsAt));
}

// The buttons and overlay are reset first, so an item without a record is left with no button to
// press and sends no request.
void ItemItem::Init(int item_sn)
{
	itemNumber = item_sn;
	const QSharedPointer<ItemInfo> record = ServiceState::instance()->itemInfoByType(item_sn);
	btnBuy->hide();
	btnUse->hide();
	image->setApplied(false);
	image->lbEnd->clear();
	if (!record)
		return;
	lbDesc->setText(record->item_description);
	lbName->setText(record->item_nm);
	lbPrice->setText(formatNumber(record->star_price));
	lbCount->setText(itemTr("%1개").arg(formatNumber(record->hold_cnt)));
	image->Init(record->mobile_file_url);
	// Just one button shows: use while at least one is held, otherwise buy.
	if (record->hold_cnt > 0)
		btnUse->show();
	else
		btnBuy->show();

	REQ::ITEM::ItemUserApplyReq request;
	request.item_sn = record->item_sn;
	request.use_yn = QStringLiteral("Y");
	QPointer<ItemItem> self(this);
	ApiClient::instance()->item_user_apply(
		request,
		[self](const RES::ITEM::ItemUserApplyRes &reply) {
			// A retired card still exists until its deferred deletion runs, so the pointer check
			// alone would let a late reply add entries to activeItems after the list was cleared.
			if (!self || self->retired)
				return;
			const QDateTime now = QDateTime::currentDateTime();
			QDateTime latest;
			for (const QSharedPointer<ItemUseEnd> &entry : reply.item_user_apply) {
				if (!entry)
					continue;
				const QDateTime end = QDateTime::fromString(entry->apply_end_date, dateFormat);
				// Entries with an unreadable date or an end that is not in the future are skipped.
				// With ends 10 minutes ago, in 5 minutes and in 2 hours, the last two become
				// active and the countdown takes the 2 hours.
				if (!end.isValid() || now.secsTo(end) <= 0)
					continue;
				ServiceState::instance()->activeItems.append(copyRecord(*entry));
				/* The overlay runs until the latest running application ends, whatever the reply's
				 * order. */
				if (!latest.isValid() || end > latest)
					latest = end;
			}
			if (!latest.isValid()) {
				self->image->setApplied(false);
				self->image->lbEnd->clear();
				return;
			}
			self->endsAt = latest;
			self->image->setApplied(true);
			// The overlay appears without text, because the timer's first tick comes a second
			// after it starts.
			self->image->lbEnd->clear();
			self->timer.start();
		},
		[self](const QString &) {
			if (!self || self->retired)
				return;
			// A failed request is treated like having no running application; the record's texts
			// and the chosen button stay.
			self->image->setApplied(false);
			self->image->lbEnd->clear();
		});
}

// Stopping the timer ends the ticks, while the flag stops replies still on their way. Nothing in
// the class clears the flag, so a retired card cannot be brought back by Init.
void ItemItem::retire()
{
	retired = true;
	timer.stop();
}

void ItemItem::updateRemainingTime()
{
	if (retired)
		return;
	// The remaining time is taken from the clock at each tick instead of being decremented, so
	// delayed or skipped ticks cause no drift.
	const qint64 remaining = endsAt.isValid() ? QDateTime::currentDateTime().secsTo(endsAt) : 0;
	if (remaining <= 0) {
		/* Every application of this item has ended by now: none of them counts as active any more. */
		auto &active = ServiceState::instance()->activeItems;
		const QDateTime now = QDateTime::currentDateTime();
		// Other items' entries stay, even ended ones, since each card clears only its own number.
		// A date that cannot be parsed makes secsTo return 0 and so counts as ended.
		active.erase(std::remove_if(active.begin(), active.end(),
					    [this, &now](const QSharedPointer<ItemUseEnd> &entry) {
						    return entry && entry->item_sn == itemNumber &&
							   now.secsTo(QDateTime::fromString(entry->apply_end_date,
											    dateFormat)) <= 0;
					    }),
			     active.end());
		image->setApplied(false);
		timer.stop();
		// Clearing the end time makes remainingSeconds report 0 until a later reply sets a new
		// one.
		endsAt = QDateTime();
		return;
	}
	image->lbEnd->setText(remainingText(remaining));
}

void ItemItem::on_pushButtonClicked_Use()
{
	// The record is looked up at the press rather than kept from Init, so the signal carries the
	// current product number; if the record is gone, nothing is emitted.
	const QSharedPointer<ItemInfo> record = ServiceState::instance()->itemInfoByType(itemNumber);
	if (record)
		emit useItemTriggered(record->item_sn, record->item_product_sn, record->item_group_cd);
}

void ItemItem::onBuyClicked()
{
	const QSharedPointer<ItemInfo> record = ServiceState::instance()->itemInfoByType(itemNumber);
	if (record)
		emit purchaseItemTriggered(record->item_group_cd);
}

bool ItemItem::eventFilter(QObject *watched, QEvent *event)
{
	// The style sheets select the frame by its object name, so the border does not spread to the
	// child widgets. Renaming the frame would silently end the hover effect.
	if (watched == frame3) {
		if (event->type() == QEvent::Enter)
			frame3->setStyleSheet(
				QStringLiteral("#frame_3{\nborder-radius: 4px;\nborder: 2px solid #F66233;\n"
					       "background: transparent;\n}\n"));
		else if (event->type() == QEvent::Leave)
			frame3->setStyleSheet(
				QStringLiteral("#frame_3{\nborder: none;\nbackground: transparent;\n}\n"));
	}
	// The base implementation returns false, which lets the frame go on to handle the event
	// itself.
	return QObject::eventFilter(watched, event);
}
