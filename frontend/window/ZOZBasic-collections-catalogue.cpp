/* The catalogue of scene-collection files, the Scene Collection menu, and the operations that create, duplicate,
 * rename, remove, switch, import and export collections. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "dialogs/ZOZImporter.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "app/logging.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace fs = std::filesystem;

// SetupNewSceneCollection spells out the same folder as a string, so the two must change together.
static fs::path ScenesFolder()
{
	return App()->userScenesLocation() / "tavixlive/basic/scenes/";
}

static std::string PathToUtf8(const fs::path &path)
{
	return path.string();
}

// Keeps the file name with its extension: name "My Show" and a path ending in "My_Show.json" give
// fileName "My_Show.json" and the full path as collectionFile.
static ZOZSceneCollection MakeRecord(const std::string &name, const fs::path &path)
{
	return ZOZSceneCollection{name, PathToUtf8(path.filename()), PathToUtf8(path)};
}

/* ---- catalogue and menu ---- */

void ZOZBasic::RefreshSceneCollectionCache()
{
	// Fills a local map and moves it into sceneCollections at the end, so a missing folder or an
	// exception from the directory walk leaves the previous catalogue as it was.
	fs::path folder = ScenesFolder();
	if (!fs::exists(folder)) {
		blog(LOG_WARNING, "Failed to get scene collections config path");
		return;
	}

	std::map<std::string, ZOZSceneCollection> cache;
	for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
		std::error_code error;
		// Only the last extension counts, so "Show.json.bak", "Show.json.v1" and
		// "Show.json.invalid", which the loading and saving code puts beside a collection, are not
		// listed as collections.
		if (entry.is_directory(error) || entry.path().extension().string() != ".json")
			continue;

		std::string file = PathToUtf8(entry.path());
		std::string name;
		if (zoz_data_t *data = zoz_data_create_from_json_file_safe(file.c_str(), "bak")) {
			name = zoz_data_get_string(data, "name");
			zoz_data_release(data);
		}
		// A file that cannot be read or carries no name is listed under its file name without the
		// extension: "Stream.json" becomes "Stream".
		if (name.empty())
			name = PathToUtf8(entry.path().stem());

		// emplace keeps the first entry for a name, so of two files with the same stored name only
		// the one the directory walk meets first is listed.
		cache.emplace(name, MakeRecord(name, entry.path()));
	}
	sceneCollections = std::move(cache);
}

std::vector<std::string> ZOZBasic::SceneCollectionMenuOrder(const std::map<std::string, ZOZSceneCollection> &cache)
{
	std::vector<std::string> names;
	for (const auto &entry : cache)
		names.push_back(entry.first);

	QLocale locale = QLocale::system();
	// Compares lower-cased names by the rules of the system locale. The sort is stable, so names
	// that differ only in case keep the map's order, "Alpha" before "alpha".
	std::stable_sort(names.begin(), names.end(), [&locale](const std::string &a, const std::string &b) {
		return QString::localeAwareCompare(locale.toLower(QString::fromStdString(a)),
						   locale.toLower(QString::fromStdString(b))) < 0;
	});
	return names;
}

