/*
 * Shows one item with its products and pays for the chosen one. Init clears the page and requests
 * the item's data, and the reply fills the head and adds one row per product. The page filters the
 * rows' mouse events to keep at most one selected, and buy turns that row into a payment request.
 * `generation` ties replies to the newest Init, while `paying` blocks a second payment until the
 * first is answered. Replies can arrive after the page is gone, so the callbacks hold guarded
 * pointers.
 */
#include "tavix/items/ItemBuyWidget.hpp"
#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/items/ItemLoadNotice.hpp"
#include "tavix/items/ItemInfoWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds an unselected row with sample texts and a hidden badge; setProduct supplies the real
// values.
ItemProductItem::ItemProductItem(QWidget *parent) : QWidget(parent)
{
	initItemResources();
	setWindowTitle(QStringLiteral("Form"));
	resize(393, 60);
	auto *outer = new QHBoxLayout(this);
	frame3 = new QFrame(this);
	frame3->setObjectName(QStringLiteral("frame_3"));
	outer->addWidget(frame3);
	auto *row = new QHBoxLayout(frame3);
	row->setSpacing(10);
	lbCheck = plainLabel(frame3, "lbCheck");
	lbCheck->setFixedSize(16, 16);
	lbCheck->setScaledContents(true);
	lbCheck->setPixmap(QPixmap(radioOff));
	lbCount = plainLabel(frame3, "lbCount", itemFont(700, 13));
	lbCount->setText(itemTr("1개"));
	lbHotPick = plainLabel(frame3, "lbHotPick");
	lbHotPick->setFixedSize(68, 14);
	lbHotPick->setScaledContents(true);
	lbHotPick->setPixmap(QPixmap(QStringLiteral(":/tavix/item_hot.png")));
	lbHotPick->hide();
	auto *star = plainLabel(frame3, "label");
	star->setFixedSize(16, 16);
	star->setScaledContents(true);
	star->setPixmap(QPixmap(QStringLiteral(":/tavix/point_ic.png")));
	lbPrice = plainLabel(frame3, "lbPrice", itemFont(500, 13, "rgb(112, 112, 112)"));
	lbPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	lbPrice->setText(QStringLiteral("0"));
	row->addWidget(lbCheck);
	row->addWidget(lbCount);
	row->addWidget(lbHotPick);
	row->addStretch();
	auto *priceBox = new QHBoxLayout();
	priceBox->setSpacing(4);
	priceBox->addWidget(star);
	priceBox->addWidget(lbPrice);
	row->addLayout(priceBox);
	// Enter and leave events of the inner frame are handled by the row itself, in eventFilter.
	frame3->installEventFilter(this);
}

// A null product leaves the row without one and its texts as they were; buy sends nothing for such
// a row.
void ItemProductItem::setProduct(const QSharedPointer<ItemProduct> &given)
{
	product.reset();
	if (!given)
		return;
	product = copyRecord(*given);
	// The boost item shows two numbers: effect_su 50 and product_su 3 give "50명 3개". Both go into
	// one arg call, which fills the two places in a single pass.
	if (product->item_sn == boostItem)
		lbCount->setText(
			itemTr("%1명 %2개").arg(formatNumber(product->effect_su), formatNumber(product->product_su)));
	else
		lbCount->setText(itemTr("%1개").arg(formatNumber(product->product_su)));
	if (product->hot_pick_yn == QLatin1String("Y"))
		lbHotPick->show();
	lbPrice->setText(formatNumber(product->star_price));
}

// Changes this row alone; clearing the others is the work of ItemBuyWidget::eventFilter.
void ItemProductItem::setSelected(bool on)
{
	selected = on;
	lbCheck->setPixmap(QPixmap(on ? radioOn : radioOff));
}

// Draws the hover border by swapping the frame's style sheet. The #frame_3 selector keeps the
// border off the labels inside, and the event is passed on, not consumed.
bool ItemProductItem::eventFilter(QObject *watched, QEvent *event)
{
	if (watched == frame3) {
		if (event->type() == QEvent::Enter)
			frame3->setStyleSheet(
				QStringLiteral("#frame_3{\nborder-radius: 4px;\nborder: 2px solid #F66233;\n"
					       "background: transparent;\n}\n"));
		else if (event->type() == QEvent::Leave)
			frame3->setStyleSheet(
				QStringLiteral("#frame_3{\nborder: none;\nbackground: transparent;\n}\n"));
	}
	return QObject::eventFilter(watched, event);
}

