#pragma once

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <QDialog>
#include <QModelIndex>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class StudioContext;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class ZOZPropertiesView;
class ZOZQTDisplay;
struct ZOZSignal;

/* The filters window of one source or scene: its asynchronous (audio/video) and effect filters in two lists, a
 * live preview with the filters applied and the properties of the selected filter; every edit is one undo step. */
class ZOZBasicFilters : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicFilters(StudioContext &studio, QWidget *parent, ZOZSource source);
	~ZOZBasicFilters() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }
	/* The filter in `row` of the async (true) or effect list; none when the row does not exist. */
	ZOZSource FilterAt(int row, bool async) const;
	/* The properties view of the filter shown, null when none (borrowed). */
	ZOZPropertiesView *View() const { return propertiesView; }
	/* The two lists, the preview and the properties frame (borrowed). */
	QListWidget *AsyncList() const { return asyncFilters; }
	QListWidget *EffectList() const { return effectFilters; }
	ZOZQTDisplay *Preview() const { return preview; }
	QFrame *PropertiesFrame() const { return propertiesFrame; }
	/* The Add menu for one list (new, parented to the window), null when no type fits. */
	QMenu *BuildAddFilterMenu(bool async);
	/* Asks for a name and adds a new filter of `typeId` with one undo step. */
	void AddNewFilter(const char *typeId);
	/* Removes `filter` with one undo step (no question). */
	void DeleteFilter(ZOZSource filter);
	/* Asks for a name and adds a copy of the filter of `item` (no undo step). */
	void DuplicateFilter(QListWidgetItem *item);
	/* Starts an in-place rename of the filter of `item`. */
	void BeginFilterRename(QListWidgetItem *item, bool async);

public slots:
	void AddFilter(ZOZSource filter, bool focus = true);
	void RemoveFilter(ZOZSource filter);
	void ReorderFilters();
	void RenameAsyncFilter();
	void RenameEffectFilter();
	void ResetFilters();
	/* Rebuilds both lists from the source's filters. */
	void ReloadFilterLists();
	void CopyFilter();
	void PasteFilter();

private slots:
	void on_addAsyncFilter_clicked();
	void on_removeAsyncFilter_clicked();
	void on_moveAsyncFilterUp_clicked();
	void on_moveAsyncFilterDown_clicked();
	void on_asyncFilters_currentRowChanged(int row);
	void on_asyncFilters_customContextMenuRequested(const QPoint &pos);
	void on_asyncFilters_GotFocus();
	void on_addEffectFilter_clicked();
	void on_removeEffectFilter_clicked();
	void on_moveEffectFilterUp_clicked();
	void on_moveEffectFilterDown_clicked();
	void on_effectFilters_currentRowChanged(int row);
	void on_effectFilters_customContextMenuRequested(const QPoint &pos);
	void on_effectFilters_GotFocus();
	void on_actionRemoveFilter_triggered();
	void on_actionMoveUp_triggered();
	void on_actionMoveDown_triggered();
	void on_actionRenameFilter_triggered();
	void FiltersMoved(const QModelIndex &srcParent, int srcIdxStart, int srcIdxEnd, const QModelIndex &dstParent,
			  int dstIdx);
	void FilterNameEdited(QWidget *editor, QListWidget *list);
	void ReloadView();

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	void BuildForm();
	void UpdatePropertiesPane(bool show);
	void UpdatePropertiesPane();
	void ShowFilterProperties(int row, bool async);
	void ShowFilterContextMenu(const QPoint &pos, bool async);
	void RemoveSelected(bool async);
	void MoveSelected(bool async, bool up);
	QListWidget *ListOf(bool async) const { return async ? asyncFilters : effectFilters; }
	void FilterChangeUndoRedo(zoz_source_t *filter, zoz_data_t *oldSettings, zoz_data_t *newSettings);
	void FilterChangeWithoutUndo(zoz_source_t *filter, zoz_data_t *settings);
	void PauseUndo();
	void ResumeUndo();
	void DropView();
	static void DrawFilterPreview(void *data, uint32_t cx, uint32_t cy);

	StudioContext &studio;
	ZOZSource source;
	ZOZPropertiesView *propertiesView = nullptr;
	ZOZWeakSource shownFilter;
	std::vector<QPointer<ZOZPropertiesView>> retiredViews;
	std::unique_ptr<ZOZSignal> sourceSignals[5];
	std::unique_ptr<ZOZSignal> propertiesUpdatedSignal;
	bool asyncListFocused = true;
	int previewlessTopMargin = 13;
	bool renameInProgress = false;
	bool undoPaused = false;

	/* form */
	QAction *actionRemoveFilter = nullptr;
	QAction *actionMoveUp = nullptr;
	QAction *actionMoveDown = nullptr;
	QAction *actionRenameFilter = nullptr;
	QFrame *asyncWidget = nullptr;
	QLabel *asyncLabel = nullptr;
	QListWidget *asyncFilters = nullptr;
	QFrame *separatorLine = nullptr;
	QFrame *effectWidget = nullptr;
	QListWidget *effectFilters = nullptr;
	QSplitter *rightLayout = nullptr;
	QFrame *previewFrame = nullptr;
	ZOZQTDisplay *preview = nullptr;
	QFrame *propertiesFrame = nullptr;
	QVBoxLayout *propertiesLayout = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
};
