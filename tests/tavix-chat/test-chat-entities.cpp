/* The chat server's serialized lists and entity strings, the event-code table and the chat message records built
 * from them. */

#include "tavix/records/ChatEntities.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

/* One serialized item as the server writes it (the inverse of the decoder, for building fixtures). */
QString Str(const QString &s)
{
	// The length counts UTF-16 units in at least three hexadecimal digits, so Str("abc") gives
	// 5003abc. The text is substituted last, so a percent sign inside it is never taken for a
	// placeholder.
	return QStringLiteral("5%1%2").arg(s.size(), 3, 16, QLatin1Char('0')).arg(s);
}
QString Int(qint64 v)
{
	// The sign counts towards the length: -12 gives 4003-12. A ten-digit key such as 5000000000
	// has length 00a, because the digits are hexadecimal.
	const QString t = QString::number(v);
	return QStringLiteral("4%1%2").arg(t.size(), 3, 16, QLatin1Char('0')).arg(t);
}
QString Segment(QChar letter, const QString &body)
{
	// Three hexadecimal digits hold at most FFF (4095) units. The width of 3 is a minimum, so a
	// longer body would get a fourth digit and shift everything behind it.
	return QStringLiteral("%1%2%3").arg(letter).arg(body.size(), 3, 16, QLatin1Char('0')).arg(body);
}

TEST(DecodeSerialized, ItemsOfEveryKind)
{
	struct Case {
		const char *wire;
		QVariantList want;
	};
	// Type 0 gives an invalid QVariant and type 1 a valid one holding nullptr. Both are null, so
	// the loop below needs isValid() to tell them apart.
	const QVariant null = QVariant::fromValue(nullptr);
	// Types 0 to 3 are a single character with no length, so "23" is two items. Types 4, 5, A and
	// B are followed by three length digits and a body: "5002ab4001723" splits into 5 002 ab, 4
	// 001 7, 2 and 3.
	const Case cases[] = {
		{"", {}},
		{"23", {true, false}},
		{"0", {QVariant()}},
		{"1", {null}},
		{"4003123", {123}},
		{"4002ab", {0}},
		{"5003abc", {QStringLiteral("abc")}},
		{"B003abc", {QStringLiteral("abc")}},
		{"A00523xyz", {QStringLiteral("00523xyz")}},
		/* The length runs past the end: the characters that remain. */
		{"4FFF1", {1}},
		{"5FFFab", {QStringLiteral("ab")}},
		/* A cut-off or non-hexadecimal length reads as 0. */
		{"5zz", {QString()}},
		{"4003-12", {-12}},
		/* Beyond 32 bits (user and live keys): kept whole. */
		{"400A9999999999", {qint64(9999999999)}},
		{"401412345678901234567890", {0}},
		{"5002ab4001723", {QStringLiteral("ab"), 7, true, false}},
		/* A negative length ends the list; what came before stays. */
		{"25-04abcd5001x", {true}},
		{"4-01", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.wire);
		const QVariantList got = Entity::decodeSerialized(QString::fromUtf8(c.wire));
		// This must stop the test on a mismatch, because the loop reads both lists with the same
		// index.
		ASSERT_EQ(got.size(), c.want.size());
		for (qsizetype i = 0; i < got.size(); ++i) {
			EXPECT_EQ(got[i].isValid(), c.want[i].isValid()) << i;
			EXPECT_EQ(got[i].isNull(), c.want[i].isNull()) << i;
			if (c.want[i].isValid() && !c.want[i].isNull()) {
				// QVariant compares numbers of different widths by value, so equality alone would
				// accept a qint64 where an int is wanted. The type check pins the rule that
				// numbers fitting 32 bits arrive as int and larger ones as qint64.
				EXPECT_EQ(got[i].typeId(), c.want[i].typeId()) << i;
				EXPECT_EQ(got[i], c.want[i]) << i;
			}
		}
	}
	/* Lengths count UTF-16 code units; type characters outside Latin-1 are strings. */
	EXPECT_EQ(Entity::decodeSerialized(QStringLiteral("5002한글")), QVariantList{QStringLiteral("한글")});
	EXPECT_EQ(Entity::decodeSerialized(QStringLiteral("가002ab")), QVariantList{QStringLiteral("ab")});
}