// Builds the empty page and connects its buttons; item data and rows come only with Init.
ItemBuyWidget::ItemBuyWidget(QWidget *parent) : QWidget(parent)
{
	initItemResources();
	setWindowTitle(QStringLiteral("Form"));
	resize(438, 313);
	auto *column = new QVBoxLayout(this);
	auto *title = plainLabel(this, "label_25", itemFont(700, 16));
	title->setText(itemTr("아이템 구매"));
	title->setAlignment(Qt::AlignHCenter);
	column->addWidget(title, 0, Qt::AlignTop);

	auto *head = new QHBoxLayout();
	lbImage = plainLabel(this, "lbImage");
	lbImage->setFixedSize(60, 60);
	lbImage->setScaledContents(true);
	head->addWidget(lbImage);
	auto *headColumn = new QVBoxLayout();
	headColumn->setContentsMargins(0, 0, 0, 10);
	btnTip = new QPushButton(this);
	btnTip->setObjectName(QStringLiteral("btnTip"));
	btnTip->setCursor(Qt::PointingHandCursor);
	btnTip->setIcon(QIcon(QStringLiteral(":/tavix/item_tip.png")));
	btnTip->setStyleSheet(QStringLiteral("background: transparent; border: none; padding-top: 0px; "
					     "padding-bottom: 0px; outline: none; ") +
			      itemFont(500, 14));
	lbDesc = plainLabel(this, "lbDesc", itemFont(500, 12, "rgb(112, 112, 112)"));
	lbDesc->setWordWrap(true);
	headColumn->addWidget(btnTip, 0, Qt::AlignLeft);
	headColumn->addWidget(lbDesc);
	head->addLayout(headColumn, 1);
	column->addLayout(head);
	column->addWidget(itemLine(this, "line"));

	auto *scroll = new QScrollArea(this);
	scroll->setObjectName(QStringLiteral("scrollArea"));
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	auto *contents = new QWidget(scroll);
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	productList = new QVBoxLayout(contents);
	// Keeps a short list at the top and does not spread its rows over the scroll area's height.
	productList->setAlignment(Qt::AlignTop);
	scroll->setWidget(contents);
	loadNotice = new ItemLoadNotice(itemTr("상품 정보를 불러오지 못했습니다."), this);
	column->addWidget(loadNotice);
	column->addWidget(scroll, 1);
	column->addWidget(itemLine(this, "line_2"));

	auto *guideRow = new QHBoxLayout();
	auto *btnUseInfo = new QPushButton(itemTr("사용안내"), this);
	btnUseInfo->setObjectName(QStringLiteral("btnUseInfo"));
	btnUseInfo->setCursor(Qt::PointingHandCursor);
	btnUseInfo->setIcon(QIcon(QStringLiteral(":/tavix/help.svg")));
	btnUseInfo->setStyleSheet(QStringLiteral("background: transparent; border: none; ") +
				  itemFont(500, 12, "rgb(112, 112, 112)"));
	guideRow->addStretch();
	guideRow->addWidget(btnUseInfo);
	column->addLayout(guideRow);
	column->addWidget(itemLine(this, "line_3"));

	auto *buttons = new QHBoxLayout();
	auto *btnClose = new QPushButton(itemTr("닫기"), this);
	btnClose->setObjectName(QStringLiteral("btnClose"));
	btnBuy = new QPushButton(itemTr("구매하기"), this);
	btnBuy->setObjectName(QStringLiteral("btnBuy"));
	for (QPushButton *button : {btnClose, btnBuy}) {
		button->setFixedHeight(28);
		button->setStyleSheet(itemFont(500, 14));
		buttons->addWidget(button);
	}
	column->addLayout(buttons);

	connect(btnClose, &QPushButton::clicked, this, &ItemBuyWidget::closeTriggered);
	connect(btnBuy, &QPushButton::clicked, this, &ItemBuyWidget::buy);
	// itemSn is read at the click, so the guide opens for the item loaded by then; before the
	// first reply it is 0, the number the tip button passes too.
	connect(btnUseInfo, &QPushButton::clicked, this, [this]() { openGuide(itemSn); });
	connect(btnTip, &QPushButton::clicked, this, [this]() { openGuide(0); });
	// A retry is a full Init with the last group, so it clears the notice and starts a new
	// generation.
	connect(loadNotice, &ItemLoadNotice::retryRequested, this, [this] { Init(groupCd); });
}

