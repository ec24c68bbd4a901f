#pragma once

#include <QComboBox>

#include <cstdint>

/* The preview zoom choice: fit to window, canvas size and, while it differs from the canvas, output size; with a
 * zoom matching none of them no entry is current and the placeholder shows the zoomed canvas size. */
class ZOZPreviewScalingComboBox : public QComboBox {
	Q_OBJECT

public:
	explicit ZOZPreviewScalingComboBox(QWidget *parent = nullptr) : QComboBox(parent) {}

public slots:
	/* Follows the preview's zoom amount. */
	void PreviewScaleChanged(float scale);
	/* Follows the preview's fixed-scaling flag. */
	void PreviewFixedScalingChanged(bool fixed);
	/* Follows the canvas size. */
	void CanvasResized(uint32_t width, uint32_t height);
	/* Follows the output size, adding or removing the output entry. */
	void OutputResized(uint32_t width, uint32_t height);

private:
	void SetScaleOutputEnabled(bool enabled);
	void UpdateCanvasText();
	void UpdateOutputText();
	void UpdateSelection();
	void UpdatePlaceholder();

	uint32_t canvasWidth = 0;
	uint32_t canvasHeight = 0;
	uint32_t outputWidth = 0;
	uint32_t outputHeight = 0;
	float previewScale = 0.0f;
	bool fixedScaling = false;
	bool scaleOutputEnabled = false;
};
