#include "tavix/items/EffectBWidget.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/widgets/PaintedAreaShape.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/ElidedLabel.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcGiftBanner, "tavix.items.banner")

namespace {

struct BoxLook {
	const char *frame;
	const char *layout;
	const char *column;
	QMargins margins;
	const char *colour;
};

const BoxLook boxLooks[3] = {
	{"frame1", "horizontalLayout", "verticalLayout_3", QMargins(6, 3, 6, 3), "13, 13, 13"},
	{"frame2", "horizontalLayout_2", "verticalLayout_5", QMargins(5, 2, 5, 2), "103, 2, 64"},
	{"frame3", "horizontalLayout_3", "verticalLayout_4", QMargins(5, 2, 5, 2), "0, 4, 93"},
};

ElidedLabel *bannerLabel(const QString &name, int weight, QWidget *parent)
{
	auto *label = new ElidedLabel(parent);
	label->setObjectName(name);
	label->setTextFormat(Qt::PlainText);
	label->setStyleSheet(QStringLiteral("color: rgb(221, 221, 221); font-family: Pretendard; font-weight: %1; "
					    "font-size: 15px; background: transparent;")
				     .arg(weight));
	return label;
}

} // namespace

EffectBWidget::EffectBWidget(QWidget *parent, DownloadAssetManager *assets)
    : QDialog(parent), downloader(assets ? assets : DownloadAssetManager::instance())
{
	setWindowTitle(QStringLiteral("Dialog"));
	resize(900, 62);
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
	setMinimumWidth(200);
	setMaximumSize(900, 300);
	auto *row = new QGridLayout(this);
	row->setObjectName(QStringLiteral("horizontalLayout_4"));
	row->setSpacing(3);
	row->setContentsMargins(10, 10, 10, 10);
	for (int i = 0; i < 3; ++i) {
		const BoxLook &look = boxLooks[i];
		auto *frame = new QFrame(this);
		frame->setObjectName(QLatin1String(look.frame));
		frame->setFrameShape(QFrame::NoFrame);
		frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
		frame->setMinimumSize(0, 42);
		frame->setMaximumSize(16777215, 42);
		frame->setStyleSheet(QStringLiteral("#%1 { border-radius: 6px; border: 1px solid rgba(%2, 1); "
						    "background-color: rgba(%2, 0.8); }")
					     .arg(QLatin1String(look.frame), QLatin1String(look.colour)));
		auto *box = new QHBoxLayout(frame);
		box->setObjectName(QLatin1String(look.layout));
		box->setSpacing(5);
		box->setContentsMargins(look.margins);
		auto *profile = new ProfileWidget(frame);
		profile->setObjectName(QStringLiteral("profile%1").arg(i + 1));
		profile->setFixedSize(30, 30);
		box->addWidget(profile, 0, Qt::AlignVCenter);
		auto *column = new QVBoxLayout;
		column->setObjectName(QLatin1String(look.column));
		if (i == 0)
			column->setSpacing(0);
		ElidedLabel *nick = bannerLabel(QStringLiteral("lbNick%1").arg(i + 1), 500, frame);
		ElidedLabel *point = bannerLabel(QStringLiteral("lbPoint%1").arg(i + 1), 400, frame);
		nick->setAlignment(i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignBottom);
		point->setAlignment(Qt::AlignLeft | Qt::AlignTop);
		column->addWidget(nick);
		column->addWidget(point);
		box->addLayout(column);
		auto *icon = new QLabel(frame);
		icon->setObjectName(QStringLiteral("lbIcon%1").arg(i + 1));
		icon->setFixedSize(36, 36);
		icon->setStyleSheet(QStringLiteral("background: transparent;"));
		box->addWidget(icon, 0, Qt::AlignVCenter);
		row->addWidget(frame, 0, i);
		frames << frame;
		profiles << profile;
		nicks << nick;
		points << point;
		icons << icon;
	}
	trailer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
	row->addItem(trailer, 0, 3);

	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	setAutoFillBackground(false);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("background: transparent;"));
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setWindowFlag(Qt::WindowTransparentForInput);
	shape = new PaintedAreaShape(this);
	for (QFrame *frame : frames)
		shape->watch(frame);
	hide();
}

