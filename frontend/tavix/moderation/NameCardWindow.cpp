/*
 * Shows one chat viewer's card and keeps it correct while lookups for it are still running.
 * setNameCard() unpacks a reply into setUserInfo(), which fills the widgets at once and then asks
 * the server for the block list and, for a manager, the manager list; setGhostInfo() fills the
 * card without requests. Each fill raises fillGeneration, and a lookup reply that carries an older
 * number is dropped. The lookups supply manager_sn and isVozoBlock, which the button handlers use:
 * a release is sent from here, while registering, blocking and reporting leave as signals.
 */
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/login/ClickOverlayHelper.hpp"
#include "tavix/moderation/HonorInfoWindow.hpp"
#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The selector must match the object name of the button, "btnManager", or neither of these two
// styles takes effect. setManagerLook() swaps them.
const char *const releaseStyle =
	"#btnManager{color: #E6E6E6; border: none; border-radius: 4px; font-family: Pretendard; font-weight: 500;"
	" font-size: 12px; background-color: #F93B3B; outline: none;}";
const char *const registerStyle =
	"#btnManager{color: #E6E6E6; border: none; border-radius: 4px; font-family: Pretendard; font-weight: 500;"
	" font-size: 12px; background-color: #3E4355; outline: none;}";

// One honour band: it holds from level `from` up to the next higher entry of the table.
struct HonourGrade {
	int from;
	const char *name;
	const char *colour;
	const char *picture;
};

// Must stay sorted from the highest level down, because showHonour() takes the first entry whose
// `from` is not above the level. With 10 first, every level from 10 up would show as Emerald.
const HonourGrade honourGrades[] = {
	{50, "Pink Diamond", "rgba(255, 117, 158, 1)", ":/tavix/honor_1.png"},
	{40, "Blue Diamond", "rgba(56, 186, 255, 1)", ":/tavix/honor_2.png"},
	{30, "Yellow Diamond", "rgba(241, 210, 0, 1)", ":/tavix/honor_3.png"},
	{20, "Ruby", "rgba(249, 59, 59, 1)", ":/tavix/honor_4.png"},
	{10, "Emerald", "rgba(42, 205, 152, 1)", ":/tavix/honor_5.png"},
};

// Gives the footer buttons one size and a name, which the style sheets select by.
QPushButton *actionButton(const QString &name, const QString &text, QWidget *parent)
{
	auto *button = new QPushButton(text, parent);
	button->setObjectName(name);
	button->setFixedSize(105, 28);
	button->setCursor(Qt::PointingHandCursor);
	return button;
}

} // namespace

