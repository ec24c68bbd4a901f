/*
 * Builds the two things ApplyTheme installs, a style sheet and a palette, from the merged
 * variables of a theme chain. Both functions walk the map in name order and resolve aliases on a
 * copy, so the map stays unchanged. Only the sheet evaluates calc() expressions; the palette takes
 * colours alone.
 */
#include "theme/ThemeStyle.hpp"
#include "theme/ThemeParser.hpp"

#include <util/base.h>

#include <QHash>
#include <QMetaEnum>

QString ComposeThemeStyleSheet(const ZOZThemeVariableMap &vars, const QStringList &contents)
{
	static const char *const headers[] = {"ZOZThemeMeta", "ZOZThemeVars", "ZOZTheme"};
	QString sheet;

	for (const QString &text : contents) {
		qsizetype pos = 0;
		for (const char *name : headers) {
			qsizetype at = text.indexOf(QLatin1String(name));
			// "ZOZTheme" is also the beginning of the other two names, so its search can hit a
			// block that was already skipped; such a hit must not move pos back.
			if (at < 0 || at <= pos)
				continue;
			qsizetype brace = text.indexOf('}', at);
			/* A header without its closing brace leaves nothing of the file for the sheet. */
			pos = brace < 0 ? text.size() : brace + 1;
		}
		sheet += '\n';
		sheet += QStringView(text).mid(pos);
	}

	for (auto it = vars.constBegin(); it != vars.constEnd(); ++it) {
		ZOZThemeVariable var = it.value();
		// An alias that cannot be resolved leaves its var(--name) text in the sheet.
		if (!ResolveThemeAlias(vars, var))
			continue;

		QString replacement;
		switch (var.type) {
		case ZOZThemeVariable::Color:
			replacement = var.value.value<QColor>().name(QColor::HexRgb);
			break;
		case ZOZThemeVariable::Calc:
			replacement = EvaluateThemeCalc(vars, var, 0);
			break;
		case ZOZThemeVariable::Size:
		case ZOZThemeVariable::Number:
			replacement = FormatThemeNumber(var.value.toDouble(), var.suffix);
			break;
		default:
			replacement = var.value.toString();
			break;
		}

		// Uses the map key because resolving an alias has overwritten var.name with the target's
		// name. The closing parenthesis in the pattern keeps "bg" from matching inside "bg_dark".
		sheet.replace(QStringLiteral("var(--%1)").arg(it.key()), replacement);
	}

	return sheet;
}

namespace {

template <typename Enum> QHash<QString, int> LowerCaseKeys()
{
	QHash<QString, int> table;
	QMetaEnum meta = QMetaEnum::fromType<Enum>();
	for (int i = 0; i < meta.keyCount(); i++)
		table.insert(QString::fromLatin1(meta.key(i)).toLower(), meta.value(i));
	return table;
}

} // namespace

QPalette ComposeThemePalette(const ZOZThemeVariableMap &vars, const QPalette &base)
{
	static const QHash<QString, int> roles = LowerCaseKeys<QPalette::ColorRole>();
	static const QHash<QString, int> groups = LowerCaseKeys<QPalette::ColorGroup>();

	QPalette palette = base;

	// Name order puts "palette_text" before "palette_text_disabled", so the colour for one group
	// is set after the colour for all groups and is not overwritten by it.
	for (auto it = vars.constBegin(); it != vars.constEnd(); ++it) {
		const QString &name = it.key();
		qsizetype underscores = name.count('_');
		if (!name.startsWith("palette_") || underscores < 1 || underscores > 2)
			continue;

		ZOZThemeVariable var = it.value();
		if (!ResolveThemeAlias(vars, var) || var.type != ZOZThemeVariable::Color)
			continue;

		QStringList parts = name.split('_');
		auto role = roles.constFind(parts[1].toLower());
		if (role == roles.constEnd()) {
			blog(LOG_WARNING, "Palette role \"%s\" is not valid!", parts[1].toUtf8().constData());
			continue;
		}

		/* Passing through the #rrggbb name drops any alpha. */
		QColor color(var.value.value<QColor>().name(QColor::HexRgb));

		// Three parts name a single group, as in "palette_text_disabled"; with two parts the
		// colour goes to all groups.
		if (parts.size() == 3) {
			auto group = groups.constFind(parts[2].toLower());
			if (group == groups.constEnd()) {
				blog(LOG_WARNING, "Palette group \"%s\" is not valid!", parts[2].toUtf8().constData());
				continue;
			}
			palette.setColor((QPalette::ColorGroup)group.value(), (QPalette::ColorRole)role.value(), color);
		} else {
			palette.setColor((QPalette::ColorRole)role.value(), color);
		}
	}

	return palette;
}
