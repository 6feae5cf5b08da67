// The bytes the filter-text parser writes, and its errors.
#include <cstring>

#include "FilterFixture.h"

using namespace zyl;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the value's bytes as they lie in memory, so the order is that of the host. The width
// follows T, which is why callers name it where a plain literal would give a 4-byte int.
template <typename T>
Bytes Le(T v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Class and operator take 4 bytes each and every operand 2, so a node with one operand is 10 bytes
// long, with two 12, with three 14 and with four 16. The expected child offsets in the tests are
// sums of these sizes, counted from the start of the node area.
Bytes Node(uint32_t cls, uint32_t op, std::initializer_list<uint16_t> operands) {
  Bytes b = Cat({Le(cls), Le(op)});
  for (uint16_t v : operands) b = Cat({b, Le(v)});
  return b;
}

// A null-terminated name, padded to its slot.
Bytes Name(const std::string& s, size_t slot = 0) {
  Bytes b(s.begin(), s.end());
  // The slot is a minimum: a longer name still gets its full length and the terminator. With the
  // default slot "Sm" takes 3 bytes.
  b.resize(std::max(slot, s.size() + 1), 0);
  return b;
}
Bytes FieldName(const std::string& s) {
  // A field name fills 257 bytes whatever its length, so a literal that follows one name starts at
  // offset 257.
  return Name(s, 257);
}

// Header, node area and literal area.
Bytes Data(const Bytes& nodes, const Bytes& literals) {
  // The header is five 2-byte numbers, 10 bytes. For "Qty = NULL" the nodes take 10 + 12 bytes and
  // the name 257, so the literals start at 32 and the total is 289. Both numbers are 16 bits wide,
  // so the data built here must stay below 65536 bytes.
  const auto total = static_cast<uint16_t>(10 + nodes.size() + literals.size());
  const auto litStart = static_cast<uint16_t>(10 + nodes.size());
  return Cat({Le<uint16_t>(2), Le(total), Le<uint16_t>(0xFFFF), Le<uint16_t>(10), Le(litStart),
              nodes, literals});
}

class FilterDataTest : public ::testing::Test {
 protected:
  Bytes Parse(const std::string& text, TFilterOptions options = {}) {
    // The bytes are returned by value and so outlive the temporary parser.
    return TzylExprParser(t.get(), text, options).FilterData();
  }
  std::unique_ptr<TzylMemTable> t = MakeFilterTable();
};

// Field numbers of the fixture: ID 1, Name 2, Qty 3, Price 5, Born 6, Flag 8, WName 9.
TEST_F(FilterDataTest, Layouts) {
  // A constant left of a field swaps sides; the operator is mirrored.
  EXPECT_EQ(Parse("5 < Qty"), Data(Cat({Node(2, coGT, {12, 24}), Node(4, coFIELD2, {3, 0}),
                                        Node(5, coCONST2, {3, 4, 257})}),
                                   Cat({FieldName("Qty"), Le<int32_t>(5)})));
  // "= NULL" tests blankness.
  EXPECT_EQ(Parse("Qty = NULL"),
            Data(Cat({Node(1, coISBLANK, {10}), Node(4, coFIELD2, {3, 0})}), FieldName("Qty")));
  // Partial text: the "*" goes, the length stays.
  EXPECT_EQ(Parse("Name = 'Sm*'"),
            Data(Cat({Node(3, coEQ, {0, 2, 16, 28}), Node(4, coFIELD2, {2, 0}),
                      Node(5, coCONST2, {1, 3, 257})}),
                 Cat({FieldName("Name"), Name("Sm")})));
  // Operand one is 1 for a case-insensitive compare, and operand two is 0 because no "*" ends the
  // text. This four-operand node is 16 bytes long, which puts the field node at 16 and the
  // constant at 28. The constant's size, 6, includes the terminator.
  EXPECT_EQ(Parse("Name <> 'smith'", {foCaseInsensitive}),
            Data(Cat({Node(3, coNE, {1, 0, 16, 28}), Node(4, coFIELD2, {2, 0}),
                      Node(5, coCONST2, {1, 6, 257})}),
                 Cat({FieldName("Name"), Name("smith")})));
  // Without partial compares the "*" is an ordinary character: the root is a plain two-operand
  // node and the constant keeps all three characters, 4 bytes with the terminator.
  EXPECT_EQ(Parse("Name = 'Sm*'", {foNoPartialCompare}),
            Data(Cat({Node(2, coEQ, {12, 24}), Node(4, coFIELD2, {2, 0}),
                      Node(5, coCONST2, {1, 4, 257})}),
                 Cat({FieldName("Name"), Name("Sm*")})));
  // IN: a chain of list elements.
  EXPECT_EQ(Parse("Qty IN (5, 7)"),
            Data(Cat({Node(2, coIN, {12, 24}), Node(4, coFIELD2, {3, 0}),
                      Node(11, coLISTELEM2, {36, 50}), Node(5, coCONST2, {3, 4, 257}),
                      Node(11, coLISTELEM2, {62, 0}), Node(5, coCONST2, {3, 4, 261})}),
                 Cat({FieldName("Qty"), Le<int32_t>(5), Le<int32_t>(7)})));
  // A Boolean field alone is "field <> FALSE".
  EXPECT_EQ(Parse("Flag"), Data(Cat({Node(2, coNE, {12, 24}), Node(4, coFIELD2, {8, 0}),
                                     Node(5, coCONST2, {5, 2, 257})}),
                                Cat({FieldName("Flag"), Le<int16_t>(0)})));
  // A call: its name, then its arguments as a list.
  EXPECT_EQ(
      Parse("upper(Name) = 'X'"),
      Data(Cat({Node(2, coEQ, {12, 48}), Node(10, coFUNC2, {0, 24}), Node(11, coLISTELEM2, {36, 0}),
                Node(4, coFIELD2, {2, 6}), Node(5, coCONST2, {1, 2, 263})}),
           Cat({Name("upper"), FieldName("Name"), Name("X")})));
  // A NULL that is not compared is a constant without a value.
  EXPECT_EQ(Parse("Qty + NULL = 1"),
            Data(Cat({Node(2, coEQ, {12, 50}), Node(2, coADD, {24, 36}), Node(4, coFIELD2, {3, 0}),
                      Node(5, coNOTDEFINED, {0, 0, 0}), Node(5, coCONST2, {3, 4, 257})}),
                 Cat({FieldName("Qty"), Le<int32_t>(1)})));
  // A call without arguments has 0 as its list operand. The constant's literal follows the 8 bytes
  // of "GETDATE" and its terminator, hence its offset 8.
  EXPECT_EQ(
      Parse("GETDATE() > 1"),
      Data(Cat({Node(2, coGT, {12, 24}), Node(10, coFUNC2, {0, 0}), Node(5, coCONST2, {3, 4, 8})}),
           Cat({Name("GETDATE"), Le<int32_t>(1)})));
}

TEST_F(FilterDataTest, ConstantsTakeTheFieldsType) {
  // Picks the constant out of the data of a "field operator constant" text. The fixed offsets hold
  // for a 12-byte root followed by a 12-byte field node; a partial or case-insensitive text
  // compare has a 16-byte root and would shift them.
  auto constant = [&](const std::string& text, const std::string& field) {
    const Bytes d = Parse(text);
    // Past the field node's number: the constant's type code, size and bytes.
    const uint16_t litStart = static_cast<uint16_t>(d[8] | d[9] << 8);
    EXPECT_EQ(d.size(), static_cast<size_t>(d[2] | d[3] << 8));
    // The constant node begins after the header and the 24 bytes of the two nodes before it. Its
    // class and operator are skipped, and the next 4 bytes are the type code and the size.
    Bytes code(d.begin() + 10 + 24 + 8, d.begin() + 10 + 24 + 12);
    Bytes value(d.begin() + litStart + 257, d.end());
    EXPECT_EQ(Bytes(d.begin() + litStart, d.begin() + litStart + field.size()),
              Bytes(field.begin(), field.end()));
    return Cat({code, value});
  };
  // A date constant is stored as a 4-byte day number, not as the floating-point date-time that
  // EncodeDate gives.
  const int32_t day1980 = DateTimeToTimeStamp(EncodeDate(1980, 1, 15)).Date;
  EXPECT_EQ(constant("Born = '1/15/1980'", "Born"),
            Cat({Le<uint16_t>(9), Le<uint16_t>(4), Le(day1980)}));
  EXPECT_EQ(constant("Price = '10'", "Price"), Cat({Le<uint16_t>(6), Le<uint16_t>(8), Le(10.0)}));
  EXPECT_EQ(constant("Qty = '12'", "Qty"),
            Cat({Le<uint16_t>(3), Le<uint16_t>(4), Le<int32_t>(12)}));
  // A fraction is not forced into the integer field's type: it stays an 8-byte floating-point
  // value, so the compare sees 2.5 and not a rounded number.
  EXPECT_EQ(constant("Qty = 2.5", "Qty"), Cat({Le<uint16_t>(6), Le<uint16_t>(8), Le(2.5)}));
  EXPECT_EQ(constant("Name = 12", "Name"), Cat({Le<uint16_t>(1), Le<uint16_t>(3), Name("12")}));
  // Wide text starts with its length in bytes and has no terminator: 2 bytes for the length 4,
  // then two characters of 2 bytes each, 6 in all.
  EXPECT_EQ(constant("WName = 'ab'", "WName"),
            Cat({Le<uint16_t>(0x1007), Le<uint16_t>(6), Le<uint16_t>(4), Le<uint16_t>('a'),
                 Le<uint16_t>('b')}));
  EXPECT_EQ(constant("Flag = 'false'", "Flag"),
            Cat({Le<uint16_t>(5), Le<uint16_t>(2), Le<int16_t>(0)}));
  // A text beyond 255 characters is kept whole, as wide text.
  const std::string longText(300, 'x');
  const Bytes longConst = constant("Name = '" + longText + "'", "Name");
  // 300 characters take 600 bytes, and 602 with the length in front. The constant is wide although
  // Name is not a wide field.
  EXPECT_EQ(Bytes(longConst.begin(), longConst.begin() + 6),
            Cat({Le<uint16_t>(0x1007), Le<uint16_t>(602), Le<uint16_t>(600)}));
  t->Locate("ID", 1, {});
  // The evaluator must be able to compare such a wide constant with an ordinary text field, not
  // just the parser to write it.
  EXPECT_FALSE(t->TestFilter("Name = '" + longText + "'", {}));
}

TEST_F(FilterDataTest, ParseErrors) {
  // Positions count characters from 1 and name the place where the parser gave up; at the end of
  // the text that is one past its last character. They are not byte counts: the text with "Größe"
  // has 24 characters and reports 25, although its umlaut and sharp s take more than one byte in
  // UTF-8. Texts with a zero character are built with an explicit length, since the string would
  // otherwise end there.
  const std::pair<std::string, std::string> cases[] = {
      {"Qty > NULL", "NULL can only be compared by = or <> at position 5"},
      {"Qty LIKE NULL", "NULL can only be compared by = or <> at position 5"},
      {"Qty = ", "Expected an expression at position 7"},
      {"(Qty = 5", "Expected ')' at position 9"},
      {"Qty = 5 5", "Expected AND, OR or the end of the filter at position 9"},
      {"Qty 5", "Expected AND, OR or the end of the filter at position 5"},
      {"NOT", "Expected an expression at position 4"},
      {"Qty IN ()", "Expected an expression at position 9"},
      {"Qty IS 5", "Expected NULL at position 8"},
      {"Nope = 1", "Field 'Nope' not found at position 1"},
      {"Qty # 1", "Invalid character '#' at position 5"},
      {"Qty = \"a\"", "Invalid character '\"' at position 7"},
      {"Name = 'abc", "Unterminated text at position 8"},
      {"/* x", "Unterminated comment at position 1"},
      {"[Qty = 1", "Unterminated field name at position 1"},
      {"[] = 1", "Expected a field name at position 1"},
      {"UPPER() = 'A'", "Expected an argument at position 7"},
      {"FOO(Qty) = 1", "Unknown function FOO at position 1"},
      {"Qty = 1.2.3", "Invalid number '1.2.3' at position 7"},
      {"Qty = 'abc'", "'abc' is not a valid integer value (field 'Qty') at position 7"},
      {"Amount = 'abc'",
       "'abc' is not a valid floating point value (field 'Amount') at position 10"},
      {"Born > 'never'", "'never' is not a valid date and time (field 'Born') at position 8"},
      {"Name = 'Größe' AND Qty >", "Expected an expression at position 25"},
      {std::string("Name = 'a\0b'", 12), "A text may not hold a zero character at position 10"},
      {std::string("Qty\0= 1", 8), "A filter may not hold a zero character at position 4"},
      {std::string("Qty = 1\0", 8), "A filter may not hold a zero character at position 8"},
      {"NOT NOT", "Expected an expression at position 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ExpectError<EDatabaseError>([&] { Parse(c.first); }, c.second);
  }
}

TEST_F(FilterDataTest, LimitsOfNestingAndSize) {
  // Compares just the beginning of the message, so a caller may leave out the position. A missing
  // error reports the text's size rather than a text of up to 40000 characters.
  auto expectMessage = [&](const std::string& text, const std::string& start) {
    try {
      Parse(text);
      ADD_FAILURE() << "no error for a text of " << text.size() << " characters";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message().substr(0, start.size()), start);
    }
  };
  // The first 200 parentheses are accepted and the 201st is refused, at its own position.
  expectMessage(std::string(300, '(') + "1" + std::string(300, ')'),
                "The filter is nested too deeply at position 201");
  std::string chain = "1";
  // Operators in a row also nest, because each sum becomes the left operand of the next. 1100 of
  // them are too many even without a parenthesis.
  for (int i = 0; i < 1100; ++i) chain += " + 1";
  expectMessage(chain + " = 0", "The filter is nested too deeply at position");
  // Beyond 255 characters the constant is wide, so 40000 characters need 80000 bytes, more than
  // the 16-bit sizes in the data can express. The position is one past the text's 40009
  // characters.
  expectMessage(
      "Name = '" + std::string(40000, 'x') + "'",
      "The filter is too long: its filter data would exceed 65535 bytes at position 40010");
  std::string nots;
  for (int i = 0; i < 300; ++i) nots += "NOT ";
  expectMessage(nots + "ID = 1", "The filter is nested too deeply at position");
  // Negations nest like parentheses do.
  EXPECT_EQ(Accepted(*t, "NOT NOT ID = 3"), Ids{3});
  // Three negations leave one in force, and NOT ID <> 3 accepts record 3 just as the doubly
  // negated ID = 3 does.
  EXPECT_EQ(Accepted(*t, "NOT NOT NOT ID <> 3"), Ids{3});
  // Just inside the depth limit, a chain evaluates.
  std::string ok = "ID";
  // Adding 0 leaves the value of ID alone, so the result shows whether the evaluator, too, gets
  // through the whole depth the parser allows.
  for (int i = 0; i < 990; ++i) ok += " + 0";
  EXPECT_EQ(Accepted(*t, ok + " = 3"), Ids{3});
}

TEST_F(FilterDataTest, ExtendedSyntaxAndFieldKinds) {
  const TFieldMap& map = zylFilterFieldMap;
  ExpectError<EDatabaseError>(
      [&] { TExprParser(t.get(), "UPPER(Name) = 'A'", {}, {}, map, t->FormatSettings()); },
      "Function calls need the extended syntax at position 1");
  ExpectError<EDatabaseError>(
      [&] { TExprParser(t.get(), "Qty IN (1)", {}, {}, map, t->FormatSettings()); },
      "IN needs the extended syntax at position 5");
  EXPECT_EQ(TExprParser(t.get(), "Qty = 5", {}, {}, map, t->FormatSettings()).FilterData(),
            Parse("Qty = 5"));

  TzylMemTable calc;
  auto* qty = new TIntegerField(&calc);
  qty->SetFieldName("Qty");
  qty->SetDataSet(&calc);
  auto* twice = new TIntegerField(&calc);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&calc);
  calc.Open();
  // A calculated field is refused while the text is parsed, so an expression cannot use it. A
  // filter event can still read one.
  ExpectError<EDatabaseError>([&] { TzylExprParser(&calc, "Twice = 2", {}); },
                              "Field 'Twice' is not a data field at position 1");
}

