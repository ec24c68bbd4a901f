/*
 * Shows the host's chat managers in a row of five places and lets the host remove one or appoint
 * the candidate viewer. The caller fills in the candidate fields and then calls search_list, which
 * fills the places from the service's list and puts the candidate behind the last manager, if
 * there is room. OK is enabled only with the candidate placed and leads to appoint. A press on a
 * place's picture goes through on_item_Delete, which empties the row after a removal and loads the
 * list again. Callbacks hold a guarded pointer, as the window may be gone when the answer comes.
 */
#include "tavix/moderation/ManagerWindow.hpp"
#include "tavix/widgets/PanelWindow.hpp"

#include "tavix/login/AutoHeightTextEdit.hpp"
#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

ManagerItemFrame::ManagerItemFrame(QWidget *parent) : QFrame(parent)
{
	auto *layout = new QVBoxLayout(this);
	layout->setSpacing(1);
	layout->setContentsMargins(0, 0, 0, 0);
	picture = new ProfileWidget(this);
	picture->setObjectName(QStringLiteral("profile"));
	picture->setFixedSize(50, 50);
	lbNick = plainTextLabel(new QLabel(this));
	lbNick->setObjectName(QStringLiteral("lbNick"));
	lbNick->setAlignment(Qt::AlignCenter);
	lbNick->setStyleSheet(
		QStringLiteral("font-family: Pretendard; font-weight: 400; font-size: 12px; color: white;"));
	layout->addWidget(picture, 0, Qt::AlignHCenter);
	layout->addWidget(lbNick);
	connect(picture, &ProfileWidget::deleted, this, [this]() {
		// An empty place holds 0, so a press there is not passed on.
		if (itemValue > 0)
			emit deleted(itemValue);
	});
	// Starts as the empty placeholder, so a place looks the same before the first load as after a
	// reset.
	clear();
}

void ManagerItemFrame::showItem(qint64 value, const QString &profileUrl, const QString &nick, bool highlighted)
{
	itemValue = value;
	picture->Init_Manager(profileUrl, highlighted);
	// Nicks of up to four characters stay whole; longer ones are cut, so "abcdef" becomes
	// "abcd...". shownNick returns this shortened text, not the full nick.
	lbNick->setText(nick.size() <= 4 ? nick : nick.left(4) + QStringLiteral("..."));
}

void ManagerItemFrame::clear()
{
	// The value is reset along with the picture, so the place no longer reports the manager it
	// showed before.
	itemValue = 0;
	picture->Init_Manager(QString(), false);
	lbNick->clear();
}

QString ManagerItemFrame::shownNick() const
{
	return lbNick->text();
}

