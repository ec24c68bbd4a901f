/* The source context menu with its item-setting submenus, and the add-source menu. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "components/ColorSelect.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "util/message-boxes.hpp"

#include <zoz-scene.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidgetAction>

#include <memory>

/* ---- item-setting submenus ---- */

namespace {
struct MenuValue {
	const char *key;
	int value;
};
} // namespace

/* Adds one checkable entry per value, carrying it in `property` and triggering `slot` of `main`. */
static void AddValueEntries(QMenu *menu, ZOZBasic *main, void (ZOZBasic::*slot)(), const char *property,
			    const MenuValue *values, size_t count, int current)
{
	for (size_t i = 0; i < count; i++) {
		QAction *action = menu->addAction(QTStr(values[i].key));
		// The slots take no arguments, so the value travels as a property of the action and the
		// slot reads it from its sender. The name must be the same on both sides.
		action->setProperty(property, values[i].value);
		action->setCheckable(true);
		// Callers pass -1 when they have no item or source, which matches no table value, so no
		// entry is checked.
		action->setChecked(values[i].value == current);
		QObject::connect(action, &QAction::triggered, main, slot);
	}
}

// Values in these tables have to be zero or more: the setters treat a negative number as no
// choice, and -1 stands for no current value. The order of a table is the order in the menu.
static const MenuValue scaleFilters[] = {
	{"Disable", ZOZ_SCALE_DISABLE},
	{"ScaleFiltering.Point", ZOZ_SCALE_POINT},
	{"ScaleFiltering.Bilinear", ZOZ_SCALE_BILINEAR},
	{"ScaleFiltering.Bicubic", ZOZ_SCALE_BICUBIC},
	{"ScaleFiltering.Lanczos", ZOZ_SCALE_LANCZOS},
	{"ScaleFiltering.Area", ZOZ_SCALE_AREA},
};

static const MenuValue blendingModes[] = {
	{"BlendingMode.Normal", ZOZ_BLEND_NORMAL},     {"BlendingMode.Additive", ZOZ_BLEND_ADDITIVE},
	{"BlendingMode.Subtract", ZOZ_BLEND_SUBTRACT}, {"BlendingMode.Screen", ZOZ_BLEND_SCREEN},
	{"BlendingMode.Multiply", ZOZ_BLEND_MULTIPLY}, {"BlendingMode.Lighten", ZOZ_BLEND_LIGHTEN},
	{"BlendingMode.Darken", ZOZ_BLEND_DARKEN},
};

static const MenuValue blendingMethods[] = {
	{"BlendingMethod.Default", ZOZ_BLEND_METHOD_DEFAULT},
	{"BlendingMethod.SrgbOff", ZOZ_BLEND_METHOD_SRGB_OFF},
};

static const MenuValue deinterlaceModes[] = {
	{"Disable", ZOZ_DEINTERLACE_MODE_DISABLE},
	{"Deinterlacing.Discard", ZOZ_DEINTERLACE_MODE_DISCARD},
	{"Deinterlacing.Retro", ZOZ_DEINTERLACE_MODE_RETRO},
	{"Deinterlacing.Blend", ZOZ_DEINTERLACE_MODE_BLEND},
	{"Deinterlacing.Blend2x", ZOZ_DEINTERLACE_MODE_BLEND_2X},
	{"Deinterlacing.Linear", ZOZ_DEINTERLACE_MODE_LINEAR},
	{"Deinterlacing.Linear2x", ZOZ_DEINTERLACE_MODE_LINEAR_2X},
	{"Deinterlacing.Yadif", ZOZ_DEINTERLACE_MODE_YADIF},
	{"Deinterlacing.Yadif2x", ZOZ_DEINTERLACE_MODE_YADIF_2X},
};

static const MenuValue fieldOrders[] = {
	{"Deinterlacing.TopFieldFirst", ZOZ_DEINTERLACE_FIELD_ORDER_TOP},
	{"Deinterlacing.BottomFieldFirst", ZOZ_DEINTERLACE_FIELD_ORDER_BOTTOM},
};

