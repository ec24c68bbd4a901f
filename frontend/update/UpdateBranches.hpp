#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <string>

/* One branch of the update channel. */
struct UpdateBranch {
	QString name;
	QString display_name;
	QString description;
	bool is_enabled = false;
	bool is_visible = false;
};

/* Appends the branches of a branches.json text meant for this platform; false with the JSON error otherwise.
 * The channel marks platforms with boolean flags; an entry is taken on Linux when its "linux" flag is true, or,
 * when it has no "linux" flag, when its "windows" flag is true (the flag every desktop build of a branch has). */
bool ParseUpdateBranchList(const std::string &text, QList<UpdateBranch> &out, std::string &error);

/* Reads the cached "tavixlive/updates/branches.json"; true when it parsed and held at least one branch. */
bool LoadCachedUpdateBranches(QList<UpdateBranch> &out);

/* The branch list shared by the update check (worker thread) and the settings dialog (UI thread). */
class UpdateBranchStore {
public:
	/* Takes a downloaded branches.json text; a text that fails to parse or is empty keeps the earlier list. */
	void StoreUpdateBranches(const std::string &text);
	/* The built-in "stable" entry followed by the known branches (the cache is read once, at the first call). */
	QList<UpdateBranch> GetUpdateBranches();
	/* Forgets everything (tests and a changed configuration root). */
	void Reset();

private:
	std::mutex mutex;
	QList<UpdateBranch> updateBranches;
	bool branchesLoaded = false;
};

/* The process-wide branch list. */
UpdateBranchStore &GetUpdateBranchStore();