ManagerWindow::ManagerWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("ManagerWindow"));
	setWindowTitle(tr("Dialog"));
	QFrame *frame = MakePanelWindow(this, QSize(327, 341), "frameRadius");
	auto *layout = new QVBoxLayout(frame);
	layout->setSpacing(0);
	layout->setContentsMargins(9, 9, 9, 9);

	auto *titleFrame = new QFrame(frame);
	titleFrame->setObjectName(QStringLiteral("frame_Title"));
	titleFrame->setFixedHeight(40);
	auto *titleLayout = new QHBoxLayout(titleFrame);
	titleLayout->setContentsMargins(10, 5, 10, 5);
	auto *title = new QLabel(moderationText("매니저 설정"), titleFrame);
	title->setObjectName(QStringLiteral("label_Title"));
	title->setAlignment(Qt::AlignCenter);
	title->setStyleSheet(
		QStringLiteral("color: white; font-family: Pretendard; font-weight: 500; font-size: 14px;"));
	titleLayout->addWidget(title);
	layout->addWidget(titleFrame);

	auto *body = new QVBoxLayout;
	body->setSpacing(10);
	body->setContentsMargins(10, 4, 10, 4);
	auto *rowLine = new QHBoxLayout;
	auto *rowBox = new QFrame(frame);
	rowBox->setObjectName(QStringLiteral("frame"));
	rowBox->setFixedHeight(69);
	auto *rowLayout = new QHBoxLayout(rowBox);
	rowLayout->setSpacing(15);
	rowLayout->setContentsMargins(0, 0, 0, 0);
	// Creates exactly maxManagers places, which is the bound search_list relies on when it indexes
	// rows.
	for (int i = 0; i < maxManagers; i++) {
		auto *item = new ManagerItemFrame(rowBox);
		item->setMaximumWidth(52);
		connect(item, &ManagerItemFrame::deleted, this, &ManagerWindow::on_item_Delete);
		rowLayout->addWidget(item);
		rows << item;
	}
	rowLine->addStretch();
	rowLine->addWidget(rowBox);
	rowLine->addStretch();
	body->addLayout(rowLine);
	auto *line = new QFrame(frame);
	line->setObjectName(QStringLiteral("line"));
	line->setFrameShape(QFrame::HLine);
	body->addWidget(line);
	textEdit = new AutoHeightTextEdit(frame);
	textEdit->setObjectName(QStringLiteral("textEdit"));
	textEdit->setReadOnly(true);
	textEdit->setAcceptRichText(false);
	textEdit->setFrameShape(QFrame::NoFrame);
	textEdit->setStyleSheet(QStringLiteral("font-family: Pretendard; font-weight: 400; font-size: 12px; color: "
					       "#D0D0D0; background: transparent;"));
	/* Every line of the message centred, not only the one the cursor is in. */
	QTextOption centred = textEdit->document()->defaultTextOption();
	// Set on the document, this option applies to every paragraph and outlasts later setPlainText
	// calls, while QTextEdit's setAlignment reaches only the current paragraph.
	centred.setAlignment(Qt::AlignCenter);
	textEdit->document()->setDefaultTextOption(centred);
	body->addWidget(textEdit);
	layout->addLayout(body);

	auto *line2 = new QFrame(frame);
	line2->setObjectName(QStringLiteral("line2"));
	line2->setFrameShape(QFrame::HLine);
	layout->addWidget(line2);
	auto *footer = new QFrame(frame);
	footer->setObjectName(QStringLiteral("frame_Footer"));
	footer->setFixedHeight(50);
	auto *footerLayout = new QHBoxLayout(footer);
	footerLayout->setContentsMargins(10, 5, 10, 5);
	footerLayout->setSpacing(10);
	btnCancel = new QPushButton(tr("Cancel"), footer);
	btnCancel->setObjectName(QStringLiteral("btnCancel"));
	btnCancel->setFixedHeight(28);
	btnCancel->setMinimumWidth(50); /* wider where its text needs it */
	btnCancel->setFocusPolicy(Qt::NoFocus);
	btnOk = new QPushButton(tr("OK"), footer);
	btnOk->setObjectName(QStringLiteral("btnOk"));
	btnOk->setFixedHeight(28);
	btnOk->setMinimumWidth(50);
	btnOk->setFocusPolicy(Qt::NoFocus);
	// Off until search_list has found a free place for the candidate; before that the host has not
	// seen whom OK would appoint.
	btnOk->setEnabled(false);
	footerLayout->addStretch();
	footerLayout->addWidget(btnCancel);
	footerLayout->addWidget(btnOk);
	layout->addWidget(footer);

	// Cancelling ends in accept(), just as a successful appointment does, so the result code does
	// not show which one happened.
	connect(btnCancel, &QPushButton::clicked, this, &QDialog::accept);
	connect(btnOk, &QPushButton::clicked, this, &ManagerWindow::appoint);
}

