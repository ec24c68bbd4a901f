/* The main window as the StudioContext of the dialogs it opens: each operation forwards to the window's own
 * members, so a dialog reaches nothing of the window but these. */

#include "ZOZBasic.hpp"

#include "studio/Auth.hpp"
#include "docks/BrowserDock.hpp"
#include "docks/browser-panel.hpp"

#include <QAction>
#include <QListWidget>
#include <QSpinBox>

// Gives dialogs access to the window's profile, stream service, scenes, copied filter and browser
// docks, mostly by forwarding to existing members. The scene list and the transition duration are
// read from child widgets found by name, with a fallback when the widget is not there. Browser
// docks are addressed by their index in three parallel lists for docks, titles and URLs, so these
// lists must keep the same order and length.
config_t *ZOZBasic::ProfileConfig()
{
	return Config();
}

std::string ZOZBasic::ProfilePath()
{
	return GetCurrentProfile().path;
}

zoz_service_t *ZOZBasic::StreamService()
{
	return GetService();
}

void ZOZBasic::SetStreamService(zoz_service_t *service)
{
	SetService(service);
}

void ZOZBasic::SaveStreamService()
{
	SaveService();
}

std::shared_ptr<Auth> ZOZBasic::ServiceAuth()
{
	return auth;
}

// Only stores the account; ApplyServiceAuth() also builds its interface and announces the
// broadcast flow.
void ZOZBasic::SetServiceAuth(std::shared_ptr<Auth> account)
{
	auth = std::move(account);
}

void ZOZBasic::ApplyServiceAuth(std::shared_ptr<Auth> account)
{
	auth = std::move(account);
	// Tests the field rather than the parameter, which is empty after the move. A null account is
	// valid and switches the broadcast flow off.
	if (auth) {
		auth->BuildUI();
		emit BroadcastFlowEnabled(auth->broadcastFlow());
	} else {
		emit BroadcastFlowEnabled(false);
	}
}

void ZOZBasic::AllowOutputs(bool allowed)
{
	SetOutputsAllowed(allowed);
}

bool ZOZBasic::OutputsRunning()
{
	return OutputsActive();
}

int ZOZBasic::ApplyVideoSettings()
{
	return ResetVideo();
}

void ZOZBasic::RebuildOutputs()
{
	ResetOutputs();
}

bool ZOZBasic::VirtualCamAvailable()
{
	return vcamAvailable;
}

zoz_scene_t *ZOZBasic::CurrentScene()
{
	return GetCurrentScene();
}

zoz_source_t *ZOZBasic::CurrentSceneSource()
{
	return GetCurrentSceneSource();
}

void ZOZBasic::SwitchToScene(zoz_source_t *scene, bool force)
{
	SetCurrentScene(ZOZSource(scene), force);
}

// Follows the order of the list widget and leaves out entries without a scene or source. The
// result is empty if there is no such widget, and no references are added here for the returned
// pointers.
std::vector<zoz_source_t *> ZOZBasic::SceneListSources()
{
	std::vector<zoz_source_t *> sources;
	auto *scenes = findChild<QListWidget *>(QStringLiteral("scenes"));
	for (int i = 0; scenes && i < scenes->count(); i++) {
		ZOZScene scene = SceneFromListItem(scenes->item(i));
		if (zoz_source_t *source = scene ? zoz_scene_get_source(scene) : nullptr)
			sources.push_back(source);
	}
	return sources;
}

undo_stack &ZOZBasic::UndoStack()
{
	return undo_s;
}

int ZOZBasic::TransitionDurationMs()
{
	auto *field = findChild<QSpinBox *>(QStringLiteral("transitionDuration"));
	// Falls back to 300 ms when the spin box is not found.
	return field ? field->value() : 300;
}

void ZOZBasic::SaveProjectChanges()
{
	SaveProject();
}

bool ZOZBasic::SceneCollectionExists(const std::string &name)
{
	return sceneCollections.count(name) != 0;
}

QIcon ZOZBasic::SourceTypeIcon(const char *id)
{
	return GetSourceTypeIcon(id);
}

// Checks only that a weak reference is held. CopiedFilter() turns it into a strong one, so its
// result needs a check of its own.
bool ZOZBasic::HasCopiedFilter()
{
	return copiedFilter.Get() != nullptr;
}

ZOZSource ZOZBasic::CopiedFilter()
{
	return ZOZGetStrongRef(copiedFilter);
}

void ZOZBasic::SetCopiedFilter(zoz_source_t *filter)
{
	// A weak reference does not keep the copied filter alive.
	copiedFilter = ZOZGetWeakRef(filter);
}

void ZOZBasic::RecordFilterPaste(const QString &text, zoz_source_t *source, zoz_data_array_t *undoArray,
				 zoz_data_array_t *redoArray)
{
	CreateFilterPasteUndoRedoAction(text, source, undoArray, redoArray);
}

void ZOZBasic::ResetSelectedTransforms()
{
	on_actionResetTransform_triggered();
}

QStringList ZOZBasic::BrowserDockTitles()
{
	return browserDockTitles;
}

QStringList ZOZBasic::BrowserDockUrls()
{
	return browserDockUrls;
}

// Title and URL are compared separately, so changing only the title does not reload the page. An
// index out of range is ignored.
void ZOZBasic::UpdateBrowserDock(int index, const QString &title, const QString &url)
{
	if (index < 0 || index >= browserDocks.size())
		return;
	// The cast is unchecked, so browserDocks may hold nothing but BrowserDock objects.
	auto *dock = static_cast<BrowserDock *>(browserDocks[index].get());
	dock->SetTitle(title);
	// "Chat" becomes "Chat_extraBrowser". Qt matches docks to a saved layout by object name, so a
	// new title also changes the name the layout is looked up by.
	dock->setObjectName(title + "_extraBrowser");

	if (browserDockTitles[index] != title) {
		browserDockTitles[index] = title;
		dock->toggleViewAction()->setText(title);
		dock->dockTitle = title;
	}

	if (browserDockUrls[index] != url) {
		// A dock may have no browser widget yet; the URL is recorded either way.
		if (dock->browserWidget)
			dock->browserWidget->SetUrl(url.toStdString());
		browserDockUrls[index] = url;
	}
}

void ZOZBasic::CreateBrowserDock(const QString &title, const QString &url, const QString &uuid)
{
	AddBrowserDock(title, url, uuid, true);
}

// Later entries move down by one: after removing index 1, the former 2 is the new 1. Remove
// several from the highest index down.
void ZOZBasic::RemoveBrowserDock(int index)
{
	if (index < 0 || index >= browserDocks.size())
		return;
	browserDockUrls.removeAt(index);
	browserDockTitles.removeAt(index);
	browserDocks.removeAt(index);
	if (browserDocks.isEmpty())
		browserDockSeparator.clear();
}

void ZOZBasic::RefreshContextBar()
{
	UpdateContextBarDeferred(true);
}

void ZOZBasic::ShowStatusText(const QString &message)
{
	ShowStatusMessage(message);
}
