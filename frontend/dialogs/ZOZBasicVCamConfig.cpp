/*
 * Offers four kinds of virtual camera output and, for a scene or a source, a second list with the
 * names to pick from. Each change of kind runs OutputTypeChanged, which refills that list and
 * works out whether a running camera has to restart. Accepting the dialog runs UpdateConfig, which
 * copies the choice into the dialog's own record and emits it with one of two signals. The
 * caller's record is left alone.
 */
#include "dialogs/ZOZBasicVCamConfig.hpp"

#include "ui_ZOZBasicVCamConfig.h"

#include "util/message-boxes.hpp"

#include <util/bmem.h>
#include <zoz-frontend-api.h>
#include <zoz.h>

#include <algorithm>
#include <string>
#include <vector>

ZOZBasicVCamConfig::ZOZBasicVCamConfig(const VCamConfig &config, bool cameraActive_, QWidget *parent)
    : QDialog(parent), editedConfig(config), cameraActive(cameraActive_), openingType(config.type),
      ui(new Ui_ZOZBasicVCamConfig)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	ui->setupUi(this);

	ui->outputType->addItem(QTStr("Basic.VCam.OutputType.Program"), (int)VCamOutputType::ProgramView);
	ui->outputType->addItem(QTStr("StudioMode.Preview"), (int)VCamOutputType::PreviewOutput);
	ui->outputType->addItem(QTStr("Basic.Scene"), (int)VCamOutputType::SceneOutput);
	ui->outputType->addItem(QTStr("Basic.Main.Source"), (int)VCamOutputType::SourceOutput);

	ui->outputType->setCurrentIndex(ui->outputType->findData((int)editedConfig.type));

	// Called once by hand, because the index was set before the signal is connected; without this
	// call the second list would start out empty.
	OutputTypeChanged();
	connect(ui->outputType, &QComboBox::currentIndexChanged, this, &ZOZBasicVCamConfig::OutputTypeChanged);
	connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &ZOZBasicVCamConfig::UpdateConfig);
}

ZOZBasicVCamConfig::~ZOZBasicVCamConfig() = default;

/* Names of the sources the camera can show: not removed, with video; in byte order. */
static std::vector<std::string> VideoSourceNames()
{
	std::vector<std::string> names;
	zoz_enum_sources(
		[](void *param, zoz_source_t *source) {
			auto list = static_cast<std::vector<std::string> *>(param);
			// Returning true skips just this source and lets the enumeration go on.
			if (zoz_source_removed(source) || !(zoz_source_get_output_flags(source) & ZOZ_SOURCE_VIDEO))
				return true;
			const char *name = zoz_source_get_name(source);
			list->emplace_back(name ? name : "");
			return true;
		},
		&names);
	std::sort(names.begin(), names.end());
	return names;
}

void ZOZBasicVCamConfig::OutputTypeChanged()
{
	const VCamOutputType type = (VCamOutputType)ui->outputType->currentData().toInt();

	ui->outputSelection->setEnabled(true);
	ui->outputSelection->clear();

	switch (type) {
	case VCamOutputType::SceneOutput: {
		char **names = zoz_frontend_get_scene_names();
		for (char **name = names; name && *name; name++) {
			ui->outputSelection->addItem(QString::fromUtf8(*name));
			if (editedConfig.scene == *name)
				ui->outputSelection->setCurrentIndex(ui->outputSelection->count() - 1);
		}
		bfree(names);
		break;
	}
	case VCamOutputType::SourceOutput:
		for (const std::string &name : VideoSourceNames()) {
			ui->outputSelection->addItem(QString::fromStdString(name));
			if (editedConfig.source == name)
				ui->outputSelection->setCurrentIndex(ui->outputSelection->count() - 1);
		}
		break;
	default:
		ui->outputSelection->setDisabled(true);
		ui->outputSelection->addItem(QTStr("Basic.VCam.OutputSelection.NoSelection"));
		break;
	}

	if (cameraActive) {
		// Only a switch between the program view and another kind needs a restart. Opened on
		// ProgramView, choosing SceneOutput gives true != false, so true; opened on SceneOutput,
		// choosing SourceOutput gives false != false, so false. Going back to the opening kind
		// clears the flag, and with an idle camera it stays false.
		restartNeeded = (openingType == VCamOutputType::ProgramView) != (type == VCamOutputType::ProgramView);
		ui->warningLabel->setVisible(restartNeeded);
	}
}

void ZOZBasicVCamConfig::UpdateConfig()
{
	const VCamOutputType type = (VCamOutputType)ui->outputType->currentData().toInt();

	// Just the field of the chosen kind is overwritten, so picking a source keeps the scene name
	// in the record, and the reverse.
	if (type == VCamOutputType::SceneOutput)
		editedConfig.scene = ui->outputSelection->currentText().toStdString();
	else if (type == VCamOutputType::SourceOutput)
		editedConfig.source = ui->outputSelection->currentText().toStdString();

	switch (type) {
	case VCamOutputType::SceneOutput:
	case VCamOutputType::SourceOutput:
	case VCamOutputType::ProgramView:
	case VCamOutputType::PreviewOutput:
		editedConfig.type = type;
		if (restartNeeded)
			emit AcceptedAndRestart(editedConfig);
		else
			emit Accepted(editedConfig);
		break;
	default:
		break;
	}
}
