#include "BTMessageBox.hpp"

#include "util/message-boxes.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

static BTMessageBox::Presenter &CurrentPresenter()
{
	static BTMessageBox::Presenter presenter;
	return presenter;
}

void BTMessageBox::setPresenter(Presenter presenter)
{
	CurrentPresenter() = std::move(presenter);
}

static QLabel *AddRow(QVBoxLayout *layout, QWidget *parent, const char *name, const QString &text, bool always)
{
	if (text.isEmpty() && !always)
		return nullptr;
	auto *label = new QLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	label->setAlignment(Qt::AlignCenter);
	label->setText(text);
	layout->addWidget(label);
	return label;
}

BTMessageBox::BTMessageBox(QWidget *parent, Kind kind, const BTMessageBoxInfo &info)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
	setObjectName(QStringLiteral("BTMessageBox"));
	setMinimumWidth(360);
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(24, 20, 24, 20);
	layout->setSpacing(10);

	if (kind != Toast)
		AddRow(layout, this, "lbTitle", info.title, false);
	AddRow(layout, this, "lbSubTitle", info.subTitle, kind != Toast);
	AddRow(layout, this, "lbReason", info.reason, false);
	AddRow(layout, this, "lbDesc", info.desc, false);

	if (kind == Toast)
		return;
	auto *buttons = new QHBoxLayout();
	buttons->setSpacing(8);
	if (kind == Question) {
		auto *no = new QPushButton(info.noText.isEmpty() ? QTStr("No") : info.noText, this);
		no->setObjectName(QStringLiteral("btnNo"));
		auto *yes = new QPushButton(info.yesText.isEmpty() ? QTStr("Yes") : info.yesText, this);
		yes->setObjectName(QStringLiteral("btnYes"));
		connect(no, &QPushButton::clicked, this, &QDialog::reject);
		connect(yes, &QPushButton::clicked, this, &QDialog::accept);
		buttons->addWidget(no);
		buttons->addWidget(yes);
		yes->setDefault(true);
	} else {
		auto *ok = new QPushButton(info.okText.isEmpty() ? QTStr("OK") : info.okText, this);
		ok->setObjectName(QStringLiteral("btnOK"));
		connect(ok, &QPushButton::clicked, this, &QDialog::accept);
		buttons->addWidget(ok);
		ok->setDefault(true);
	}
	layout->addLayout(buttons);
}

bool BTMessageBox::showInformation(QWidget *parent, const BTMessageBoxInfo &info)
{
	if (CurrentPresenter())
		return CurrentPresenter()(Information, parent, info);
	BTMessageBox box(parent, Information, info);
	return box.exec() == QDialog::Accepted;
}

bool BTMessageBox::showQuestion(QWidget *parent, const BTMessageBoxInfo &info, bool keepOnTop)
{
	if (CurrentPresenter())
		return CurrentPresenter()(Question, parent, info);
	BTMessageBox box(parent, Question, info);
	if (keepOnTop)
		box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
	return box.exec() == QDialog::Accepted;
}

void BTMessageBox::showToast(QWidget *parent, const BTMessageBoxInfo &info)
{
	if (CurrentPresenter()) {
		CurrentPresenter()(Toast, parent, info);
		return;
	}
	auto *box = new BTMessageBox(parent, Toast, info);
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->setModal(false);
	box->show();
	QTimer::singleShot(info.duration, box, &QWidget::close);
}
