#pragma once

#include <QMetaType>

#include <string>

/* What the virtual camera shows (stored as its number). */
enum class VCamOutputType {
	Invalid = 0,
	SceneOutput = 1,
	SourceOutput = 2,
	ProgramView = 3,
	PreviewOutput = 4,
};

/* The virtual camera's configuration: what it shows and, for a scene or source, its name. */
struct VCamConfig {
	VCamOutputType type = VCamOutputType::ProgramView;
	std::string scene;
	std::string source;
};

Q_DECLARE_METATYPE(VCamConfig)