// Writes over the places but does not empty them first, so a caller that reloads a shorter list
// has to clear the rows itself. The candidate fields are read when the answer arrives and must be
// set by then.
void ManagerWindow::search_list()
{
	QPointer<ManagerWindow> self(this);
	ApiClient::instance()->manager_list(
		moderationHostKey(), REQ::USER::ManagerListReq(),
		[self](const RES::USER::ManagerListRes &reply) {
			if (!self)
				return;
			// Counts every entry of the answer, including null ones, which are skipped below but
			// still take up their place.
			const int n = int(reply.manager_list.size());
			for (int i = 0; i < n && i < maxManagers; i++) {
				const auto &item = reply.manager_list[i];
				if (item)
					self->rows[i]->showItem(item->manager_sn, item->profile_info, item->nick,
								false);
			}
			// With three managers, indexes 0 to 2 are taken and the candidate goes to index 3.
			// With five, n equals maxManagers and rows[n] would lie past the end, so the limit
			// message is shown and OK stays off.
			if (n < maxManagers) {
				/* The nick is outside text: the message box shows it as plain text. */
				self->textEdit->setPlainText(
					moderationText("[%1]님을 매니저로 지정합니다.").arg(self->candidateNick) +
					QLatin1Char('\n') + moderationText("매니저는 차단기능이 주어집니다."));
				self->rows[n]->showItem(self->candidateKey, self->candidateProfile, self->candidateNick,
							true);
				self->btnOk->setEnabled(true);
			} else {
				self->textEdit->setPlainText(
					moderationText("매니저는 최대 %1명까지 지정 가능합니다.").arg(maxManagers));
				self->btnOk->setEnabled(false);
			}
			self->textEdit->setAlignment(Qt::AlignCenter);
		},
		[self](const QString &message) {
			if (!self)
				return;
			BTMessageBoxInfo info;
			info.title = moderationText("매니저 목록");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
		});
}

void ManagerWindow::on_item_Delete(qint64 manager_sn)
{
	/* One removal at a time: a second press while the first is sent does nothing. */
	if (removing)
		return;
	BTMessageBoxInfo question;
	question.title = moderationText("매니저 해제");
	question.reason = moderationText("해제하시겠습니까?.");
	QPointer<ManagerWindow> self(this);
	// The window can be gone by the time the question returns, so the guarded pointer is tested
	// before any member is used. Declining returns before removing is set, so the next press asks
	// again.
	if (!BTMessageBox::showQuestion(this, question, false) || !self)
		return;
	REQ::USER::ManagerDeleteReq request;
	request.action_user_key = moderationHostKey();
	request.manager_sn = manager_sn;
	request.vod_key = moderationVodKey();
	removing = true;
	ApiClient::instance()->manager_delete(
		request,
		[self](const RES::USER::ManagerDeleteRes &) {
			if (!self)
				return;
			// Reset in both callbacks; if one of them left it set, later presses would be ignored
			// for as long as the window lives.
			self->removing = false;
			// Needed because the new list is shorter. With three managers the candidate stood at
			// index 3; after one removal it moves to index 2, and without clearing, index 3 would
			// still show it a second time.
			for (ManagerItemFrame *item : self->rows)
				item->clear();
			// The row is empty until the reload answers. search_list enables OK again once it has
			// placed the candidate; if the reload fails, OK stays off and the places stay empty.
			self->btnOk->setEnabled(false);
			self->search_list();
		},
		[self](const QString &message) {
			if (!self)
				return;
			// The places were not touched, so after a failure the row still shows the list as last
			// loaded and the host can try again.
			self->removing = false;
			BTMessageBoxInfo info;
			info.title = moderationText("매니저 해제 실패");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
		});
}

void ManagerWindow::appoint()
{
	/* One appointment per click: the button stays off until the service answered. */
	btnOk->setEnabled(false);
	// The host acts, the candidate is the one appointed. The key is read at the click, so it has
	// to be the candidate that search_list placed.
	REQ::USER::ManagerInsertReq request;
	request.action_user_key = moderationHostKey();
	request.user_key = candidateKey;
	request.vod_key = moderationVodKey();
	QPointer<ManagerWindow> self(this);
	ApiClient::instance()->manager_insert(
		request,
		[self](const RES::USER::ManagerInsertRes &) {
			if (!self)
				return;
			BTMessageBoxInfo info;
			info.reason = moderationText("등록하였습니다.");
			// Shown on the parent, not on this window, because accept() closes this one right
			// after and the toast has to outlast it.
			BTMessageBox::showToast(self->parentWidget(), info);
			self->accept();
		},
		[self](const QString &message) {
			if (!self)
				return;
			// The window stays open after a failure with the candidate still in place, so OK is
			// given back for another try.
			self->btnOk->setEnabled(true);
			BTMessageBoxInfo info;
			info.title = moderationText("매니저 등록 실패");
			info.reason = message;
			BTMessageBox::showInformation(self, info);
		});
}
