/*
 * Builds a dialog in which the host manages or picks contest MCs, with each person shown as one
 * row widget around a shared record. The caller passes the current list to setMCList() and then
 * calls Init(), which fills either page 0, the list with delete buttons, or page 1, the search
 * page with check boxes. Rows report clicks by signal, and the window updates checkedKeys or
 * mcList and then the counter. Ranking and search replies both end in addResultRows(). OK rebuilds
 * mcList from the rows before accepting.
 */
#include "tavix/broadcast/MCSettingWindow.hpp"
#include "tavix/widgets/PanelWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/broadcast/CastResources.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const char *const tickedStyle = "background-color: rgba(87, 93, 115, 1);";
const char *const plainStyle = "background: transparent;";

// The translation context is spelled "McSettingWindow", unlike the class MCSettingWindow, so text
// lookups must go through here to find entries filed under that spelling.
QString mcTr(const char *text)
{
	return QCoreApplication::translate("McSettingWindow", text);
}

// Half the side as radius makes the square button round: 34 gives 17px. NoFocus leaves the
// keyboard focus where it was, so clicking clear or search does not take it from the search box.
QPushButton *iconButton(QWidget *parent, const char *name, const char *icon, int side)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setFixedSize(side, side);
	button->setFocusPolicy(Qt::NoFocus);
	button->setCursor(Qt::PointingHandCursor);
	button->setStyleSheet(
		QStringLiteral("background: transparent; border: none; border-radius: %1px;").arg(side / 2));
	button->setIcon(QIcon(QString::fromLatin1(icon)));
	button->setIconSize(QSize(side, side));
	return button;
}

/* A scroll area on `page` whose content is a column of rows above a stretch; returns the rows' layout. */
QVBoxLayout *rowColumn(QWidget *page, QVBoxLayout *pageLayout, const char *areaName, const char *layoutName)
{
	auto *area = new QScrollArea(page);
	area->setObjectName(QString::fromLatin1(areaName));
	area->setFrameShape(QFrame::NoFrame);
	area->setWidgetResizable(true);
	auto *contents = new QWidget(area);
	auto *outer = new QVBoxLayout(contents);
	outer->setContentsMargins(0, 0, 0, 0);
	outer->setSpacing(0);
	// Rows get a layout of their own, so appended rows stay above the stretch and an index in this
	// layout is a row index; the window's loops over count() depend on that.
	auto *rows = new QVBoxLayout();
	rows->setObjectName(QString::fromLatin1(layoutName));
	rows->setSpacing(0);
	outer->addLayout(rows);
	outer->addStretch();
	area->setWidget(contents);
	pageLayout->addWidget(area);
	return rows;
}

} // namespace

MCSettingItem::MCSettingItem(QWidget *parent) : QWidget(parent)
{
	initCastResources();
	setObjectName(QStringLiteral("McSettingItem"));
	setFixedHeight(60);
	auto *outer = new QHBoxLayout(this);
	outer->setContentsMargins(0, 0, 0, 0);
	outer->setSpacing(0);
	frame_2 = new QFrame(this);
	frame_2->setObjectName(QStringLiteral("frame_2"));
	frame_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	frame_2->setStyleSheet(QString::fromLatin1(plainStyle));
	outer->addWidget(frame_2);
	auto *row = new QHBoxLayout(frame_2);
	row->setContentsMargins(10, 5, 10, 5);
	row->setSpacing(10);
	auto *pictureFrame = new QFrame(frame_2);
	pictureFrame->setObjectName(QStringLiteral("frame"));
	pictureFrame->setFixedSize(40, 40);
	auto *pictureLayout = new QVBoxLayout(pictureFrame);
	pictureLayout->setContentsMargins(0, 0, 0, 0);
	picture = new ProfileWidget(pictureFrame);
	picture->setObjectName(QStringLiteral("profile"));
	pictureLayout->addWidget(picture);
	row->addWidget(pictureFrame);
	auto *names = new QVBoxLayout();
	names->setSpacing(0);
	lbNick = new QLabel(frame_2);
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbID = new QLabel(frame_2);
	lbID->setObjectName(QStringLiteral("lbID"));
	/* Nicknames and IDs are chosen by other members: never read them as markup. */
	lbNick->setTextFormat(Qt::PlainText);
	lbID->setTextFormat(Qt::PlainText);
	names->addWidget(lbNick);
	names->addWidget(lbID);
	row->addLayout(names);
	row->addStretch();
	btnDelete = iconButton(frame_2, "btnDelete", ":/tavix/svg/delete_ic.svg", 20);
	row->addWidget(btnDelete);
	btnCheck = iconButton(frame_2, "btnCheck", "", 20);
	QIcon check;
	check.addFile(QStringLiteral(":/tavix/svg/btn_check_off.svg"), QSize(), QIcon::Normal, QIcon::Off);
	check.addFile(QStringLiteral(":/tavix/svg/btn_check_on.svg"), QSize(), QIcon::Normal, QIcon::On);
	btnCheck->setIcon(check);
	btnCheck->setCheckable(true);
	row->addWidget(btnCheck);

	// clicked, unlike toggled, fires for user clicks but not for setChecked(), so the window can
	// tick or untick a row in code without its handler running again.
	connect(btnCheck, &QPushButton::clicked, this, &MCSettingItem::on_pushButton_Check);
	connect(btnDelete, &QPushButton::clicked, this, &MCSettingItem::deleted);
}

