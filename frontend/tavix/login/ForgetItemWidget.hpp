#pragma once

#include <QSharedPointer>
#include <QWidget>

#include <memory>

class ForgetItem;
class Ui_ForgetItemWidget;

/* One account found for a certified phone number: how it signs in, its identifier, level, nickname and stars. */
class ForgetItemWidget : public QWidget {
	Q_OBJECT

public:
	explicit ForgetItemWidget(QWidget *parent = nullptr);
	~ForgetItemWidget() override;

	/* Shows `account` in the row and keeps it. */
	void setItem(QSharedPointer<ForgetItem> account);

	std::unique_ptr<Ui_ForgetItemWidget> ui;
	QSharedPointer<ForgetItem> item;
	/* Whether the find-account flow marked this row as the chosen one. */
	bool selected = false;

signals:
	/* Asks to become the selected row (true) or to be deselected (false). */
	void clicked(bool selected);

public:
	/* Emits clicked with the opposite of `selected`; the row itself changes nothing. */
	void on_Selected();
};
