/*
 * Captures key presses and mouse buttons as hotkey combinations and keeps one hotkey's rows of
 * bindings in step with the engine. An event becomes a combination, HandleNewKey stores and
 * displays it, and KeyChanged travels from the edit through its row's buttons to the widget. Edits
 * stay local until Save makes them the saved state and loads them into the engine. In the other
 * direction, engine signals enter through static callbacks that hand over to the widget's thread,
 * where a binding change rebuilds the rows. The edits, the revert and remove buttons and the
 * layout's rows share one index and must change together.
 */
#include "settings/ZOZHotkeyEdit.hpp"

#include <map>
#include <string>
#include "settings/ZOZBasicSettings.hpp"

#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"

#include <callback/calldata.h>
#include <callback/signal.h>
#include <util/dstr.h>

#include <map>
#include <string>
#include <zoz.h>

#include <QAction>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

ZOZHotkeyEdit::ZOZHotkeyEdit(QWidget *parent) : QLineEdit(parent)
{
	Init();
}

ZOZHotkeyEdit::ZOZHotkeyEdit(QWidget *parent, zoz_key_combination_t original, ZOZBasicSettings *settings_)
    : QLineEdit(parent), savedKey(original), settings(settings_)
{
	Init();
}

void ZOZHotkeyEdit::Init()
{
	// Together with inputMethodQuery this keeps an input method from composing text out of keys
	// meant as a hotkey.
	setAttribute(Qt::WA_InputMethodEnabled, false);
	setAttribute(Qt::WA_MacShowFocusRect, true);
	if (signal_handler_t *handler = zoz_get_signal_handler()) {
		signal_handler_connect_ref(handler, "hotkey_layout_change", LayoutChanged, this);
		layoutSignalConnected = true;
	}
	// Nothing can be connected to KeyChanged yet, so here this just sets the starting key and its
	// text.
	ResetKey();
}

ZOZHotkeyEdit::~ZOZHotkeyEdit()
{
	if (layoutSignalConnected)
		if (signal_handler_t *handler = zoz_get_signal_handler())
			signal_handler_disconnect(handler, "hotkey_layout_change", LayoutChanged, this);
}

void ZOZHotkeyEdit::LayoutChanged(void *data, calldata_t *)
{
	// Runs directly on the widget's own thread and is queued from another one, so the text is set
	// only on the widget's thread. The slot is found by its name at run time, so renaming it means
	// changing this string.
	QMetaObject::invokeMethod(static_cast<ZOZHotkeyEdit *>(data), "ReloadKeyLayout", Qt::AutoConnection);
}

/* The engine key of a key press: the X11 keysym when the platform reports one, else the Qt key (offscreen and
 * Wayland report no native key). */
static zoz_key_t EngineKeyOf(const QKeyEvent *event)
{
	if (event->nativeVirtualKey())
		return zoz_key_from_virtual_key((int)event->nativeVirtualKey());

	int qtKey = event->key();
	// Qt reports the keypad as a modifier, not in key(). Merging it in lets the lookup tell keypad
	// 1 from the 1 of the main row.
	if (event->modifiers() & Qt::KeypadModifier)
		qtKey |= Qt::KeypadModifier;
	return zoz_key_from_qt_key(qtKey);
}

// The base class is not called, so typed characters never enter the text; ReloadKeyLayout writes
// it from the stored key.
void ZOZHotkeyEdit::keyPressEvent(QKeyEvent *event)
{
	if (event->isAutoRepeat())
		return;

	zoz_key_combination_t combination = {0, ZOZ_KEY_NONE};
	switch (event->key()) {
	// A modifier pressed by itself leaves the key at none. Pressing Ctrl and then A builds {Ctrl,
	// none} first and {Ctrl, A} second.
	case Qt::Key_Shift:
	case Qt::Key_Control:
	case Qt::Key_Meta:
	case Qt::Key_Alt:
		break;
	default:
		combination.key = EngineKeyOf(event);
		break;
	}
	combination.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	HandleNewKey(combination);
}

