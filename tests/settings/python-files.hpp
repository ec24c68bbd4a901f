#pragma once

/* Reads the configuration files the dialog wrote the way another program would: through python3's configparser
 * (ini files) and json (service.json), so what a test checks is what is on disk, not the studio's own parser. */

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace settingstest {

/* Whether python3 can be run. */
inline bool HavePython()
{
	return !QStandardPaths::findExecutable("python3").isEmpty();
}

/* Runs the python program `script` with `path` as its argument and parses what it prints as a JSON object; empty
 * when python fails, with its error in `error`. */
inline QJsonObject RunPythonReader(const char *script, const QString &path, QString *error)
{
	QProcess python;
	python.start("python3", {"-c", QString::fromUtf8(script), path});
	if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
		if (error)
			*error = QString::fromUtf8(python.readAllStandardError());
		return {};
	}
	QJsonParseError parseError;
	QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
	if (error)
		*error = parseError.error == QJsonParseError::NoError ? QString() : parseError.errorString();
	return document.object();
}

/* The ini file at `path` as {section: {key: value}}, keys with their case, values as written. */
inline QJsonObject PythonReadIni(const QString &path, QString *error = nullptr)
{
	static const char script[] = R"(
import configparser, json, sys
ini = configparser.ConfigParser(interpolation=None, strict=False)
ini.optionxform = str
with open(sys.argv[1], encoding="utf-8-sig") as f:
    ini.read_file(f)
print(json.dumps({name: dict(ini[name]) for name in ini.sections()}))
)";
	return RunPythonReader(script, path, error);
}

/* The JSON file at `path` as python's json module reads it. */
inline QJsonObject PythonReadJson(const QString &path, QString *error = nullptr)
{
	static const char script[] = R"(
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(json.load(f)))
)";
	return RunPythonReader(script, path, error);
}

/* The value of [section] key in the ini file at `path` as python reads it; "<unset>" when missing. */
inline QString PythonIniValue(const QString &path, const QString &section, const QString &key)
{
	QJsonObject sections = PythonReadIni(path);
	QJsonObject values = sections.value(section).toObject();
	return values.contains(key) ? values.value(key).toString() : QStringLiteral("<unset>");
}

} // namespace settingstest