void EffectBWidget::Init()
{
	const quint64 request = ++requestCount;
	QPointer<EffectBWidget> self(this);
	ApiClient::instance()->vozo_gift_sticker_list(
		REQ::CALCULATE::VozoGiftStickerListReq(),
		[self, request](const RES::CALCULATE::VozoGiftStickerListRes &reply) {
			if (self)
				self->applyRanking(request, reply.vozo_gift_star_rank_list);
		},
		[self, request](const QString &) {
			if (self)
				self->applyFailure(request);
		});
}

void EffectBWidget::applyRanking(quint64 request, const QList<QSharedPointer<GiftStarRankItem>> &ranking)
{
	/* Replies may arrive out of order; an older ranking never replaces a newer one. */
	if (request != requestCount)
		return;
	if (ranking.isEmpty()) {
		hide();
		return;
	}
	for (int i = 0; i < 3; ++i) {
		if (i >= ranking.size()) {
			frames[i]->hide();
			continue;
		}
		const GiftStarRankItem &entry = *ranking[i];
		setInfo(i, entry.profile_info, entry.nick, entry.gift_star_cnt, entry.gift_icon_img);
		frames[i]->show();
	}
	fitToContents();
	repaint();
	show();
	shape->schedule();
}

void EffectBWidget::fitToContents()
{
	/* The banner takes the width that shows every name whole, up to its maximum and the room it has (adjustSize()
	 * would also cap it at two thirds of the screen), measured in its style-sheet fonts even before it was first
	 * shown. While it is on screen the boxes' new sizes would reach the banner's layout only through their pending
	 * layout requests, after this resize: each box lays out its names now and announces its size. */
	ensurePolished();
	for (QFrame *frame : frames) {
		frame->layout()->activate();
		frame->updateGeometry();
	}
	QSize limit = maximumSize();
	if (room.isValid())
		limit = limit.boundedTo(room.size());
	/* The boxes stand in a row where the room holds them whole, else one under the other: side by side in the
	 * studio area beside a laptop's docks, every name and count was cut to a few letters. */
	auto *grid = static_cast<QGridLayout *>(layout());
	/* The boxes `columns` to a line, left to right and then down. */
	auto fits = [this, grid, limit](int columns, int margin) {
		for (QFrame *frame : frames)
			grid->removeWidget(frame);
		grid->removeItem(trailer);
		for (int i = 0; i < frames.size(); ++i)
			grid->addWidget(frames[i], i / columns, i % columns);
		grid->addItem(trailer, 0, columns);
		grid->setContentsMargins(margin, margin, margin, margin);
		grid->invalidate();
		grid->activate();
		const QSize wanted = sizeHint();
		return wanted.width() <= limit.width() && wanted.height() <= limit.height();
	};
	/* In a studio-mode program view beside a laptop's docks the column is too tall: two boxes to a line, or the
	 * column without the unpainted margins around it, still show every name whole. Where nothing fits whole the
	 * row keeps to the room and cuts the names. */
	if (!fits(3, 10) && !fits(1, 10) && !fits(2, 10) && !fits(1, 0) && !fits(2, 0))
		fits(3, 0);
	resize(sizeHint().boundedTo(limit).expandedTo(minimumSize()));
}

void EffectBWidget::fitInto(const QRect &area)
{
	room = area.adjusted(10, 10, -10, -10);
	if (room.width() < 1 || room.height() < 1)
		room = QRect(area.topLeft(), QSize(1, 1));
	move(room.topLeft());
	if (width() > room.width() || height() > room.height() || isVisible())
		fitToContents();
}

QRegion EffectBWidget::paintedArea() const
{
	return isVisible() ? shape->region() : QRegion();
}

void EffectBWidget::dismiss()
{
	++requestCount;
	hide();
}

void EffectBWidget::applyFailure(quint64 request)
{
	if (request == requestCount)
		hide();
}

void EffectBWidget::setInfo(int index, const QString &profileUrl, const QString &nick, int stars,
			    const QString &giftIconUrl)
{
	if (index < 0 || index >= frames.size())
		return;
	profiles[index]->Init(profileUrl);
	nicks[index]->setText(nick);
	points[index]->setText(
		QCoreApplication::translate("EffectBWidget", "%1개 후원").arg(formatCompactNumber(stars)));
	QPointer<QLabel> icon(icons[index]);
	downloader->request(giftIconUrl, PlainAsset, [icon](QString path) {
		if (!icon)
			return;
		const QPixmap picture(path);
		if (picture.isNull()) {
			qCWarning(lcGiftBanner).noquote() << "이미지 로드 실패:" << path;
			return;
		}
		icon->setPixmap(picture.scaled(icon->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
	});
}
