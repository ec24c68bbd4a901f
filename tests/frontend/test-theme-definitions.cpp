/* Theme files: value syntax, aliases, calc() and the registry scan with its ancestry checks. */

#include "test-update-support.hpp"

#include <theme/ThemeParser.hpp>

#include <QTemporaryDir>

namespace {

// When a name occurs twice, the later entry replaces the earlier one.
ZOZThemeVariableMap MapOf(const std::vector<ZOZThemeVariable> &vars)
{
	ZOZThemeVariableMap map;
	for (const ZOZThemeVariable &v : vars)
		map.insert(v.name, v);
	return map;
}

// Wraps the entries in a complete theme file, with a header before and a rule after, so the parser
// also has to find where the variable block starts and ends.
std::vector<ZOZThemeVariable> Vars(const std::string &body)
{
	std::string text = "@ZOZThemeMeta { id: 'x'; name: 'x'; }\n@ZOZThemeVars {\n" + body + "\n}\nQWidget {}\n";
	return ReadThemeVariables(text.c_str());
}

// Returns the first match, or null. The pointer refers into the given vector, so that vector must
// stay alive and unchanged while it is used.
const ZOZThemeVariable *Find(const std::vector<ZOZThemeVariable> &vars, const QString &name)
{
	for (const ZOZThemeVariable &v : vars)
		if (v.name == name)
			return &v;
	return nullptr;
}

void WriteText(const QString &path, const QByteArray &text)
{
	QFile f(path);
	ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
	f.write(text);
}

// Makes a file with nothing but its header. A null parent leaves out the "extends" line, which
// differs from writing an empty one.
QByteArray ThemeFile(const char *id, const char *extends = nullptr, const char *name = "Some theme")
{
	QByteArray text = QByteArray("@ZOZThemeMeta {\n    id: '") + id + "';\n    name: '" + name + "';\n";
	if (extends)
		text += QByteArray("    extends: '") + extends + "';\n";
	return text + "}\n";
}

} // namespace

TEST(ThemeVariables, ValueSyntaxTable)
{
	auto vars = Vars(R"(
    --red: #ff0000;
    --mix: rgb(0, 128, 255);
    --shed: bikeshed;
    --size: 10px;
    --scale: 1.5;
    --font: 'Noto Sans';
    --weird: -4px;
    --link: var(--red);
    --sum: calc(var(--size) + 2px);
    --ed: #102030 !editable;
    --aed: var(--red) !editable;
    --os_win_pad: 3px;
    --os_win_: 1;
    --os_mac_pad: 9px;
)");

	const ZOZThemeVariable *v = Find(vars, "red");
	ASSERT_TRUE(v);
	EXPECT_EQ(v->type, ZOZThemeVariable::Color);
	EXPECT_EQ(v->value.value<QColor>(), QColor(255, 0, 0));

	// Assigns and checks in one step, so a missing variable ends the test before the pointer is
	// used.
	ASSERT_TRUE(v = Find(vars, "mix"));
	EXPECT_EQ(v->value.value<QColor>(), QColor(0, 128, 255));

	ASSERT_TRUE(v = Find(vars, "shed"));
	// The colour for "bikeshed" is not fixed, so the test checks limits: each channel is dark and
	// the colour is opaque.
	QColor shed = v->value.value<QColor>();
	EXPECT_LT(shed.red(), 127);
	EXPECT_LT(shed.green(), 127);
	EXPECT_LT(shed.blue(), 127);
	EXPECT_EQ(shed.alpha(), 255);

	ASSERT_TRUE(v = Find(vars, "size"));
	EXPECT_EQ(v->type, ZOZThemeVariable::Size);
	EXPECT_EQ(v->value.toDouble(), 10.0);
	EXPECT_EQ(v->suffix, "px");

	ASSERT_TRUE(v = Find(vars, "scale"));
	EXPECT_EQ(v->type, ZOZThemeVariable::Number);
	EXPECT_EQ(v->value.toDouble(), 1.5);
	EXPECT_TRUE(v->suffix.isEmpty());

	ASSERT_TRUE(v = Find(vars, "font"));
	EXPECT_EQ(v->type, ZOZThemeVariable::String);
	EXPECT_EQ(v->value.toString(), "Noto Sans");

	// A negative size is not understood as a size. The entry is kept, but as an empty string and
	// not as -4.
	ASSERT_TRUE(v = Find(vars, "weird"));
	EXPECT_EQ(v->type, ZOZThemeVariable::String);
	EXPECT_EQ(v->value.toString(), "");

	// An alias stores the name of its target without dashes. It is not resolved while parsing.
	ASSERT_TRUE(v = Find(vars, "link"));
	EXPECT_EQ(v->type, ZOZThemeVariable::Alias);
	EXPECT_EQ(v->value.toString(), "red");

	ASSERT_TRUE(v = Find(vars, "sum"));
	EXPECT_EQ(v->type, ZOZThemeVariable::Calc);
	// A calc is stored as operand, operator, operand. A var() operand is reduced to its name,
	// whereas a literal keeps its unit.
	EXPECT_EQ(v->value.toStringList(), QStringList({"size", "+", "2px"}));

	ASSERT_TRUE(v = Find(vars, "ed"));
	EXPECT_TRUE(v->editable);
	ASSERT_TRUE(v = Find(vars, "aed"));
	// The mark is ignored on an alias, which has no value of its own to edit.
	EXPECT_FALSE(v->editable);

	// The "os_win_" prefix is removed, so --os_win_pad becomes "pad". With nothing after the
	// prefix the name would be empty, so it is kept whole, and the mac prefix is not touched.
	EXPECT_TRUE(Find(vars, "pad"));
	EXPECT_FALSE(Find(vars, "os_win_pad"));
	EXPECT_TRUE(Find(vars, "os_win_"));
	EXPECT_TRUE(Find(vars, "os_mac_pad"));
}

