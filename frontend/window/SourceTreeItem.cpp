/*
 * Builds one row of the sources list and keeps it in step with its scene item. Engine signals from
 * the scene or group holding the item arrive in static handlers, which compare the signalled item
 * with the atomic `signalItem` and pass the work to slots of the row or its tree. Clicks go the
 * other way, from the boxes to the engine, and visibility changes and renames also leave undo
 * entries that find their target again by uuid. A rename swaps the name label for a line edit,
 * whose key and focus events queue ExitEditMode; that puts the label back, applies the name and
 * settles a pending group entry.
 */
#include "SourceTree.hpp"
#include "ZOZBasic.hpp"

#include "components/ZOZSourceLabel.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"

#include <callback/calldata.h>
#include <util/base.h>

#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpacerItem>
#include <QStyleOption>

SourceTreeSignal::SourceTreeSignal(zoz_source_t *owner_, const char *signal_, signal_callback_t callback_, void *param_)
    : owner(owner_), signal(signal_), callback(callback_), param(param_)
{
	// The `signal` text is kept as a bare pointer and used again on disconnect, so it must outlive
	// this object; UpdateRowKind passes string literals.
	signal_handler_connect(zoz_source_get_signal_handler(owner), signal, callback, param);
}

SourceTreeSignal::~SourceTreeSignal()
{
	// Repeats the exact values of the connect call so the same connection is found. The `owner`
	// member is released only after this body, so the signal handler still exists here.
	signal_handler_disconnect(zoz_source_get_signal_handler(owner), signal, callback, param);
}

/* The source of the scene that holds `item`: the scene's own, or for a group member the group's (borrowed). */
static zoz_source_t *HoldingSceneSource(zoz_sceneitem_t *item)
{
	zoz_scene_t *scene = zoz_sceneitem_get_scene(item);
	return scene ? zoz_scene_get_source(scene) : nullptr;
}

/* The item with `id` in the scene or group whose source has `uuid`, or null (borrowed). */
static zoz_sceneitem_t *FindItemByUuidAndId(const std::string &uuid, int64_t id, ZOZSource &holder)
{
	// The caller's `holder` takes over the reference, which keeps the scene or group alive while
	// the caller works with the borrowed item.
	holder = ZOZSourceAdopt(zoz_get_source_by_uuid(uuid.c_str()));
	if (!holder)
		return nullptr;
	// A group's source gives no scene here, so a second lookup treats it as a group; undo of a
	// group member's visibility depends on that.
	zoz_scene_t *scene = zoz_scene_from_source(holder);
	if (!scene)
		scene = zoz_group_from_source(holder);
	return scene ? zoz_scene_find_sceneitem_by_id(scene, id) : nullptr;
}

