/*
 * Runs the window that edits the filters of one source. Signals of that source drive the two
 * lists, async or audio filters and effect filters: a command changes the chain on the source, and
 * the signal that follows adds, removes or reorders the rows. Picking a row builds a properties
 * view whose edits go back to the filter and to the studio's undo stack. Undo steps hold JSON
 * text, uuids and a pointer to the studio instead of this window, so they still work after it has
 * closed. While a burst of edits is open the undo stack is paused, and each path that drops a view
 * has to end that pause.
 */
#include "dialogs/ZOZBasicFilters.hpp"

#include "app/ZOZApp.hpp"
#include "components/FocusList.hpp"
#include "components/VisibilityItemWidget.hpp"
#include "components/list-widgets.hpp"
#include "dialogs/NameDialog.hpp"
#include "components/ZOZMessageBox.hpp"
#include "dialogs/source-preview.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "undo/undo_stack.hpp"
#include "components/ZOZQTDisplay.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include <zoz-scene.h>
#include <zoz-source.h>
#include <util/base.h>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

std::string JsonOf(zoz_data_t *data)
{
	// The text is copied into the returned string, so the result stays valid after the data object
	// is released. A null object or null text gets a fallback, since a std::string must not be
	// built from a null pointer.
	const char *json = data ? zoz_data_get_json(data) : nullptr;
	return json ? json : "";
}

const char *NameOf(zoz_source_t *source)
{
	// The pointer belongs to the source and is good only while the source lives and keeps this
	// name. Code that renames a filter copies the text first, as FilterNameEdited does with the
	// previous name.
	const char *name = source ? zoz_source_get_name(source) : nullptr;
	return name ? name : "";
}

bool IsAsyncFilter(zoz_source_t *filter)
{
	// This one flag decides which list a filter belongs to. AddFilter, RemoveFilter and
	// ReorderFilters all ask here, so a filter is looked for in the same list it was put in.
	return (zoz_source_get_output_flags(filter) & ZOZ_SOURCE_ASYNC) != 0;
}

bool HasFilterNamed(zoz_source_t *source, const std::string &name)
{
	// The wrapper is a temporary that lives to the end of this expression, so the filter found is
	// not held any longer than the test needs.
	return ZOZSource::Adopt(zoz_source_get_filter_by_name(source, name.c_str())).Get() != nullptr;
}

/* `name`, or "name n" with the first n from 2 that no filter of `source` has. */
std::string FreeFilterName(zoz_source_t *source, const std::string &name)
{
	// With "Blur" and "Blur 2" on the source, a request for "Blur" tries "Blur", then "Blur 2",
	// and returns "Blur 3". The number is appended to the name as passed, so asking for "Blur 2"
	// in the same case gives "Blur 2 2".
	std::string proposal = name;
	// The loop ends because a source has a finite number of filters and each round tries a
	// different name.
	for (int n = 2; HasFilterNamed(source, proposal); n++)
		proposal = QStringLiteral("%1 %2").arg(QString::fromStdString(name)).arg(n).toStdString();
	return proposal;
}

/* Makes the scene recorded with an undo step current again in `studio`, when it still exists. */
void SwitchToScene(StudioContext *studio, const std::string &sceneUuid)
{
	if (sceneUuid.empty() || !studio)
		return;
	// The scene is looked up again by uuid when the step runs, because it may have been deleted
	// since the step was recorded. In that case the current scene stays and the rest of the step
	// still runs.
	ZOZSource scene = ZOZSource::Adopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
	if (scene)
		studio->SwitchToScene(scene, true);
}

std::string CurrentSceneUuid(StudioContext &studio)
{
	zoz_source_t *scene = studio.CurrentSceneSource();
	const char *uuid = scene ? zoz_source_get_uuid(scene) : nullptr;
	return uuid ? uuid : "";
}

/* The source whose uuid undo data `data` holds under `key`; empty when the data or the source is gone. */
ZOZSource SourceOfUndoData(const ZOZData &data, const char *key)
{
	return data ? ZOZSource::Adopt(zoz_get_source_by_uuid(zoz_data_get_string(data, key))) : ZOZSource();
}

/* Undo side that takes a filter off its source: data {"suuid", "fname"}. */
void RemoveFilterByName(const std::string &json)
{
	// Undo data is plain text, so everything it refers to is looked up afresh here. A source or
	// filter that is gone by now makes the step do nothing.
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	ZOZSource parent = SourceOfUndoData(data, "suuid");
	if (!parent)
		return;
	ZOZSource filter = ZOZSource::Adopt(zoz_source_get_filter_by_name(parent, zoz_data_get_string(data, "fname")));
	if (filter)
		zoz_source_filter_remove(parent, filter);
}

/* Undo side that re-creates a saved filter on its source: the saved filter plus "undo_uuid". */
void ReAddFilter(const std::string &json)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	ZOZSource parent = SourceOfUndoData(data, "undo_uuid");
	if (!parent)
		return;
	// The same object serves as the saved filter and as the carrier of "undo_uuid", which
	// RecordFilterStep wrote into it. A filter that fails to load is not added.
	ZOZSource filter = ZOZSource::Adopt(zoz_load_source(data));
	if (filter)
		zoz_source_filter_add(parent, filter);
}

/* The filter with uuid "uuid" on the chain of the source with uuid "suuid" in undo data `data`; empty when either is
 * gone. Looked up on the chain: a filter taken off its source (by the undo of a paste, say) can outlive it detached
 * and share its uuid with the one restored there. */
ZOZSource FilterOfUndoData(const ZOZData &data)
{
	ZOZSource parent = SourceOfUndoData(data, "suuid");
	if (!parent)
		return ZOZSource();
	// The callback passed to the enumeration is a plain function without captures, so the uuid
	// searched for and the result travel through this struct. The uuid text is borrowed from the
	// undo data, which has to outlive the enumeration.
	struct Match {
		const char *uuid;
		ZOZSource filter;
	} match{zoz_data_get_string(data, "uuid"), ZOZSource()};
	zoz_source_enum_filters(
		parent,
		[](zoz_source_t *, zoz_source_t *filter, void *param) {
			auto *match = static_cast<Match *>(param);
			// The enumeration is not stopped at a hit, so the test for an empty result keeps the
			// first match and skips the comparison for the filters after it.
			if (!match->filter && strcmp(zoz_source_get_uuid(filter), match->uuid) == 0)
				match->filter = ZOZSource(filter);
		},
		&match);
	return match.filter;
}

/* The undo and redo of a settings change: {"suuid", "uuid", "settings": JSON text}. */
void ApplyFilterSettings(const std::string &json)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	ZOZSource filter = data ? FilterOfUndoData(data) : ZOZSource();
	if (!filter)
		return;
	// The settings are stored as JSON text inside the JSON of the step, so they are parsed a
	// second time here.
	ZOZData settings = ZOZData::Adopt(zoz_data_create_from_json(zoz_data_get_string(data, "settings")));
	ZOZData current = ZOZData::Adopt(zoz_source_get_settings(filter));
	// The present settings are emptied before the recorded ones are applied, so that a key set
	// after the recording and missing from the recorded text leaves no value behind. The recorded
	// text was parsed into an object of its own and is not touched by this.
	zoz_data_clear(current);
	zoz_source_update(filter, settings);
	// The update_properties signal of a filter is what ShowFilterProperties listens to, so an open
	// view can reload and show the restored values.
	zoz_source_update_properties(filter);
}

/* Records on the undo stack of `studio` the adding (`added`) or the removal of `filter` on `parent`; both
 * directions switch back to the scene current now. Called with the filter still on its source. */
