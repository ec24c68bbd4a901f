#pragma once

#include "util/ZOZRef.hpp"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QSplitter;
class QVBoxLayout;
class StudioContext;
class ZOZPropertiesView;
class ZOZQTDisplay;
struct ZOZSignal;

/* The properties window of one source: a live preview (a small demonstration for transitions), the source's
 * properties and OK, Cancel and Restore Defaults; OK records one undo step for everything changed while open. */
class ZOZBasicProperties : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicProperties(StudioContext &studio, QWidget *parent, ZOZSource source);
	~ZOZBasicProperties() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }
	/* The embedded properties view (borrowed). */
	ZOZPropertiesView *View() const { return view; }
	/* The preview display (borrowed). */
	ZOZQTDisplay *Preview() const { return preview; }
	/* The button box with OK, Cancel and Restore Defaults (borrowed). */
	QDialogButtonBox *ButtonBox() const { return buttonBox; }
	/* The private clone whose runs demonstrate a transition (borrowed; null for other sources). */
	zoz_source_t *DemoTransition() const { return sourceClone; }

private slots:
	void on_buttonBox_clicked(QAbstractButton *button);
	void AddPreviewButton();

public slots:
	void reject() override;

protected:
	void closeEvent(QCloseEvent *event) override;

private:
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
	static void DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy);
	static void UndoRedo(const std::string &data, const std::string &sceneUuid, StudioContext *studio);
	void Cleanup();
	bool SettingsChanged() const;
	void ApplyDeferred();

	StudioContext &studio;
	bool acceptClicked = false;
	bool settingsRestored = false;
	ZOZSource source;
	std::vector<std::unique_ptr<ZOZSignal>> signals_;
	ZOZData oldSettings;
	ZOZPropertiesView *view = nullptr;
	ZOZQTDisplay *preview = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
	QVBoxLayout *propertiesLayout = nullptr;
	ZOZScene sourceA;
	ZOZScene sourceB;
	ZOZSource sourceClone;
	bool direction = true;
	bool cleanedUp = false;
};
