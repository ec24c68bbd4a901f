#pragma once

#include "components/VScrollArea.hpp"

/* The mixer's strips one above the other: where the dock is too short for all of them it shows only the strips it
 * holds whole (the rest of its height stays empty) and scrolls from one strip to the next, so that no slider or meter
 * is cut at its bottom. */
class MixerScrollArea : public VScrollArea {
	Q_OBJECT

public:
	explicit MixerScrollArea(QWidget *parent = nullptr);

	/* The height one strip takes in the column (0 without strips). */
	int stripPitch() const;

protected:
	void resizeEvent(QResizeEvent *event) override;
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	void fitWholeStrips();
	void snapToStrip(int value);

	int bottomMargin = 0;
	bool fitQueued = false;
};
