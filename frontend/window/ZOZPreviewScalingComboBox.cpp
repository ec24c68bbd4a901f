/*
 * Keeps a list of zoom choices in step with the preview: the slots store the scale, the
 * fixed-scaling flag and the two sizes, then rework the texts and selection from them. Entry
 * positions carry the meaning: 0 fits the window, 1 is the canvas and 2 the output, which
 * OutputResized adds or removes. The text updates do nothing while their entry is missing.
 */
#include "ZOZPreviewScalingComboBox.hpp"
#include "ZOZPreviewScalingLabel.hpp"

#include "util/message-boxes.hpp"

#include <QSignalBlocker>

#include <cmath>

void ZOZPreviewScalingComboBox::PreviewScaleChanged(float scale)
{
	previewScale = scale;
	if (fixedScaling) {
		UpdateSelection();
		UpdateCanvasText();
		UpdateOutputText();
	}
	UpdatePlaceholder();
}

void ZOZPreviewScalingComboBox::PreviewFixedScalingChanged(bool fixed)
{
	if (fixedScaling == fixed)
		return;
	fixedScaling = fixed;
	UpdateSelection();
}

void ZOZPreviewScalingComboBox::CanvasResized(uint32_t width, uint32_t height)
{
	canvasWidth = width;
	canvasHeight = height;
	UpdateCanvasText();
}

void ZOZPreviewScalingComboBox::OutputResized(uint32_t width, uint32_t height)
{
	outputWidth = width;
	outputHeight = height;
	// Compares with the stored canvas size, so a new canvas size has to arrive before the output
	// size.
	SetScaleOutputEnabled(outputWidth != canvasWidth || outputHeight != canvasHeight);
	UpdateOutputText();
}

void ZOZPreviewScalingComboBox::SetScaleOutputEnabled(bool enabled)
{
	if (scaleOutputEnabled == enabled)
		return;
	scaleOutputEnabled = enabled;
	if (enabled) {
		addItem(QTStr("Basic.MainMenu.Edit.Scale.Output"));
	} else if (count() > 2) {
		// Removing the current entry moves the index; the blocker keeps that from being signalled
		// like a choice.
		QSignalBlocker block(this);
		removeItem(2);
	}
}

void ZOZPreviewScalingComboBox::UpdateCanvasText()
{
	if (count() < 2)
		return;
	setItemText(1, QTStr("Basic.MainMenu.Edit.Scale.Canvas")
			       .arg(QString::number(canvasWidth), QString::number(canvasHeight)));
}

void ZOZPreviewScalingComboBox::UpdateOutputText()
{
	if (!scaleOutputEnabled || count() < 3)
		return;
	setItemText(2, QTStr("Basic.MainMenu.Edit.Scale.Output")
			       .arg(QString::number(outputWidth), QString::number(outputHeight)));
}

void ZOZPreviewScalingComboBox::UpdateSelection()
{
	QSignalBlocker block(this);
	int index;
	// The match is exact: canvas width 1920 and output width 1280 select entry 2 only for the
	// float 1280/1920. A canvas width of 0 is ruled out before the division, and -1 brings up the
	// placeholder.
	if (!fixedScaling)
		index = 0;
	else if (previewScale == 1.0f)
		index = 1;
	else if (scaleOutputEnabled && canvasWidth && previewScale == float(outputWidth) / float(canvasWidth))
		index = 2;
	else
		index = -1;
	setCurrentIndex(index);
}

void ZOZPreviewScalingComboBox::UpdatePlaceholder()
{
	const double width = std::floor(double(canvasWidth) * previewScale);
	const double height = std::floor(double(canvasHeight) * previewScale);
	setPlaceholderText(QTStr("Basic.MainMenu.Edit.Scale.Manual")
				   .arg(QString::number(width, 'g', 6), QString::number(height, 'g', 6)));
}

void ZOZPreviewScalingLabel::PreviewScaleChanged(float scale)
{
	previewScale = scale;
	setText(QString::number(std::floor(double(scale) * 100.0), 'g', 6) + "%");
}
