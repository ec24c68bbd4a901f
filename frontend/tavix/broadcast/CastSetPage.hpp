#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <memory>

class Ui_CastSetPage;
class VozoCategoryItem;
class BjListItem;
class QLineEdit;

/* The host's full live settings dialog: broadcast type, topic, title, private access, chat fan level, contest time
 * limit, the live switches and the contest MCs; saves them to the service. */
class CastSetPage : public QDialog {
	Q_OBJECT

public:
	explicit CastSetPage(QWidget *parent = nullptr);
	~CastSetPage() override;

	/* Starts the load chain: topics, then fan levels, then the saved settings. */
	void setTopicInfo();
	/* Second step of the load chain: the fan levels the host may require. */
	void setFanLevel();
	/* Third step of the load chain: the saved settings. */
	void setCastInfo();
	/* Sends the full save (no live running). */
	void updateCastInfo();
	/* Sends the update of a running live. */
	void vozoUpdateCastInfo();
	/* The Apply button; true when a request was sent. */
	bool applyCastInfo();
	/* Enables Apply when the dialog differs from the saved settings (once the load chain has ended). */
	void updateApplyButton();
	/* Opens the contest MC picker on its list (0) or search (1) page. */
	void showMCSetting(int page);
	/* The private switch: enables the password boxes or empties and disables them. */
	void togglePrivate();
	/* Refreshes the maximum viewer label after a viewer-boost item was used. */
	void updateViewPlus();
	/* The four password boxes joined in order. */
	QString privatePassword() const;
	std::array<QLineEdit *, 4> passwordBoxes() const;

	/* The chosen contest MCs by user key. */
	const QMap<qint64, QSharedPointer<BjListItem>> &chosenMCs() const { return mcMap; }
	/* Replaces the chosen contest MCs (as the picker's OK does). */
	void setChosenMCs(const QList<QSharedPointer<BjListItem>> &list);

signals:
	void setting();
	void itemClicked();
	void createStream();
	void destroyStream();

public slots:
	void on_currentIndexChanged_CastType(int index);
	void on_currentIndexChanged_Topic(int index);
	void on_lineeditTextChanged_Title(const QString &text);
	void on_lineeditTextChanged_Pwd_1(const QString &text);
	void on_lineeditTextChanged_Pwd_2(const QString &text);
	void on_lineeditTextChanged_Pwd_3(const QString &text);
	void on_lineeditTextChanged_Pwd_4(const QString &text);
	void on_pushButtonClieck_HostVisit();
	void on_pushButtonClieck_GiftListShow();
	void on_pushButtonClieck_WatchShow();
	void on_pushButtonClieck_GiftVoice();
	void on_pushButtonClieck_Cancel();
	void on_pushButtonClieck_ViewPlus();

private:
	QString themeCode() const;
	bool contestShown() const;
	bool excelShown() const;
	qint64 selectedTimeLimit() const;
	void finishSave(bool ok);

	std::unique_ptr<Ui_CastSetPage> ui;
	QList<QSharedPointer<VozoCategoryItem>> categoryList;
	QMap<qint64, QSharedPointer<BjListItem>> mcMap;
	bool topicLoaded = false;
	bool fanLevelLoaded = false;
	bool settingInfoLoaded = false;
	bool settingRequestEnded = false;
	/* The settings request failed: the dialog does not hold the host's settings, so Apply stays disabled. */
	bool settingLoadFailed = false;
	bool saving = false;
};
