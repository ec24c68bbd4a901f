#pragma once

#include "tavix/records/JsonSerializable.hpp"

/* One paid item of the service as the item windows receive it: number and group, names, product, price, picture
 * and how many of it the host holds. */
class ItemInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(QString item_group_nm MEMBER item_group_nm)
	Q_PROPERTY(QString item_nm MEMBER item_nm)
	Q_PROPERTY(QString item_en_nm MEMBER item_en_nm)
	Q_PROPERTY(QString item_description MEMBER item_description)
	Q_PROPERTY(QString pc_file_path_nm MEMBER pc_file_path_nm)
	Q_PROPERTY(QString pc_file_nm MEMBER pc_file_nm)
	Q_PROPERTY(QString mobile_file_path_nm MEMBER mobile_file_path_nm)
	Q_PROPERTY(QString mobile_file_nm MEMBER mobile_file_nm)
	Q_PROPERTY(QString package_yn MEMBER package_yn)
	Q_PROPERTY(QString package_now_apply_yn MEMBER package_now_apply_yn)
	Q_PROPERTY(QString item_package_description MEMBER item_package_description)
	Q_PROPERTY(int package_unit MEMBER package_unit)
	Q_PROPERTY(int package_surtax_su MEMBER package_surtax_su)
	Q_PROPERTY(int package_total_amount MEMBER package_total_amount)
	Q_PROPERTY(int package_pg_price MEMBER package_pg_price)
	Q_PROPERTY(int package_star_price MEMBER package_star_price)
	Q_PROPERTY(QString package_aos_product_id MEMBER package_aos_product_id)
	Q_PROPERTY(int package_aos_price MEMBER package_aos_price)
	Q_PROPERTY(QString package_ios_product_id MEMBER package_ios_product_id)
	Q_PROPERTY(int package_ios_price MEMBER package_ios_price)
	Q_PROPERTY(qint64 item_product_sn MEMBER item_product_sn)
	Q_PROPERTY(QString hot_pick_yn MEMBER hot_pick_yn)
	Q_PROPERTY(int product_su MEMBER product_su)
	Q_PROPERTY(int effect_type_cd MEMBER effect_type_cd)
	Q_PROPERTY(int effect_su MEMBER effect_su)
	Q_PROPERTY(int unit MEMBER unit)
	Q_PROPERTY(int surtax_su MEMBER surtax_su)
	Q_PROPERTY(int total_amount MEMBER total_amount)
	Q_PROPERTY(int pg_price MEMBER pg_price)
	Q_PROPERTY(int star_price MEMBER star_price)
	Q_PROPERTY(QString aos_product_id MEMBER aos_product_id)
	Q_PROPERTY(int aos_price MEMBER aos_price)
	Q_PROPERTY(QString ios_product_id MEMBER ios_product_id)
	Q_PROPERTY(int ios_price MEMBER ios_price)
	Q_PROPERTY(QString pc_file_url MEMBER pc_file_url)
	Q_PROPERTY(QString mobile_file_url MEMBER mobile_file_url)
	Q_PROPERTY(int hold_cnt MEMBER hold_cnt)
	Q_PROPERTY(int use_cnt MEMBER use_cnt)
	Q_PROPERTY(int push_send_yn MEMBER push_send_yn)
	Q_PROPERTY(qint64 item_use_sn MEMBER item_use_sn)
	Q_PROPERTY(qint64 item_buy_sn MEMBER item_buy_sn)

public:
	int item_sn = 0;
	QString item_group_cd;
	QString item_group_nm;
	QString item_nm;
	QString item_en_nm;
	QString item_description;
	QString pc_file_path_nm;
	QString pc_file_nm;
	QString mobile_file_path_nm;
	QString mobile_file_nm;
	QString package_yn;
	QString package_now_apply_yn;
	QString item_package_description;
	int package_unit = 0;
	int package_surtax_su = 0;
	int package_total_amount = 0;
	int package_pg_price = 0;
	int package_star_price = 0;
	QString package_aos_product_id;
	int package_aos_price = 0;
	QString package_ios_product_id;
	int package_ios_price = 0;
	qint64 item_product_sn = 0;
	QString hot_pick_yn;
	int product_su = 0;
	int effect_type_cd = 0;
	int effect_su = 0;
	int unit = 0;
	int surtax_su = 0;
	int total_amount = 0;
	int pg_price = 0;
	int star_price = 0;
	QString aos_product_id;
	int aos_price = 0;
	QString ios_product_id;
	int ios_price = 0;
	QString pc_file_url;
	QString mobile_file_url;
	int hold_cnt = 0;
	int use_cnt = 0;
	int push_send_yn = 0;
	qint64 item_use_sn = 0;
	qint64 item_buy_sn = 0;
};