SourceTreeItem::SourceTreeItem(SourceTree *tree_, ZOZSceneItem item) : tree(tree_), sceneItem(std::move(item))
{
	setAttribute(Qt::WA_TranslucentBackground);
	setMouseTracking(true);
	// Set before UpdateRowKind makes the connections, because the handlers match signals against
	// this pointer and not against `sceneItem`.
	signalItem = sceneItem.Get();

	zoz_source_t *source = zoz_sceneitem_get_source(sceneItem);
	const char *name = zoz_source_get_name(source);
	const char *id = zoz_source_get_id(source);
	const bool visible = zoz_sceneitem_visible(sceneItem);
	ZOZBasic *main = ZOZBasic::Get();

	ApplyColorPreset();

	// With icons off `iconLabel` stays null, so later code must test it before use.
	if (tree->showIcons) {
		QIcon icon;
		if (id && strcmp(id, "scene") == 0)
			icon = main ? main->GetSceneIcon() : QIcon();
		else if (id && strcmp(id, "group") == 0)
			icon = main ? main->GetGroupIcon() : QIcon();
		else if (main)
			icon = main->GetSourceTypeIcon(id);

		iconLabel = new QLabel(this);
		iconLabel->setPixmap(icon.pixmap(QSize(16, 16)));
		iconLabel->setStyleSheet("background: none");
		iconLabel->setProperty("class", "source-icon");
		iconLabel->setEnabled(visible);
	}

	visibilityBox = new QCheckBox(this);
	visibilityBox->setProperty("class", "checkbox-icon indicator-visibility");
	visibilityBox->setChecked(visible);
	visibilityBox->setAccessibleName(QTStr("Basic.Main.Sources.Visibility"));
	visibilityBox->setAccessibleDescription(
		QTStr("Basic.Main.Sources.VisibilityDescription").arg(QString::fromUtf8(name)));

	lockBox = new QCheckBox(this);
	lockBox->setProperty("class", "checkbox-icon indicator-lock");
	lockBox->setChecked(zoz_sceneitem_locked(sceneItem));
	lockBox->setAccessibleName(QTStr("Basic.Main.Sources.Lock"));
	lockBox->setAccessibleDescription(QTStr("Basic.Main.Sources.LockDescription").arg(QString::fromUtf8(name)));

	nameLabel = new ZOZSourceLabel(source, this);
	nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	nameLabel->setAttribute(Qt::WA_TranslucentBackground);
	nameLabel->setEnabled(visible);

	rowLayout = new QHBoxLayout();
	rowLayout->setContentsMargins(0, 0, 0, 0);
	rowLayout->setSpacing(0);
	if (iconLabel) {
		rowLayout->addWidget(iconLabel);
		rowLayout->addSpacing(2);
	}
	rowLayout->addWidget(nameLabel);
	rowLayout->addWidget(visibilityBox);
	rowLayout->addWidget(lockBox);

	// Needs `rowLayout` filled, since it inserts the spacer or expander at position 0. Passing
	// false is enough: the kind starts as Unset, which no computed kind equals, so the first call
	// does the full setup.
	UpdateRowKind(false);
	setLayout(rowLayout);

	// `clicked` fires for user actions only. The setChecked calls in VisibilityChanged and
	// LockedChanged therefore do not run these handlers, and an engine change is not sent back or
	// given an undo entry.
	connect(visibilityBox, &QCheckBox::clicked, this, &SourceTreeItem::OnVisibilityClicked);
	connect(lockBox, &QCheckBox::clicked, this, [this](bool checked) {
		if (!sceneItem)
			return;
		// Blocks only Qt signals emitted by the row itself; the engine's callbacks are plain
		// function calls and still reach OnItemLocked.
		QSignalBlocker blocker(this);
		zoz_sceneitem_set_locked(sceneItem, checked);
	});
}

SourceTreeItem::~SourceTreeItem()
{
	// Must come first: the handlers hold this row as a raw pointer and read `signalItem`, which is
	// declared after `signalConnections` and would otherwise be destroyed before the connections
	// end.
	DisconnectSignals();
	/* A group name edit that never ended must not leave the undo history paused. */
	if (nameEditor && tree->HasPendingGroupUndo() && tree->pendingGroupItem == sceneItem.Get()) {
		blog(LOG_WARNING, "The new group's row went away during its name edit; its grouping has no undo entry");
		tree->DropPendingGroupUndo();
	}
}

void SourceTreeItem::ApplyColorPreset()
{
	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(sceneItem));
	// Missing settings count as preset 0, so the branch for preset 1 can use `settings` without
	// another test.
	long long preset = settings ? zoz_data_get_int(settings, "color-preset") : 0;

	if (preset == 1) {
		/* The colour comes from the collection file: only a colour Qt can parse reaches the style sheet. */
		const char *text = zoz_data_get_string(settings, "color");
		QColor color(QString::fromUtf8(text ? text : ""));
		if (color.isValid())
			setStyleSheet(QStringLiteral("background: ") + color.name(QColor::HexArgb));
		else
			setStyleSheet(QStringLiteral("background: none"));
	} else if (preset <= 0) {
		setStyleSheet(QStringLiteral("background: none"));
	} else {
		// Drops the row's own background so that outer style sheets can select on `bgColor`. The
		// property counts from 1: preset 2 gives 1, preset 5 gives 4.
		setStyleSheet(QString());
		setProperty("bgColor", (int)(preset - 1));
	}
}

