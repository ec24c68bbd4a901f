#include "tavix/chat/UserItemWidgets.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/widgets/ProfileWidget.hpp"
#include "util/message-boxes.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

static void initViewersQrc()
{
	Q_INIT_RESOURCE(viewers);
}

namespace {

/* The row pictures live in the studio's static library, whose resources register only when asked for. */
void initViewerResources()
{
	static const bool done = [] {
		initViewersQrc();
		return true;
	}();
	Q_UNUSED(done);
}

} // namespace

int topFanSticker(qint64 userKey)
{
	const auto &keys = ServiceState::instance()->topFanKeys;
	for (int i = 0; i < 3; ++i) {
		if (keys[i] != 0 && keys[i] == userKey)
			return i + 1;
	}
	return 0;
}

UserItemWidget::UserItemWidget(qint64 user_key, bool is_ghost, const QString &nick, const QString &profile,
			       QWidget *row)
    : key(user_key), ghost(is_ghost), nickText(nick), profileText(profile), rowWidget(row)
{
	setAttribute(Qt::WA_TransparentForMouseEvents, false);
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->addWidget(row);

	button = new QPushButton(this);
	button->setObjectName(QStringLiteral("overlay"));
	button->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
	button->setCursor(Qt::PointingHandCursor);
	button->setFocusPolicy(Qt::NoFocus);
	button->raise();
	connect(button, &QPushButton::clicked, this, [this] { emit clicked(key, ghost, nickText, profileText); });
	/* The overlay follows the whole row, not its preferred size, so a click anywhere on a wide row counts. */
	QTimer::singleShot(0, this, [this] { button->setGeometry(rect()); });
}

void UserItemWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	button->setGeometry(rect());
	button->raise();
}

namespace {

QLabel *fixedLabel(QWidget *parent, const char *name, QSize size)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QLatin1String(name));
	label->setMinimumSize(size);
	label->setMaximumSize(size);
	return label;
}

QLabel *pictureLabel(QWidget *parent, const char *name, QSize size, const char *resource)
{
	QLabel *label = fixedLabel(parent, name, size);
	label->setPixmap(QPixmap(QLatin1String(resource)));
	label->setScaledContents(true);
	return label;
}

FanLevelLabel *fanLabel(QWidget *parent, const char *name, QSize size)
{
	auto *label = new FanLevelLabel(parent);
	label->setObjectName(QLatin1String(name));
	label->setMinimumSize(size);
	label->setMaximumSize(size);
	label->setAlignment(Qt::AlignCenter);
	return label;
}

QString pointText(qint64 stars)
{
	return TranslateQStr("%1개").arg(formatNumber(stars));
}

} // namespace

