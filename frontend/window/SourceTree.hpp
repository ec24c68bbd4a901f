#pragma once

/* The sources list of the main window: the items of the current scene, top item first, with groups. */

#include "util/ZOZRef.hpp"

#include <zoz-frontend-api.h>
#include <callback/signal.h>

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QSvgRenderer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class SourceTree;
class SourceTreeModel;
class ZOZSourceLabel;

/* One engine signal connection of a row; keeps the signal's source alive and disconnects itself when dropped. */
struct SourceTreeSignal {
	SourceTreeSignal(zoz_source_t *owner, const char *signal, signal_callback_t callback, void *param);
	SourceTreeSignal(const SourceTreeSignal &) = delete;
	SourceTreeSignal &operator=(const SourceTreeSignal &) = delete;
	~SourceTreeSignal();

	ZOZSource owner;
	const char *signal;
	signal_callback_t callback;
	void *param;
};

/* The row widget of one scene item: expander or indent, icon, name, visibility and lock boxes. */
class SourceTreeItem : public QFrame {
	Q_OBJECT

	friend class SourceTree;
	friend class SourceTreeModel;

public:
	enum class Type { Unset = 0, TopLevel = 1, Group = 2, GroupMember = 3 };

	/* Builds the row of `item` (a reference is kept) for `tree`, which owns the widget. */
	SourceTreeItem(SourceTree *tree, ZOZSceneItem item);
	~SourceTreeItem() override;

	/* Recomputes the row kind and, when it changed or `force` is set, reconnects signals and relays the front. */
	void UpdateRowKind(bool force);

	/* The row's item (borrowed), null after Clear. */
	zoz_sceneitem_t *SceneItem() const { return sceneItem.Get(); }
	Type RowKind() const { return rowKind; }
	/* Whether an in-place rename is running. */
	bool IsEditing() const { return nameEditor != nullptr; }
	QCheckBox *VisibilityBox() const { return visibilityBox; }
	QCheckBox *LockBox() const { return lockBox; }
	QCheckBox *Expander() const { return expander; }
	QLabel *IconLabel() const { return iconLabel; }
	QLabel *NameLabel() const;
	QLineEdit *NameEditor() const { return nameEditor; }
	/* Width of the leading spacer in pixels, 0 without one. */
	int LeadSpacerWidth() const;

	bool eventFilter(QObject *object, QEvent *event) override;

public slots:
	void Clear();
	void EnterEditMode();
	void ExitEditMode(bool save);
	void VisibilityChanged(bool visible);
	void LockedChanged(bool locked);
	void ExpandClicked(bool checked);
	void Select();
	void Deselect();

private slots:
	void ItemSourceRemoved(ZOZSceneItem item);

protected:
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	void ApplyColorPreset();
	void DisconnectSignals();
	void OnVisibilityClicked(bool visible);

	static void OnRemove(void *data, calldata_t *params);
	static void OnItemVisible(void *data, calldata_t *params);
	static void OnItemLocked(void *data, calldata_t *params);
	static void OnItemSelect(void *data, calldata_t *params);
	static void OnItemDeselect(void *data, calldata_t *params);
	static void OnGroupReorder(void *data, calldata_t *params);
	static void OnSourceRemove(void *data, calldata_t *params);

	SourceTree *tree;
	ZOZSceneItem sceneItem;
	Type rowKind = Type::Unset;
	QSpacerItem *leadSpacer = nullptr;
	QCheckBox *expander = nullptr;
	QLabel *iconLabel = nullptr;
	QCheckBox *visibilityBox = nullptr;
	QCheckBox *lockBox = nullptr;
	QHBoxLayout *rowLayout = nullptr;
	ZOZSourceLabel *nameLabel = nullptr;
	QLineEdit *nameEditor = nullptr;
	std::string editedName;
	std::vector<std::unique_ptr<SourceTreeSignal>> signalConnections;
	/* The row's item as the engine signal handlers compare it (they may run on any thread). */
	std::atomic<zoz_sceneitem_t *> signalItem = nullptr;
};

/* The rows of the sources list: the current scene's items, top first, group members under expanded groups. */
class SourceTreeModel : public QAbstractListModel {
	Q_OBJECT

	friend class SourceTree;
	friend class SourceTreeItem;

public:
	/* Creates the model of `view` (its parent) and registers for front-end events. */
	explicit SourceTreeModel(SourceTree *view);
	~SourceTreeModel() override;

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;
	Qt::DropActions supportedDropActions() const override;

	/* Empties the rows. */
	void Clear();
	/* Rebuilds the rows (and row widgets) from the main window's current scene and copies its selection. */
	void RefreshFromCurrentScene();
	/* Moves rows to follow the engine's order of the current scene; rebuilds when the item set changed. */
	void ReorderItems();
	/* Removes the row of `item` (and of a group's members); nothing when it has no row. */
	void RemoveItem(zoz_sceneitem_t *item);
	/* Puts the new top item `item` of the current scene in row 0 with its row widget. */
	void Add(zoz_sceneitem_t *item);
	/* Adds an empty group on top of the current scene and starts naming it in place. */
	void AddGroup();
	/* The first free group name ("Group", then "Group 2", ...). */
	QString NewGroupName();
	/* Groups the items of `indices` (sorted by row) with an undo entry completed when the naming ends. */
	void GroupItems(QModelIndexList indices);
	/* Ungroups the groups of `indices` with one undo entry. */
	void UngroupItems(QModelIndexList indices);
	/* Shows the members of group `item` under its row. */
	void ExpandGroup(zoz_sceneitem_t *item);
	/* Hides the member rows of group `item`. */
	void CollapseGroup(zoz_sceneitem_t *item);
	/* Recomputes whether a group is listed; on a change refreshes the row widgets when asked. */
	void UpdateGroupState(bool refreshWidgets);

