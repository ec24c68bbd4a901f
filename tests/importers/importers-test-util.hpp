#pragma once

/* Fixture paths and the comparison of an imported document with its expected file. */

#include "importers/Importer.hpp"
#include "importers/import-support.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <string>

namespace importertest {

inline std::string Fixture(const std::string &relative)
{
	return std::string(IMPORTER_FIXTURES) + "/" + relative;
}

/* The expected document of a fixture, with "@FIXTURES@" standing for the fixture folder. */
inline ImportJson Expected(const std::string &relative)
{
	QFile file(QString::fromStdString(Fixture(relative)));
	EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
	QString text = QString::fromUtf8(file.readAll()).replace("@FIXTURES@", IMPORTER_FIXTURES);
	return ImportJson::parse(text.toStdString());
}

/* Runs the registry on a fixture as the import dialog does: recognise, propose a name, convert. */
inline int ImportFixture(const std::string &relative, ImportJson &result, std::string *program = nullptr)
{
	std::string path = Fixture(relative);
	std::string found = FindProgramForFile(path);
	std::string name = CollectionNameForProgram(path, found);
	if (program)
		*program = found;
	return RunImporter(path, name, found, result);
}

} // namespace importertest