TEST(ParseEntities, SegmentsBuildTheirEntities)
{
	const QString userBody = Str("7") + Str("ab") + Str("") + Int(0) + Str("");
	// The items take 5 + 6 + 4 + 5 + 4 = 24 units, which is 018 in hexadecimal. The handwritten
	// G018 prefix below is right only while this holds.
	ASSERT_EQ(userBody.size(), 24);
	const QString user = QStringLiteral("G018") + userBody;

	EntityMap map = parseEntities(user);
	ASSERT_EQ(map.keys(), QStringList{"user"});
	UserPtr u = entityAs<User>(map, "user");
	ASSERT_TRUE(u);
	EXPECT_EQ(u->name, "User");
	EXPECT_EQ(u->userKey, "7");
	EXPECT_EQ(u->nick, "ab");
	EXPECT_EQ(u->profileUrl, "");
	EXPECT_EQ(u->levelWord, 0);

	struct Case {
		QString wire;
		QStringList keys;
	};
	// It has the same letter as the first user but differs in every item except the last, so a
	// lookup shows which of the two was kept.
	const QString second = Segment('G', Str("8") + Str("cd") + Str("p") + Int(5) + Str(""));
	// The segments stand in the order D, H, I, J, P, while the expected keys are alphabetical. The
	// comparison therefore depends on the map returning its keys sorted, not in wire order.
	const QString five =
		Segment('D', Str("a") + Str("b") + Str("c")) + Segment('H', Str("s") + Str("t") + Str("u")) +
		Segment('I', Str("c") + Int(0) + Int(0x8000) + Str("")) +
		Segment('J', Str("1") + Str("2") + Str("3") + Int(4) + Str("5") + Str("6") + Str("7") + Int(8)) +
		Segment('P', Str("v") + Int(1234) + Int(0) + Int(0) + Int(0));
	// A cut-off segment is dropped whole: chopping one unit leaves 23 where 24 are announced, and
	// no entity results. A cut-off list item, by contrast, keeps the characters that remain. Four
	// items under G still produce the "user" key, although a user needs five.
	const Case cases[] = {
		/* The segment's end lies beyond the text: the scan stops. */
		{user.chopped(1), {}},
		{QStringLiteral("G000"), {}},
		{QStringLiteral(""), {}},
		/* Unknown letters are skipped by their length; the rest still decodes. */
		{Segment('Z', "xyz") + user, {"user"}},
		{Segment('G', Str("1") + Str("x") + Str("") + Int(0)), {"user"}},
		{user + second, {"user"}},
		{user + QStringLiteral("Q-01abc") + second, {"user"}},
		{five, {"channel", "channel_counter", "container", "user_channel", "user_socket"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.wire.toStdString());
		map = parseEntities(c.wire);
		EXPECT_EQ(map.keys(), c.keys);
	}
	/* The second segment of a letter replaces the first. */
	map = parseEntities(user + second);
	EXPECT_EQ(entityAs<User>(map, "user")->nick, "cd");
	EXPECT_EQ(entityAs<User>(map, "user")->levelWord, 5);
	/* Too few items: stored with default members. */
	map = parseEntities(Segment('G', Str("1") + Str("x") + Str("") + Int(0)));
	EXPECT_EQ(entityAs<User>(map, "user")->nick, "");
	map = parseEntities(five);
	EXPECT_EQ(entityAs<ChannelCounter>(map, "channel_counter")->userCount, 1234);
	EXPECT_EQ(entityAs<Channel>(map, "channel")->number7, 8);
	EXPECT_EQ(entityAs<Channel>(map, "channel")->visibility, "6");
	EXPECT_EQ(entityAs<UserChannel>(map, "user_channel")->flagsWord, 0x8000);
	// The map key and the name member are separate strings: the entity stored under "container"
	// calls itself "Node".
	EXPECT_EQ(entityAs<Container>(map, "container")->name, "Node");
	/* A wrongly typed lookup finds nothing instead of a wrong object. */
	EXPECT_FALSE(entityAs<Alert>(map, "channel"));
	map = parseEntities(Segment('Q', Str("notice") + Str("maintenance")));
	/* A body whose length digits disagree with it does not decode. */
	User mismatched;
	// deserialize() takes the body without its letter: three length digits, then exactly that many
	// units. 005abc announces five and has three, and 0x is too short for the digits. 000 is an
	// empty list and is accepted here, although parseEntities() makes no entity from G000.
	EXPECT_FALSE(mismatched.deserialize(QStringLiteral("005abc")));
	EXPECT_FALSE(mismatched.deserialize(QStringLiteral("0x")));
	EXPECT_TRUE(mismatched.deserialize(QStringLiteral("000")));
	EXPECT_EQ(entityAs<Alert>(map, "alert")->code, "maintenance");
}

TEST(ParseEntities, RandomInputNeverCrashesOrHangs)
{
	// The fixed seed yields the same 20000 texts on every run, so a failing round can be
	// reproduced.
	QRandomGenerator rng(20261218);
	// The mix favours nearly valid input: hexadecimal digits, segment letters, the minus sign that
	// makes a length negative, and a character outside Latin-1.
	const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJPQZa-|가");
	/* Each text ends; a loop that went backwards or stood still would never finish this. */
	for (int round = 0; round < 20000; ++round) {
		QString text;
		// The upper bound is exclusive, so lengths run from 0 to 63 and empty texts are included.
		const int length = int(rng.bounded(64));
		for (int i = 0; i < length; ++i)
			text += alphabet.at(int(rng.bounded(alphabet.size())));
		// The result is dropped on purpose; here it only matters that the call returns.
		Entity::decodeSerialized(text);
		for (const auto &entity : parseEntities(text))
			EXPECT_TRUE(entity);
	}
}

/* The members of one decoded entity as text, in position order. */
QString membersOf(const EntityMap &map, const QString &key)
{
	// A missing key yields a null pointer, reported as "(none)", which no expected string equals.
	const QSharedPointer<const Entity> e = map.value(key);
	if (!e)
		return QStringLiteral("(none)");
	// The name comes first and the cast that succeeds adds the members. Empty members still take a
	// place between bars, so an alert with defaults reads "Alert||".
	QStringList m{e->name};
	if (auto a = e.dynamicCast<const Alert>())
		m << a->text0 << a->code;
	else if (auto c = e.dynamicCast<const Channel>())
		m << c->text0 << c->text1 << c->text2 << QString::number(c->number3) << c->text4 << c->visibility
		  << c->text6 << QString::number(c->number7);
	else if (auto n = e.dynamicCast<const ChannelCounter>())
		m << n->text0 << QString::number(n->userCount) << QString::number(n->number2)
		  << QString::number(n->number3) << QString::number(n->number4);
	else if (auto d = e.dynamicCast<const Container>())
		m << d->text0 << d->text1 << d->text2;
	else if (auto s = e.dynamicCast<const UserSocket>())
		m << s->text0 << s->text1 << s->text2;
	else if (auto u = e.dynamicCast<const User>())
		m << u->userKey << u->nick << u->profileUrl << QString::number(u->levelWord) << u->text4;
	else if (auto uc = e.dynamicCast<const UserChannel>())
		m << uc->text0 << QString::number(uc->number1) << QString::number(uc->flagsWord) << uc->nestedList;
	return m.join(QLatin1Char('|'));
}

TEST(ParseEntities, EveryKindFillsItsMembersByPosition)
{
	struct Case {
		const char *what;
		QChar letter;
		QString body;
		const char *key;
		QString members;
	};
	/* A nested list item keeps its length digits with its body. */
	const QString inner = Int(1) + Str("x") + QStringLiteral("11");
	const QString nested = QStringLiteral("%1").arg(inner.size(), 3, 16, QLatin1Char('0')) + inner;
	// Filling is all or nothing: below the minimum every member keeps its default, even those
	// whose item was sent. The minimum is 2 items for an alert, 3 for a container or user socket,
	// 4 for a user channel, 5 for a user or counter and 7 for a channel, whose eighth is optional.
	// Defaults are empty or 0, except a channel's visibility, which is "public". Surplus items are
	// ignored.
	const Case cases[] = {
		{"alert", 'Q', Str("t0") + Str("kill:a") + Str("extra"), "alert", "Alert|t0|kill:a"},
		{"alert one short", 'Q', Str("t0"), "alert", "Alert||"},
		{"channel of seven", 'J',
		 Str("a") + Str("b") + Str("c") + Int(4) + Str("e") + Str("private") + Str("g"), "channel",
		 "Channel|a|b|c|4|e|private|g|0"},
		{"channel of eight", 'J',
		 Str("a") + Str("b") + Str("c") + Int(4) + Str("e") + Str("f") + Str("g") + Int(9999999999), "channel",
		 "Channel|a|b|c|4|e|f|g|9999999999"},
		{"channel one short", 'J', Str("a") + Str("b") + Str("c") + Int(4) + Str("e") + Str("f"), "channel",
		 "Channel||||0||public||0"},
		{"counter", 'P', Str("v") + Int(12) + Int(3) + Int(4) + Int(5), "channel_counter",
		 "ChannelCounter|v|12|3|4|5"},
		{"counter one short", 'P', Str("v") + Int(12) + Int(3) + Int(4), "channel_counter",
		 "ChannelCounter||0|0|0|0"},
		{"container", 'D', Str("x") + Str("y") + Str("z"), "container", "Node|x|y|z"},
		{"container one short", 'D', Str("x") + Str("y"), "container", "Node|||"},
		{"user socket", 'H', Str("s") + Str("t") + Str("u"), "user_socket", "UserSocket|s|t|u"},
		{"user socket one short", 'H', Str("s") + Str("t"), "user_socket", "UserSocket|||"},
		{"user", 'G', Str("77") + Str("닉") + Str("http://p") + Int(2049) + Str("t4"), "user",
		 "User|77|닉|http://p|2049|t4"},
		/* Numbers read as texts give their decimal text; texts read as numbers parse or give 0. */
		{"user read across types", 'G', Int(5000000000) + Int(3) + QStringLiteral("1") + Str("12") + "2",
		 "user", "User|5000000000|3||12|true"},
		{"user with a text that is no number", 'G', Str("1") + Str("n") + Str("") + Str("x1") + Str(""), "user",
		 "User|1|n||0|"},
		{"user channel", 'I', Str("c0") + Int(7) + Int(0x8004) + QStringLiteral("A") + nested, "user_channel",
		 QStringLiteral("UserChannel|c0|7|32772|") + nested},
		{"user channel one short", 'I', Str("c0") + Int(7) + Int(1), "user_channel", "UserChannel||0|0|"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const EntityMap map = parseEntities(Segment(c.letter, c.body));
		// This holds for the rows that are one item short too: the entity is stored although
		// nothing was filled in.
		EXPECT_EQ(map.size(), 1);
		EXPECT_EQ(membersOf(map, QString::fromLatin1(c.key)).toStdString(), c.members.toStdString());
	}
}

TEST(ChatEventCode, TableRowsAndUnknownKeys)
{
	// The numbers are written out, so renumbering the table fails here. Matching is exact and
	// case-sensitive: "CU1" is 12599 but "cu1" is unknown. Unknown and empty keys give 0, which no
	// known key uses.
	const std::pair<const char *, int> rows[] = {
		{"1", 48},       {"2", 49},       {"9", 50},       {"TR", 51},    {"US1", 52},    {"US0", 53},
		{"Ur", 54},      {"UCr", 55},     {"UC1", 56},     {"UC0", 57},   {"C1", 12592},  {"C0", 12593},
		{"USC1", 12594}, {"USC0", 12595}, {"USCK", 12596}, {"Cr", 12597}, {"CCr", 12598}, {"CU1", 12599},
		{"CU0", 12600},  {"CUK", 12601},  {"cu1", 0},      {"", 0},       {"CU2", 0},
	};
	for (const auto &[key, code] : rows)
		EXPECT_EQ(chatEventCode(QString::fromLatin1(key)), code) << key;
}

/* The body of an entity: its length digits and its serialized list. */
QString Body(const QString &list)
{
	// This is Segment() without the letter, the form deserialize() accepts directly.
	return QStringLiteral("%1").arg(list.size(), 3, 16, QLatin1Char('0')) + list;
}

User MakeUser(const QString &key, int levelWord)
{
	User u;
	// A non-fatal check is needed because the ASSERT macros return without a value and so only
	// compile in void functions.
	EXPECT_TRUE(u.deserialize(Body(Str(key) + Str("nick") + Str("http://p/n.png") + Int(levelWord) + Str(""))));
	return u;
}

UserChannel MakeChannel(int flags, const QString &nested)
{
	UserChannel c;
	// The nested list travels as a type 5 string, so nestedList holds the bare items. A type A
	// item would keep its length digits in front.
	EXPECT_TRUE(c.deserialize(Body(Str("c") + Int(0) + Int(flags) + Str(nested))));
	return c;
}

TEST(ChatMessage, TalkTakesTheBitFieldsAndTheTopFanPlace)
{
	// The ghost's nick and picture are the third and fourth items; the first two are only
	// placeholders here.
	const QString ghost = Int(0) + Str("") + Str("유령") + Str("http://g/p.png");
	struct Case {
		// honorScore is seven bits from bit 11, levelType four from bit 7, levelBitsB four from
		// bit 3 and levelBitsA two from bit 1. Bit 0 is not used.
		int levelWord;
		// chatRole is bits 2 and 3, fanLevel bits 4 to 11, the fan place bits 12 and 13,
		// subscriber bit 14 and ghost bit 15.
		int flags;
		int honor, levelType, bitsA, bitsB;
		int role, fanLevel, subscriber;
		bool ghost;
	};
	// The second row's word is 100813: shifted right by 11 it gives 49, by 7 and masked with 15 it
	// gives 3, by 3 and masked with 15 it gives 9, and by 1 and masked with 3 it gives 2. In the
	// third row 0x7FFFF shifted by 11 is 255, but the seven-bit mask leaves 127.
	const Case cases[] = {
		{50 << 11, 0, 50, 0, 0, 0, 0, 0, 0, false},
		{(49 << 11) | (3 << 7) | (2 << 1) | (9 << 3) | 1, 0, 49, 3, 2, 9, 0, 0, 0, false},
		{0x7FFFF, (1 << 2) | (7 << 4) | (1 << 14), 127, 15, 3, 15, 1, 7, 1, false},
		{0, (3 << 2) | (255 << 4) | (3 << 12) | (1 << 15), 0, 0, 0, 0, 3, 255, 0, true},
	};
	// A key of 0 marks a place that nobody holds.
	const std::array<qint64, 3> noFans{0, 0, 0};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.levelWord);
		const ChatMessage m = ChatMessage::fromTalk("hello <b>x</b>", MakeUser("42", c.levelWord),
							    MakeChannel(c.flags, ghost), noFans);
		EXPECT_EQ(m.type, ChatMessage::Talk);
		// Markup in a talk passes through unchanged; fromTalk() neither escapes nor strips it.
		EXPECT_EQ(m.text, "hello <b>x</b>");
		EXPECT_EQ(m.nick, "nick");
		EXPECT_EQ(m.userKey, "42");
		EXPECT_EQ(m.honorScore, c.honor);
		EXPECT_EQ(m.levelType, c.levelType);
		EXPECT_EQ(m.levelBitsA, c.bitsA);
		EXPECT_EQ(m.levelBitsB, c.bitsB);
		EXPECT_EQ(m.chatRole, c.role);
		EXPECT_EQ(m.fanLevel, c.fanLevel);
		EXPECT_EQ(m.subscriber, c.subscriber);
		EXPECT_EQ(m.ghost, c.ghost);
		/* A talk's place comes from the live's top fans, never from the flags word. */
		EXPECT_EQ(m.fanRank, 0);
		// The ghost's details are filled in even in the rows where the ghost bit is clear, and
		// nick stays the sender's. A talk thus carries both identities.
		EXPECT_EQ(m.ghostNick, "유령");
		EXPECT_EQ(m.ghostProfileUrl, "http://g/p.png");
	}
	// The key is above the 32-bit range, so a comparison that narrowed it would miss the match.
	const qint64 big = 5000000000LL;
	const User fan = MakeUser(QString::number(big), 0);
	const UserChannel plain = MakeChannel(0, QString());
	// The place is the index plus one: big at index 1 gives 2. With duplicates the first match
	// wins, and 0 means not among the three.
	EXPECT_EQ(ChatMessage::fromTalk("x", fan, plain, {1, big, 3}).fanRank, 2);
	EXPECT_EQ(ChatMessage::fromTalk("x", fan, plain, {big, big, 3}).fanRank, 1);
	EXPECT_EQ(ChatMessage::fromTalk("x", fan, plain, {1, 2, 3}).fanRank, 0);
	/* An unreadable key is nobody, not the empty places. */
	EXPECT_EQ(ChatMessage::fromTalk("x", MakeUser("abc", 0), plain, noFans).fanRank, 0);
	/* Null ghost items read as empty. */
	const ChatMessage nulls = ChatMessage::fromTalk("x", fan, MakeChannel(0, Int(0) + Str("") + "11"), noFans);
	EXPECT_EQ(nulls.ghostNick, "");
	EXPECT_EQ(nulls.ghostProfileUrl, "");
}