QMenu *ZOZBasic::AddScaleFilteringMenu(QMenu *menu, zoz_sceneitem_t *item)
{
	int current = item ? (int)zoz_sceneitem_get_scale_filter(item) : -1;
	AddValueEntries(menu, this, &ZOZBasic::SetScaleFilter, "mode", scaleFilters, std::size(scaleFilters), current);
	return menu;
}

QMenu *ZOZBasic::AddBlendingModeMenu(QMenu *menu, zoz_sceneitem_t *item)
{
	int current = item ? (int)zoz_sceneitem_get_blending_mode(item) : -1;
	AddValueEntries(menu, this, &ZOZBasic::SetBlendingMode, "mode", blendingModes, std::size(blendingModes),
			current);
	return menu;
}

QMenu *ZOZBasic::AddBlendingMethodMenu(QMenu *menu, zoz_sceneitem_t *item)
{
	int current = item ? (int)zoz_sceneitem_get_blending_method(item) : -1;
	AddValueEntries(menu, this, &ZOZBasic::SetBlendingMethod, "method", blendingMethods, std::size(blendingMethods),
			current);
	return menu;
}

// Mode and field order share one menu, so they use separate property names: "mode" is read by
// SetDeinterlacingMode and "order" by SetDeinterlacingOrder. Without a source nothing is checked.
QMenu *ZOZBasic::AddDeinterlacingMenu(QMenu *menu, zoz_source_t *source)
{
	int mode = source ? (int)zoz_source_get_deinterlace_mode(source) : -1;
	int order = source ? (int)zoz_source_get_deinterlace_field_order(source) : -1;
	AddValueEntries(menu, this, &ZOZBasic::SetDeinterlacingMode, "mode", deinterlaceModes,
			std::size(deinterlaceModes), mode);
	menu->addSeparator();
	AddValueEntries(menu, this, &ZOZBasic::SetDeinterlacingOrder, "order", fieldOrders, std::size(fieldOrders),
			order);
	return menu;
}

QMenu *ZOZBasic::AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction, ColorSelect *select,
					zoz_sceneitem_t *item)
{
	static const int presetColors[8][3] = {{255, 68, 68}, {255, 255, 68}, {68, 255, 68}, {68, 255, 255},
					       {68, 68, 255}, {255, 68, 255}, {68, 68, 68},  {255, 255, 255}};
	// One rule per preset ties a colour to the bgColor property. For n = 1 it reads row 0 and
	// gives bgColor "1" the background rgba(255,68,68,33%).
	QString style;
	for (int n = 1; n <= 8; n++) {
		const int *c = presetColors[n - 1];
		style += QStringLiteral("*[bgColor=\"%1\"]{background-color:rgba(%2,%3,%4,33%);}")
				 .arg(n)
				 .arg(c[0])
				 .arg(c[1])
				 .arg(c[2]);
	}
	menu->setStyleSheet(style);

	// The stored number is 0 for no colour, 1 for a custom colour and 2 to 9 for presets 1 to 8.
	// An item without a stored number counts as 0.
	int64_t preset = 0;
	if (item) {
		ZOZData priv = ZOZData::Adopt(zoz_sceneitem_get_private_settings(item));
		zoz_data_set_default_int(priv, "color-preset", 0);
		preset = zoz_data_get_int(priv, "color-preset");
	}

	QAction *clear = menu->addAction(QTStr("Clear"), this, &ZOZBasic::ColorChange);
	clear->setCheckable(true);
	clear->setProperty("bgColor", 0);
	clear->setChecked(preset == 0);
	QAction *custom = menu->addAction(QTStr("CustomColor"), this, &ZOZBasic::ColorChange);
	custom->setCheckable(true);
	// Preset button 1 carries the number 1 as well, so a slot cannot tell the two apart by bgColor
	// alone.
	custom->setProperty("bgColor", 1);
	custom->setChecked(preset == 1);
	menu->addSeparator();

	widgetAction->setDefaultWidget(select);
	for (int n = 1; n <= 8; n++) {
		QPushButton *button = select->findChild<QPushButton *>(QStringLiteral("preset%1").arg(n));
		if (!button)
			continue;
		button->setProperty("bgColor", n);
		// The stored number is one higher than the button's: a stored 4 puts the border on button
		// 3.
		if (preset == n + 1)
			button->setStyleSheet(QStringLiteral("border: 2px solid black"));
		connect(button, &QPushButton::released, this, &ZOZBasic::ColorChange);
	}
	menu->addAction(widgetAction);
	return menu;
}

