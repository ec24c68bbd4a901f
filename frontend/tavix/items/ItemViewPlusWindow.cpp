/*
 * Lets the host pick a viewer boost of 300 or 500 and sends the request to use or end one. The
 * constructor builds the rows and starts from the boost that ServiceState reports as active, Init
 * fills hold300 and hold500 from the service, and onOkClicked compares selection, holdings and
 * active boost to choose what happens. A selection of 100 stands for no size chosen. Successful
 * requests accept the dialog; a wish to buy sets buyRequested and rejects it. Service callbacks
 * keep only a QPointer to the dialog, since it may be gone when the reply comes.
 */
#include "tavix/items/ItemViewPlusWindow.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/login/ClickOverlayHelper.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString holdingText(int count)
{
	return itemTr("(보유 : %1개)").arg(count);
}

void toast(QWidget *parent, const QString &message)
{
	BTMessageBoxInfo info;
	info.reason = message;
	BTMessageBox::showToast(parent, info);
}

} // namespace

ItemViewPlusWindow::ItemViewPlusWindow(QWidget *parent) : QDialog(parent)
{
	const ItemPanel panel = buildItemPanel(this, QSize(320, 226), itemTr("시청인원 증가 사용하기"));
	QFrame *central = panel.central;
	QVBoxLayout *column = panel.column;
	QPushButton *bntClose = panel.close;
	column->addWidget(itemLine(central, "line"));

	// Builds one row and hands its labels back through the out pointers. A null holdName leaves
	// the holdings label out, and only then may holdLabel be null, as for the 100 row. The frame's
	// object name matters: the overlay is attached by it and selectRow compares against it.
	auto addRow = [&](const char *frameName, const char *captionName, const QString &caption, const char *holdName,
			  const char *radioName, QLabel **holdLabel, QLabel **radio) {
		auto *frame = new QFrame(central);
		frame->setObjectName(QLatin1String(frameName));
		auto *row = new QHBoxLayout(frame);
		row->setSpacing(0);
		row->setContentsMargins(9, 9, 9, 9);
		auto *label = plainLabel(frame, captionName, itemFont(700, 14));
		label->setText(caption);
		row->addWidget(label);
		if (holdName) {
			*holdLabel = plainLabel(frame, holdName, itemFont(500, 14, "rgb(112, 112, 112)"));
			(*holdLabel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
			row->addWidget(*holdLabel, 1);
		}
		*radio = plainLabel(frame, radioName);
		(*radio)->setFixedSize(16, 16);
		(*radio)->setScaledContents(true);
		(*radio)->setPixmap(QPixmap(radioOff));
		row->addWidget(*radio, 0, Qt::AlignRight);
		column->addWidget(frame);
		return frame;
	};
	addRow("frame300", "label", itemTr("시청인원 증가  300"), "lbItem300", "lb300", &lbItem300, &lb300);
	addRow("frame500", "label_4", itemTr("시청인원 증가  500"), "lbItem500", "lb500", &lbItem500, &lb500);
	QLabel *lb100 = nullptr;
	QFrame *frame100 = addRow("frame100", "label_7", itemTr("100명"), nullptr, "lb100", nullptr, &lb100);
	// The 100 row is hidden and not attached to the overlay, so clicks choose only 300 or 500. A
	// selection of 100 can come only from the starting value.
	frame100->hide();
	column->addWidget(itemLine(central, "line_2"));

	auto *buttons = new QHBoxLayout();
	buttons->addStretch();
	auto *btnCancle = new QPushButton(itemTr("취소"), central);
	btnCancle->setObjectName(QStringLiteral("btnCancle"));
	btnOK = new QPushButton(itemTr("확인"), central);
	btnOK->setObjectName(QStringLiteral("btnOK"));
	for (QPushButton *button : {btnCancle, btnOK}) {
		button->setFixedHeight(28);
		button->setFocusPolicy(Qt::NoFocus);
		button->setStyleSheet(itemFont(500, 14));
		buttons->addWidget(button);
	}
	column->addLayout(buttons);

	connect(bntClose, &QPushButton::clicked, this, &QDialog::reject);
	connect(btnCancle, &QPushButton::clicked, this, &QDialog::reject);
	connect(btnOK, &QPushButton::clicked, this, &ItemViewPlusWindow::onOkClicked);
	auto *overlay = new ClickOverlayHelper(this);
	overlay->attach(central, {QStringLiteral("frame300"), QStringLiteral("frame500")});
	connect(overlay, &ClickOverlayHelper::clicked, this, &ItemViewPlusWindow::selectRow);

	lbItem300->setText(holdingText(0));
	lbItem500->setText(holdingText(0));
	// Starting from the active boost means that OK without another click asks for the same size
	// again: with 300 active, selected is 300 and the "active <= selected" test leads to a further
	// use.
	selected = ServiceState::instance()->activeViewPlusCount();
	if (selected == 300)
		lb300->setPixmap(QPixmap(radioOn));
	else if (selected == 500)
		lb500->setPixmap(QPixmap(radioOn));
	new FrameLess(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

// Until the reply arrives both holdings are null and the labels show 0, and onOkClicked treats a
// null holding like a count of zero. A failed request leaves them unchanged and shows the
// service's message as a toast.
void ItemViewPlusWindow::Init(int itemSn)
{
	REQ::ITEM::ItemBuyHoleListReq request;
	request.item_sn = itemSn;
	QPointer<ItemViewPlusWindow> self(this);
	ApiClient::instance()->item_buy_hole_list(
		request,
		[self](const RES::ITEM::ItemBuyHoleListRes &reply) {
			if (!self)
				return;
			// Holdings are matched by effect_su, not by position. Null entries and other sizes are
			// skipped, a later entry of the same size replaces an earlier one, and a size absent
			// from the reply keeps its previous holding and text.
			for (const QSharedPointer<ItemBuyHole> &hole : reply.item_buy_hole_List) {
				if (hole && hole->effect_su == 500)
					self->hold500 = copyRecord(*hole);
				else if (hole && hole->effect_su == 300)
					self->hold300 = copyRecord(*hole);
			}
			if (self->hold500)
				self->lbItem500->setText(holdingText(self->hold500->sum_unused_cnt));
			if (self->hold300)
				self->lbItem300->setText(holdingText(self->hold300->sum_unused_cnt));
		},
		[self](const QString &message) {
			if (self)
				toast(self, message);
		});
}

void ItemViewPlusWindow::selectRow(const QString &objectName)
{
	const bool is300 = objectName == QLatin1String("frame300");
	// Both pixmaps are set on each call, so exactly one of the two radios is on afterwards.
	lb300->setPixmap(QPixmap(is300 ? radioOn : radioOff));
	lb500->setPixmap(QPixmap(is300 ? radioOff : radioOn));
	selected = is300 ? 300 : 500;
}

bool ItemViewPlusWindow::ask(const QString &reason, const QString &yes, const QString &no)
{
	BTMessageBoxInfo info;
	info.title = itemTr("시청인원 증가");
	info.reason = reason;
	info.yesText = yes;
	info.noText = no;
	return BTMessageBox::showQuestion(this, info);
}

// The order of the checks matters, since each one returns and the later ones rely on it: holdings
// first, then nothing chosen, then use, then end, and last the refusal.
void ItemViewPlusWindow::onOkClicked()
{
	/* One request at a time: a second press while a use or end runs sends nothing. */
	if (busy)
		return;
	// This runs before the comparison with the active boost, so choosing 300 with none held brings
	// up the purchase question even while 500 is active. A selection of 100 passes through, as it
	// needs no holding.
	if ((selected == 500 && (!hold500 || hold500->sum_unused_cnt == 0)) ||
	    (selected == 300 && (!hold300 || hold300->sum_unused_cnt == 0))) {
		if (ask(itemTr("시청인원 증가 아이템을 구매하시겠습니까?"), itemTr("구매"), itemTr("닫기"))) {
			// Set before reject(), so that code reacting to the dialog's end can already tell a
			// purchase wish from a plain cancel.
			buyRequested = true;
			reject();
		}
		return;
	}
	const int active = ServiceState::instance()->activeViewPlusCount();
	if (selected == 100 && active <= 100) {
		/* No size chosen and none applied: there is nothing to use, so ask for a size instead of guessing. */
		BTMessageBoxInfo info;
		info.title = itemTr("시청인원 증가");
		info.reason = itemTr("사용할 시청인원 증가 아이템을 선택해 주세요.");
		BTMessageBox::showInformation(this, info);
		return;
	}
	// An equal or larger size may be applied on top: with 300 active, both 300 and 500 go through.
	// With 500 active, a choice of 300 falls to the refusal below.
	if (active <= selected) {
		viewPlusUse();
		return;
	}
	// The active count is above 100 here, because the earlier check has already returned for 100
	// or less; so there is a boost to end, once the host confirms.
	if (selected == 100) {
		if (ask(itemTr("시청인원 증가 아이템을 사용하지 않을 경우에도 이미 차감된 내역은 복구되지 않으며, 이미 "
			       "라이브를 "
			       "시청 중인 게스트에게는 적용되지 않습니다."),
			itemTr("확인"), itemTr("닫기")))
			viewPlusStop();
		return;
	}
	// Only a smaller size than the active one gets here. With 500 active and 300 chosen, %1
	// becomes 500 and %2 becomes 300; in the last sentence %1 occurs twice and the single arg()
	// fills both.
	const QString refusal =
		itemTr("현재 라이브에 시청인원 증가 %1이 적용되어 있어 시청인원 증가 %2은 사용할 수 없습니다.")
			.arg(active)
			.arg(selected) +
		QLatin1Char('\n') +
		itemTr("기존 시청인원 증가 %1 사용시간 종료 후 또는 시청인원 증가 %1을 추가 사용해 주세요").arg(active);
	if (ask(refusal, itemTr("확인"), itemTr("닫기")))
		reject();
}

// Keeps the flag and the button in step. The flag is what stops onOkClicked when it is called
// directly, as it is public. Both the success and the failure callback must clear it, or OK stays
// locked.
void ItemViewPlusWindow::setBusy(bool on)
{
	busy = on;
	btnOK->setEnabled(!on);
}

void ItemViewPlusWindow::viewPlusUse()
{
	// Any selection other than 500 takes the 300 holding. onOkClicked has already checked the
	// count for 300 and 500, so the null test below is only a guard for this method on its own.
	const QSharedPointer<ItemBuyHole> hold = selected == 500 ? hold500 : hold300;
	if (!hold)
		return;
	const ServiceState *state = ServiceState::instance();
	REQ::ITEM::ItemUseProcReq request;
	request.mode = QStringLiteral("use");
	request.gift_mode = QStringLiteral("N");
	request.action_user_key = state->member ? state->member->user_key : 0;
	request.item_sn = hold->item_sn;
	request.item_group_cd = hold->item_group_cd;
	request.item_product_sn = hold->item_product_sn;
	// Agrees with the holding sent alongside, because Init sorted the holdings by this same effect
	// size.
	request.effect_su = selected;
	request.vod_key = state->vodKey;
	// Set before the call, so that the reply's setBusy(false) cannot come first and leave the
	// dialog locked.
	setBusy(true);
	QPointer<ItemViewPlusWindow> self(this);
	ApiClient::instance()->bt_item_use_proc(
		request,
		[self](const RES::ITEM::ItemUseProcRes &) {
			if (!self)
				return;
			self->setBusy(false);
			self->accept();
		},
		[self](const QString &message) {
			if (!self)
				return;
			// After a failure the dialog stays open with OK enabled again, so the host can retry
			// or choose another size.
			self->setBusy(false);
			toast(self, message);
		});
}

void ItemViewPlusWindow::viewPlusStop()
{
	QSharedPointer<ItemUseEnd> applied;
	// Looks the boost up again at the moment of ending and takes the first entry with the boost's
	// item number, skipping null entries.
	for (const auto &entry : ServiceState::instance()->activeItems)
		if (entry && entry->item_sn == boostItem) {
			applied = entry;
			break;
		}
	if (!applied) {
		/* The boost ended or the list was reloaded while the question was open: nothing is left to end. */
		BTMessageBoxInfo info;
		info.title = itemTr("시청인원 증가");
		info.reason = itemTr("적용 중인 시청인원 증가 아이템이 없습니다.");
		BTMessageBox::showInformation(this, info);
		reject();
		return;
	}
	setBusy(true);
	QPointer<ItemViewPlusWindow> self(this);
	// The release is addressed by the serial number of this application of the item, not by the
	// item number; the request body keeps its defaults.
	ApiClient::instance()->item_release_proc(
		applied->item_user_apply_sn, REQ::ITEM::ItemReleaseProcReq(),
		[self](const RES::ITEM::ItemReleaseProcRes &) {
			if (!self)
				return;
			self->setBusy(false);
			self->accept();
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->setBusy(false);
			toast(self, message);
		});
}
