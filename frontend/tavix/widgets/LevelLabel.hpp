#pragma once

#include <QLabel>

/* A badge showing a member level (type 0 to 6) in the level's colour, as text colour or filled background. */
class LevelLabel : public QLabel {
	Q_OBJECT

public:
	Q_INVOKABLE explicit LevelLabel(QWidget *parent = nullptr);

	int levelType() const { return type; }
	void setLevelType(int levelType) { type = levelType; }
	bool isFilled() const { return filled; }
	void setFilled(bool fill) { filled = fill; }

	/* Re-applies the style sheet for the type and filled flag; a type outside 0 to 6 gets no colours. */
	void updateStyle();

private:
	int type = 6;
	bool filled = false;
};

/* A fan-level badge "F<level>" on the colour band of its level (ten bands of ten levels). */
class FanLevelLabel : public QLabel {
	Q_OBJECT

public:
	Q_INVOKABLE explicit FanLevelLabel(QWidget *parent = nullptr);

	int level() const { return level_; }
	/* Shows "F<level>", stores the level and restyles. */
	void setLevel(int level);
	/* Re-applies the style sheet for the level; above 100 the badge has no background colour. */
	void updateStyle();

private:
	int level_ = 60;
};
