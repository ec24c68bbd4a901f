#pragma once

#include <QLabel>

/* The preview zoom as a whole percentage (rounded down). */
class ZOZPreviewScalingLabel : public QLabel {
	Q_OBJECT

public:
	explicit ZOZPreviewScalingLabel(QWidget *parent = nullptr) : QLabel(parent) {}

public slots:
	/* Shows `scale` as a percentage. */
	void PreviewScaleChanged(float scale);

private:
	float previewScale = 0.0f;
};
