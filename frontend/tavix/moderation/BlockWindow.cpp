/*
 * Lets the host pick one of three states for a chat viewer and sends the change to the service.
 * The caller hands the viewer and its current state to setViewer, which checks the matching row.
 * Clicks on a row or its button end in toggleRow, which leaves at most one row checked and has
 * updateApply decide whether Apply is offered. Apply sends one insert request for a block, or two
 * delete requests to lift both. The pending count ties these steps together: it holds back a
 * second apply, and the window closes or reports a failure once the answers are in.
 */
#include "tavix/moderation/BlockWindow.hpp"
#include "tavix/widgets/PanelWindow.hpp"

#include "tavix/login/ClickOverlayHelper.hpp"
#include "tavix/moderation/ModerationUi.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "util/qt-helpers.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct RowForm {
	const char *frame;
	const char *title;
	const char *icon;
	const char *text;
};

// The position in this table is the row index used throughout: entry 0 belongs to btnCheck[0], to
// the slot for button 1 and to the list block, entry 1 to the chat block, entry 2 to lifting both.
// The frame names are also the ones the click overlays report, so a renamed or reordered entry
// needs the same change in the constructor and in setViewer.
const RowForm rowForms[] = {
	{"frameCheck1", "Block.Type.Title1", ":/tavix/svg/block_ic.svg", "Block.Type.Text1"},
	{"frameCheck2", "Block.Type.Title2", ":/tavix/svg/chat_block_ic.svg", "Block.Type.Text2"},
	{"frameCheck3", "Block.Type.Title3", ":/tavix/svg/allow_ic.svg", "Block.Type.Text3"},
};

// Looks the key up in the "BlockWindow" translation context. Qt returns the key itself when no
// translation is loaded, so a missing entry shows up as text such as "Block.Title".
QString keyText(const char *key)
{
	return QCoreApplication::translate("BlockWindow", key);
}

// Returns a new item that nobody owns yet; allow() wraps each one in a QSharedPointer at once.
// Each request needs its own item, because two separate shared pointers to one raw pointer would
// delete it twice.
BlockingDeleteItem *deletionOf(qint64 host, qint64 viewer)
{
	auto *item = new BlockingDeleteItem;
	item->bj_user_key = host;
	item->idx = viewer;
	return item;
}

} // namespace

