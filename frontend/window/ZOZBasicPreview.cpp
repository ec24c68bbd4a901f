#include "ZOZBasicPreview.hpp"

#include <util/bmem.h>

#include <algorithm>
#include <cmath>
#include <new>

ZOZBasicPreview::ZOZBasicPreview(QWidget *parent, Qt::WindowFlags flags) : ZOZQTDisplay(parent, flags) {}

void *ZOZBasicPreview::operator new(size_t size)
{
	void *ptr = bmalloc(size);
	if (!ptr)
		throw std::bad_alloc();
	return ptr;
}

void ZOZBasicPreview::operator delete(void *ptr)
{
	bfree(ptr);
}

void ZOZBasicPreview::SetScalingAmount(float scale)
{
	if (scale == scalingAmount)
		return;
	scalingAmount = scale;
	emit scalingChanged(scale);
}

void ZOZBasicPreview::SetScalingLevel(int level)
{
	scalingLevel = std::clamp(level, -32, 32);
	SetScalingAmount((float)std::pow(8.0, (double)scalingLevel / 32.0));
}

void ZOZBasicPreview::SetFixedScaling(bool fixed)
{
	if (fixed == fixedScaling)
		return;
	fixedScaling = fixed;
	emit fixedScalingChanged(fixed);
}

void ZOZBasicPreview::SetScrollOffset(float x, float y)
{
	scrollX = x;
	scrollY = y;
}

void ZOZBasicPreview::XScrollBarMoved(int value)
{
	scrollX = (float)value;
}

void ZOZBasicPreview::YScrollBarMoved(int value)
{
	scrollY = (float)value;
}
