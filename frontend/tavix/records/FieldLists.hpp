#pragma once

/* Runs of fields that several service records carry alike, in the same order and with the same types; a record's
 * table names the run where the fields stand (see JsonSerializable.hpp for the form of a table). */

/* The seven levels of a user. */
#define TAVIX_USER_LEVELS(F, N, L) \
	F(int, user_level)         \
	F(int, vip_level)          \
	F(int, bj_level)           \
	F(int, vvip_level)         \
	F(int, bj_level_v2)        \
	F(int, host_level)         \
	F(int, kob_level)

/* The addresses of a user's profile pictures and the profile's id. */
#define TAVIX_USER_PROFILE_LINKS(F, N, L) \
	F(QString, profile_info)          \
	F(QString, bj_profile_info)       \
	F(QString, profile_id)

/* A user's account as the user details and the name card give it, up to the levels. */
#define TAVIX_USER_ACCOUNT(F, N, L) \
	F(qint64, user_key)         \
	F(qint64, site_key)         \
	F(QString, country_cd)      \
	F(QString, language_cd)     \
	F(int, type_cd)             \
	F(int, bj_type_cd)          \
	F(QString, reg_method_cd)   \
	F(QString, member_reg_cd)   \
	F(QString, id)              \
	F(QString, nick)            \
	TAVIX_USER_LEVELS(F, N, L)

/* The user details and the name card after the levels: contact, profile, counters and the active items. */
#define TAVIX_USER_PROFILE(F, N, L)         \
	F(QString, phone_country_num)       \
	F(QString, phone)                   \
	F(QString, phone_com)               \
	F(QString, sex)                     \
	F(QString, birth)                   \
	F(QString, reg_date)                \
	F(QString, state_memo)              \
	F(QString, profile_css)             \
	F(QString, inapp_supporters_yn)     \
	F(QString, supporters_product_sort) \
	F(int, star_cnt)                    \
	F(int, cubic_cnt)                   \
	F(int, coin_cnt)                    \
	F(int, exp_cnt)                     \
	F(int, bj_exp_cnt)                  \
	F(int, btuc_cnt)                    \
	TAVIX_USER_PROFILE_LINKS(F, N, L)   \
	F(QString, calculate_ask_yn)        \
	L(UserItemInfo, active_items)       \
	F(bool, is_exists_profile)          \
	F(bool, is_exists_bj_profile)       \
	F(QString, intro_image)             \
	F(qint64, enter_fanbook_sn)         \
	F(QString, user_verify_yn)          \
	F(QString, user_adult_yn)           \
	F(QString, is_my_fan)               \
	F(QString, signature_yn)

/* A member as the block list and the favourites list give it, from the member's type on. */
#define TAVIX_MEMBER_SUMMARY(F, N, L) \
	F(int, type_cd)               \
	F(int, bj_type_cd)            \
	F(QString, nick)              \
	TAVIX_USER_LEVELS(F, N, L)    \
	F(QString, sex)               \
	F(QString, phone_country_num) \
	F(QString, state_memo)        \
	F(QString, bj_state_memo)     \
	F(QString, profile_css)       \
	TAVIX_USER_PROFILE_LINKS(F, N, L)

/* A viewer of the live as the viewer list and the top list give it. */
#define TAVIX_VIEWER_ROW(F, N, L) \
	F(qint64, user_key)       \
	F(QString, nick)          \
	F(QString, profile_info)  \
	F(int, use_stars)         \
	F(int, fan_grade_rank)    \
	F(int, fan_level_sticker) \
	F(bool, block)            \
	F(bool, chat_block)

/* One entry of one of the service's code tables (report types, live topics). */
#define TAVIX_CODE_ITEM(F, N, L) \
	F(QString, group_cd)     \
	F(QString, group_nm)     \
	F(QString, code)         \
	F(QString, code_nm)      \
	F(QString, code_description)

/* An item's number, group and names. */
#define TAVIX_ITEM_NAMES(F, N, L) \
	F(int, item_sn)           \
	F(QString, item_group_cd) \
	F(QString, item_group_nm) \
	F(QString, item_nm)       \
	F(QString, item_en_nm)    \
	F(QString, item_description)

/* The terms of one product of an item: pick flag, quantity, effect and prices on each store. */
#define TAVIX_ITEM_PRODUCT_TERMS(F, N, L) \
	F(QString, hot_pick_yn)           \
	F(int, product_su)                \
	F(int, effect_type_cd)            \
	F(int, effect_su)                 \
	F(int, unit)                      \
	F(int, surtax_su)                 \
	F(int, total_amount)              \
	F(int, pg_price)                  \
	F(int, star_price)                \
	F(QString, aos_product_id)        \
	F(int, aos_price)                 \
	F(QString, ios_product_id)        \
	F(int, ios_price)

/* The push notice that spending an item sends, and its privacy. */
#define TAVIX_ITEM_PUSH(F, N, L)  \
	F(int, push_type_cd)      \
	F(int, push_send_type_cd) \
	F(QString, push_title)    \
	F(QString, push_content)  \
	F(QString, nick)          \
	F(int, private_cd)
