/* Every member of every chat entity kind, taken from its item by position: full bodies, one item short of the
 * minimum (defaults kept), and numbers and texts read across their types. */

#include "tavix/chat/ChatEntities.hpp"

#include <gtest/gtest.h>

namespace {

// The unnamed namespace keeps these helpers local, so test sources that define the same names can
// be linked into one program.
QString Str(const QString &s)
{
	return QStringLiteral("5%1%2").arg(s.size(), 3, 16, QLatin1Char('0')).arg(s);
}
QString Int(qint64 v)
{
	// The length is that of the decimal text: 9999999999 has ten digits and is written with length
	// 00a.
	const QString t = QString::number(v);
	return QStringLiteral("4%1%2").arg(t.size(), 3, 16, QLatin1Char('0')).arg(t);
}
QString Segment(QChar letter, const QString &body)
{
	// The body is inserted last; a percent sign in it is therefore not replaced by a later
	// argument.
	return QStringLiteral("%1%2%3").arg(letter).arg(body.size(), 3, 16, QLatin1Char('0')).arg(body);
}

/* The members of one decoded entity as text, in position order. */
QString membersOf(const EntityMap &map, const QString &key)
{
	// For an absent key the map returns a null pointer, so a segment stored under the wrong key
	// shows up as "(none)".
	const QSharedPointer<const Entity> e = map.value(key);
	if (!e)
		return QStringLiteral("(none)");
	QStringList m{e->name};
	// Each branch lists the members in wire order, so the joined text shows at once which position
	// went wrong. A new entity kind needs a branch here, or only its name is printed.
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

} // namespace

TEST(ChatEntityMembers, EveryKindFillsItsMembersByPosition)
{
	struct Case {
		const char *what;
		QChar letter;
		QString body;
		// The key is separate from the first word of the expected text, which is the entity's
		// name: "container" goes with "Node".
		const char *key;
		QString members;
	};
	/* A nested list item keeps its length digits with its body. */
	const QString inner = Int(1) + Str("x") + QStringLiteral("11");
	// The inner list is 12 units long, giving the prefix 00c. After the type character A, both
	// prefix and items end up in nestedList unchanged.
	const QString nested = QStringLiteral("%1").arg(inner.size(), 3, 16, QLatin1Char('0')) + inner;
	// The rows come in pairs around each minimum. Five of a user's items fill everything, whereas
	// three of a user channel's four fill nothing, not even the text that was sent. In the row
	// read across types, null becomes an empty text, "12" becomes 12 and true becomes "true".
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
		// A body that is too short still leaves its entity in the map, so callers cannot take
		// presence as proof that members were filled.
		EXPECT_EQ(map.size(), 1);
		// Both sides are converted to std::string so that a mismatch is printed as readable text.
		EXPECT_EQ(membersOf(map, QString::fromLatin1(c.key)).toStdString(), c.members.toStdString());
	}
}
