// The filter-text parser: tokens, grammar and the rules that shape the tree.
//
// Grammar (keywords in any letter case; blanks and control characters other than the zero
// character separate tokens; text between "/*" and "*/" is skipped):
//   expression := term {OR term}            term := factor {AND factor}
//   factor     := NOT factor | comparison
//   comparison := sum [("=" | "<>" | "<" | ">" | "<=" | ">=" | LIKE) sum
//                      | IS [NOT] NULL | IN "(" expression {"," expression} ")"]
//   sum        := product {("+" | "-") product}
//   product    := unary {("*" | "/") unary}
//   unary      := "-" unary | primary
//   primary    := function "(" [arguments] ")" | NULL | TRUE | FALSE | field | text | number
//                 | "(" expression ")"
//   field      := run of letters, digits, "_", "." and "[" "]" starting with a letter or "_",
//                 or "[" any text "]"
//   text       := "'" ... "'" with "''" for a quote     number := digits, the decimal
//                 separator, "E" and an exponent sign; a leading "-" where no name, literal
//                 or ")" precedes; with a comma separator, a comma before a blank ends it.
// Rules that shape the tree: a constant left of a field swaps sides (the operator
// mirrored); "= NULL" / "<> NULL" become blank tests; a text compared with a field takes
// partial length and case flag (a compare node); a Boolean field standing alone as a
// condition becomes "field <> FALSE"; IN lists are list-element chains; constants
// compared with a field take the field's type.
#include "db/ExprParser.h"

#include <algorithm>
#include <utility>

#include "db/DataSet.h"
#include "db/ExprTree.h"
#include "rtl/TextEncoding.h"

using namespace zyl;

using namespace zylexpr;

namespace {

// Parses a filter by recursive descent with one token of lookahead, then has the tree written as
// bytes. Next fills FTok; a Parse method starts with FTok on its first token and leaves it on the
// token after its last. The methods return indexes into FTree.Nodes, with children added before
// their parents. Comparisons are reshaped, and their constants converted, as the nodes are made,
// so no second pass over the tree is needed. Errors leave through Fail, which throws, so parsing
// ends at the first one. The TExprParser constructor runs the whole sequence and keeps only the
// bytes.
enum TTokenKind { tkEnd, tkName, tkText, tkNumber, tkSymbol };

struct TToken {
  TTokenKind Kind = tkEnd;
  std::string Text;  // a name without brackets, a text without quotes, a number, a symbol
  // Marks a name that is a field whatever its spelling: [NULL], [AND] or [Count] are never read as
  // keywords or calls.
  bool Bracketed = false;
  // A byte offset into the filter text, which Fail turns into a character position.
  size_t Pos = 0;
};

constexpr const char* kFunctions[] = {"UPPER",     "LOWER",  "SUBSTRING", "TRIM", "TRIMLEFT",
                                      "TRIMRIGHT", "YEAR",   "MONTH",     "DAY",  "HOUR",
                                      "MINUTE",    "SECOND", "GETDATE",   "DATE", "TIME",
                                      "SUM",       "MIN",    "MAX",       "AVG",  "COUNT"};
// NULL, TRUE and FALSE are left out because they are operands: a "-" after one of them subtracts,
// while after a word listed here it can be the sign of a number.
constexpr const char* kOperatorWords[] = {"AND", "OR", "NOT", "LIKE", "IS", "IN"};

// Deepest nesting of parentheses, calls and signs the parser descends into.
constexpr int kMaxNesting = 200;

// The cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as blanks. The zero
// character does pass this test, and SkipBlanksAndComments deals with it.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Bytes from 0x80 up are accepted undecoded, so any character outside ASCII may appear in a name
// without brackets.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c) || c == '.' || c == '[' || c == ']';
}

template <size_t N>
bool IsOneOf(const std::string& word, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](const char* w) { return SameText(word, w); });
}

// Swaps direction for exchanged operands and does not negate: "5 < Qty" becomes "Qty > 5".
// Equality and inequality read the same both ways.
TCANOperator Mirror(TCANOperator op) {
  switch (op) {
    case coGT: return coLT;
    case coLT: return coGT;
    case coGE: return coLE;
    case coLE: return coGE;
    default: return op;
  }
}

// Serves one Build, which moves the tree out. The text and the settings are held by reference and
// must outlive the object. Fail needs only the text, so the constructor of TExprParser can still
// call it after Build.
class TBuilder {
 public:
  TBuilder(TDataSet* ds, const std::string& text, TFilterOptions options,
           TParserOptions parserOptions, const TFormatSettings& fs)
      : FDataSet(ds), FText(text), FOptions(options), FParserOptions(parserOptions), FFs(fs) {}