void RecordFilterStep(StudioContext &studio, zoz_source_t *parent, zoz_source_t *filter, bool added)
{
	const char *sourceUuid = zoz_source_get_uuid(parent);
	// Two records are made of the same filter. The saved one is complete and can rebuild the
	// filter, the other holds just the two keys that RemoveFilterByName reads. The filter has to
	// exist with its name and settings at this point, which is why DeleteFilter calls this before
	// it removes anything.
	ZOZData saved = ZOZData::Adopt(zoz_save_source(filter));
	zoz_data_set_string(saved, "undo_uuid", sourceUuid);
	ZOZData byName = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(byName, "fname", zoz_source_get_name(filter));
	zoz_data_set_string(byName, "suuid", sourceUuid);

	/* The steps live on the studio's own undo stack, so the studio outlives them. */
	std::string sceneUuid = CurrentSceneUuid(studio);
	// The scene uuid is captured by value and the studio by address, with no reference to the
	// dialog, so the step can run when the window is long gone. The scene is switched first so
	// that the user sees where the change happens.
	auto removeStep = [main = &studio, sceneUuid](const std::string &data) {
		SwitchToScene(main, sceneUuid);
		RemoveFilterByName(data);
	};
	auto addStep = [main = &studio, sceneUuid](const std::string &data) {
		SwitchToScene(main, sceneUuid);
		ReAddFilter(data);
	};
	// The two steps are inverses, so one pair serves both cases. For an added filter undo removes
	// by name and redo loads the saved filter; for a removed filter the two steps and their data
	// change places.
	QString name = QString::fromUtf8(NameOf(filter));
	if (added)
		studio.UndoStack().add_action(QTStr("Undo.Add").arg(name), removeStep, addStep, JsonOf(byName),
					      JsonOf(saved), false);
	else
		studio.UndoStack().add_action(QTStr("Undo.Delete").arg(name), addStep, removeStep, JsonOf(saved),
					      JsonOf(byName), false);
}

QPushButton *ToolButton(QWidget *parent, const char *name, const char *icon, const char *cls, const char *accessible)
{
	auto *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setMaximumSize(22, 22);
	button->setFlat(true);
	// In a dialog, push buttons are auto-default unless told otherwise, and Enter would then press
	// one of these when it has the focus. With this off Enter stays with the Close button, which
	// the constructor makes the default.
	button->setAutoDefault(false);
	button->setIcon(QIcon(QString::fromLatin1(icon)));
	button->setProperty("class", QString::fromLatin1(cls));
	button->setAccessibleName(QTStr(accessible));
	return button;
}

QListWidget *FilterList(QWidget *parent, const char *name)
{
	// The constructor casts the lists to FocusList without a check in order to connect GotFocus,
	// so the object made here must stay a FocusList even though the return type says QListWidget.
	auto *list = new FocusList(parent);
	list->setObjectName(QString::fromLatin1(name));
	list->setContextMenuPolicy(Qt::CustomContextMenu);
	list->setDragEnabled(true);
	// Dragging reorders the rows inside one list. The list reports it through rowsMoved of its
	// model, and FiltersMoved then carries the new order over to the source.
	list->setDragDropMode(QAbstractItemView::InternalMove);
	list->setDefaultDropAction(Qt::TargetMoveAction);
	list->setSpacing(1);
	/* Names are edited only through the rename command, which puts the row widget back afterwards. */
	list->setEditTriggers(QAbstractItemView::NoEditTriggers);
	return list;
}

} // namespace

/* ---- construction ---- */

