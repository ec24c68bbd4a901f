#pragma once

#include "util/ZOZRef.hpp"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class StudioContext;
class Ui_ZOZBasicSourceSelect;

/* The name itself when no source has it, else `format` applied to (name, n) for the first free n = 2, 3, ...;
 * the caller frees the result with bfree. */
char *MakeUniqueSourceName(const char *name, const char *format);

/* The name shown for a source type: the locale's for scenes and groups, else the engine's display name. */
QString GetSourceTypeDisplayName(const char *id);

/* The display name of `id` itself when no source has it, else "<display name> n" for the first free n = 2, 3, ... */
QString MakeProposedSourceName(const char *id);

/* Puts `source` (or, with `duplicate`, a new duplicate of it) into the current scene of `studio` with the given
 * visibility and, when given, transform, crop and blending, in one atomic scene update; returns the new item (none when
 * nothing was added: no current scene, a failed duplicate, or a scene that would end up inside itself). */
ZOZSceneItem AddExistingSourceToScene(StudioContext &studio, zoz_source_t *source, bool visible, bool duplicate = false,
				      const zoz_transform_info *transform = nullptr,
				      const zoz_sceneitem_crop *crop = nullptr,
				      const enum zoz_blending_method *blendMethod = nullptr,
				      const enum zoz_blending_type *blendMode = nullptr);
/* AddExistingSourceToScene for the source named `name`; none when no source has that name. */
ZOZSceneItem AddExistingSourceToScene(StudioContext &studio, const char *name, bool visible);

/* Creates a source of type `id` named `name` in the current scene of `studio`; with a parent, an existing name is
 * refused with a message. The source and its item go to the out arguments; false when nothing was created. */
bool AddNewSourceToScene(StudioContext &studio, QWidget *parent, const char *id, const char *name, bool visible,
			 ZOZSource &newSource, ZOZSceneItem &newItem);

/* Records on the undo stack of `studio` the entry of a source created in `scene`: undo removes that very source, redo
 * creates it again from `redoData` (JSON with "id", "item_id", "name", "visible") and `create`. */
void RecordSourceCreation(
	StudioContext &studio, const QString &name, zoz_source_t *scene, zoz_source_t *source,
	const std::string &redoData,
	std::function<bool(const char *id, const char *name, bool visible, ZOZSource &source, ZOZSceneItem &item)>
		create);

/* Modal dialog that creates a new source of one type, or adds an existing one, in the current scene (undoable). */
class ZOZBasicSourceSelect : public QDialog {
	Q_OBJECT

public:
	/* Offers a new source of `typeId` (kept by the caller while the dialog lives) or the existing ones of that
	 * type in the current scene of `studio`; additions are recorded on its undo stack. */
	ZOZBasicSourceSelect(StudioContext &studio, QWidget *parent, const char *typeId);
	~ZOZBasicSourceSelect() override;

	std::unique_ptr<Ui_ZOZBasicSourceSelect> ui;
	/* The source created in create-new mode; empty otherwise. */
	ZOZSource createdSource;

public slots:
	void on_buttonBox_accepted();
	void on_buttonBox_rejected();
	/* Lists a new source of the dialog's type. */
	void SourceAdded(ZOZSource source);
	/* Unlists a removed source of the dialog's type. */
	void SourceRemoved(ZOZSource source);

private:
	void AddExisting();
	void AddNew();

	const char *id;
	StudioContext &studio;
};
