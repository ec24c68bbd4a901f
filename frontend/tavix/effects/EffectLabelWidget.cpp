#include "tavix/effects/EffectLabelWidget.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/widgets/LoginResources.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

/* Outside any namespace, as the resource initialiser requires. */
static void initEffectsQrc()
{
	Q_INIT_RESOURCE(effects);
}

void initEffectResources()
{
	static const bool done = (initEffectsQrc(), InitLoginResources(), true);
	Q_UNUSED(done);
}

namespace {

QLabel *textLabel(const char *name, const QString &style, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QLatin1String(name));
	label->setTextFormat(Qt::PlainText);
	label->setStyleSheet(style);
	return label;
}

QString translated(const char *text)
{
	return QCoreApplication::translate("EffectLabel", text);
}

} // namespace

bool liveNamesRecipient()
{
	const auto info = ServiceState::instance()->streamingInfo;
	return info && (info->kind == QLatin1String("9") || info->kind == QLatin1String("10"));
}

EffectLabelWidget::EffectLabelWidget(QWidget *parent) : QWidget(parent)
{
	initEffectResources();
	setObjectName(QStringLiteral("EffectLabel"));
	setWindowTitle(QStringLiteral("Form"));
	resize(415, 633);
	setStyleSheet(QStringLiteral("background: transparent;"));
	const QString white =
		QStringLiteral("font-family: Pretendard; font-weight: 700; font-size: 14px; color: white; "
			       "background: transparent;");
	const QString yellow = QStringLiteral("font-family: Pretendard; font-weight: 500; font-size: 14px; "
					      "color: rgb(255, 216, 0); background: transparent;");

	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout_2"));
	grid->setContentsMargins(0, 0, 0, 0);
	grid->setSpacing(0);
	auto *rows = new QVBoxLayout;
	rows->setObjectName(QStringLiteral("verticalLayout"));
	rows->setSpacing(4);
	grid->addLayout(rows, 0, 0);
	grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);

	auto *strip = new QFrame(this);
	strip->setObjectName(QStringLiteral("frame_3"));
	strip->setFixedHeight(44);
	strip->setFrameShape(QFrame::StyledPanel);
	strip->setStyleSheet(QStringLiteral("background-color: rgba(34, 34, 34, 0.9);"));
	auto *stripRow = new QHBoxLayout;
	stripRow->setObjectName(QStringLiteral("horizontalLayout_5"));
	stripRow->setContentsMargins(0, 0, 0, stripRow->contentsMargins().bottom());
	stripRow->addWidget(strip);
	rows->addLayout(stripRow);

	auto *line = new QHBoxLayout(strip);
	line->setObjectName(QStringLiteral("horizontalLayout"));
	line->setSpacing(5);
	line->setContentsMargins(0, 0, 0, 0);
	line->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	profile = new ProfileWidget(strip);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setFixedSize(30, 30);
	line->addWidget(profile);
	lbNick = textLabel("lbNick", white, strip);
	line->addWidget(lbNick);
	auto *nameRow = new QHBoxLayout;
	nameRow->setObjectName(QStringLiteral("horizontalLayout_6"));
	nameRow->setSpacing(0);
	lbName = textLabel("lbName", white, strip);
	lbName2 = textLabel("lbName2", yellow, strip);
	lbName2->setText(translated("님에게"));
	nameRow->addWidget(lbName);
	nameRow->addWidget(lbName2);
	line->addLayout(nameRow);
	auto *pointRow = new QHBoxLayout;
	pointRow->setObjectName(QStringLiteral("horizontalLayout_4"));
	pointRow->setSpacing(0);
	lbItem = new QLabel(strip);
	lbItem->setObjectName(QStringLiteral("lbItem"));
	lbItem->setFixedSize(16, 16);
	lbItem->setScaledContents(true);
	itemIcon = QStringLiteral(":/tavix/point_ic.png");
	lbItem->setPixmap(QPixmap(itemIcon));
	lbPoint = textLabel("lbPoint", yellow, strip);
	lbPoint->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
	lbPoint->setText(translated("point"));
	pointRow->addWidget(lbItem);
	pointRow->addWidget(lbPoint);
	line->addLayout(pointRow);
	line->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

	auto *comboRow = new QHBoxLayout;
	comboRow->setObjectName(QStringLiteral("horizontalLayout_3"));
	comboRow->setContentsMargins(10, 0, 10, comboRow->contentsMargins().bottom());
	comboRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	frameCombo = new QFrame(this);
	frameCombo->setObjectName(QStringLiteral("frameCombo"));
	frameCombo->setFixedHeight(32);
	frameCombo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
	frameCombo->setFrameShape(QFrame::NoFrame);
	frameCombo->setStyleSheet(
		QStringLiteral("#frameCombo{\nborder-radius: 16px;\nbackground-color: rgb(0, 0, 0);\n}"));
	auto *badge = new QHBoxLayout(frameCombo);
	badge->setObjectName(QStringLiteral("horizontalLayout_2"));
	badge->setSpacing(3);
	badge->setContentsMargins(15, 7, 15, 7);
	const QString big = QStringLiteral("font-family: Pretendard; font-weight: 700; font-size: 18px; color: white;");
	QLabel *x = textLabel("label_2", big, frameCombo);
	x->setText(translated("X"));
	lbCombo = textLabel("lbCombo", big, frameCombo);
	lbCombo->setText(translated("123"));
	badge->addWidget(x);
	badge->addWidget(lbCombo);
	comboRow->addWidget(frameCombo);
	comboRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	rows->addLayout(comboRow);
}

void EffectLabelWidget::setMessage(const ChatMessage &message)
{
	if (message.ghost) {
		profile->Init(message.ghostProfileUrl);
		lbNick->setText(message.ghostNick);
	} else {
		profile->Init(message.profileUrl);
		lbNick->setText(message.nick);
	}
	lbName->hide();
	lbName2->hide();
	frameCombo->hide();

	if (message.type == ChatMessage::Donation) {
		if (liveNamesRecipient()) {
			lbName->setText(firstCharacters(message.recipientName, 8));
			lbName->show();
			lbName2->show();
		}
		lbPoint->setText(translated("%1개 후원").arg(formatCompactNumber(message.giftCount)));
		lbCombo->setText(translated("%1").arg(message.comboCount));
		itemIcon = QStringLiteral(":/tavix/point_ic.png");
		lbItem->setPixmap(QPixmap(itemIcon));
		frameCombo->show();
	} else if (message.type == ChatMessage::ItemGift) {
		itemIcon = QStringLiteral(":/tavix/item_ic.png");
		lbItem->setPixmap(QPixmap(itemIcon));
		lbPoint->setText(translated("%1 아이템을 선물하였습니다.").arg(message.giftName));
	}
}