BlockWindow::BlockWindow(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("BlockWindow"));
	setWindowTitle(keyText("Dialog"));
	QFrame *frame = MakePanelWindow(this, QSize(320, 340), "frameRadius");
	auto *layout = new QVBoxLayout(frame);
	layout->setContentsMargins(9, 9, 9, 9);

	auto *titleFrame = new QFrame(frame);
	titleFrame->setObjectName(QStringLiteral("frame_Title"));
	auto *titleLayout = new QHBoxLayout(titleFrame);
	titleLayout->setSpacing(0);
	titleLayout->setContentsMargins(10, 5, 10, 5);
	auto *title = new QLabel(keyText("Block.Title"), titleFrame);
	title->setObjectName(QStringLiteral("label_Title"));
	title->setAlignment(Qt::AlignCenter);
	titleLayout->addWidget(title);
	layout->addWidget(titleFrame);

	// One icon with two states: a checkable button draws the On pixmap while it is checked and the
	// Off pixmap otherwise, so toggling needs no icon change in code.
	QIcon radio;
	radio.addPixmap(QPixmap(QStringLiteral(":/tavix/svg/btn_radio.svg")), QIcon::Normal, QIcon::Off);
	radio.addPixmap(QPixmap(QStringLiteral(":/tavix/svg/btn_radio_on.svg")), QIcon::Normal, QIcon::On);
	for (int i = 0; i < 3; i++) {
		const RowForm &form = rowForms[i];
		auto *row = new QFrame(frame);
		row->setObjectName(QLatin1String(form.frame));
		auto *rowLayout = new QHBoxLayout(row);
		auto *left = new QVBoxLayout;
		auto *check = new QPushButton(row);
		check->setObjectName(QStringLiteral("btnCheck%1").arg(i + 1));
		check->setFixedSize(18, 18);
		check->setCursor(Qt::PointingHandCursor);
		check->setCheckable(true);
		check->setIcon(radio);
		check->setIconSize(QSize(18, 18));
		// The selector names this one button, so the number has to match the object name set
		// above; with a different number the button would keep its normal border and background.
		check->setStyleSheet(
			QStringLiteral("#btnCheck%1{\n\tbackground: transparent;\n\tborder: none;\n}").arg(i + 1));
		btnCheck[i] = check;
		left->addWidget(check);
		left->addStretch();
		auto *right = new QVBoxLayout;
		auto *titleLine = new QHBoxLayout;
		auto *rowTitle = new QLabel(keyText(form.title), row);
		rowTitle->setObjectName(QStringLiteral("lbTitle%1").arg(i + 1));
		rowTitle->setFixedHeight(18);
		auto *icon = new QLabel(row);
		icon->setFixedSize(18, 18);
		icon->setScaledContents(true);
		icon->setPixmap(QPixmap(QLatin1String(form.icon)));
		titleLine->addWidget(rowTitle);
		titleLine->addWidget(icon);
		titleLine->addStretch();
		auto *text = new QLabel(keyText(form.text), row);
		text->setObjectName(QStringLiteral("lbText%1").arg(i + 1));
		text->setMinimumHeight(40);
		text->setWordWrap(true);
		right->addLayout(titleLine);
		right->addWidget(text);
		rowLayout->addLayout(left);
		rowLayout->addLayout(right);
		layout->addWidget(row);
	}

	auto *footer = new QFrame(frame);
	footer->setObjectName(QStringLiteral("frame_Footer"));
	auto *footerLayout = new QHBoxLayout(footer);
	footerLayout->setSpacing(10);
	footerLayout->setContentsMargins(15, 10, 15, 10);
	btnCancel = new QPushButton(keyText("Cancel"), footer);
	btnCancel->setObjectName(QStringLiteral("btnCancel"));
	btnCancel->setMinimumSize(50, 28);
	btnCancel->setFixedHeight(28);
	btnCancel->setFocusPolicy(Qt::NoFocus);
	pushButton_OK = new QPushButton(keyText("Apply"), footer);
	pushButton_OK->setObjectName(QStringLiteral("pushButton_OK"));
	pushButton_OK->setMinimumSize(50, 28);
	pushButton_OK->setFixedHeight(28);
	footerLayout->addStretch();
	footerLayout->addWidget(btnCancel);
	footerLayout->addWidget(pushButton_OK);
	layout->addWidget(footer);

	auto *overlays = new ClickOverlayHelper(this);
	overlays->attach(this,
			 {QStringLiteral("frameCheck1"), QStringLiteral("frameCheck2"), QStringLiteral("frameCheck3")});
	// A click on the overlay does not touch the check button, so the slot's own toggle is the one
	// that changes it. Only three names are attached, which is why the last branch can stand for
	// the third row.
	connect(overlays, &ClickOverlayHelper::clicked, this, [this](const QString &name) {
		if (name == QLatin1String("frameCheck1"))
			on_btnCheck1_Clicked();
		else if (name == QLatin1String("frameCheck2"))
			on_btnCheck2_Clicked();
		else
			on_btnCheck3_Clicked();
	});
	/* The check buttons toggle themselves; the slots then apply the row rules to the new state. */
	connect(btnCheck[0], &QPushButton::clicked, this, [this]() {
		// Qt has already flipped a checkable button when clicked arrives, and the slot flips it
		// again. This extra toggle undoes Qt's flip: an unchecked button goes to checked by the
		// click, back to unchecked here, and to checked in toggleRow. toggle() emits toggled, not
		// clicked, so nothing recurses.
		btnCheck[0]->toggle();
		on_btnCheck1_Clicked();
	});
	connect(btnCheck[1], &QPushButton::clicked, this, [this]() {
		btnCheck[1]->toggle();
		on_btnCheck2_Clicked();
	});
	connect(btnCheck[2], &QPushButton::clicked, this, [this]() {
		btnCheck[2]->toggle();
		on_btnCheck3_Clicked();
	});
	connect(pushButton_OK, &QPushButton::clicked, this, &BlockWindow::on_btnOk_Clicked);
	pushButton_OK->setEnabled(false);
	// Cancel ends in accept(), as a successful apply does, so the dialog's result code does not
	// tell the two apart.
	connect(btnCancel, &QPushButton::clicked, this, &QDialog::accept);
	/* The rows' texts wrap; at the theme's font they need more than the form's 340 px. */
	GrowToFitLayout(this);
}

QPushButton *BlockWindow::checkButton(int row) const
{
	// Rows count from 1 here but from 0 in btnCheck; a row outside 1 to 3 gives a null pointer.
	return row >= 1 && row <= 3 ? btnCheck[row - 1] : nullptr;
}

void BlockWindow::setViewer(qint64 userKey, bool chatBlocked, bool listBlocked)
{
	user_key = userKey;
	isChatBlock = chatBlocked;
	isVozoBlock = listBlocked;
	// The list block wins over the chat block: a viewer with both gets row 0, one with only the
	// chat block row 1, and one with neither row 2.
	const int row = listBlocked ? 0 : chatBlocked ? 1 : 2;
	for (int i = 0; i < 3; i++)
		btnCheck[i]->setChecked(i == row);
	// The checked row equals the current state, so there is nothing to apply yet. setChecked emits
	// no clicked signal, so none of the slots has run updateApply for this viewer.
	pushButton_OK->setEnabled(false);
}

void BlockWindow::on_btnCheck1_Clicked()
{
	toggleRow(0);
}

void BlockWindow::on_btnCheck2_Clicked()
{
	toggleRow(1);
}

void BlockWindow::on_btnCheck3_Clicked()
{
	toggleRow(2);
}

