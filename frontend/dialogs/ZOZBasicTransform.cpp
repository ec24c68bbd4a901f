#include "dialogs/ZOZBasicTransform.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasic.hpp"

#include <zoz-scene.h>
#include <zoz-source.h>

#include <QLabel>
#include <QVBoxLayout>

ZOZBasicTransform::ZOZBasicTransform(ZOZSceneItem item_, ZOZBasic *parent) : QDialog(parent), main(parent)
{
	setObjectName(QStringLiteral("ZOZBasicTransform"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	auto *layout = new QVBoxLayout(this);
	name = new QLabel(this);
	layout->addWidget(name);
	resize(400, 300);
	SetItem(std::move(item_));
}

ZOZBasicTransform::~ZOZBasicTransform() = default;

void ZOZBasicTransform::SetItem(ZOZSceneItem newItem)
{
	item = std::move(newItem);
	zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
	const char *sourceName = source ? zoz_source_get_name(source) : nullptr;
	QString text = QString::fromUtf8(sourceName ? sourceName : "");
	name->setText(text);
	setWindowTitle(QTStr("Basic.MainMenu.Edit.Transform.EditTransform").remove('&').remove("...") + " - " + text);
}

static bool FindSelectedItem(zoz_scene_t *, zoz_sceneitem_t *candidate, void *param)
{
	if (!zoz_sceneitem_selected(candidate))
		return true;
	*static_cast<ZOZSceneItem *>(param) = ZOZSceneItem(candidate);
	return false;
}

void ZOZBasicTransform::OnSceneChanged(QListWidgetItem *current, QListWidgetItem *)
{
	if (!current || !main)
		return;
	ZOZScene scene = main->SceneFromListItem(current);
	ZOZSceneItem selected;
	if (scene)
		zoz_scene_enum_items(scene, FindSelectedItem, &selected);
	SetItem(std::move(selected));
}