NameCardWindow::NameCardWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("NameCardWindow"));
	setWindowTitle(tr("Dialog"));
	resize(370, 209);
	KeepInsideScreen(this);
	setMinimumSize(370, 209);
	setAttribute(Qt::WA_TranslucentBackground);
	// close() destroys the card, which is why the close button below is wired to hide() instead.
	setAttribute(Qt::WA_DeleteOnClose);

	auto *root = new QVBoxLayout(this);
	root->setContentsMargins(0, 0, 0, 0);
	auto *central = new QFrame(this);
	central->setObjectName(QStringLiteral("centralframe"));
	central->setStyleSheet(QStringLiteral(
		"#centralframe{border: 1px solid #595959; border-radius: 10px; background-color: #272A33;}"));
	root->addWidget(central);
	auto *grid = new QGridLayout(central);
	grid->setContentsMargins(20, 7, 20, 15);
	grid->setHorizontalSpacing(0);
	grid->setVerticalSpacing(15);

	auto *content = new QFrame(central);
	content->setObjectName(QStringLiteral("frame"));
	auto *contentLayout = new QVBoxLayout(content);
	contentLayout->setContentsMargins(0, 0, 0, 0);
	auto *top = new QHBoxLayout;
	auto *close = new QPushButton(content);
	close->setObjectName(QStringLiteral("pushButton_close"));
	close->setFixedSize(16, 16);
	close->setIcon(QIcon(QStringLiteral(":/tavix/svg/delete_ic.svg")));
	close->setCursor(Qt::PointingHandCursor);
	close->setFocusPolicy(Qt::NoFocus);
	close->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
	top->addStretch();
	top->addWidget(close);
	contentLayout->addLayout(top);

	auto *main = new QHBoxLayout;
	main->setSpacing(0);
	auto *honourOuter = new QFrame(content);
	honourOuter->setObjectName(QStringLiteral("frame_6"));
	auto *honourOuterLayout = new QVBoxLayout(honourOuter);
	honourOuterLayout->setContentsMargins(0, 0, 0, 0);
	honourBlock = new QFrame(honourOuter);
	honourBlock->setObjectName(QStringLiteral("frame_3"));
	auto *honourLayout = new QVBoxLayout(honourBlock);
	honourLayout->setContentsMargins(0, 0, 0, 0);
	auto *badgeFrame = new QFrame(honourBlock);
	badgeFrame->setObjectName(QStringLiteral("frame_honor"));
	badgeFrame->setFixedSize(60, 60);
	badgeFrame->setStyleSheet(QStringLiteral("#frame_honor{border-image: url(:/tavix/honor_back.png);}"));
	auto *badgeLayout = new QVBoxLayout(badgeFrame);
	badgeLayout->setContentsMargins(10, 10, 10, 10);
	lbHonor = new QLabel(badgeFrame);
	lbHonor->setObjectName(QStringLiteral("lbHonor"));
	lbHonor->setMaximumSize(50, 50);
	lbHonor->setScaledContents(true);
	// The badge, nick and id set up here are placeholders that a fill replaces or hides.
	lbHonor->setPixmap(QPixmap(QStringLiteral(":/tavix/honor_1.png")));
	badgeLayout->addWidget(lbHonor);
	honourLayout->addWidget(badgeFrame, 0, Qt::AlignHCenter);
	auto *caption = new QHBoxLayout;
	auto *dot1 = new QLabel(honourBlock);
	dot1->setObjectName(QStringLiteral("label_3"));
	dot1->setFixedSize(6, 6);
	dot1->setScaledContents(true);
	dot1->setPixmap(QPixmap(QStringLiteral(":/tavix/honor_dot.png")));
	auto *captionText = new QLabel(moderationText("명예등급"), honourBlock);
	captionText->setObjectName(QStringLiteral("label_4"));
	captionText->setStyleSheet(QStringLiteral(
		"font-family: Pretendard; font-weight: 500; font-size: 12px; color: rgb(112, 112, 112);"));
	auto *dot2 = new QLabel(honourBlock);
	dot2->setObjectName(QStringLiteral("label_2"));
	dot2->setFixedSize(6, 6);
	dot2->setScaledContents(true);
	dot2->setPixmap(QPixmap(QStringLiteral(":/tavix/honor_dot.png")));
	caption->addWidget(dot1);
	caption->addWidget(captionText);
	caption->addWidget(dot2);
	honourLayout->addLayout(caption);
	lbHonorName = plainTextLabel(new QLabel(QStringLiteral("Pink Diamond"), honourBlock));
	lbHonorName->setObjectName(QStringLiteral("lbHonor_name"));
	lbHonorName->setAlignment(Qt::AlignCenter);
	honourLayout->addWidget(lbHonorName);
	honourOuterLayout->addWidget(honourBlock);
	main->addWidget(honourOuter);

	auto *profileBlock = new QFrame(content);
	profileBlock->setObjectName(QStringLiteral("frame_4"));
	auto *profileLayout = new QVBoxLayout(profileBlock);
	profileLayout->setContentsMargins(0, 0, 0, 0);
	profile = new ProfileWidget(profileBlock);
	profile->setObjectName(QStringLiteral("profile"));
	profile->setFixedSize(70, 70);
	profileLayout->addWidget(profile, 0, Qt::AlignHCenter);
	lbNick = plainTextLabel(new QLabel(QStringLiteral("nick"), profileBlock));
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbNick->setAlignment(Qt::AlignCenter);
	lbNick->setStyleSheet(
		QStringLiteral("font-family: Pretendard; font-weight: 700; font-size: 16px; color: white;"));
	lbID = plainTextLabel(new QLabel(QStringLiteral("id"), profileBlock));
	lbID->setObjectName(QStringLiteral("lbID"));
	lbID->setAlignment(Qt::AlignCenter);
	lbID->setStyleSheet(QStringLiteral(
		"font-family: Pretendard; font-weight: 500; font-size: 14px; color: rgb(112, 112, 112);"));
	profileLayout->addWidget(lbNick);
	profileLayout->addWidget(lbID);
	main->addWidget(profileBlock);

	auto *badges = new QFrame(content);
	badges->setObjectName(QStringLiteral("frame_5"));
	auto *badgesLayout = new QHBoxLayout(badges);
	badgesLayout->setContentsMargins(0, 0, 0, 0);
	lbFanLv = new FanLevelLabel(badges);
	lbFanLv->setObjectName(QStringLiteral("lbFanLv"));
	lbFanLv->setFixedSize(52, 16);
	lbFanLv->setLevel(1);
	lbM = new QLabel(badges);
	lbM->setObjectName(QStringLiteral("lbM"));
	lbM->setFixedSize(16, 16);
	lbM->setScaledContents(true);
	lbM->setPixmap(QPixmap(QStringLiteral(":/tavix/manager_ic.png")));
	lbSub = new QLabel(badges);
	lbSub->setObjectName(QStringLiteral("lbSub"));
	lbSub->setFixedSize(16, 16);
	lbSub->setScaledContents(true);
	lbSub->setPixmap(QPixmap(QStringLiteral(":/tavix/subscribe_ic.png")));
	badgesLayout->addWidget(lbFanLv);
	badgesLayout->addWidget(lbM);
	badgesLayout->addWidget(lbSub);
	main->addWidget(badges);
	contentLayout->addLayout(main);
	grid->addWidget(content, 0, 0);

	auto *buttons = new QFrame(central);
	buttons->setObjectName(QStringLiteral("frame_2"));
	auto *buttonsLayout = new QHBoxLayout(buttons);
	buttonsLayout->setContentsMargins(0, 0, 0, 0);
	btnManager = actionButton(QStringLiteral("btnManager"), moderationText("매니저"), buttons);
	btnReport = actionButton(QStringLiteral("btnReport"), moderationText("신고"), buttons);
	btnBlock = actionButton(QStringLiteral("btnBlock"), moderationText("차단"), buttons);
	btnReport->setFocusPolicy(Qt::NoFocus);
	btnBlock->setFocusPolicy(Qt::NoFocus);
	buttonsLayout->addWidget(btnManager);
	buttonsLayout->addWidget(btnReport);
	buttonsLayout->addWidget(btnBlock);
	grid->addWidget(buttons, 1, 0);

	// Hiding keeps the object alive, so the same card can be filled and shown for another viewer.
	connect(close, &QPushButton::clicked, this, &QWidget::hide);
	connect(btnManager, &QPushButton::clicked, this, &NameCardWindow::on_pushButtonClicked_Manager);
	connect(btnBlock, &QPushButton::clicked, this, &NameCardWindow::on_pushButtonClicked_Block);
	connect(btnReport, &QPushButton::clicked, this, &NameCardWindow::on_pushButtonClicked_Out);

	auto *overlays = new ClickOverlayHelper(this);
	// The badge is a plain frame without a clicked signal, so the helper supplies one. The name
	// given here has to stay equal to the object name of badgeFrame.
	overlays->attach(this, {QStringLiteral("frame_honor")});
	connect(overlays, &ClickOverlayHelper::clicked, this, &NameCardWindow::openHonourGuide);
	installModerationFrame(this);
}

