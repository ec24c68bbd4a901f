/*
 * Keeps a list of the current scene's items in step with the scene, topmost item first and the
 * members of an expanded group right below their group. The model holds one item reference per
 * row, and the view gives each row a widget that also sets the row's height. Scene changes come in
 * as single adds and removals, a reorder or a full refresh; selection, grouping and drops made
 * here are written back to the scene. Each edit of the item vector must sit between Qt's matching
 * begin and end calls, and new rows need a widget afterwards. Grouping selected rows leaves an
 * undo entry pending until the new group has its name.
 */
#include "SourceTree.hpp"
#include "ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "theme/ThemeManager.hpp"
#include "theme/ZOZTheme.hpp"
#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QTextOption>

#include <algorithm>
#include <deque>

static inline void InitSourceTreeResources()
{
	Q_INIT_RESOURCE(sourcetree);
}

// A row widget whose bgColor property is "1" to "8" gets that tint at 33% opacity, "1" being red;
// other values match no rule and stay untinted.
static const char *rowColorStyleSheet = "*[bgColor=\"1\"]{background-color:rgba(255,68,68,33%);}"
					"*[bgColor=\"2\"]{background-color:rgba(255,255,68,33%);}"
					"*[bgColor=\"3\"]{background-color:rgba(68,255,68,33%);}"
					"*[bgColor=\"4\"]{background-color:rgba(68,255,255,33%);}"
					"*[bgColor=\"5\"]{background-color:rgba(68,68,255,33%);}"
					"*[bgColor=\"6\"]{background-color:rgba(255,68,255,33%);}"
					"*[bgColor=\"7\"]{background-color:rgba(68,68,68,33%);}"
					"*[bgColor=\"8\"]{background-color:rgba(255,255,255,33%);}";

static zoz_scene_t *CurrentScene()
{
	ZOZBasic *main = ZOZBasic::Get();
	return main ? main->GetCurrentScene() : nullptr;
}

// A group without private settings counts as expanded.
static bool GroupCollapsed(zoz_sceneitem_t *group)
{
	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(group));
	return settings && zoz_data_get_bool(settings, "collapsed");
}

/* ---- model ---- */

static bool EnumRow(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	// The scene lists its items from the bottom up, so inserting each at the front puts the
	// topmost one first. A group's members go in before the group itself, which leaves the group
	// above them: bottom X, then group G with m1 and m2, then Y gives the rows Y, G, m2, m1, X.
	// Removed sources and the members of collapsed groups get no row.
	auto *rows = static_cast<std::vector<ZOZSceneItem> *>(param);
	if (zoz_source_removed(zoz_sceneitem_get_source(item)))
		return true;
	if (zoz_sceneitem_is_group(item) && !GroupCollapsed(item))
		zoz_sceneitem_group_enum_items(item, EnumRow, param);
	rows->insert(rows->begin(), ZOZSceneItem(item));
	return true;
}

std::vector<ZOZSceneItem> SourceTreeModel::EnumerateRows(zoz_scene_t *scene)
{
	std::vector<ZOZSceneItem> rows;
	if (scene)
		zoz_scene_enum_items(scene, EnumRow, &rows);
	return rows;
}

SourceTreeModel::SourceTreeModel(SourceTree *view_) : QAbstractListModel(view_), view(view_)
{
	zoz_frontend_add_event_callback(OnFrontendEvent, this);
	eventsRegistered = true;
}

SourceTreeModel::~SourceTreeModel()
{
	if (eventsRegistered)
		zoz_frontend_remove_event_callback(OnFrontendEvent, this);
}

// On exit the callback is unregistered here and the flag cleared, so the destructor does not
// unregister it a second time. Exit and scene collection cleanup both empty the model, which
// releases its item references.
void SourceTreeModel::OnFrontendEvent(enum zoz_frontend_event event, void *data)
{
	auto *model = static_cast<SourceTreeModel *>(data);
	switch (event) {
	case ZOZ_FRONTEND_EVENT_EXIT:
		model->Clear();
		if (model->eventsRegistered) {
			zoz_frontend_remove_event_callback(OnFrontendEvent, model);
			model->eventsRegistered = false;
		}
		break;
	case ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED:
		model->RefreshFromCurrentScene();
		break;
	case ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
		model->Clear();
		break;
	default:
		break;
	}
}

int SourceTreeModel::rowCount(const QModelIndex &parent) const
{
	return parent.isValid() ? 0 : (int)items.size();
}

// Only the accessible text is served, since the visible content of a row comes from its widget.
QVariant SourceTreeModel::data(const QModelIndex &index, int role) const
{
	if (role != Qt::AccessibleTextRole)
		return QVariant();
	zoz_sceneitem_t *item = Get(index.row());
	if (!item || !index.isValid())
		return QVariant();
	return QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(item)));
}

