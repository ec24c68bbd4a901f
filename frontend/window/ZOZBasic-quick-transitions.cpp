/* Quick transitions: ready-made studio-mode transitions with a button, a menu and a hotkey each. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "util/message-boxes.hpp"

#include <zoz-transition.h>
#include <util/base.h>

#include <QCursor>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <climits>

/* ---- records ---- */

/* The hotkey description of a quick transition. */
static QString HotkeyDescription(const ZOZBasic::QuickTransition *qt)
{
	QString text = QTStr("QuickTransitions.HotkeyName");
	text.replace("%1", qt->DisplayName());
	return text;
}

// Handler of the "rename" signal connected in the record's constructor; `data` is the record
// itself. It rebuilds the hotkey text from DisplayName, so that the hotkey list follows the
// transition's name.
static void QuickTransitionRenamed(void *data, calldata_t *)
{
	auto *qt = static_cast<ZOZBasic::QuickTransition *>(data);
	zoz_hotkey_set_description(qt->hotkey, HotkeyDescription(qt).toUtf8().constData());
}

// `quickTransitions` holds the records through unique_ptr, so growing the vector or erasing from
// it moves pointers and leaves the address given to the signal valid.
ZOZBasic::QuickTransition::QuickTransition(zoz_source_t *transition, int duration_, int id_, bool fadeToBlack_)
    : source(transition), duration(duration_), id(id_), fadeToBlack(fadeToBlack_)
{
	/* The record lives in its own allocation for its whole life, so the signal may point at it; the deleter
	 * keeps the transition (and so its signal handler) alive until the connection is gone, even after the record
	 * has been given another transition. */
	if (transition)
		renamedSignal = std::shared_ptr<ZOZSignal>(
			new ZOZSignal(zoz_source_get_signal_handler(transition), "rename", QuickTransitionRenamed,
				      this),
			[keep = ZOZSource(transition)](ZOZSignal *signal) { delete signal; });
}

// Builds the label shared by the button and the hotkey. A transition named Fade with a duration of
// 300 gives "Fade (300ms)"; a fixed transition gives its name alone, since the duration has no
// effect on it.
QString ZOZBasic::QuickTransition::DisplayName() const
{
	QString name =
		fadeToBlack ? QTStr("FadeToBlack") : QString::fromUtf8(source ? zoz_source_get_name(source) : "");
	if (!source || !zoz_transition_fixed(source))
		name += QString(" (%1ms)").arg(duration);
	return name;
}

// The pointer stays valid until the record is removed. Buttons, menus and hotkeys therefore keep
// the id and look the record up on each use.
ZOZBasic::QuickTransition *ZOZBasic::GetQuickTransition(int id)
{
	int idx = GetQuickTransitionIdx(id);
	return idx < 0 ? nullptr : quickTransitions[(size_t)idx].get();
}

// Ids stay the same while indexes shift when an earlier record is erased, so an index must be used
// at once and not stored.
int ZOZBasic::GetQuickTransitionIdx(int id)
{
	for (size_t i = 0; i < quickTransitions.size(); i++) {
		if (quickTransitions[i]->id == id)
			return (int)i;
	}
	return -1;
}

/* ---- hotkeys ---- */

void ZOZBasic::QuickTransitionHotkeyPressed(void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed)
{
	// The callback runs for press and release; ignoring the release gives one transition for each
	// key press.
	if (!pressed)
		return;
	ZOZBasic *main = ZOZBasic::Get();
	if (!main)
		return;
	// The pointer carries the id as a number and is not an address, so nothing has to be freed and
	// an id whose record is gone is simply not found later.
	int id = (int)(intptr_t)data;
	// Queued, so the transition starts from the main window's event loop and not inside the hotkey
	// callback, whichever thread that runs on.
	QMetaObject::invokeMethod(main, "TriggerQuickTransition", Qt::QueuedConnection, Q_ARG(int, id));
}

// The id makes the registered name unique: record 3 becomes "ZOZBasic.QuickTransition.3". The
// hotkey id stored in the record is needed later to save, load and unregister the bindings.
void ZOZBasic::RegisterQuickTransitionHotkey(QuickTransition *qt)
{
	QString name = QString("ZOZBasic.QuickTransition.%1").arg(qt->id);
	qt->hotkey = zoz_hotkey_register_frontend(name.toUtf8().constData(), HotkeyDescription(qt).toUtf8().constData(),
						  QuickTransitionHotkeyPressed, (void *)(intptr_t)qt->id);
}