// Flips one row and clears the others only if it ended up checked. Clicking the checked row
// therefore leaves no row checked, and updateApply then turns Apply off.
void BlockWindow::toggleRow(int row)
{
	btnCheck[row]->toggle();
	if (btnCheck[row]->isChecked())
		for (int i = 0; i < 3; i++)
			if (i != row)
				btnCheck[i]->setChecked(false);
	updateApply();
}

void BlockWindow::updateApply()
{
	// Apply needs a checked row that differs from the state given to setViewer. For a viewer with
	// only the chat block, row 1 enables it, row 2 does not, and row 3 does because there is a
	// block to lift.
	bool enable = false;
	if (btnCheck[0]->isChecked())
		enable = !isVozoBlock;
	else if (btnCheck[1]->isChecked())
		enable = !isChatBlock;
	else if (btnCheck[2]->isChecked())
		enable = isVozoBlock || isChatBlock;
	pushButton_OK->setEnabled(enable && pending == 0);
}

void BlockWindow::showFailure(const QString &message)
{
	BTMessageBoxInfo info;
	info.title = moderationText("차단 설정 실패");
	info.reason = message;
	BTMessageBox::showInformation(this, info);
}

void BlockWindow::on_btnOk_Clicked()
{
	if (pending > 0)
		return;
	const qint64 host = moderationHostKey();
	// The answer may come after the window has been destroyed; the guarded pointer is then null
	// and the callback returns without touching it.
	QPointer<BlockWindow> self(this);
	auto done = [self](const QString &failure, bool failed) {
		if (!self)
			return;
		// Cleared before updateApply runs, since that keeps Apply disabled while pending is not 0.
		// After a failure the host can so try again with the same row.
		self->pending = 0;
		if (!failed) {
			self->accept();
			return;
		}
		self->updateApply();
		self->showFailure(failure);
	};
	if (btnCheck[0]->isChecked()) {
		REQ::BLOCK::BlockingInsertReq request;
		request.action_user_key = host;
		request.bj_user_key = host;
		request.take_user_key = user_key;
		pending = 1;
		pushButton_OK->setEnabled(false);
		ApiClient::instance()->blocking_insert(
			request, [done](const RES::BLOCK::BlockingInsertRes &) { done(QString(), false); },
			[done](const QString &message) { done(message, true); });
	} else if (btnCheck[1]->isChecked()) {
		REQ::BLOCK::ChatBlockingInsertReq request;
		request.action_user_key = host;
		request.bj_user_key = host;
		request.target_user_key = user_key;
		pending = 1;
		pushButton_OK->setEnabled(false);
		ApiClient::instance()->chat_blocking_insert(
			request, [done](const RES::BLOCK::ChatBlockingInsertRes &) { done(QString(), false); },
			[done](const QString &message) { done(message, true); });
	} else if (btnCheck[2]->isChecked()) {
		allow();
	}
}

void BlockWindow::allow()
{
	/* Both blocks are lifted independently: a viewer that is only chat-blocked has no list entry to delete,
	 * and the service's "not_found" for it must not keep the chat block in place. */
	const qint64 host = moderationHostKey();
	// Set to the full count before either request goes out, so the window waits for both answers
	// in whichever order they come.
	pending = 2;
	allowFailed = false;
	allowMessage.clear();
	pushButton_OK->setEnabled(false);
	QPointer<BlockWindow> self(this);
	auto step = [self](bool ok, const QString &message) {
		if (self)
			self->allowStepDone(ok, message);
	};
	REQ::BLOCK::BlockingDeleteReq listRequest;
	listRequest.action_user_key = host;
	listRequest.idxs.append(QSharedPointer<BlockingDeleteItem>(deletionOf(host, user_key)));
	ApiClient::instance()->blocking_delete(
		listRequest, [step](const RES::BLOCK::BlockingDeleteRes &) { step(true, QString()); },
		[step](const QString &message) { step(false, message); });
	REQ::BLOCK::ChatBlockingDeleteReq chatRequest;
	chatRequest.action_user_key = host;
	chatRequest.idxs.append(QSharedPointer<BlockingDeleteItem>(deletionOf(host, user_key)));
	ApiClient::instance()->chat_blocking_delete(
		chatRequest, [step](const RES::BLOCK::ChatBlockingDeleteRes &) { step(true, QString()); },
		[step](const QString &message) { step(false, message); });
}

void BlockWindow::allowStepDone(bool ok, const QString &message)
{
	/* "Nothing to lift" is the message of the service's not_found code; it counts as lifted. */
	if (!ok && message != ApiClient::errorMessage(2) && !allowFailed) {
		// Only the first real failure is kept; if both requests fail, the message shown is that of
		// the one answered first.
		allowFailed = true;
		allowMessage = message;
	}
	// With two requests out, the first answer brings the count to 1 and returns here; the second
	// brings it to 0 and decides the outcome for both.
	if (--pending > 0)
		return;
	pending = 0;
	if (!allowFailed) {
		accept();
		return;
	}
	// Apply becomes available again for a retry, which sends both deletions once more. A block
	// already lifted by then has nothing left to delete, and that answer does not count as a
	// failure.
	updateApply();
	showFailure(allowMessage);
}
