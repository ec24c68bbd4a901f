#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

class QLabel;
class QListWidgetItem;
class ZOZBasic;

/* The edit-transform window of one scene item; it follows the scene list to the selected item of a new scene. */
class ZOZBasicTransform : public QDialog {
	Q_OBJECT

public:
	/* Opens for `item`, keeping a strong reference to it while the window lives. */
	ZOZBasicTransform(ZOZSceneItem item, ZOZBasic *parent);
	~ZOZBasicTransform() override;

	/* The scene item this window edits (borrowed; null when the current scene has no selected item). */
	zoz_sceneitem_t *Item() const { return item; }

public slots:
	/* Switches to the first selected item of the scene of `current`. */
	void OnSceneChanged(QListWidgetItem *current, QListWidgetItem *previous);

private:
	void SetItem(ZOZSceneItem newItem);

	ZOZBasic *main;
	ZOZSceneItem item;
	QLabel *name;
};