/* ---- creation, saving, loading ---- */

void ZOZBasic::AddDefaultQuickTransitions()
{
	// A missing transition adds no record and uses up no id.
	auto add = [this](zoz_source_t *transition, bool black) {
		if (!transition)
			return;
		auto qt = std::make_unique<QuickTransition>(transition, 300, nextQuickTransitionId++, black);
		/* Registered at once so the bindings can be set before the collection is saved and reloaded. */
		RegisterQuickTransitionHotkey(qt.get());
		quickTransitions.push_back(std::move(qt));
	};
	// With the counter at 1 and both transitions present, the records get ids 1, 2 and 3; the fade
	// is used twice, plain and through black.
	add(cutTransition, false);
	add(fadeTransition, false);
	add(fadeTransition, true);
}

/* A saved integer narrowed to int: out-of-range values take the nearest end of the range instead of wrapping. */
static int SavedInt(zoz_data_t *data, const char *name)
{
	// For example, a stored 3000000000 becomes 2147483647 and not a negative number.
	return (int)std::clamp<long long>(zoz_data_get_int(data, name), INT_MIN, INT_MAX);
}

// Appends to the list without clearing it, so old records have to be removed with
// RemoveAllQuickTransitions first. No buttons are made here; RebuildQuickTransitionButtons does
// that in studio mode.
void ZOZBasic::LoadQuickTransitions(zoz_data_array_t *array)
{
	nextQuickTransitionId = 1;
	size_t count = array ? zoz_data_array_count(array) : 0;
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *entry = zoz_data_array_item(array, i);
		zoz_data_array_t *hotkeys = zoz_data_get_array(entry, "hotkeys");
		const char *name = zoz_data_get_string(entry, "name");
		int duration = SavedInt(entry, "duration");
		int id = SavedInt(entry, "id");
		bool black = zoz_data_get_bool(entry, "fade_to_black");

		// Id 0 is not accepted, because it is also what a missing "id" property reads as and what
		// the button clean-up passes over. An entry whose transition cannot be found is dropped.
		zoz_source_t *transition = id ? FindTransition(name) : nullptr;
		if (transition) {
			auto qt = std::make_unique<QuickTransition>(transition, duration, id, black);
			// Keeps the counter above the ids loaded so far: ids 5 and then 2 leave it at 6. For
			// INT_MAX the counter stays as it is, since adding 1 would overflow.
			if (nextQuickTransitionId <= id && id < INT_MAX)
				nextQuickTransitionId = id + 1;
			// Registration has to come first, as the saved bindings are loaded into the hotkey id
			// it returns.
			RegisterQuickTransitionHotkey(qt.get());
			zoz_hotkey_load(qt->hotkey, hotkeys);
			quickTransitions.push_back(std::move(qt));
		}

		zoz_data_array_release(hotkeys);
		zoz_data_release(entry);
	}
}

// The caller has to release the returned array. The keys written here are the ones
// LoadQuickTransitions reads.
zoz_data_array_t *ZOZBasic::SaveQuickTransitions()
{
	zoz_data_array_t *array = zoz_data_array_create();
	for (const auto &qt : quickTransitions) {
		zoz_data_t *entry = zoz_data_create();
		zoz_data_array_t *hotkeys = qt->hotkey != ZOZ_INVALID_HOTKEY_ID ? zoz_hotkey_save(qt->hotkey) : nullptr;
		// An entry without bindings still gets an empty "hotkeys" array.
		if (!hotkeys)
			hotkeys = zoz_data_array_create();
		zoz_data_set_string(entry, "name", qt->source ? zoz_source_get_name(qt->source) : "");
		zoz_data_set_int(entry, "duration", qt->duration);
		zoz_data_set_array(entry, "hotkeys", hotkeys);
		zoz_data_set_int(entry, "id", qt->id);
		zoz_data_set_bool(entry, "fade_to_black", qt->fadeToBlack);
		zoz_data_array_push_back(array, entry);
		zoz_data_array_release(hotkeys);
		zoz_data_release(entry);
	}
	return array;
}

/* Deletes every widget of the column whose "id" property is a non-zero integer. */
static void DeleteQuickTransitionButtons(QWidget *controls)
{
	QLayout *layout = controls ? controls->layout() : nullptr;
	if (!layout)
		return;
	// Deleting a widget also takes its item out of the layout, so the walk goes backwards to keep
	// the remaining indexes right.
	for (int i = layout->count() - 1; i >= 0; i--) {
		QWidget *widget = layout->itemAt(i)->widget();
		// Spacers and nested layouts have no widget.
		if (!widget)
			continue;
		bool ok = false;
		int id = widget->property("id").toInt(&ok);
		// Controls without an "id" property fail the conversion and stay.
		if (ok && id != 0)
			delete widget;
	}
}