ViewerRowBase::ViewerRowBase(Kind kind, QWidget *parent) : QWidget(parent)
{
	initViewerResources();
	static const QSize sizes[] = {{509, 50}, {551, 50}, {527, 50}, {566, 50}};
	const bool ranked = kind == Kind::Top || kind == Kind::Fan;
	resize(sizes[int(kind)]);
	setWindowTitle(QStringLiteral("Form"));

	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout"));
	grid->setSpacing(0);
	grid->setContentsMargins(0, 0, 0, 0);
	auto *row = new QHBoxLayout;
	row->setObjectName(QStringLiteral("horizontalLayout"));
	row->setSpacing(10);
	row->setContentsMargins(0, 0, 0, 0);
	grid->addLayout(row, 0, 0);

	if (ranked) {
		lbRank = pictureLabel(this, "lbRank", QSize(20, 30), ":/tavix/medal_1.png");
		lbRank->setAlignment(Qt::AlignCenter);
		row->addWidget(lbRank);
	}
	profile = new ProfileWidget(this);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setMinimumSize(48, 48);
	profile->setMaximumSize(48, 48);
	row->addWidget(profile);

	lbNick = new QLabel(TranslateQStr("닉네임"), this);
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbNick->setTextFormat(Qt::PlainText);
	row->addWidget(lbNick);

	if (kind == Kind::Gift) {
		lbFan = fanLabel(this, "lbFan", QSize(26, 18));
		lbFan->setText(QStringLiteral("F1"));
		row->addWidget(lbFan);
	}
	row->addItem(new QSpacerItem(40, ranked ? 20 : 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

	lbManager = pictureLabel(this, "lbManager", QSize(18, 18), ":/tavix/manager_ic.png");
	lbManager->setAlignment(Qt::AlignCenter);
	lbBlock = pictureLabel(this, "lbBlock", QSize(18, 18), ":/tavix/svg/block_ic.svg");
	lbChatBlock = pictureLabel(this, "lbChatBlock", QSize(18, 18), ":/tavix/svg/chat_block_ic.svg");
	row->addWidget(lbManager);
	row->addWidget(lbBlock);
	row->addWidget(lbChatBlock);

	auto *tail = new QHBoxLayout;
	tail->setObjectName(QStringLiteral("horizontalLayout_2"));
	if (kind == Kind::Viewer) {
		lbFan = fanLabel(this, "lbFan", QSize(40, 20));
		lbFan->setText(QStringLiteral("F1"));
		tail->addWidget(lbFan);
	} else if (kind == Kind::Fan) {
		lbFanLv = fanLabel(this, "lbFanLv", QSize(40, 20));
		lbFanLv->setText(QString());
		tail->addWidget(lbFanLv);
	} else {
		label = pictureLabel(this, "label", QSize(16, 16), ":/tavix/point_ic.png");
		lbPoint = new QLabel(TranslateQStr("200개"), this);
		lbPoint->setObjectName(QStringLiteral("lbPoint"));
		lbPoint->setTextFormat(Qt::PlainText);
		tail->addWidget(label);
		tail->addWidget(lbPoint);
	}
	row->addLayout(tail);

	if (kind == Kind::Gift)
		lbFan->hide();
	lbManager->hide();
	lbBlock->hide();
	lbChatBlock->hide();
}

void ViewerRowBase::setPicture(const QString &url, int sticker)
{
	stickerNumber = sticker;
	profile->Init_NameCard(url, sticker);
}

void ViewerRowBase::setRank(int rank)
{
	if (rank >= 1 && rank <= 3) {
		lbRank->setText(QString());
		lbRank->setPixmap(QPixmap(QStringLiteral(":/tavix/medal_%1.png").arg(rank)));
	} else {
		lbRank->setPixmap(QPixmap());
		lbRank->setText(QString::number(rank));
	}
	lbRank->update();
}

ViewerUserItemWidget::ViewerUserItemWidget(QWidget *parent) : ViewerRowBase(Kind::Viewer, parent) {}

void ViewerUserItemWidget::setData(const UserListItem &item)
{
	setPicture(item.profile_info, item.fan_level_sticker);
	lbNick->setText(item.nick);
	if (item.fan_grade_rank <= 0) {
		lbFan->hide();
	} else {
		lbFan->setLevel(item.fan_grade_rank);
		lbFan->show();
	}
	lbManager->setVisible(item.manager);
	lbBlock->setVisible(item.block);
	lbChatBlock->setVisible(item.chat_block);
}

GiftUserItemWidget::GiftUserItemWidget(QWidget *parent) : ViewerRowBase(Kind::Gift, parent) {}

void GiftUserItemWidget::setData(const VodBjStarItem &item)
{
	setPicture(item.profile_info, item.is_hide_user ? 0 : topFanSticker(item.user_key));
	lbNick->setText(item.nick);
	lbPoint->setText(pointText(item.use_star));
}

TopUserItemWidget::TopUserItemWidget(QWidget *parent) : ViewerRowBase(Kind::Top, parent) {}

void TopUserItemWidget::setData(const TopUserItem &item, int rank)
{
	setRank(rank);
	setPicture(item.profile_info, item.is_hide_user ? 0 : topFanSticker(item.user_key));
	lbNick->setText(item.nick);
	if (item.block)
		lbBlock->show();
	if (item.chat_block)
		lbChatBlock->show();
	lbPoint->setText(pointText(item.use_stars));
}

FanUserItemWidget::FanUserItemWidget(QWidget *parent) : ViewerRowBase(Kind::Fan, parent) {}

void FanUserItemWidget::setData(const FanUserItem &item, int rank)
{
	setRank(rank);
	lbFanLv->setLevel(item.fan_grade_rank);
	setPicture(item.profile_info, topFanSticker(item.user_key));
	lbNick->setText(item.nick);
	if (item.block)
		lbBlock->show();
	if (item.chat_block)
		lbChatBlock->show();
}