// The record must not be null, as its fields are read at once. The flags choose the button: host
// shows neither, removable shows delete, and the remaining case shows the check box.
void MCSettingItem::setItem(QSharedPointer<BjListItem> record, bool host, bool removable)
{
	item = std::move(record);
	picture->Init_MC(item->profile_info, host ? 1 : 0);
	lbNick->setText(item->nick);
	lbID->setText(item->profile_id);
	btnCheck->setVisible(!host && !removable);
	btnDelete->setVisible(!host && removable);
}

void MCSettingItem::on_pushButton_Check()
{
	emit checked(btnCheck->isChecked());
}

void MCSettingItem::on_pushButton_Delete()
{
	emit deleted();
}

// Builds both pages and the footer but leaves OK and close unconnected and the rows empty until
// Init(). maxCount counts MCs without the host.
MCSettingWindow::MCSettingWindow(QWidget *parent, int maxCount_) : QDialog(parent), maxCount(maxCount_)
{
	initCastResources();
	setObjectName(QStringLiteral("McSettingWindow"));
	resize(463, 1033);
	KeepInsideScreen(this);
	setWindowTitle(mcTr("McSetting.Reg.Title"));
	setStyleSheet(QStringLiteral("border-radius: 10px; border: 1px solid #595959;"));
	setAttribute(Qt::WA_TranslucentBackground);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

	auto *windowLayout = new QVBoxLayout(this);
	auto *frameRadius = new QFrame(this);
	frameRadius->setObjectName(QStringLiteral("frameRadius"));
	frameRadius->setStyleSheet(DarkPanelStyle(frameRadius->objectName()));
	windowLayout->addWidget(frameRadius);
	auto *column = new QVBoxLayout(frameRadius);
	column->setSpacing(10);
	column->setContentsMargins(9, 9, 9, 9);

	auto *title = new QFrame(frameRadius);
	title->setObjectName(QStringLiteral("frame_Title"));
	title->setMaximumHeight(40);
	auto *titleRow = new QHBoxLayout(title);
	titleRow->setContentsMargins(10, 0, 10, 0);
	titleRow->setSpacing(0);
	titleRow->addSpacing(30);
	titleRow->addStretch();
	lbTitle = new QLabel(mcTr("McSetting.Reg.Title"), title);
	lbTitle->setObjectName(QStringLiteral("lbTitle"));
	lbTitle->setAlignment(Qt::AlignCenter);
	titleRow->addWidget(lbTitle);
	titleRow->addStretch();
	pushButton_Cnacel = iconButton(title, "pushButton_Cnacel", ":/tavix/svg/window_ic_close.svg", 30);
	titleRow->addWidget(pushButton_Cnacel);
	column->addWidget(title);

	stackedWidget = new QStackedWidget(frameRadius);
	stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
	auto *listPage = new QWidget(stackedWidget);
	listPage->setObjectName(QStringLiteral("page_setting"));
	auto *listColumn = new QVBoxLayout(listPage);
	listColumn->setContentsMargins(0, 0, 0, 0);
	layoutList = rowColumn(listPage, listColumn, "scrollArea_2", "layoutList");
	stackedWidget->addWidget(listPage);

	auto *searchPage = new QWidget(stackedWidget);
	searchPage->setObjectName(QStringLiteral("page_search"));
	auto *searchColumn = new QVBoxLayout(searchPage);
	searchColumn->setContentsMargins(0, 0, 0, 0);
	auto *searchBox = new QFrame(searchPage);
	searchBox->setObjectName(QStringLiteral("frame"));
	searchBox->setStyleSheet(QStringLiteral(
		"QFrame#frame { border: 1px solid #595959; border-radius: 6px; background: rgba(0, 0, 0, 0.5); }"));
	auto *searchRow = new QHBoxLayout(searchBox);
	leText = new QLineEdit(searchBox);
	leText->setObjectName(QStringLiteral("leText"));
	leText->setFixedHeight(24);
	leText->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
	leText->setPlaceholderText(mcTr("호스트 닉네임 또는 아이디"));
	searchRow->addWidget(leText);
	btnClear = iconButton(searchBox, "btnClear", ":/tavix/svg/clear_ic.svg", 34);
	searchRow->addWidget(btnClear);
	btnSearch = iconButton(searchBox, "btnSearch", ":/tavix/svg/search_ic.svg", 34);
	searchRow->addWidget(btnSearch);
	searchColumn->addWidget(searchBox);
	frameNotItem = new QFrame(searchPage);
	frameNotItem->setObjectName(QStringLiteral("frameNotItem"));
	frameNotItem->setFixedHeight(30);
	auto *notItemLayout = new QGridLayout(frameNotItem);
	notItemLayout->setContentsMargins(0, 0, 0, 0);
	auto *notItem = new QLabel(mcTr("검색 결과가 없습니다."), frameNotItem);
	notItem->setObjectName(QStringLiteral("label"));
	notItem->setAlignment(Qt::AlignCenter);
	notItemLayout->addWidget(notItem);
	searchColumn->addWidget(frameNotItem);
	layoutSearchUser = rowColumn(searchPage, searchColumn, "scrollArea", "layoutSearchUser");
	stackedWidget->addWidget(searchPage);
	stackedWidget->setCurrentIndex(1);
	column->addWidget(stackedWidget);

	auto *footer = new QFrame(frameRadius);
	footer->setObjectName(QStringLiteral("frame_Footer"));
	footer->setFixedHeight(48);
	auto *footerRow = new QHBoxLayout(footer);
	footerRow->setContentsMargins(10, 0, 10, 0);
	footerRow->setSpacing(10);
	footerRow->addStretch();
	lbCount = new QLabel(QStringLiteral("0/20"), footer);
	lbCount->setObjectName(QStringLiteral("lbCount"));
	footerRow->addWidget(lbCount);
	pushButton_OK = new QPushButton(mcTr("OK"), footer);
	pushButton_OK->setObjectName(QStringLiteral("pushButton_OK"));
	pushButton_OK->setMinimumSize(50, 28);
	pushButton_OK->setFixedHeight(28);
	pushButton_OK->setFocusPolicy(Qt::NoFocus);
	footerRow->addWidget(pushButton_OK);
	column->addWidget(footer);

	connect(leText, &QLineEdit::textChanged, this,
		[this](const QString &text) { btnClear->setVisible(!text.isEmpty()); });
	connect(leText, &QLineEdit::returnPressed, btnSearch, [this]() { btnSearch->animateClick(); });
	connect(btnClear, &QPushButton::clicked, this, [this]() {
		leText->clear();
		btnClear->hide();
	});
	connect(btnSearch, &QPushButton::clicked, this, &MCSettingWindow::on_pushButton_Search);
	btnClear->hide();
}