  TExprTree Build() {
    Next();
    int root = AsCondition(ParseExpression());
    // A leftover token means the grammar stopped early, for instance at the second "=" of "A = 1 =
    // 2", as comparisons do not chain. An empty filter fails sooner, in ParsePrimary.
    if (FTok.Kind != tkEnd) Fail("Expected AND, OR or the end of the filter", FTok.Pos);
    FTree.Root = root;
    return std::move(FTree);
  }

  // Counts the UTF-8 characters before pos and adds one. In "ü <" the "<" is at byte 3 but is
  // reported as position 3, because two characters precede it.
  [[noreturn]] void Fail(const std::string& what, size_t pos) const {
    const std::string_view text = FText;
    const size_t chars = Utf8Length(text.substr(0, std::min(pos, text.size())));
    throw EDatabaseError(what + " at position " + std::to_string(chars + 1));
  }

 private:
  // ---- tokens

  void SkipBlanksAndComments() {
    // Repeats because blanks may follow a comment and another comment may follow those.
    for (;;) {
      while (FPos < FText.size() && IsBlank(FText[FPos])) {
        // A zero character ends the text for many callers: it is refused, not skipped.
        if (FText[FPos] == '\0') Fail("A filter may not hold a zero character", FPos);
        ++FPos;
      }
      if (FText.compare(FPos, 2, "/*") != 0) return;
      const size_t close = FText.find("*/", FPos + 2);
      if (close == std::string::npos) Fail("Unterminated comment", FPos);
      FPos = close + 2;
    }
  }

  // A "-" is a sign of a number only where no operand precedes it.
  bool OperandPrecedes() const {
    switch (FTok.Kind) {
      case tkName: return FTok.Bracketed || !IsOneOf(FTok.Text, kOperatorWords);
      case tkText:
      case tkNumber: return true;
      case tkSymbol: return FTok.Text == ")";
      default: return false;
    }
  }