NameCardWindow::~NameCardWindow() = default;

// The null check has to come before the call, since the last argument reads honor_level out of
// user_info.
void NameCardWindow::setNameCard(const RES::POPUP::BtNamecardRes &reply)
{
	if (!reply.user_info)
		return;
	setUserInfo(reply.user_info, reply.ck_block_cnt, reply.comment_cnt, reply.target_follow_cnt,
		    reply.login_follow_check_cnt, reply.target_follower_cnt, reply.ck_chat_block_yn,
		    reply.bj_vod_namecard_info, reply.fan_level, reply.fan_level_sticker, reply.fan_grade_rank,
		    reply.sanction_info, reply.manager_yn, reply.user_info->honor_level);
}

// The unnamed parameters are part of the reply but have no place on the card. The order below
// matters: raise the generation, reset the state, fill the widgets, and start the lookups last,
// because they compare against user_key.
void NameCardWindow::setUserInfo(QSharedPointer<UserInfo> user, int, int, int, int, int,
				 const QString &ck_chat_block_yn, QSharedPointer<BjVodNameCardInfo>, int, int,
				 int fan_grade_rank, QSharedPointer<SanctionInfo>, const QString &manager_yn,
				 int honor_level)
{
	if (!user)
		return;
	// From here on, replies to lookups of the previous fill no longer match and are ignored.
	fillGeneration++;
	ghost = false;
	user_key = user->user_key;
	// Stays 0 until search_list() finds the viewer; a release request needs the real number.
	manager_sn = 0;
	isManager = false;
	profileUrl = user->profile_info;
	nick = user->nick;
	id = user->profile_id;
	isChatBlock = ck_chat_block_yn == QLatin1String("Y");

	showHonour(honor_level);
	lbSub->hide();
	lbFanLv->hide();
	// The badge shows the grade rank, not the fan level. A rank of 0 or less leaves it hidden.
	if (fan_grade_rank > 0) {
		lbFanLv->setLevel(fan_grade_rank);
		lbFanLv->show();
	}
	// The ring is the viewer's place among the top three fans: a key found at index 1 gives ring
	// 2, and no match leaves 0. Key 0 is excluded, so a viewer without a key cannot match an entry
	// that is 0.
	const auto &fans = ServiceState::instance()->topFanKeys;
	int ring = 0;
	for (int i = 0; i < 3; i++)
		if (user_key != 0 && fans[i] == user_key)
			ring = i + 1;
	profile->Init_NameCard(profileUrl, ring);
	lbNick->setText(nick);
	lbID->setText(id);
	lbID->show();
	lbM->hide();
	// Undoes what an earlier fill may have left behind: setGhostInfo() hides the button, and a
	// release in progress disables it.
	btnManager->show();
	btnManager->setEnabled(true);

	// The manager list is requested for a "Y" alone. Until it answers, the card shows the register
	// look, since a release is impossible without manager_sn. Otherwise there is nothing to wait
	// for and the lookup counts as done.
	if (manager_yn == QLatin1String("Y")) {
		setManagerLook(false);
		search_list();
	} else {
		managerLookupDone = true;
		setManagerLook(false);
	}
	// Reset before the lookup, because search_usersblock() sets the flag on a hit and does not
	// clear it on a miss.
	isVozoBlock = false;
	search_usersblock(0, 1);
}

