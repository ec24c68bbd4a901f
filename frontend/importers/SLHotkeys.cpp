/*
 * Turns Streamlabs hotkey lists into this studio's hotkey object, which maps an action name to an
 * array of key bindings. ConvertSLHotkeys drives the work: for each entry it translates the
 * action, then each bound key, and merges the outcome into an object the caller supplies. Actions
 * and keys without a counterpart are logged and left out.
 */
#include "importers/SLImporter.hpp"

#include "importers/import-support.hpp"

#include <util/base.h>

#include <cstring>

std::string TranslateSLAction(const ImportJson &hotkey, const std::string &suffix)
{
	static const struct {
		const char *from;
		const char *to;
		// Set for actions that act on one scene item, whose name has to be part of the action:
		// with suffix "Cam" the first row gives "vevado.show_scene_item.Cam", while "TOGGLE_MUTE"
		// stays "vevado.mute" whatever the suffix.
		bool withSuffix;
	} actions[] = {
		{"TOGGLE_SOURCE_VISIBILITY_SHOW", "vevado.show_scene_item.", true},
		{"TOGGLE_SOURCE_VISIBILITY_HIDE", "vevado.hide_scene_item.", true},
		{"SWITCH_TO_SCENE", "ZOZBasic.SelectScene", false},
		{"TOGGLE_MUTE", "vevado.mute", false},
		{"TOGGLE_UNMUTE", "vevado.unmute", false},
		{"PUSH_TO_MUTE", "vevado.push-to-mute", false},
		{"PUSH_TO_TALK", "vevado.push-to-talk", false},
		{"GAME_CAPTURE_HOTKEY_START", "hotkey_start", false},
		{"GAME_CAPTURE_HOTKEY_STOP", "hotkey_stop", false},
	};
	std::string action = TextOf(Member(hotkey, "actionName"));
	for (const auto &row : actions) {
		if (action == row.from)
			return std::string(row.to) + (row.withSuffix ? suffix : std::string());
	}
	return std::string();
}

std::string TranslateSLKey(const std::string &key)
{
	static const char *const table[][2] = {
		{"Backquote", "ZOZ_KEY_ASCIITILDE"},
		{"Backspace", "ZOZ_KEY_BACKSPACE"},
		{"Tab", "ZOZ_KEY_TAB"},
		{"Space", "ZOZ_KEY_SPACE"},
		{"Period", "ZOZ_KEY_PERIOD"},
		{"Slash", "ZOZ_KEY_SLASH"},
		{"Backslash", "ZOZ_KEY_BACKSLASH"},
		{"Minus", "ZOZ_KEY_MINUS"},
		{"Comma", "ZOZ_KEY_COMMA"},
		{"Plus", "ZOZ_KEY_PLUS"},
		{"Quote", "ZOZ_KEY_APOSTROPHE"},
		{"Semicolon", "ZOZ_KEY_SEMICOLON"},
		{"NumpadSubtract", "ZOZ_KEY_NUMMINUS"},
		{"NumpadAdd", "ZOZ_KEY_NUMPLUS"},
		{"NumpadDecimal", "ZOZ_KEY_NUMPERIOD"},
		{"NumpadDivide", "ZOZ_KEY_NUMSLASH"},
		{"NumpadMultiply", "ZOZ_KEY_NUMASTERISK"},
		{"Enter", "ZOZ_KEY_RETURN"},
		{"CapsLock", "ZOZ_KEY_CAPSLOCK"},
		{"NumLock", "ZOZ_KEY_NUMLOCK"},
		{"ScrollLock", "ZOZ_KEY_SCROLLLOCK"},
		{"Pause", "ZOZ_KEY_PAUSE"},
		{"Insert", "ZOZ_KEY_INSERT"},
		{"Home", "ZOZ_KEY_HOME"},
		{"End", "ZOZ_KEY_END"},
		{"Escape", "ZOZ_KEY_ESCAPE"},
		{"Delete", "ZOZ_KEY_DELETE"},
		{"ArrowUp", "ZOZ_KEY_UP"},
		{"ArrowDown", "ZOZ_KEY_DOWN"},
		{"ArrowLeft", "ZOZ_KEY_LEFT"},
		{"ArrowRight", "ZOZ_KEY_RIGHT"},
		{"PageUp", "ZOZ_KEY_PAGEUP"},
		{"PageDown", "ZOZ_KEY_PAGEDOWN"},
		{"BracketLeft", "ZOZ_KEY_BRACKETLEFT"},
		{"BracketRight", "ZOZ_KEY_BRACKETRIGHT"},
	};

	// An empty code means nothing is bound. It gets its own marker so that the caller can skip it
	// silently, whereas the empty string returned at the end means an unknown key and is logged.
	if (key.empty())
		return "IGNORE";
	// The length test admits just one character after the prefix: "Numpad7" becomes
	// "ZOZ_KEY_NUM7", while "NumpadAdd" falls through to the table.
	if (key.size() == 7 && key.rfind("Numpad", 0) == 0)
		return "ZOZ_KEY_NUM" + key.substr(6);
	if (key.rfind("Key", 0) == 0)
		return "ZOZ_KEY_" + key.substr(3);
	if (key.rfind("Digit", 0) == 0)
		return "ZOZ_KEY_" + key.substr(5);
	// Under four characters covers "F1" to "F12", which keep their name after the prefix.
	if (key[0] == 'F' && key.size() < 4)
		return "ZOZ_KEY_" + key;
	for (const auto &row : table) {
		if (key == row[0])
			return row[1];
	}
	return std::string();
}

void ConvertSLHotkeys(ImportJson &hotkeys, const ImportJson &list, const std::string &suffix)
{
	for (const ImportJson &hotkey : ArrayOf(list)) {
		std::string action = TranslateSLAction(hotkey, suffix);
		/* An action this studio does not have would be saved under an empty name that nothing ever fires. */
		if (action.empty()) {
			blog(LOG_WARNING, "Import: skipped the hotkey of unknown action '%s'",
			     TextOf(Member(hotkey, "actionName")).c_str());
			continue;
		}

		ImportJson bindings = ImportJson::array();
		for (const ImportJson &binding : ArrayOf(Member(hotkey, "bindings"))) {
			std::string code = TextOf(Member(binding, "key"));
			std::string key = TranslateSLKey(code);
			if (key == "IGNORE")
				continue;
			if (key.empty()) {
				blog(LOG_WARNING, "Import: skipped a binding of '%s' to unknown key '%s'",
				     action.c_str(), code.c_str());
				continue;
			}
			const ImportJson &modifiers = Member(binding, "modifiers");
			bindings.push_back({{"control", Member(modifiers, "ctrl")},
					    {"shift", Member(modifiers, "shift")},
					    {"command", Member(modifiers, "meta")},
					    {"alt", Member(modifiers, "alt")},
					    {"key", key}});
		}
		// Assignment replaces bindings already stored under this action but leaves the object's
		// other actions alone, so one object can collect several lists. If every binding was
		// skipped, the action is stored with an empty array.
		hotkeys[action] = std::move(bindings);
	}
}