void ZOZHotkeyEdit::mousePressEvent(QMouseEvent *event)
{
	// Left and right clicks are dropped, so ordinary clicking in the field cannot become a
	// binding.
	switch (event->button()) {
	case Qt::NoButton:
	case Qt::LeftButton:
	case Qt::RightButton:
	case Qt::AllButtons:
	case Qt::MouseButtonMask:
		return;
	default:
		break;
	}

	int button = MouseButtonHotkeyKey(event->button());
	if (!button)
		return;

	zoz_key_combination_t combination;
	combination.key = (zoz_key_t)button;
	combination.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
	HandleNewKey(combination);
}

QVariant ZOZHotkeyEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
	if (query == Qt::ImEnabled)
		return false;
	return QLineEdit::inputMethodQuery(query);
}

void ZOZHotkeyEdit::HandleNewKey(zoz_key_combination_t combination)
{
	// An empty combination is ignored here, so emptying a field has to go through ClearKey.
	if (combination == key || zoz_key_combination_is_empty(combination))
		return;

	key = combination;
	// Set even when the user types the saved key again, although the revert button then goes grey
	// because it compares with savedKey. Both fields are updated before the signal so that
	// listeners see the new state.
	changed = true;
	emit KeyChanged(key);
	ReloadKeyLayout();
}

void ZOZHotkeyEdit::ReloadKeyLayout()
{
	struct dstr str = {0};
	zoz_key_combination_to_str(key, &str);
	// The array can still be null if nothing was written, hence the fallback to an empty text.
	setText(QString::fromUtf8(str.array ? str.array : ""));
	dstr_free(&str);
}

void ZOZHotkeyEdit::ResetKey()
{
	key = savedKey;
	changed = false;
	emit KeyChanged(key);
	ReloadKeyLayout();
}

void ZOZHotkeyEdit::ClearKey()
{
	key = {0, ZOZ_KEY_NONE};
	changed = true;
	emit KeyChanged(key);
	ReloadKeyLayout();
}

void ZOZHotkeyEdit::UpdateDuplicationState()
{
	// The icon is made at the first duplicate, so edits that never conflict carry no action.
	if (!duplicateIcon) {
		if (!hasDuplicate)
			return;

		QIcon icon = settings ? settings->hotkeyConflictIcon : QIcon();
		duplicateIcon = addAction(icon, QLineEdit::TrailingPosition);
		duplicateIcon->setToolTip(QTStr("Basic.Settings.Hotkeys.DuplicateWarning"));
		// The key is read at the click, so the search uses the combination shown then, not the one
		// that first conflicted.
		connect(duplicateIcon, &QAction::triggered, this, [this] { emit SearchKey(key); });
		// Hidden first so that the comparison below sees a difference, shows the icon and
		// repaints.
		duplicateIcon->setVisible(false);
	}

	if (duplicateIcon->isVisible() != hasDuplicate) {
		duplicateIcon->setVisible(hasDuplicate);
		update();
	}
}

/* ---- ZOZHotkeyLabel ---- */

static void SetThemeClass(QWidget *widget, const char *cls)
{
	widget->setProperty("class", cls);
	// Style sheet rules that select on a property are not evaluated again when it changes;
	// unpolish and polish force that.
	widget->style()->unpolish(widget);
	widget->style()->polish(widget);
	widget->update();
}

void ZOZHotkeyLabel::HighlightPair(bool highlight)
{
	if (!pairPartner)
		return;

	const char *cls = highlight ? "text-bright" : "";
	SetThemeClass(pairPartner, cls);
	SetThemeClass(this, cls);
}

void ZOZHotkeyLabel::enterEvent(QEnterEvent *event)
{
	if (!pairPartner)
		return;
	event->accept();
	HighlightPair(true);
}

void ZOZHotkeyLabel::leaveEvent(QEvent *event)
{
	if (!pairPartner)
		return;
	event->accept();
	HighlightPair(false);
}

/* ---- ZOZHotkeyWidget ---- */

