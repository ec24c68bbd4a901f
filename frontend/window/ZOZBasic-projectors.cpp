/* The main window's projectors: opening them with their monitor rules, the projector menus' slots, and saving and
 * reopening them with the scene collection. */

#include "ZOZBasic.hpp"
#include "ZOZProjector.hpp"
#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"

#include <zoz-source.h>
#include <util/config-file.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

// Reads a flag from the "BasicWindow" section of the user configuration; with no configuration the
// answer is false.
static bool UserBool(const char *name)
{
	config_t *config = UserConfig();
	return config && config_get_bool(config, "BasicWindow", name);
}

// Opens a projector and adds it to `projectors`; a null source is used for the preview and
// multiview types. A negative monitor asks for a free window and passes the check below. With two
// screens, size() - 1 is 1, so monitors 0 and 1 are accepted and monitor 2 returns null, which
// callers must expect.
ZOZProjector *ZOZBasic::OpenProjector(zoz_source_t *source, int monitor, ProjectorType type)
{
	if (monitor > 9 || monitor > QGuiApplication::screens().size() - 1)
		return nullptr;

	if (UserBool("CloseExistingProjectors") && monitor >= 0) {
		// Goes backwards because DeleteProjector takes entry i out of the list and shifts the
		// later ones down; going forwards would skip the entry after each removed one.
		for (int i = projectors.size() - 1; i >= 0; i--) {
			if (projectors[i] && projectors[i]->GetMonitor() == monitor)
				DeleteProjector(projectors[i]);
		}
	}

	ZOZProjector *projector = new ZOZProjector(nullptr, source, monitor, type);
	projectors.push_back(projector);
	return projector;
}

// The entry leaves the list before deletion is scheduled, so a second call for the same projector
// finds no index and does nothing. deleteLater lets a projector be closed from inside one of its
// own event handlers.
void ZOZBasic::DeleteProjector(ZOZProjector *projector)
{
	int index = projectors.indexOf(projector);
	if (index < 0)
		return;
	projectors.removeAt(index);
	projector->deleteLater();
}

// Deletes at once, without waiting for the event loop. The list is emptied first, so a
// DeleteProjector call made while a projector is being destroyed finds nothing to remove.
void ZOZBasic::DeleteProjectors()
{
	QList<ZOZProjector *> open = std::move(projectors);
	projectors.clear();
	for (ZOZProjector *projector : open)
		delete projector;
}

// The menu action that triggered the slot carries its screen index in "monitor"; without a sender
// or that property the result is 0, the first screen.
static int SenderMonitor(QObject *from)
{
	return from ? from->property("monitor").toInt() : 0;
}

void ZOZBasic::OpenPreviewProjector()
{
	OpenProjector(nullptr, SenderMonitor(sender()), ProjectorType::Preview);
}

void ZOZBasic::OpenSourceProjector()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item)
		OpenProjector(zoz_sceneitem_get_source(item), SenderMonitor(sender()), ProjectorType::Source);
}

void ZOZBasic::OpenMultiviewProjector()
{
	OpenProjector(nullptr, SenderMonitor(sender()), ProjectorType::Multiview);
}

void ZOZBasic::OpenSceneProjector()
{
	if (zoz_source_t *scene = GetCurrentSceneSource())
		OpenProjector(scene, SenderMonitor(sender()), ProjectorType::Scene);
}

// Passes -1 as the monitor, which makes a window of it and leaves the existing projectors open.
void ZOZBasic::OpenSourceWindow()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item)
		OpenProjector(zoz_sceneitem_get_source(item), -1, ProjectorType::Source);
}

void ZOZBasic::OpenSceneWindow()
{
	if (zoz_source_t *scene = GetCurrentSceneSource())
		OpenProjector(scene, -1, ProjectorType::Scene);
}

// Returns a new array that the caller has to release.
zoz_data_array_t *ZOZBasic::SaveProjectors()
{
	zoz_data_array_t *saved = zoz_data_array_create();
	for (ZOZProjector *projector : projectors) {
		if (!projector)
			continue;
		zoz_data_t *data = zoz_data_create();
		ProjectorType type = projector->GetProjectorType();
		if (type == ProjectorType::Source || type == ProjectorType::Scene) {
			zoz_source_t *source = projector->GetSource();
			zoz_data_set_string(data, "name", source ? zoz_source_get_name(source) : "");
			// GetSource hands over a reference, which is given back once the name has been stored.
			zoz_source_release(source);
		}
		zoz_data_set_int(data, "monitor", projector->GetMonitor());
		zoz_data_set_int(data, "type", (int)type);
		// The geometry is binary, so it is stored as base64 text; OpenFromRecord decodes it again.
		zoz_data_set_string(data, "geometry", projector->saveGeometry().toBase64().constData());
		if (projector->IsAlwaysOnTopOverridden())
			zoz_data_set_bool(data, "alwaysOnTop", projector->IsAlwaysOnTop());
		zoz_data_set_bool(data, "alwaysOnTopOverridden", projector->IsAlwaysOnTopOverridden());
		zoz_data_array_push_back(saved, data);
		zoz_data_release(data);
	}
	return saved;
}

/* Opens the projector a saved record describes and gives a window its saved place and always-on-top choice. */
static void OpenFromRecord(ZOZBasic *main, const SavedProjectorInfo &info)
{
	ZOZProjector *projector = nullptr;
	if (info.type == ProjectorType::Source || info.type == ProjectorType::Scene) {
		// Sources are found by name, so a record whose source no longer exists opens nothing.
		zoz_source_t *source = zoz_get_source_by_name(info.name.c_str());
		if (!source)
			return;
		projector = main->OpenProjector(source, info.monitor, info.type);
		zoz_source_release(source);
	} else {
		projector = main->OpenProjector(nullptr, info.monitor, info.type);
	}

	// A projector on a monitor is finished here; only a window with a saved geometry goes on.
	if (!projector || info.geometry.empty() || info.monitor >= 0)
		return;

	projector->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(info.geometry)));
	// The saved place may be on a screen that is no longer connected. The window is then centred
	// on the primary screen at the main window's size: 1000x600 on a 1920x1080 screen at 0,0 is
	// placed at 460,240.
	if (!IsRectOnAnyScreen(projector->normalGeometry())) {
		QRect primary = QGuiApplication::primaryScreen()->geometry();
		projector->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, main->size(), primary));
	}
	if (info.alwaysOnTopOverridden)
		projector->SetIsAlwaysOnTop(info.alwaysOnTop);
}

void ZOZBasic::LoadSavedProjectors(zoz_data_array_t *saved)
{
	size_t count = zoz_data_array_count(saved);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *data = zoz_data_array_item(saved, i);
		SavedProjectorInfo info;
		info.monitor = (int)zoz_data_get_int(data, "monitor");
		info.type = (ProjectorType)zoz_data_get_int(data, "type");
		info.geometry = zoz_data_get_string(data, "geometry");
		info.name = zoz_data_get_string(data, "name");
		info.alwaysOnTop = zoz_data_get_bool(data, "alwaysOnTop");
		info.alwaysOnTopOverridden = zoz_data_get_bool(data, "alwaysOnTopOverridden");
		// The strings in `info` are copies, so the record can go before the projector is opened.
		zoz_data_release(data);
		OpenFromRecord(this, info);
	}
}

void ZOZBasic::OpenSavedProjector(SavedProjectorInfo *info)
{
	if (info)
		OpenFromRecord(this, *info);
}
