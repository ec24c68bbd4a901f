/*
 * Finds the installed themes, picks one at start-up and puts it on the running application as a
 * palette plus a style sheet. SetEnvironment has to come before InitTheme, which scans the
 * folders, may create the file watcher, carries over an old setting and ends in ApplyTheme.
 * ApplyTheme reads the files of the theme's chain, merges their variables and has the style
 * functions build the result. A change to a watched file leads back into ApplyTheme through
 * themeFileChanged, with the watcher's signals blocked until a timer runs out.
 */
#include "theme/ThemeManager.hpp"
#include "theme/ThemeParser.hpp"
#include "theme/ThemeStyle.hpp"
#include "theme/ZOZProxyStyle.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

constexpr int watcherRearmMs = 250;

QString PrefixedId(const char *suffix)
{
	return QStringLiteral(THEME_ID_PREFIX) + QLatin1String(suffix);
}

} // namespace

ThemeManager::ThemeManager(QObject *parent) : QObject(parent)
{
	unblockTimer.setSingleShot(true);
	unblockTimer.setInterval(watcherRearmMs);
	connect(&unblockTimer, &QTimer::timeout, this, [this]() {
		if (themeWatcher)
			themeWatcher->blockSignals(false);
	});
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::SetEnvironment(const ThemeEnvironment &newEnv)
{
	env = newEnv;
}

const std::map<QString, QString> &ThemeManager::LegacyThemeIds()
{
	// Built on the first call and kept, so iterators taken from separate calls belong to the same
	// map.
	static const std::map<QString, QString> ids = {
		{"Yami", PrefixedId(".Yami.Original")}, {"Grey", PrefixedId(".Yami.Grey")},
		{"Rachni", PrefixedId(".Yami.Rachni")}, {"Light", PrefixedId(".Yami.Light")},
		{"Dark", PrefixedId(".Yami.Classic")},  {"Acri", PrefixedId(".Yami.Acri")},
		{"Tavix", PrefixedId(".Yami.Tavix")},   {"System", PrefixedId(".System")},
	};
	return ids;
}

bool ThemeManager::HighContrast() const
{
	return env.highContrast ? env.highContrast() : false;
}

QString ThemeManager::ProgramThemeDir() const
{
	if (!env.programThemeDir.isEmpty())
		return env.programThemeDir;
	return QStringLiteral(TAVIX_DATA_DIR "/themes");
}

void ThemeManager::ScanThemes()
{
	themes = ScanThemeFolders({ProgramThemeDir(), env.userThemeDir});
	// Keeps the rule that a non-empty currentThemeId names a registry entry. themeFileChanged
	// relies on it: ApplyTheme returns early for an unknown id, before anything would unblock the
	// watcher.
	if (!currentThemeId.isEmpty() && !themes.contains(currentThemeId))
		currentThemeId.clear();
}

const ZOZTheme *ThemeManager::LookupTheme(const QString &id) const
{
	auto it = themes.constFind(id);
	return it == themes.constEnd() ? nullptr : &it.value();
}

const ZOZTheme *ThemeManager::GetTheme() const
{
	return currentThemeId.isEmpty() ? nullptr : LookupTheme(currentThemeId);
}

bool ThemeManager::InitTheme()
{
	// Has to be read before the first theme is applied, because palettes are composed on top of it
	// and colours of an earlier theme would otherwise carry over.
	defaultPalette = QGuiApplication::palette();
	if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
		app->setStyle(new ZOZProxyStyle());

	QString programDir = ProgramThemeDir();
	if (QDir(programDir).exists())
		QDir::addSearchPath("theme", QDir(programDir).absolutePath());
	if (!env.userThemeDir.isEmpty())
		QDir::addSearchPath("theme", QDir(env.userThemeDir).absolutePath());

	ScanThemes();

	config_t *cfg = env.userConfig;
	if (cfg && cfg::get_bool(cfg, user_ini::Appearance::AutoReload)) {
		auto *watcher = new QFileSystemWatcher(this);
		themeWatcher = watcher;
		connect(watcher, &QFileSystemWatcher::fileChanged, this, &ThemeManager::themeFileChanged);
	}

	// The old setting is carried over only while the user has no value for the new one, so a later
	// choice is not overwritten. A name missing from the table changes nothing.
	if (cfg && cfg::has_user_value(cfg, user_ini::General::CurrentTheme3) &&
	    !cfg::has_user_value(cfg, user_ini::Appearance::Theme)) {
		const char *legacy = cfg::get_string(cfg, user_ini::General::CurrentTheme3);
		auto it = LegacyThemeIds().find(QString::fromUtf8(legacy ? legacy : ""));
		if (it != LegacyThemeIds().end())
			cfg::set_string(cfg, user_ini::Appearance::Theme, it->second.toUtf8().constData());
	}

	const char *configured = cfg ? cfg::get_string(cfg, user_ini::Appearance::Theme) : nullptr;
	QString id = QString::fromUtf8(configured ? configured : "");
	const QString defaultId = PrefixedId(".Yami.Original");

	// High contrast decides only when the configured id is empty or not registered; a registered
	// choice is kept.
	if (id.isEmpty() || !themes.contains(id)) {
		if (!id.isEmpty())
			blog(LOG_WARNING, "Loading theme \"%s\" failed, falling back to default theme (\"%s\").",
			     id.toUtf8().constData(), defaultId.toUtf8().constData());

		/* Offer the Tavix variant only when that very id is installed. */
		const QString tavixId = PrefixedId(".Yami.Tavix");
		if (HighContrast())
			id = PrefixedId(".System");
		else if (themes.contains(tavixId))
			id = tavixId;
		else
			id = defaultId;
	}

	if (ApplyTheme(id))
		return true;

	blog(LOG_ERROR, "Loading default theme \"%s\" failed, falling back to system theme as last resort.",
	     id.toUtf8().constData());
	return ApplyTheme(PrefixedId(".System"));
}

bool ThemeManager::ApplyTheme(const QString &id)
{
	const ZOZTheme *theme = LookupTheme(id);
	if (!theme)
		return false;

	// Placed after the lookup because both exits below go through RearmWatcher, whose timer lifts
	// the block again.
	if (themeWatcher) {
		themeWatcher->blockSignals(true);
		unblockTimer.stop();
	}

	// Root ancestor first, the theme itself after it, so a variable in a later file replaces one
	// of the same name in an earlier file. With C extending B extending A, the files are read as
	// A, B, C.
	QStringList chain = theme->ancestors;
	chain.append(theme->id);
	if (HighContrast()) {
		// baseAncestor only ever holds the id of a base theme, so a layer is found only when a
		// base theme is being applied. The first match in id order is used.
		for (const ZOZTheme &layer : themes) {
			if (layer.isHighContrast && layer.baseAncestor == theme->id) {
				chain.append(layer.id);
				break;
			}
		}
	}

	/* Everything is read before anything is installed, so a failed switch leaves the previous theme in force. */
	ZOZThemeVariableMap vars;
	QStringList contents;
	QStringList files;
	for (const QString &chainId : chain) {
		const ZOZTheme *entry = LookupTheme(chainId);
		QString path = entry ? QString::fromStdU16String(entry->filePath.u16string()) : QString();
		QFile file(path);
		if (!entry || !file.open(QIODevice::ReadOnly)) {
			blog(LOG_WARNING, "Theme file \"%s\" of \"%s\" could not be opened", path.toUtf8().constData(),
			     id.toUtf8().constData());
			// Signals were blocked above, so the previous files have to be armed again although
			// nothing was switched.
			RearmWatcher(watchedFiles);
			return false;
		}
		files.append(path);
		QByteArray data = file.readAll();
		std::vector<ZOZThemeVariable> fileVars = ReadThemeVariables(data.constData());
		for (ZOZThemeVariable &var : fileVars)
			vars.insert(var.name, std::move(var));
		contents.append(QString::fromUtf8(data));
	}

	currentThemeId = theme->id;
	QString sheet = ComposeThemeStyleSheet(vars, contents);
	QPalette palette = ComposeThemePalette(vars, defaultPalette);

	if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
		// The old sheet comes off before the palette changes and the new one goes on last, so the
		// new palette does not meet the previous theme's rules.
		app->setStyleSheet(QString());
		QApplication::setPalette(palette);
		app->setStyleSheet(sheet);
	} else {
		QGuiApplication::setPalette(palette);
	}
	emit StyleChanged();

	RearmWatcher(files);
	return true;
}

void ThemeManager::RearmWatcher(const QStringList &files)
{
	if (!themeWatcher)
		return;

	// Paths are removed and added anew because QFileSystemWatcher stops watching a file that was
	// deleted or renamed, which is how many editors save.
	QStringList old = themeWatcher->files();
	if (!old.isEmpty())
		themeWatcher->removePaths(old);
	watchedFiles = files;
	if (!files.isEmpty())
		themeWatcher->addPaths(files);
	/* Unblocked later so the writes of an editor saving the file do not trigger a second reload. */
	unblockTimer.start();
}

void ThemeManager::themeFileChanged(const QString &path)
{
	if (themeWatcher)
		themeWatcher->blockSignals(true);
	blog(LOG_INFO, "Theme file \"%s\" changed, reloading...", path.toUtf8().constData());
	if (!currentThemeId.isEmpty())
		ApplyTheme(currentThemeId);
	else
		RearmWatcher(watchedFiles);
}