QLabel *SourceTreeItem::NameLabel() const
{
	return nameLabel;
}

int SourceTreeItem::LeadSpacerWidth() const
{
	// Gives 16 for a group member, 3 for a top-level row and 0 for a group, which has the expander
	// instead.
	return leadSpacer ? leadSpacer->sizeHint().width() : 0;
}

void SourceTreeItem::DisconnectSignals()
{
	// Destroying each SourceTreeSignal disconnects it.
	signalConnections.clear();
}

void SourceTreeItem::UpdateRowKind(bool force)
{
	if (!sceneItem)
		return;

	ZOZBasic *main = ZOZBasic::Get();
	Type kind;
	// Groups are tested first, because a group in the current scene would also pass the top-level
	// test below.
	if (zoz_sceneitem_is_group(sceneItem))
		kind = Type::Group;
	else if (main && zoz_sceneitem_get_scene(sceneItem) == main->GetCurrentScene())
		kind = Type::TopLevel;
	else
		kind = Type::GroupMember;

	if (!force && kind == rowKind)
		return;

	// The item may now be held by another scene or group, so connections to the former holder are
	// dropped before new ones are made.
	DisconnectSignals();
	if (zoz_source_t *holder = HoldingSceneSource(sceneItem)) {
		auto add = [&](zoz_source_t *owner, const char *signal, signal_callback_t callback) {
			signalConnections.emplace_back(
				std::make_unique<SourceTreeSignal>(owner, signal, callback, this));
		};
		// Both signals share OnRemove, which tells them apart by whether an item is given.
		add(holder, "remove", OnRemove);
		add(holder, "item_remove", OnRemove);
		add(holder, "item_visible", OnItemVisible);
		add(holder, "item_locked", OnItemLocked);
		add(holder, "item_select", OnItemSelect);
		add(holder, "item_deselect", OnItemDeselect);

		// These come from the item's own source, not its holder: a group reports the reordering of
		// its members itself.
		zoz_source_t *own = zoz_sceneitem_get_source(sceneItem);
		if (kind == Type::Group)
			add(own, "reorder", OnGroupReorder);
		add(own, "remove", OnSourceRemove);
	}

	if (leadSpacer) {
		// removeItem hands the spacer back without deleting it, so it is deleted by hand.
		rowLayout->removeItem(leadSpacer);
		delete leadSpacer;
		leadSpacer = nullptr;
	}
	// A forced update of a group passes here too and gets a fresh expander below. deleteLater lets
	// a signal the old box may still be emitting finish first.
	if (rowKind == Type::Group && expander) {
		rowLayout->removeWidget(expander);
		expander->deleteLater();
		expander = nullptr;
	}

	rowKind = kind;
	if (kind == Type::GroupMember) {
		leadSpacer = new QSpacerItem(16, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
		rowLayout->insertItem(0, leadSpacer);
	} else if (kind == Type::Group) {
		expander = new QCheckBox(this);
		expander->setProperty("class", "checkbox-icon indicator-expand");
		rowLayout->insertWidget(0, expander);
		{
			QSignalBlocker blocker(expander);
			ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(sceneItem));
			expander->setChecked(settings && zoz_data_get_bool(settings, "collapsed"));
		}
		// Connected after the stored state is set, so building a row does not run ExpandClicked.
		// `toggled` is needed because a double click toggles the box from code, which `clicked`
		// would not report.
		connect(expander, &QCheckBox::toggled, this, &SourceTreeItem::ExpandClicked);
	} else {
		leadSpacer = new QSpacerItem(3, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
		rowLayout->insertItem(0, leadSpacer);
	}
}

/* ---- engine signal handlers (any thread) ---- */

void SourceTreeItem::OnRemove(void *data, calldata_t *params)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(params, "item"));
	auto *scene = static_cast<zoz_scene_t *>(calldata_ptr(params, "scene"));

	// No item means the holder itself is going away, so the row just lets go of its item.
	if (!item) {
		QMetaObject::invokeMethod(row, "Clear", Qt::AutoConnection);
		return;
	}
	// Every row of a scene hears about each of its items; only the row concerned goes on.
	if (item != row->signalItem.load())
		return;

	// The wrappers hold references, so item and scene stay alive until a queued call has run.
	QMetaObject::invokeMethod(row->tree, "Remove", Qt::AutoConnection, Q_ARG(ZOZSceneItem, ZOZSceneItem(item)),
				  Q_ARG(ZOZScene, ZOZScene(scene)));
	QMetaObject::invokeMethod(row, "Clear", Qt::AutoConnection);
}

