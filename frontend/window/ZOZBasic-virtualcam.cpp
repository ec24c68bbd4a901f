/* The virtual camera's view in the main window: following a new view while the camera runs, restarting it when
 * the new view needs other video, and the log line that names the view. */

#include "ZOZBasic.hpp"
#include "dialogs/ZOZBasicVCamConfig.hpp"

#include <util/base.h>

void ZOZBasic::LogVirtualCamConfig(bool starting)
{
	const char *action = starting ? "Starting" : "Changing";
	switch (vcamConfig.type) {
	case VCamOutputType::SceneOutput:
		blog(LOG_INFO, "%s Virtual Camera output to Scene : %s", action, vcamConfig.scene.c_str());
		break;
	case VCamOutputType::SourceOutput:
		blog(LOG_INFO, "%s Virtual Camera output to Source : %s", action, vcamConfig.source.c_str());
		break;
	case VCamOutputType::ProgramView:
		blog(LOG_INFO, "%s Virtual Camera output to Program", action);
		break;
	case VCamOutputType::PreviewOutput:
		blog(LOG_INFO, "%s Virtual Camera output to Preview", action);
		break;
	default:
		break;
	}
}

void ZOZBasic::UpdateVirtualCamConfig(const VCamConfig &config)
{
	vcamConfig = config;
	if (outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();
	LogVirtualCamConfig(false);
}

void ZOZBasic::RestartVirtualCam(const VCamConfig &config)
{
	/* An idle camera takes the new view when it next starts. */
	if (!outputHandler || !outputHandler->VirtualCamActive()) {
		vcamConfig = config;
		return;
	}
	restartingVirtualCam = true;
	StopVirtualCam();
	vcamConfig = config;
}

void ZOZBasic::RestartingVirtualCam()
{
	if (!restartingVirtualCam)
		return;
	restartingVirtualCam = false;
	if (outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();
	StartVirtualCam();
}

void ZOZBasic::OpenVirtualCamConfig()
{
	BasicOutputHandler *handler = outputHandler.get();
	ZOZBasicVCamConfig dialog(vcamConfig, handler && handler->VirtualCamActive(), this);
	connect(&dialog, &ZOZBasicVCamConfig::Accepted, this, &ZOZBasic::UpdateVirtualCamConfig);
	connect(&dialog, &ZOZBasicVCamConfig::AcceptedAndRestart, this, &ZOZBasic::RestartVirtualCam);
	dialog.exec();
}
