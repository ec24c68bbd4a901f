/*
 * Holds what the two live set-up windows share: image registration, the switch icon, Y/N flags,
 * message boxes and the handling of the four password boxes. The password helpers take the boxes
 * as an array whose order is the order of the characters, and work on whichever window passes
 * them. Private mode is kept in ServiceState, and confirmPrivateOverItems reads the active items
 * from there.
 */
#include "tavix/broadcast/CastResources.hpp"

#include "tavix/widgets/LoginResources.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include "tavix/state/ServiceState.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QIcon>

// Q_INIT_RESOURCE declares an external function, so it must be expanded in a function outside any
// namespace.
static void initBroadcastQrc()
{
	Q_INIT_RESOURCE(broadcast);
}

void initCastResources()
{
	// The initialiser of the static runs once, on the first call; later calls find it done, which
	// makes repeated calls harmless.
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
	// The On and Off images follow the button's checked state and the Disabled ones its enabled
	// state, so callers only use setChecked and setEnabled and never swap the icon.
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

QString flagOrNo(const QString &flag)
{
	// Trimming only decides whether the flag is blank: a flag of spaces gives "N", while any other
	// text is returned as it was stored.
	return flag.trimmed().isEmpty() ? QStringLiteral("N") : flag;
}

void takePrivateSetting(const UserStreamingInfo &info)
{
	ServiceState *state = ServiceState::instance();
	// A stored password of three characters, for example, switches private mode on but leaves
	// privatePassword empty.
	state->privateVozo = !info.passwd.isEmpty();
	/* Only a password of the form the panel saves is taken; a private live without one asks at the start. */
	state->privatePassword = info.passwd.size() == 4 ? info.passwd : QString();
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

void saveFailureBox(QWidget *parent, const QString &title, const QString &reason, const QString &message)
{
	// The timeout is recognised by its text, so callers must hand over the message unaltered.
	if (message != RestManager::timedOutText) {
		failureBox(parent, title, reason, message);
		return;
	}
	/* The request was given up, not refused: the service may still store it. */
	auto text = [](const char *key) { return QCoreApplication::translate("CastResources", key); };
	failureBox(parent, text("라이브 정보 설정"), text("저장 여부를 확인하지 못했습니다."),
		   text("서비스가 제때 응답하지 않았습니다. 저장이 늦게 완료될 수 있으니 잠시 후 라이브 정보를 다시 "
			"불러와 확인해주세요."));
}

// Empty boxes add nothing: "1", "", "3", "4" joins to "134", which is why callers test the length
// for 4.
QString joinedPassword(const std::array<QLineEdit *, 4> &boxes)
{
	QString joined;
	for (QLineEdit *box : boxes)
		joined += box->text();
	return joined;
}

void fillPasswordBoxes(const std::array<QLineEdit *, 4> &boxes, const QString &password)
{
	if (password.size() != (int)boxes.size())
		return;
	for (size_t i = 0; i < boxes.size(); i++)
		boxes[i]->setText(password.mid((int)i, 1));
}

// Typing into box 1 moves to box 2 and emptying it moves to box 0. Filling box 3 or emptying box 0
// leaves the focus where it is.
void movePasswordFocus(const std::array<QLineEdit *, 4> &boxes, int index, const QString &text)
{
	if (!text.isEmpty() && index + 1 < (int)boxes.size())
		boxes[index + 1]->setFocus();
	else if (text.isEmpty() && index > 0)
		boxes[index - 1]->setFocus();
}

void setPasswordBoxesEnabled(const std::array<QLineEdit *, 4> &boxes, bool on)
{
	for (QLineEdit *box : boxes) {
		// Disabling comes before clearing: the windows answer an emptied box by focusing the one
		// before it, which this loop has already disabled and which therefore takes no focus.
		box->setEnabled(on);
		if (!on)
			box->clear();
	}
	if (on)
		boxes[0]->setFocus();
}

// Asks about the first active item in the order 1, 2, 3, so at most one question appears; with
// none active it agrees without asking.
bool confirmPrivateOverItems(QWidget *parent)
{
	ServiceState *state = ServiceState::instance();
	for (int itemSn : {1, 2, 3}) {
		if (!state->hasActiveItem(itemSn))
			continue;
		const auto item = state->itemInfoByType(itemSn);
		// An item can be active without an ItemInfo in the list; the question is then still asked,
		// with an empty name.
		const QString name = item ? item->item_nm : QString();
		auto tr_ = [](const char *text) { return QCoreApplication::translate("CastSet", text); };
		BTMessageBoxInfo info;
		info.title = tr_("%1").arg(name);
		/* One text per line: a looked-up key never holds a line break. */
		info.reason =
			tr_("%1 아이템이 적용된 라이브입니다.").arg(name) + QLatin1Char('\n') +
			tr_("비공개 라이브로 변경 시 %1 아이템은 적용 취소되며 남은 시간은 소멸됩니다. ").arg(name);
		info.yesText = tr_("변경");
		info.noText = tr_("취소");
		return BTMessageBox::showQuestion(parent, info, false);
	}
	return true;
}
