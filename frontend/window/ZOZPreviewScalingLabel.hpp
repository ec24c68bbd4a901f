#pragma once

#include <QLabel>

/* The preview zoom percentage. */
class ZOZPreviewScalingLabel : public QLabel {
	Q_OBJECT

public:
	explicit ZOZPreviewScalingLabel(QWidget *parent = nullptr) : QLabel(parent) {}

public slots:
	void PreviewScaleChanged(float scale) { setText(QString::number(qRound(scale * 100.0f)) + "%"); }
};