void MCSettingWindow::setMCList(const QList<QSharedPointer<BjListItem>> &list)
{
	// Must run before Init(), which makes the rows from this list. The records are shared with the
	// caller, not copied.
	mcList = list;
}

bool MCSettingWindow::isChecked(qint64 userKey) const
{
	return checkedKeys.contains(userKey);
}

void MCSettingWindow::updateCounter()
{
	// The list page has no ticks, so its count comes from mcList; on the search page mcList still
	// holds the old choice and only checkedKeys is current.
	const qsizetype chosen = page == 0 ? mcList.size() : checkedKeys.size();
	// The host is counted on both sides: with maxCount 19 and 3 chosen MCs the label reads 4/20.
	lbCount->setText(QStringLiteral("%1/%2").arg(chosen + 1).arg(maxCount + 1));
	// OK needs at least one tick on the search page. On the list page it is left enabled, so the
	// host can also confirm an emptied list.
	if (page == 1)
		pushButton_OK->setEnabled(checkedKeys.size() >= 1 && checkedKeys.size() <= maxCount);
}

// Call once per window. Rows, checkedKeys and the button connections are added without clearing
// what is there, so a second call would show rows twice and run the OK and close slots twice per
// click.
void MCSettingWindow::Init(int page_)
{
	page = page_;
	frameNotItem->hide();
	if (page == 0) {
		lbTitle->setText(mcTr("McSetting.List.Title"));
		auto host = QSharedPointer<BjListItem>::create();
		if (const auto member = ServiceState::instance()->member) {
			host->user_key = member->user_key;
			host->nick = member->nick;
			host->profile_info = member->profile_info;
			host->profile_id = member->profile_id;
		}
		// This must stay the first row of layoutList, because on_pushButton_OK() skips index 0
		// when it collects the MCs.
		auto *hostRow = new MCSettingItem(this);
		hostRow->setItem(host, true, false);
		layoutList->addWidget(hostRow);
		for (const auto &record : mcList) {
			auto *row = new MCSettingItem(this);
			row->setItem(record, false, true);
			connect(row, &MCSettingItem::deleted, this, &MCSettingWindow::on_item_Deleted);
			layoutList->addWidget(row);
		}
		updateCounter();
	} else {
		lbTitle->setText(mcTr("McSetting.Reg.Title"));
		for (const auto &record : mcList) {
			auto *row = new MCSettingItem(this);
			row->setItem(record, false, false);
			// setChecked() does not reach on_item_Checked(), so the tick, the frame style and the
			// key are set together here. Those three must agree: isChecked() filters by key while
			// OK collects by tick.
			row->btnCheck->setChecked(true);
			row->frame_2->setStyleSheet(QString::fromLatin1(tickedStyle));
			checkedKeys.append(record->user_key);
			connect(row, &MCSettingItem::checked, this, &MCSettingWindow::on_item_Checked);
			layoutSearchUser->addWidget(row);
		}
		updateCounter();
		REQ::RANK::HostRankingListReq request;
		request.date_type_cd = QStringLiteral("3");
		request.limit = 20;
		request.offset = 0;
		// The reply may come after the window has been deleted; the QPointer is then null and both
		// callbacks do nothing.
		QPointer<MCSettingWindow> self(this);
		ApiClient::instance()->host_ranking_list(
			request,
			[self](const RES::RANK::HostRankingListRes &reply) {
				if (!self)
					return;
				self->frameNotItem->setVisible(reply.ranking_list.isEmpty());
				QList<QSharedPointer<BjListItem>> records;
				for (const auto &entry : reply.ranking_list) {
					auto record = QSharedPointer<BjListItem>::create();
					record->user_key = entry->user_key;
					record->nick = entry->nick;
					record->profile_info = entry->profile_info;
					record->profile_id = entry->profile_id;
					records.append(record);
				}
				self->addResultRows(records);
			},
			[self](const QString &message) {
				if (self)
					self->showFailure(message);
			});
	}
	stackedWidget->setCurrentIndex(page);
	connect(pushButton_OK, &QPushButton::clicked, this, &MCSettingWindow::on_pushButton_OK);
	connect(pushButton_Cnacel, &QPushButton::clicked, this, &MCSettingWindow::on_pushButton_Cancel);
}