// Rebuilds the menu entries from sceneCollections. With refreshCache the folder is read again
// first; without it the map in memory is taken as it stands.
void ZOZBasic::RefreshSceneCollections(bool refreshCache)
{
	config_t *userConfig = App()->GetUserConfig();
	const char *configured = userConfig ? cfg::get_string(userConfig, user_ini::Basic::SceneCollection) : nullptr;
	std::string current = configured ? configured : "";

	/* The triggered entry may be the one running this rebuild: take the entries out now, delete them later. */
	for (QAction *action : ui->sceneCollectionMenu->actions()) {
		// Only entries made by this method carry "file_name", so the menu's fixed actions are left
		// alone.
		if (action->property("file_name").isValid()) {
			ui->sceneCollectionMenu->removeAction(action);
			action->deleteLater();
		}
	}

	if (refreshCache)
		RefreshSceneCollectionCache();

	int count = 0;
	for (const std::string &name : SceneCollectionMenuOrder(sceneCollections)) {
		const ZOZSceneCollection &collection = sceneCollections.at(name);
		auto *action = new QAction(QString::fromStdString(name), this);
		action->setCheckable(true);
		action->setProperty("collection_name", QString::fromStdString(name));
		action->setProperty("file_name", QString::fromStdString(collection.fileName));
		action->setChecked(name == current);

		// The slot captures the action, not the record, and looks the name up again when
		// triggered: RefreshSceneCollectionCache replaces the whole map, which would leave a
		// captured reference dangling.
		connect(action, &QAction::triggered, this, [this, action]() {
			std::string name = action->property("collection_name").toString().toStdString();
			config_t *userConfig = App()->GetUserConfig();
			const char *active = cfg::get_string(userConfig, user_ini::Basic::SceneCollection);
			// Triggering a checkable action toggles it, so choosing the active collection would
			// clear its check mark. Set it again and switch nothing.
			if (active && name == active) {
				action->setChecked(true);
				return;
			}

			try {
				auto it = sceneCollections.find(name);
				if (it == sceneCollections.end())
					throw std::invalid_argument("Selected scene collection not found: " + name);

				// A copy, so the record stays valid if the map changes during the event or the
				// activation.
				ZOZSceneCollection collection = it->second;
				OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
				ActivateSceneCollection(collection);
				blog(LOG_INFO, "Switched to scene collection '%s' (%s)", collection.name.c_str(),
				     collection.fileName.c_str());
				blog(LOG_INFO, "%s", logSeparatorLine);
			} catch (const std::exception &error) {
				blog(LOG_ERROR, "%s", error.what());
			}
		});

		ui->sceneCollectionMenu->addAction(action);
		count++;
	}

	// The last collection cannot be removed; on_actionRemoveSceneCollection_triggered keeps the
	// same rule.
	ui->actionRemoveSceneCollection->setEnabled(count > 1);

	// ClearSceneData empties the source clipboard and the copied filters, so after a switch there
	// is nothing left to paste.
	ui->actionPasteFilters->setEnabled(false);
	ui->actionPasteRef->setEnabled(false);
	ui->actionPasteDup->setEnabled(false);
}

/* ---- operations ---- */

const ZOZSceneCollection &ZOZBasic::SetupNewSceneCollection(const std::string &name)
{
	// Only enters a record in the catalogue; no file is written here. The name must be new. The
	// returned reference points into the map, so callers copy it before anything can erase the
	// entry.
	if (sceneCollections.count(name))
		throw std::invalid_argument("Scene collection already exists: " + name);

	std::string safeName;
	if (!MakeSafeDirName(name.c_str(), safeName))
		throw std::invalid_argument("Failed to create safe directory for new scene collection: " + name);

	// The path is built without an extension; "json" is handed to MakeUniquePath separately. The
	// file name comes from the safe form of the name, so it may differ from the name shown in the
	// menu.
	std::string path = PathToUtf8(App()->userScenesLocation()) + "/tavixlive/basic/scenes/" + safeName;
	MakeUniquePath(path, "json");

	fs::path file = fs::path(path);
	auto result = sceneCollections.emplace(name, MakeRecord(name, file));
	return result.first->second;
}

void ZOZBasic::RemoveSceneCollectionBackup(const ZOZSceneCollection &collection)
{
	// replace_extension swaps the last extension: "Show.json" becomes "Show.json.bak". Load falls
	// back on that file when the main one cannot be read, so one left by an earlier collection of
	// the same file name would bring back its content.
	fs::path backup = fs::path(collection.collectionFile);
	backup.replace_extension(".json.bak");

	std::error_code error;
	// symlink_status looks at the entry itself and does not follow a link. An absent backup is
	// fine; only one that exists and cannot be deleted throws.
	if (fs::exists(fs::symlink_status(backup, error)) && !fs::remove(backup, error))
		throw std::logic_error("Failed to remove pre-existing scene collection backup file: " +
				       PathToUtf8(backup));
}

/* Takes a record that SetupNewSceneCollection entered back out of the catalogue when the operation that needed it
 * fails before it is activated, so no collection without a file is listed. */
