/*
 * Turns theme files into registry entries and typed variables, and evaluates the variables that
 * refer to others. ScanThemeFolders reads the meta block of each candidate file and then checks
 * the parent chains across all folders together. ReadThemeVariables only records aliases and
 * calc() arguments by name; ResolveThemeAlias and EvaluateThemeCalc look them up later in the
 * merged map, so a file can use a variable that another file of its chain defines or overrides.
 * Evaluation and operand reading call each other, with a depth count to stop them. Errors are
 * mostly logged and skipped, so one bad declaration does not cost the rest of the file.
 */
#include "theme/ThemeParser.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/cf-parser.h>
#include <util/platform.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

/* cf_parser owns C allocations; this keeps every early return leak-free. */
struct ThemeParser {
	cf_parser p;

	ThemeParser() { cf_parser_init(&p); }
	~ThemeParser() { cf_parser_free(&p); }
	ThemeParser(const ThemeParser &) = delete;
	ThemeParser &operator=(const ThemeParser &) = delete;

	bool Parse(const char *text, const char *file) { return text && cf_parser_parse(&p, text, file); }
	bool Next() { return cf_next_token(&p); }
	bool Is(const char *s) { return cf_token_is(&p, s); }
	bool GoTo(const char *s) { return cf_go_to_token(&p, s, nullptr); }
	cf_token_type Type() const { return p.cur_token ? p.cur_token->type : CFTOKEN_NONE; }
	/* Both quote styles are string literals in theme files. */
	bool IsLiteral() const { return Type() == CFTOKEN_STRING || Type() == CFTOKEN_CHAR; }
	// Needs a current token: unlike Type, this and QText dereference cur_token without a null
	// check.
	std::string Text() const { return std::string(p.cur_token->str.array, p.cur_token->str.len); }
	QString QText() const { return QString::fromUtf8(p.cur_token->str.array, (qsizetype)p.cur_token->str.len); }
};

/* Moves onto the name token that follows "@" + `block`; false when the text has no such block. */
bool FindBlock(ThemeParser &tp, const char *block)
{
	if (!tp.Next())
		return false;
	// GoTo moves on before it compares, so a text that starts with "@" has to be tested first or
	// its first block would be missed.
	if (!tp.Is("@") && !tp.GoTo("@"))
		return false;

	for (;;) {
		if (!tp.Next())
			return false;
		if (tp.Is(block))
			return true;
		if (!tp.GoTo("@"))
			return false;
	}
}

QString LiteralText(const cf_token *token)
{
	// The returned string is allocated by the library and has to be released with bfree once it is
	// copied.
	char *str = cf_literal_to_str(token->str.array, token->str.len);
	QString result = QString::fromUtf8(str ? str : "");
	bfree(str);
	return result;
}