void MCSettingWindow::addResultRows(const QList<QSharedPointer<BjListItem>> &records)
{
	const auto member = ServiceState::instance()->member;
	const qint64 self = member ? member->user_key : 0;
	for (const auto &record : records) {
		// Ticked people still have their row from before, so adding them again would give two rows
		// for one key. The host cannot be picked either; the member test avoids comparing with key
		// 0 when nobody is signed in.
		if ((member && record->user_key == self) || isChecked(record->user_key))
			continue;
		auto *row = new MCSettingItem(this);
		row->setItem(record, false, false);
		connect(row, &MCSettingItem::checked, this, &MCSettingWindow::on_item_Checked);
		layoutSearchUser->addWidget(row);
	}
}

void MCSettingWindow::showFailure(const QString &message)
{
	frameNotItem->show();
	BTMessageBoxInfo info;
	info.reason = message;
	BTMessageBox::showToast(this, info);
}

void MCSettingWindow::on_pushButton_Search()
{
	const QString text = leText->text();
	if (text.isEmpty())
		return;
	// Unticked rows go, ticked ones stay so the choice survives several searches. The loop runs
	// backwards because each removal shifts later indices: with rows A, B and C and only B ticked,
	// it removes 2, keeps 1, then removes 0.
	for (int i = layoutSearchUser->count() - 1; i >= 0; i--) {
		auto *row = qobject_cast<MCSettingItem *>(layoutSearchUser->itemAt(i)->widget());
		if (!row || row->btnCheck->isChecked())
			continue;
		// deleteLater() waits for the event loop, so the row leaves the layout and the screen now,
		// before new results are appended.
		layoutSearchUser->removeWidget(row);
		row->hide();
		row->deleteLater();
	}
	REQ::CAST::ContestBjSearchReq request;
	request.keyword = text;
	request.limit = 100;
	request.offset = 0;
	QPointer<MCSettingWindow> self(this);
	ApiClient::instance()->contest_bj_search(
		request,
		[self](const RES::CAST::ContestBjSearchRes &reply) {
			if (!self)
				return;
			self->frameNotItem->setVisible(reply.bj_list.isEmpty());
			self->addResultRows(reply.bj_list);
		},
		[self](const QString &message) {
			if (self)
				self->showFailure(message);
		});
}