void SourceTreeItem::OnItemVisible(void *data, calldata_t *params)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	if (calldata_ptr(params, "item") != row->signalItem.load())
		return;
	// Read now and passed by value, because a queued slot may run after the emitter's parameters
	// are gone.
	bool visible = calldata_bool(params, "visible");
	QMetaObject::invokeMethod(row, "VisibilityChanged", Qt::AutoConnection, Q_ARG(bool, visible));
}

void SourceTreeItem::OnItemLocked(void *data, calldata_t *params)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	if (calldata_ptr(params, "item") != row->signalItem.load())
		return;
	bool locked = calldata_bool(params, "locked");
	QMetaObject::invokeMethod(row, "LockedChanged", Qt::AutoConnection, Q_ARG(bool, locked));
}

void SourceTreeItem::OnItemSelect(void *data, calldata_t *params)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	if (calldata_ptr(params, "item") == row->signalItem.load())
		QMetaObject::invokeMethod(row, "Select", Qt::AutoConnection);
}

void SourceTreeItem::OnItemDeselect(void *data, calldata_t *params)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	if (calldata_ptr(params, "item") == row->signalItem.load())
		QMetaObject::invokeMethod(row, "Deselect", Qt::AutoConnection);
}

void SourceTreeItem::OnGroupReorder(void *data, calldata_t *)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	QMetaObject::invokeMethod(row->tree, "ReorderItems", Qt::AutoConnection);
}

void SourceTreeItem::OnSourceRemove(void *data, calldata_t *)
{
	auto *row = static_cast<SourceTreeItem *>(data);
	/* The connections and the item are the UI thread's: only post the work there, holding the item. */
	zoz_sceneitem_t *item = row->signalItem.load();
	if (!item)
		return;
	QMetaObject::invokeMethod(row, "ItemSourceRemoved", Qt::AutoConnection,
				  Q_ARG(ZOZSceneItem, ZOZSceneItem(item)));
}

/* ---- slots ---- */

void SourceTreeItem::ItemSourceRemoved(ZOZSceneItem item)
{
	// A queued call can arrive after the row was cleared; it is then ignored.
	if (!sceneItem || item.Get() != sceneItem.Get())
		return;
	DisconnectSignals();
	signalItem = nullptr;
	sceneItem.reset();
	// Queued so that this slot has returned before the tree refreshes its rows.
	QMetaObject::invokeMethod(tree, "RefreshItems", Qt::QueuedConnection);
}

void SourceTreeItem::Clear()
{
	// Leaves the widget without an item until it is removed or replaced; the click, expand and
	// double-click paths then return early.
	DisconnectSignals();
	signalItem = nullptr;
	sceneItem.reset();
}

void SourceTreeItem::VisibilityChanged(bool visible)
{
	if (iconLabel)
		iconLabel->setEnabled(visible);
	nameLabel->setEnabled(visible);
	visibilityBox->setChecked(visible);
}

void SourceTreeItem::LockedChanged(bool locked)
{
	lockBox->setChecked(locked);
	if (ZOZBasic *main = ZOZBasic::Get())
		main->UpdateEditMenu();
}

void SourceTreeItem::ExpandClicked(bool checked)
{
	if (!sceneItem)
		return;
	// The state lives in the item's private settings, so it outlasts this widget: UpdateRowKind
	// reads it back for the next expander.
	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(sceneItem));
	if (settings)
		zoz_data_set_bool(settings, "collapsed", checked);

	if (checked)
		tree->GetStm()->CollapseGroup(sceneItem);
	else
		tree->GetStm()->ExpandGroup(sceneItem);
}