void NameCardWindow::setGhostInfo(qint64 key, const QString &ghost_name, const QString &ghost_profile)
{
	fillGeneration++;
	// No lookup starts here, and the raised generation silences the pending ones, so no reply
	// would set these flags; lookupsDone() would otherwise stay false.
	managerLookupDone = blockLookupDone = true;
	ghost = true;
	user_key = key;
	manager_sn = 0;
	isManager = false;
	profileUrl = ghost_profile;
	nick = ghost_name;
	id.clear();
	isChatBlock = false;
	isVozoBlock = false;
	honourBlock->hide();
	lbSub->hide();
	lbFanLv->hide();
	profile->Init_NameCard(ghost_profile, 0);
	lbNick->setText(ghost_name);
	// A ghost has no id and cannot be made manager, so both widgets go; setUserInfo() shows them
	// again for the next regular viewer.
	lbID->hide();
	lbM->hide();
	btnManager->hide();
}

// Walks the table from the top and stops at the first band reached: level 45 is below 50, passes
// 40 and shows Blue Diamond.
void NameCardWindow::showHonour(int honor_level)
{
	// Hidden first, so a level below 10, which matches no band, leaves no badge from the previous
	// viewer.
	honourBlock->hide();
	for (const HonourGrade &grade : honourGrades) {
		if (honor_level < grade.from)
			continue;
		lbHonorName->setStyleSheet(QStringLiteral("#lbHonor_name{font-family: Pretendard; font-weight: 600;"
							  " font-size: 10px; color: %1;}")
						   .arg(QLatin1String(grade.colour)));
		lbHonorName->setText(QLatin1String(grade.name));
		lbHonor->setPixmap(QPixmap(QLatin1String(grade.picture)));
		honourBlock->show();
		return;
	}
}

// `release` means the viewer is a manager now, so the button offers to end that. isManager is set
// together with the look, so the click handler does what the button says.
void NameCardWindow::setManagerLook(bool release)
{
	isManager = release;
	lbM->setVisible(release);
	btnManager->setText(moderationText(release ? "매니저해제" : "매니저등록"));
	btnManager->setStyleSheet(QLatin1String(release ? releaseStyle : registerStyle));
}

// Reads the host's manager list to get the viewer's manager_sn, which manager_delete() requires.
void NameCardWindow::search_list()
{
	// Copied into both callbacks. A reply may arrive after the card was destroyed or refilled, so
	// each callback checks the pointer first and then the number.
	const quint64 generation = fillGeneration;
	managerLookupDone = false;
	QPointer<NameCardWindow> self(this);
	ApiClient::instance()->manager_list(
		moderationHostKey(), REQ::USER::ManagerListReq(),
		[self, generation](const RES::USER::ManagerListRes &reply) {
			if (!self || self->fillGeneration != generation)
				return;
			// Remains 0 when the viewer is not in the list, and the card then keeps the register
			// look despite the "Y" that started the lookup.
			qint64 found = 0;
			for (const auto &item : reply.manager_list)
				if (item && item->user_key == self->user_key)
					found = item->manager_sn;
			self->manager_sn = found;
			self->setManagerLook(found > 0);
			self->managerLookupDone = true;
		},
		[self, generation](const QString &) {
			if (!self || self->fillGeneration != generation)
				return;
			// Without the list there is no manager_sn to release with, so a failure ends in the
			// register look too.
			self->setManagerLook(false);
			self->managerLookupDone = true;
		});
}