// The hotkey ids are stored in the records, so the hotkeys are unregistered before the records are
// cleared.
void ZOZBasic::RemoveAllQuickTransitions()
{
	for (const auto &qt : quickTransitions)
		zoz_hotkey_unregister(qt->hotkey);
	quickTransitions.clear();
	DeleteQuickTransitionButtons(transitionControls);
}

/* ---- buttons ---- */

void ZOZBasic::AddQuickTransitionButton(int id)
{
	QuickTransition *qt = GetQuickTransition(id);
	if (!qt || !transitionControls || !transitionControls->layout())
		return;

	MenuButton *button = new MenuButton(transitionControls);
	button->setProperty("id", id);
	button->setText(qt->DisplayName());
	// The menu is a child of the button and is deleted with it.
	button->SetButtonMenu(CreateQuickTransitionMenu(button, qt));
	qt->button = button;
	connect(button, &QPushButton::clicked, this, &ZOZBasic::QuickTransitionButtonClicked);

	QLayout *layout = transitionControls->layout();
	// Quick transition buttons start at index 3 of the layout. The loop steps over those already
	// there and stops at the first item without an "id": with buttons at 3 and 4, the new one goes
	// to 5, so the order of creation is kept.
	int index = 3;
	while (index < layout->count()) {
		QWidget *widget = layout->itemAt(index)->widget();
		if (!widget || !widget->property("id").isValid())
			break;
		index++;
	}
	ArrangeTransitionControls(transitionControls, transitionControls->property("wideForm").toBool(), button, index);
}

// Adds one button for each record without looking for existing ones, so it has to start from a
// column that has none, or buttons would appear twice.
void ZOZBasic::RebuildQuickTransitionButtons()
{
	if (!previewProgramMode)
		return;
	for (const auto &qt : quickTransitions)
		AddQuickTransitionButton(qt->id);
}

// Only the widgets go; the records and their hotkeys stay, so the buttons can be rebuilt later.
void ZOZBasic::RemoveQuickTransitionButtons()
{
	if (!previewProgramMode)
		return;
	DeleteQuickTransitionButtons(transitionControls);
}

void ZOZBasic::QuickTransitionButtonClicked()
{
	QObject *from = sender();
	if (from)
		TriggerQuickTransition(from->property("id").toInt());
}

void ZOZBasic::TriggerQuickTransition(int id)
{
	// A queued hotkey call can arrive after its record was removed or studio mode was left; both
	// cases end here.
	QuickTransition *qt = GetQuickTransition(id);
	if (!qt || !previewProgramMode)
		return;

	zoz_scene_t *scene = currentScene.load();
	ZOZSource source(scene ? zoz_scene_get_source(scene) : nullptr);
	/* Copies: the transition below may change the record list through the event loop. */
	ZOZSource transition = qt->source;
	int duration = qt->duration;
	bool black = qt->fadeToBlack;

	// The override is set up only if another transition is current, so `overridingTransition` is
	// not set when nothing was swapped.
	if (GetCurrentTransition() != transition) {
		OverrideTransition(transition);
		overridingTransition = true;
	}
	TransitionToScene(source, false, true, duration, black, false);
}

/* ---- menus ---- */

