/*
 * Builds a modal dialog whose OK button follows what has been typed. An edit in a box runs
 * boxChanged, which hands the text to the shared focus helper and then sets the button from the
 * length of the joined text. ask() is the whole round trip: it creates the dialog, waits in
 * exec(), reads the boxes and deletes the dialog.
 */
#include "tavix/broadcast/PrivatePasswordDialog.hpp"

#include "tavix/broadcast/CastResources.hpp"
#include "tavix/broadcast/LineEditEx.hpp"
#include "tavix/widgets/FrameLess.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A free function has no tr() of its own, so the translation context is named here: the texts are
// looked up under "CastSet", not under the dialog's class name.
QString dialogTr(const char *text)
{
	return QCoreApplication::translate("CastSet", text);
}

const char *const boxStyle = "font-family: Pretendard; font-weight: 400; font-size: 12px; padding: 5px 10px 5px 10px; "
			     "color: rgb(255, 255, 255);";

} // namespace

PrivatePasswordDialog::PrivatePasswordDialog(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("PrivatePasswordDialog"));
	new FrameLess(this, Qt::Dialog | Qt::FramelessWindowHint);
	setModal(true);
	setStyleSheet(QStringLiteral("#PrivatePasswordDialog { background-color: #1E222B; border: 1px solid #3A3F4B; }"
				     "QLabel { color: #FFFFFF; font-family: Pretendard; font-size: 13px; }"
				     "QLineEdit { background-color: #2B303B; border: 1px solid #4A5060; }"));

	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(20, 20, 20, 16);
	layout->setSpacing(12);

	auto *title = new QLabel(dialogTr("비공개 라이브"), this);
	title->setObjectName(QStringLiteral("lbTitle"));
	title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
	layout->addWidget(title);
	auto *reason = new QLabel(dialogTr("비공개 라이브의 비밀번호 4자리를 입력해주세요."), this);
	reason->setObjectName(QStringLiteral("lbReason"));
	reason->setWordWrap(true);
	layout->addWidget(reason);

	auto *row = new QHBoxLayout();
	row->setSpacing(5);
	for (size_t i = 0; i < boxes.size(); i++) {
		auto *box = new LineEditEx(this);
		box->setObjectName(QStringLiteral("lePwd_%1").arg(i + 1));
		box->setFixedSize(41, 23);
		// At most one character per box is what lets boxChanged judge completeness by the total
		// length alone.
		box->setMaxLength(1);
		box->setAlignment(Qt::AlignCenter);
		box->setPlaceholderText(QStringLiteral("*"));
		box->setStyleSheet(QString::fromLatin1(boxStyle));
		box->setProperty("role", QStringLiteral("gray"));
		// boxChanged uses okButton, which is created further down, so no box may be given text
		// before that point.
		connect(box, &QLineEdit::textChanged, this,
			[this, i](const QString &text) { boxChanged(int(i), text); });
		boxes[i] = box;
		row->addWidget(box);
	}
	row->addStretch();
	layout->addLayout(row);

	auto *buttons = new QHBoxLayout();
	buttons->addStretch();
	okButton = new QPushButton(dialogTr("확인"), this);
	okButton->setObjectName(QStringLiteral("btnOk"));
	okButton->setEnabled(false);
	okButton->setDefault(true);
	auto *cancelButton = new QPushButton(dialogTr("취소"), this);
	cancelButton->setObjectName(QStringLiteral("btnCancel"));
	connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
	connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
	buttons->addWidget(okButton);
	buttons->addWidget(cancelButton);
	layout->addLayout(buttons);

	boxes[0]->setFocus();
}

QString PrivatePasswordDialog::password() const
{
	return joinedPassword(boxes);
}

void PrivatePasswordDialog::boxChanged(int index, const QString &text)
{
	movePasswordFocus(boxes, index, text);
	// With "1", "2", an empty box and "4" the joined text has three characters and OK stays off;
	// clearing a box later turns it off again.
	okButton->setEnabled(password().size() == int(boxes.size()));
}

QString PrivatePasswordDialog::ask(QWidget *parent)
{
	// exec() runs a nested event loop in which the parent may be destroyed and take the dialog
	// with it. The QPointer is then null, the result is an empty text and the delete below does
	// nothing.
	QPointer<PrivatePasswordDialog> dialog = new PrivatePasswordDialog(parent);
	// Deletion on close would free the dialog before its boxes are read.
	dialog->setAttribute(Qt::WA_DeleteOnClose, false);
	const bool accepted = dialog->exec() == QDialog::Accepted;
	const QString typed = dialog && accepted ? dialog->password() : QString();
	delete dialog.data();
	return typed;
}