// Pages through the host's block list until the viewer turns up or the list ends. Starting at
// offset 0, a full page of 100 whose last block_sn is 340 leads to a call with offset 340 and page
// 2; if that returns 35 entries, the search is over.
void NameCardWindow::search_usersblock(qint64 offset, int page)
{
	const quint64 generation = fillGeneration;
	// Set again on every page, so lookupsDone() stays false until the last one has answered.
	blockLookupDone = false;
	REQ::BLOCK::UserBlockListReq request;
	request.offset = offset;
	// Tied to the page-full test in the reply below: a shorter page is taken as the end of the
	// list, so both numbers must change together.
	request.limit = 100;
	QPointer<NameCardWindow> self(this);
	ApiClient::instance()->user_blocks(
		request,
		[self, generation, offset, page](const RES::BLOCK::UserBlockListRes &reply) {
			if (!self || self->fillGeneration != generation)
				return;
			qint64 last = offset;
			for (const auto &entry : reply.user_block_list) {
				if (!entry)
					continue;
				if (entry->user_key == self->user_key) {
					self->isVozoBlock = true;
					self->blockLookupDone = true;
					return;
				}
				// The number of the last record read is the offset of the next page.
				last = entry->block_sn;
			}
			/* A next page only while the cursor advances, and never without end. */
			if (reply.user_block_list.size() >= 100 && last > offset && page < maxBlockPages)
				self->search_usersblock(last, page + 1);
			else
				self->blockLookupDone = true;
		},
		[self, generation](const QString &) {
			// After a failure isVozoBlock keeps the false from the fill; the flag says that the
			// lookup ended, not that it succeeded.
			if (self && self->fillGeneration == generation)
				self->blockLookupDone = true;
		});
}

void NameCardWindow::on_pushButtonClicked_Manager()
{
	if (!isManager) {
		emit manager(user_key, profileUrl, nick, ghost);
		return;
	}
	BTMessageBoxInfo question;
	question.title = moderationText("매니저해제");
	question.reason = moderationText("해제하시겠습니까?.");
	QPointer<NameCardWindow> self(this);
	// The card can be destroyed while the question is open, so the pointer is checked before any
	// member is touched.
	if (!BTMessageBox::showQuestion(this, question, false) || !self)
		return;
	REQ::USER::ManagerDeleteReq request;
	request.action_user_key = moderationHostKey();
	request.manager_sn = manager_sn;
	request.vod_key = moderationVodKey();
	// Disabled until the reply, so that a second click does not send the same release again. Both
	// callbacks enable it.
	btnManager->setEnabled(false);
	ApiClient::instance()->manager_delete(
		request,
		[self](const RES::USER::ManagerDeleteRes &) {
			if (!self)
				return;
			self->btnManager->setEnabled(true);
			BTMessageBoxInfo info;
			info.title = moderationText("매니저해제");
			info.reason = moderationText("적용되었습니다.");
			BTMessageBox::showInformation(self, info);
			// The pointer is checked once more, since the card may have gone while the message was
			// open. The next fill sets the manager state afresh.
			if (self)
				self->hide();
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->btnManager->setEnabled(true);
			BTMessageBoxInfo info;
			info.title = moderationText("매니저해제 실패");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
		});
}

void NameCardWindow::on_pushButtonClicked_Block()
{
	// isVozoBlock is what the lookup has found so far; it is final once lookupsDone() is true.
	emit block(user_key, isChatBlock, isVozoBlock, ghost);
}

// Handles the report button: the signal carries all that ReportWindow::Init() takes, in the same
// order.
void NameCardWindow::on_pushButtonClicked_Out()
{
	emit out(user_key, profileUrl, nick, id, ghost);
}

void NameCardWindow::openHonourGuide()
{
	auto *guide = new HonorInfoWindow(this);
	guide->setAttribute(Qt::WA_DeleteOnClose);
	guide->Init();
	installModerationFrame(guide);
	guide->setModal(false);
	// exec() returns after the guide has closed, and WA_DeleteOnClose has destroyed it by then, so
	// nothing may use `guide` after this call.
	guide->exec();
}
