/*
 * Shows the guide to the honour grades and turns payment amounts into Korean unit text. The
 * constructor builds five rows from a fixed table and collects their threshold labels, highest
 * grade first. Init asks the service for the real amounts and passes them to showThresholds, which
 * sorts them and overwrites the labels through formatPaymentAmount. The label order and the
 * descending sort have to agree, as they are matched by position alone.
 */
#include "tavix/moderation/HonorInfoWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

/* One unit group (0-9999) as the guide writes it; empty for 0. */
QString groupText(qint64 group)
{
	if (group <= 0)
		return QString();
	int nonZero = 0;
	int position = 0;
	int digit = 0;
	// Walks the four decimal digits from the ones upward, counting the non-zero ones and
	// remembering the last one found. For 5000 that leaves nonZero 1, position 3 and digit 5,
	// which gives "5천"; for 15 it leaves nonZero 2, which gives the plain number.
	static const qint64 scale[] = {1, 10, 100, 1000};
	for (int p = 0; p < 4; p++) {
		const int d = int((group / scale[p]) % 10);
		if (d) {
			nonZero++;
			position = p;
			digit = d;
		}
	}
	// Only the 조 group can reach 10000, as the others are cut to four digits by the caller.
	// Without the size test 12000 would be taken for its lower four digits, 2000, and come out as
	// "2천".
	if (nonZero != 1 || group >= 10000)
		return QString::number(group);
	// Indexed by the digit's position; position 0 has no word, so a lone ones digit such as 2
	// stays "2".
	static const char *const words[] = {"", "십", "백", "천"};
	return QString::number(digit) + (position ? moderationText(words[position]) : QString());
}

struct GradeRow {
	const char *picture;
	const char *name;
	const char *colour;
	const char *threshold;
};

// Highest grade first. The constructor reads exactly five entries and pairs them by index with its
// lists of label names, so a row added or removed here needs the same change there.
const GradeRow gradeRows[] = {
	{":/tavix/honor_1.png", "핑크 다이아몬드 (Pink Diamond)", "rgb(255, 117, 158)", "누적 결제금액 : 2억원 이상"},
	{":/tavix/honor_2.png", "블루 다이아몬드 (Blue Diamond)", "rgb(56, 186, 255)",
	 "누적 결제금액 : 1억 5천만원 이상"},
	{":/tavix/honor_3.png", "옐로 다이아몬드 (Yellow Diamond)", "rgb(241, 210, 0)", "누적 결제금액 : 1억원 이상"},
	{":/tavix/honor_4.png", "루비 (Ruby)", "rgb(249, 59, 59)", "누적 결제금액 : 5천만원 이상"},
	{":/tavix/honor_5.png", "에메랄드 (Emerald)", "rgb(42, 205, 152)", "누적 결제금액 : 2천만원 이상"},
};

} // namespace

QString formatPaymentAmount(qint64 amount)
{
	// The sign is put in front and the positive amount formatted, so the divisions below only see
	// values above 0.
	if (amount < 0)
		return QStringLiteral("-") + formatPaymentAmount(-amount);
	// Zero needs its own answer: every group below would be left out and only the closing "원"
	// would remain.
	if (amount == 0)
		return moderationText("0원");
	// Splits the amount into groups of four decimal digits. 1230050000 gives jo 0, eok 12, man
	// 3005 and rest 0, which is written "12억 3005만원".
	const qint64 jo = amount / 1000000000000LL;
	const qint64 eok = (amount / 100000000LL) % 10000;
	const qint64 man = (amount / 10000) % 10000;
	const qint64 rest = amount % 10000;
	// Groups that are 0 are left out, so no empty part leaves a double space: 100000001 has eok 1,
	// man 0 and rest 1 and becomes "1억 1원".
	QStringList parts;
	if (jo)
		parts << groupText(jo) + moderationText("조");
	if (eok)
		parts << groupText(eok) + moderationText("억");
	if (man)
		parts << groupText(man) + moderationText("만");
	// The last group skips groupText and stays a plain number, so 5000 reads "5000원" while
	// 50000000 reads "5천만원".
	if (rest)
		parts << QString::number(rest);
	return parts.join(QLatin1Char(' ')) + moderationText("원");
}