// The invalid index stands for the space outside the rows and accepts drops. Among the rows only
// groups accept a drop onto themselves; other rows can be dragged and edited.
Qt::ItemFlags SourceTreeModel::flags(const QModelIndex &index) const
{
	if (!index.isValid())
		return QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;

	Qt::ItemFlags result = QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
	zoz_sceneitem_t *item = Get(index.row());
	if (item && zoz_sceneitem_is_group(item))
		result |= Qt::ItemIsDropEnabled;
	return result;
}

Qt::DropActions SourceTreeModel::supportedDropActions() const
{
	return QAbstractItemModel::supportedDropActions() | Qt::MoveAction;
}

zoz_sceneitem_t *SourceTreeModel::Get(int row) const
{
	if (row < 0 || row >= (int)items.size())
		return nullptr;
	return items[(size_t)row].Get();
}

int SourceTreeModel::FindRow(const zoz_sceneitem_t *item) const
{
	if (!item)
		return -1;
	for (size_t i = 0; i < items.size(); i++) {
		if (items[i].Get() == item)
			return (int)i;
	}
	return -1;
}

// Also drops a pending group undo entry, because that entry belongs to the scene whose rows are
// going away, and this turns the undo history back on if grouping had turned it off.
void SourceTreeModel::Clear()
{
	beginResetModel();
	items.clear();
	endResetModel();
	hasGroups = false;
	view->DropPendingGroupUndo();
}

