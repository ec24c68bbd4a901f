#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One gift of the service's gift catalogue; the studio reads its effect and sound file addresses. */
class GiftInfoItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int gift_id MEMBER gift_id)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int event_month MEMBER event_month)
	Q_PROPERTY(int sort MEMBER sort)
	Q_PROPERTY(QString effect_location MEMBER effect_location)
	Q_PROPERTY(QString is_donate MEMBER is_donate)
	Q_PROPERTY(QString is_preview MEMBER is_preview)
	Q_PROPERTY(QString is_preview_close MEMBER is_preview_close)
	Q_PROPERTY(QString is_event MEMBER is_event)
	Q_PROPERTY(int duration_time MEMBER duration_time)
	Q_PROPERTY(QString animation_type MEMBER animation_type)
	Q_PROPERTY(QString is_overlap MEMBER is_overlap)
	Q_PROPERTY(QString is_another_effect_overlap MEMBER is_another_effect_overlap)
	Q_PROPERTY(QString is_extend MEMBER is_extend)
	Q_PROPERTY(QString is_vod_item MEMBER is_vod_item)
	Q_PROPERTY(int same_time_display_cnt MEMBER same_time_display_cnt)
	Q_PROPERTY(QString is_sequence_play MEMBER is_sequence_play)
	Q_PROPERTY(QString gift_managed_name MEMBER gift_managed_name)
	Q_PROPERTY(QString gift_icon_img MEMBER gift_icon_img)
	Q_PROPERTY(int gift_star_cnt MEMBER gift_star_cnt)
	Q_PROPERTY(QString content_nm MEMBER content_nm)
	Q_PROPERTY(int combo_cooltime MEMBER combo_cooltime)
	Q_PROPERTY(int total_stage MEMBER total_stage)
	Q_PROPERTY(int stage_interval MEMBER stage_interval)
	Q_PROPERTY(int stage_star_cnt MEMBER stage_star_cnt)
	Q_PROPERTY(QString width_preview_img MEMBER width_preview_img)
	Q_PROPERTY(QString height_preview_img MEMBER height_preview_img)
	Q_PROPERTY(int img_play_time MEMBER img_play_time)
	Q_PROPERTY(QString resource_file MEMBER resource_file)
	Q_PROPERTY(QString preview_file MEMBER preview_file)
	Q_PROPERTY(QString sound_file MEMBER sound_file)
	Q_PROPERTY(QString effect_meta_data MEMBER effect_meta_data)
	Q_PROPERTY(int gift_state MEMBER gift_state)

public:
	int gift_id = 0;
	int type_cd = 0;
	int event_month = 0;
	int sort = 0;
	QString effect_location;
	QString is_donate;
	QString is_preview;
	QString is_preview_close;
	QString is_event;
	int duration_time = 0;
	QString animation_type;
	QString is_overlap;
	QString is_another_effect_overlap;
	QString is_extend;
	QString is_vod_item;
	int same_time_display_cnt = 0;
	QString is_sequence_play;
	QString gift_managed_name;
	QString gift_icon_img;
	int gift_star_cnt = 0;
	QString content_nm;
	int combo_cooltime = 0;
	int total_stage = 0;
	int stage_interval = 0;
	int stage_star_cnt = 0;
	QString width_preview_img;
	QString height_preview_img;
	int img_play_time = 0;
	QString resource_file;
	QString preview_file;
	QString sound_file;
	QString effect_meta_data;
	int gift_state = 0;
};

namespace REQ::CAST {

/* GET sites/<site>/broadcast-setting/bt-gift-info-list-v2: one type (and month, for the monthly type 3). */
class GiftInfoListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int event_month MEMBER event_month)
	Q_PROPERTY(QString order MEMBER order)

public:
	int type_cd = 0;
	int event_month = 0;
	QString order = QStringLiteral("sort");
};

} // namespace REQ::CAST

namespace RES::CAST {

/* The gifts of one catalogue type, in the service's order. */
class GiftInfoListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList gift_info_list READ giftInfoListVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<GiftInfoItem>> gift_info_list;

private:
	QVariantList giftInfoListVariant() const { return listVariant(gift_info_list); }
};

} // namespace RES::CAST
