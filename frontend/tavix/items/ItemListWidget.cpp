/*
 * Lists the host's items as cards and carries out their use. Init discards the old cards, clears
 * the shared item lists and requests the items for a mode; the reply stores each record and builds
 * a card, whose signals come back here. A use press passes through useItemAfter, which applies the
 * rules for that item and collects any push texts, and then sendUse sends the request and
 * useCompleted reports the result. Buying, closing and refreshing are left to the owner through
 * signals. Windows run here with exec keep the event loop going, so the page itself may be
 * destroyed before they return.
 */
#include "tavix/items/ItemListWidget.hpp"
#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/items/ItemItem.hpp"
#include "tavix/items/ItemLoadNotice.hpp"
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/items/ItemViewPlusWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// These values are compared with the item numbers sent by the service, so they cannot be
// renumbered here. ViewerBoost is the same number as boostItem in the common header.
enum ItemNumber { ListUpBasic = 1, ListUpAd = 2, ListUpPremium = 3, ViewerBoost = 4, DirectPush = 6 };

constexpr Qt::WindowFlags dialogFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

} // namespace

ItemListWidget::ItemListWidget(QWidget *parent) : QWidget(parent)
{
	initItemResources();
	// Closing the page deletes it, which is why the callbacks below hold guarded pointers to it.
	setAttribute(Qt::WA_DeleteOnClose);
	setWindowTitle(QStringLiteral("Form"));
	resize(433, 373);
	auto *column = new QVBoxLayout(this);
	column->setContentsMargins(0, 0, 0, 0);

	auto *header = new QHBoxLayout();
	auto *title = plainLabel(this, "label_25", itemFont(700, 16));
	title->setText(itemTr("아이템 목록"));
	auto *closeButton = new QPushButton(this);
	closeButton->setObjectName(QStringLiteral("pushButton_7"));
	closeButton->setCursor(Qt::PointingHandCursor);
	closeButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
	closeButton->setIcon(QIcon(QStringLiteral(":/tavix/svg/window_ic_close.svg")));
	closeButton->setIconSize(QSize(24, 24));
	header->addWidget(title, 0, Qt::AlignLeft);
	header->addStretch();
	header->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
	column->addLayout(header);

	auto *scroll = new QScrollArea(this);
	scroll->setObjectName(QStringLiteral("scrollArea"));
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	auto *contents = new QWidget(scroll);
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	gridLayout = new QGridLayout(contents);
	gridLayout->setContentsMargins(9, 9, 9, 9);
	gridLayout->setAlignment(Qt::AlignTop);
	scroll->setWidget(contents);
	loadNotice = new ItemLoadNotice(itemTr("아이템 목록을 불러오지 못했습니다."), this);
	column->addWidget(loadNotice);
	column->addWidget(scroll, 1);
	column->addWidget(itemLine(this, "line"));

	auto *footer = new QHBoxLayout();
	auto *caption = plainLabel(this, "label_7", itemFont(500, 13));
	caption->setText(itemTr("보유허니"));
	auto *star = plainLabel(this, "label_6");
	star->setFixedSize(16, 16);
	star->setScaledContents(true);
	star->setPixmap(QPixmap(QStringLiteral(":/tavix/point_ic.png")));
	lbPoint = plainLabel(this, "lbPoint", itemFont(500, 13, "rgb(112, 112, 112)"));
	lbPoint->setText(QStringLiteral("0"));
	auto *shop = new QPushButton(itemTr("충전하기"), this);
	shop->setObjectName(QStringLiteral("pushButton"));
	shop->setFixedHeight(28);
	shop->setStyleSheet(itemFont(500, 14));
	footer->addWidget(caption);
	footer->addWidget(star);
	footer->addWidget(lbPoint);
	footer->addStretch();
	footer->addWidget(shop);
	column->addLayout(footer);

	// The button only asks the owner to close; the page does not close itself.
	connect(closeButton, &QPushButton::clicked, this, &ItemListWidget::closeTriggered);
	connect(shop, &QPushButton::clicked, this, &ItemListWidget::openWebShop);
	// The mode is read at the press, so a retry loads the latest mode requested.
	connect(loadNotice, &ItemLoadNotice::retryRequested, this, [this] { Init(liveMode); });
}