TEST(ThemeVariables, BadEntriesAreDroppedAloneAndNestedCalcComesFirst)
{
	LogCapture log;
	// The faulty entries stand between good ones, so finding both "a" and "b" shows that the
	// parser continues after an error.
	auto vars = Vars(R"(
    --a: 1px;
    --broken: #;
    --badalias: var(red);
    --nested: calc(calc(1px + 2px) * 2);
    --b: 2px;
    --ed: calc(1 + 1) !editable;
)");

	EXPECT_TRUE(Find(vars, "a"));
	EXPECT_TRUE(Find(vars, "b"));
	EXPECT_FALSE(Find(vars, "broken"));
	EXPECT_FALSE(Find(vars, "badalias"));
	EXPECT_TRUE(log.Contains(LOG_WARNING, "Variable of calc/alias type cannot be editable: ed"));

	/* The unnamed inner expression is stored just before the variable that uses it. */
	size_t nested = 0;
	for (size_t i = 0; i < vars.size(); i++)
		if (vars[i].name == "nested")
			nested = i;
	// Covers two failures at once: the variable was not found, or nothing stands before it to hold
	// the inner expression.
	ASSERT_GT(nested, 0u);
	EXPECT_TRUE(vars[nested - 1].name.startsWith("__unnamed_"));
	EXPECT_EQ(vars[nested].value.toStringList().value(0), vars[nested - 1].name);
	// The inner sum is 1px + 2px = 3px, and doubling it gives 6px.
	EXPECT_EQ(EvaluateThemeCalc(MapOf(vars), vars[nested], 0), "6px");
}