  void Next() {
    // Must be worked out before FTok is overwritten, since it looks at the previous token.
    const bool operandBefore = FHaveToken && OperandPrecedes();
    FHaveToken = true;
    SkipBlanksAndComments();
    FTok = TToken{};
    FTok.Pos = FPos;
    if (FPos >= FText.size()) return;
    const char c = FText[FPos];
    // "A -1" therefore gives a subtraction and "A = -1" a negative number. Reading the sign with
    // the digits also lets -9223372036854775808 through, whose positive part would not fit 64
    // bits.
    const bool signedNumber =
        c == '-' && !operandBefore && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]);
    if (IsDigit(c) || signedNumber) return ReadNumber();
    if (c == '\'') return ReadText();
    if (c == '[') return ReadBracketedName();
    if (IsNameStart(c)) {
      const size_t start = FPos;
      while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
      FTok.Kind = tkName;
      FTok.Text = FText.substr(start, FPos - start);
      return;
    }
    // The first match wins, so two-character symbols must stay ahead of their first characters;
    // otherwise "<=" would be read as "<" and "=".
    static constexpr const char* kSymbols[] = {"<>", "<=", ">=", "=", "<", ">", "(",
                                               ")",  ",",  "+",  "-", "*", "/"};
    for (const char* s : kSymbols) {
      const size_t n = std::char_traits<char>::length(s);
      if (FText.compare(FPos, n, s) == 0) {
        FTok.Kind = tkSymbol;
        FTok.Text = s;
        FPos += n;
        return;
      }
    }
    Fail("Invalid character '" + Utf8CutChars(FText.substr(FPos), 1) + "'", FPos);
  }

  // Gathers characters loosely and leaves the judgement to MakeNumber, so "1.2.3" becomes one
  // token that is then refused as a whole. The first character is taken unseen, which keeps the
  // look back at prev within the text.
  void ReadNumber() {
    const size_t start = FPos++;
    const char sep = FFs.DecimalSeparator;
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      const char prev = FText[FPos - 1];
      // With a comma separator, "1, 2" gives two numbers but "1,2" is the single value 1.2.
      if (c == sep && sep == ',' && (FPos + 1 >= FText.size() || IsBlank(FText[FPos + 1]))) break;
      if (IsDigit(c) || c == sep || c == 'E' || c == 'e' ||
          ((c == '+' || c == '-') && (prev == 'E' || prev == 'e')))
        ++FPos;
      else
        break;
    }
    FTok.Kind = tkNumber;
    FTok.Text = FText.substr(start, FPos - start);
  }

  void ReadText() {
    const size_t start = FPos++;
    for (;;) {
      if (FPos >= FText.size()) Fail("Unterminated text", start);
      const char c = FText[FPos++];
      // Plain text literals are null-terminated in the filter data, so a zero inside one would end
      // it early.
      if (c == '\0') Fail("A text may not hold a zero character", FPos - 1);
      if (c != '\'') {
        FTok.Text += c;
      } else if (FPos < FText.size() && FText[FPos] == '\'') {
        FTok.Text += '\'';
        ++FPos;
      } else {
        break;
      }
    }
    FTok.Kind = tkText;
  }

  void ReadBracketedName() {
    const size_t start = FPos;
    // The name runs to the first "]" and keeps any blanks in it, so a name that itself contains
    // "]" cannot be written this way.
    const size_t close = FText.find(']', FPos + 1);
    if (close == std::string::npos) Fail("Unterminated field name", start);
    FTok.Kind = tkName;
    FTok.Bracketed = true;
    FTok.Text = FText.substr(start + 1, close - start - 1);
    FPos = close + 1;
    if (FTok.Text.empty()) Fail("Expected a field name", start);
  }

  bool IsWord(const char* word) const {
    return FTok.Kind == tkName && !FTok.Bracketed && SameText(FTok.Text, word);
  }
  bool IsSymbol(const char* s) const { return FTok.Kind == tkSymbol && FTok.Text == s; }
  void Expect(const char* symbol) {
    if (!IsSymbol(symbol)) Fail(std::string("Expected '") + symbol + "'", FTok.Pos);
    Next();
  }

  // ---- tree nodes

  TExprNode& Node(int n) { return FTree.Nodes[static_cast<size_t>(n)]; }

  // Works out the depth from children that are already in the tree. Chains count too: n simple
  // comparisons joined by OR reach depth n + 1, so 999 fit under the limit of 1000. This also
  // bounds the recursion of the writer.
  int Add(TExprNode node) {
    int depth = 0;
    for (int k : node.Kids) depth = std::max(depth, Node(k).Depth);
    // A function's arguments are written as a list node of their own.
    node.Depth = 1 + depth + (node.Kind == nkFunc && !node.Kids.empty() ? 1 : 0);
    if (node.Depth > ExprMaxDepth) Fail("The filter is nested too deeply", node.Pos);
    FTree.Nodes.push_back(std::move(node));
    return static_cast<int>(FTree.Nodes.size()) - 1;
  }

  int Make(TNodeKind kind, TCANOperator op, std::vector<int> kids, size_t pos) {
    TExprNode n;
    n.Kind = kind;
    n.Op = op;
    n.Kids = std::move(kids);
    n.Pos = pos;
    return Add(std::move(n));
  }

  int MakeConst(Variant value, TFieldType type, size_t pos) {
    TExprNode n;
    n.Kind = nkConst;
    n.Op = coCONST2;
    n.Value = std::move(value);
    n.ValueType = type;
    n.Pos = pos;
    return Add(std::move(n));
  }

  bool IsField(int n) { return Node(n).Kind == nkField; }
  // Leaves NULL out, so a NULL is never handed to ConvertTo.
  bool IsConst(int n) { return Node(n).Kind == nkConst && !Node(n).IsNull; }
  bool IsNullConst(int n) { return Node(n).Kind == nkConst && Node(n).IsNull; }

  // A Boolean field used as a condition tests "field <> FALSE".
  int AsCondition(int n) {
    // Applied to the root and to the operands of AND, OR and NOT. The sides of a comparison are
    // left alone, so "Active = TRUE" keeps its bare field.
    if (!IsField(n) || Node(n).Field->DataType() != ftBoolean) return n;
    const size_t pos = Node(n).Pos;
    return Make(nkBinary, coNE, {n, MakeConst(Variant(false), ftBoolean, pos)}, pos);
  }

  void ConvertTo(int constant, int field) {
    TExprNode& c = Node(constant);
    const TField& f = *Node(field).Field;
    try {
      ConvertConstant(c, f, FFs);
    } catch (const Exception& e) {
      // The conversion knows neither the field name nor the place in the text, so both are added
      // here.
      Fail(e.Message() + " (field '" + f.FieldName() + "')", c.Pos);
    }
  }

  // The order of steps matters: NULL tests first, then the swap that puts the field on the left,
  // then conversion, and last the text rules, which look at the converted value.
  int MakeComparison(TCANOperator op, int l, int r, size_t pos) {
    if (IsNullConst(l) || IsNullConst(r)) {
      if (op != coEQ && op != coNE) Fail("NULL can only be compared by = or <>", pos);
      return Make(nkUnary, op == coEQ ? coISBLANK : coNOTBLANK, {IsNullConst(r) ? l : r}, pos);
    }
    // LIKE keeps its sides, because its right side is the pattern and it has no mirrored form.
    if (op != coLIKE && IsConst(l) && IsField(r)) {
      std::swap(l, r);
      op = Mirror(op);
    }
    // Two fields, calls or arithmetic are compared as they stand: no conversion, no partial length
    // and no case flag.
    if (!IsField(l) || !IsConst(r)) return Make(nkBinary, op, {l, r}, pos);
    // A LIKE pattern stays text even against a numeric field, where converting something like '1%'
    // would fail.
    if (op != coLIKE) ConvertTo(r, l);
    // This reference is valid only until the next Make, which may move the node array.
    TExprNode& c = Node(r);
    // Orderings such as "<" leave here too, so foCaseInsensitive has no effect on them.
    if (!VarIsStr(c.Value) || (op != coEQ && op != coNE && op != coLIKE))
      return Make(nkBinary, op, {l, r}, pos);
    uint16_t partial = 0;
    const std::string text(c.Value.StrView());
    const size_t chars = Utf8Length(text);
    // 'Sm*' has 3 characters, so the text becomes "Sm" with partial length 2, counted in
    // characters and not bytes. A lone '*' is too short and stays an ordinary text.
    if (!FOptions.Contains(foNoPartialCompare) && chars >= 2 && text.back() == '*') {
      c.Value = Variant(text.substr(0, text.size() - 1));
      partial = static_cast<uint16_t>(std::min<size_t>(chars - 1, UINT16_MAX));
    }
    const bool caseInsensitive = FOptions.Contains(foCaseInsensitive);
    if (!caseInsensitive && partial == 0) return Make(nkBinary, op, {l, r}, pos);
    const int n = Make(nkCompare, op, {l, r}, pos);
    // Set through the index after Make, since the node did not exist before and the array may have
    // moved.
    Node(n).CaseFlag = caseInsensitive ? 1 : 0;
    Node(n).Partial = partial;
    return n;
  }

  // ---- grammar

  // Counts the parser's own descent so that deep nesting fails cleanly.
  struct TNestingGuard {
    TBuilder& b;
    TNestingGuard(TBuilder& builder, size_t pos) : b(builder) {
      // If this throws, the destructor does not run and the count stays one too high, which does
      // not matter because the parse ends there.
      if (++b.FNesting > kMaxNesting) b.Fail("The filter is nested too deeply", pos);
    }
    ~TNestingGuard() { --b.FNesting; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;
  };

  // OR binds loosest and groups to the left. A single operand is returned without AsCondition,
  // because it may be a parenthesised field about to be compared, as in "(Active) = TRUE".
  int ParseExpression() {
    int l = ParseTerm();
    while (IsWord("OR")) {
      const size_t pos = FTok.Pos;
      Next();
      l = Make(nkBinary, coOR, {AsCondition(l), AsCondition(ParseTerm())}, pos);
    }
    return l;
  }

  int ParseTerm() {
    int l = ParseFactor();
    while (IsWord("AND")) {
      const size_t pos = FTok.Pos;
      Next();
      l = Make(nkBinary, coAND, {AsCondition(l), AsCondition(ParseFactor())}, pos);
    }
    return l;
  }

  // NOT takes in the whole comparison after it, so "NOT A = 1" negates "A = 1". The guard lasts
  // until the return and so covers the recursion.
  int ParseFactor() {
    if (!IsWord("NOT")) return ParseComparison();
    const size_t pos = FTok.Pos;
    TNestingGuard guard(*this, pos);
    Next();
    return Make(nkUnary, coNOT, {AsCondition(ParseFactor())}, pos);
  }

  int ParseComparison() {
    const int l = ParseSum();
    // The position of the operator, not of the left side; nodes and errors for the comparison use
    // it.
    const size_t pos = FTok.Pos;
    static constexpr std::pair<const char*, TCANOperator> kRelations[] = {
        {"=", coEQ}, {"<>", coNE}, {"<", coLT}, {">", coGT}, {"<=", coLE}, {">=", coGE}};
    for (const auto& [symbol, op] : kRelations) {
      if (IsSymbol(symbol)) {
        Next();
        return MakeComparison(op, l, ParseSum(), pos);
      }
    }
    if (IsWord("LIKE")) {
      Next();
      return MakeComparison(coLIKE, l, ParseSum(), pos);
    }
    if (IsWord("IS")) {
      Next();
      TCANOperator op = coISBLANK;
      if (IsWord("NOT")) {
        op = coNOTBLANK;
        Next();
      }
      if (!IsWord("NULL")) Fail("Expected NULL", FTok.Pos);
      Next();
      return Make(nkUnary, op, {l}, pos);
    }
    if (IsWord("IN")) return ParseIn(l, pos);
    return l;
  }

  int ParseIn(int l, size_t pos) {
    if (!FParserOptions.Contains(poExtSyntax)) Fail("IN needs the extended syntax", pos);
    Next();
    TNestingGuard guard(*this, FTok.Pos);
    Expect("(");
    std::vector<int> items = ParseArguments();
    // NULLs and computed items stay as written. Texts are converted but get no partial length or
    // case flag, so a trailing "*" in an IN list is an ordinary character.
    if (IsField(l)) {
      for (int item : items)
        if (IsConst(item)) ConvertTo(item, l);
    }
    return Make(nkBinary, coIN, {l, Make(nkList, coLISTELEM2, std::move(items), pos)}, pos);
  }

  // expression {"," expression} ")"
  std::vector<int> ParseArguments() {
    // At least one item is required: "IN ()" fails when the first expression is parsed.
    std::vector<int> items{ParseExpression()};
    while (IsSymbol(",")) {
      Next();
      items.push_back(ParseExpression());
    }
    Expect(")");
    return items;
  }

  // Groups to the left, so "10 - 3 - 2" is (10 - 3) - 2. Nothing is calculated here: "Qty = 2 * 3"
  // keeps its product node, and its constants are not converted to the field's type.
  int ParseSum() {
    int l = ParseProduct();
    while (IsSymbol("+") || IsSymbol("-")) {
      const TCANOperator op = IsSymbol("+") ? coADD : coSUB;
      const size_t pos = FTok.Pos;
      Next();
      l = Make(nkBinary, op, {l, ParseProduct()}, pos);
    }
    return l;
  }

  int ParseProduct() {
    int l = ParseUnary();
    while (IsSymbol("*") || IsSymbol("/")) {
      const TCANOperator op = IsSymbol("*") ? coMUL : coDIV;
      const size_t pos = FTok.Pos;
      Next();
      l = Make(nkBinary, op, {l, ParseUnary()}, pos);
    }
    return l;
  }

  // Reached by a minus that is not part of a number, as in "-Qty", "-(A + B)" or "- 5" with a
  // blank between.
  int ParseUnary() {
    if (!IsSymbol("-")) return ParsePrimary();
    const size_t pos = FTok.Pos;
    TNestingGuard guard(*this, pos);
    Next();
    return Make(nkUnary, coMINUS, {ParseUnary()}, pos);
  }

  int ParsePrimary() {
    // A copy, because Next overwrites FTok before the token's text and position are used.
    const TToken tok = FTok;
    switch (tok.Kind) {
      case tkText: Next(); return MakeConst(Variant(tok.Text), ftString, tok.Pos);
      case tkNumber: Next(); return MakeNumber(tok);
      case tkSymbol:
        if (tok.Text == "(") {
          TNestingGuard guard(*this, tok.Pos);
          Next();
          // Parentheses leave no node behind; they show only in the shape of the tree.
          const int n = ParseExpression();
          Expect(")");
          return n;
        }
        break;
      case tkName: return ParseName();
      case tkEnd: break;
    }
    Fail("Expected an expression", tok.Pos);
  }

  // Spelling decides the type: 5 is ftInteger, 3000000000 is ftLargeint, and 5E0 is ftFloat
  // although it is whole. Digits too long for 64 bits also end up as a double.
  int MakeNumber(const TToken& tok) {
    const std::string& s = tok.Text;
    int64_t i;
    if (s.find_first_of("Ee") == std::string::npos &&
        s.find(FFs.DecimalSeparator) == std::string::npos && TryStrToInt64(s, i)) {
      if (i >= INT32_MIN && i <= INT32_MAX)
        return MakeConst(Variant(static_cast<int>(i)), ftInteger, tok.Pos);
      return MakeConst(Variant(static_cast<long long>(i)), ftLargeint, tok.Pos);
    }
    double d;
    if (!TryStrToFloat(s, d, FFs)) Fail("Invalid number '" + s + "'", tok.Pos);
    return MakeConst(Variant(d), ftFloat, tok.Pos);
  }

  int ParseName() {
    const TToken tok = FTok;
    Next();
    if (!tok.Bracketed) {
      if (SameText(tok.Text, "NULL")) {
        const int n = MakeConst(Variant(), ftUnknown, tok.Pos);
        Node(n).IsNull = true;
        Node(n).Op = coNOTDEFINED;
        return n;
      }
      if (SameText(tok.Text, "TRUE") || SameText(tok.Text, "FALSE"))
        return MakeConst(Variant(SameText(tok.Text, "TRUE")), ftBoolean, tok.Pos);
      // Needs the token after the name, hence the Next above. A function name without "(" goes on
      // to MakeField, so fields called Date or Count need no brackets.
      if (IsSymbol("(")) return ParseCall(tok);
      if (IsOneOf(tok.Text, kOperatorWords)) Fail("Expected an expression", tok.Pos);
    }
    return MakeField(tok);
  }

  // Apart from GETDATE and COUNT(*), a call needs at least one argument; no further check is made
  // on how many there are. The name keeps the letter case of the filter text.
  int ParseCall(const TToken& name) {
    if (!IsOneOf(name.Text, kFunctions)) Fail("Unknown function " + name.Text, name.Pos);
    if (!FParserOptions.Contains(poExtSyntax))
      Fail("Function calls need the extended syntax", name.Pos);
    TNestingGuard guard(*this, name.Pos);
    Next();  // "("
    TExprNode call;
    call.Kind = nkFunc;
    call.Op = coFUNC2;
    call.Name = name.Text;
    call.Pos = name.Pos;
    // COUNT(*) has to be caught here because no expression can start with "*". It is stored as a
    // call without arguments.
    const bool noArguments =
        SameText(name.Text, "GETDATE") || (SameText(name.Text, "COUNT") && IsSymbol("*"));
    if (noArguments) {
      if (IsSymbol("*")) Next();
      Expect(")");
    } else {
      if (IsSymbol(")")) Fail("Expected an argument", FTok.Pos);
      call.Kids = ParseArguments();
    }
    return Add(std::move(call));
  }

  int MakeField(const TToken& tok) {
    // Without a dataset every field name is reported as not found.
    TField* f = FDataSet ? FDataSet->FindField(tok.Text) : nullptr;
    if (!f) Fail("Field '" + tok.Text + "' not found", tok.Pos);
    if (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc)
      Fail("Field '" + tok.Text + "' is not a data field", tok.Pos);
    TExprNode n;
    n.Kind = nkField;
    n.Op = coFIELD2;
    n.Field = f;
    // The field's own full name is stored, not the spelling used in the filter.
    n.Name = f->FullName();
    n.Pos = tok.Pos;
    // The slot also holds the terminator, so a name may have at most 256 bytes.
    if (n.Name.size() >= ExprFieldNameSlot) Fail("Field name too long", tok.Pos);
    return Add(std::move(n));
  }

  TDataSet* FDataSet;
  const std::string& FText;
  TFilterOptions FOptions;
  TParserOptions FParserOptions;
  const TFormatSettings& FFs;
  TExprTree FTree;
  TToken FTok;
  bool FHaveToken = false;
  // Offset of the first byte not yet read, just behind FTok; it never passes the end of the text.
  size_t FPos = 0;
  int FNesting = 0;
};

}  // namespace

TExprParser::TExprParser(TDataSet* DataSet, const std::string& Text, TFilterOptions FilterOptions,
                         TParserOptions ParserOptions, const TFieldMap& FieldMap,
                         const TFormatSettings& Settings)
    : FDataSet(DataSet) {
  TBuilder builder(DataSet, Text, FilterOptions, ParserOptions, Settings);
  // The tree, with its field pointers, lives only inside this constructor. What remains is the
  // byte buffer, which identifies fields by number and name.
  const TExprTree tree = builder.Build();
  FFilterData = WriteFilterData(tree, FieldMap);
  // Sizes and offsets of filter data are 16-bit: the format itself sets the bound.
  if (FFilterData.empty())
    builder.Fail("The filter is too long: its filter data would exceed 65535 bytes", Text.size());
}

TExprParser::TExprParser(TDataSet* DataSet, std::vector<uint8_t> FilterData)
    : FDataSet(DataSet), FFilterData(std::move(FilterData)) {}

TExprParser::~TExprParser() = default;
