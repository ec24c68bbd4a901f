/*
 * Builds a small framed notice with a fixed title, a reason line and a retry button. It starts
 * hidden, showFailure fills in the reason and reveals it, and a click on the button hides it again
 * and passes the request on through retryRequested.
 */
#include "tavix/items/ItemLoadNotice.hpp"
#include "tavix/items/ItemCommon.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ItemLoadNotice::ItemLoadNotice(const QString &what, QWidget *parent) : QFrame(parent)
{
	setObjectName(QStringLiteral("loadFailedNotice"));
	auto *column = new QVBoxLayout(this);
	column->setContentsMargins(9, 24, 9, 24);
	column->setSpacing(8);
	auto *title = plainLabel(this, "lbLoadFailed", itemFont(700, 14));
	title->setText(what);
	title->setAlignment(Qt::AlignCenter);
	title->setWordWrap(true);
	lbReason = plainLabel(this, "lbLoadFailedReason", itemFont(400, 12, "rgb(160, 160, 160)"));
	lbReason->setAlignment(Qt::AlignCenter);
	lbReason->setWordWrap(true);
	btnRetry = new QPushButton(itemTr("다시 시도"), this);
	btnRetry->setObjectName(QStringLiteral("btnRetry"));
	btnRetry->setCursor(Qt::PointingHandCursor);
	btnRetry->setFixedHeight(28);
	btnRetry->setStyleSheet(itemFont(500, 13));
	column->addWidget(title);
	column->addWidget(lbReason);
	column->addWidget(btnRetry, 0, Qt::AlignHCenter);
	hide();
	// Hiding comes before the signal: if the retry fails at once and showFailure runs inside the
	// emit, the notice must stay visible, which a later hide() would undo.
	connect(btnRetry, &QPushButton::clicked, this, [this] {
		hide();
		emit retryRequested();
	});
}

void ItemLoadNotice::showFailure(const QString &reason)
{
	lbReason->setText(reason);
	show();
}
