#pragma once

/* The hotkey editing widgets of the settings dialog: one captured key combination (ZOZHotkeyEdit), the rows of all
 * bindings of one hotkey (ZOZHotkeyWidget) and the description label of one hotkey (ZOZHotkeyLabel). */

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

#include <zoz-hotkey.h>

class QAction;
class QVBoxLayout;
class ZOZBasicSettings;
class ZOZHotkeyWidget;
struct calldata;

/* Whether two key combinations have the same modifiers and key. */
inline bool operator==(zoz_key_combination_t a, zoz_key_combination_t b)
{
	return a.modifiers == b.modifiers && a.key == b.key;
}

inline bool operator!=(zoz_key_combination_t a, zoz_key_combination_t b)
{
	return !(a == b);
}

/* A line edit that captures one key or mouse-button combination instead of text. */
class ZOZHotkeyEdit : public QLineEdit {
	Q_OBJECT

public:
	/* An edit with an empty saved combination and no settings dialog (the form's key filter). */
	explicit ZOZHotkeyEdit(QWidget *parent = nullptr);
	/* An edit showing `original`; `settings` (borrowed) provides the duplicate icon. */
	ZOZHotkeyEdit(QWidget *parent, zoz_key_combination_t original, ZOZBasicSettings *settings);
	~ZOZHotkeyEdit() override;

	zoz_key_combination_t savedKey = {0, ZOZ_KEY_NONE};
	zoz_key_combination_t key = {0, ZOZ_KEY_NONE};
	ZOZBasicSettings *settings = nullptr;
	bool changed = false;
	bool hasDuplicate = false;

	/* Shows or hides the duplicate warning after hasDuplicate was written. */
	void UpdateDuplicationState();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
	void KeyChanged(zoz_key_combination_t combination);
	void SearchKey(zoz_key_combination_t combination);

public slots:
	/* Takes a captured combination unless it is empty or the one already shown. */
	void HandleNewKey(zoz_key_combination_t combination);
	/* Re-renders the key names (after a keyboard layout change). */
	void ReloadKeyLayout();
	/* Goes back to the saved combination. */
	void ResetKey();
	/* Empties the combination. */
	void ClearKey();

private:
	void Init();
	static void LayoutChanged(void *data, calldata *params);

	QAction *duplicateIcon = nullptr;
	bool layoutSignalConnected = false;
};

/* The description label of one hotkey; highlights itself and its pair partner under the mouse. */
class ZOZHotkeyLabel : public QLabel {
	Q_OBJECT

public:
	using QLabel::QLabel;

	QPointer<ZOZHotkeyLabel> pairPartner;
	QPointer<ZOZHotkeyWidget> widget;

	/* Gives this label and its partner the "text-bright" class (or none). */
	void HighlightPair(bool highlight);

protected:
	void enterEvent(QEnterEvent *event) override;
	void leaveEvent(QEvent *event) override;
};

/* All bindings of one hotkey as rows of edit, revert, clear, add and remove. */
class ZOZHotkeyWidget : public QWidget {
	Q_OBJECT

public:
	/* `settings` is borrowed; `combinations` are the bound combinations (none: one empty row). */
	ZOZHotkeyWidget(QWidget *parent, zoz_hotkey_id id, std::string name, ZOZBasicSettings *settings,
			const std::vector<zoz_key_combination_t> &combinations = {});
	~ZOZHotkeyWidget() override;

	/* The rows' non-empty combinations, in row order. */
	void GetCombinations(std::vector<zoz_key_combination_t> &combinations) const;
	/* Commits the rows as saved and loads them into the engine; `combinations` receives them. */
	void Save(std::vector<zoz_key_combination_t> &combinations);
	/* Whether a row was removed or any row's combination was changed since the last save. */
	bool Changed() const;
	/* Shows `pending` (unsaved edits kept across a rebuild) over the saved rows; marks what differs as changed. */
	void ApplyPendingCombinations(const std::vector<zoz_key_combination_t> &pending);

	zoz_hotkey_id id;
	std::string name;
	bool changed = false;
	QPointer<ZOZHotkeyLabel> label;
	std::vector<QPointer<ZOZHotkeyEdit>> edits;
	QString toolTip;
	std::vector<QPointer<QPushButton>> removeButtons;
	std::vector<QPointer<QPushButton>> revertButtons;

protected:
	void enterEvent(QEnterEvent *event) override;
	void leaveEvent(QEvent *event) override;

signals:
	void KeyChanged();
	void SearchKey(zoz_key_combination_t combination);

public slots:
	/* Rebuilds the rows from the engine's bindings of this hotkey (bindings changed elsewhere). */
	void HandleChangedBindings(zoz_hotkey_id changedId);

private:
	void SetKeyCombinations(const std::vector<zoz_key_combination_t> &combinations);
	void AddEdit(zoz_key_combination_t combination, int idx = -1);
	void RemoveEdit(size_t idx, bool signal = false);
	static void BindingsChanged(void *data, calldata *params);

	bool bindingsSignalConnected = false;
	bool ignoreChangedBindings = false;
	ZOZBasicSettings *settings;
	QVBoxLayout *layout = nullptr;
};
