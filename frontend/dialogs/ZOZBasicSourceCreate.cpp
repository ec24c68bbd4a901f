/*
 * Creates a source from a URL and a size, puts it in the current scene and records the creation
 * for undo. The constructor settles the name and exec does the work; exec and the recorded redo
 * both go through CreateSourceInCurrentScene, so a redone source is built the same way.
 */
#include "dialogs/ZOZBasicSourceCreate.hpp"

#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "studio/StudioContext.hpp"

#include <zoz-audio.h>
#include <zoz-scene.h>

bool CreateSourceInCurrentScene(StudioContext &studio, const char *id, const char *name, bool visible, int width,
				int height, const char *url, ZOZSource &newSource, ZOZSceneItem &newItem)
{
	zoz_scene_t *scene = studio.CurrentScene();
	if (!scene)
		return false;

	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_int(settings, "width", width);
	zoz_data_set_int(settings, "height", height);
	zoz_data_set_string(settings, "url", url);

	const char *latest = zoz_get_latest_input_type_id(id);
	if (!latest)
		return false;
	ZOZSource source = ZOZSource::Adopt(zoz_source_create(latest, name, settings, nullptr));
	if (!source)
		return false;

	ZOZSceneItem item = AddExistingSourceToScene(studio, source, visible);
	if (!item) {
		// A source that found no place in the scene is removed again, and the out arguments stay
		// untouched.
		zoz_source_remove(source);
		return false;
	}

	newSource = source;
	newItem = item;
	if (zoz_source_get_output_flags(source) & ZOZ_SOURCE_MONITOR_BY_DEFAULT)
		zoz_source_set_monitoring_type(source, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	return true;
}

ZOZBasicSourceCreate::ZOZBasicSourceCreate(StudioContext &studio_, const QString &id_) : studio(studio_), id(id_)
{
	name = MakeProposedSourceName(id.toUtf8().constData());
}

bool ZOZBasicSourceCreate::exec(const QString &url, int width, int height)
{
	// The byte arrays are named so that their constData() pointers stay valid through the calls
	// below.
	QByteArray typeId = id.toUtf8();
	QByteArray address = url.toUtf8();
	ZOZSceneItem item;
	if (!CreateSourceInCurrentScene(studio, typeId.constData(), name.toUtf8().constData(), true, width, height,
					address.constData(), createdSource, item))
		return false;

	zoz_source_t *scene = zoz_scene_get_source(zoz_sceneitem_get_scene(item));
	ZOZData redo = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(redo, "id", typeId.constData());
	zoz_data_set_int(redo, "item_id", zoz_sceneitem_get_id(item));
	zoz_data_set_string(redo, "name", name.toUtf8().constData());
	zoz_data_set_bool(redo, "visible", true);

	// The redo data holds no URL or size, so the closure carries its own copies.
	std::string heldUrl = address.toStdString();
	/* The entry lives on the studio's own undo stack, so the studio outlives it. */
	auto create = [main = &studio, width, height, heldUrl](const char *sourceId, const char *sourceName,
							       bool visible, ZOZSource &source, ZOZSceneItem &newItem) {
		return CreateSourceInCurrentScene(*main, sourceId, sourceName, visible, width, height, heldUrl.c_str(),
						  source, newItem);
	};
	RecordSourceCreation(studio, name, scene, createdSource, zoz_data_get_json(redo), create);
	return true;
}