void SourceTreeItem::Select()
{
	tree->SetItemSelected(sceneItem, true);
	if (ZOZBasic *main = ZOZBasic::Get()) {
		main->UpdateContextBarDeferred(false);
		main->UpdateEditMenu();
	}
}

void SourceTreeItem::Deselect()
{
	tree->SetItemSelected(sceneItem, false);
	if (ZOZBasic *main = ZOZBasic::Get()) {
		main->UpdateContextBarDeferred(false);
		main->UpdateEditMenu();
	}
}

static void SetItemVisibleByUuid(const std::string &uuid, int64_t id, bool visible)
{
	// Looks the item up afresh on each undo or redo, since a stored pointer could be stale by
	// then; if the holder or item is gone, nothing happens.
	ZOZSource holder;
	if (zoz_sceneitem_t *item = FindItemByUuidAndId(uuid, id, holder))
		zoz_sceneitem_set_visible(item, visible);
}

void SourceTreeItem::OnVisibilityClicked(bool visible)
{
	ZOZBasic *main = ZOZBasic::Get();
	if (!sceneItem || !main)
		return;

	// For a group member this is the group, so the uuid and id stored in the entry lead to the
	// member inside it.
	zoz_source_t *holder = HoldingSceneSource(sceneItem);
	const int64_t id = zoz_sceneitem_get_id(sceneItem);
	const std::string uuid = holder ? zoz_source_get_uuid(holder) : "";

	QString text = QTStr(visible ? "Undo.ShowSceneItem" : "Undo.HideSceneItem")
			       .arg(QString::fromUtf8(zoz_source_get_name(zoz_sceneitem_get_source(sceneItem))),
				    QString::fromUtf8(holder ? zoz_source_get_name(holder) : ""));
	// The same uuid serves both directions and only the flag differs: after hiding an item
	// `visible` is false, so undo sets true and redo sets false.
	main->undo_s.add_action(
		text, [id, visible](const std::string &data) { SetItemVisibleByUuid(data, id, !visible); },
		[id, visible](const std::string &data) { SetItemVisibleByUuid(data, id, visible); }, uuid, uuid, false);

	QSignalBlocker blocker(this);
	zoz_sceneitem_set_visible(sceneItem, visible);
}

void SourceTreeItem::mouseDoubleClickEvent(QMouseEvent *event)
{
	QFrame::mouseDoubleClickEvent(event);

	// Toggling the expander leads to ExpandClicked; groups never open a properties window from
	// here.
	if (rowKind == Type::Group) {
		if (expander)
			expander->toggle();
		return;
	}
	if (!sceneItem)
		return;
	zoz_source_t *source = zoz_sceneitem_get_source(sceneItem);
	ZOZBasic *main = ZOZBasic::Get();
	if (main && source && zoz_source_configurable(source))
		main->ShowPropertiesWindow(source);
}

void SourceTreeItem::paintEvent(QPaintEvent *event)
{
	QStyleOption option;
	option.initFrom(this);
	QPainter painter(this);
	// Draws the style sheet background set by ApplyColorPreset. The call below goes to QWidget and
	// not QFrame, so no frame is drawn.
	style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
	QWidget::paintEvent(event);
}

/* ---- in-place rename ---- */

void SourceTreeItem::EnterEditMode()
{
	if (nameEditor)
		return;
	setFocusPolicy(Qt::StrongFocus);
	// The editor takes the label's exact place. With an icon that is 3 (spacer or expander, icon,
	// gap, label), without one it is 1.
	int index = rowLayout->indexOf(nameLabel);
	rowLayout->removeWidget(nameLabel);
	nameLabel->hide();

	nameEditor = new QLineEdit(nameLabel->text(), this);
	nameEditor->setStyleSheet("background: none");
	nameEditor->selectAll();
	nameEditor->installEventFilter(this);
	rowLayout->insertWidget(index, nameEditor);
	setFocusProxy(nameEditor);
	nameEditor->setFocus();
}

