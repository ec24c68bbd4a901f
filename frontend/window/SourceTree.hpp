#pragma once

#include "ZOZRef.hpp"

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QWidget>

#include <vector>

class SourceTree;

/* The row widget of one scene item in the sources list. */
class SourceTreeItem : public QWidget {
	Q_OBJECT

public:
	/* Shows `item` (a new reference is kept). */
	SourceTreeItem(SourceTree *tree, zoz_sceneitem_t *item);
	zoz_sceneitem_t *SceneItem() const { return sceneitem; }

private:
	ZOZSceneItem sceneitem;
	QLabel *label = nullptr;
};

/* The items of the current scene, top item first. */
class SourceTreeModel : public QAbstractListModel {
	Q_OBJECT

public:
	explicit SourceTreeModel(SourceTree *tree);

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;

	/* Rebuilds the rows from the main window's current scene. */
	void RefreshFromCurrentScene();
	/* Follows a reorder of the current scene's items. */
	void ReorderItems();
	/* Borrowed item of `row`, null outside the rows. */
	zoz_sceneitem_t *Get(int row) const;

private:
	SourceTree *tree;
	std::vector<ZOZSceneItem> items;
};

/* The sources list: the items of the current scene. */
class SourceTree : public QListView {
	Q_OBJECT

public:
	explicit SourceTree(QWidget *parent = nullptr);

	SourceTreeModel *GetStm() const { return model_; }
	/* Borrowed item of `row`, null outside the rows. */
	zoz_sceneitem_t *Get(int row) const { return model_->Get(row); }
	/* The row of `item`, -1 when it is not listed. */
	int Count() const { return model_->rowCount(); }
	bool IgnoreReorder() const { return ignoreReorder; }
	void SetIgnoreReorder(bool ignore) { ignoreReorder = ignore; }
	bool iconsVisible = true;

private:
	SourceTreeModel *model_;
	bool ignoreReorder = false;
};

Q_DECLARE_METATYPE(SourceTreeItem *)