// Filter data made by hand: the evaluator's own errors, and damaged buffers.
class EvaluatorDataTest : public FilterDataTest {
 protected:
  // Hands the bytes straight to the evaluator, past the text parser and its checks, and evaluates
  // them for the first record.
  bool Run(Bytes data) {
    TzylExprParser p(t.get(), std::move(data));
    return t->EvaluateFilterOnRecord(t->CurIndex()->Record(0), &p);
  }
};

TEST_F(EvaluatorDataTest, EvaluatorErrors) {
  // Field number 3 with its name at literal offset 0, so the data using this node must put the
  // name "Qty" first among its literals.
  const Bytes qty = Node(4, coFIELD2, {3, 0});
  ExpectError<EMemTableFilterError>([&] { Run(Data(Node(7, 0, {}), {})); },
                                    "iClass Out of range (7)");
  ExpectError<EMemTableFilterError>(
      [&] {
        Run(Data(Cat({Node(2, coTUPLE2, {12, 24}), qty, qty}), FieldName("Qty")));
      },
      "Operator not supported (12).");
  ExpectError<EMemTableFilterError>(
      [&] {
        Run(Data(Node(4, 0, {3, 0}), FieldName("Qty")));
      },
      "Unknown operator (0)");
  ExpectError<EMemTableFilterError>(
      [&] {
        Run(Data(Node(5, coCONST2, {99, 2, 0}), Le<int16_t>(1)));
      },
      "Unknown fieldtype (99)");
  ExpectError<EMemTableFilterError>(
      [&] {
        // The root is a valid IN; it is the list element, whose operator is 0, that must be
        // refused.
        Run(Data(Cat({Node(2, coIN, {12, 24}), qty, Node(11, 0, {0, 0})}), FieldName("Qty")));
      },
      "Operator not supported (0).");
  // A constant node without coCONST2 is empty, and an empty filter value is false.
  EXPECT_FALSE(Run(Data(Node(5, 0, {5, 2, 0}), Le<int16_t>(1))));
  // The same node with coCONST2 gives true, so the false above comes from the operator and not
  // from the value.
  EXPECT_TRUE(Run(Data(Node(5, coCONST2, {5, 2, 0}), Le<int16_t>(1))));
  // A call without arguments (operand 0) is evaluated without any, never with the root.
  ExpectError<EVariantTypeCastError>(
      [&] {
        // Taken as an offset, the 0 would lead back to the call itself. Instead UPPER runs without
        // arguments and yields Null, which has no Boolean value.
        Run(Data(Node(10, coFUNC2, {0, 0}), Name("UPPER")));
      },
      "Could not convert variant of type (Null) into type (Boolean)");
  // A node reached again through its own operand.
  ExpectError<EMemTableFilterError>(
      [&] {
        // The left operand, 0, is the AND node's own offset. The reported offset counts from the
        // start of the data: the 10-byte header plus 0.
        Run(Data(Cat({Node(2, coAND, {0, 12}), Node(5, coCONST2, {5, 2, 0})}), Le<int16_t>(1)));
      },
      "Invalid filter data at offset 10");
  ExpectError<EMemTableFilterError>(
      [&] {
        // The list element at node offset 24 names itself as the next element, which would make an
        // endless list. It is reported at 10 + 24 = 34.
        Run(Data(Cat({Node(2, coIN, {12, 24}), qty, Node(11, coLISTELEM2, {12, 24})}),
                 FieldName("Qty")));
      },
      "Invalid filter data at offset 34");
}

