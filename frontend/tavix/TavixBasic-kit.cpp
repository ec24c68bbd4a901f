#include "TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "dialogs/ZOZBasicSourceCreate.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/items/ItemListWidget.hpp"
#include "tavix/items/ItemWindow.hpp"
#include "tavix/kit/TavixKitPropertiesWindow.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "undo/undo_stack.hpp"

static const char *const faceMaskType = "qlor_vede_source";

TavixKitPropertiesWindow *TavixBasic::KitPropertiesWindow() const
{
	return kitPropertiesWindow.data();
}

bool TavixBasic::closeKitPropertiesWindow()
{
	if (!kitPropertiesWindow)
		return true;
	if (!kitPropertiesWindow->close())
		return false;
	kitPropertiesWindow.clear();
	return true;
}

void TavixBasic::openKitPropertiesWindow(zoz_source_t *source)
{
	kitPropertiesWindow = new TavixKitPropertiesWindow(this, ZOZSource(source));
	kitPropertiesWindow->show();
	ZOZApp::BringForwardWhenShown(kitPropertiesWindow);
}

void TavixBasic::onCreateTavixSource(const QString &type)
{
	if (!studio)
		return;
	if (type == QLatin1String(faceMaskType)) {
		ZOZBasicSourceSelect dialog(*context, nullptr, faceMaskType);
		dialog.exec();
		/* The panel shows whether a source was made or not: it is where the face mask is set up. */
		onVisibleVede(true);
		return;
	}

	std::shared_ptr<KitRecord> record;
	if (!ServiceState::instance()->kitRecord(type, &record) || !record)
		return;
	ZOZBasicSourceCreate create(*context, type);
	if (!create.exec(record->url, record->width, record->height))
		return;
	/* The new source stays in the scene even when the open editor refuses to make way for its own. */
	if (!closeKitPropertiesWindow())
		return;
	openKitPropertiesWindow(create.createdSource);
}

void TavixBasic::onVisibleTavixSource(const QString &type, bool visible)
{
	if (type == QLatin1String(faceMaskType)) {
		onVisibleVede(visible);
		return;
	}
	if (!closeKitPropertiesWindow() || !visible || !studio)
		return;
	/* The request names a type only: the editor opens for the selected source when it is of that type, never for
	 * another source that merely happens to be selected. */
	ZOZSceneItem item = context->CurrentSceneItem();
	zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
	const char *id = source ? zoz_source_get_id(source) : nullptr;
	if (!id || type != QString::fromUtf8(id))
		return;
	openKitPropertiesWindow(source);
}

ItemWindow *TavixBasic::itemDialog() const
{
	return itemWindow.data();
}

ItemWindow *TavixBasic::makeItemWindow(QWidget *parent)
{
	if (!itemWindow) {
		itemWindow = new ItemWindow(parent);
		new FrameLess(itemWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
		itemWindow->setModal(false);
		/* A dialog made without a parent still goes with the frame. */
		if (!parent)
			connect(this, &QObject::destroyed, itemWindow.data(), &QObject::deleteLater);
	}
	return itemWindow;
}

void TavixBasic::onCastSetItemClicked()
{
	if (!castLiveRunning()) {
		BTMessageBoxInfo info;
		info.title = TranslateQStr("아이템");
		info.reason = TranslateQStr("라이브 시작 후 사용할 수 있습니다.");
		BTMessageBox::showInformation(this, info);
		return;
	}
	ItemWindow *dialog = makeItemWindow(this);
	dialog->showItemList(1);
	dialog->show();
	ZOZApp::BringForwardWhenShown(dialog);
}

void TavixBasic::onShowItemWindow()
{
	ItemWindow *dialog = makeItemWindow(nullptr);
	dialog->showListPage();
	dialog->show();
	ZOZApp::BringForwardWhenShown(dialog);
}