ZOZHotkeyWidget::ZOZHotkeyWidget(QWidget *parent, zoz_hotkey_id id_, std::string name_, ZOZBasicSettings *settings_,
				 const std::vector<zoz_key_combination_t> &combinations)
    : QWidget(parent), id(id_), name(std::move(name_)), settings(settings_)
{
	if (signal_handler_t *handler = zoz_get_signal_handler()) {
		signal_handler_connect_ref(handler, "hotkey_bindings_changed", BindingsChanged, this);
		bindingsSignalConnected = true;
	}

	layout = new QVBoxLayout;
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	setLayout(layout);

	SetKeyCombinations(combinations);
}

ZOZHotkeyWidget::~ZOZHotkeyWidget()
{
	if (bindingsSignalConnected)
		if (signal_handler_t *handler = zoz_get_signal_handler())
			signal_handler_disconnect(handler, "hotkey_bindings_changed", BindingsChanged, this);
}

void ZOZHotkeyWidget::SetKeyCombinations(const std::vector<zoz_key_combination_t> &combinations)
{
	// A hotkey without bindings still gets one blank row to type into.
	if (combinations.empty()) {
		AddEdit({0, ZOZ_KEY_NONE});
		return;
	}
	for (const zoz_key_combination_t &combination : combinations)
		AddEdit(combination);
}

static QPushButton *RowButton(const char *cls, const char *tip)
{
	static const std::map<std::string, const char *> icons = {{"icon-revert", ":/res/images/revert.svg"},
								  {"icon-clear", ":/res/images/clear.svg"},
								  {"icon-plus", ":/res/images/plus.svg"},
								  {"icon-trash", ":/res/images/trash.svg"}};
	QPushButton *button = new QPushButton;
	auto icon = icons.find(cls);
	if (icon != icons.end())
		button->setIcon(QIcon(QString::fromUtf8(icon->second)));
	button->setProperty("class", cls);
	button->setToolTip(TranslateQStr(tip));
	return button;
}

// Adds one row holding `combination` as its saved key. A negative idx or one past the last row
// appends. With two rows, plus on the first passes 1 and inserts between them, while plus on the
// second passes 2 and appends.
void ZOZHotkeyWidget::AddEdit(zoz_key_combination_t combination, int idx)
{
	ZOZHotkeyEdit *edit = new ZOZHotkeyEdit(parentWidget(), combination, settings);
	edit->setToolTip(toolTip);

	QPushButton *revert = RowButton("icon-revert", "Revert");
	revert->setEnabled(false);

	QPushButton *clear = RowButton("icon-clear", "Clear");
	clear->setEnabled(!zoz_key_combination_is_empty(combination));

	// The lambda belongs to the widget, not to the buttons, so guarded pointers cover a button
	// that is destroyed before the edit.
	QPointer<QPushButton> revertGuard = revert, clearGuard = clear;
	QPointer<ZOZHotkeyEdit> editGuard = edit;
	connect(edit, &ZOZHotkeyEdit::KeyChanged, this, [=](zoz_key_combination_t newKey) {
		if (clearGuard)
			clearGuard->setEnabled(!zoz_key_combination_is_empty(newKey));
		if (revertGuard && editGuard)
			revertGuard->setEnabled(editGuard->savedKey != newKey);
	});

	QPushButton *add = RowButton("icon-plus", "Add");
	QPushButton *remove = RowButton("icon-trash", "Remove");
	remove->setEnabled(!removeButtons.empty());

	QPointer<QPushButton> removeGuard = remove;
	connect(add, &QPushButton::clicked, this, [this, removeGuard] {
		// The row's index is looked up at each click because rows added or removed since then may
		// have shifted it.
		auto it = std::find(removeButtons.begin(), removeButtons.end(), removeGuard);
		if (it != removeButtons.end())
			AddEdit({0, ZOZ_KEY_NONE}, (int)(it - removeButtons.begin()) + 1);
	});
	connect(remove, &QPushButton::clicked, this, [this, removeGuard] {
		auto it = std::find(removeButtons.begin(), removeButtons.end(), removeGuard);
		if (it != removeButtons.end())
			RemoveEdit((size_t)(it - removeButtons.begin()), true);
	});

	QHBoxLayout *row = new QHBoxLayout;
	row->setContentsMargins(0, 2, 0, 2);
	row->addWidget(edit);
	row->addWidget(revert);
	row->addWidget(clear);
	row->addWidget(add);
	row->addWidget(remove);

	// A lone row cannot be removed. The new row is not in the list yet, so a size of 1 means it is
	// the second one and the first becomes removable.
	if (removeButtons.size() == 1 && removeButtons.front())
		removeButtons.front()->setEnabled(true);

	if (idx < 0 || (size_t)idx >= edits.size()) {
		revertButtons.emplace_back(revert);
		removeButtons.emplace_back(remove);
		edits.emplace_back(edit);
		layout->addLayout(row);
	} else {
		revertButtons.insert(revertButtons.begin() + idx, revert);
		removeButtons.insert(removeButtons.begin() + idx, remove);
		edits.insert(edits.begin() + idx, edit);
		layout->insertLayout(idx, row);
	}

	connect(revert, &QPushButton::clicked, edit, &ZOZHotkeyEdit::ResetKey);
	connect(clear, &QPushButton::clicked, edit, &ZOZHotkeyEdit::ClearKey);
	// Connected after the lambda that updates the buttons; Qt calls slots in connection order, so
	// the row is already up to date when the widget's signal goes out.
	connect(edit, &ZOZHotkeyEdit::KeyChanged, this, [this](zoz_key_combination_t) { emit KeyChanged(); });
	connect(edit, &ZOZHotkeyEdit::SearchKey, this,
		[this](zoz_key_combination_t combination) { emit SearchKey(combination); });
}

