#pragma once

#include <QTextEdit>

/* A read-mostly text edit without scroll bars whose height always follows its wrapped text. */
class AutoHeightTextEdit : public QTextEdit {
public:
	explicit AutoHeightTextEdit(QWidget *parent = nullptr);
	~AutoHeightTextEdit() override = default;

	/* Fixes the height at the document's height for the current width, plus 10 pixels. */
	void updateHeight();

protected:
	void resizeEvent(QResizeEvent *event) override;
};