void ZOZBasicFilters::BuildForm()
{
	// Widgets and connections are all made by hand here. The slots are connected explicitly even
	// though object and slot names follow Qt's on_object_signal pattern, so a later call of
	// connectSlotsByName could connect matching slots a second time and run a command twice.
	setObjectName(QStringLiteral("ZOZBasicFilters"));
	resize(861, 726);
	/* On a laptop's screen the form's size is taller than the room there is. */
	KeepInsideScreen(this);
	setSizeGripEnabled(true);

	actionRemoveFilter = new QAction(QTStr("Remove"), this);
	actionRemoveFilter->setObjectName(QStringLiteral("actionRemoveFilter"));
	actionRemoveFilter->setIcon(QIcon(QStringLiteral(":/res/images/minus.svg")));
	actionRemoveFilter->setIconVisibleInMenu(false);
	actionMoveUp = new QAction(QTStr("Basic.MainMenu.Edit.Order.MoveUp"), this);
	actionMoveUp->setObjectName(QStringLiteral("actionMoveUp"));
	actionMoveUp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Up")));
	actionMoveUp->setIcon(QIcon(QStringLiteral(":/res/images/up.svg")));
	actionMoveDown = new QAction(QTStr("Basic.MainMenu.Edit.Order.MoveDown"), this);
	actionMoveDown->setObjectName(QStringLiteral("actionMoveDown"));
	actionMoveDown->setShortcut(QKeySequence(QStringLiteral("Ctrl+Down")));
	actionMoveDown->setIcon(QIcon(QStringLiteral(":/res/images/down.svg")));
	actionRenameFilter = new QAction(QTStr("Rename"), this);
	actionRenameFilter->setObjectName(QStringLiteral("actionRenameFilter"));

	auto *verticalLayout = new QVBoxLayout(this);
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	auto *horizontalLayout = new QHBoxLayout();
	horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
	horizontalLayout->setSizeConstraint(QLayout::SetMinimumSize);
	verticalLayout->addLayout(horizontalLayout);

	auto *verticalLayout_2 = new QVBoxLayout();
	verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
	// The stretch of 1 here stands against 10 for the right side. At the initial width of 861 the
	// share of the lists would be under 80 pixels, so it is the minimum of 255 set on their frames
	// that decides their width.
	horizontalLayout->addLayout(verticalLayout_2, 1);

	// Builds one of the two list panes and hands its frame, label and list back through the
	// reference parameters. Both panes get the same widgets, and the flag picks the names, the
	// title and the slots, so a change to the layout belongs here once.
	auto buildSide = [this](bool async, QFrame *&frame, QLabel *&label, QListWidget *&list) {
		frame = new QFrame(this);
		frame->setObjectName(async ? QStringLiteral("asyncWidget") : QStringLiteral("effectWidget"));
		frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
		frame->setMinimumSize(255, 0);
		auto *layout = new QVBoxLayout(frame);
		layout->setContentsMargins(0, 0, 0, 0);
		label = new QLabel(QTStr(async ? "Basic.Filters.AsyncFilters" : "Basic.Filters.EffectFilters"), frame);
		label->setObjectName(async ? QStringLiteral("asyncLabel") : QStringLiteral("label_2"));
		list = FilterList(frame, async ? "asyncFilters" : "effectFilters");
		auto *buttons = new QFrame(frame);
		buttons->setObjectName(async ? QStringLiteral("widget") : QStringLiteral("widget_2"));
		auto *buttonLayout = new QHBoxLayout(buttons);
		buttonLayout->setSpacing(4);
		buttonLayout->setContentsMargins(0, 0, 0, 0);
		const char *prefix = async ? "Async" : "Effect";
		// Puts the object names together from three parts: "move" and "FilterUp" with the prefix
		// "Async" give "moveAsyncFilterUp". The byte array is a temporary that lasts until the
		// ToolButton call ends, and ToolButton copies the text into a QString.
		auto name = [prefix](const char *head, const char *tail) { return QByteArray(head) + prefix + tail; };
		QPushButton *add = ToolButton(buttons, name("add", "Filter").constData(), ":/res/images/plus.svg",
					      "btn-tool icon-plus", "Add");
		QPushButton *remove = ToolButton(buttons, name("remove", "Filter").constData(),
						 ":/res/images/minus.svg", "btn-tool icon-trash", "Remove");
		QPushButton *up = ToolButton(buttons, name("move", "FilterUp").constData(), ":/res/images/up.svg",
					     "btn-tool icon-up", "MoveUp");
		QPushButton *down = ToolButton(buttons, name("move", "FilterDown").constData(), ":/res/images/down.svg",
					       "btn-tool icon-down", "MoveDown");
		buttonLayout->addWidget(add);
		buttonLayout->addWidget(remove);
		buttonLayout->addWidget(up);
		buttonLayout->addWidget(down);
		buttonLayout->addStretch(1);
		layout->addWidget(label);
		layout->addWidget(list);
		layout->addWidget(buttons);

		if (async) {
			connect(add, &QPushButton::clicked, this, &ZOZBasicFilters::on_addAsyncFilter_clicked);
			connect(remove, &QPushButton::clicked, this, &ZOZBasicFilters::on_removeAsyncFilter_clicked);
			connect(up, &QPushButton::clicked, this, &ZOZBasicFilters::on_moveAsyncFilterUp_clicked);
			connect(down, &QPushButton::clicked, this, &ZOZBasicFilters::on_moveAsyncFilterDown_clicked);
			connect(list, &QListWidget::currentRowChanged, this,
				&ZOZBasicFilters::on_asyncFilters_currentRowChanged);
			connect(list, &QListWidget::customContextMenuRequested, this,
				&ZOZBasicFilters::on_asyncFilters_customContextMenuRequested);
		} else {
			connect(add, &QPushButton::clicked, this, &ZOZBasicFilters::on_addEffectFilter_clicked);
			connect(remove, &QPushButton::clicked, this, &ZOZBasicFilters::on_removeEffectFilter_clicked);
			connect(up, &QPushButton::clicked, this, &ZOZBasicFilters::on_moveEffectFilterUp_clicked);
			connect(down, &QPushButton::clicked, this, &ZOZBasicFilters::on_moveEffectFilterDown_clicked);
			connect(list, &QListWidget::currentRowChanged, this,
				&ZOZBasicFilters::on_effectFilters_currentRowChanged);
			connect(list, &QListWidget::customContextMenuRequested, this,
				&ZOZBasicFilters::on_effectFilters_customContextMenuRequested);
		}
	};

	QLabel *effectLabel = nullptr;
	buildSide(true, asyncWidget, asyncLabel, asyncFilters);
	separatorLine = new QFrame(this);
	separatorLine->setObjectName(QStringLiteral("separatorLine"));
	separatorLine->setFrameShape(QFrame::HLine);
	separatorLine->setFrameShadow(QFrame::Sunken);
	buildSide(false, effectWidget, effectLabel, effectFilters);
	verticalLayout_2->addWidget(asyncWidget);
	verticalLayout_2->addWidget(separatorLine);
	verticalLayout_2->addWidget(effectWidget);

	auto *rightContainer = new QFrame(this);
	rightContainer->setObjectName(QStringLiteral("rightContainerLayout"));
	rightContainer->setFrameShape(QFrame::NoFrame);
	rightContainer->setMinimumSize(200, 0);
	horizontalLayout->addWidget(rightContainer, 10);
	auto *verticalLayout_6 = new QVBoxLayout(rightContainer);
	verticalLayout_6->setContentsMargins(0, 0, 0, 0);

	rightLayout = new QSplitter(Qt::Vertical, rightContainer);
	rightLayout->setObjectName(QStringLiteral("rightLayout"));
	rightLayout->setMinimumSize(0, 400);
	// Neither the preview nor the properties can be dragged down to nothing, so neither pane can
	// be lost by moving the splitter.
	rightLayout->setChildrenCollapsible(false);
	previewFrame = new QFrame(rightLayout);
	previewFrame->setObjectName(QStringLiteral("previewFrame"));
	previewFrame->setFrameShape(QFrame::NoFrame);
	previewFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
	auto *verticalLayout_7 = new QVBoxLayout(previewFrame);
	verticalLayout_7->setSpacing(0);
	verticalLayout_7->setContentsMargins(0, 0, 0, 0);
	preview = new ZOZQTDisplay(previewFrame);
	preview->setObjectName(QStringLiteral("preview"));
	preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	preview->setMinimumSize(0, 150);
	verticalLayout_7->addWidget(preview);
	propertiesFrame = new QFrame(rightLayout);
	propertiesFrame->setObjectName(QStringLiteral("propertiesFrame"));
	propertiesFrame->setFrameShape(QFrame::NoFrame);
	propertiesFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
	propertiesLayout = new QVBoxLayout(propertiesFrame);
	propertiesLayout->setObjectName(QStringLiteral("propertiesLayout"));
	propertiesLayout->setContentsMargins(0, 0, 0, 0);
	rightLayout->addWidget(previewFrame);
	rightLayout->addWidget(propertiesFrame);
	verticalLayout_6->addWidget(rightLayout);

	auto *horizontalLayout_2 = new QHBoxLayout();
	horizontalLayout_2->setSpacing(4);
	horizontalLayout_2->setSizeConstraint(QLayout::SetMaximumSize);
	buttonBox = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, rightContainer);
	buttonBox->setObjectName(QStringLiteral("buttonBox"));
	horizontalLayout_2->addWidget(buttonBox);
	verticalLayout_6->addLayout(horizontalLayout_2);

	connect(actionRemoveFilter, &QAction::triggered, this, &ZOZBasicFilters::on_actionRemoveFilter_triggered);
	connect(actionMoveUp, &QAction::triggered, this, &ZOZBasicFilters::on_actionMoveUp_triggered);
	connect(actionMoveDown, &QAction::triggered, this, &ZOZBasicFilters::on_actionMoveDown_triggered);
	connect(actionRenameFilter, &QAction::triggered, this, &ZOZBasicFilters::on_actionRenameFilter_triggered);
}

