/*
 * Lets the host edit a notification's title and content and hands the result back through two
 * public strings. The constructor fills the fields from the initial texts; from then on each
 * change of the content runs a length rule that trims the excess and updates the counter. OK
 * replaces empty fields with defaults built from the host's nick, stores both strings and accepts,
 * while Cancel and the close button leave the strings at their initial values. The caller reads
 * them after exec returns and before it deletes the window.
 */
#include "tavix/items/ItemListUpAdWindow.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/items/ItemCommon.hpp"
#include "util/qt-helpers.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Without a member record the nick is empty, and the placeholders and defaults are then built
// around an empty name.
QString hostNick()
{
	const auto &member = ServiceState::instance()->member;
	return member ? member->nick : QString();
}

} // namespace

ItemListUpAdWindow::ItemListUpAdWindow(QWidget *parent, const QString &initialTitle, const QString &initialContent)
    : QDialog(parent), title(initialTitle), content(initialContent)
{
	const ItemPanel panel = buildItemPanel(this, QSize(320, 390), itemTr("리스트업 AD"));
	QFrame *central = panel.central;
	QVBoxLayout *column = panel.column;
	QPushButton *bntClose = panel.close;
	column->addWidget(itemLine(central, "line"));
	auto *notice = plainLabel(central, "label", itemFont(500, 14));
	notice->setText(itemTr("설정 후 라이브 시작 시 푸시 알림이 발송됩니다."));
	column->addWidget(notice);

	auto *titleRow = new QHBoxLayout();
	auto *titleCaption = plainLabel(central, "label_5", itemFont(500, 16, "rgb(68, 68, 68)"));
	titleCaption->setText(itemTr("제목"));
	auto *titleLimit = plainLabel(central, "label_2", itemFont(500, 14, "rgb(83, 130, 255)"));
	titleLimit->setText(itemTr("(최대 30자)"));
	titleRow->addWidget(titleCaption);
	titleRow->addWidget(titleLimit);
	titleRow->addStretch();
	column->addLayout(titleRow);
	leTitle = new QLineEdit(central);
	leTitle->setObjectName(QStringLiteral("leTitle"));
	leTitle->setStyleSheet(itemFont(500, 14));
	// The limit is set before the initial title goes in, so QLineEdit cuts a longer one to 30
	// characters as well.
	leTitle->setMaxLength(maxTitle);
	column->addWidget(leTitle);

	auto *contentCaption = plainLabel(central, "label_3", itemFont(500, 16));
	contentCaption->setText(itemTr("내용"));
	column->addWidget(contentCaption);
	teText = new QPlainTextEdit(central);
	teText->setObjectName(QStringLiteral("teText"));
	teText->setFrameShape(QFrame::NoFrame);
	teText->setMinimumHeight(130);
	teText->setStyleSheet(itemFont(500, 14));
	column->addWidget(teText);
	lbLength = plainLabel(central, "lbLength", itemFont(400, 12, "rgb(89, 89, 89)"));
	lbLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	lbLength->setText(QStringLiteral("0/180"));
	column->addWidget(lbLength);
	column->addWidget(plainLabel(central, "lbError", itemFont(500, 14, "rgb(15, 155, 229)")));
	column->addWidget(itemLine(central, "line_2"));

	auto *buttons = new QHBoxLayout();
	buttons->addStretch();
	auto *btnCancle = new QPushButton(itemTr("취소"), central);
	btnCancle->setObjectName(QStringLiteral("btnCancle"));
	auto *btnOK = new QPushButton(itemTr("설정하기"), central);
	btnOK->setObjectName(QStringLiteral("btnOK"));
	for (QPushButton *button : {btnCancle, btnOK}) {
		button->setFixedHeight(28);
		button->setFocusPolicy(Qt::NoFocus);
		button->setStyleSheet(itemFont(700, 14, "rgb(153, 153, 153)"));
		buttons->addWidget(button);
	}
	column->addLayout(buttons);

	const QString nick = hostNick();
	leTitle->setPlaceholderText(itemTr("(선택) %1님의 라이브").arg(nick));
	leTitle->setText(initialTitle);
	/* One text per line: a looked-up key never holds a line break. */
	teText->setPlaceholderText(
		itemTr("(선택) 지금 가장 핫한 %1님의 라이브에 참여하세요").arg(nick) + QLatin1Char('\n') +
		itemTr("건전한 커뮤니티 환경 조성을 위해 비속어, 불건전한 표현 등은 이용 규제 처리됩니다."));
	teText->setPlainText(initialContent);
	// The change signal is connected only further down, so this call is what trims a long initial
	// content and replaces the fixed 0/180.
	applyLengthRule();

	connect(btnCancle, &QPushButton::clicked, this, &QDialog::reject);
	/* The close button leaves like Cancel rather than doing nothing. */
	connect(bntClose, &QPushButton::clicked, this, &QDialog::reject);
	connect(btnOK, &QPushButton::clicked, this, &ItemListUpAdWindow::onOk);
	connect(teText, &QPlainTextEdit::textChanged, this, &ItemListUpAdWindow::applyLengthRule);
	/* The notice wraps; at the theme's font the form's 390 px leave its buttons no height. */
	GrowToFitLayout(this);
}

// QPlainTextEdit has no maximum length of its own, so the limit is enforced after each change.
void ItemListUpAdWindow::applyLengthRule()
{
	if (trimming)
		return;
	QString text = teText->toPlainText();
	const int surplus = int(text.size()) - maxContent;
	if (surplus > 0) {
		/* The excess before the cursor goes in one step (a paste of any size edits once, never recursing). */
		trimming = true;
		// Newly typed or pasted text ends at the cursor, so the cut falls on it and not on the
		// older text behind. With 185 characters and the cursor at 100, positions 95 to 99 go;
		// with the cursor at 3 the range would start at -2, so the first 5 go instead.
		QTextCursor cursor = teText->textCursor();
		int end = cursor.position();
		int start = end - surplus;
		if (start < 0) {
			start = 0;
			end = surplus;
		}
		/* Never split a surrogate pair at either edge. */
		if (start > 0 && text.at(start).isLowSurrogate())
			start--;
		// Widening the range to whole pairs can remove up to two more units than the surplus,
		// leaving 179 or 178 instead of 180.
		if (end < text.size() && text.at(end).isLowSurrogate())
			end++;
		text.remove(start, end - start);
		{
			// Replacing the text would otherwise emit textChanged and enter this method again.
			const QSignalBlocker blocker(teText);
			teText->setPlainText(text);
		}
		cursor = teText->textCursor();
		// Setting the text moves the cursor to the start; it is put back where the cut was made,
		// so typing goes on at the same place.
		cursor.setPosition(qMin(start, int(text.size())));
		teText->setTextCursor(cursor);
		trimming = false;
	}
	// The text is read again because it may just have been trimmed. The size counts UTF-16 units,
	// so an emoji outside the basic plane counts as two.
	lbLength->setText(itemTr("%1/180").arg(teText->toPlainText().size()));
}

void ItemListUpAdWindow::onOk()
{
	const QString nick = hostNick();
	const QString typedTitle = leTitle->text();
	const QString typedContent = teText->toPlainText();
	// Only a completely empty field takes the default; a field holding just spaces counts as
	// typed.
	title = typedTitle.isEmpty() ? itemTr("%1님의 라이브").arg(nick) : typedTitle;
	content =
		typedContent.isEmpty() ? itemTr("지금 가장 핫한 %1님의 라이브에 참여하세요.").arg(nick) : typedContent;
	accept();
}