TEST_F(EvaluatorDataTest, DamagedDataNeverReadsOutsideTheBuffer) {
  const Bytes good =
      Parse("Name = 'Sm*' AND Qty IN (5, 7) OR UPPER(WName) LIKE 'S*' OR Born > '1/1/1980'");
  // The undamaged data must evaluate to true first; otherwise the damaged copies might stop at an
  // early error and test little.
  ASSERT_TRUE(Run(good));
  // Either answer will do, and so will an error derived from Exception. Another kind of exception
  // escapes and fails the test; a stray read that does not crash needs a sanitizer build to show.
  auto survive = [&](Bytes d) {
    try {
      Run(std::move(d));
    } catch (const Exception&) {
    }
  };
  // Cuts the data at every length from 0 up to one byte short of the whole.
  for (size_t n = 0; n < good.size(); ++n) survive(Bytes(good.begin(), good.begin() + n));
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t bit : {0x01, 0x10, 0x80}) {
      Bytes d = good;
      // One bit is flipped in a fresh copy each time. In the low byte of an offset these bits move
      // it by 1, 16 or 128; in the high byte by 256 times as much.
      d[i] ^= bit;
      survive(std::move(d));
    }
  }
  // Evaluations that ended in an error must also have put the table's record override back.
  EXPECT_EQ(t->OverrideActiveRecordBuffer(), nullptr);
}

}  // namespace