TEST(ThemeCalc, ExpressionTable)
{
	// Whole results print without decimals and others with six, so 1 / 4 gives 0.250000. A unit on
	// one side is carried over, but two different units do not mix. Just one operator is accepted,
	// and a failure comes back as a quoted text, not as an empty one.
	struct Case {
		const char *expr;
		const char *expected;
	} cases[] = {
		{"calc(10px + 5px)", "15px"},
		{"calc(1 / 4)", "0.250000"},
		{"calc(2px - 2px)", "0px"}, /* zero is a valid result */
		{"calc(1px + 1em)", "'Invalid expression'"},
		{"calc(2 * 3em)", "6em"},
		{"calc(var(--base) * 2)", "8px"},
		{"calc(var(--base) + var(--half))", "6px"},
		{"calc(var(--grow) + 1px)", "9px"},
		{"calc(var(--font) + 1)", "'Invalid expression'"},
		{"calc(var(--missing) + 1)", "'Invalid expression'"},
		{"calc(1px % 2px)", "'Invalid expression'"},
		{"calc(1px + 2px + 3px)", "'Invalid expression'"},
		{"calc(1 / 0)", "'Invalid expression'"},
		{"calc(1.5px + 1px)", "2.500000px"},
	};

	for (const Case &c : cases) {
		// --grow is itself a calc, so the row using it must evaluate that first: 4px * 2 = 8px,
		// then 8px + 1px = 9px.
		std::string body = "--base: 4px;\n--half: 2px;\n--font: 'x';\n--grow: calc(var(--base) * 2);\n--t: " +
				   std::string(c.expr) + ";";
		auto vars = Vars(body);
		const ZOZThemeVariable *t = Find(vars, "t");
		ASSERT_TRUE(t) << c.expr;
		EXPECT_EQ(EvaluateThemeCalc(MapOf(vars), *t, 0).toStdString(), c.expected) << c.expr;
	}
}

