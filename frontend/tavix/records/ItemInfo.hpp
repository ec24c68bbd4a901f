#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/JsonSerializable.hpp"

/* One paid item of the service as the item windows receive it: number and group, names, product, price, picture
 * and how many of it the host holds. */
#define ITEM_INFO_FIELDS(F, N, L)            \
	TAVIX_ITEM_NAMES(F, N, L)            \
	F(QString, pc_file_path_nm)          \
	F(QString, pc_file_nm)               \
	F(QString, mobile_file_path_nm)      \
	F(QString, mobile_file_nm)           \
	F(QString, package_yn)               \
	F(QString, package_now_apply_yn)     \
	F(QString, item_package_description) \
	F(int, package_unit)                 \
	F(int, package_surtax_su)            \
	F(int, package_total_amount)         \
	F(int, package_pg_price)             \
	F(int, package_star_price)           \
	F(QString, package_aos_product_id)   \
	F(int, package_aos_price)            \
	F(QString, package_ios_product_id)   \
	F(int, package_ios_price)            \
	F(qint64, item_product_sn)           \
	TAVIX_ITEM_PRODUCT_TERMS(F, N, L)    \
	F(QString, pc_file_url)              \
	F(QString, mobile_file_url)          \
	F(int, hold_cnt)                     \
	F(int, use_cnt)                      \
	F(int, push_send_yn)                 \
	F(qint64, item_use_sn)               \
	F(qint64, item_buy_sn)
class ItemInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_INFO_FIELDS)
};
