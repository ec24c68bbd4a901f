#pragma once

#include <QDialog>

class QLabel;

/* The advanced audio properties window. */
class ZOZBasicAdvAudio : public QDialog {
	Q_OBJECT

public:
	explicit ZOZBasicAdvAudio(QWidget *parent);
	~ZOZBasicAdvAudio() override;

	/* Shows or hides the source-type icons beside the source names. */
	void SetIconsVisible(bool visible);
	bool IconsVisible() const { return iconsVisible; }

private:
	bool iconsVisible = true;
};