ZOZBasicFilters::ZOZBasicFilters(StudioContext &studio_, QWidget *parent, ZOZSource source_)
    : QDialog(parent), studio(studio_), source(std::move(source_))
{
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	// The callbacks may run on a thread other than the one of this window. With AutoConnection the
	// call is made directly on the window's own thread and is queued to it from another, so the
	// widgets are touched by their own thread alone. Slots are found by name here, so a renamed
	// slot fails at run time and not when compiling.
	sourceSignals[0] = std::make_unique<ZOZSignal>(
		handler, "filter_add",
		[](void *data, calldata_t *params) {
			// A queued call stores a copy of its arguments, so the wrapped filter travels with the
			// event instead of a bare pointer that might no longer be valid when the slot runs.
			ZOZSource filter(static_cast<zoz_source_t *>(calldata_ptr(params, "filter")));
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "AddFilter", Qt::AutoConnection,
						  Q_ARG(ZOZSource, filter), Q_ARG(bool, true));
		},
		this);
	sourceSignals[1] = std::make_unique<ZOZSignal>(
		handler, "filter_remove",
		[](void *data, calldata_t *params) {
			ZOZSource filter(static_cast<zoz_source_t *>(calldata_ptr(params, "filter")));
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "RemoveFilter",
						  Qt::AutoConnection, Q_ARG(ZOZSource, filter));
		},
		this);
	sourceSignals[2] = std::make_unique<ZOZSignal>(
		handler, "reorder_filters",
		[](void *data, calldata_t *) {
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "ReorderFilters",
						  Qt::AutoConnection);
		},
		this);
	// When the source itself is removed the window closes by the normal way, so closeEvent takes
	// the preview callback off and saves.
	sourceSignals[3] = std::make_unique<ZOZSignal>(
		handler, "remove",
		[](void *data, calldata_t *) {
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "close", Qt::AutoConnection);
		},
		this);
	sourceSignals[4] = std::make_unique<ZOZSignal>(
		handler, "rename",
		[](void *data, calldata_t *params) {
			QString title = QTStr("Basic.Filters.Title")
						.arg(QString::fromUtf8(calldata_string(params, "new_name")));
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "setWindowTitle",
						  Qt::AutoConnection, Q_ARG(QString, title));
		},
		this);

	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	BuildForm();

	setWindowTitle(QTStr("Basic.Filters.Title").arg(QString::fromUtf8(NameOf(source))));

	actionRemoveFilter->setShortcut(QKeySequence(QTStr("Del")));
	// The actions are added to the window so that their shortcuts work anywhere in it, while the
	// slots act just when one of the lists has the keyboard focus. F2 or Ctrl+Up pressed inside
	// the properties therefore changes no filter.
	addAction(actionRenameFilter);
	addAction(actionRemoveFilter);
	addAction(actionMoveUp);
	addAction(actionMoveDown);
	installEventFilter(CreateShortcutFilter());

	for (bool async : {true, false}) {
		QListWidget *list = ListOf(async);
		list->setItemDelegate(new VisibilityItemDelegate(list));
		// The delegate reports the end of editing for whichever row was edited, so the list is
		// bound into the call to tell FilterNameEdited where to look.
		connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
			[this, list](QWidget *editor) { FilterNameEdited(editor, list); });
		// Inserting or taking items does not emit rowsMoved, so the row changes made by
		// ReorderFilters do not come back as if the user had dragged something.
		connect(list->model(), &QAbstractItemModel::rowsMoved, this, &ZOZBasicFilters::FiltersMoved);
		/* A list that gains focus becomes the one Copy, Reset and dragging work on. */
		connect(static_cast<FocusList *>(list), &FocusList::GotFocus, this,
			async ? &ZOZBasicFilters::on_asyncFilters_GotFocus
			      : &ZOZBasicFilters::on_effectFilters_GotFocus);
	}

	QPushButton *close = buttonBox->button(QDialogButtonBox::Close);
	connect(close, &QPushButton::clicked, this, &QDialog::close);
	close->setDefault(true);
	connect(buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
		&ZOZBasicFilters::ResetFilters);

	// The panes follow from the flags. A source with video and audio but no async flag shows both
	// lists, the upper one titled as audio filters. With video alone just the effect list is left,
	// and with audio alone just the audio list. The separator disappears as soon as one pane is
	// hidden.
	uint32_t flags = zoz_source_get_output_flags(source);
	bool audio = (flags & ZOZ_SOURCE_AUDIO) != 0;
	bool audioOnly = (flags & ZOZ_SOURCE_VIDEO) == 0;
	bool async = (flags & ZOZ_SOURCE_ASYNC) != 0;
	if (!async && !audio) {
		asyncWidget->setVisible(false);
		separatorLine->setVisible(false);
	}
	if (audioOnly) {
		effectWidget->setVisible(false);
		separatorLine->setVisible(false);
		UpdatePropertiesPane(false);
	}
	if (audioOnly || (audio && !async))
		asyncLabel->setText(QTStr("Basic.Filters.AudioFilters"));
	// The pane starts hidden because no view exists yet. ReloadFilterLists at the end of the
	// constructor selects a first row if there is one, and showing that filter brings the pane
	// back.
	UpdatePropertiesPane(false);
	/* Until a list gains focus, the commands work on the first list shown. */
	asyncListFocused = async || audio;

	// This count has to be given back exactly once, which the destructor does. Closing the window
	// does not change it.
	zoz_source_inc_showing(source);

	if (!audioOnly) {
		rightLayout->setContentsMargins(0, 0, 0, 0);
		preview->show();
		enum zoz_source_type type = zoz_source_get_type(source);
		if (type == ZOZ_SOURCE_TYPE_INPUT || type == ZOZ_SOURCE_TYPE_SCENE) {
			// The display does not have to exist yet at this point, so the callback is attached
			// when the display reports that it was created. The same function and pointer must be
			// used to take it off again.
			connect(preview, &ZOZQTDisplay::DisplayCreated, this, [this](ZOZQTDisplay *display) {
				zoz_display_add_draw_callback(display->GetDisplay(), DrawFilterPreview, this);
			});
		}
	} else {
		rightLayout->setContentsMargins(0, previewlessTopMargin, 0, 0);
		preview->hide();
	}

	actionRenameFilter->setShortcut(QKeySequence(Qt::Key_F2));

	// Comes last because selecting the first row builds a properties view, which needs the lists,
	// the connections and the pane in place.
	ReloadFilterLists();
}

ZOZBasicFilters::~ZOZBasicFilters()
{
	// The render callback holds a bare pointer to this window, so it has to go before anything it
	// uses does. It was already taken off if the window was closed, but a window can also be
	// destroyed without a close event. No display exists if the preview was never shown.
	if (preview->GetDisplay())
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawFilterPreview, this);
	/* A burst still open must not leave the history paused for the rest of the program. */
	propertiesUpdatedSignal.reset();
	/* Views report their open bursts as they go, which needs this window whole: delete them now, not with the
	 * children. */
	for (QPointer<ZOZPropertiesView> &view : retiredViews) {
		if (view) {
			// The connection from destroyed to ResumeUndo is cut first, since one ResumeUndo after
			// all views are gone is enough. The view's own callbacks are not signal connections
			// and still reach this window during the delete.
			disconnect(view, nullptr, this, nullptr);
			delete view.data();
		}
	}
	delete propertiesView;
	propertiesView = nullptr;
	// Runs after the last view is deleted, since a view reporting its last edits may have paused
	// the stack once more.
	ResumeUndo();

	zoz_source_dec_showing(source);
	ClearListWidgetItems(asyncFilters);
	ClearListWidgetItems(effectFilters);
	for (auto &signal : sourceSignals)
		signal.reset();
}

void ZOZBasicFilters::closeEvent(QCloseEvent *event)
{
	// The base class may refuse the close. The window then stays open, and its preview has to go
	// on drawing, so nothing is taken down before the event is known to be accepted.
	QDialog::closeEvent(event);
	if (!event->isAccepted())
		return;
	if (preview->GetDisplay())
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawFilterPreview, this);
	studio.SaveProjectChanges();
}

/* ---- following the source ---- */

ZOZSource ZOZBasicFilters::FilterAt(int row, bool async) const
{
	QListWidget *list = ListOf(async);
	// A list without a selection has the current row -1, so callers pass currentRow() straight in
	// and get an empty source to test for.
	if (row < 0 || row >= list->count())
		return ZOZSource();
	return list->item(row)->data(Qt::UserRole).value<ZOZSource>();
}

void ZOZBasicFilters::ReloadFilterLists()
{
	if (!source)
		return;
	// The lists are emptied first, so a reload does not leave a filter in them twice.
	ClearListWidgetItems(effectFilters);
	ClearListWidgetItems(asyncFilters);

	zoz_source_enum_filters(
		source,
		[](zoz_source_t *, zoz_source_t *filter, void *param) {
			// Rows are appended in the order the source enumerates its filters. The focus flag is
			// false so that the selection does not run along with each row and build a properties
			// view for every filter on the way.
			static_cast<ZOZBasicFilters *>(param)->AddFilter(ZOZSource(filter), false);
		},
		this);

	// There is one properties pane for both lists, so at most one row is made current here, with
	// the async list going first. The change of the current row is what makes the pane show the
	// filter.
	if (asyncFilters->count() > 0)
		asyncFilters->setCurrentRow(0);
	else if (effectFilters->count() > 0)
		effectFilters->setCurrentRow(0);

	studio.SaveProjectChanges();
}

