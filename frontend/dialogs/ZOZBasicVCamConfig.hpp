#pragma once

#include "outputs/VCamConfig.hpp"

#include <QDialog>

#include <memory>

class Ui_ZOZBasicVCamConfig;

/* Modal dialog choosing what the virtual camera shows; it hands the edited record back and changes no output. */
class ZOZBasicVCamConfig : public QDialog {
	Q_OBJECT

public:
	/* Builds the dialog for a copy of `config`; `cameraActive` tells whether the virtual camera runs now. */
	ZOZBasicVCamConfig(const VCamConfig &config, bool cameraActive, QWidget *parent = nullptr);
	~ZOZBasicVCamConfig() override;

signals:
	/* The user confirmed a choice the running camera can take without a restart (or the camera is idle). */
	void Accepted(const VCamConfig &config);
	/* The user confirmed a choice that needs the running camera to be stopped and started again. */
	void AcceptedAndRestart(const VCamConfig &config);

private slots:
	void OutputTypeChanged();
	void UpdateConfig();

private:
	VCamConfig editedConfig;
	bool cameraActive;
	VCamOutputType openingType;
	bool restartNeeded = false;
	std::unique_ptr<Ui_ZOZBasicVCamConfig> ui;
};