bool SourceTreeItem::eventFilter(QObject *object, QEvent *event)
{
	if (!nameEditor || object != nameEditor)
		return QFrame::eventFilter(object, event);

	if (event->type() == QEvent::KeyPress) {
		auto *key = static_cast<QKeyEvent *>(event);
		switch (key->key()) {
		case Qt::Key_Escape:
			// Queued so the editor is not torn down while its own event is being delivered.
			// Returning true keeps the key from the editor and from focus navigation.
			QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, false));
			return true;
		case Qt::Key_Tab:
		case Qt::Key_Backtab:
		case Qt::Key_Enter:
		case Qt::Key_Return:
			QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
			return true;
		default:
			break;
		}
	} else if (event->type() == QEvent::FocusOut) {
		// Leaving the field saves like Enter. If both queue an exit, the second finds no editor
		// and does nothing.
		QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
		return true;
	}
	return false;
}

void SourceTreeItem::ExitEditMode(bool save)
{
	/* Only the end of an edit that ran settles a pending group entry (a stale queued exit must not). */
	if (!nameEditor)
		return;

	editedName = nameEditor->text().toStdString();
	// Cleared before setFocus below, which would otherwise be redirected to the editor being
	// removed.
	setFocusProxy(nullptr);
	int index = rowLayout->indexOf(nameEditor);
	rowLayout->removeWidget(nameEditor);
	nameEditor->removeEventFilter(this);
	nameEditor->deleteLater();
	nameEditor = nullptr;
	setFocusPolicy(Qt::NoFocus);
	rowLayout->insertWidget(index, nameLabel);
	nameLabel->show();
	setFocus();

	ZOZBasic *main = ZOZBasic::Get();
	// The item may have been cleared during the edit; the label is restored all the same, but
	// nothing is renamed.
	zoz_source_t *source = sceneItem ? zoz_sceneitem_get_source(sceneItem) : nullptr;

	if (save && main && source) {
		const char *prevName = zoz_source_get_name(source);
		// With an unchanged name this finds the source itself, so the same-name test has to come
		// before the `taken` test.
		ZOZSource taken = ZOZSourceAdopt(zoz_get_source_by_name(editedName.c_str()));

		if (editedName.empty()) {
			ZOZMessageBox::information(main, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
		} else if (prevName && editedName == prevName) {
			/* Same name: nothing to do. */
		} else if (taken) {
			ZOZMessageBox::information(main, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
		} else {
			QSignalBlocker blocker(this);
			// Copied because `prevName` points into the source and the closures outlive this call.
			const std::string oldName = prevName ? prevName : "";
			const std::string newName = editedName;
			zoz_source_t *currentSceneSource = main->GetCurrentSceneSource();
			const std::string sceneUuid = currentSceneSource ? zoz_source_get_uuid(currentSceneSource) : "";
			const std::string uuid = zoz_source_get_uuid(source);

			// Finds the source by uuid, which a rename does not change, then returns to the scene
			// that was current at the rename. A source or scene that no longer exists is skipped.
			auto renameTo = [sceneUuid](const std::string &data, const std::string &name) {
				ZOZSource target = ZOZSourceAdopt(zoz_get_source_by_uuid(data.c_str()));
				if (target)
					zoz_source_set_name(target, name.c_str());
				ZOZSource sceneSource = ZOZSourceAdopt(zoz_get_source_by_uuid(sceneUuid.c_str()));
				ZOZBasic *window = ZOZBasic::Get();
				if (window && sceneSource)
					window->SetCurrentScene(sceneSource, true);
			};
			// For a rename from "Cam" to "Camera", undo sets "Cam" and redo sets "Camera", both on
			// the source with the stored uuid.
			main->undo_s.add_action(
				QTStr("Undo.Rename").arg(QString::fromStdString(newName)),
				[renameTo, oldName](const std::string &data) { renameTo(data, oldName); },
				[renameTo, newName](const std::string &data) { renameTo(data, newName); }, uuid, uuid,
				false);

			zoz_source_set_name(source, newName.c_str());
		}
	}

	/* Only the new group's own row settles its entry (a row left over from an earlier list must not). */
	if (tree->HasPendingGroupUndo() && tree->pendingGroupItem == sceneItem.Get())
		tree->CompletePendingGroupUndo(QString::fromStdString(editedName));
}