// Reloads the page from nothing. The old cards are retired before activeItems is cleared, so a
// late reply to one of them cannot put entries back into the emptied list.
void ItemListWidget::Init(const QString &vozoMode)
{
	liveMode = vozoMode;
	for (const QPointer<ItemItem> &card : cards) {
		if (!card)
			continue;
		/* The card goes later (it may be on the call stack), but from now on it touches nothing. */
		card->retire();
		// Deletion is deferred, so the card is taken out of the grid and hidden now; otherwise it
		// could still show beside its replacement.
		gridLayout->removeWidget(card);
		card->hide();
		card->deleteLater();
	}
	cards.clear();
	cardIndex.clear();
	ServiceState *state = ServiceState::instance();
	state->activeItems.clear();
	state->items.clear();
	lbPoint->setText(formatNumber(state->starCount));

	loadNotice->hide();
	/* Only the newest load may fill the page: an earlier reply arriving late is dropped. */
	const int current = ++generation;
	REQ::ITEM::HostVozoItemListReq request;
	request.vozo_mode = vozoMode;
	QPointer<ItemListWidget> self(this);
	ApiClient::instance()->host_live_item_list(
		request,
		[self, current](const RES::ITEM::HostVozoItemListRes &reply) {
			if (!self || self->generation != current)
				return;
			ServiceState *state = ServiceState::instance();
			for (const QSharedPointer<ItemInfo> &item : reply.host_vozo_item_list) {
				if (!item)
					continue;
				// The record has to be stored before the card's Init runs, because Init asks the
				// service state for it by number and leaves the card without a button when there
				// is none.
				state->items.append(copyRecord(*item));
				auto *card = new ItemItem(self);
				connect(card, &ItemItem::purchaseItemTriggered, self.data(),
					&ItemListWidget::on_purchaseItemTriggered);
				connect(card, &ItemItem::useItemTriggered, self.data(),
					&ItemListWidget::on_useItemTriggered);
				connect(card, &ItemItem::applyItemTriggered, self.data(),
					&ItemListWidget::on_applyItemTriggered);
				card->Init(item->item_sn);
				// The number of cards before appending is the next free row: the first card goes
				// to row 0, the second to row 1. Skipped null entries leave no gap.
				self->gridLayout->addWidget(card, int(self->cards.size()), 0);
				self->cards.append(card);
				self->cardIndex.insert(item->item_sn, card);
			}
		},
		[self, current](const QString &message) {
			if (self && self->generation == current)
				self->loadNotice->showFailure(message);
		});
}

void ItemListWidget::on_purchaseItemTriggered(const QString &item_group_cd)
{
	emit purchaseItemTriggered(item_group_cd);
}

// Uses are carried out only in the "after" mode; in another mode the press ends here.
void ItemListWidget::on_useItemTriggered(int item_sn, qint64, const QString &)
{
	if (liveMode == QLatin1String("after"))
		useItemAfter(item_sn);
}

void ItemListWidget::on_applyItemTriggered(qint64 item_sn, qint64, const QString &)
{
	applyItemAfter(int(item_sn));
}

void ItemListWidget::notice(const QString &itemName, const QString &reason)
{
	BTMessageBoxInfo info;
	info.title = itemName;
	info.reason = reason;
	info.okText = itemTr("닫기");
	BTMessageBox::showInformation(this, info);
}

