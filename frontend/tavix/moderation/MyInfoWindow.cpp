/*
 * Builds the host's popup menu and turns its clicks into signals. The constructor lays out the
 * header and the entries through addEntry(), which gives each button an object name; entry() later
 * finds the button by that name, and the state setters rely on it. Dock clicks go straight on to
 * SignalDispatcher, while the item, scripts and logout handlers emit a signal and then close the
 * menu. Closing destroys the window, so a new one has to be filled again through setMember(),
 * setDockStates() and setScriptsAvailable().
 */
#include "tavix/moderation/MyInfoWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFrame *rule(QWidget *parent, const char *name)
{
	auto *line = new QFrame(parent);
	line->setObjectName(QLatin1String(name));
	line->setFrameShape(QFrame::HLine);
	line->setStyleSheet(QStringLiteral("background-color: #595959;"));
	return line;
}

// The translation context is "MyInfoWindow", so the menu's texts are looked up there, whereas the
// message box below takes its texts from moderationText().
QString entryText(const char *text)
{
	return QCoreApplication::translate("MyInfoWindow", text);
}

} // namespace

MyInfoWindow::MyInfoWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("MyInfoWindow"));
	resize(300, 784);
	KeepInsideScreen(this);
	setMinimumWidth(300);
	// close() schedules deletion of the object, so a raw pointer to this menu must not be kept
	// past it.
	setAttribute(Qt::WA_DeleteOnClose);
	// Qt::Popup makes a click outside the menu close it, which through the attribute above also
	// deletes it.
	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

	auto *grid = new QGridLayout(this);
	grid->setContentsMargins(0, 0, 0, 0);
	grid->setSpacing(0);
	frame = new QFrame(this);
	frame->setObjectName(QStringLiteral("frame_2"));
	grid->addWidget(frame, 0, 0);
	auto *layout = new QVBoxLayout(frame);
	layout->setSpacing(15);

	auto *pictureRow = new QHBoxLayout;
	pictureRow->setSpacing(10);
	pictureRow->setContentsMargins(9, 0, 9, 0);
	widgetProfile = new ProfileWidget(frame);
	widgetProfile->setObjectName(QStringLiteral("widgetProfile"));
	widgetProfile->setFixedSize(50, 50);
	pictureRow->addStretch();
	pictureRow->addWidget(widgetProfile);
	pictureRow->addStretch();
	layout->addLayout(pictureRow);
	const QString headerStyle = QStringLiteral("font-family: Pretendard;\nfont-weight: 500;\nfont-size: 14px;\n"
						   "line-height: 18px;\nletter-spacing: 0%;\n");
	lbNick = plainTextLabel(new QLabel(QStringLiteral("nick"), frame));
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbNick->setAlignment(Qt::AlignCenter);
	lbNick->setStyleSheet(headerStyle);
	lbID = plainTextLabel(new QLabel(QStringLiteral("id"), frame));
	lbID->setObjectName(QStringLiteral("lbID"));
	lbID->setAlignment(Qt::AlignCenter);
	lbID->setStyleSheet(headerStyle);
	layout->addWidget(lbNick);
	layout->addWidget(lbID);
	layout->addWidget(rule(frame, "line_4"));

	auto *docks = new QVBoxLayout;
	docks->setSpacing(4);
	// The two flags are checkable and withTip: the three dock entries carry a check mark state,
	// the item and scripts entries below are plain buttons.
	auto *chat = addEntry(frame, "pushButton_Chat", "채팅", ":/tavix/chat_ic.png", true, true);
	auto *vede = addEntry(frame, "pushButton_QLORVede", "뷰티캠", ":/tavix/svg/beauty.svg", true, true);
	auto *cast = addEntry(frame, "pushButton_CastSet", "라이브 설정", ":/settings/images/settings/stream.svg", true,
			      false);
	docks->addWidget(chat);
	docks->addWidget(vede);
	docks->addWidget(cast);
	layout->addLayout(docks);
	layout->addWidget(rule(frame, "line_5"));

	auto *itemFrame = new QFrame(frame);
	itemFrame->setObjectName(QStringLiteral("frame_item"));
	auto *itemLayout = new QVBoxLayout(itemFrame);
	itemLayout->setContentsMargins(0, 0, 0, 0);
	auto *item = addEntry(itemFrame, "btnItem", "아이템", ":/tavix/item_ic.png", false, true);
	itemLayout->addWidget(item);
	layout->addWidget(itemFrame);
	layout->addWidget(rule(frame, "line_6"));

	auto *toolsFrame = new QFrame(frame);
	toolsFrame->setObjectName(QStringLiteral("frame_tools"));
	auto *toolsLayout = new QVBoxLayout(toolsFrame);
	toolsLayout->setContentsMargins(0, 0, 0, 0);
	auto *scripts = addEntry(toolsFrame, "btnTools_Scripts", "스크립트", ":/tavix/scripts.png", false, true);
	toolsLayout->addWidget(scripts);
	layout->addWidget(toolsFrame);
	layout->addWidget(rule(frame, "line_7"));

	auto *logoutFrame = new QFrame(frame);
	logoutFrame->setObjectName(QStringLiteral("frame_4"));
	auto *logoutLayout = new QVBoxLayout(logoutFrame);
	logoutLayout->setContentsMargins(10, 0, 10, 0);
	auto *logoutButton = new QPushButton(entryText("로그아웃"), logoutFrame);
	logoutButton->setObjectName(QStringLiteral("btnLogout"));
	logoutButton->setIcon(QIcon(QStringLiteral(":/tavix/svg/logout.svg")));
	logoutButton->setCursor(Qt::PointingHandCursor);
	logoutButton->setStyleSheet(QStringLiteral("font-family: Pretendard;\nfont-weight: 700;\nfont-size: "
						   "14px;\nline-height: 100%;\nletter-spacing: 0%;"));
	logoutLayout->addWidget(logoutButton);
	layout->addWidget(logoutFrame);
	layout->addStretch();

	SignalDispatcher *dispatcher = SignalDispatcher::instance();
	// These three connections forward the click without calling close(), unlike the handlers
	// below.
	connect(chat, &QPushButton::clicked, dispatcher, &SignalDispatcher::visibleChat);
	connect(vede, &QPushButton::clicked, dispatcher, &SignalDispatcher::visibleVede);
	connect(cast, &QPushButton::clicked, dispatcher, &SignalDispatcher::visibleCastSet);
	connect(item, &QPushButton::clicked, this, [this]() {
		// Checked at click time, so a live that starts or ends while the menu is open is taken
		// into account. Without a live the handler returns before close().
		if (!castLiveRunning()) {
			BTMessageBoxInfo info;
			info.title = moderationText("아이템");
			info.reason = moderationText("라이브 시작 후 사용할 수 있습니다.");
			BTMessageBox::showInformation(nullptr, info);
			return;
		}
		// The signal goes out before close(), while the window is not yet marked for deletion.
		emit SignalDispatcher::instance()->showItemWindow();
		close();
	});
	connect(scripts, &QPushButton::clicked, this, [this]() {
		emit SignalDispatcher::instance()->showScriptsWindow();
		close();
	});
	connect(logoutButton, &QPushButton::clicked, this, [this]() {
		emit logout();
		close();
	});
}