// Rebuilds everything from the scene. A model reset discards the row widgets and the view's
// selection, so both are made again: a widget for each row, then the selection as the scene items
// have it.
void SourceTreeModel::RefreshFromCurrentScene()
{
	zoz_scene_t *scene = CurrentScene();

	beginResetModel();
	items = EnumerateRows(scene);
	endResetModel();

	// No widget refresh here: the reset left the rows without widgets, so a refresh would create
	// them all just before the loop below does.
	UpdateGroupState(false);

	for (int i = 0; i < (int)items.size(); i++)
		view->CreateRowWidget(index(i, 0), items[(size_t)i]);

	QItemSelectionModel *selection = view->selectionModel();
	if (!selection)
		return;
	for (int i = 0; i < (int)items.size(); i++) {
		bool selected = zoz_sceneitem_selected(items[(size_t)i]);
		selection->select(index(i, 0), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
	}
}

// The target row is counted after the removal: moving row 0 to 2 turns A B C D into B C A D. The
// caller must announce the move with beginMoveRows and endMoveRows.
void SourceTreeModel::MoveRow(int from, int to)
{
	ZOZSceneItem moved = std::move(items[(size_t)from]);
	items.erase(items.begin() + from);
	items.insert(items.begin() + to, std::move(moved));
}

// Brings the rows into the scene's order by moves instead of a reset, which keeps widgets and
// selection. Lists of different length, or holding different items, fall back to a full refresh.
void SourceTreeModel::ReorderItems()
{
	std::vector<ZOZSceneItem> fresh = EnumerateRows(CurrentScene());
	if (fresh.size() != items.size()) {
		RefreshFromCurrentScene();
		return;
	}

	const size_t count = items.size();
	/* Each pass moves one run forward to where the engine has it. A reversed
	 * list takes count - 1 passes; the bound only stops lists that disagree. */
	for (size_t pass = 0; pass <= count * count; pass++) {
		size_t i = 0;
		while (i < count && items[i] == fresh[i])
			i++;
		if (i == count)
			return;

		// The first row that differs belongs further down, at j in the fresh order, and n counts
		// how many rows after it travel along. With rows A B C and fresh order C A B, i is 0, j is
		// 1 and n is 2, so A and B move together.
		size_t j = i + 1;
		while (j < count && fresh[j] != items[i])
			j++;
		if (j == count) {
			RefreshFromCurrentScene();
			return;
		}

		size_t n = 1;
		while (i + n < count && j + n < count && items[i + n] == fresh[j + n])
			n++;

		// Qt wants the destination as the row to insert before, counted before the move, hence j +
		// n. MoveRow counts after the removal, hence j + n - 1; taking row i each time keeps the
		// run in its order.
		beginMoveRows(QModelIndex(), (int)i, (int)(i + n - 1), QModelIndex(), (int)(j + n));
		for (size_t k = 0; k < n; k++)
			MoveRow((int)i, (int)(j + n - 1));
		endMoveRows();
	}
	RefreshFromCurrentScene();
}

// Puts a new item at the top. An item already listed is ignored, so a repeated add does no harm.
void SourceTreeModel::Add(zoz_sceneitem_t *item)
{
	if (!item || FindRow(item) >= 0)
		return;
	beginInsertRows(QModelIndex(), 0, 0);
	items.insert(items.begin(), ZOZSceneItem(item));
	endInsertRows();
	view->CreateRowWidget(index(0, 0), item);
}

// Takes a group out together with its visible members. These directly follow the group and belong
// to its inner scene: a group at row 2 with two members removes rows 2 to 4.
void SourceTreeModel::RemoveItem(zoz_sceneitem_t *item)
{
	int first = FindRow(item);
	if (first < 0)
		return;

	int last = first;
	bool isGroup = zoz_sceneitem_is_group(item);
	if (isGroup) {
		zoz_scene_t *groupScene = zoz_sceneitem_group_get_scene(item);
		while (last + 1 < (int)items.size() && zoz_sceneitem_get_scene(items[(size_t)last + 1]) == groupScene)
			last++;
	}

	beginRemoveRows(QModelIndex(), first, last);
	items.erase(items.begin() + first, items.begin() + last + 1);
	endRemoveRows();

	// Losing the last group changes hasGroups, and the remaining row widgets are then refreshed.
	if (isGroup) {
		bool groups = std::any_of(items.begin(), items.end(),
					  [](const ZOZSceneItem &row) { return zoz_sceneitem_is_group(row); });
		if (groups != hasGroups) {
			hasGroups = groups;
			view->UpdateRowWidgets(true);
		}
	}

	if (ZOZBasic *main = ZOZBasic::Get())
		main->UpdateContextBarDeferred(false);
}

// Tries the plain name first and then numbers from 2 until no source has the name. The reference
// found in each round is released before the next.
QString SourceTreeModel::NewGroupName()
{
	QString name = QTStr("Group");
	/* A translation without the number would propose the same taken name for ever. */
	QString format = QTStr("Basic.Main.Group");
	if (!format.contains("%1"))
		format = name + QStringLiteral(" %1");
	int counter = 2;
	for (;;) {
		ZOZSource taken = ZOZSourceAdopt(zoz_get_source_by_name(name.toUtf8().constData()));
		if (!taken)
			return name;
		name = format.arg(counter++);
	}
}

void SourceTreeModel::AddGroup()
{
	zoz_scene_t *scene = CurrentScene();
	if (!scene)
		return;
	QString name = NewGroupName();
	zoz_sceneitem_t *group = zoz_scene_add_group(scene, name.toUtf8().constData());
	if (!group)
		return;

	/* The scene's "item_add" may already have listed the new group. */
	int row = FindRow(group);
	if (row < 0) {
		beginInsertRows(QModelIndex(), 0, 0);
		items.insert(items.begin(), ZOZSceneItem(group));
		endInsertRows();
		view->CreateRowWidget(index(0, 0), group);
		row = 0;
	}
	UpdateGroupState(true);
	// Queued, so the name editor opens after the current call has returned to the event loop.
	QMetaObject::invokeMethod(view, "Edit", Qt::QueuedConnection, Q_ARG(int, row));
}

/* The items of the rows `indices` in their order, each holding a reference; rows without an item are skipped. */
static std::vector<ZOZSceneItem> ItemsAt(const SourceTreeModel *model, const QModelIndexList &indices)
{
	std::vector<ZOZSceneItem> items;
	for (const QModelIndex &index : indices) {
		if (zoz_sceneitem_t *item = model->Get(index.row()))
			items.emplace_back(item);
	}
	return items;
}

// Wraps the picked rows in a new group. The indices must be in ascending row order, because the
// name editor opens on the first one. The scene is backed up before the change, but the undo entry
// is only completed once the group is named.
void SourceTreeModel::GroupItems(QModelIndexList indices)
{
	zoz_scene_t *scene = CurrentScene(); /* null without a main window too */
	if (indices.isEmpty() || !scene)
		return;
	ZOZBasic *main = ZOZBasic::Get();

	QString name = NewGroupName();

	/* The engine takes them in reverse row order. */
	std::vector<ZOZSceneItem> picked = ItemsAt(this, indices);
	// These are bare pointers; picked keeps the items alive while the scene is changed.
	std::vector<zoz_sceneitem_t *> collected(picked.rbegin(), picked.rend());
	if (collected.empty())
		return;
	int firstRow = indices.first().row();

	view->SetPendingGroupUndo(ZOZBasic::BackupScene(scene));

	zoz_sceneitem_t *group =
		zoz_scene_insert_group(scene, name.toUtf8().constData(), collected.data(), collected.size());
	if (!group) {
		view->DropPendingGroupUndo();
		return;
	}

	/* The rename that names the group must not add an entry of its own. */
	main->undo_s.disable();
	view->pendingUndoDisabled = true;
	view->pendingGroupItem = group;

	for (zoz_sceneitem_t *item : collected)
		zoz_sceneitem_select(item, false);

	hasGroups = true;
	view->UpdateRowWidgets(true);
	zoz_sceneitem_select(group, true);

	QMetaObject::invokeMethod(view, "NewGroupEdit", Qt::QueuedConnection, Q_ARG(int, firstRow));
}

// Dissolves the groups among the given rows and records one undo entry for all of them. The items
// are collected with references first, because ungrouping changes the scene and can shift rows.
void SourceTreeModel::UngroupItems(QModelIndexList indices)
{
	zoz_scene_t *scene = CurrentScene(); /* null without a main window too */
	if (indices.isEmpty() || !scene)
		return;
	ZOZBasic *main = ZOZBasic::Get();

	std::vector<ZOZSceneItem> groups = ItemsAt(this, indices);

	ZOZData undo = ZOZBasic::BackupScene(scene);
	for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
		if (zoz_sceneitem_is_group(*it))
			zoz_sceneitem_group_ungroup(*it);
	}
	RefreshFromCurrentScene();
	ZOZData redo = ZOZBasic::BackupScene(scene);

	main->CreateSceneUndoRedoAction(QTStr("Basic.Main.Ungroup"), undo, redo);
}