TEST(ChatMessage, DonationPayloadNeedsTenElementsAndFillsThirteen)
{
	// The first ten items are required; recipient, duration and format may be missing. The numbers
	// all differ, so two swapped positions would show.
	const QString all13 = Int(10) + Str("별풍선") + Str("https://e/x.mp4") + Int(1) + Str("gift-7") + Int(3) +
			      Int(11) + Str("https://e/v.mp3") + Int(12) + Str("https://e/s.mp3") + Str("받는이") +
			      Int(7000) + Int(2);
	// The level word is nonzero so that the honorScore of 0 expected below proves it was not read.
	const User sender = MakeUser("9", 50 << 11);
	// The word is 8192 + 4 = 8196, which holds place 2 and role 1.
	const UserChannel channel = MakeChannel((2 << 12) | (1 << 2), QString());
	auto m = ChatMessage::fromDonation(all13, sender, channel);
	ASSERT_TRUE(m);
	EXPECT_EQ(m->type, ChatMessage::Donation);
	EXPECT_EQ(m->text, "");
	EXPECT_EQ(m->giftCount, 10);
	EXPECT_EQ(m->giftName, "별풍선");
	EXPECT_EQ(m->effectUrl, "https://e/x.mp4");
	EXPECT_EQ(m->displayType, 1);
	EXPECT_EQ(m->giftKey, "gift-7");
	EXPECT_EQ(m->comboCount, 3);
	EXPECT_EQ(m->giftValueA, 11);
	EXPECT_EQ(m->voiceUrl, "https://e/v.mp3");
	EXPECT_EQ(m->giftValueB, 12);
	EXPECT_EQ(m->soundUrl, "https://e/s.mp3");
	EXPECT_EQ(m->recipientName, "받는이");
	EXPECT_EQ(m->durationMs, 7000);
	EXPECT_EQ(m->effectFormat, 2);
	/* Donations take the place from the flags word; the level word stays unread. */
	EXPECT_EQ(m->fanRank, 2);
	EXPECT_EQ(m->chatRole, 1);
	EXPECT_EQ(m->honorScore, 0);

	// Nine items are one short of the minimum. Adding a string makes it the tenth, which lands in
	// soundUrl.
	QString nine;
	for (int i = 0; i < 9; ++i)
		nine += Int(i);
	EXPECT_FALSE(ChatMessage::fromDonation(nine, sender, channel));
	const auto ten = ChatMessage::fromDonation(nine + Str("s"), sender, channel);
	ASSERT_TRUE(ten);
	EXPECT_EQ(ten->soundUrl, "s");
	EXPECT_EQ(ten->recipientName, "");
	EXPECT_EQ(ten->durationMs, 0);
	// A missing format defaults to 1, unlike the duration, which defaults to 0.
	EXPECT_EQ(ten->effectFormat, 1);
}