// `signal` decides only whether the removal can count as an unsaved change; KeyChanged is emitted
// either way.
void ZOZHotkeyWidget::RemoveEdit(size_t idx, bool signal)
{
	if (idx >= edits.size())
		return;

	ZOZHotkeyEdit *edit = edits[idx];
	// Dropping a row whose saved key was empty loses no stored binding, so it does not mark the
	// widget changed.
	if (signal && edit && !zoz_key_combination_is_empty(edit->savedKey))
		changed = true;

	revertButtons.erase(revertButtons.begin() + idx);
	removeButtons.erase(removeButtons.begin() + idx);
	edits.erase(edits.begin() + idx);

	/* The row's widgets go with deleteLater: the remove button that asked for this is still inside its clicked
	 * emission. They are hidden and detached from the layout at once. */
	QLayoutItem *item = layout->takeAt((int)idx);
	if (QLayout *row = item ? item->layout() : nullptr) {
		while (QLayoutItem *child = row->takeAt(0)) {
			if (QWidget *w = child->widget()) {
				w->hide();
				w->deleteLater();
			}
			// Deleting the layout item leaves its widget alive for deleteLater. The row layout is
			// itself the item taken above, so deleting it needs no separate delete of `item`.
			delete child;
		}
		delete row;
	} else {
		delete item;
	}

	if (removeButtons.size() == 1 && removeButtons.front())
		removeButtons.front()->setEnabled(false);

	emit KeyChanged();
}

void ZOZHotkeyWidget::GetCombinations(std::vector<zoz_key_combination_t> &combinations) const
{
	// Earlier content is discarded and blank rows are skipped: rows F1, blank, F2 give {F1, F2}.
	combinations.clear();
	for (const QPointer<ZOZHotkeyEdit> &edit : edits)
		if (edit && !zoz_key_combination_is_empty(edit->key))
			combinations.push_back(edit->key);
}

namespace {
// Carries Save's arguments through the engine's void pointer; it points into that call and must
// not be kept after it.
struct AtomicLoad {
	ZOZHotkeyWidget *widget;
	bool *ignore;
	const std::vector<zoz_key_combination_t> *combinations;
};
} // namespace

