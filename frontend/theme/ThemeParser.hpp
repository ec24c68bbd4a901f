#pragma once

#include "theme/ZOZTheme.hpp"

#include <optional>
#include <vector>

/* Reads one theme file's meta block and file facts; empty when unreadable or incomplete. */
std::optional<ZOZTheme> ReadThemeMeta(const QString &path);

/* Reads the variables block of one theme file's text, nested calc() expressions included, in file order; a calc()
 * nested too deep to evaluate becomes the value "'Invalid expression'" (logged). */
std::vector<ZOZThemeVariable> ReadThemeVariables(const char *text);

/* Replaces an alias by the variable it finally points to; false (logged) when a link is missing or loops. */
bool ResolveThemeAlias(const ZOZThemeVariableMap &vars, ZOZThemeVariable &var);

/* Reads one calc() operand as a Number or Size; throws std::invalid_argument when it is not numeric. */
ZOZThemeVariable ReadCalcOperand(const ZOZThemeVariableMap &vars, const QString &text, int depth);

/* Text of a Calc variable's result, or "'Invalid expression'" (logged). */
QString EvaluateThemeCalc(const ZOZThemeVariableMap &vars, const ZOZThemeVariable &var, int depth);

/* Text of a Size or Number value: whole numbers without decimals, others with six, then the suffix. */
QString FormatThemeNumber(double value, const QString &suffix);

/* Registers the themes of the folders in order (the first file with an id wins) and drops invalid ones. */
ZOZThemeRegistry ScanThemeFolders(const QStringList &folders);

/* Fills ancestry of every theme and removes those whose chain is broken (each reason logged). */
void ValidateThemeAncestry(ZOZThemeRegistry &themes);
