#pragma once

#include <QMetaType>

#include <string>

/* Projector kinds, in their stored numbers. */
enum class ProjectorType {
	Source = 0,
	Scene = 1,
	Preview = 2,
	StudioProgram = 3,
	Multiview = 4,
};

/* A projector that the collection reopens at load: kind, screen (-1 for a window), geometry and source name. */
struct SavedProjectorInfo {
	ProjectorType type = ProjectorType::Source;
	int monitor = -1;
	std::string geometry;
	std::string name;
	bool alwaysOnTop = false;
	bool alwaysOnTopOverridden = false;
};

Q_DECLARE_METATYPE(SavedProjectorInfo *)