class CatalogueEntryGuard {
public:
	CatalogueEntryGuard(std::map<std::string, ZOZSceneCollection> &cache, std::string name)
	    : cache(cache), name(std::move(name))
	{
	}
	~CatalogueEntryGuard()
	{
		// Runs on every way out of the operation, exceptions included. After Commit the entry
		// stays.
		if (!committed)
			cache.erase(name);
	}
	void Commit() { committed = true; }

private:
	std::map<std::string, ZOZSceneCollection> &cache;
	std::string name;
	bool committed = false;
};

// Writes no file itself: it enters the record, clears away a stale backup and activates the
// collection. Throws on an empty or already used name, so callers need a try block.
void ZOZBasic::CreateSceneCollection(const std::string &name)
{
	if (name.empty())
		throw std::logic_error("Cannot create new scene collection with empty collection name");

	ZOZSceneCollection collection = SetupNewSceneCollection(name);
	CatalogueEntryGuard guard(sceneCollections, name);

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
	RemoveSceneCollectionBackup(collection);
	// Committed before the activation, so an exception thrown from there on no longer takes the
	// entry out of the catalogue.
	guard.Commit();
	ActivateSceneCollection(collection);

	blog(LOG_INFO, "Created scene collection '%s' (clean, %s)", collection.name.c_str(),
	     collection.fileName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
}

/* Copies the file of `from` to that of `to`, lets `edit` change the copy's data and writes it back; on a failure
 * removes the copy and throws std::logic_error with `failure`. */
static void CopyCollectionFile(const ZOZSceneCollection &from, const ZOZSceneCollection &to, const std::string &failure,
			       const std::function<void(zoz_data_t *)> &edit)
{
	std::error_code error;
	fs::copy_file(fs::path(from.collectionFile), fs::path(to.collectionFile), fs::copy_options::overwrite_existing,
		      error);
	if (error) {
		blog(LOG_DEBUG, "%s", error.message().c_str());
		throw std::logic_error(failure);
	}

	zoz_data_t *data = zoz_data_create_from_json_file(to.collectionFile.c_str());
	// The comma operator runs `edit` first and then yields the result of the save. When the copy
	// could not be parsed, && stops before both, and the failure branch below handles it.
	bool written = data && (edit(data), zoz_data_save_json_safe(data, to.collectionFile.c_str(), "tmp", nullptr));
	zoz_data_release(data);
	if (!written) {
		// The overload with an error code does not throw, so the caller still gets the exception
		// with `failure`.
		fs::remove(fs::path(to.collectionFile), error);
		throw std::logic_error(failure);
	}
}

/* Gives every saved source of the collection data a new "uuid", so a copy's sources are not the original's. */
static void GiveSourcesNewIds(zoz_data_t *data)
{
	// Data without a "sources" array is left unchanged.
	zoz_data_array_t *sources = zoz_data_get_array(data, "sources");
	if (!sources)
		return;
	size_t count = zoz_data_array_count(sources);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *source = zoz_data_array_item(sources, i);
		// The generated string belongs to this loop and is freed with bfree once it is stored in
		// the source.
		char *uuid = os_generate_uuid();
		zoz_data_set_string(source, "uuid", uuid);
		bfree(uuid);
		zoz_data_release(source);
	}
	zoz_data_set_array(data, "sources", sources);
	zoz_data_array_release(sources);
}