TEST(ThemeCalc, TenNestedLevelsWorkTheEleventhFails)
{
	// Builds variables that each add 1px to the one before, starting from 2px, so the last of n
	// levels is worth n + 1 px.
	auto chain = [](int levels) {
		std::string body = "--v0: calc(1px + 1px);\n";
		for (int i = 1; i < levels; i++)
			body += "--v" + std::to_string(i) + ": calc(var(--v" + std::to_string(i - 1) + ") + 1px);\n";
		return Vars(body);
	};

	{
		// v9 reaches v0 through ten evaluations: 2px plus nine times 1px is 11px.
		auto vars = chain(10);
		EXPECT_EQ(EvaluateThemeCalc(MapOf(vars), *Find(vars, "v9"), 0), "11px");
	}
	{
		LogCapture log;
		// One more level passes the limit, and the innermost failure makes the whole expression
		// invalid instead of giving a partial sum.
		auto vars = chain(11);
		EXPECT_EQ(EvaluateThemeCalc(MapOf(vars), *Find(vars, "v10"), 0), "'Invalid expression'");
		EXPECT_TRUE(log.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"));
	}
	{
		/* A calc that refers to itself stops at the depth limit instead of recursing for ever. */
		LogCapture log;
		auto vars = Vars("--self: calc(var(--self) + 1px);");
		EXPECT_EQ(EvaluateThemeCalc(MapOf(vars), *Find(vars, "self"), 0), "'Invalid expression'");
		EXPECT_TRUE(log.Contains(LOG_ERROR, "Maximum calc() recursion levels hit!"));
	}
}

TEST(ThemeAlias, ResolutionTable)
{
	auto vars = MapOf(Vars(R"(
    --color: #010203;
    --a1: var(--color);
    --a2: var(--a1);
    --to_missing: var(--nowhere);
    --via_missing: var(--to_missing);
    --cyc_a: var(--cyc_b);
    --cyc_b: var(--cyc_a);
    --me: var(--me);
)"));

	// A copy is resolved, because the call overwrites its argument with the final target. The name
	// changes as well, from "a2" through "a1" to "color".
	ZOZThemeVariable v = vars["a2"];
	ASSERT_TRUE(ResolveThemeAlias(vars, v));
	EXPECT_EQ(v.type, ZOZThemeVariable::Color);
	EXPECT_EQ(v.name, "color");
	EXPECT_EQ(v.value.value<QColor>(), QColor(1, 2, 3));

	ZOZThemeVariable plain = vars["color"];
	// Something that is not an alias counts as already resolved, so callers need not check the
	// type first.
	EXPECT_TRUE(ResolveThemeAlias(vars, plain));

	{
		LogCapture log;
		// The message names the end of the chain and the variable where the search began; the step
		// between, "to_missing", is not mentioned.
		ZOZThemeVariable m = vars["via_missing"];
		EXPECT_FALSE(ResolveThemeAlias(vars, m));
		EXPECT_TRUE(
			log.Contains(LOG_ERROR, "Variable \"nowhere\" (aliased by \"via_missing\") does not exist!"));
		ZOZThemeVariable d = vars["to_missing"];
		EXPECT_FALSE(ResolveThemeAlias(vars, d));
		EXPECT_TRUE(
			log.Contains(LOG_ERROR, "Variable \"nowhere\" (aliased by \"to_missing\") does not exist!"));
	}

	/* Alias cycles end with an error instead of hanging. */
	for (const char *name : {"cyc_a", "cyc_b", "me"}) {
		// A new capture for each name keeps the message of an earlier round from satisfying this
		// one.
		LogCapture log;
		ZOZThemeVariable c = vars[name];
		EXPECT_FALSE(ResolveThemeAlias(vars, c)) << name;
		EXPECT_TRUE(log.Contains(LOG_ERROR, "does not exist")) << name;
	}
}

TEST(ThemeMeta, FileFactsAndCompleteness)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());

	// The header mixes both kinds of quotes with an unknown key, an unquoted value and an entry
	// without a colon. The faulty entries are skipped and the file still loads.
	WriteText(dir.filePath("Base.obt"), R"(@ZOZThemeMeta {
    id: 'test.Base'; name: "Base"; author: 'me';
    dark: 'true'; dark: 'false'; dark: "true";
    unknown: 'x'; bad: 12; id2 'x';
}
QWidget { color: red; })");
	WriteText(dir.filePath("NoExtends.ovt"), ThemeFile("test.Lonely"));
	WriteText(dir.filePath("SystemThing.ovt"), ThemeFile("test.Sys", "test.Base"));
	WriteText(dir.filePath("Layer.oha"), ThemeFile("test.Layer", "test.Base"));
	WriteText(dir.filePath("NoName.obt"), "@ZOZThemeMeta { id: 'test.NoName'; }");
	// The header block may come last: the parser has to step over a rule and a variable block to
	// reach it.
	WriteText(dir.filePath("Late.obt"), "QWidget {}\n@ZOZThemeVars { --a: 1; }\n@ZOZThemeMeta { id: 'test.Late'; "
					    "name: 'Late'; }");

	auto base = ReadThemeMeta(dir.filePath("Base.obt"));
	ASSERT_TRUE(base);
	EXPECT_EQ(base->id, "test.Base");
	EXPECT_EQ(base->name, "Base");
	EXPECT_EQ(base->author, "me");
	EXPECT_TRUE(base->isDark); /* the last value of a repeated key wins */
	EXPECT_TRUE(base->isBaseTheme);
	EXPECT_TRUE(base->isVisible);
	EXPECT_FALSE(base->isHighContrast);
	EXPECT_EQ(base->fileStem, "Base");
	EXPECT_TRUE(base->filePath.is_absolute());

	// Three reasons for returning nothing: a variant without a parent, a header without a name,
	// and a file that cannot be opened.
	EXPECT_FALSE(ReadThemeMeta(dir.filePath("NoExtends.ovt")));
	EXPECT_FALSE(ReadThemeMeta(dir.filePath("NoName.obt")));
	EXPECT_FALSE(ReadThemeMeta(dir.filePath("missing.obt")));

	auto sys = ReadThemeMeta(dir.filePath("SystemThing.ovt"));
	ASSERT_TRUE(sys);
	// The theme is hidden because of its file name, which starts with "System"; its id does not
	// contain that word.
	EXPECT_FALSE(sys->isVisible);
	EXPECT_FALSE(sys->isBaseTheme);

	auto layer = ReadThemeMeta(dir.filePath("Layer.oha"));
	ASSERT_TRUE(layer);
	EXPECT_TRUE(layer->isHighContrast);

	auto late = ReadThemeMeta(dir.filePath("Late.obt"));
	ASSERT_TRUE(late);
	EXPECT_EQ(late->id, "test.Late");
}

