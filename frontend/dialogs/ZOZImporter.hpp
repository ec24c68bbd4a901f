#pragma once

#include <QDialog>

/* The importer of other programs' scene collections. No foreign formats are supported yet: the dialog only says so
 * and writes nothing into the collection folder. */
class ZOZImporter : public QDialog {
	Q_OBJECT

public:
	explicit ZOZImporter(QWidget *parent = nullptr);
};