void ZOZBasic::DuplicateCurrentSceneCollection(const std::string &name)
{
	// The new name is checked before anything is saved, so a duplicate or unusable name throws
	// with the current collection untouched.
	ZOZSceneCollection collection = SetupNewSceneCollection(name);
	CatalogueEntryGuard guard(sceneCollections, name);
	ZOZSceneCollection current = GetCurrentSceneCollection();
	// The copy is taken from the file on disk, so changes still in memory must be written first.
	SaveProjectNow();

	CopyCollectionFile(current, collection, "Failed to copy file for cloned scene collection: " + name,
			   [&name](zoz_data_t *data) {
				   zoz_data_set_string(data, "name", name.c_str());
				   GiveSourcesNewIds(data);
			   });

	RemoveSceneCollectionBackup(collection);
	guard.Commit();
	ActivateSceneCollection(collection);

	blog(LOG_INFO, "Created scene collection '%s' (duplicate, %s)", collection.name.c_str(),
	     collection.fileName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
}

// Renames by copying: the data goes to a new file under the new name, that collection is
// activated, and only then is the old file deleted. A failed copy therefore leaves the original
// file in place.
void ZOZBasic::RenameCurrentSceneCollection(const std::string &newName)
{
	ZOZSceneCollection collection = SetupNewSceneCollection(newName);
	CatalogueEntryGuard guard(sceneCollections, newName);
	ZOZSceneCollection current = GetCurrentSceneCollection();
	SaveProjectNow();

	CopyCollectionFile(current, collection, "Failed to copy file for scene collection: " + current.name,
			   [&newName](zoz_data_t *data) { zoz_data_set_string(data, "name", newName.c_str()); });

	/* From here the old collection is out of the catalogue, so the activation does not save over it. */
	sceneCollections.erase(current.name);
	RemoveSceneCollectionBackup(collection);
	guard.Commit();
	ActivateSceneCollection(collection);
	RemoveSceneCollection(current);

	blog(LOG_INFO, "Renamed scene collection '%s' to '%s' (%s)", current.name.c_str(), newName.c_str(),
	     collection.fileName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_RENAMED);
}

// Deletes only the file; callers take the record out of sceneCollections themselves. fs::remove
// also returns false for a file that is not there, so a missing file throws as well. A ".json.bak"
// beside it stays, which is why new collections call RemoveSceneCollectionBackup.
void ZOZBasic::RemoveSceneCollection(ZOZSceneCollection collection)
{
	std::error_code error;
	if (!fs::remove(fs::path(collection.collectionFile), error) || error) {
		if (error)
			blog(LOG_DEBUG, "%s", error.message().c_str());
		throw std::logic_error("Failed to remove scene collection file: " + collection.fileName);
	}

	blog(LOG_INFO, "Removed scene collection '%s' (%s)", collection.name.c_str(), collection.fileName.c_str());
	blog(LOG_INFO, "%s", logSeparatorLine);
}

/* ---- menu slots ---- */

/* Asks for a collection name that is not yet in the catalogue; empty when cancelled. */
static std::string PromptForCollectionName(ZOZBasic *main, const char *title, const std::string &initial)
{
	NamePrompt prompt;
	prompt.title = Str(title);
	prompt.text = Str("Basic.Main.AddSceneCollection.Text");
	prompt.initialText = initial;
	// The prompt gets a check that refuses names already in the catalogue, so
	// SetupNewSceneCollection normally does not throw for a duplicate.
	NamePromptResult result = ZOZBasic::PromptForName(main, prompt, [main](const NamePromptResult &answer) {
		return main->sceneCollections.find(answer.name) == main->sceneCollections.end();
	});
	return result.accepted ? result.name : std::string();
}

// Unlike the menu slot, which only logs a failure, this reports it to the caller as false and lets
// no std::exception out.
bool ZOZBasic::CreateNewSceneCollection(const QString &name)
{
	try {
		CreateSceneCollection(name.toStdString());
		return true;
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
		return false;
	}
}

void ZOZBasic::on_actionNewSceneCollection_triggered()
{
	std::string name = PromptForCollectionName(this, "Basic.Main.AddSceneCollection.Title", "");
	if (name.empty())
		return;
	try {
		CreateSceneCollection(name);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionDupSceneCollection_triggered()
{
	std::string name = PromptForCollectionName(this, "Basic.Main.AddSceneCollection.Title", "");
	if (name.empty())
		return;
	try {
		DuplicateCurrentSceneCollection(name);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionRenameSceneCollection_triggered()
{
	try {
		std::string current = GetCurrentSceneCollection().name;
		// The prompt starts with the current name. Confirming it unchanged is refused, because
		// that name is itself in the catalogue.
		std::string name = PromptForCollectionName(this, "Basic.Main.RenameSceneCollection.Title", current);
		if (name.empty())
			return;
		RenameCurrentSceneCollection(name);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionRemoveSceneCollection_triggered(bool skipConfirmation)
{
	// At least one other collection must remain, since the code below activates the first entry
	// left in the map.
	if (sceneCollections.size() <= 1)
		return;

	try {
		ZOZSceneCollection current = GetCurrentSceneCollection();

		if (!skipConfirmation) {
			QString text = QTStr("ConfirmRemove.Text").arg(QString::fromStdString(current.name));
			if (ZOZMessageBox::question(this, QTStr("ConfirmRemove.Title"), text,
						    QMessageBox::Yes | QMessageBox::No,
						    QMessageBox::NoButton) != QMessageBox::Yes)
				return;
		}

		OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
		// Taken out before the activation, as in the rename, so the collection about to be deleted
		// is not saved again and cannot be picked as the next one.
		sceneCollections.erase(current.name);

		// The first in the map's byte order, not in menu order: with "alpha" and "Zoo" left, "Zoo"
		// is chosen because capitals sort before small letters.
		ZOZSceneCollection next = sceneCollections.begin()->second;
		ActivateSceneCollection(next);
		RemoveSceneCollection(current);

		blog(LOG_INFO, "Switched to scene collection '%s' (%s)", next.name.c_str(), next.fileName.c_str());
		blog(LOG_INFO, "%s", logSeparatorLine);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

void ZOZBasic::on_actionImportSceneCollection_triggered()
{
	try {
		ZOZImporter importer(*this, this);
		importer.exec();
		// Reads the folder again so that files added while the dialog was open show up in the
		// menu.
		RefreshSceneCollections(true);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

/* Writes the collection `file` to `destination` with its "sources" sorted by name (case-insensitive). */
static void ExportSceneCollection(const std::string &file, const std::string &destination)
{
	zoz_data_t *data = zoz_data_create_from_json_file(file.c_str());
	zoz_data_array_t *sources = data ? zoz_data_get_array(data, "sources") : nullptr;
	// Without a "sources" array nothing is written to the destination.
	if (!sources) {
		blog(LOG_WARNING, "No sources in exported scene collection");
		zoz_data_release(data);
		return;
	}
	zoz_data_erase(data, "sources");

	std::vector<zoz_data_t *> items;
	size_t count = zoz_data_array_count(sources);
	for (size_t i = 0; i < count; i++)
		items.push_back(zoz_data_array_item(sources, i));
	// Ignores case, so "audio" comes before "Browser". The fixed order keeps exports of the same
	// collection easy to compare.
	std::sort(items.begin(), items.end(), [](zoz_data_t *a, zoz_data_t *b) {
		return astrcmpi(zoz_data_get_string(a, "name"), zoz_data_get_string(b, "name")) < 0;
	});

	zoz_data_array_t *sorted = zoz_data_array_create();
	for (zoz_data_t *item : items) {
		// The loop releases the reference taken by zoz_data_array_item once the item is in the
		// sorted array.
		zoz_data_array_push_back(sorted, item);
		zoz_data_release(item);
	}
	zoz_data_set_array(data, "sources", sorted);

	if (!zoz_data_save_json_pretty_safe(data, destination.c_str(), "tmp", "bak"))
		blog(LOG_ERROR, "Could not export scene collection to %s", destination.c_str());
	zoz_data_array_release(sorted);
	zoz_data_array_release(sources);
	zoz_data_release(data);
}

void ZOZBasic::on_actionExportSceneCollection_triggered()
{
	try {
		// The export reads the file on disk, so the state in memory is saved first.
		SaveProjectNow();
		ZOZSceneCollection current = GetCurrentSceneCollection();

		QString start = QDir::homePath() + "/" + QString::fromStdString(current.fileName);
		QString destination = QFileDialog::getSaveFileName(this, QTStr("Basic.MainMenu.SceneCollection.Export"),
								   start, "JSON Files (*.json)");
		// An empty path means the file dialog was cancelled.
		if (destination.isEmpty())
			return;

		ExportSceneCollection(current.collectionFile, destination.toStdString());
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}
