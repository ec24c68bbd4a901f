/*
 * Holds the application's answers as three atomic function pointers; an asker loads one and calls
 * it, or falls back when it is null.
 */
#include "util/app-hooks.hpp"

#include <atomic>

/* Locale texts are looked up from engine and network threads too. */
static std::atomic<const char *(*)(const char *)> textHook{nullptr};
static std::atomic<config_t *(*)()> userConfigHook{nullptr};
static std::atomic<QWidget *(*)()> mainWindowHook{nullptr};

void SetAppHooks(const AppHooks &hooks)
{
	textHook = hooks.text;
	userConfigHook = hooks.userConfig;
	mainWindowHook = hooks.mainWindow;
}

const char *AppText(const char *key)
{
	// Loaded once, so the pointer tested is the pointer called even if SetAppHooks swaps it
	// meanwhile.
	auto text = textHook.load();
	return text ? text(key) : key;
}

config_t *AppUserConfig()
{
	auto userConfig = userConfigHook.load();
	return userConfig ? userConfig() : nullptr;
}

QWidget *AppMainWindow()
{
	auto mainWindow = mainWindowHook.load();
	return mainWindow ? mainWindow() : nullptr;
}
