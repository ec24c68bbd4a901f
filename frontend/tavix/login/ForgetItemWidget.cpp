/*
 * Fills one row of the found-account list from a ForgetItem and turns a click into a request
 * signal. The row leaves its own `selected` flag alone; whoever handles the signal sets it.
 */
#include "ForgetItemWidget.hpp"

#include "tavix/state/FormatNumber.hpp"
#include "tavix/records/SignInRecords.hpp"
#include "util/message-boxes.hpp"

#include "tavix/widgets/LoginResources.hpp"
#include "ui_ForgetItemWidget.h"

#include <QPixmap>

/* Sign-in icon of each registration code; codes outside the table keep the form's icon. */
static const struct {
	const char *code;
	const char *icon;
} registrationIcons[] = {
	{"ID", ":/tavix/svg/login_ic_id.svg"},      {"PHONE", ":/tavix/svg/login_ic_phone.svg"},
	{"N", ":/tavix/svg/login_ic_naver.svg"},    {"G", ":/tavix/svg/login_ic_google.svg"},
	{"F", ":/tavix/svg/login_ic_facebook.svg"}, {"K", ":/tavix/svg/login_ic_kakao.svg"},
	{"A", ":/tavix/svg/login_ic_apple.svg"},
};

ForgetItemWidget::ForgetItemWidget(QWidget *parent) : QWidget(parent), ui(new Ui_ForgetItemWidget)
{
	InitLoginResources();
	ui->setupUi(this);
}

ForgetItemWidget::~ForgetItemWidget() = default;

void ForgetItemWidget::setItem(QSharedPointer<ForgetItem> account)
{
	item = account;
	// A null account is stored, but the row keeps the texts it showed before.
	if (!item)
		return;

	for (const auto &entry : registrationIcons) {
		if (item->member_reg_cd == QLatin1String(entry.code)) {
			ui->lbType->setPixmap(QPixmap(QString::fromLatin1(entry.icon)));
			break;
		}
	}
	// Plain text, so an identifier or nickname is not read as markup.
	ui->lbID->setTextFormat(Qt::PlainText);
	ui->lbID->setText(item->id);
	ui->lbNickname->setTextFormat(Qt::PlainText);
	ui->lbNickname->setText(item->nick);
	ui->lbPoint->setText(TranslateQStr("%1").arg(formatNumber(item->star_cnt)));

	// Levels 1 to 5 are kept and all others become 6, so 0 and 9 both show User.Level.Name.6.
	const int level = item->vip_level >= 1 && item->vip_level <= 5 ? item->vip_level : 6;
	ui->lbLevel->setFilled(false);
	ui->lbLevel->setLevelType(level);
	ui->lbLevel->updateStyle();
	ui->lbLevel->setText(TranslateQStr(QStringLiteral("User.Level.Name.%1").arg(level).toUtf8().constData()));

	// State 1 is the look of an unselected row; Login sets 2 for the chosen one.
	ui->frame->setState(1);
}

void ForgetItemWidget::on_Selected()
{
	emit clicked(!selected);
}
