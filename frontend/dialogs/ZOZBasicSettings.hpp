#pragma once

#include <QDialog>

/* The settings dialog; it sets the relaunch request for settings that take effect only after a restart. */
class ZOZBasicSettings : public QDialog {
	Q_OBJECT

public:
	explicit ZOZBasicSettings(QWidget *parent);
	~ZOZBasicSettings() override;
};
