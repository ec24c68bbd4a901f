#pragma once

#include "theme/ZOZTheme.hpp"

#include <QPalette>

/* Style sheet of a theme chain: the file texts past their header blocks with every var(--name) substituted. */
QString ComposeThemeStyleSheet(const ZOZThemeVariableMap &vars, const QStringList &contents);

/* Copy of `base` with the colours of the palette_<role>[_<group>] variables applied. */
QPalette ComposeThemePalette(const ZOZThemeVariableMap &vars, const QPalette &base);
