#pragma once

#include <QLabel>

/* A label showing a member level (type 0 to 6) in the level's colour, as text colour or filled background. */
class LevelLabel : public QLabel {
	Q_OBJECT

public:
	explicit LevelLabel(QWidget *parent = nullptr);

	int levelType() const { return type; }
	void setLevelType(int levelType) { type = levelType; }
	bool isFilled() const { return filled; }
	void setFilled(bool fill) { filled = fill; }

	/* Restyles the label for its type and filled flag. */
	void updateStyle();

private:
	int type = 6;
	bool filled = false;
};
