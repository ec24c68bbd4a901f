/*
 * Shows a frameless, always-on-top dialog that lists users by mode and loads them from the server
 * page by page. Init chooses the mode, empties the list and asks for the first page; scrolling to
 * the bottom asks for the next. A reply goes through beginPage and then, in the modes that show
 * rows, through appendRow for each item, while an error goes to pageFailed. These steps share the
 * cursor, the row count and the `loading` and `more` flags, and a generation number discards
 * replies that belong to an earlier Init. Clicks on rows leave the window as its own signal.
 */
#include "tavix/chat/ChatUserWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/chat/UserItemWidgets.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Without a focus policy of NoFocus, a click on a title button would take the keyboard focus from
// the widget that has it.
QPushButton *titleButton(QWidget *parent, const char *name, const char *icon, QSize iconSize)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QLatin1String(name));
	button->setIcon(QIcon(QLatin1String(icon)));
	button->setIconSize(iconSize);
	button->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
	button->setCursor(Qt::PointingHandCursor);
	button->setFocusPolicy(Qt::NoFocus);
	button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	return button;
}

} // namespace

ChatUserWindow::ChatUserWindow(QWidget *parent) : QDialog(parent)
{
	// Has to come first, since the connections below use the widgets it creates.
	buildForm();
	// The close button only hides the window, and closing does not delete it either, so the object
	// can be shown again with its mode and rows intact.
	setAttribute(Qt::WA_DeleteOnClose, false);
	// Lets the area outside the rounded corners of frameRadius stay see-through instead of being
	// filled as a rectangle.
	setAttribute(Qt::WA_TranslucentBackground);

	connect(horizontalSlider, &QSlider::valueChanged, this, [this](int value) { setWindowOpacity(value / 100.0); });
	// Replaces the range from buildForm, so the window cannot fade below opacity 0.5. The slider
	// is first pushed up to 50, and setValue(100) then emits valueChanged, which leaves the window
	// fully opaque; both rely on the connection above being made already.
	horizontalSlider->setRange(50, 100);
	horizontalSlider->setValue(100);
	// A refresh is a full restart in the same mode: rows are dropped and loading begins again at
	// cursor 0.
	connect(btnRefresh, &QPushButton::clicked, this, [this] { Init(currentMode); });
	connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatUserWindow::onScrolled);
	connect(btnClose, &QPushButton::clicked, this, &QWidget::hide);
	new FrameLess(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void ChatUserWindow::buildForm()
{
	resize(390, 824);
	KeepInsideScreen(this);
	setWindowTitle(QStringLiteral("Dialog"));
	auto *outer = new QVBoxLayout(this);
	outer->setObjectName(QStringLiteral("verticalLayout"));
	outer->setContentsMargins(0, 0, 0, 0);

	auto *frameRadius = new QFrame(this);
	frameRadius->setObjectName(QStringLiteral("frameRadius"));
	frameRadius->setStyleSheet(QStringLiteral(
		"#frameRadius { border: 1px solid #595959; border-radius: 10px; background-color: #272A33; }"));
	frameRadius->setFrameShape(QFrame::NoFrame);
	outer->addWidget(frameRadius);
	auto *grid = new QGridLayout(frameRadius);
	grid->setObjectName(QStringLiteral("gridLayout_3"));
	grid->setSpacing(0);
	grid->setContentsMargins(10, 4, 10, 10);

	auto *frameTitle = new QFrame(frameRadius);
	frameTitle->setObjectName(QStringLiteral("frameTitle"));
	frameTitle->setFixedHeight(30);
	auto *titleRow = new QHBoxLayout(frameTitle);
	titleRow->setObjectName(QStringLiteral("horizontalLayout"));
	titleRow->setSpacing(4);
	titleRow->setContentsMargins(0, 0, 0, 0);
	label_2 = new QLabel(tr("즐겨찾기 등록자"), frameTitle);
	label_2->setObjectName(QStringLiteral("label_2"));
	label_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	horizontalSlider = new QSlider(Qt::Horizontal, frameTitle);
	horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
	horizontalSlider->setRange(1, 100);
	horizontalSlider->setTickPosition(QSlider::NoTicks);
	btnRefresh = titleButton(frameTitle, "btnRefresh", ":/tavix/refresh.svg", QSize(16, 16));
	btnRefresh->setMinimumSize(24, 24);
	btnRefresh->setMaximumSize(15324, 24);
	btnClose = titleButton(frameTitle, "btnClose", ":/tavix/svg/window_ic_close.svg", QSize(24, 24));
	btnClose->setFixedSize(24, 24);
	titleRow->addWidget(label_2);
	titleRow->addWidget(horizontalSlider);
	titleRow->addWidget(btnRefresh);
	titleRow->addWidget(btnClose, 0, Qt::AlignRight);
	grid->addWidget(frameTitle, 0, 0);

	scrollArea = new QScrollArea(frameRadius);
	scrollArea->setObjectName(QStringLiteral("scrollArea"));
	scrollArea->setFrameShape(QFrame::NoFrame);
	// The contents follow the width of the viewport, so rows stretch with the window.
	scrollArea->setWidgetResizable(true);
	auto *contents = new QWidget;
	contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
	contents->setGeometry(0, 0, 367, 777);
	auto *column = new QVBoxLayout(contents);
	column->setObjectName(QStringLiteral("verticalLayout_2"));
	column->setSpacing(0);
	/* The rows end in an amount ("1,000개"); without room on the right its last glyph runs under the scroll bar. */
	column->setContentsMargins(0, 0, 8, 0);

	frameEmpty = new QFrame(contents);
	frameEmpty->setObjectName(QStringLiteral("frameEmpty"));
	frameEmpty->setFixedHeight(30);
	auto *emptyGrid = new QGridLayout(frameEmpty);
	emptyGrid->setObjectName(QStringLiteral("gridLayout_4"));
	emptyGrid->setSpacing(0);
	// Only the style's default right margin is kept; the other three become 0.
	const QMargins margins = emptyGrid->contentsMargins();
	emptyGrid->setContentsMargins(0, 0, margins.right(), 0);
	label = new QLabel(tr("목록이 없습니다."), frameEmpty);
	label->setObjectName(QStringLiteral("label"));
	label->setAlignment(Qt::AlignCenter);
	emptyGrid->addWidget(label, 0, 0);
	column->addWidget(frameEmpty);

	// Holds nothing but user rows, so Init can clear them without disturbing the empty notice
	// above or the spacer below.
	layoutUser = new QVBoxLayout;
	layoutUser->setObjectName(QStringLiteral("layoutUser"));
	layoutUser->setSpacing(10);
	layoutUser->setContentsMargins(0, 5, 0, 5);
	column->addLayout(layoutUser);
	// Takes up the spare height, which keeps a short list at the top.
	column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	// Hands ownership of the parentless contents widget to the scroll area. It is called once the
	// layout is in place, as QScrollArea requires for the contents to be sized properly.
	scrollArea->setWidget(contents);
	grid->addWidget(scrollArea, 1, 0);
}

// Null entries are skipped, so the result can be shorter than rowList.
QList<UserItemWidget *> ChatUserWindow::rows() const
{
	QList<UserItemWidget *> out;
	for (const auto &row : rowList) {
		if (row)
			out.append(row);
	}
	return out;
}

QString ChatUserWindow::title() const
{
	switch (currentMode) {
	case Viewers:
		return TranslateQStr("시청자");
	case Donations:
		return TranslateQStr("후원내역");
	case TopViewers:
		return TranslateQStr("TOP 시청자");
	case FanRanking:
		return TranslateQStr("FAN 랭킹");
	default:
		return TranslateQStr("즐겨찾기");
	}
}

QString ChatUserWindow::emptyText() const
{
	switch (currentMode) {
	case Viewers:
	case TopViewers:
		return TranslateQStr("시청자 정보가 없습니다.");
	case Donations:
		return TranslateQStr("후원내역 정보가 없습니다.");
	case FanRanking:
		return TranslateQStr("팬랭킹 정보가 없습니다.");
	default:
		return TranslateQStr("즐겨찾기 정보가 없습니다.");
	}
}

// Also the way to recover after an error or the last page, since it sets `more` again. All paging
// state must be reset before requestPage, which reads the mode, key, cursor and generation.
void ChatUserWindow::Init(int mode)
{
	// An unknown mode becomes Favorites, which is why the switches can treat their default case as
	// favourites. The test relies on Viewers being the lowest and FanRanking the highest of the
	// other modes.
	currentMode = (mode >= Viewers && mode <= FanRanking) ? mode : Favorites;
	more = true;
	vodKey = ServiceState::instance()->vodKey;
	// From here on, replies to earlier requests are ignored.
	++generation;
	// An outstanding reply will now return before it clears this flag, so it has to be cleared
	// here or scrolling would stay blocked.
	loading = false;

	for (const auto &row : rowList) {
		if (!row)
			continue;
		layoutUser->removeWidget(row);
		// deleteLater frees the row only when control is back in the event loop; until then a row
		// merely taken out of the layout would still be painted at its old place.
		row->hide();
		row->deleteLater();
	}
	rowList.clear();
	received = 0;
	label_2->setText(title());
	nextCursor = 0;
	requestPage(true);
}

// Asks for more only at the very bottom, while pages remain and no request is under way; without
// the last test, jitter at the bottom could fetch the same page twice.
void ChatUserWindow::onScrolled(int value)
{
	if (value != scrollArea->verticalScrollBar()->maximum() || !more || loading)
		return;
	vodKey = ServiceState::instance()->vodKey;
	label_2->setText(title());
	// Favourites have no rows to scroll through, so this mode never goes past its first page.
	if (currentMode == Favorites)
		return;
	requestPage(false);
}

// Each mode has its own API call and row type, but the replies follow one pattern: drop it if
// stale, clear `loading`, call beginPage, then handle the items. `first` matters only for the
// empty notice.
void ChatUserWindow::requestPage(bool first)
{
	ApiClient *api = ApiClient::instance();
	QPointer<ChatUserWindow> self(this);
	const quint64 sent = generation;
	/* A reply counts only while the window lives and no Init has come since it was asked for. */
	auto current = [self, sent] { return self && self->generation == sent; };
	// The same staleness test guards errors, so a failed request from an earlier mode neither
	// raises a toast nor stops the paging of the current one.
	auto onError = [self, current, first](const QString &message) {
		if (!current())
			return;
		self->loading = false;
		self->pageFailed(message, first);
	};
	// Set before the call goes out, so that a reply delivered at once could still clear it.
	loading = true;

	switch (currentMode) {
	case Viewers: {
		REQ::STREAM::StreamUsersReq request;
		request.limit = pageSize;
		// Holds the user key of the last row appended, or 0 right after Init.
		request.last_id = nextCursor;
		api->stream_users(
			request, vodKey,
			[self, current, first](const RES::STREAM::StreamUsersRes &reply) {
				if (!current())
					return;
				self->loading = false;
				// The size of the reply decides here whether another page may follow, before any
				// row is added.
				self->beginPage(int(reply.users.size()), first);
				for (const auto &item : reply.users) {
					auto *row = new ViewerUserItemWidget(self);
					row->setData(*item);
					self->appendRow(row, item->user_key, item->is_hide_user, item->nick,
							item->profile_info);
				}
			},
			onError);
		break;
	}
	case Donations: {
		REQ::CALCULATE::VodBjStarV1ListReq request;
		request.limit = pageSize;
		request.offset = nextCursor;
		api->vod_bj_star_v1(
			request, vodKey,
			[self, current, first](const RES::CALCULATE::VodBjStarV1ListRes &reply) {
				if (!current())
					return;
				self->loading = false;
				self->beginPage(int(reply.vozo_vod_star_use_list.size()), first);
				for (const auto &item : reply.vozo_vod_star_use_list) {
					auto *row = new GiftUserItemWidget(self);
					row->setData(*item);
					self->appendRow(row, item->user_key, item->is_hide_user, item->nick,
							item->profile_info);
				}
			},
			onError);
		break;
	}
	case TopViewers: {
		REQ::STREAM::StreamTopUsersReq request;
		request.limit = pageSize;
		request.offset = nextCursor;
		api->stream_top_users(
			request, vodKey,
			[self, current, first](const RES::STREAM::StreamTopUsersRes &reply) {
				if (!current())
					return;
				self->loading = false;
				self->beginPage(int(reply.users.size()), first);
				for (const auto &item : reply.users) {
					auto *row = new TopUserItemWidget(self);
					// The rank continues across pages: with 50 rows received, the next one is
					// number 51. setData must run before appendRow, which raises the count.
					row->setData(*item, self->received + 1);
					self->appendRow(row, item->user_key, item->is_hide_user, item->nick,
							item->profile_info);
				}
			},
			onError);
		break;
	}
	case FanRanking: {
		REQ::STREAM::StreamFanRankingsReq request;
		request.limit = pageSize;
		request.offset = nextCursor;
		api->stream_fan_rankings(
			request, vodKey,
			[self, current, first](const RES::STREAM::StreamFanRankingsRes &reply) {
				if (!current())
					return;
				self->loading = false;
				self->beginPage(int(reply.list.size()), first);
				for (const auto &item : reply.list) {
					auto *row = new FanUserItemWidget(self);
					row->setData(*item, self->received + 1);
					// The ghost flag is passed as false for each row of this mode, unlike the
					// other row modes, which take it from the item.
					self->appendRow(row, item->user_key, false, item->nick, item->profile_info);
				}
			},
			onError);
		break;
	}
	// Reached for Favorites. This request is the one that does not depend on vodKey.
	default: {
		REQ::USER::FavoriteListReq request;
		request.offset = nextCursor;
		request.limit = pageSize;
		api->my_favorite(
			request,
			[self, current, first](const RES::USER::FavoriteListRes &reply) {
				if (!current())
					return;
				self->loading = false;
				self->beginPage(int(reply.favorite_list.size()), first);
				/* No part of the studio shows favourites rows; the items only advance the cursor. */
				for (const auto &item : reply.favorite_list) {
					++self->received;
					self->nextCursor = item->user_key;
				}
			},
			onError);
		break;
	}
	}
}

// An empty first page shows the notice for the mode; an empty later page leaves the existing rows
// as they are.
void ChatUserWindow::beginPage(int count, bool first)
{
	if (count > 0) {
		frameEmpty->hide();
	} else if (first) {
		label->setText(emptyText());
		frameEmpty->show();
	}
	// A short page is taken as the last. When the total is an exact multiple of pageSize, the last
	// page looks full, and one more request comes back empty and ends the paging.
	if (count < pageSize)
		more = false;
}

// Wraps the mode's row in a UserItemWidget that carries the user's identity and reports clicks.
// The wrapper is what rowList and the layout hold, so Init removes wrappers, not bare rows. As the
// cursor follows the latest call, items must be appended in the order of the reply.
void ChatUserWindow::appendRow(QWidget *row, qint64 userKey, bool ghost, const QString &nick, const QString &profile)
{
	++received;
	auto *wrapper = new UserItemWidget(userKey, ghost, nick, profile, row);
	connect(wrapper, &UserItemWidget::clicked, this, &ChatUserWindow::on_useritem_Clicked);
	rowList.append(wrapper);
	layoutUser->addWidget(wrapper);
	nextCursor = userKey;
}

// On a later page the rows already loaded stay and only the toast appears.
void ChatUserWindow::pageFailed(const QString &message, bool first)
{
	BTMessageBoxInfo info;
	info.reason = message;
	BTMessageBox::showToast(this, info);
	if (first) {
		label->setText(emptyText());
		frameEmpty->show();
	}
	// Stops scrolling from repeating the failed request; a refresh or another Init starts loading
	// again.
	more = false;
}

void ChatUserWindow::on_useritem_Clicked(qint64 user_key, bool is_ghost, const QString &ghost_name,
					 const QString &ghost_profile)
{
	// sender() is set only while a signal is being delivered, so a direct call to this slot emits
	// nothing.
	if (!qobject_cast<UserItemWidget *>(sender()))
		return;
	emit clicked(user_key, is_ghost, ghost_name, ghost_profile);
}

// The signal follows the base handler. Show and hide events also arrive when the window system
// restores or minimises the window, so visibleChanged can fire without a call to show() or hide().
void ChatUserWindow::showEvent(QShowEvent *event)
{
	QDialog::showEvent(event);
	emit visibleChanged(true);
}

void ChatUserWindow::hideEvent(QHideEvent *event)
{
	QDialog::hideEvent(event);
	emit visibleChanged(false);
}