// Can be called repeatedly. The old rows, and any choice among them, are gone before the request
// is sent, so buy finds nothing to pay until the new reply arrives.
void ItemBuyWidget::Init(const QString &itemGroupCd)
{
	groupCd = itemGroupCd;
	for (const QPointer<ItemProductItem> &row : productRows) {
		if (!row)
			continue;
		productList->removeWidget(row);
		// Deletion waits for the event loop, so the row is first cut off from the page's click
		// handling and hidden.
		row->removeEventFilter(this);
		row->hide();
		row->deleteLater();
	}
	productRows.clear();

	/* Only the newest Init may fill the page, so a payment never mixes the group of one item with the product of
	 * another. */
	loadNotice->hide();
	// If Init for A takes 1 and Init for B takes 2, A's late reply carries 1, no longer matches
	// and is dropped.
	const int current = ++generation;
	QPointer<ItemBuyWidget> self(this);
	ApiClient::instance()->buy_item_info(
		itemGroupCd, REQ::ITEM::BuyItemInfoReq(),
		[self, current](const RES::ITEM::BuyItemInfoRes &reply) {
			if (!self || self->generation != current)
				return;
			if (reply.item_info) {
				/* A button would read "&" as a shortcut mark. */
				self->btnTip->setText(QString(reply.item_info->item_nm)
							      .replace(QLatin1Char('&'), QStringLiteral("&&")));
				self->lbDesc->setText(reply.item_info->item_description);
				self->itemSn = reply.item_info->item_sn;
				// The picture is a second download with its own wait, so the label gets a guard of
				// its own.
				QPointer<QLabel> image(self->lbImage);
				DownloadAssetManager::instance()->request(
					reply.item_info->mobile_file_url, PlainAsset, [image](QString path) {
						if (!image)
							return;
						// An empty path and a file that cannot be decoded both give a null pixmap,
						// so one test covers both failures.
						const QPixmap picture(path);
						if (picture.isNull())
							image->setText(itemTr("이미지를 불러올 수 없습니다."));
						else
							image->setPixmap(picture);
					});
			}
			for (const QSharedPointer<ItemProduct> &product : reply.item_product_list) {
				auto *row = new ItemProductItem(self);
				row->setProduct(product);
				self->productList->addWidget(row);
				// Two filters work together: the page watches the row for clicks, the row watches
				// its frame for hovering.
				row->installEventFilter(self);
				self->productRows.append(row);
			}
		},
		[self, current](const QString &message) {
			// The failure of an outdated request is ignored too, so no notice appears over a newer
			// item's products.
			if (self && self->generation == current)
				self->loadNotice->showFailure(message);
		});
}

// Works as a radio group that can be cleared. With A selected, a click on B clears A and selects
// B; a second click on B leaves nothing selected.
bool ItemBuyWidget::eventFilter(QObject *watched, QEvent *event)
{
	auto *row = qobject_cast<ItemProductItem *>(watched);
	// The type is tested before the cast, as only then is the event known to be a QMouseEvent.
	if (!row || event->type() != QEvent::MouseButtonRelease ||
	    static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
		return QObject::eventFilter(watched, event);
	for (const QPointer<ItemProductItem> &each : productRows) {
		if (!each)
			continue;
		each->setSelected(each == row ? !each->selected : false);
	}
	return true;
}

// Pays for the first selected row; eventFilter leaves no more than one. Without a selection the
// loop ends and nothing is sent.
void ItemBuyWidget::buy()
{
	/* One payment per press: presses while a payment runs send nothing. */
	if (paying)
		return;
	for (const QPointer<ItemProductItem> &row : productRows) {
		if (!row || !row->selected)
			continue;
		if (!row->product)
			return;
		const ServiceState *state = ServiceState::instance();
		REQ::PAYMENT::ItemStarUseProcReq request;
		request.mode = QStringLiteral("buy");
		// Without a member the key is sent as 0.
		request.action_user_key = state->member ? state->member->user_key : 0;
		request.target_code = QStringLiteral("ITEM");
		request.item_sn = row->product->item_sn;
		// Matches the product's group, because Init removes the old rows in the same call that
		// changes groupCd.
		request.item_group_cd = groupCd;
		request.item_product_sn = row->product->item_product_sn;
		request.use_star = row->product->star_price;
		// Set before the request, so an answer delivered during the call is not overwritten by
		// this lock.
		paying = true;
		btnBuy->setEnabled(false);
		QPointer<ItemBuyWidget> self(this);
		ApiClient::instance()->item_star_use_proc(
			request,
			[self](const RES::PAYMENT::ItemStarUseProcRes &reply) {
				// Stored before the page is checked: the stars are spent even if the page has been
				// closed meanwhile.
				ServiceState::instance()->starCount = reply.user_star_cnt;
				if (!self)
					return;
				// The lock is lifted before the signal, since a receiver may close or destroy the
				// page.
				self->paying = false;
				self->btnBuy->setEnabled(true);
				emit self->closeTriggered();
			},
			[self](const QString &message) {
				if (!self)
					return;
				// The selection is left as it was, so the user can press again for the same
				// product.
				self->paying = false;
				self->btnBuy->setEnabled(true);
				BTMessageBoxInfo info;
				info.reason = message;
				BTMessageBox::showToast(self, info);
			});
		return;
	}
}

// exec runs its own event loop, in which the page and its child window may be destroyed. The
// guarded pointer is then null and the delete does nothing; no member is used after exec.
void ItemBuyWidget::openGuide(int itemNumber)
{
	QPointer<ItemInfoWindow> window = new ItemInfoWindow(this);
	new FrameLess(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	window->Init(itemNumber);
	window->setModal(true);
	window->exec();
	delete window;
}