QColor ReadThemeColor(ThemeParser &tp)
{
	// The "#" and the digits are separate tokens, and the digits count as a name or a number
	// depending on how they start. "#ff8800" gives v = 0xff8800 and the parts 255, 136 and 0.
	if (tp.Is("#")) {
		if (!tp.Next() || (tp.Type() != CFTOKEN_NAME && tp.Type() != CFTOKEN_NUM))
			return QColor();
		unsigned long v = strtoul(tp.Text().c_str(), nullptr, 16);
		return QColor((int)((v >> 16) & 0xff), (int)((v >> 8) & 0xff), (int)(v & 0xff));
	}

	if (tp.Is("rgb")) {
		long rgb[3];
		if (cf_next_token_should_be(&tp.p, "(", ";") != PARSE_SUCCESS)
			return QColor();
		for (int i = 0; i < 3; i++) {
			if (!tp.Next())
				return QColor();
			rgb[i] = strtol(tp.Text().c_str(), nullptr, 10);
			// On a mismatch the parser has already moved to the next ";", which the caller allows
			// for when it skips the declaration.
			if (cf_next_token_should_be(&tp.p, i < 2 ? "," : ")", ";") != PARSE_SUCCESS)
				return QColor();
		}
		/* No range check: out-of-range parts spill into their neighbours as the packing dictates. */
		QRgb packed = (QRgb)((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
		return QColor(packed);
	}

	if (tp.Is("bikeshed")) {
		auto *rng = QRandomGenerator::global();
		// The bound is exclusive, so each part lies between 0 and 126 and the colour stays dark.
		// It differs each time the file is read.
		return QColor((int)rng->bounded(127), (int)rng->bounded(127), (int)rng->bounded(127));
	}

	// An invalid QColor is the failure signal; ReadThemeVariables tests isValid and drops the
	// variable.
	return QColor();
}

bool ReadVarReference(ThemeParser &tp, QString &name)
{
	// Starts on "var" and ends on the closing parenthesis. The dashes are tokens of their own, so
	// var(--text) yields the name "text", the form in which variables are stored.
	if (cf_next_token_should_be(&tp.p, "(", ";") != PARSE_SUCCESS)
		return false;
	if (cf_next_token_should_be(&tp.p, "-", ";") != PARSE_SUCCESS)
		return false;
	if (cf_next_token_should_be(&tp.p, "-", ";") != PARSE_SUCCESS)
		return false;
	if (!tp.Next() || tp.Type() != CFTOKEN_NAME)
		return false;
	name = tp.QText();
	if (name.isEmpty())
		return false;
	return cf_next_token_should_be(&tp.p, ")", ";") == PARSE_SUCCESS;
}

/* Deepest calc() nesting evaluated, counted from the outermost expression as 0. */
constexpr int maxCalcDepth = 10;

/* Deepest calc() nesting the reader follows. Far past anything evaluable, so a chain an ordinary theme writes is
 * read and fails only when evaluated; the bound keeps a hostile file from exhausting the stack. */
constexpr int maxCalcReadDepth = 64;

// TooDeep is kept apart from Invalid because the caller stores a placeholder value for it, while
// an invalid expression drops the variable.
enum class CalcSyntax { Valid, Invalid, TooDeep };

/* Reads the arguments of the calc() at nesting `depth`, with a bounded recursion. */
CalcSyntax ReadCalcArguments(ThemeParser &tp, QStringList &args, std::vector<ZOZThemeVariable> &vars, int depth)
{
	// The outermost calc() has depth 0, so depths 0 to 63 are read and the 65th nested level is
	// refused.
	if (depth >= maxCalcReadDepth)
		return CalcSyntax::TooDeep;
	if (cf_next_token_should_be(&tp.p, "(", ";") != PARSE_SUCCESS)
		return CalcSyntax::Invalid;

	for (;;) {
		if (!tp.Next())
			return CalcSyntax::Invalid;
		// Only an empty list is refused here; EvaluateThemeCalc checks that there are exactly
		// three arguments.
		if (tp.Is(")") || tp.Is(";"))
			return args.isEmpty() ? CalcSyntax::Invalid : CalcSyntax::Valid;

		// A nested expression becomes a variable of its own and the outer one refers to it by
		// name. calc(calc(1px + 2px) * 2) stores the inner arguments "1px", "+", "2px" under a
		// generated name N and leaves "N", "*", "2" for the outer one.
		if (tp.Is("calc")) {
			QStringList nested;
			CalcSyntax result = ReadCalcArguments(tp, nested, vars, depth + 1);
			if (result != CalcSyntax::Valid)
				return result;
			ZOZThemeVariable var;
			var.type = ZOZThemeVariable::Calc;
			// The name is random because the variables of several files end up in one map, where a
			// repeated name would replace another file's expression.
			var.name = QStringLiteral("__unnamed_%1").arg(QRandomGenerator::global()->generate64());
			var.value = nested;
			args.append(var.name);
			vars.push_back(std::move(var));
		} else if (tp.Is("var")) {
			QString name;
			if (!ReadVarReference(tp, name))
				return CalcSyntax::Invalid;
			args.append(name);
		} else {
			args.append(tp.QText());
		}
	}
}

// Returns the tail from the first character that is no digit, space or point: "12.5px" gives "px",
// "0.5" gives nothing and so counts as a plain number.
QString NumberSuffix(const std::string &token)
{
	for (size_t i = 0; i < token.size(); i++) {
		char c = token[i];
		if (!isdigit((unsigned char)c) && !isspace((unsigned char)c) && c != '.')
			return QString::fromUtf8(token.c_str() + i);
	}
	return QString();
}

} // namespace

std::optional<ZOZTheme> ReadThemeMeta(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return std::nullopt;
	QByteArray data = file.readAll();
	file.close();

	ThemeParser tp;
	QByteArray fileName = path.toUtf8();
	if (!tp.Parse(data.constData(), fileName.constData()))
		return std::nullopt;
	if (!FindBlock(tp, "ZOZThemeMeta"))
		return std::nullopt;
	if (cf_next_token_should_be(&tp.p, "{", nullptr) != PARSE_SUCCESS)
		return std::nullopt;

	ZOZTheme meta;
	for (;;) {
		if (!tp.Next())
			return std::nullopt;
		// Any token that is not a name ends the block, normally the closing brace. What was read
		// until then is judged by the required-field test below.
		if (tp.Type() != CFTOKEN_NAME)
			break;

		std::string key = tp.Text();
		int ret = cf_next_token_should_be(&tp.p, ":", ";");
		if (ret == PARSE_EOF)
			return std::nullopt;
		// The mismatch has already skipped to the ";", so the loop goes on with the next entry.
		if (ret != PARSE_SUCCESS)
			continue;

		if (!tp.Next())
			return std::nullopt;
		if (tp.IsLiteral()) {
			QString value = LiteralText(tp.p.cur_token);
			if (key == "id")
				meta.id = value;
			else if (key == "name")
				meta.name = value;
			else if (key == "author")
				meta.author = value;
			else if (key == "extends")
				meta.extends = value;
			else if (key == "dark")
				meta.isDark = value == "true";
		} else {
			cf_adderror_syntax_error(&tp.p);
		}

		// Each entry needs its semicolon, the last one included; if none follows, the whole file
		// is refused.
		if (!tp.GoTo(";"))
			return std::nullopt;
	}

	// Built from UTF-16 so that file names outside the local 8-bit encoding survive on every
	// platform.
	std::filesystem::path fsPath(path.toStdU16String());
	meta.isBaseTheme = fsPath.extension() == ".obt";
	meta.fileStem = fsPath.stem();
	// A theme needs an id and a name, and one that is not a base theme must also name its parent.
	// The file extension, not the meta block, decides which kind it is.
	if (meta.id.isEmpty() || meta.name.isEmpty() || (!meta.isBaseTheme && meta.extends.isEmpty()))
		return std::nullopt;

	meta.filePath = std::filesystem::absolute(fsPath);
	meta.isHighContrast = path.endsWith(".oha");
	meta.isVisible = !path.contains("System");
	return meta;
}

std::vector<ZOZThemeVariable> ReadThemeVariables(const char *text)
{
	std::vector<ZOZThemeVariable> vars;
	ThemeParser tp;

	if (!tp.Parse(text, nullptr))
		return vars;
	if (!FindBlock(tp, "ZOZThemeVars"))
		return vars;
	if (cf_next_token_should_be(&tp.p, "{", nullptr) != PARSE_SUCCESS)
		return vars;

	for (;;) {
		// Each declaration starts with a dash, so any other token, normally the closing brace,
		// ends the block.
		if (!tp.Next() || !tp.Is("-"))
			break;
		int ret = cf_next_token_should_be(&tp.p, "-", ";");
		if (ret == PARSE_EOF)
			break;
		if (ret != PARSE_SUCCESS)
			continue;
		if (!tp.Next() || tp.Type() != CFTOKEN_NAME)
			break;

		ZOZThemeVariable var;
		var.name = tp.QText();
		// "os_win_font" is stored as "font" and replaces a "font" read earlier once the variables
		// are merged by name. The size test leaves a name consisting of the prefix alone as it is.
		if (var.name.startsWith("os_win_") && var.name.size() > 7)
			var.name = var.name.mid(7);

		ret = cf_next_token_should_be(&tp.p, ":", ";");
		if (ret == PARSE_EOF)
			break;
		if (ret != PARSE_SUCCESS)
			continue;
		if (!tp.Next())
			break;

		bool valid = true;
		// "10px" becomes a Size of 10 with the suffix "px"; "1.5" has no suffix and becomes a
		// Number.
		if (tp.Type() == CFTOKEN_NUM) {
			std::string token = tp.Text();
			var.value = os_strtod(token.c_str());
			var.suffix = NumberSuffix(token);
			var.type = var.suffix.isEmpty() ? ZOZThemeVariable::Number : ZOZThemeVariable::Size;
		} else if (tp.Is("#") || tp.Is("rgb") || tp.Is("bikeshed")) {
			QColor color = ReadThemeColor(tp);
			valid = color.isValid();
			var.type = ZOZThemeVariable::Color;
			var.value = color;
		} else if (tp.Is("var")) {
			QString target;
			valid = ReadVarReference(tp, target);
			var.type = ZOZThemeVariable::Alias;
			var.value = target;
		} else if (tp.Is("calc")) {
			QStringList args;
			// Nested expressions are pushed into vars during this call, so they precede the
			// variable that uses them.
			CalcSyntax syntax = ReadCalcArguments(tp, args, vars, 0);
			if (syntax == CalcSyntax::TooDeep) {
				/* The value it could never evaluate to; the rest of the theme stands. */
				blog(LOG_ERROR, "Maximum calc() recursion levels hit!");
				var.type = ZOZThemeVariable::String;
				var.value = QStringLiteral("'Invalid expression'");
				vars.push_back(std::move(var));
				if (!tp.Is(";") && !tp.GoTo(";"))
					break;
				continue;
			}
			valid = syntax == CalcSyntax::Valid;
			var.type = ZOZThemeVariable::Calc;
			var.value = args;
		} else {
			var.type = ZOZThemeVariable::String;
			var.value = tp.IsLiteral() ? LiteralText(tp.p.cur_token) : QString();
		}

		if (!valid) {
			// A failed read may already stand on the ";". In "--a: rgb(1 2); --b: 3;" the missing
			// comma moves the parser to the first semicolon, and another GoTo from there would
			// swallow --b.
			if (tp.Type() == CFTOKEN_NONE || (!tp.Is(";") && !tp.GoTo(";")))
				break;
			continue;
		}

		if (!tp.Next())
			break;
		if (tp.Is("!")) {
			if (!tp.Next())
				break;
			if (tp.Is("editable")) {
				if (var.type == ZOZThemeVariable::Calc || var.type == ZOZThemeVariable::Alias)
					blog(LOG_WARNING, "Variable of calc/alias type cannot be editable: %s",
					     var.name.toUtf8().constData());
				else
					var.editable = true;
			}
		}

		// Stored before the semicolon is looked for, so a last variable followed directly by the
		// closing brace is kept. Further tokens before the semicolon are skipped.
		vars.push_back(std::move(var));
		if (!tp.Is(";") && !tp.GoTo(";"))
			break;
	}

	return vars;
}

bool ResolveThemeAlias(const ZOZThemeVariableMap &vars, ZOZThemeVariable &var)
{
	if (var.type != ZOZThemeVariable::Alias)
		return true;

	/* A user theme may alias in a circle; the visited set ends the walk there. */
	QSet<QString> visited;
	// Follows the links by name. With a pointing to b and b to c, where c is 10px, var becomes a
	// copy of c, its name included, so callers that need the alias's own name must keep it. On
	// failure var is left unchanged.
	QString key = var.value.toString();
	for (;;) {
		auto it = vars.constFind(key);
		if (it == vars.constEnd()) {
			blog(LOG_ERROR, "Variable \"%s\" (aliased by \"%s\") does not exist!", key.toUtf8().constData(),
			     var.name.toUtf8().constData());
			return false;
		}
		if (it->type != ZOZThemeVariable::Alias) {
			var = *it;
			return true;
		}
		if (visited.contains(key)) {
			blog(LOG_ERROR, "Variable \"%s\" (aliased by \"%s\") does not exist: the aliases form a cycle!",
			     key.toUtf8().constData(), var.name.toUtf8().constData());
			return false;
		}
		visited.insert(key);
		key = it->value.toString();
	}
}

QString FormatThemeNumber(double value, const QString &suffix)
{
	// 12 with "px" gives "12px" and 1.5 gives "1.500000px". QString::number ignores the locale, so
	// the decimal sign is the point a style sheet needs.
	bool whole = std::isfinite(value) && value == std::trunc(value);
	return QString::number(value, 'f', whole ? 0 : 6) + suffix;
}

ZOZThemeVariable ReadCalcOperand(const ZOZThemeVariableMap &vars, const QString &text, int depth)
{
	ZOZThemeVariable var;

	// A leading digit marks a literal; any other text is taken as a variable name.
	if (!text.isEmpty() && text[0].isDigit()) {
		var.type = ZOZThemeVariable::Number;
		var.value = os_strtod(text.toUtf8().constData());
		for (qsizetype i = 0; i < text.size(); i++) {
			if (!text[i].isDigit() && text[i] != '.') {
				var.suffix = text.mid(i);
				var.type = ZOZThemeVariable::Size;
				break;
			}
		}
		return var;
	}

	// Wrapping the name as an alias lets one lookup serve plain variables and alias chains alike.
	// If it fails, the type stays Alias and the numeric test below throws.
	var.type = ZOZThemeVariable::Alias;
	var.name = text;
	var.value = text;
	ResolveThemeAlias(vars, var);

	if (var.type == ZOZThemeVariable::Calc) {
		// The result comes back as text and is read again to split number and suffix, so "4px"
		// turns into a Size. The invalid-expression text starts with a quote, matches no variable
		// and throws, which makes the outer expression invalid too.
		QString result = EvaluateThemeCalc(vars, var, depth + 1);
		var = ReadCalcOperand(vars, result, 0);
	}

	if (var.type != ZOZThemeVariable::Number && var.type != ZOZThemeVariable::Size) {
		blog(LOG_ERROR, "calc() operand is not a size or number: %s",
		     var.value.toString().toUtf8().constData());
		throw std::invalid_argument("Operand not of numeric type");
	}
	return var;
}

QString EvaluateThemeCalc(const ZOZThemeVariableMap &vars, const ZOZThemeVariable &var, int depth)
{
	static const QString invalid = QStringLiteral("'Invalid expression'");

	// Also ends expressions that refer to themselves, such as --a: calc(var(--a) + 1px), which the
	// visited set in ResolveThemeAlias cannot notice because a calc() is no alias.
	if (depth >= maxCalcDepth) {
		blog(LOG_ERROR, "Maximum calc() recursion levels hit!");
		return invalid;
	}

	QStringList args = var.value.toStringList();
	// Exactly one operator with two operands is accepted. calc(1px + 2px + 3px) has five arguments
	// and is refused; longer sums need nested calc().
	if (args.size() != 3) {
		blog(LOG_ERROR, "calc() had invalid number of arguments: %lld (%s)", (long long)args.size(),
		     args.join(", ").toUtf8().constData());
		return invalid;
	}

	const QString &op = args[1];
	if (op != "+" && op != "-" && op != "*" && op != "/") {
		blog(LOG_ERROR, "Unknown/invalid calc() operator: %s", op.toUtf8().constData());
		return invalid;
	}

	ZOZThemeVariable a, b;
	try {
		a = ReadCalcOperand(vars, args[0], depth);
		b = ReadCalcOperand(vars, args[2], depth);
	} catch (const std::invalid_argument &) {
		// The exception from ReadCalcOperand stops here, so callers only ever see the invalid
		// text.
		return invalid;
	}

	// 10px + 2 passes and takes the one suffix present, giving "12px"; 10px + 1em is refused
	// because units are not converted.
	if (!a.suffix.isEmpty() && !b.suffix.isEmpty() && a.suffix != b.suffix) {
		blog(LOG_ERROR, "calc() requires suffixes to match or only one to be present! %s != %s",
		     a.suffix.toUtf8().constData(), b.suffix.toUtf8().constData());
		return invalid;
	}

	double x = a.value.toDouble(), y = b.value.toDouble();
	if (!std::isfinite(x) || !std::isfinite(y)) {
		blog(LOG_ERROR, "calc() received at least one invalid value: op1: %f, op2: %f", x, y);
		return invalid;
	}

	// Division by zero needs no test of its own: it yields an infinity or NaN, which the check
	// below refuses.
	double r = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y;
	/* Zero is a legitimate result (2px - 2px); only infinities, NaN and subnormals are refused. */
	if (r != 0.0 && !std::isnormal(r)) {
		blog(LOG_ERROR, "Invalid calc() math resulted in non-normal number: %f %s %f = %f", x,
		     op.toUtf8().constData(), y, r);
		return invalid;
	}

	return FormatThemeNumber(r, a.suffix.isEmpty() ? b.suffix : a.suffix);
}

ZOZThemeRegistry ScanThemeFolders(const QStringList &folders)
{
	ZOZThemeRegistry themes;
	static const QStringList patterns = {"*.obt", "*.ovt", "*.oha"};

	for (const QString &folder : folders) {
		// An empty path would make QDir use the current directory.
		if (folder.isEmpty())
			continue;
		QDir dir(folder);
		const QFileInfoList files = dir.entryInfoList(patterns, QDir::Files, QDir::Name);
		for (const QFileInfo &info : files) {
			std::optional<ZOZTheme> theme = ReadThemeMeta(info.filePath());
			// Files come sorted by name, so the winner among equal ids within a folder does not
			// depend on the file system's order.
			if (theme && !themes.contains(theme->id))
				themes.insert(theme->id, *theme);
		}
	}

	// Runs after all folders are read, so a theme in one folder can extend a theme in another.
	ValidateThemeAncestry(themes);
	return themes;
}

void ValidateThemeAncestry(ZOZThemeRegistry &themes)
{
	// Removal waits until the walk is over, because it would disturb the iteration and other
	// themes still look these entries up. The registry must be freshly read: ancestors filled by
	// an earlier run would be taken for recursion.
	QStringList invalid;

	for (auto it = themes.begin(); it != themes.end(); ++it) {
		ZOZTheme &t = it.value();
		QByteArray id = t.id.toUtf8();

		if (t.extends.isEmpty()) {
			if (!t.isBaseTheme) {
				blog(LOG_ERROR, "Theme \"%s\" is not base, but does not specify parent!",
				     id.constData());
				invalid.append(t.id);
			}
			continue;
		}

		QString parent = t.extends;
		for (;;) {
			QByteArray p = parent.toUtf8();
			auto pit = themes.constFind(parent);
			if (pit == themes.constEnd()) {
				blog(LOG_ERROR, "Theme \"%s\" is missing ancestor \"%s\"!", id.constData(),
				     p.constData());
				invalid.append(t.id);
				break;
			}
			const ZOZTheme &pt = pit.value();
			if (t.isBaseTheme && !pt.isBaseTheme) {
				blog(LOG_ERROR, "Ancestor \"%s\" of base theme \"%s\" is not a base theme!",
				     p.constData(), id.constData());
				invalid.append(t.id);
				break;
			}
			// Reaching the theme itself or an ancestor already listed means the chain loops;
			// without this test the walk would not end.
			if (parent == t.id || t.ancestors.contains(parent)) {
				blog(LOG_ERROR, "Dependency chain of \"%s\" (\"%s\") contains recursion!",
				     id.constData(), p.constData());
				invalid.append(t.id);
				break;
			}
			// Set once, at the first base theme met on the way up, so it names the nearest one and
			// not the root.
			if (!t.isBaseTheme && pt.isBaseTheme && t.baseAncestor.isEmpty())
				t.baseAncestor = parent;
			// Prepending while walking upwards leaves the root first, the order in which
			// ApplyTheme reads the files.
			t.ancestors.prepend(parent);

			if (pt.extends.isEmpty()) {
				if (!pt.isBaseTheme) {
					blog(LOG_ERROR, "Final ancestor of \"%s\" (\"%s\") is not a base theme!",
					     id.constData(), p.constData());
					invalid.append(t.id);
				}
				break;
			}
			parent = pt.extends;
		}
	}

	for (const QString &id : invalid)
		themes.remove(id);
}
