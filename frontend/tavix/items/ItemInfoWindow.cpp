/*
 * Builds a guide dialog of two stacked pages, a scrolling list of item rows and one item's usage
 * notes, and fills both from the same service reply. Init picks the page from the item number and
 * then requests the list; the reply handler adds a row for each accepted entry and copies the
 * matching entry's texts to the usage page. A generation counter ties a reply to the Init call
 * that asked for it. A failed request shows a notice whose retry repeats Init for the same item.
 */
#include "tavix/items/ItemInfoWindow.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "tavix/items/ItemLoadNotice.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

ItemInfoItem::ItemInfoItem(QWidget *parent) : QFrame(parent)
{
	setObjectName(QStringLiteral("frame_3"));
	// The fixed vertical policy keeps a row at its own height, so a short list is not stretched
	// over the scroll area.
	setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	auto *row = new QHBoxLayout(this);
	lbImage = plainLabel(this, "lbImage");
	lbImage->setFixedSize(60, 60);
	lbImage->setScaledContents(true);
	row->addWidget(lbImage);
	auto *column = new QVBoxLayout();
	column->setSpacing(4);
	column->setContentsMargins(0, 0, 10, 0);
	lbName = plainLabel(this, "lbName", itemFont(500, 14));
	lbDesc = plainLabel(this, "lbDesc", itemFont(500, 12, "rgb(112, 112, 112)"));
	lbDesc->setWordWrap(true);
	column->addWidget(lbName);
	column->addWidget(lbDesc);
	row->addLayout(column, 1);
}

// The texts are set at once while the picture comes through a callback; a null entry leaves the
// row as it was.
void ItemInfoItem::Init(const QSharedPointer<GuideItem> &entry)
{
	if (!entry)
		return;
	// The row may be gone before the picture arrives, so the callback holds a guarded pointer to
	// the label instead of the row itself. An empty path clears the picture.
	QPointer<QLabel> image(lbImage);
	DownloadAssetManager::instance()->request(entry->mobile_file_url, PlainAsset, [image](QString path) {
		if (image)
			image->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
	});
	lbName->setText(entry->item_nm);
	lbDesc->setText(entry->buy_guide1_text);
}

ItemInfoWindow::ItemInfoWindow(QWidget *parent) : QDialog(parent)
{
	const ItemPanel panel = buildItemPanel(this, QSize(424, 126), itemTr("아이템 안내"));
	QFrame *central = panel.central;
	QVBoxLayout *column = panel.column;
	panel.header->setContentsMargins(0, 0, 0, 0);
	lbTitle = panel.title;
	QPushButton *bntClose = panel.close;
	bntClose->setCursor(Qt::PointingHandCursor);
	bntClose->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
	bntClose->setIconSize(QSize(24, 24));

	stackedWidget = new QStackedWidget(central);
	stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
	auto *pageInfo = new QWidget(stackedWidget);
	pageInfo->setObjectName(QStringLiteral("page_Info"));
	auto *infoColumn = new QVBoxLayout(pageInfo);
	infoColumn->setContentsMargins(0, 0, 0, 0);
	infoColumn->addWidget(itemLine(pageInfo, "line"));
	auto *scroll = new QScrollArea(pageInfo);
	scroll->setObjectName(QStringLiteral("scrollArea"));
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	auto *contents = new QWidget(scroll);
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	rows = new QVBoxLayout(contents);
	rows->setAlignment(Qt::AlignTop);
	scroll->setWidget(contents);
	infoColumn->addWidget(scroll);
	// The order of adding matters: Init selects this page as index 0 and the usage page, added
	// after it, as index 1.
	stackedWidget->addWidget(pageInfo);

	auto *pageUse = new QWidget(stackedWidget);
	pageUse->setObjectName(QStringLiteral("page_Use"));
	auto *useColumn = new QVBoxLayout(pageUse);
	useColumn->setContentsMargins(0, 0, 0, 0);
	lbUseDesc = plainLabel(pageUse, "lbUseDesc", itemFont(500, 14));
	lbUseDesc->setWordWrap(true);
	lbUseDesc->setAlignment(Qt::AlignTop | Qt::AlignLeft);
	useColumn->addWidget(lbUseDesc);
	auto *useFrame = new QFrame(pageUse);
	useFrame->setObjectName(QStringLiteral("frame"));
	useFrame->setFrameShape(QFrame::StyledPanel);
	auto *useFrameColumn = new QVBoxLayout(useFrame);
	lbUseText = plainLabel(useFrame, "lbUseText", itemFont(400, 12, "rgb(112, 112, 112)"));
	lbUseText->setWordWrap(true);
	useFrameColumn->addWidget(lbUseText);
	useColumn->addWidget(useFrame);
	stackedWidget->addWidget(pageUse);
	column->addWidget(stackedWidget);
	loadNotice = new ItemLoadNotice(itemTr("아이템 안내를 불러오지 못했습니다."), central);
	column->addWidget(loadNotice);

	connect(bntClose, &QPushButton::clicked, this, &QDialog::accept);
	// The item number is read when retry is pressed, so the retry repeats the latest Init, page
	// choice included.
	connect(loadNotice, &ItemLoadNotice::retryRequested, this, [this] { Init(shownItem); });
}

void ItemInfoWindow::Init(int itemSn)
{
	if (itemSn != 0) {
		stackedWidget->setCurrentIndex(1);
		lbTitle->setText(itemTr("사용 안내"));
	} else {
		stackedWidget->setCurrentIndex(0);
		lbTitle->setText(itemTr("아이템 안내"));
	}
	shownItem = itemSn;
	loadNotice->hide();
	// Both handlers compare their captured number with the member: if one call took 1 and a later
	// call took 2, a late answer to the first is dropped. The guarded pointer covers the window
	// being destroyed before the answer.
	const int current = ++generation;
	QPointer<ItemInfoWindow> self(this);
	ApiClient::instance()->guide_item_list(
		REQ::ITEM::GuideItemListReq(),
		[self, current, itemSn](const RES::ITEM::GuideItemListRes &reply) {
			if (!self || self->generation != current)
				return;
			for (const QSharedPointer<GuideItem> &entry : reply.guide_item_list) {
				// This test comes before the item match, so only an entry whose guide type is 1
				// can give a row or fill the usage page.
				if (!entry || entry->buy_guide_type != 1)
					continue;
				auto *row = new ItemInfoItem(self);
				row->Init(entry);
				self->rows->addWidget(row, 0, Qt::AlignTop);
				// Rows are built whichever page is showing; only the entry of the requested item
				// goes on to the usage texts.
				if (entry->item_sn != itemSn)
					continue;
				self->lbUseDesc->setText(entry->item_description);
				// Empty lines are dropped and the rest are joined with one blank line between
				// them, so two notes parted by several line breaks still come out evenly spaced.
				QStringList bullets;
				for (const QString &line :
				     entry->buy_use_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
					bullets << QStringLiteral("\u2022%1").arg(line);
				self->lbUseText->setText(bullets.join(QStringLiteral("\n\n")));
			}
		},
		[self, current](const QString &message) {
			if (self && self->generation == current)
				self->loadNotice->showFailure(message);
		});
}