// Decides by item number whether the use is allowed and what has to be asked first. Nothing is
// sent for an item without a card or a record, and a number outside the listed cases is ignored.
void ItemListWidget::useItemAfter(int item_sn)
{
	/* A use already under way: the press is ignored, so an item is never spent twice by one action. */
	if (usePending || !cardIndex.contains(item_sn))
		return;
	ServiceState *state = ServiceState::instance();
	// This shared pointer keeps the record alive while the windows below run, even if a reload
	// clears the item list meanwhile.
	const QSharedPointer<ItemInfo> record = state->itemInfoByType(item_sn);
	if (!record)
		return;
	const QString name = record->item_nm;
	QPointer<ItemListWidget> self(this);
	// The callback keeps its own copy of the name and a guarded page pointer, so it can still be
	// called after the page is gone.
	const Done done = [self, name](bool accepted) {
		if (self)
			self->useCompleted(name, accepted);
	};
	const QString noticeA =
		itemTr("비공개 라이브는 %1 아이템을 적용할 수 없습니다. 라이브 설정에서 라이브 형태를 변경 후 "
		       "다시 적용해 주세요.")
			.arg(name);
	const QString noticeB =
		itemTr("리스트업 Premium이 적용된 라이브는 리스트업 Basic / AD를 적용할 수 없습니다. 리스트업 "
		       "Premium 유효시간 종료 후 적용하시거나, 라이브를 재시작하여 적용해 주세요.");

	// Runs the push editor and returns true only when it was accepted. A false result covers both
	// a cancel and the window having been destroyed along with the page; in the second case the
	// outputs are untouched.
	auto askPush = [this](QString *title, QString *content) {
		/* Guarded: the page (and with it the window) may go while the window runs. */
		QPointer<ItemListUpAdWindow> window = new ItemListUpAdWindow(this, QString(), QString());
		new FrameLess(window, dialogFlags);
		window->setModal(true);
		const int result = window->exec();
		if (!window)
			return false;
		*title = window->title;
		*content = window->content;
		// The window is a child of the page and would otherwise stay until the page goes, one more
		// for each use; its texts have to be copied out before this.
		delete window;
		return result == QDialog::Accepted;
	};

	switch (item_sn) {
	case ListUpBasic:
	case ListUpAd:
		// The order of the checks decides which notice appears: on a private live with Premium
		// running, the host sees only the private one.
		if (state->privateVozo) {
			notice(name, noticeA);
			return;
		}
		if (state->hasActiveItem(ListUpPremium)) {
			notice(name, noticeB);
			return;
		}
		if (item_sn == ListUpBasic) {
			listUpUse(item_sn, 1, QString(), QString(), done);
		} else {
			QString title, content;
			// The page is checked again after the editor's event loop, since the call that follows
			// uses its members.
			if (askPush(&title, &content) && self)
				listUpUse(item_sn, 2, title, content, done);
		}
		return;
	case ListUpPremium:
		if (state->privateVozo) {
			notice(name, noticeA);
			return;
		}
		// Premium is refused only while an earlier Premium runs; a running Basic or AD does not
		// hold it back.
		if (state->hasActiveItem(ListUpPremium)) {
			notice(name, itemTr("리스트업 Premium은 유효시간 내 다시 적용할 수 없습니다. %1 유효시간 종료 "
					    "후 다시 적용해 "
					    "주세요.")
					     .arg(name));
			return;
		}
		listUpUse(item_sn, 1, QString(), QString(), done);
		return;
	case ViewerBoost: {
		// Copied before the window runs, for the purchase signal sent after it closes.
		const QString groupCd = record->item_group_cd;
		QPointer<ItemViewPlusWindow> window = new ItemViewPlusWindow(this);
		window->Init(item_sn);
		window->setModal(true);
		const int result = window->exec();
		// If either is gone, the page was torn down during exec, and nothing more may be touched.
		if (!window || !self)
			return;
		const bool buy = window->buyRequested;
		delete window;
		// The boost window's result is all that is looked at here: accepted shows the toast and
		// asks for a refresh, a request to buy goes to the owner, and a plain close does nothing.
		// This path does not go through sendUse.
		if (result == QDialog::Accepted) {
			BTMessageBoxInfo info;
			info.reason = itemTr("%1 아이템을 사용하였습니다.").arg(name);
			BTMessageBox::showToast(this, info);
			emit reflashTriggered();
		} else if (buy) {
			emit purchaseItemTriggered(groupCd);
		}
		return;
	}
	case DirectPush: {
		QString title, content;
		if (askPush(&title, &content) && self)
			directPushUse(item_sn, title, content, done);
		return;
	}
	default:
		return;
	}
}