TEST(ChatMessage, ItemGiftSubstitutesTheGhostOnce)
{
	// The four items are the gift name, a flag (2 is true), a number and the voice address. All
	// four are required, as the last check of this test shows.
	const QString payload = Str("리스트업") + "2" + Int(5) + Str("https://e/v.mp3");
	const QString ghost = Int(0) + Str("") + Str("유령") + Str("https://g/p.png");
	const User sender = MakeUser("9", 0);
	auto m = ChatMessage::fromItemGift(payload, sender, MakeChannel((1 << 15) | (3 << 12), ghost));
	ASSERT_TRUE(m);
	EXPECT_EQ(m->type, ChatMessage::ItemGift);
	// With bit 15 set, the ghost's nick and picture replace the sender's, but userKey stays the
	// real one. A talk keeps the two apart instead.
	EXPECT_EQ(m->nick, "유령");
	EXPECT_EQ(m->profileUrl, "https://g/p.png");
	EXPECT_EQ(m->userKey, "9");
	EXPECT_EQ(m->giftName, "리스트업");
	EXPECT_TRUE(m->itemFlag);
	EXPECT_EQ(m->giftValueA, 5);
	EXPECT_EQ(m->voiceUrl, "https://e/v.mp3");
	EXPECT_EQ(m->fanRank, 3);
	// The payload has no display type, so the member keeps -1, which differs from a type of 0 that
	// was really sent.
	EXPECT_EQ(m->displayType, -1);
	EXPECT_EQ(m->effectFormat, 1);

	// With flags of 0 the same ghost list is present but ignored, so the bit decides, not the
	// presence of the list.
	auto open = ChatMessage::fromItemGift(payload, sender, MakeChannel(0, ghost));
	ASSERT_TRUE(open);
	EXPECT_EQ(open->nick, "nick");
	EXPECT_EQ(open->profileUrl, "http://p/n.png");
	EXPECT_FALSE(ChatMessage::fromItemGift(Str("a") + "2" + Int(1), sender, MakeChannel(0, ghost)));
}

} // namespace