// The object name does double duty: it is the key for entry() and the selector in the button's
// style. Renaming an entry therefore means changing every entry() call that uses the old name.
QPushButton *MyInfoWindow::addEntry(QWidget *parent, const char *objectName, const char *text, const char *icon,
				    bool checkable, bool withTip)
{
	auto *button = new QPushButton(entryText(text), parent);
	button->setObjectName(QLatin1String(objectName));
	button->setIcon(QIcon(QLatin1String(icon)));
	button->setIconSize(QSize(18, 18));
	button->setCursor(Qt::PointingHandCursor);
	// A checkable button flips itself on a click; setDockStates() then overwrites that with the
	// real visibility of the dock.
	button->setCheckable(checkable);
	button->setMinimumSize(36, 38);
	if (withTip)
		button->setToolTip(entryText(text));
	// The id selector keeps the rule to this one button, where bare properties would also reach
	// its tooltip. For "pushButton_Chat" the rule starts with "#pushButton_Chat{".
	button->setStyleSheet(
		QStringLiteral("#%1{\n    text-align: left; \n    padding-left: 15px; \n    text-indent: 38px;\n}")
			.arg(QLatin1String(objectName)));
	return button;
}

void MyInfoWindow::setMember(const QString &profileUrl, const QString &nick, const QString &profileId)
{
	widgetProfile->Init(profileUrl);
	lbNick->setText(nick);
	lbID->setText(profileId);
}

// setChecked() does not emit clicked, so updating the marks here cannot send a visibility request
// back to the dispatcher.
void MyInfoWindow::setDockStates(bool chatVisible, bool vedeVisible, bool castSetVisible)
{
	entry("pushButton_Chat")->setChecked(chatVisible);
	entry("pushButton_QLORVede")->setChecked(vedeVisible);
	entry("pushButton_CastSet")->setChecked(castSetVisible);
}

void MyInfoWindow::setScriptsAvailable(bool available)
{
	entry("btnTools_Scripts")->setEnabled(available);
}

// Searches all descendants, so entries inside nested frames are found too. An unknown name gives
// null, and the setters above use the result unchecked: their names must match those passed to
// addEntry().
QPushButton *MyInfoWindow::entry(const char *objectName) const
{
	return findChild<QPushButton *>(QLatin1String(objectName));
}
