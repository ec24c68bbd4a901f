#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class undo_stack;
struct SourceCopyInfo;

/* The name itself when no source has it, else `format` applied to (name, n) for the first free n = 2, 3, ...;
 * the caller frees the result with bfree. */
char *MakeUniqueSourceName(const char *name, const char *format);

/* Adds the record's source (or, with `duplicate`, a new duplicate of it) to the current scene with the record's
 * visibility, transform, crop and blending, in one atomic scene update; nothing when the source is gone or the
 * scene would end up inside itself. */
void PasteCopiedSource(const SourceCopyInfo &record, bool duplicate);

/* Modal dialog that creates a new source of one type, or adds an existing one, in the current scene (undoable). */
class ZOZBasicSourceSelect : public QDialog {
	Q_OBJECT

public:
	/* Offers a new source of `typeId` or the existing ones of that type; edits are recorded in `undo`. */
	ZOZBasicSourceSelect(QWidget *parent, const char *typeId, undo_stack &undo);

	/* The source the dialog created (new reference held by the dialog), none after adding an existing one. */
	ZOZSource newSource;

	QRadioButton *createNew = nullptr;
	QRadioButton *selectExisting = nullptr;
	QLineEdit *sourceName = nullptr;
	QListWidget *sourceList = nullptr;
	QCheckBox *sourceVisible = nullptr;

private slots:
	void Accepted();

private:
	bool AddNew();
	bool AddExisting(const QString &name);

	std::string id;
	undo_stack &undo_s;
};
