#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <filesystem>
#include <optional>
#include <vector>

/* Reverse-domain prefix shared by every built-in theme id (and by the shipped theme files). */
#define THEME_ID_PREFIX "com.tavixlive.Theme"

/* One registered theme; a value type copied into and out of the registry. */
struct ZOZTheme {
	QString id;
	QString name;
	QString author;
	QString extends;
	QString baseAncestor;
	QStringList ancestors;
	std::filesystem::path filePath;
	std::filesystem::path fileStem;
	bool isDark = false;
	bool isVisible = false;
	bool isBaseTheme = false;
	bool isHighContrast = false;
};

/* One variable of a theme file. */
struct ZOZThemeVariable {
	enum VariableType : int32_t {
		Color = 0,
		Size = 1,
		Number = 2,
		String = 3,
		Alias = 4,
		Calc = 5,
	};

	bool editable = false;
	QString suffix;
	VariableType type = String;
	QString name;
	QVariant value;
};

/* Registry of themes by id; ordered so validation, layer choice and listings are deterministic. */
using ZOZThemeRegistry = QMap<QString, ZOZTheme>;
/* Merged variables of a theme chain by name. */
using ZOZThemeVariableMap = QMap<QString, ZOZThemeVariable>;