void ZOZBasicFilters::AddFilter(ZOZSource filter, bool focus)
{
	if (!filter)
		return;
	QListWidget *list = ListOf(IsAsyncFilter(filter));
	auto *item = new QListWidgetItem();
	item->setFlags(item->flags() | Qt::ItemIsEditable);
	// The filter itself is stored in the row, and FilterAt, RemoveFilter and the reordering
	// identify rows by it and not by name, so a rename does not break the link.
	item->setData(Qt::UserRole, QVariant::fromValue(filter));
	list->insertItem(list->count(), item);
	if (focus)
		list->setCurrentItem(item);
	// The name and controls of a row come from this widget, and the item's own text stays empty.
	// An item text left in place would be drawn underneath the widget.
	list->setItemWidget(item, new VisibilityItemWidget(filter));
}

void ZOZBasicFilters::RemoveFilter(ZOZSource filter)
{
	if (!filter)
		return;
	QListWidget *list = ListOf(IsAsyncFilter(filter));
	for (int row = 0; row < list->count(); row++) {
		QListWidgetItem *item = list->item(row);
		// Matching is by source identity. A filter without a row, for instance one whose row is
		// already gone, passes through the loop with no change.
		if (item->data(Qt::UserRole).value<ZOZSource>() != filter)
			continue;
		if (QWidget *widget = list->itemWidget(item)) {
			list->removeItemWidget(item);
			delete widget;
		}
		// takeItem gives the item to the caller, so it is deleted here. The loop must stop
		// afterwards because the row numbers have shifted.
		delete list->takeItem(row);
		break;
	}

	const char *filterName = zoz_source_get_name(filter);
	const char *sourceName = zoz_source_get_name(source);
	if (filterName && sourceName) {
		blog(LOG_INFO, "User removed filter '%s' (%s) from source '%s'", filterName, zoz_source_get_id(filter),
		     sourceName);
		studio.SaveProjectChanges();
	}
}

/* Moves the row of `filter` in `list` to `index`, keeping it current when it was. */
static void MoveFilterRow(QListWidget *list, zoz_source_t *filter, int index)
{
	for (int i = 0; i < list->count(); i++) {
		QListWidgetItem *item = list->item(i);
		if (item->data(Qt::UserRole).value<ZOZSource>().Get() != filter)
			continue;
		// Rows already in place are left alone, widget included. After a drag the list has the new
		// order before the source does, so the reorder signal that follows finds nothing to do.
		if (i == index)
			return;
		int current = list->currentRow();
		if (QWidget *widget = list->itemWidget(item)) {
			list->removeItemWidget(item);
			delete widget;
		}
		{
			// Taking out the current row would make another one current for a moment, and the
			// properties view would be torn down and built for the wrong filter. Blocking the
			// list's signals hides that state; the model still tells the view about the change.
			QSignalBlocker block(list);
			list->takeItem(i);
			list->insertItem(index, item);
		}
		// A row widget does not survive its item being taken out of the list, so a new one is made
		// once the item is back.
		list->setItemWidget(item, new VisibilityItemWidget(filter));
		// By now the signals are on again. If this reports a new current row, ShowFilterProperties
		// sees the filter it already shows and keeps the view.
		if (i == current)
			list->setCurrentRow(index);
		return;
	}
}

void ZOZBasicFilters::ReorderFilters()
{
	// The source has one chain, the window two lists, so each list is counted separately. For a
	// chain of async A, effect X, async B, the counters give A row 0 and B row 1 in the async list
	// and X row 0 in the effect list. Walking from the start means the rows above each index are
	// already settled.
	struct Walk {
		ZOZBasicFilters *dialog;
		int asyncIndex = 0;
		int effectIndex = 0;
	} walk{this};
	zoz_source_enum_filters(
		source,
		[](zoz_source_t *, zoz_source_t *filter, void *param) {
			auto *walk = static_cast<Walk *>(param);
			bool async = IsAsyncFilter(filter);
			int index = async ? walk->asyncIndex++ : walk->effectIndex++;
			MoveFilterRow(walk->dialog->ListOf(async), filter, index);
		},
		&walk);
}

/* ---- properties of the selected filter ---- */

void ZOZBasicFilters::UpdatePropertiesPane(bool show)
{
	bool video = (zoz_source_get_output_flags(source) & ZOZ_SOURCE_VIDEO) != 0;
	// The handle can be dragged just when there is a preview above and properties below; otherwise
	// there is nothing to divide.
	for (int i = 0; i < rightLayout->count(); i++)
		if (QSplitterHandle *handle = rightLayout->handle(i))
			handle->setEnabled(show && video);
	propertiesFrame->setVisible(show);
}

void ZOZBasicFilters::UpdatePropertiesPane()
{
	UpdatePropertiesPane(asyncFilters->count() + effectFilters->count() > 0);
}

void ZOZBasicFilters::DropView()
{
	if (!propertiesView)
		return;
	// The signal goes first, so no new reload is requested for a view on its way out. Clearing the
	// shown filter along with it keeps ShowFilterProperties from taking the old view for a match.
	propertiesUpdatedSignal.reset();
	shownFilter.reset();
	propertiesFrame->setVisible(false);
	propertiesView->hide();
	/* The view's open bursts report when it is deleted; afterwards nothing may keep the history paused. */
	ZOZPropertiesView *old = propertiesView;
	// The member is cleared at once although the object lives on until the event loop deletes it,
	// so a queued ReloadView finds no view instead of the outgoing one.
	propertiesView = nullptr;
	connect(old, &QObject::destroyed, this, &ZOZBasicFilters::ResumeUndo);
	std::erase_if(retiredViews, [](const QPointer<ZOZPropertiesView> &view) { return view.isNull(); });
	// The window remembers views waiting for deletion, since they still call back into it and its
	// destructor must delete them before it goes. The pointers become null by themselves when a
	// view dies, and the line above sweeps those out.
	retiredViews.emplace_back(old);
	old->deleteLater();
}

void ZOZBasicFilters::ShowFilterProperties(int row, bool async)
{
	ZOZSource filter = FilterAt(row, async);

	// Both a changed row and a list gaining focus lead here, often for the same filter. Keeping
	// the view then preserves its state and any open burst of edits. If the shown filter is gone,
	// the strong reference is empty and does not match.
	if (filter && propertiesView && ZOZGetStrongRef(shownFilter) == filter)
		return;

	DropView();
	if (!filter)
		return;

	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(filter));
	// The first callback fetches the properties, the second closes a burst of edits as one undo
	// step, and the third applies a change within the burst. The last two capture this window, so
	// the view must not outlive it.
	propertiesView = new ZOZPropertiesView(
		settings, filter.Get(),
		[](void *obj) { return zoz_source_properties(static_cast<zoz_source_t *>(obj)); },
		[this](void *obj, zoz_data_t *oldSettings, zoz_data_t *newSettings) {
			FilterChangeUndoRedo(static_cast<zoz_source_t *>(obj), oldSettings, newSettings);
		},
		[this](void *obj, zoz_data_t *current) {
			FilterChangeWithoutUndo(static_cast<zoz_source_t *>(obj), current);
		});
	// A weak reference is enough to recognise the filter later and does not by itself keep a
	// removed filter alive.
	shownFilter = ZOZGetWeakRef(filter);
	propertiesUpdatedSignal = std::make_unique<ZOZSignal>(
		zoz_source_get_signal_handler(filter), "update_properties",
		[](void *data, calldata_t *) {
			QMetaObject::invokeMethod(static_cast<ZOZBasicFilters *>(data), "ReloadView",
						  Qt::AutoConnection);
		},
		this);
	propertiesView->setMinimumHeight(150);
	UpdatePropertiesPane();
	propertiesLayout->addWidget(propertiesView);
	propertiesView->show();
}

void ZOZBasicFilters::ReloadView()
{
	// The request may have been queued before the view was dropped, so there may be nothing left
	// to reload when it arrives.
	if (propertiesView)
		propertiesView->ReloadProperties();
}

void ZOZBasicFilters::PauseUndo()
{
	// The flag makes the calls to the stack balance. Ten edits in one burst call this ten times
	// but disable the stack once, and one ResumeUndo enables it again.
	if (undoPaused)
		return;
	studio.UndoStack().disable();
	undoPaused = true;
}

