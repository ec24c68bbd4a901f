#pragma once

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <QDialog>

#include <vector>

class QCheckBox;
class QGridLayout;
class QPushButton;
class StudioContext;
class ZOZAdvAudioCtrl;

/* The advanced audio properties window: one row per audio source, sorted by name; by default only the sources whose
 * audio is active, with "activeOnly" cleared every audio source. */
class ZOZBasicAdvAudio : public QDialog {
	Q_OBJECT

public:
	ZOZBasicAdvAudio(StudioContext &studio, QWidget *parent);
	~ZOZBasicAdvAudio() override;

	/* Shows or hides the source-type icons and their column title. */
	void SetIconsVisible(bool visible);
	bool IconsVisible() const { return iconsVisible; }

	/* The rows in display order (owned). */
	const std::vector<ZOZAdvAudioCtrl *> &Rows() const { return controls; }
	QGridLayout *MainLayout() const { return mainLayout; }
	QCheckBox *ActiveOnlyBox() const { return activeOnly; }
	QCheckBox *UsePercentBox() const { return usePercent; }

public slots:
	void SourceAdded(ZOZSource source);
	void SourceRemoved(ZOZSource source);

private slots:
	void on_usePercent_toggled(bool checked);
	void on_activeOnly_toggled(bool checked);

private:
	void BuildForm();
	void AddSourceRow(zoz_source_t *source);
	void SetIncludeInactive(bool include);
	void ConnectActivationSignals();
	void AddShownSources();

	StudioContext &studio;
	std::vector<ZOZSignal> sigs;
	bool showInactive = false;
	bool iconsVisible = true;
	std::vector<ZOZAdvAudioCtrl *> controls;
	QGridLayout *mainLayout = nullptr;
	QCheckBox *activeOnly = nullptr;
	QCheckBox *usePercent = nullptr;
	QPushButton *closeButton = nullptr;
};
