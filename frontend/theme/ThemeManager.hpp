#pragma once

#include "theme/ZOZTheme.hpp"

#include <util/config-file.h>

#include <QFileSystemWatcher>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>

/* Where themes come from and what decides the start-up choice; filled by the application object. */
struct ThemeEnvironment {
	QString programThemeDir;        /* the program's theme folder (data "themes"); empty: the source data tree */
	QString userThemeDir;           /* the user's theme folder; empty: none */
	config_t *userConfig = nullptr; /* user.ini, borrowed */
	std::function<bool()> highContrast; /* system high-contrast state; empty: off (Linux has no such setting) */
};

/* Theme registry and application of a theme to the running QApplication (UI thread only). */
class ThemeManager : public QObject {
	Q_OBJECT

public:
	explicit ThemeManager(QObject *parent = nullptr);
	~ThemeManager() override;

	/* Sets the folders, settings and high-contrast query used by InitTheme and ApplyTheme. */
	void SetEnvironment(const ThemeEnvironment &env);

	/* Installs the proxy style, scans themes and applies the configured one; false only when nothing applied. */
	bool InitTheme();
	/* Applies a registered theme; false (nothing changed) when unknown or a file of its chain is unreadable or
	 * refused by the parser. */
	bool ApplyTheme(const QString &id);
	/* Fills the registry from the program folder first, then the user folder. */
	void ScanThemes();

	/* Registry entry for `id` (borrowed; valid until the next scan) or null. */
	const ZOZTheme *LookupTheme(const QString &id) const;
	/* Theme last applied successfully (borrowed) or null. */
	const ZOZTheme *GetTheme() const;
	/* The whole registry (borrowed). */
	const ZOZThemeRegistry &GetThemes() const { return themes; }
	/* The palette the application had before any theme. */
	const QPalette &GetDefaultPalette() const { return defaultPalette; }
	/* The auto-reload watcher, or null when auto-reload is off. */
	QFileSystemWatcher *GetWatcher() const { return themeWatcher.data(); }

	/* Legacy General/CurrentTheme3 names mapped to theme ids. */
	static const std::map<QString, QString> &LegacyThemeIds();

public slots:
	/* Re-applies the current theme after a watched file changed. */
	void themeFileChanged(const QString &path);

signals:
	void StyleChanged();

private:
	bool HighContrast() const;
	QString ProgramThemeDir() const;
	void RearmWatcher(const QStringList &files);

	ThemeEnvironment env;
	ZOZThemeRegistry themes;
	QString currentThemeId;
	QPalette defaultPalette;
	QPointer<QFileSystemWatcher> themeWatcher;
	QTimer unblockTimer;
	QStringList watchedFiles;
};
