#pragma once

#include <QComboBox>

#include <cstdint>

/* The preview scaling choice: fit to window, canvas size, output size (offered when it differs from the canvas). */
class ZOZPreviewScalingComboBox : public QComboBox {
	Q_OBJECT

public:
	explicit ZOZPreviewScalingComboBox(QWidget *parent = nullptr) : QComboBox(parent) {}

public slots:
	void PreviewScaleChanged(float scale) { previewScale = scale; }
	void PreviewFixedScalingChanged(bool fixed) { fixedScaling = fixed; }
	void CanvasResized(uint32_t width, uint32_t height)
	{
		canvasWidth = width;
		canvasHeight = height;
		UpdateOutputEntry();
	}
	void OutputResized(uint32_t width, uint32_t height)
	{
		outputWidth = width;
		outputHeight = height;
		UpdateOutputEntry();
	}

private:
	void UpdateOutputEntry()
	{
		bool differs = outputWidth != canvasWidth || outputHeight != canvasHeight;
		if (differs && count() == 2)
			addItem(tr("Basic.MainMenu.Edit.Scale.Output"));
		else if (!differs && count() == 3)
			removeItem(2);
	}

	uint32_t canvasWidth = 0, canvasHeight = 0, outputWidth = 0, outputHeight = 0;
	float previewScale = 1.0f;
	bool fixedScaling = false;
};