HonorInfoWindow::HonorInfoWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("HonorInfoWindow"));
	setWindowTitle(tr("Dialog"));
	resize(387, 986);
	KeepInsideScreen(this);
	// With a translucent window and no native frame, the corners outside the central frame's 10 px
	// radius stay clear instead of being filled as a rectangle.
	setAttribute(Qt::WA_TranslucentBackground);
	setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

	auto *root = new QVBoxLayout(this);
	root->setContentsMargins(0, 0, 0, 0);
	auto *central = new QFrame(this);
	central->setObjectName(QStringLiteral("centralframe"));
	central->setStyleSheet(QStringLiteral("#centralframe{\n\tborder: 1px solid #595959;\n\tborder-radius: "
					      "10px;\n\tbackground-color: rgb(255, 255, 255);\n}"));
	root->addWidget(central);
	auto *layout = new QVBoxLayout(central);
	layout->setContentsMargins(20, 7, 20, 15);

	auto *header = new QHBoxLayout;
	auto *title = new QLabel(moderationText("명예등급 안내"), central);
	title->setObjectName(QStringLiteral("label"));
	title->setStyleSheet(QStringLiteral("#label{\nfont-family: Pretendard;\nfont-weight: 700;\nfont-size: 20px;\n"
					    "color: rgb(0, 0, 0);\n}"));
	auto *close = new QPushButton(central);
	close->setObjectName(QStringLiteral("pushButton"));
	close->setFixedSize(24, 24);
	close->setIcon(QIcon(QStringLiteral(":/tavix/svg/window_ic_close.svg")));
	header->addWidget(title);
	header->addStretch();
	header->addWidget(close);
	layout->addLayout(header);

	/* Under the title the guide scrolls: it is taller than a laptop's screen. */
	auto *scroll = new QScrollArea(central);
	scroll->setObjectName(QStringLiteral("scrollArea"));
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scroll->setStyleSheet(QStringLiteral("QScrollArea, #scrollContents { background: transparent; }"));
	// Created without a parent because setWidget hands it to the scroll area, which owns it from
	// then on. Its layout is set before that call, as QScrollArea requires for the contents to
	// show.
	auto *contents = new QWidget;
	contents->setObjectName(QStringLiteral("scrollContents"));
	auto *contentsLayout = new QVBoxLayout(contents);
	contentsLayout->setContentsMargins(0, 0, 0, 0);
	scroll->setWidget(contents);
	layout->addWidget(scroll);

	auto *body = new QFrame(contents);
	body->setObjectName(QStringLiteral("frame_2"));
	body->setFixedWidth(345);
	// A rule without a selector also reaches the child widgets, so the labels inside get the same
	// white background.
	body->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
	auto *bodyLayout = new QVBoxLayout(body);
	bodyLayout->setContentsMargins(0, 0, 0, 0);
	auto *heading = new QLabel(moderationText("명예등급  적용 기준"), body);
	heading->setObjectName(QStringLiteral("label_2"));
	auto *explain = new QLabel(
		moderationText("현재까지 결제한 총금액을 누적 합산하여 매월 명예등급을 조정후 적용되어 집니다."), body);
	explain->setObjectName(QStringLiteral("label_3"));
	explain->setWordWrap(true);
	bodyLayout->addWidget(heading);
	bodyLayout->addWidget(explain);
	auto *rows = new QVBoxLayout;
	rows->setContentsMargins(10, 10, 10, 10);
	static const char *const badgeNames[] = {"label_4", "label_7", "label_8", "label_9", "label_10"};
	static const char *const nameNames[] = {"label_5", "label_18", "label_15", "label_13", "label_12"};
	for (int i = 0; i < 5; i++) {
		const GradeRow &grade = gradeRows[i];
		auto *line = new QHBoxLayout;
		auto *badge = new QLabel(body);
		badge->setObjectName(QLatin1String(badgeNames[i]));
		badge->setFixedSize(45, 45);
		badge->setScaledContents(true);
		badge->setPixmap(QPixmap(QLatin1String(grade.picture)));
		auto *column = new QVBoxLayout;
		auto *name = new QLabel(moderationText(grade.name), body);
		name->setObjectName(QLatin1String(nameNames[i]));
		name->setStyleSheet(
			QStringLiteral("#%1{\nfont-family: Pretendard;\nfont-weight: 700;\nfont-size: 14px;\n"
				       "\tcolor: %2;\n}")
				.arg(QLatin1String(nameNames[i]), QLatin1String(grade.colour)));
		auto *threshold = new QLabel(moderationText(grade.threshold), body);
		threshold->setObjectName(QStringLiteral("lbLv%1").arg(i + 1));
		threshold->setStyleSheet(
			QStringLiteral("font-family: Pretendard;\nfont-weight: 500;\nfont-size: 14px;\n"
				       "color: rgb(112, 112, 112);"));
		// Appended from the highest grade down; showThresholds and thresholdLabel rely on this
		// order.
		thresholds << threshold;
		column->addWidget(name);
		column->addWidget(threshold);
		line->addWidget(badge);
		line->addLayout(column);
		rows->addLayout(line);
	}
	bodyLayout->addLayout(rows);
	contentsLayout->addWidget(body);
	auto *rule = new QFrame(contents);
	rule->setObjectName(QStringLiteral("line"));
	rule->setFrameShape(QFrame::HLine);
	contentsLayout->addWidget(rule);
	auto *info1 = new QLabel(contents);
	info1->setObjectName(QStringLiteral("label_6"));
	info1->setFixedSize(345, 239);
	info1->setScaledContents(true);
	info1->setPixmap(QPixmap(QStringLiteral(":/tavix/honor_info1.png")));
	auto *info2 = new QLabel(contents);
	info2->setObjectName(QStringLiteral("label_11"));
	info2->setFixedSize(345, 272);
	info2->setScaledContents(true);
	info2->setPixmap(QPixmap(QStringLiteral(":/tavix/honor_info2.png")));
	contentsLayout->addWidget(info1);
	contentsLayout->addWidget(info2);
	/* Wide enough for the guide and a scroll bar beside it. */
	scroll->setMinimumWidth(345 + scroll->verticalScrollBar()->sizeHint().width());

	connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void HonorInfoWindow::Init()
{
	// The guide may be closed and destroyed before the answer arrives, so the callback checks this
	// pointer first. The failure callback does nothing and needs no pointer.
	QPointer<HonorInfoWindow> self(this);
	ApiClient::instance()->honor_grade_setting(
		REQ::ETC::HonorGradeSettingListReq(),
		[self](const RES::ETC::HonorGradeSettingListRes &reply) {
			if (!self)
				return;
			// A null entry counts as 0, which the descending sort moves to the end.
			QList<qint64> payments;
			for (const auto &item : reply.list)
				payments << (item ? item->start_payment : 0);
			self->showThresholds(payments);
		},
		[](const QString &) {});
}

void HonorInfoWindow::showThresholds(QList<qint64> payments)
{
	// The list is taken by value, so sorting it leaves the caller's list alone. The service's
	// order does not matter: 20000000, 200000000 and 50000000 fill rows 1 to 3 as "2억원", "5천만원"
	// and "2천만원".
	std::sort(payments.begin(), payments.end(), std::greater<qint64>());
	// Stops at the shorter of the two lists: surplus payments are dropped, and surplus rows are
	// not touched.
	for (int i = 0; i < thresholds.size() && i < payments.size(); i++)
		thresholds[i]->setText(moderationText("누적 결제금액 : %1 이상").arg(formatPaymentAmount(payments[i])));
}