// Relies on sender(), so it must run as a slot of a row's signal; a plain call outside a signal
// finds no row and returns.
void MCSettingWindow::on_item_Checked(bool ticked)
{
	auto *row = qobject_cast<MCSettingItem *>(sender());
	if (!row)
		return;
	const qint64 key = row->record()->user_key;
	// With maxCount 2 and two keys held, a third tick fails this test and lands in the else
	// branch, where the click is undone. Since its key was never added, only a real untick removes
	// one.
	if (ticked && checkedKeys.size() < maxCount) {
		row->frame_2->setStyleSheet(QString::fromLatin1(tickedStyle));
		checkedKeys.append(key);
	} else {
		if (!ticked)
			checkedKeys.removeOne(key);
		row->btnCheck->setChecked(false);
		row->frame_2->setStyleSheet(QString::fromLatin1(plainStyle));
	}
	updateCounter();
}

void MCSettingWindow::on_item_Deleted()
{
	auto *row = qobject_cast<MCSettingItem *>(sender());
	if (!row)
		return;
	layoutList->removeWidget(row);
	// Rows hold the same shared record as mcList, so comparing pointers finds the exact entry. The
	// list shrinks right away, not at OK, and the counter reads the new size.
	const auto record = row->record();
	for (qsizetype i = 0; i < mcList.size(); i++) {
		if (mcList[i] == record) {
			mcList.removeAt(i);
			break;
		}
	}
	row->hide();
	// The row is still emitting its signal here, so it must not be deleted until control is back
	// in the event loop.
	row->deleteLater();
	updateCounter();
}

void MCSettingWindow::on_pushButton_OK()
{
	mcList.clear();
	if (page == 1) {
		for (int i = 0; i < layoutSearchUser->count(); i++) {
			auto *row = qobject_cast<MCSettingItem *>(layoutSearchUser->itemAt(i)->widget());
			if (row && row->btnCheck->isChecked())
				mcList.append(row->record());
		}
	} else {
		// Starts at 1 to leave out the host's row, so deleting every MC gives an empty list.
		for (int i = 1; i < layoutList->count(); i++) {
			auto *row = qobject_cast<MCSettingItem *>(layoutList->itemAt(i)->widget());
			if (row)
				mcList.append(row->record());
		}
	}
	accept();
}

void MCSettingWindow::on_pushButton_Cancel()
{
	reject();
}

// Closing destroys the window later, so it must be created with new and not be used by its owner
// after a close. Replies still on their way then meet a null QPointer.
void MCSettingWindow::closeEvent(QCloseEvent *event)
{
	event->accept();
	deleteLater();
}