	/* Borrowed item of `row`, null outside the rows. */
	zoz_sceneitem_t *Get(int row) const;
	/* The row of `item`, -1 when it has none. */
	int FindRow(const zoz_sceneitem_t *item) const;
	bool HasGroups() const { return hasGroups; }

	/* The rows a scene gives: top first, members of expanded groups right under their group. */
	static std::vector<ZOZSceneItem> EnumerateRows(zoz_scene_t *scene);

private:
	static void OnFrontendEvent(enum zoz_frontend_event event, void *data);
	void MoveRow(int from, int to);

	SourceTree *view;
	std::vector<ZOZSceneItem> items;
	bool hasGroups = false;
	bool eventsRegistered = false;
};

/* Sizes rows after their row widgets. */
class SourceTreeDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit SourceTreeDelegate(QObject *parent);
	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

/* The sources list view. */
class SourceTree : public QListView {
	Q_OBJECT

	friend class SourceTreeModel;
	friend class SourceTreeItem;

public:
	explicit SourceTree(QWidget *parent = nullptr);
	~SourceTree() override;

	/* Where a drop lands relative to the row under it. */
	using QAbstractItemView::AboveItem;
	using QAbstractItemView::BelowItem;
	using QAbstractItemView::DropIndicatorPosition;
	using QAbstractItemView::OnItem;
	using QAbstractItemView::OnViewport;

	SourceTreeModel *GetStm() const { return stm; }
	/* Borrowed item of `row`, null outside the rows. */
	zoz_sceneitem_t *Get(int row) const { return stm->Get(row); }
	/* The number of rows. */
	int Count() const { return stm->rowCount(); }
	/* The item of `row` (new reference), none for -1 or past the end. */
	ZOZSceneItem SceneItemAt(int row) const { return ZOZSceneItem(stm->Get(row)); }
	/* The row widget of `row` (borrowed), null when there is none. */
	SourceTreeItem *GetItemWidget(int row) const;
	/* Whether a drop is being applied to the scene (re-syncs must wait). */
	bool IgnoreReorder() const { return reorderSuppressed; }

	/* Gives the row `index` a new row widget for `item`. */
	void CreateRowWidget(const QModelIndex &index, zoz_sceneitem_t *item);
	/* Lets every row widget recompute its kind; rows without one get one. */
	void UpdateRowWidgets(bool force = false);
	/* Selects or deselects the row of `item` in the view; nothing when it has no row. */
	void SetItemSelected(zoz_sceneitem_t *item, bool select);
	/* Whether the selection is non-empty and holds only top-level non-group items. */
	bool SelectionIsUngroupedItems() const;
	/* Whether the selection is non-empty and holds only groups. */
	bool SelectionIsGroups() const;
	/* Rebuilds the picture and text shown for an empty scene. */
	void UpdateNoSourcesMessage();
	/* Whether a group made from the selection waits for its name (its undo entry is pending). */
	bool HasPendingGroupUndo() const { return (bool)pendingGroupUndoData; }

	/* Moves the selected rows to the drop point (`targetRow` -1: below the rows) in the list and in the scene
	 * with one undo entry; false when the drop is refused and nothing changed. */
	bool ApplyDrop(int targetRow, DropIndicatorPosition indicator);

	/* Whether new row widgets show the source-type icon. */
	bool showIcons = true;

public slots:
	void ReorderItems();
	void RefreshItems();
	void Remove(ZOZSceneItem item, ZOZScene scene);
	void GroupSelectedItems();
	void UngroupSelectedGroups();
	void AddGroup();
	bool Edit(int idx);
	void NewGroupEdit(int idx);

protected:
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void dropEvent(QDropEvent *event) override;
	void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
	/* Keeps the undo history paused while a group made from the selection waits for its name. */
	void SetPendingGroupUndo(ZOZData data);
	/* Finishes the pending group entry named with `name`; nothing when none is pending. */
	void CompletePendingGroupUndo(const QString &name);
	/* Forgets a pending group entry and resumes the undo history. */
	void DropPendingGroupUndo();

	SourceTreeModel *stm;
	bool reorderSuppressed = false;
	bool placeholderTextReady = false;
	QStaticText placeholderText;
	QSvgRenderer placeholderIcon;
	ZOZData pendingGroupUndoData;
	/* Whether the undo history was paused for the pending group entry (resumed when it is dropped). */
	bool pendingUndoDisabled = false;
	/* The group whose name edit settles the pending entry (compared only, never dereferenced). */
	const zoz_sceneitem_t *pendingGroupItem = nullptr;
};

Q_DECLARE_METATYPE(SourceTreeItem *)
