#pragma once

#include <QPushButton>

/* A checkable tab caption: dark text under a black top border when checked, light text when not. */
class TabButton : public QPushButton {
	Q_OBJECT

public:
	Q_INVOKABLE TabButton();

	/* Applies the style of the checked or unchecked tab. */
	void updateStyle(bool checked);
};
