#pragma once

#include "tavix/records/ModerationRecords.hpp"

#include <QDialog>
#include <QSharedPointer>
#include <QString>

class FanLevelLabel;
class ProfileWidget;
class QFrame;
class QLabel;
class QPushButton;

/* The small card of one chat viewer: honour badge, picture with fan ring, nick and id, fan badge and the manager,
 * report and block buttons. Manager release happens here; the other actions go back to the chat panel by signal. */
class NameCardWindow : public QDialog {
	Q_OBJECT

public:
	explicit NameCardWindow(QWidget *parent = nullptr);
	~NameCardWindow() override;

	/* Fills the card from a name-card reply (the fields in reply order, then the user's honour level). */
	void setUserInfo(QSharedPointer<UserInfo> user, int ck_block_cnt, int comment_cnt, int target_follow_cnt,
			 int login_follow_check_cnt, int target_follower_cnt, const QString &ck_chat_block_yn,
			 QSharedPointer<BjVodNameCardInfo> vod, int fan_level, int fan_level_sticker,
			 int fan_grade_rank, QSharedPointer<SanctionInfo> sanction, const QString &manager_yn,
			 int honor_level);
	/* Fills the card from a whole name-card reply; a reply without a user record leaves the card as it was. */
	void setNameCard(const RES::POPUP::BtNamecardRes &reply);
	/* Fills the card for an anonymous chat participant: picture and name only, no request. */
	void setGhostInfo(qint64 user_key, const QString &ghost_name, const QString &ghost_profile);

	qint64 userKey() const { return user_key; }
	qint64 managerSn() const { return manager_sn; }
	bool managerState() const { return isManager; }
	bool chatBlocked() const { return isChatBlock; }
	bool listBlocked() const { return isVozoBlock; }
	bool isGhost() const { return ghost; }
	/* Whether the manager and block-list lookups of the current fill have answered. */
	bool lookupsDone() const { return managerLookupDone && blockLookupDone; }

	/* Most block-list pages one lookup reads; a peer that ignores the offset cannot keep the card asking. */
	static constexpr int maxBlockPages = 100;

signals:
	void manager(qint64 user_key, QString profileUrl, QString nick, bool ghost);
	void block(qint64 user_key, bool isChatBlock, bool isVozoBlock, bool ghost);
	void out(qint64 user_key, QString profileUrl, QString nick, QString id, bool ghost);

private slots:
	void on_pushButtonClicked_Manager();
	void on_pushButtonClicked_Block();
	void on_pushButtonClicked_Out();

private:
	void search_list();
	void search_usersblock(qint64 offset, int page);
	void setManagerLook(bool release);
	void showHonour(int honor_level);
	void openHonourGuide();

	bool ghost = false;
	qint64 user_key = 0;
	qint64 manager_sn = 0;
	QString profileUrl;
	QString nick;
	QString id;
	bool isManager = false;
	bool isChatBlock = false;
	bool isVozoBlock = false;
	/* Tags the lookups of one fill, so that late replies for an earlier viewer change nothing. */
	quint64 fillGeneration = 0;
	bool managerLookupDone = true;
	bool blockLookupDone = true;

	QFrame *honourBlock = nullptr;
	QLabel *lbHonor = nullptr;
	QLabel *lbHonorName = nullptr;
	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbID = nullptr;
	FanLevelLabel *lbFanLv = nullptr;
	QLabel *lbM = nullptr;
	QLabel *lbSub = nullptr;
	QPushButton *btnManager = nullptr;
	QPushButton *btnReport = nullptr;
	QPushButton *btnBlock = nullptr;
};