QMenu *ZOZBasic::CreateQuickTransitionMenu(QWidget *parent, QuickTransition *qt)
{
	// Serves two menus: with a record the entries change that record, and with null they add a new
	// one.
	QMenu *menu = new QMenu(parent);

	if (qt) {
		QAction *remove = menu->addAction(QTStr("Remove"));
		remove->setProperty("id", qt->id);
		connect(remove, &QAction::triggered, this, &ZOZBasic::RemoveQuickTransitionFromMenu);
		menu->addSeparator();
	}

	// Created before the entries although it is shown last, because the add entries store a
	// pointer to it.
	QSpinBox *box = CreateTransitionDurationBox(menu, qt ? qt->duration : 300);
	if (qt) {
		box->setProperty("id", qt->id);
		connect(box, &QSpinBox::valueChanged, this, &ZOZBasic::ChangeQuickTransitionDuration);
	}

	// Change entries carry the record's id. Add entries carry the duration box instead, so the
	// value is read when the entry is chosen and not when the menu is built.
	auto setup = [this, qt, box](QAction *action) {
		if (qt) {
			action->setProperty("id", qt->id);
			connect(action, &QAction::triggered, this, &ZOZBasic::ChangeQuickTransitionFromMenu);
		} else {
			// Stored as QWidget pointer, and has to be read back as exactly that type before the
			// cast to QSpinBox.
			action->setProperty("duration", QVariant::fromValue<QWidget *>(box));
			connect(action, &QAction::triggered, this, &ZOZBasic::AddQuickTransitionFromMenu);
		}
	};

	QAction *black = menu->addAction(QTStr("FadeToBlack"));
	black->setProperty("fadeToBlack", true);
	setup(black);

	// Entries without a transition are skipped, but `i` still counts them, so the stored index is
	// the position in the combo box: after two transitions and a separator, the next transition
	// has index 3.
	for (int i = 0; i < ui->transitions->count(); i++) {
		ZOZSource transition = ui->transitions->itemData(i).value<ZOZSource>();
		if (!transition)
			continue;
		QAction *action = menu->addAction(QString::fromUtf8(zoz_source_get_name(transition)));
		action->setProperty("transition_index", i);
		setup(action);
	}

	QWidgetAction *boxAction = new QWidgetAction(menu);
	boxAction->setDefaultWidget(box);
	menu->addSeparator();
	menu->addAction(boxAction);
	return menu;
}

/* The transition a menu entry names: the fade for "fadeToBlack", else the listed one at "transition_index". */
static ZOZSource MenuEntryTransition(QObject *entry, Ui_ZOZBasic *ui, zoz_source_t *fade)
{
	if (entry->property("fadeToBlack").toBool())
		return ZOZSource(fade);
	QVariant index = entry->property("transition_index");
	// Without this check a missing property would read as 0 and select the first listed
	// transition.
	if (!index.isValid())
		return ZOZSource();
	return ui->transitions->itemData(index.toInt()).value<ZOZSource>();
}

void ZOZBasic::AddQuickTransitionFromMenu()
{
	QObject *from = sender();
	if (!from)
		return;
	auto *box = qobject_cast<QSpinBox *>(from->property("duration").value<QWidget *>());
	ZOZSource transition = MenuEntryTransition(from, ui.get(), fadeTransition);
	if (!transition)
		return;

	int id = nextQuickTransitionId++;
	int duration = box ? box->value() : 300;
	bool black = from->property("fadeToBlack").toBool();
	// The record has to be in the list before the button is made, because AddQuickTransitionButton
	// finds it by id.
	quickTransitions.push_back(std::make_unique<QuickTransition>(transition, duration, id, black));
	AddQuickTransitionButton(id);
	RegisterQuickTransitionHotkey(quickTransitions.back().get());
}

// Changes the record in place, so its id, duration, button and key bindings are kept.
void ZOZBasic::ChangeQuickTransitionFromMenu()
{
	QObject *from = sender();
	QuickTransition *qt = from ? GetQuickTransition(from->property("id").toInt()) : nullptr;
	if (!qt)
		return;
	ZOZSource transition = MenuEntryTransition(from, ui.get(), fadeTransition);
	if (!transition)
		return;
	qt->source = transition;
	qt->fadeToBlack = from->property("fadeToBlack").toBool();
	if (qt->button)
		qt->button->setText(qt->DisplayName());
}

// Runs on each change of the spin box; the button text is rebuilt because it can contain the
// duration.
void ZOZBasic::ChangeQuickTransitionDuration(int value)
{
	QObject *from = sender();
	QuickTransition *qt = from ? GetQuickTransition(from->property("id").toInt()) : nullptr;
	if (!qt)
		return;
	qt->duration = value;
	if (qt->button)
		qt->button->setText(qt->DisplayName());
}

void ZOZBasic::RemoveQuickTransitionFromMenu()
{
	QObject *from = sender();
	int idx = from ? GetQuickTransitionIdx(from->property("id").toInt()) : -1;
	if (idx < 0)
		return;
	QuickTransition *qt = quickTransitions[(size_t)idx].get();
	// The action that sent this signal belongs to the button's own menu, so deleting the button at
	// once would destroy the sender during its signal.
	if (qt->button)
		qt->button->deleteLater();
	// Has to come before the erase, which destroys the record and leaves `qt` dangling.
	zoz_hotkey_unregister(qt->hotkey);
	quickTransitions.erase(quickTransitions.begin() + idx);
}