void ZOZBasicFilters::ResumeUndo()
{
	// Several paths end a pause: a finished burst, a destroyed view and the destructor. The first
	// one to arrive enables the stack, and the others return here without enabling it twice.
	if (!undoPaused)
		return;
	undoPaused = false;
	studio.UndoStack().enable();
}

void ZOZBasicFilters::FilterChangeUndoRedo(zoz_source_t *filter, zoz_data_t *oldSettings, zoz_data_t *newSettings)
{
	const char *uuid = zoz_source_get_uuid(filter);
	zoz_source_t *parent = zoz_filter_get_parent(filter);
	const char *parentUuid = parent ? zoz_source_get_uuid(parent) : "";
	// Both sides of the step have the same form and go to the same function; just the settings
	// differ. The borrowed uuid pointers are used within this call, and the result is independent
	// text.
	auto record = [uuid, parentUuid](zoz_data_t *settings) {
		ZOZData data = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(data, "suuid", parentUuid);
		zoz_data_set_string(data, "uuid", uuid);
		zoz_data_set_string(data, "settings", JsonOf(settings).c_str());
		return JsonOf(data);
	};
	// Both states are turned into text before the filter is updated below, so that the update
	// cannot alter the old settings before they are recorded.
	std::string undoData = record(oldSettings);
	std::string redoData = record(newSettings);

	// The stack may have been paused by the earlier edits of this burst, so it is enabled before
	// the step that stands for the whole burst is added.
	ResumeUndo();
	studio.UndoStack().add_action(QTStr("Undo.Filters").arg(QString::fromUtf8(NameOf(filter))), ApplyFilterSettings,
				      ApplyFilterSettings, undoData, redoData, false);
	zoz_source_update(filter, newSettings);
}

void ZOZBasicFilters::FilterChangeWithoutUndo(zoz_source_t *filter, zoz_data_t *settings)
{
	/* The edits of one burst become one step when it closes, not one step each. */
	PauseUndo();
	zoz_source_update(filter, settings);
}

void ZOZBasicFilters::DrawFilterPreview(void *data, uint32_t cx, uint32_t cy)
{
	// The pointer is the one registered with the display, and this may run until the callback is
	// removed. Hence the removal both on closing and in the destructor.
	auto *dialog = static_cast<ZOZBasicFilters *>(data);
	RenderSourcePreview(dialog->source, cx, cy, true);
}

/* ---- list slots ---- */

void ZOZBasicFilters::on_asyncFilters_currentRowChanged(int row)
{
	ShowFilterProperties(row, true);
}

void ZOZBasicFilters::on_effectFilters_currentRowChanged(int row)
{
	ShowFilterProperties(row, false);
}

void ZOZBasicFilters::on_asyncFilters_GotFocus()
{
	ShowFilterProperties(asyncFilters->currentRow(), true);
	// The flag remembers the last list used even when the focus moves on to a button or the
	// properties, which is what Copy and Reset go by.
	asyncListFocused = true;
}

void ZOZBasicFilters::on_effectFilters_GotFocus()
{
	ShowFilterProperties(effectFilters->currentRow(), false);
	asyncListFocused = false;
}

void ZOZBasicFilters::on_asyncFilters_customContextMenuRequested(const QPoint &pos)
{
	ShowFilterContextMenu(pos, true);
}

void ZOZBasicFilters::on_effectFilters_customContextMenuRequested(const QPoint &pos)
{
	ShowFilterContextMenu(pos, false);
}

/* ---- adding ---- */

void ZOZBasicFilters::on_addAsyncFilter_clicked()
{
	// Giving the list the focus also makes it the one that later commands work on.
	asyncFilters->setFocus();
	// No menu is returned when no filter type fits the source, and nothing opens then. The menu
	// has this window as its parent, but the smart pointer deletes it after use, so menus do not
	// pile up while the window is open.
	std::unique_ptr<QMenu> menu(BuildAddFilterMenu(true));
	if (menu)
		menu->exec(QCursor::pos());
}

void ZOZBasicFilters::on_addEffectFilter_clicked()
{
	effectFilters->setFocus();
	std::unique_ptr<QMenu> menu(BuildAddFilterMenu(false));
	if (menu)
		menu->exec(QCursor::pos());
}

/* Whether a filter type with `typeFlags` suits the async list of a source with `sourceFlags`. */
static bool FitsAsyncList(uint32_t sourceFlags, uint32_t typeFlags)
{
	bool sourceVideo = sourceFlags & ZOZ_SOURCE_VIDEO;
	bool sourceAudio = sourceFlags & ZOZ_SOURCE_AUDIO;
	bool sourceAsync = sourceFlags & ZOZ_SOURCE_ASYNC;
	bool typeVideo = typeFlags & ZOZ_SOURCE_VIDEO;
	bool typeAudio = typeFlags & ZOZ_SOURCE_AUDIO;
	bool typeAsync = typeFlags & ZOZ_SOURCE_ASYNC;
	// A type must not need video or audio the source lacks, and must itself handle audio or async
	// data. On a source with video and audio but no async flag, an audio filter passes, while an
	// async video filter fails on the fourth condition. On an async source without audio the async
	// video filter passes and the audio filter fails. A plain video effect fails the last
	// condition and belongs to the other list.
	return (sourceVideo || !typeVideo) && (sourceAudio || sourceAsync) && (!typeAudio || sourceAudio) &&
	       (sourceAsync || typeAudio) && (typeAudio || typeAsync);
}

QMenu *ZOZBasicFilters::BuildAddFilterMenu(bool async)
{
	uint32_t sourceFlags = zoz_source_get_output_flags(source);

	struct Entry {
		std::string id;
		std::string name;
	};
	std::vector<Entry> entries;
	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_filter_types(i, &id); i++) {
		// Types marked deprecated or disabled are not offered for new filters. Filters of such
		// types already on the source are still listed, because the lists come from the source and
		// not from this menu.
		if (!id || (zoz_get_source_output_flags(id) & (ZOZ_SOURCE_DEPRECATED | ZOZ_SOURCE_CAP_DISABLED)))
			continue;
		const char *name = zoz_source_get_display_name(id);
		entries.push_back({id, name ? name : id});
	}
	// The names are compared byte by byte, so capitals sort before small letters; types with equal
	// names stay in the order of the enumeration.
	std::stable_sort(entries.begin(), entries.end(),
			 [](const Entry &a, const Entry &b) { return a.name < b.name; });

	auto *menu = new QMenu(QTStr("Add"), this);
	for (const Entry &entry : entries) {
		uint32_t typeFlags = zoz_get_source_output_flags(entry.id.c_str());
		bool fits = async ? FitsAsyncList(sourceFlags, typeFlags)
				  : (typeFlags & (ZOZ_SOURCE_AUDIO | ZOZ_SOURCE_ASYNC)) == 0;
		if (!fits)
			continue;
		QAction *action = menu->addAction(QString::fromStdString(entry.name));
		action->setData(QString::fromStdString(entry.id));
		// The type id is copied into the action, as the entries are gone when this function
		// returns and the menu is used after that.
		connect(action, &QAction::triggered, this,
			[this, typeId = entry.id]() { AddNewFilter(typeId.c_str()); });
	}
	if (menu->actions().isEmpty()) {
		// An empty menu is deleted here and reported as null, which the callers use to open no
		// menu or leave out the submenu.
		delete menu;
		return nullptr;
	}
	return menu;
}