/* The integer the sender's `property` carries, or -1 when there is none. */
static int SenderValue(QObject *sender, const char *property)
{
	// Absence is reported as -1 and not as toInt's 0, because 0 passes the callers' tests as a
	// real choice.
	QVariant value = sender ? sender->property(property) : QVariant();
	return value.isValid() ? value.toInt() : -1;
}

// Acts on the scene item that is current when the entry is triggered, not on the one the menu was
// built for. It works only through a signal, since without a sender the value is -1 and nothing
// changes. The two blending setters work the same way.
void ZOZBasic::SetScaleFilter()
{
	int mode = SenderValue(sender(), "mode");
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item && mode >= 0)
		zoz_sceneitem_set_scale_filter(item, (enum zoz_scale_type)mode);
}

void ZOZBasic::SetBlendingMode()
{
	int mode = SenderValue(sender(), "mode");
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item && mode >= 0)
		zoz_sceneitem_set_blending_mode(item, (enum zoz_blending_type)mode);
}

void ZOZBasic::SetBlendingMethod()
{
	int method = SenderValue(sender(), "method");
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item && method >= 0)
		zoz_sceneitem_set_blending_method(item, (enum zoz_blending_method)method);
}

// Deinterlacing belongs to the source, not to the scene item, so other items that show the same
// source change with it. The field order below behaves alike.
void ZOZBasic::SetDeinterlacingMode()
{
	int mode = SenderValue(sender(), "mode");
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item && mode >= 0)
		zoz_source_set_deinterlace_mode(zoz_sceneitem_get_source(item), (enum zoz_deinterlace_mode)mode);
}

void ZOZBasic::SetDeinterlacingOrder()
{
	int order = SenderValue(sender(), "order");
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item && order >= 0)
		zoz_source_set_deinterlace_field_order(zoz_sceneitem_get_source(item),
						       (enum zoz_deinterlace_field_order)order);
}

/* ---- the source context menu ---- */

void ZOZBasic::CreateSourcePopupMenu(int row, bool preview)
{
	// exec blocks until the menu closes, and then the pointer deletes it. The shared actions and
	// menus from the form survive, because adding them to a menu does not transfer ownership.
	std::unique_ptr<QMenu> menu(BuildSourcePopupMenu(row, preview));
	menu->exec(QCursor::pos());
}

