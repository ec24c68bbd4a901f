#pragma once

#include "components/SliderIgnoreScroll.hpp"

/* A wheel-safe slider over a range of doubles: the integer position counts whole steps from the minimum. */
class DoubleSlider : public SliderIgnoreScroll {
	Q_OBJECT

public:
	DoubleSlider();

	/* Sets the range and step, then moves to `value`; a step that is not positive and finite, or a range that is
	 * not finite, leaves a single position. */
	void setDoubleRange(double minimum, double maximum, double step, double value);

signals:
	/* Reports the double value of every new integer position. */
	void doubleValChanged(double val);

public slots:
	/* Moves to the step nearest to `val` (halves away from zero), clamped to the range. */
	void setDoubleVal(double val);

private:
	double doubleMin = 0.0;
	double doubleMax = 0.0;
	double doubleStep = 1.0;
};