TEST(ThemeScan, RegistryAndAncestryMessages)
{
	QTemporaryDir program, user;
	ASSERT_TRUE(program.isValid() && user.isValid());

	WriteText(program.filePath("Base.obt"), ThemeFile("t.Base", nullptr, "Program base"));
	// A base theme may extend another base theme. Together with the next two files this gives the
	// longest chain: V2, V1, Base2, Base.
	WriteText(program.filePath("Base2.obt"), ThemeFile("t.Base2", "t.Base"));
	WriteText(program.filePath("V1.ovt"), ThemeFile("t.V1", "t.Base2"));
	WriteText(program.filePath("V2.ovt"), ThemeFile("t.V2", "t.V1"));
	// A base theme may not build on a variant, so this one is refused although its parent is
	// valid.
	WriteText(program.filePath("BadBase.obt"), ThemeFile("t.BadBase", "t.V1"));
	WriteText(program.filePath("Self.ovt"), ThemeFile("t.Self", "t.Self"));
	WriteText(program.filePath("Orphan.ovt"), ThemeFile("t.Orphan", "t.Nobody"));
	WriteText(program.filePath("LoopA.ovt"), ThemeFile("t.LoopA", "t.LoopB"));
	WriteText(program.filePath("LoopB.ovt"), ThemeFile("t.LoopB", "t.LoopA"));
	WriteText(program.filePath("notes.txt"), ThemeFile("t.Txt"));
	// Has the same id as the program's file but another name, which shows later which of the two
	// was kept.
	WriteText(user.filePath("Base.obt"), ThemeFile("t.Base", nullptr, "User copy"));
	WriteText(user.filePath("Mine.ovt"), ThemeFile("t.Mine", "t.Base"));

	LogCapture log;
	ZOZThemeRegistry themes = ScanThemeFolders({program.path(), user.path()});

	ASSERT_TRUE(themes.contains("t.Base"));
	EXPECT_EQ(themes["t.Base"].name, "Program base"); /* the program folder wins */
	EXPECT_TRUE(themes.contains("t.Mine"));
	EXPECT_FALSE(themes.contains("t.Txt"));

	ASSERT_TRUE(themes.contains("t.V2"));
	// Ancestors are listed from the root down, without the theme itself. The base ancestor is the
	// nearest base theme, here Base2 and not the root.
	EXPECT_EQ(themes["t.V2"].ancestors, QStringList({"t.Base", "t.Base2", "t.V1"}));
	EXPECT_EQ(themes["t.V2"].baseAncestor, "t.Base2");
	EXPECT_EQ(themes["t.Base2"].ancestors, QStringList({"t.Base"}));
	// A base theme has no base ancestor of its own, even if it extends another.
	EXPECT_TRUE(themes["t.Base2"].baseAncestor.isEmpty());

	EXPECT_FALSE(themes.contains("t.BadBase"));
	EXPECT_TRUE(log.Contains(LOG_ERROR, "Ancestor \"t.V1\" of base theme \"t.BadBase\" is not a base theme!"));
	EXPECT_FALSE(themes.contains("t.Self"));
	EXPECT_TRUE(log.Contains(LOG_ERROR, "Dependency chain of \"t.Self\" (\"t.Self\") contains recursion!"));
	EXPECT_FALSE(themes.contains("t.Orphan"));
	EXPECT_TRUE(log.Contains(LOG_ERROR, "Theme \"t.Orphan\" is missing ancestor \"t.Nobody\"!"));
	EXPECT_FALSE(themes.contains("t.LoopA"));
	EXPECT_FALSE(themes.contains("t.LoopB"));
	EXPECT_TRUE(log.Contains(LOG_ERROR, "contains recursion!"));
}

TEST(ThemeScan, FinalAncestorAndMissingParentMessages)
{
	/* Registry entries made by hand reach the branches a well-formed file cannot. */
	ZOZThemeRegistry themes;
	// Neither a base theme nor given a parent. ReadThemeMeta() refuses such a file, so a folder
	// scan would not produce this entry.
	ZOZTheme variantRoot;
	variantRoot.id = "t.Root";
	variantRoot.name = "Root";
	themes.insert(variantRoot.id, variantRoot);
	ZOZTheme child;
	child.id = "t.Child";
	child.extends = "t.Root";
	themes.insert(child.id, child);

	LogCapture log;
	// Works on the registry in place: both entries are reported for their own reason and then
	// removed, which leaves it empty.
	ValidateThemeAncestry(themes);
	EXPECT_TRUE(log.Contains(LOG_ERROR, "Final ancestor of \"t.Child\" (\"t.Root\") is not a base theme!"));
	EXPECT_TRUE(log.Contains(LOG_ERROR, "Theme \"t.Root\" is not base, but does not specify parent!"));
	EXPECT_TRUE(themes.isEmpty());
}