void ZOZHotkeyWidget::Save(std::vector<zoz_key_combination_t> &combinations)
{
	GetCombinations(combinations);
	for (const QPointer<ZOZHotkeyEdit> &edit : edits) {
		if (!edit)
			continue;
		// The current keys become what revert returns to, which is why the revert buttons are
		// disabled below.
		edit->savedKey = edit->key;
		edit->changed = false;
	}
	changed = false;
	for (const QPointer<QPushButton> &revert : revertButtons)
		if (revert)
			revert->setEnabled(false);

	// The flag makes HandleChangedBindings return early during the load, so this widget's own
	// update does not rebuild its rows.
	AtomicLoad load = {this, &ignoreChangedBindings, &combinations};
	zoz_hotkey_update_atomic(
		[](void *data) {
			AtomicLoad *l = static_cast<AtomicLoad *>(data);
			*l->ignore = true;
			zoz_hotkey_load_bindings(l->widget->id,
						 const_cast<zoz_key_combination_t *>(l->combinations->data()),
						 l->combinations->size());
			*l->ignore = false;
		},
		&load);
}

bool ZOZHotkeyWidget::Changed() const
{
	// This flag remembers removed rows, whose edits are gone; the loop covers the rows that
	// remain.
	if (changed)
		return true;
	for (const QPointer<ZOZHotkeyEdit> &edit : edits)
		if (edit && edit->changed)
			return true;
	return false;
}

void ZOZHotkeyWidget::ApplyPendingCombinations(const std::vector<zoz_key_combination_t> &pending)
{
	// At least one row stays. An empty list applied to two filled rows removes the second and
	// clears the first, and both steps count as unsaved changes.
	size_t rows = std::max<size_t>(pending.size(), 1);
	while (edits.size() < rows)
		AddEdit({0, ZOZ_KEY_NONE});
	while (edits.size() > rows)
		RemoveEdit(edits.size() - 1, true);

	for (size_t i = 0; i < edits.size(); i++) {
		ZOZHotkeyEdit *edit = edits[i];
		if (!edit)
			continue;
		if (i < pending.size())
			edit->HandleNewKey(pending[i]);
		else if (!zoz_key_combination_is_empty(edit->key))
			edit->ClearKey();
	}
}

void ZOZHotkeyWidget::BindingsChanged(void *data, calldata_t *params)
{
	auto *hotkey = static_cast<zoz_hotkey_t *>(calldata_ptr(params, "key"));
	if (!hotkey)
		return;
	// Only the id is passed on, since a queued call may run after the hotkey is gone. With the
	// widget as receiver, Qt drops the call if the widget is destroyed first.
	zoz_hotkey_id changedId = zoz_hotkey_get_id(hotkey);
	ZOZHotkeyWidget *widget = static_cast<ZOZHotkeyWidget *>(data);
	QMetaObject::invokeMethod(
		widget, [widget, changedId] { widget->HandleChangedBindings(changedId); }, Qt::AutoConnection);
}

void ZOZHotkeyWidget::HandleChangedBindings(zoz_hotkey_id changedId)
{
	if (ignoreChangedBindings || changedId != id)
		return;

	struct Collect {
		zoz_hotkey_id id;
		std::vector<zoz_key_combination_t> combinations;
	} collect = {id, {}};
	zoz_enum_hotkey_bindings(
		[](void *data, size_t, zoz_hotkey_binding_t *binding) {
			Collect *c = static_cast<Collect *>(data);
			if (zoz_hotkey_binding_get_hotkey_id(binding) == c->id)
				c->combinations.push_back(zoz_hotkey_binding_get_key_combination(binding));
			return true;
		},
		&collect);

	// Rows are replaced, not merged: unsaved edits in them are lost and the engine's combinations
	// become the new saved keys.
	while (!edits.empty())
		RemoveEdit(edits.size() - 1);
	SetKeyCombinations(collect.combinations);
}

void ZOZHotkeyWidget::enterEvent(QEnterEvent *event)
{
	// Hovering over the rows highlights the label and its partner, just as hovering over the label
	// does.
	if (!label)
		return;
	event->accept();
	label->HighlightPair(true);
}

void ZOZHotkeyWidget::leaveEvent(QEvent *event)
{
	if (!label)
		return;
	event->accept();
	label->HighlightPair(false);
}