// Both list-up and direct push end in sendUse and differ in the two codes they pass. List-up sends
// 1 as the push type, with send type 1 when there are no texts and 2 when the host wrote them;
// direct push sends 2 for both.
void ItemListWidget::listUpUse(int item_sn, int pushSendType, const QString &title, const QString &content, Done done)
{
	sendUse(item_sn, 1, pushSendType, title, content, std::move(done));
}

void ItemListWidget::directPushUse(int item_sn, const QString &title, const QString &content, Done done)
{
	sendUse(item_sn, 2, 2, title, content, std::move(done));
}

void ItemListWidget::sendUse(int item_sn, int pushType, int pushSendType, const QString &title, const QString &content,
			     Done done)
{
	const ServiceState *state = ServiceState::instance();
	// The record is looked up afresh, because a reload may have taken place while the push editor
	// was open. If it is missing, the method returns before usePending is set, so later presses
	// are not blocked.
	const QSharedPointer<ItemInfo> record = state->itemInfoByType(item_sn);
	if (!record)
		return;
	REQ::ITEM::ItemUseProcReq request;
	request.mode = QStringLiteral("use");
	request.gift_mode = QStringLiteral("N");
	// Without a member record the user key is sent as 0.
	request.action_user_key = state->member ? state->member->user_key : 0;
	request.item_sn = record->item_sn;
	request.item_group_cd = record->item_group_cd;
	request.item_product_sn = record->item_product_sn;
	request.vod_key = state->vodKey;
	request.push_type_cd = pushType;
	request.push_send_type_cd = pushSendType;
	request.push_title = title;
	request.push_content = content;
	// Set just before sending and cleared by either handler; a path that left it set would make
	// the page ignore all later uses.
	usePending = true;
	QPointer<ItemListWidget> self(this);
	ApiClient::instance()->bt_item_use_proc(
		request,
		[self, done](const RES::ITEM::ItemUseProcRes &) {
			if (self)
				self->usePending = false;
			// Called even when the page is gone, which is harmless because the callback makes its
			// own check.
			done(true);
		},
		[self, done](const QString &message) {
			if (!self)
				return;
			self->usePending = false;
			BTMessageBoxInfo info;
			info.reason = message;
			// The service's message is shown here, so useCompleted adds no text of its own for a
			// refused use.
			BTMessageBox::showToast(self, info);
			done(false);
		});
}

void ItemListWidget::useCompleted(const QString &itemName, bool accepted)
{
	if (accepted) {
		BTMessageBoxInfo info;
		info.reason = itemTr("%1 아이템을 사용하였습니다.").arg(itemName);
		BTMessageBox::showToast(this, info);
	}
	// The refresh is requested after a refusal too, not just after a success.
	emit reflashTriggered();
}

void ItemListWidget::applyItemAfter(int item_sn)
{
	REQ::ITEM::ItemLogUseDetailListReq request;
	request.item_sn = item_sn;
	ApiClient::instance()->item_log_use_detail_list(
		request, [](const RES::ITEM::ItemLogUseDetailListRes &) {}, [](const QString &) {});
}

// Hands the shop's address to the desktop's default browser, then asks the owner to close the page
// whether or not a browser opened.
void ItemListWidget::openWebShop()
{
	QDesktopServices::openUrl(QUrl(ServiceState::instance()->webUrl + QStringLiteral("/stores")));
	emit closeTriggered();
}
