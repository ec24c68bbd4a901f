#pragma once

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <QDialog>

#include <atomic>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QListWidgetItem;
class QSpinBox;
class StudioContext;

/* The edit-transform window of one scene item: position, rotation, size, alignment, bounds and crop as fields that
 * write to the item at once; it follows the scene's selection and records one undo entry when it closes. */
class ZOZBasicTransform : public QDialog {
	Q_OBJECT

public:
	/* Opens for `item` (a reference is held) of the current scene of `studio`, a child of `parent`. */
	ZOZBasicTransform(StudioContext &studio, ZOZSceneItem item, QWidget *parent);
	~ZOZBasicTransform() override;

	/* The scene item this window edits (borrowed; null when none is selected). */
	zoz_sceneitem_t *Item() const { return editedItem; }

public slots:
	void RefreshControls();
	void SetItemQt(ZOZSceneItem newItem);
	void OnBoundsType(int index);
	void OnControlChanged();
	void OnCropChanged();
	void SetEnabled(bool enable);
	/* Follows the scene of the scene list's new current entry. */
	void OnSceneChanged(QListWidgetItem *current, QListWidgetItem *prev);

private:
	void BuildForm();
	void WatchScene(zoz_scene_t *scene);
	void PostItem(zoz_sceneitem_t *item);
	bool IsEditedItem(zoz_sceneitem_t *item) const { return item && item == editedItemPtr.load(); }

	static void HandleChannelChange(void *data, calldata_t *params);
	static void HandleItemTransform(void *data, calldata_t *params);
	static void HandleItemRemove(void *data, calldata_t *params);
	static void HandleItemSelect(void *data, calldata_t *params);
	static void HandleItemDeselect(void *data, calldata_t *params);
	static void HandleItemLocked(void *data, calldata_t *params);

	StudioContext &studio;
	ZOZSceneItem editedItem;
	/* The edited item as the engine threads' handlers compare it, while the interface thread replaces it. */
	std::atomic<zoz_sceneitem_t *> editedItemPtr{nullptr};
	ZOZSignal channelSignal;
	ZOZSourceSignals sceneSignals;
	/* The scene whose states are compared at closing: the one current at opening. */
	ZOZWeakSource openingScene;
	std::string openingStates;
	/* Read by the engine threads' handlers too. */
	std::atomic<bool> applyingChange{false};
	bool refreshing = false;

	QWidget *container = nullptr;
	QDoubleSpinBox *positionX = nullptr;
	QDoubleSpinBox *positionY = nullptr;
	QDoubleSpinBox *rotation = nullptr;
	QDoubleSpinBox *sizeX = nullptr;
	QDoubleSpinBox *sizeY = nullptr;
	QComboBox *align = nullptr;
	QComboBox *boundsType = nullptr;
	QComboBox *boundsAlign = nullptr;
	QDoubleSpinBox *boundsWidth = nullptr;
	QDoubleSpinBox *boundsHeight = nullptr;
	QCheckBox *cropToBounds = nullptr;
	QSpinBox *cropLeft = nullptr;
	QSpinBox *cropRight = nullptr;
	QSpinBox *cropTop = nullptr;
	QSpinBox *cropBottom = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
};