void ZOZBasicFilters::AddNewFilter(const char *typeId)
{
	if (!typeId || !*typeId)
		return;

	for (;;) {
		const char *display = zoz_source_get_display_name(typeId);
		// The proposal is worked out anew in each round, so after a refused name the dialog starts
		// again from a free one. Cancelling the name dialog is the way out of the loop without a
		// filter.
		std::string name = FreeFilterName(source, display ? display : typeId);

		if (!NameDialog::RequestName(this, QTStr("Basic.Filters.AddFilter.Title"),
					     QTStr("Basic.Filters.AddFilter.Text"), name, QString::fromStdString(name)))
			return;

		if (name.empty()) {
			ZOZMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
			continue;
		}
		if (HasFilterNamed(source, name)) {
			ZOZMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
			continue;
		}

		ZOZSource filter = ZOZSource::Adopt(zoz_source_create(typeId, name.c_str(), nullptr, nullptr));
		if (!filter) {
			blog(LOG_WARNING, "Creating filter '%s' failed!", typeId);
			return;
		}
		blog(LOG_INFO, "User added filter '%s' (%s) to source '%s'", name.c_str(), typeId, NameOf(source));
		// No row is made here. The filter_add signal of the source leads to AddFilter, which also
		// selects the new row. The step is recorded after this call, when the filter is on its
		// source.
		zoz_source_filter_add(source, filter);
		RecordFilterStep(studio, source, filter, true);
		return;
	}
}

/* ---- removing ---- */

/* Asks whether `filter` may be removed; true only for Yes. */
static bool ConfirmFilterRemoval(QWidget *parent, zoz_source_t *filter)
{
	QMessageBox box(parent);
	box.setText(QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(NameOf(filter))));
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.setIcon(QMessageBox::Question);
	box.setWindowTitle(QTStr("ConfirmRemove.Title"));
	// Closing the box in another way than by a button leaves a clicked button other than Yes, so
	// the filter is kept.
	box.exec();
	return box.clickedButton() == yes;
}

void ZOZBasicFilters::RemoveSelected(bool async)
{
	// Without a selected row the filter is empty and the question is not asked.
	ZOZSource filter = FilterAt(ListOf(async)->currentRow(), async);
	if (filter && ConfirmFilterRemoval(this, filter))
		DeleteFilter(filter);
}

void ZOZBasicFilters::DeleteFilter(ZOZSource filter)
{
	if (!filter)
		return;
	// Recording comes first because the step saves the filter's settings and name while it is
	// still on the source. The row disappears through the filter_remove signal, not here.
	RecordFilterStep(studio, source, filter, false);
	zoz_source_filter_remove(source, filter);
}

void ZOZBasicFilters::on_removeAsyncFilter_clicked()
{
	RemoveSelected(true);
}

void ZOZBasicFilters::on_removeEffectFilter_clicked()
{
	RemoveSelected(false);
}

/* ---- moving ---- */

void ZOZBasicFilters::MoveSelected(bool async, bool up)
{
	ZOZSource filter = FilterAt(ListOf(async)->currentRow(), async);
	if (!filter)
		return;
	/* The lists show the chain first-applied at the top, so "up" is towards the start of the chain. The engine's
	 * order movements count upwards from the start (the stacking order of scene items), which would move the row
	 * the other way on screen. */
	zoz_source_filter_set_order(source, filter, up ? ZOZ_ORDER_MOVE_DOWN : ZOZ_ORDER_MOVE_UP);
}

void ZOZBasicFilters::on_moveAsyncFilterUp_clicked()
{
	MoveSelected(true, true);
}

void ZOZBasicFilters::on_moveAsyncFilterDown_clicked()
{
	MoveSelected(true, false);
}

void ZOZBasicFilters::on_moveEffectFilterUp_clicked()
{
	MoveSelected(false, true);
}

void ZOZBasicFilters::on_moveEffectFilterDown_clicked()
{
	MoveSelected(false, false);
}

void ZOZBasicFilters::FiltersMoved(const QModelIndex &, int srcIdxStart, int, const QModelIndex &, int)
{
	// The arguments used here do not tell which list was changed, so the list that last gained
	// focus is taken, which is the one the drag started in.
	QListWidget *list = ListOf(asyncListFocused);
	int current = list->currentRow();
	int neighbour;
	// The dragged row is current at its new place, and the row it has just passed tells where it
	// belongs in the chain. Take the chain A, X, B, C with X an effect. Dragging A to the end of
	// the async list gives B, C, A: start 0 is below current 2, so the neighbour is row 1, which
	// is C. C has chain index 3, and A is given that index. Upwards, the neighbour is the row
	// after.
	if (srcIdxStart < current)
		neighbour = current - 1;
	else if (srcIdxStart > current)
		neighbour = current + 1;
	else
		return;
	// The inner maximum keeps the upper bound from dropping below 0 for an empty list, since
	// std::clamp requires bounds in order.
	neighbour = std::clamp(neighbour, 0, std::max(list->count() - 1, 0));

	ZOZSource moved = FilterAt(current, asyncListFocused);
	ZOZSource other = FilterAt(neighbour, asyncListFocused);
	if (!moved || !other)
		return;
	// Row numbers count one list while the source counts the whole chain, so the neighbour is
	// translated into its chain index. A negative result means it is not on the chain, and the
	// conversion to an unsigned index must not happen then.
	int index = zoz_source_filter_get_index(source, other);
	if (index >= 0)
		zoz_source_filter_set_index(source, moved, (size_t)index);
}

/* ---- keyboard actions ---- */

/* Runs `action` with whether the async list has the keyboard focus, when either list has it. */
template <typename Action> static void OnFocusedList(QListWidget *async, QListWidget *effect, Action &&action)
{
	// If the focus is elsewhere, in the properties or in the open name editor for example, neither
	// branch runs and the shortcut has no effect.
	if (async->hasFocus())
		action(true);
	else if (effect->hasFocus())
		action(false);
}

void ZOZBasicFilters::on_actionRemoveFilter_triggered()
{
	OnFocusedList(asyncFilters, effectFilters, [this](bool async) { RemoveSelected(async); });
}

void ZOZBasicFilters::on_actionMoveUp_triggered()
{
	OnFocusedList(asyncFilters, effectFilters, [this](bool async) { MoveSelected(async, true); });
}

void ZOZBasicFilters::on_actionMoveDown_triggered()
{
	OnFocusedList(asyncFilters, effectFilters, [this](bool async) { MoveSelected(async, false); });
}

void ZOZBasicFilters::on_actionRenameFilter_triggered()
{
	OnFocusedList(asyncFilters, effectFilters,
		      [this](bool async) { BeginFilterRename(ListOf(async)->currentItem(), async); });
}

/* ---- renaming ---- */

void ZOZBasicFilters::RenameAsyncFilter()
{
	BeginFilterRename(asyncFilters->currentItem(), true);
}

void ZOZBasicFilters::RenameEffectFilter()
{
	BeginFilterRename(effectFilters->currentItem(), false);
}

void ZOZBasicFilters::BeginFilterRename(QListWidgetItem *item, bool async)
{
	if (renameInProgress || !item)
		return;
	QListWidget *list = ListOf(async);
	ZOZSource filter = item->data(Qt::UserRole).value<ZOZSource>();
	Qt::ItemFlags flags = item->flags();
	// The item text is normally empty because the row widget shows the name, so the editor would
	// open blank without this. The widget is then taken away so that it does not cover the editor.
	item->setText(QString::fromUtf8(NameOf(filter)));
	item->setFlags(flags | Qt::ItemIsEditable);
	if (QWidget *widget = list->itemWidget(item)) {
		list->removeItemWidget(item);
		widget->deleteLater();
	}
	// The list has its edit triggers switched off, which stops editing by mouse or key but not
	// this direct call. The item must be editable at this moment, hence the flags set before and
	// put back after.
	list->editItem(item);
	item->setFlags(flags);
	renameInProgress = true;
}

