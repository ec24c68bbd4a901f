#include "SourceTree.hpp"
#include "ZOZBasic.hpp"

#include <QHBoxLayout>

SourceTreeItem::SourceTreeItem(SourceTree *tree, zoz_sceneitem_t *item) : QWidget(tree), sceneitem(item)
{
	auto *layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	label = new QLabel(QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(item))), this);
	layout->addWidget(label);
}

SourceTreeModel::SourceTreeModel(SourceTree *tree) : QAbstractListModel(tree), tree(tree) {}

int SourceTreeModel::rowCount(const QModelIndex &parent) const
{
	return parent.isValid() ? 0 : (int)items.size();
}

QVariant SourceTreeModel::data(const QModelIndex &index, int role) const
{
	zoz_sceneitem_t *item = Get(index.row());
	if (!item)
		return QVariant();
	if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
		return QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(item)));
	return QVariant();
}

static bool CollectItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	static_cast<std::vector<ZOZSceneItem> *>(param)->emplace_back(item);
	return true;
}

void SourceTreeModel::RefreshFromCurrentScene()
{
	std::vector<ZOZSceneItem> next;
	ZOZBasic *main = ZOZBasic::Get();
	zoz_scene_t *scene = main ? main->GetCurrentScene() : nullptr;
	if (scene)
		zoz_scene_enum_items(scene, CollectItem, &next);
	/* The engine lists bottom first; the list shows the top item first. */
	std::reverse(next.begin(), next.end());

	beginResetModel();
	items = std::move(next);
	endResetModel();
}

void SourceTreeModel::ReorderItems()
{
	RefreshFromCurrentScene();
}

zoz_sceneitem_t *SourceTreeModel::Get(int row) const
{
	if (row < 0 || row >= (int)items.size())
		return nullptr;
	return items[(size_t)row].Get();
}

SourceTree::SourceTree(QWidget *parent) : QListView(parent), model_(new SourceTreeModel(this))
{
	setModel(model_);
}