// Inserts the members right below their group. An empty group adds no rows, and must return early,
// since Qt does not accept an insertion whose last row lies before its first.
void SourceTreeModel::ExpandGroup(zoz_sceneitem_t *item)
{
	int row = FindRow(item);
	if (row < 0)
		return;

	std::vector<ZOZSceneItem> members = EnumerateRows(zoz_sceneitem_group_get_scene(item));
	if (members.empty())
		return;

	beginInsertRows(QModelIndex(), row + 1, row + (int)members.size());
	items.insert(items.begin() + row + 1, members.begin(), members.end());
	endInsertRows();

	// The inserted rows have no widgets yet; this creates the missing ones and leaves the others
	// unforced.
	view->UpdateRowWidgets(false);
}

// Finds the members by their inner scene, which the group's own row does not share, so that row
// stays. If no members are listed, nothing happens.
void SourceTreeModel::CollapseGroup(zoz_sceneitem_t *item)
{
	zoz_scene_t *groupScene = zoz_sceneitem_group_get_scene(item);
	if (!groupScene)
		return;

	int first = -1;
	int last = -1;
	for (int i = 0; i < (int)items.size(); i++) {
		if (zoz_sceneitem_get_scene(items[(size_t)i]) == groupScene) {
			if (first < 0)
				first = i;
			last = i;
		}
	}
	if (first < 0)
		return;

	beginRemoveRows(QModelIndex(), first, last);
	items.erase(items.begin() + first, items.begin() + last + 1);
	endRemoveRows();
}

void SourceTreeModel::UpdateGroupState(bool refreshWidgets)
{
	bool groups = std::any_of(items.begin(), items.end(),
				  [](const ZOZSceneItem &row) { return zoz_sceneitem_is_group(row); });
	if (groups == hasGroups)
		return;
	hasGroups = groups;
	if (refreshWidgets)
		view->UpdateRowWidgets(true);
}

/* ---- delegate ---- */

SourceTreeDelegate::SourceTreeDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// The height comes from the row's widget; a row that has none yet gets an empty size.
QSize SourceTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
	auto *tree = qobject_cast<SourceTree *>(parent());
	QWidget *row = tree ? tree->indexWidget(index) : nullptr;
	if (!row)
		return QSize(0, 0);
	return QSize(option.widget ? option.widget->minimumWidth() : 0, row->height());
}

/* ---- view ---- */

SourceTree::SourceTree(QWidget *parent) : QListView(parent)
{
	InitSourceTreeResources();

	stm = new SourceTreeModel(this);
	setModel(stm);
	setStyleSheet(QString::fromUtf8(rowColorStyleSheet));

	UpdateNoSourcesMessage();
	if (ZOZApp *app = App()) {
		connect(app, &ZOZApp::StyleChanged, this, &SourceTree::UpdateNoSourcesMessage);
		connect(app, &ZOZApp::StyleChanged, this, &SourceTree::RefreshItems);
	}

	setItemDelegate(new SourceTreeDelegate(this));
	setContentsMargins(0, 0, 0, 0);
}

SourceTree::~SourceTree()
{
	/* The window (and its undo history) is going away with the view: nothing to resume. */
	pendingGroupUndoData.reset();
	pendingUndoDisabled = false;
	/* Rows look at the view while they go; let them go while it is still whole. */
	qDeleteAll(findChildren<SourceTreeItem *>());
}