void ZOZBasicFilters::FilterNameEdited(QWidget *editor, QListWidget *list)
{
	// The signal carries the editor but no item, so the current row is taken to be the one edited.
	// The guard below also drops reports of a closed editor when no rename was started.
	QListWidgetItem *item = list->currentItem();
	auto *edit = qobject_cast<QLineEdit *>(editor);
	if (!item || !renameInProgress) {
		renameInProgress = false;
		return;
	}
	ZOZSource filter = item->data(Qt::UserRole).value<ZOZSource>();
	if (!filter || !edit) {
		renameInProgress = false;
		return;
	}

	// Spaces at both ends are cut off before any comparison, so " Blur " typed for "Blur" counts
	// as unchanged and records no step.
	std::string name = edit->text().trimmed().toStdString();
	std::string previous = NameOf(filter);
	ZOZSource sameName = ZOZSource::Adopt(zoz_source_get_filter_by_name(source, name.c_str()));

	if (name == previous) {
		item->setText(QString::fromStdString(previous));
	} else if (sameName && sameName != filter) {
		item->setText(QString::fromStdString(previous));
		ZOZMessageBox::information(window(), QTStr("NameExists.Title"), QTStr("NameExists.Text"));
	} else if (name.empty()) {
		item->setText(QString::fromStdString(previous));
		ZOZMessageBox::information(window(), QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
	} else {
		blog(LOG_INFO, "User renamed filter '%s' on source '%s' to '%s'", previous.c_str(), NameOf(source),
		     name.c_str());
		zoz_source_set_name(filter, name.c_str());

		std::string sceneUuid = CurrentSceneUuid(studio);
		// The filter is found by uuid because its name is exactly what changes. Undo and redo
		// carry the same uuid as data and differ in the name captured with each. The previous name
		// was copied before the rename, so it is still the old one here.
		auto rename = [main = &studio, sceneUuid](const std::string &uuid, const std::string &to) {
			SwitchToScene(main, sceneUuid);
			ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(uuid.c_str()));
			if (target)
				zoz_source_set_name(target, to.c_str());
		};
		std::string uuid = zoz_source_get_uuid(filter);
		studio.UndoStack().add_action(
			QTStr("Undo.Rename").arg(QString::fromStdString(name)),
			[rename, previous](const std::string &data) { rename(data, previous); },
			[rename, name](const std::string &data) { rename(data, name); }, uuid, uuid, false);
	}

	// All outcomes meet here, renamed or refused: the item text is emptied again and a fresh row
	// widget takes its place. The flag is cleared last, so no second rename can begin while one of
	// the message boxes above is open.
	item->setText(QString());
	list->setItemWidget(item, new VisibilityItemWidget(filter));
	renameInProgress = false;
}

/* ---- context menu ---- */

void ZOZBasicFilters::ShowFilterContextMenu(const QPoint &pos, bool async)
{
	QListWidget *list = ListOf(async);
	QListWidgetItem *item = list->itemAt(pos);

	QMenu popup(window());
	// A submenu added this way is not owned by the popup, so it is held here and lives until the
	// popup has been closed.
	std::unique_ptr<QMenu> addMenu(BuildAddFilterMenu(async));
	if (addMenu)
		popup.addMenu(addMenu.get());

	// A click on the empty part of the list finds no item, and the menu is then limited to adding
	// and pasting.
	if (item) {
		popup.addSeparator();
		popup.addAction(QTStr("Duplicate"), this, [this, list]() { DuplicateFilter(list->currentItem()); });
		popup.addSeparator();
		popup.addAction(actionRenameFilter);
		popup.addAction(actionRemoveFilter);
		popup.addSeparator();
		QAction *copy = popup.addAction(QTStr("Copy"), this, &ZOZBasicFilters::CopyFilter);
		copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
	}
	QAction *paste = popup.addAction(QTStr("Paste"), this, &ZOZBasicFilters::PasteFilter);
	paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
	paste->setEnabled(studio.HasCopiedFilter());

	popup.exec(QCursor::pos());
}

/* ---- copy, paste, duplicate, reset ---- */

void ZOZBasicFilters::CopyFilter()
{
	// The remembered list is used instead of the keyboard focus, because an open menu may have
	// taken the focus from the list. With no row selected an empty filter is handed over.
	ZOZSource filter = FilterAt(ListOf(asyncListFocused)->currentRow(), asyncListFocused);
	studio.SetCopiedFilter(filter);
}

void ZOZBasicFilters::PasteFilter()
{
	ZOZSource filter = studio.CopiedFilter();
	if (!filter)
		return;

	// The undo step for a paste is built from the whole filter chain as it was just before and
	// just after. The two snapshots must enclose the copy and nothing else, or other changes would
	// become part of the step.
	ZOZDataArray before = ZOZDataArray::Adopt(zoz_source_backup_filters(source));
	zoz_source_copy_single_filter(source, filter);
	ZOZDataArray after = ZOZDataArray::Adopt(zoz_source_backup_filters(source));

	QString name = QTStr("Undo.Filters.Paste.Single")
			       .arg(QString::fromUtf8(NameOf(filter)), QString::fromUtf8(NameOf(source)));
	studio.RecordFilterPaste(name, source, before, after);
}

void ZOZBasicFilters::DuplicateFilter(QListWidgetItem *item)
{
	if (!item)
		return;
	ZOZSource filter = item->data(Qt::UserRole).value<ZOZSource>();
	if (!filter)
		return;

	for (;;) {
		// The name is set afresh in each round, so an earlier refused entry is forgotten. The
		// original is normally on this source, so for "Blur" the search passes over the taken name
		// and proposes "Blur 2" if that is free.
		std::string name = NameOf(filter);
		std::string proposal = FreeFilterName(source, name);
		if (!NameDialog::RequestName(this, QTStr("Basic.Filters.AddFilter.Title"),
					     QTStr("Basic.Filters.AddFilter.Text"), name,
					     QString::fromStdString(proposal)))
			return;
		if (name.empty()) {
			ZOZMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
			continue;
		}
		if (HasFilterNamed(source, name)) {
			ZOZMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
			continue;
		}

		bool enabled = zoz_source_enabled(filter);
		ZOZSource copy = ZOZSource::Adopt(zoz_source_duplicate(filter, name.c_str(), false));
		if (!copy)
			return;
		blog(LOG_INFO, "User duplicated filter '%s' (%s) from '%s' to source '%s'", name.c_str(),
		     zoz_source_get_id(copy), name.c_str(), NameOf(source));
		// The copy gets the enabled state of the original before it joins the source, so a
		// switched-off filter does not take effect for a moment when duplicated.
		zoz_source_set_enabled(copy, enabled);
		zoz_source_filter_add(source, copy);
		return;
	}
}

void ZOZBasicFilters::ResetFilters()
{
	// A click on the reset button may move the focus there, so the list is taken from the
	// remembered flag and not from the present focus.
	ZOZSource filter = FilterAt(ListOf(asyncListFocused)->currentRow(), asyncListFocused);
	if (!filter)
		return;

	QMessageBox::StandardButton answer =
		ZOZMessageBox::question(this, QTStr("ConfirmReset.Title"), QTStr("ConfirmReset.Text"),
					QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer != QMessageBox::Yes)
		return;

	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(filter));
	ZOZData empty = ZOZData::Adopt(zoz_data_create());
	// The old settings become the undo side and an empty set the redo side. This has to come
	// before the clearing below: the call turns the old settings into text, and clearing first
	// would leave undo with nothing to restore.
	FilterChangeUndoRedo(filter, settings, empty);
	zoz_data_clear(settings);

	if (!propertiesView)
		return;
	if (!propertiesView->UpdatesDeferred())
		zoz_source_update(filter, nullptr);
	// The view was built from the settings as they were, so it is reloaded once they have been
	// cleared.
	propertiesView->ReloadProperties();
}