// The caller owns the returned menu and deletes it after use. A row of -1 leaves out the item
// section; preview puts the preview entries first.
QMenu *ZOZBasic::BuildSourcePopupMenu(int row, bool preview)
{
	// These submenus are created without a parent and addMenu does not take ownership, so the
	// popup does not delete them; they stay until the next build removes them here. The members
	// must read null afterwards, as guarded pointers do, because a build that skips a section does
	// not set them again.
	delete previewProjectorSource;
	delete sourceProjector;
	delete scaleFilteringMenu;
	delete blendingModeMenu;
	delete blendingMethodMenu;
	delete deinterlaceMenu;
	delete colorMenu;

	QMenu *popup = new QMenu(this);

	if (preview) {
		QAction *enable =
			popup->addAction(QTStr("Basic.Main.PreviewConextMenu.Enable"), this, &ZOZBasic::TogglePreview);
		enable->setCheckable(true);
		enable->setChecked(previewDisplayEnabled);
		enable->setEnabled(!IsPreviewProgramMode());

		popup->addAction(ui->actionLockPreview);
		popup->addMenu(ui->scalingMenu);

		previewProjectorSource = new QMenu(QTStr("PreviewProjector"));
		AddMonitorActions(previewProjectorSource, this, SLOT(OpenPreviewProjector()));
		popup->addMenu(previewProjectorSource);
		popup->addAction(QTStr("PreviewWindow"), this, &ZOZBasic::OpenPreviewWindow);
		popup->addAction(QTStr("Screenshot.Preview"), this, &ZOZBasic::ScreenshotScene);
		popup->addSeparator();
	}

	QMenu *addSource = CreateAddSourcePopupMenu();
	// Moved from the main window to the popup so that it is deleted with it. Passing the flags is
	// needed because setParent otherwise clears them and the submenu would become an embedded
	// widget instead of a popup.
	addSource->setParent(popup, addSource->windowFlags());
	popup->addMenu(addSource);

	if (ui->sources->SelectionIsUngroupedItems()) {
		popup->addSeparator();
		popup->addAction(QTStr("Basic.Main.GroupItems"), ui->sources, &SourceTree::GroupSelectedItems);
	} else if (ui->sources->SelectionIsGroups()) {
		popup->addSeparator();
		popup->addAction(QTStr("Basic.Main.Ungroup"), ui->sources, &SourceTree::UngroupSelectedGroups);
	}

	popup->addSeparator();
	popup->addAction(ui->actionCopySource);
	popup->addAction(ui->actionPasteRef);
	popup->addAction(ui->actionPasteDup);
	popup->addSeparator();
	popup->addAction(ui->actionCopyFilters);
	popup->addAction(ui->actionPasteFilters);
	popup->addSeparator();

	if (row != -1) {
		// Neighbouring separators show as one, since QMenu collapses them by default; optional
		// sections can therefore add theirs without checking.
		popup->addSeparator();

		zoz_sceneitem_t *item = ui->sources->Get(row);
		zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
		// With no item or source the flags are 0, so the video and audio sections are left out,
		// and the code inside them can rely on a source.
		uint32_t flags = source ? zoz_source_get_output_flags(source) : 0;
		bool hasVideo = (flags & ZOZ_SOURCE_VIDEO) != 0;
		bool hasAudio = (flags & ZOZ_SOURCE_AUDIO) != 0;
		// This constant is compared as a whole. If it includes the plain video bit, testing for
		// any common bit would take ordinary video sources for asynchronous ones.
		bool isAsyncVideo = (flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO;
		bool hasInteraction = (flags & ZOZ_SOURCE_INTERACTION) != 0;

		colorMenu = new QMenu(QTStr("ChangeBG"));
		colorWidgetAction = new QWidgetAction(colorMenu);
		colorSelect = new ColorSelect(colorMenu);
		popup->addMenu(AddBackgroundColorMenu(colorMenu, colorWidgetAction, colorSelect, item));

		if (renameSourceAction)
			popup->addAction(renameSourceAction);
		popup->addAction(ui->actionRemoveSource);
		popup->addSeparator();

		popup->addMenu(ui->orderMenu);
		if (hasVideo)
			popup->addMenu(ui->transformMenu);
		popup->addSeparator();

		if (hasAudio) {
			QAction *hideMixer = popup->addAction(QTStr("HideMixer"), this, &ZOZBasic::ToggleHideMixer);
			hideMixer->setCheckable(true);
			hideMixer->setChecked(source && SourceMixerHidden(source));
			popup->addSeparator();
		}

		if (hasVideo) {
			QAction *resize = popup->addAction(QTStr("ResizeOutputSizeOfSource"), this,
							   &ZOZBasic::ResizeOutputSizeOfSource);
			// One short side is enough: 1920 by 20 counts as small and greys the entry out. The
			// entry is also disabled while video is active.
			bool small = zoz_source_get_width(source) < 32 || zoz_source_get_height(source) < 32;
			resize->setEnabled(!zoz_video_active() && !small);

			scaleFilteringMenu = new QMenu(QTStr("ScaleFiltering"));
			popup->addMenu(AddScaleFilteringMenu(scaleFilteringMenu, item));
			blendingModeMenu = new QMenu(QTStr("BlendingMode"));
			popup->addMenu(AddBlendingModeMenu(blendingModeMenu, item));
			blendingMethodMenu = new QMenu(QTStr("BlendingMethod"));
			popup->addMenu(AddBlendingMethodMenu(blendingMethodMenu, item));
			if (isAsyncVideo) {
				deinterlaceMenu = new QMenu(QTStr("Deinterlacing"));
				popup->addMenu(AddDeinterlacingMenu(deinterlaceMenu, source));
			}

			popup->addSeparator();
			for (bool visible : {true, false}) {
				if (QMenu *transitions = CreateVisibilityTransitionMenu(visible)) {
					transitions->setParent(popup, transitions->windowFlags());
					popup->addMenu(transitions);
				}
			}
			popup->addSeparator();

			sourceProjector = new QMenu(QTStr("SourceProjector"));
			AddMonitorActions(sourceProjector, this, SLOT(OpenSourceProjector()));
			popup->addMenu(sourceProjector);
			popup->addAction(QTStr("SourceWindow"), this, &ZOZBasic::OpenSourceWindow);
			popup->addAction(QTStr("Screenshot.Source"), this, &ZOZBasic::ScreenshotSelectedSource);
		}

		popup->addSeparator();
		if (hasInteraction)
			popup->addAction(QTStr("Interact"), this, &ZOZBasic::on_actionInteract_triggered);

		popup->addAction(QTStr("Filters"), this, [this]() { OpenFilters(); });
		QAction *properties =
			popup->addAction(QTStr("Properties"), this, &ZOZBasic::on_actionSourceProperties_triggered);
		properties->setEnabled(source && zoz_source_configurable(source));
	}
	return popup;
}

/* ---- the add-source menu ---- */

void ZOZBasic::AddSourceTypeAction(QMenu *menu, const char *typeId, const char *displayName)
{
	QString name = QString::fromUtf8(displayName ? displayName : typeId);
	QString id = QString::fromUtf8(typeId);
	QAction *action = new QAction(name, menu);
	action->setIcon(id == "scene" ? GetSceneIcon() : GetSourceTypeIcon(typeId));
	// Copied, because the lambda runs long after this call and typeId may point to text the caller
	// no longer holds.
	std::string type = typeId;
	connect(action, &QAction::triggered, this, [this, type]() { AddSource(type.c_str()); });

	QAction *before = nullptr;
	for (QAction *existing : menu->actions()) {
		// Keeps the menu sorted without regard to case: with "Audio" and "Image" present, "Color"
		// goes before "Image". When no text is equal or greater, before stays null and
		// insertAction appends.
		if (existing->text().compare(name, Qt::CaseInsensitive) >= 0) {
			before = existing;
			break;
		}
	}
	menu->insertAction(before, action);
}

/* Whether a top-level item of any listed scene shows a source of type `typeId`. */
static bool SceneListHoldsType(QListWidget *scenes, const char *typeId)
{
	for (int i = 0; i < scenes->count(); i++) {
		ZOZScene scene = scenes->item(i)->data(Qt::UserRole).value<ZOZScene>();
		if (!scene)
			continue;
		struct Search {
			const char *id;
			bool found = false;
		} search{typeId};
		auto visit = [](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			Search *s = static_cast<Search *>(param);
			const char *id = zoz_source_get_id(zoz_sceneitem_get_source(item));
			// The callback returns false at the first match to end this scene's enumeration, and
			// the found flag then ends the outer loop.
			if (id && strcmp(id, s->id) == 0) {
				s->found = true;
				return false;
			}
			return true;
		};
		zoz_scene_enum_items(scene, visit, &search);
		if (search.found)
			return true;
	}
	return false;
}

// Built anew for each opening, because the available types, kit records and scenes can change in
// between. The caller owns the returned menu.
QMenu *ZOZBasic::CreateAddSourcePopupMenu()
{
	QMenu *menu = new QMenu(QTStr("Add"), this);
	QMenu *product = new QMenu(QTStr("전자비서"), this);
	bool foundProduct = false;
	ServiceState *state = ServiceState::instance();

	const char *id = nullptr;
	const char *unversioned = nullptr;
	for (size_t idx = 0; zoz_enum_input_types2(idx, &id, &unversioned); idx++) {
		if (!unversioned)
			unversioned = id;
		uint32_t flags = zoz_get_source_output_flags(id);
		if (flags & ZOZ_SOURCE_CAP_DISABLED)
			continue;
		const char *name = zoz_source_get_display_name(id);
		QString typeId = QString::fromUtf8(id);

		// An own type has three outcomes: with a record it goes into the product submenu, with a
		// successful lookup but no record it is left out, and with a failed lookup it is listed
		// among the ordinary types unless a scene already holds the source type tested below. The
		// deprecated flag is tested only for other types.
		if (state->isOwnSourceType(typeId)) {
			std::shared_ptr<KitRecord> record;
			if (state->kitRecord(typeId, &record)) {
				if (record) {
					AddSourceTypeAction(product, unversioned, name);
					foundProduct = true;
				}
			} else if (!SceneListHoldsType(ui->scenes, "qlor_vede_source")) {
				AddSourceTypeAction(menu, unversioned, name);
			}
		} else if (!(flags & ZOZ_SOURCE_DEPRECATED)) {
			AddSourceTypeAction(menu, unversioned, name);
		}
	}

	// The temporary UTF-8 text lives until the end of this call, which is long enough because
	// AddSourceTypeAction makes its own string from it.
	AddSourceTypeAction(menu, "scene", QTStr("Basic.Scene").toUtf8().constData());

	menu->addSeparator();
	QAction *group = menu->addAction(GetGroupIcon(), QTStr("Group"));
	connect(group, &QAction::triggered, this, [this]() { AddSource("group"); });

	if (foundProduct) {
		// The first entry is fetched before inserting, so the submenu and then the separator both
		// land ahead of it. The list is not empty, since the scene entry is always added.
		QAction *first = menu->actions().value(0);
		menu->insertMenu(first, product);
		menu->insertSeparator(first);
	} else {
		delete product;
	}
	return menu;
}

void ZOZBasic::AddSourcePopupMenu(const QPoint &pos)
{
	if (!GetCurrentScene()) {
		QMessageBox::information(this, QTStr("Basic.Main.AddSourceHelp.Title"),
					 QTStr("Basic.Main.AddSourceHelp.Text"));
		return;
	}
	std::unique_ptr<QMenu> menu(CreateAddSourcePopupMenu());
	menu->exec(pos);
}

void ZOZBasic::AddSource(const char *typeId)
{
	if (!typeId || !*typeId)
		return;
	QString type = QString::fromUtf8(typeId);

	if (ServiceState::instance()->isOwnSourceType(type)) {
		// close() returns false when the window refuses, and then nothing is added.
		if (propertiesWindow && !propertiesWindow->close())
			return;
		// Closing the window can run other code, so the type is checked again before the request
		// goes out.
		if (ServiceState::instance()->isOwnSourceType(type))
			SignalDispatcher::instance()->setCreateTavixSource(type);
		return;
	}

	ZOZBasicSourceSelect dialog(*this, this, typeId);
	dialog.exec();
	// The reference keeps the source alive for the steps below; when it is empty there is nothing
	// to show properties for.
	ZOZSource created = dialog.createdSource;
	if (!created || type == "group")
		return;
	if (zoz_source_configurable(created) &&
	    !(zoz_source_get_output_flags(created) & ZOZ_SOURCE_DO_NOT_SHOW_PROPERTIES))
		ShowPropertiesWindow(created);
}