SourceTreeItem *SourceTree::GetItemWidget(int row) const
{
	if (row < 0 || row >= stm->rowCount())
		return nullptr;
	return qobject_cast<SourceTreeItem *>(indexWidget(stm->index(row, 0)));
}

// The view owns the widget set for an index and discards the one it replaces.
void SourceTree::CreateRowWidget(const QModelIndex &index, zoz_sceneitem_t *item)
{
	auto *row = new SourceTreeItem(this, ZOZSceneItem(item));
	setIndexWidget(index, row);
}

void SourceTree::UpdateRowWidgets(bool force)
{
	for (int i = 0; i < stm->rowCount(); i++) {
		if (SourceTreeItem *row = GetItemWidget(i))
			row->UpdateRowKind(force);
		else
			CreateRowWidget(stm->index(i, 0), stm->Get(i));
	}
}

// Mirrors a scene item's selection state in the list. Unchanged states are skipped, since a change
// runs selectionChanged, which writes the state to the scene item again.
void SourceTree::SetItemSelected(zoz_sceneitem_t *item, bool select)
{
	int row = stm->FindRow(item);
	QItemSelectionModel *selection = selectionModel();
	if (row < 0 || !selection)
		return;
	QModelIndex index = stm->index(row, 0);
	if (selection->isSelected(index) != select)
		selection->select(index, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// Group members belong to the group's inner scene, so comparing scenes rules them out. An empty
// selection gives false.
bool SourceTree::SelectionIsUngroupedItems() const
{
	QModelIndexList selected = selectedIndexes();
	if (selected.isEmpty())
		return false;
	zoz_scene_t *scene = CurrentScene();
	for (const QModelIndex &index : selected) {
		zoz_sceneitem_t *item = stm->Get(index.row());
		if (!item || zoz_sceneitem_is_group(item) || zoz_sceneitem_get_scene(item) != scene)
			return false;
	}
	return true;
}

bool SourceTree::SelectionIsGroups() const
{
	QModelIndexList selected = selectedIndexes();
	if (selected.isEmpty())
		return false;
	for (const QModelIndex &index : selected) {
		zoz_sceneitem_t *item = stm->Get(index.row());
		if (!item || !zoz_sceneitem_is_group(item))
			return false;
	}
	return true;
}

void SourceTree::UpdateNoSourcesMessage()
{
	bool dark = false;
	if (ZOZApp *app = App()) {
		if (ThemeManager *themes = app->GetThemeManager()) {
			const ZOZTheme *theme = themes->GetTheme();
			dark = theme && theme->isDark;
		}
	}
	placeholderIcon.load(dark ? QStringLiteral("theme:Dark/no_sources.svg")
				  : QStringLiteral(":res/images/no_sources.svg"));

	QTextOption option(Qt::AlignHCenter);
	option.setWrapMode(QTextOption::WordWrap);
	placeholderText.setTextOption(option);
	// Line breaks become tags because rich text treats a plain newline as a space.
	placeholderText.setText(QTStr("NoSources.Label").replace("\n", "<br/>"));
	placeholderTextReady = false;
}

// Ignored while ApplyDrop updates the scene, because the rows are then already in the new order.
void SourceTree::ReorderItems()
{
	if (reorderSuppressed)
		return;
	stm->ReorderItems();
}

void SourceTree::RefreshItems()
{
	stm->RefreshFromCurrentScene();
}

// The item is passed as a reference of its own, so its source can still be read for the log after
// the model has let go of the row.
void SourceTree::Remove(ZOZSceneItem item, ZOZScene scene)
{
	ZOZBasic *main = ZOZBasic::Get();
	stm->RemoveItem(item);
	if (!main)
		return;
	main->SaveProject();
	if (main->saveSuppressionCount == 0 && item) {
		zoz_source_t *source = zoz_sceneitem_get_source(item);
		zoz_source_t *sceneSource = scene ? zoz_scene_get_source(scene) : nullptr;
		blog(LOG_INFO, "User Removed source '%s' (%s) from scene '%s'", zoz_source_get_name(source),
		     zoz_source_get_id(source), sceneSource ? zoz_source_get_name(sceneSource) : "");
	}
}

static QModelIndexList SortedByRow(QModelIndexList indices)
{
	std::sort(indices.begin(), indices.end(),
		  [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
	return indices;
}

void SourceTree::GroupSelectedItems()
{
	stm->GroupItems(SortedByRow(selectedIndexes()));
}

void SourceTree::UngroupSelectedGroups()
{
	stm->UngroupItems(selectedIndexes());
}

void SourceTree::AddGroup()
{
	stm->AddGroup();
}

// Returns false for a row out of range, without a widget or already being edited; NewGroupEdit
// relies on this to notice that no editor opened.
bool SourceTree::Edit(int idx)
{
	if (idx < 0 || idx >= stm->rowCount())
		return false;
	SourceTreeItem *row = GetItemWidget(idx);
	if (!row || row->IsEditing())
		return false;

	row->EnterEditMode();
	/* The row's own editor does the editing; the view only scrolls to it. */
	scrollTo(stm->index(idx, 0));
	return true;
}

void SourceTree::NewGroupEdit(int idx)
{
	if (Edit(idx))
		return;

	blog(LOG_WARNING, "The name edit of the new group did not start; recording its undo entry anyway");
	CompletePendingGroupUndo(QStringLiteral("Unknown"));
}

// An earlier pending entry is dropped first, which also lifts its hold on the undo history.
void SourceTree::SetPendingGroupUndo(ZOZData data)
{
	DropPendingGroupUndo();
	pendingGroupUndoData = std::move(data);
}

void SourceTree::DropPendingGroupUndo()
{
	pendingGroupUndoData.reset();
	pendingGroupItem = nullptr;
	if (pendingUndoDisabled) {
		pendingUndoDisabled = false;
		if (ZOZBasic *main = ZOZBasic::Get())
			main->undo_s.enable();
	}
}

// Turns the backup taken before grouping into an undo entry with the current scene as its redo
// state. Without a pending backup it does nothing.
void SourceTree::CompletePendingGroupUndo(const QString &name)
{
	if (!pendingGroupUndoData)
		return;
	// The backup is moved out before the drop clears it, and the drop turns the undo history back
	// on before the entry is added.
	ZOZData undo = std::move(pendingGroupUndoData);
	DropPendingGroupUndo();

	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = CurrentScene();
	if (!main || !scene)
		return;
	ZOZData redo = ZOZBasic::BackupScene(scene);
	main->CreateSceneUndoRedoAction(QTStr("Undo.GroupItems").arg(name), undo, redo);
}

void SourceTree::mouseDoubleClickEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton)
		QListView::mouseDoubleClickEvent(event);
}

// An empty list shows an icon with a hint instead of rows. The text layout is prepared again only
// after a change of style or wrap width.
void SourceTree::paintEvent(QPaintEvent *event)
{
	if (!model() || stm->rowCount() > 0) {
		QListView::paintEvent(event);
		return;
	}

	QPainter painter(viewport());
	/* The lines wrap again at the list's width, so a narrow dock shows them whole. */
	const qreal wrapWidth = std::max(viewport()->width() - 8, 32);
	if (placeholderText.textWidth() != wrapWidth) {
		placeholderText.setTextWidth(wrapWidth);
		placeholderTextReady = false;
	}
	if (!placeholderTextReady) {
		placeholderText.prepare(QTransform(), painter.font());
		placeholderTextReady = true;
	}

	const double W = viewport()->width();
	const double H = viewport()->height();
	const QSizeF textSize = placeholderText.size();
	const double th = textSize.height();
	const double tw = textSize.width();
	/* A list too short for the icon and the lines keeps the lines. */
	const bool withIcon = th + 48 <= H;
	// Icon and text are centred as one block: 32 pixels of icon, 16 of gap, then the text. With a
	// height of 200 and text 32 high, the text starts at 108 and the icon at 60, so the block
	// spans 60 to 140.
	const double textTop = withIcon ? H / 2 - (th + 48) / 2 + 48 : std::max(0.0, H / 2 - th / 2);

	if (withIcon) {
		QRectF iconRect(qRound(W / 2 - 16), qRound(textTop - 48), 32, 32);
		placeholderIcon.render(&painter, iconRect);
	}
	painter.drawStaticText((int)(W / 2 - tw / 2), (int)textTop, placeholderText);
}

// Writes the change to the scene items before the base class handles it, with this view's own
// signals blocked meanwhile.
void SourceTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
	{
		QSignalBlocker blocker(this);
		for (const QModelIndex &index : selected.indexes()) {
			if (zoz_sceneitem_t *item = stm->Get(index.row()))
				zoz_sceneitem_select(item, true);
		}
		for (const QModelIndex &index : deselected.indexes()) {
			if (zoz_sceneitem_t *item = stm->Get(index.row()))
				zoz_sceneitem_select(item, false);
		}
	}
	QListView::selectionChanged(selected, deselected);
}

/* The drop of rows of this view: moves the selection, in the list and in the scene, with one undo entry. */
bool SourceTree::ApplyDrop(int targetRow, DropIndicatorPosition indicator)
{
	// A return of false comes before any change to the rows or the scene, so the caller can fall
	// back to the default handling.
	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = CurrentScene();
	if (!main || !scene)
		return false;

	std::vector<ZOZSceneItem> &items = stm->items;
	QModelIndexList indices = selectedIndexes();
	if (indices.isEmpty())
		return false;

	const bool noRow = targetRow < 0 || targetRow >= (int)items.size();
	if (noRow) {
		if (items.empty())
			return false;
		// A drop on empty space counts as below the last row and outside any group: with five
		// rows, the target is row 4 and the insert position 5.
		targetRow = (int)items.size() - 1;
		indicator = QAbstractItemView::BelowItem;
	}

	zoz_sceneitem_t *target = items[(size_t)targetRow];
	const bool targetIsGroup = zoz_sceneitem_is_group(target);
	// Dropping on or below a group, or beside one of its members, goes into that group. Dropping
	// above the group's own row stays outside it.
	zoz_sceneitem_t *dropGroup = targetIsGroup ? target : zoz_sceneitem_get_group(scene, target);
	if (indicator == QAbstractItemView::AboveItem && targetIsGroup)
		dropGroup = nullptr;

	bool collapsedDrop = false;
	if (noRow)
		dropGroup = nullptr;
	else if (dropGroup)
		collapsedDrop = GroupCollapsed(dropGroup);

	const int insertRow = indicator == QAbstractItemView::AboveItem ? targetRow : targetRow + 1;
	if (insertRow < 0 || insertRow > (int)items.size())
		return false;

	const bool hasGroups = std::any_of(indices.begin(), indices.end(), [&](const QModelIndex &index) {
		return zoz_sceneitem_is_group(items[(size_t)index.row()]);
	});
	zoz_sceneitem_t *insertItem = insertRow < (int)items.size() ? items[(size_t)insertRow].Get() : nullptr;

	// Groups cannot be nested. A drag that contains a group is refused between a group's row and
	// its members, or among them, and otherwise lands in the scene itself.
	if (hasGroups) {
		if (dropGroup && insertItem && zoz_sceneitem_get_group(scene, insertItem) == dropGroup)
			return false;
		dropGroup = nullptr;
		collapsedDrop = false;
	}

	/* Only the groups touched and the scene itself change. */
	std::vector<zoz_source_t *> sources;
	// Collected before anything moves, while the scene still knows which group each dragged item
	// comes from.
	for (const QModelIndex &index : indices) {
		zoz_sceneitem_t *item = items[(size_t)index.row()];
		if (zoz_sceneitem_get_scene(item) != scene) {
			if (zoz_sceneitem_t *group = zoz_sceneitem_get_group(scene, item))
				sources.push_back(zoz_sceneitem_get_source(group));
		}
	}
	if (dropGroup)
		sources.push_back(zoz_sceneitem_get_source(dropGroup));
	ZOZData undo = ZOZBasic::BackupSceneSources(sources, scene);

	if (hasGroups) {
		// Dragged group members are taken out of the selection first, then each dragged group gets
		// all its listed members back. Both loops run backwards: inserting behind i leaves the
		// earlier positions valid, and inserting members from the bottom up at i + 1 puts them in
		// row order. A group at row 2 with members at 3 and 4 gives 2, 3, 4.
		indices.erase(std::remove_if(indices.begin(), indices.end(),
					     [&](const QModelIndex &index) {
						     return zoz_sceneitem_get_scene(items[(size_t)index.row()]) !=
							    scene;
					     }),
			      indices.end());
		for (int i = (int)indices.size() - 1; i >= 0; i--) {
			zoz_sceneitem_t *group = items[(size_t)indices[i].row()];
			if (!zoz_sceneitem_is_group(group))
				continue;
			for (int j = (int)items.size() - 1; j >= 0; j--) {
				if (zoz_sceneitem_get_group(scene, items[(size_t)j]) == group)
					indices.insert(i + 1, stm->index(j, 0));
			}
		}
	}

	// Each move shifts other rows, and persistent indexes follow their rows through the moves.
	std::vector<QPersistentModelIndex> persistent;
	persistent.reserve((size_t)indices.size());
	for (const QModelIndex &index : indices)
		persistent.emplace_back(index);
	auto byRow = [](const QPersistentModelIndex &a, const QPersistentModelIndex &b) { return a.row() < b.row(); };
	std::sort(persistent.begin(), persistent.end(), byRow);

	// Each row goes right behind the one moved before it, so the moved rows end up as one block.
	// Dragging A and B of A B C D to position 3 gives B C A D, then C A B D.
	int destination = insertRow;
	for (const QPersistentModelIndex &index : persistent) {
		const int r = index.row();
		const int t = r < destination ? destination - 1 : destination;
		// A row already in place is skipped, because Qt refuses a move onto its own position.
		if (t != r) {
			stm->beginMoveRows(QModelIndex(), r, r, QModelIndex(), destination);
			stm->MoveRow(r, t);
			stm->endMoveRows();
		}
		destination = index.row() + 1;
	}
	std::sort(persistent.begin(), persistent.end(), byRow);
	const int firstMoved = persistent.front().row();
	const int lastMoved = persistent.back().row();

	// The callback is a plain function pointer and its lambda cannot capture, so its inputs travel
	// in this struct.
	struct OrderBuild {
		std::vector<ZOZSceneItem> *rows;
		zoz_scene_t *scene;
		zoz_sceneitem_t *dropGroup;
		bool hasGroups;
		int firstMoved;
		int lastMoved;
	} build = {&items, scene, dropGroup, hasGroups, firstMoved, lastMoved};

	reorderSuppressed = true;
	zoz_scene_atomic_update(
		scene,
		[](void *param, zoz_scene_t *atomicScene) {
			auto *b = static_cast<OrderBuild *>(param);
			std::deque<zoz_sceneitem_order_info> order;

			// Puts in a group after its members, which leaves it in front of them. A collapsed
			// group's members have no rows, so they are fetched from the scene to keep them in the
			// new order. An item just dropped into a collapsed group ends up above them.
			auto emitGroup = [&order](zoz_sceneitem_t *group) {
				if (GroupCollapsed(group)) {
					std::vector<zoz_sceneitem_t *> members;
					zoz_sceneitem_group_enum_items(
						group,
						[](zoz_scene_t *, zoz_sceneitem_t *member, void *data) {
							static_cast<std::vector<zoz_sceneitem_t *> *>(data)->push_back(
								member);
							return true;
						},
						&members);
					for (auto it = members.rbegin(); it != members.rend(); ++it)
						order.push_front({group, *it});
				}
				order.push_front({nullptr, group});
			};

			// Rows run from the top down but the scene is ordered from the bottom up, so each
			// entry is pushed to the front. A group's row is held back in lastGroup until its
			// members are done: the rows G, m2, m1, X give the order X, G, m1, m2.
			zoz_sceneitem_t *lastGroup = nullptr;
			for (int i = 0; i < (int)b->rows->size(); i++) {
				zoz_sceneitem_t *item = (*b->rows)[(size_t)i];
				if (zoz_sceneitem_is_group(item)) {
					if (lastGroup)
						emitGroup(lastGroup);
					lastGroup = item;
					continue;
				}
				// Moved rows take the drop target's group, as the scene still reports their old
				// one. When groups are dragged, members keep the group they have.
				zoz_sceneitem_t *group = (!b->hasGroups && i >= b->firstMoved && i <= b->lastMoved)
								 ? b->dropGroup
								 : zoz_sceneitem_get_group(b->scene, item);
				if (lastGroup && lastGroup != group)
					emitGroup(lastGroup);
				lastGroup = group;
				order.push_front({group, item});
			}
			if (lastGroup)
				emitGroup(lastGroup);

			std::vector<zoz_sceneitem_order_info> list(order.begin(), order.end());
			zoz_scene_reorder_items2(atomicScene, list.data(), list.size());
		},
		&build);
	reorderSuppressed = false;

	ZOZData redo = ZOZBasic::BackupSceneSources(sources, scene);
	main->CreateSceneUndoRedoAction(
		QTStr("Undo.ReorderSources").arg(QString::fromUtf8(zoz_source_get_name(zoz_scene_get_source(scene)))),
		undo, redo);

	// Items dropped into a collapsed group are now hidden members, so their rows leave the list.
	// This waits until the order has been built, which needs those rows.
	if (collapsedDrop) {
		stm->beginRemoveRows(QModelIndex(), firstMoved, lastMoved);
		items.erase(items.begin() + firstMoved, items.begin() + lastMoved + 1);
		stm->endRemoveRows();
	}

	UpdateRowWidgets(true);
	return true;
}

void SourceTree::dropEvent(QDropEvent *event)
{
	if (event->source() != this) {
		QListView::dropEvent(event);
		return;
	}

	const QPoint position = event->position().toPoint();
	const int targetRow = indexAt(position).row();
	if (!ApplyDrop(targetRow, dropIndicatorPosition())) {
		QListView::dropEvent(event);
		return;
	}

	event->accept();
	// After a move action Qt's drag code removes the dragged rows from the model. They already
	// stand in their new place, so the drop is reported as a copy.
	event->setDropAction(Qt::CopyAction);
	QListView::dropEvent(event);
}
