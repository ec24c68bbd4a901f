#include "tavix/broadcast/CastResources.hpp"

#include "tavix/login/LoginResources.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <QAbstractButton>
#include <QIcon>

static void initBroadcastQrc()
{
	Q_INIT_RESOURCE(broadcast);
}

void initCastResources()
{
	static const bool done = [] {
		InitLoginResources();
		initBroadcastQrc();
		return true;
	}();
	(void)done;
}

void applySwitchIcon(QAbstractButton *button)
{
	initCastResources();
	QIcon icon;
	icon.addFile(QStringLiteral(":/tavix/svg/btn_switch_off.svg"), QSize(), QIcon::Normal, QIcon::Off);
	icon.addFile(QStringLiteral(":/tavix/svg/btn_switch_on.svg"), QSize(), QIcon::Normal, QIcon::On);
	icon.addFile(QStringLiteral(":/tavix/svg/btn_switch_off_d.svg"), QSize(), QIcon::Disabled, QIcon::Off);
	icon.addFile(QStringLiteral(":/tavix/svg/btn_switch_on_d.svg"), QSize(), QIcon::Disabled, QIcon::On);
	button->setIcon(icon);
	button->setIconSize(QSize(30, 14));
}

QString yesNo(bool on)
{
	return on ? QStringLiteral("Y") : QStringLiteral("N");
}

void castToast(QWidget *parent, const QString &title, const QString &subTitle, const QString &reason)
{
	BTMessageBoxInfo info;
	info.title = title;
	info.subTitle = subTitle;
	info.reason = reason;
	BTMessageBox::showToast(parent, info);
}

void failureBox(QWidget *parent, const QString &title, const QString &reason, const QString &desc)
{
	BTMessageBoxInfo info;
	info.title = title;
	info.reason = reason;
	info.desc = desc;
	BTMessageBox::showInformation(parent, info);
}
