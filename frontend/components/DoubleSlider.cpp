/*
 * Maps a range of doubles onto whole slider positions and back. From 0.5 to 2.0 in steps of 0.5
 * the positions run from 0 to 3; setDoubleVal(1.2) rounds 1.4 steps to position 1, which is
 * reported as 1.0.
 */
#include "DoubleSlider.hpp"

#include <climits>
#include <cmath>

static bool UsableStep(double step)
{
	return std::isfinite(step) && step > 0.0;
}

/* A double converted to int only after clamping, so far-off values and NaN never reach an undefined conversion. */
static int ClampToInt(double value)
{
	if (std::isnan(value))
		return 0;
	if (value >= double(INT_MAX))
		return INT_MAX;
	if (value <= double(INT_MIN))
		return INT_MIN;
	return int(value);
}

DoubleSlider::DoubleSlider() : SliderIgnoreScroll(nullptr)
{
	connect(this, &QSlider::valueChanged, this,
		[this](int position) { emit doubleValChanged((doubleMin / doubleStep + position) * doubleStep); });
}

void DoubleSlider::setDoubleRange(double minimum, double maximum, double step, double value)
{
	// Stored before the integer range changes, because a narrower range can move the position and
	// so run the valueChanged handler, which reads these fields.
	doubleMin = minimum;
	doubleMax = maximum;
	doubleStep = step;

	int steps = 0;
	if (UsableStep(step) && std::isfinite(minimum) && std::isfinite(maximum) && maximum > minimum)
		steps = ClampToInt(std::trunc((maximum - minimum) / step));
	else if (!UsableStep(step))
		doubleStep = 1.0; /* keeps the position-to-value mapping finite */

	setMinimum(0);
	setMaximum(steps);
	setSingleStep(1);
	setDoubleVal(value);
}

void DoubleSlider::setDoubleVal(double val)
{
	double position = std::round((val - doubleMin) / doubleStep);
	setValue(ClampToInt(position));
}
