/*
 * Pins down how a Variant takes its kind, shares or copies its contents, converts, compares and
 * calculates. Most tests are tables of cases run through one loop, with ExpectRaise checking
 * exception type and message and ExpectKindValue checking kind and value separately. The expected
 * results depend on the global FormatSettings wherever text is parsed or produced without explicit
 * settings, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "rtl/Variant.h"

using namespace zyl;

void PrintTo(const Variant& v, std::ostream* os) {
  *os << VarTypeAsText(v.VType());
  // AsString raises for Null and for arrays, so those print only their kind. The invariant
  // settings keep the output the same while a test has changed the global ones.
  if (!v.IsArray() && !v.IsNull()) *os << " " << v.AsString(TFormatSettings::Invariant());
}

namespace {

// Runs op and checks that it raises E with exactly message (any message when empty).
template <typename E>
void ExpectRaise(const std::function<void()>& op, const std::string& message = "") {
  // Only E and types derived from it are caught here; another exception type leaves the helper and
  // fails the test through the framework.
  try {
    op();
    // Reached only when op returned normally, since a raise jumps straight to the handler.
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    if (!message.empty()) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// A variant of kind t and value v, compared by kind and by value.
void ExpectKindValue(const Variant& actual, TVarType t, const Variant& v) {
  // Compared as names so that a failure shows readable kinds instead of numbers.
  EXPECT_EQ(VarTypeAsText(actual.VType()), VarTypeAsText(t));
  // Value comparison works across kinds, so an Integer 5 equals an Int64 5. That is why the kind
  // needs its own check above.
  EXPECT_EQ(VarCompareValue(actual, v), vrEqual) << ::testing::PrintToString(actual);
}

}  // namespace

// With only two words, long text and array elements have to live outside the object.
static_assert(sizeof(Variant) == 16, "a variant stays two words");

TEST(Variant, KindsOfConstructorsAndFactories) {
  // A plain C++ argument selects the kind by its static type, so 42 is an Integer while 42u is a
  // LongWord. The 8-bit and 16-bit kinds, Single and dates are built here through the From
  // factories, and an array's kind is varArray combined with its element kind.
  struct Case {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {true, varBoolean},
      {42, varInteger},
      {42L, varInt64},
      {42LL, varInt64},
      {42u, varLongWord},
      {42UL, varUInt64},
      {42ULL, varUInt64},
      {1.5, varDouble},
      {"text", varString},
      {std::string("text"), varString},
      {Currency::FromInt64(3), varCurrency},
      {Variant::FromDateTime(1.25), varDate},
      {Variant::FromSingle(1.5f), varSingle},
      {Variant::FromInt8(-3), varShortInt},
      {Variant::FromUInt8(200), varByte},
      {Variant::FromInt16(-300), varSmallint},
      {Variant::FromUInt16(60000), varWord},
      {Variant::FromUInt32(4000000000u), varLongWord},
      {Variant::FromBytes({1, 2}), varArray | varByte},
      {VarArrayOf({1, "a"}), varArray | varVariant},
  };
  for (const auto& c : cases) EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);
  EXPECT_EQ(Variant::FromInt8(-3).AsInteger(), -3);
  // 4000000000 is above INT32_MAX, so it would turn negative if the unsigned value passed through
  // a signed 32-bit integer.
  EXPECT_EQ(Variant::FromUInt32(4000000000u).AsInt64(), 4000000000LL);
  // A null character pointer is accepted and reads as empty text.
  EXPECT_EQ(Variant(static_cast<const char*>(nullptr)).AsString(), "");
  // Numeric is a matter of kind, not content: Boolean and Currency count, but the text "1" does
  // not, and neither does a date although it is held as a day number.
  EXPECT_TRUE(VarIsNumeric(Variant(true)) && VarIsNumeric(Currency()) && !VarIsNumeric("1"));
  EXPECT_FALSE(VarIsNumeric(Variant::FromDateTime(1)));
  EXPECT_TRUE(VarIsStr("x") && VarIsClear(Unassigned()) && VarIsNull(Null()));
}

TEST(Variant, CopiesShareTextAndCopyArraysOnWrite) {
  Variant a = std::string(1000, 'x');
  Variant b = a;
  EXPECT_EQ(a.StrView().data(), b.StrView().data());  // one block, two holders
  // Assigning to b only replaces what b holds; the block that a still refers to must stay as it
  // was.
  b = "other";
  EXPECT_EQ(a.AsString(), std::string(1000, 'x'));

  Variant arr = VarArrayOf({1, 2, 3});
  Variant copy = arr;
  // Writing an element through the index or through Set must first give copy its own elements,
  // otherwise arr would change with it.
  copy[0] = "changed";
  copy.Set(1, Null());
  EXPECT_EQ(arr[0], Variant(1));
  EXPECT_EQ(arr[1], Variant(2));
  EXPECT_EQ(copy[0], Variant("changed"));
  EXPECT_TRUE(VarIsNull(copy[1]));

  arr.Set(2, arr);  // an array stored into itself holds the former value
  // The stored element is a snapshot of {1, 2, 3} taken before the write. If it referred to the
  // array being written, the array would contain itself.
  EXPECT_EQ(arr[2], VarArrayOf({1, 2, 3}));
  Variant moved = std::move(arr);
  EXPECT_TRUE(arr.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved variant is empty
  EXPECT_EQ(moved.DimCount(), 1);
}

TEST(Variant, NumericConversions) {
  EXPECT_EQ(Variant(true).AsInteger(), -1);  // the classic Boolean as a number
  EXPECT_EQ(Variant(false).AsDouble(), 0);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInt64(), 4);
  EXPECT_EQ(Variant(-2.5).AsInteger(), -2);
  // Text is parsed with blanks around it allowed and "$" marking hexadecimal, so "$1F" is 31. Text
  // with a fraction is rounded to even like a number, which takes "2.5" to 2.
  EXPECT_EQ(Variant(" 12 ").AsInteger(), 12);
  EXPECT_EQ(Variant("$1F").AsInteger(), 31);
  EXPECT_EQ(Variant("2.5").AsInteger(), 2);
  // The largest unsigned value must be read as an integer, because a double has too few digits to
  // hold it exactly.
  EXPECT_EQ(Variant("18446744073709551615").AsUInt64(), UINT64_MAX);
  EXPECT_EQ(Variant("1.5E3").AsDouble(), 1500);
  // Currency counts ten-thousandths, so 25000 is 2.5 and rounds to the even 2, 35000 is 3.5 and
  // rounds to 4, and -15001 is just past -1.5 and rounds to -2.
  EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInteger(), 2);
  EXPECT_EQ(Variant(Currency::FromScaled(35000)).AsInteger(), 4);
  EXPECT_EQ(Variant(Currency::FromScaled(-15001)).AsInt64(), -2);
  EXPECT_EQ(Variant(Currency::FromScaled(123456)).AsDouble(), 12.3456);
  EXPECT_EQ(Variant(7).AsCurrency(), Currency::FromInt64(7));
  // Rounding happens at the fourth decimal place: 1.23456 is 12345.6 ten-thousandths and becomes
  // 12346, while -1.23454 is -12345.4 and becomes -12345.
  EXPECT_EQ(Variant(1.23456).AsCurrency(), Currency::FromScaled(12346));
  EXPECT_EQ(Variant(-1.23454).AsCurrency(), Currency::FromScaled(-12345));
  EXPECT_EQ(Variant(UINT64_MAX).AsUInt64(), UINT64_MAX);
  EXPECT_EQ(Variant::FromDateTime(2.75).AsDouble(), 2.75);
  EXPECT_EQ(Variant(2.75).AsDateTime(), 2.75);

  const char* overflow = "Arithmetic overflow";
  ExpectRaise<EVariantOverflowError>([] { Variant(int64_t{1} << 40).AsInteger(); }, overflow);
  ExpectRaise<EVariantOverflowError>([] { Variant(UINT64_MAX).AsInt64(); }, overflow);
  ExpectRaise<EVariantOverflowError>([] { Variant(-1).AsUInt64(); }, overflow);
  ExpectRaise<EVariantOverflowError>([] { Variant(1e300).AsInt64(); }, overflow);
  // NaN has no integer counterpart and is reported as an overflow, just like a value that is too
  // large.
  ExpectRaise<EVariantOverflowError>([] { Variant(std::nan("")).AsInt64(); }, overflow);
  // The value is rounded before the range check: -0.7 becomes -1, which an unsigned integer cannot
  // hold.
  ExpectRaise<EVariantOverflowError>([] { Variant(-0.7).AsUInt64(); }, overflow);
  // 1e16 needs 1e20 ten-thousandths, well beyond the 64-bit limit of about 9.2e18.
  ExpectRaise<EVariantOverflowError>([] { Variant(1e16).AsCurrency(); }, overflow);
  ExpectRaise<EVariantOverflowError>([] { Variant(INT64_MAX).AsCurrency(); }, overflow);
  ExpectRaise<EConvertError>([] { Variant("abc").AsInteger(); });
  ExpectRaise<EConvertError>([] { Variant("1x").AsDouble(); });
  // Empty text is not read as zero but is a conversion error.
  ExpectRaise<EConvertError>([] { Variant("").AsCurrency(); });
}

TEST(Variant, NullEmptyAndArraysDoNotConvert) {
  // The message names both the source kind and the requested kind, so each conversion has to
  // report its own target.
  ExpectRaise<EVariantTypeCastError>([] { Null().AsDouble(); },
                                     "Could not convert variant of type (Null) into type (Double)");
  ExpectRaise<EVariantTypeCastError>(
      [] { Unassigned().AsBoolean(); },
      "Could not convert variant of type (Empty) into type (Boolean)");
  ExpectRaise<EVariantTypeCastError>([] { Null().AsString(); },
                                     "Could not convert variant of type (Null) into type (String)");
  ExpectRaise<EVariantTypeCastError>(
      [] { Null().AsInteger(); }, "Could not convert variant of type (Null) into type (Integer)");
  // An array with a single element is still an array; it is not unwrapped to that element.
  ExpectRaise<EVariantTypeCastError>(
      [] { VarArrayOf({1}).AsInt64(); },
      "Could not convert variant of type (Array of Variant) into type (Int64)");
  ExpectRaise<EVariantTypeCastError>(
      [] { Variant::FromBytes({65}).AsString(); },
      "Could not convert variant of type (Array of Byte) into type (String)");
  for (const Variant& blank : {Null(), Unassigned()}) {
    ExpectRaise<EVariantTypeCastError>([&] { blank.AsCurrency(); });
    ExpectRaise<EVariantTypeCastError>([&] { blank.AsDateTime(); });
    ExpectRaise<EVariantTypeCastError>([&] { blank.AsUInt64(); });
    // VarToStr is the lenient way to text: it maps Null to "" where AsString raises.
    EXPECT_EQ(VarToStr(blank), "");
  }
  // Empty differs from Null here: it converts to empty text, although it raises for the Boolean,
  // number and date conversions above.
  EXPECT_EQ(Unassigned().AsString(), "");
}

TEST(Variant, BooleansAndText) {
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(false).AsString(), "False");
  // Text is matched against the names True and False without regard to case, and otherwise read as
  // a number that is true when it is not zero. Hence "-1" and "2.5" are true and " 0 " is false.
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"True", true}, {"tRuE", true}, {"FALSE", false}, {"0", false},
               {"-1", true},   {"2.5", true},  {" 0 ", false}};
  for (const auto& c : cases) EXPECT_EQ(Variant(c.text).AsBoolean(), c.value) << c.text;
  // Compared with zero without rounding; rounded to an integer first, 0.5 would become 0 and so
  // false.
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_FALSE(Variant(Currency()).AsBoolean());
  ExpectRaise<EConvertError>([] { Variant("yes").AsBoolean(); },
                             "'yes' is not a valid boolean value");
}

TEST(Variant, TextUnderFormatSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // Separators and patterns differ from the invariant ones, so a conversion that ignored the
  // settings passed to it would show up in the text.
  fs.DecimalSeparator = ',';
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(Variant(1.5).AsString(fs), "1,5");
  // No thousands separators are inserted into numbers.
  EXPECT_EQ(Variant(-1234567).AsString(fs), "-1234567");
  EXPECT_EQ(Variant(UINT64_MAX).AsString(fs), "18446744073709551615");
  // A Single is written with the digits that its own precision supports. Widened to a double, 0.1f
  // would show as about 0.10000000149.
  EXPECT_EQ(Variant::FromSingle(0.1f).AsString(fs), "0,1");
  EXPECT_EQ(Variant(Currency::FromScaled(-123456)).AsString(fs), "-12,3456");
  const TDateTime when = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0);
  EXPECT_EQ(Variant::FromDateTime(when).AsString(fs), "29.02.2024 13:05:09");
  // A date at midnight is written without its time part.
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 2, 29)).AsString(fs), "29.02.2024");

  // The global settings drive AsString() and text parsing.
  const TFormatSettings saved = FormatSettings;
  // This global is read by every conversion that gets no explicit settings, so the lines down to
  // the restore run with a decimal comma and dotted dates.
  FormatSettings = fs;
  EXPECT_EQ(Variant(0.25).AsString(), "0,25");
  EXPECT_EQ(Variant("0,25").AsDouble(), 0.25);
  EXPECT_EQ(Variant("12,3456").AsCurrency(), Currency::FromScaled(123456));
  EXPECT_EQ(Variant("29.02.2024 13:05:09").AsDateTime(), when);
  // The day must exist in its month; 31 February is refused, not carried over into March.
  ExpectRaise<EConvertError>([] { Variant("31.02.2024").AsDateTime(); });
  // Other tests in the same process parse text such as "2.5" and need the decimal point back. The
  // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
  FormatSettings = saved;
}

TEST(Variant, TypeCasts) {
  // Casting follows the rules of the As methods: 1.5 to Integer rounds to the even 2, true to
  // Int64 is -1, and Empty to String is "". Text cast to a byte array gives its bytes, so "AB"
  // becomes {65, 66}. The targets varNull and varEmpty discard the value.
  struct Case {
    Variant from;
    TVarType to;
    Variant expected;
  } cases[] = {
      {"123", varSmallint, 123},
      {300, varWord, 300},
      {"-5", varShortInt, -5},
      {255, varByte, 255},
      {1.5, varInteger, 2},
      {true, varInt64, -1},
      {"7", varUInt64, 7},
      {2, varSingle, 2.0},
      {"2.5", varDouble, 2.5},
      {3, varCurrency, Currency::FromInt64(3)},
      {1.5, varDate, Variant::FromDateTime(1.5)},
      {"false", varBoolean, false},
      {42, varString, "42"},
      {Unassigned(), varString, ""},
      {"AB", varArray | varByte, Variant::FromBytes({65, 66})},
      {5, varVariant, 5},
      {5, varNull, Null()},
      {5, varEmpty, Unassigned()},
  };
  for (const auto& c : cases) {
    const Variant r = VarAsType(c.from, c.to);
    // varVariant asks for no particular kind, so the result keeps the kind of its source: 5 stays
    // an Integer.
    ExpectKindValue(r, c.to == varVariant ? c.from.VType() : c.to, c.expected);
  }
  // Each value lies outside its target's range, several by just one: 128 is past the ShortInt
  // maximum of 127 and 256 past the Byte maximum of 255. 1e39 is beyond the largest Single, about
  // 3.4e38.
  const std::pair<Variant, TVarType> overflowing[] = {{40000, varSmallint}, {-1, varByte},
                                                      {256, varByte},       {128, varShortInt},
                                                      {-1, varLongWord},    {1e39, varSingle}};
  for (const auto& c : overflowing)
    ExpectRaise<EVariantOverflowError>([&] { VarAsType(c.first, c.second); },
                                       "Arithmetic overflow");
  // The cast refuses Null as AsString does, although Empty is accepted for the same target.
  ExpectRaise<EVariantTypeCastError>([] { VarAsType(Null(), varString); },
                                     "Could not convert variant of type (Null) into type (String)");
  ExpectRaise<EVariantTypeCastError>(
      [] { VarAsType(VarArrayOf({1}), varInteger); },
      "Could not convert variant of type (Array of Variant) into type (Integer)");
  EXPECT_EQ(VarTypeAsText(varArray | varByte), "Array of Byte");
}

TEST(Variant, ArraysAndBounds) {
  Variant a = VarArrayCreate(1, 3, varInteger);  // typed elements start at zero
  EXPECT_EQ(VarArrayDimCount(a), 1);
  // Dimensions are numbered from 1 and both bounds are inclusive, so 1 to 3 makes three elements.
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarType(a[2]), varInteger);
  a[2] = "7";  // converted to the element kind
  EXPECT_EQ(VarType(a[2]), varInteger);
  EXPECT_EQ(a[2], Variant(7));
  // A new element takes the initial value of the element kind: a String array starts with text, a
  // Variant array with Empty.
  EXPECT_EQ(VarType(VarArrayCreate(0, 0, varString)[0]), varString);
  EXPECT_TRUE(VarIsEmpty(VarArrayCreate(0, 0, varVariant)[0]));

  // The first pair of bounds belongs to dimension 1 and the second to dimension 2, giving 2 by 3
  // elements that start out Empty.
  Variant m = VarArrayCreate2D(0, 1, 5, 7);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  EXPECT_EQ(VarArrayLowBound(m, 2), 5);
  EXPECT_EQ(VarArrayHighBound(m, 2), 7);
  // Writing the two opposite corners shows that the lower bound 5 is subtracted and that the two
  // indexes do not land on the same element.
  m.Set(1, 7, "last");
  m.Set(0, 5, 1);
  EXPECT_EQ(m.Get(1, 7), Variant("last"));
  EXPECT_EQ(m.Get(0, 5), Variant(1));
  EXPECT_TRUE(VarIsEmpty(m.Get(0, 7)));

  // A high bound exactly one below the low bound is a valid array without elements.
  const Variant none = VarArrayCreate(0, -1, varVariant);
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);
  const Variant of = VarArrayOf({});
  EXPECT_EQ(VarArrayHighBound(of, 1), -1);

  const std::string bad = "Variant or safe array index out of bounds";
  // The index is checked against the array's own bounds, so 0 is invalid for an array that starts
  // at 1.
  ExpectRaise<EVariantBadIndexError>([&] { a.Get(0); }, bad);
  ExpectRaise<EVariantBadIndexError>([&] { a.Set(4, 1); }, bad);
  ExpectRaise<EVariantBadIndexError>([&] { m.Get(2, 5); }, bad);
  ExpectRaise<EVariantBadIndexError>([&] { m.Get(0, 4); }, bad);
  ExpectRaise<EVariantBadIndexError>([&] { m.Get(0); }, bad);  // wrong dimension count
  ExpectRaise<EVariantBadIndexError>([&] { VarArrayLowBound(a, 2); }, bad);
  ExpectRaise<EVariantBadIndexError>([&] { none.Get(0); }, bad);
  ExpectRaise<EVariantError>([] { Variant(1).Get(0); }, "Variant is not an array");
  ExpectRaise<EVariantError>([] { VarArrayLowBound(Variant("x"), 1); }, "Variant is not an array");
  // Here the high bound is two below the low bound, which is no longer an empty array but an
  // error.
  ExpectRaise<EVariantError>([] { VarArrayCreate(5, 3, varVariant); },
                             "Error creating variant or safe array");
  ExpectRaise<EVariantError>([] { VarArrayCreate(0, 1, varNull); },
                             "Error creating variant or safe array");
  // These bounds span 2 to the power of 32 elements, a count that would wrap to 0 in 32-bit
  // arithmetic.
  ExpectRaise<EVariantError>([] { VarArrayCreate(INT32_MIN, INT32_MAX, varByte); },
                             "Error creating variant or safe array");
  // Asking for the number of dimensions is allowed on any kind and gives 0 for a non-array,
  // whereas asking for a bound raises.
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_EQ(a[1], Variant(0));  // failed writes changed nothing
}

TEST(Variant, ByteArrays) {
  Variant b = Variant::FromBytes({0, 127, 255});
  EXPECT_EQ(VarArrayHighBound(b, 1), 2);
  EXPECT_EQ(VarType(b[2]), varByte);
  EXPECT_EQ(b[2], Variant(255));
  b[0] = 65;
  // An element write converts to Byte with a range check and fails before storing, so the 127 is
  // still there in the comparison below.
  ExpectRaise<EVariantOverflowError>([&] { b[1] = 256; }, "Arithmetic overflow");
  EXPECT_EQ(b.AsBytes(), (std::vector<uint8_t>{65, 127, 255}));
  // Text also reads as bytes, one for each byte of its content.
  EXPECT_EQ(Variant("hi").AsBytes(), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(VarArrayCreate(0, 2, varByte).AsBytes(), (std::vector<uint8_t>(3, 0)));
  ExpectRaise<EVariantTypeCastError>([] { Variant(5).AsBytes(); });
  // An array of Variant is not converted element by element, even when its values would fit into
  // bytes.
  ExpectRaise<EVariantTypeCastError>([] { VarArrayOf({1}).AsBytes(); });
}

TEST(Variant, Comparison) {
  // A date compares by its day number, with the fraction as the time of day, so 45000.5 is noon on
  // day 45000.
  const Variant date = Variant::FromDateTime(45000.5);
  // Null and Empty equal each other and sort below other values, even "" and -1e300. Mixed signs
  // must not be cast: -1 turned into an unsigned integer would equal UINT64_MAX. Against a
  // Currency a double is first rounded to four places, which makes 1.50004 equal to 1.5.
  struct Case {
    Variant a, b;
    // vrNotEqual means different without an order: NaN, Variant arrays of different lengths, or an
    // array against a single value. Byte arrays do have an order, decided by the first differing
    // byte and then by length.
    TVariantRelationship r;
  } cases[] = {
      {Null(), Null(), vrEqual},
      {Null(), Unassigned(), vrEqual},
      {Null(), -1e300, vrLessThan},
      {"", Null(), vrGreaterThan},
      {"abc", "abd", vrLessThan},
      {"abc", "ABC", vrGreaterThan},  // bytes, case-sensitive
      {"ab", "abc", vrLessThan},
      {"\xC3\xA9", "z", vrGreaterThan},  // code point order
      {1, 1.0, vrEqual},
      {2, "10", vrLessThan},  // text against a number: as numbers
      {"2", 10.5, vrLessThan},
      {-1, UINT64_MAX, vrLessThan},  // exact across signedness
      {INT64_MAX, UINT64_MAX, vrLessThan},
      {Variant::FromUInt8(200), Variant::FromInt8(-100), vrGreaterThan},
      {true, false, vrGreaterThan},  // Booleans among themselves
      {true, 0, vrLessThan},         // against integers: true is -1
      {true, -1, vrEqual},
      {"TRUE", true, vrEqual},  // text against a Boolean: as Booleans
      {"0", true, vrLessThan},
      {Currency::FromScaled(15000), 1.5, vrEqual},
      {Currency::FromScaled(15000), 1.50004, vrEqual},  // as currency: four places
      {Currency::FromScaled(15000), "1.5", vrEqual},
      {Currency::FromScaled(15000), 2, vrLessThan},
      {Currency::FromScaled(15000), 1e30, vrLessThan},  // beyond currency: as doubles
      {date, 45000.5, vrEqual},
      {date, 45001, vrLessThan},
      {std::nan(""), 1.0, vrNotEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "a"}), vrEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), vrLessThan},
      {VarArrayOf({1}), VarArrayOf({1, 2}), vrNotEqual},
      {VarArrayOf({1}), 1, vrNotEqual},
      {Variant::FromBytes({1, 2}), Variant::FromBytes({1, 2, 0}), vrLessThan},
      {Variant::FromBytes({2}), Variant::FromBytes({1, 9}), vrGreaterThan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.r)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
  }
  EXPECT_TRUE(Variant(1) == 1.0);
  EXPECT_TRUE(Variant(1) != 2);
  EXPECT_TRUE(Variant("a") < "b");
  EXPECT_TRUE(Variant(3) >= 3);
  // NaN is unordered, so both < and its opposite >= are false; one cannot be computed by negating
  // the other.
  EXPECT_FALSE(Variant(std::nan("")) < 1.0);
  EXPECT_FALSE(Variant(std::nan("")) >= 1.0);
  EXPECT_FALSE(VarArrayOf({1}) == 1);
  // Comparing text with a number parses the text, so text that is not a number raises instead of
  // comparing as unequal.
  ExpectRaise<EConvertError>([] { VarCompareValue("abc", 1); });
}

TEST(Variant, Arithmetic) {
  // Held as 12345 ten-thousandths. Multiplying it by itself gives 152399025, which scaled back by
  // 10000 is 15239.9025 and rounds to 15240; halving gives 6172.5, which rounds to the even 6172.
  const Variant cur = Currency::FromScaled(12345);  // 1.2345
  struct Case {
    // Calculated while the table is being built, so an operation that raises ends the test before
    // the loop starts. Integer results move to the next kind that holds them: INT32_MAX + 1
    // becomes Int64, INT64_MAX + 1 becomes UInt64, and 3ULL - 5 returns to Int64 as -2.
    Variant result;
    // The operands decide the kind: "/" on integers gives a Double, text with a number gives a
    // Double, and Currency with a Double gives a Double. A date plus a number stays a date, but
    // the difference of two dates is a plain number of days.
    TVarType type;
    // IntDiv and Mod truncate toward zero, so -7 by 2 gives -3 and -7 modulo 3 gives -1. Real
    // operands are rounded first: 7.6 becomes 8, and 8 by 2 is 4. VarNot keeps the operand's
    // width, turning the byte 0x0F into 0xF0.
    Variant value;
  } cases[] = {
      {Variant(2) + 3, varInteger, 5},
      {Variant(INT32_MAX) + 1, varInt64, int64_t{INT32_MAX} + 1},  // widens
      {Variant(INT32_MIN) - 1, varInt64, int64_t{INT32_MIN} - 1},
      {Variant(65536) * 65536, varInt64, int64_t{1} << 32},
      {Variant(2L) + 3, varInt64, 5},
      {Variant(INT64_MAX) + 1, varUInt64, uint64_t{1} << 63},
      {Variant(UINT64_MAX) - 1, varUInt64, UINT64_MAX - 1},
      {Variant(3ULL) - 5, varInt64, -2},
      {Variant(true) + 1, varInteger, 0},
      {Variant(7) / 2, varDouble, 3.5},  // always real
      {Variant(1.5) * 2, varDouble, 3.0},
      {Variant("ab") + "cd", varString, "abcd"},
      {Variant("1.5") + 1, varDouble, 2.5},
      {Variant("4") * "2", varDouble, 8.0},
      {cur + 1, varCurrency, Currency::FromScaled(22345)},
      {cur * 3, varCurrency, Currency::FromScaled(37035)},
      {cur * cur, varCurrency, Currency::FromScaled(15240)},  // 1.52399025 rounds
      {cur / 2, varCurrency, Currency::FromScaled(6172)},     // 0.61725: half to even
      {cur / Currency::FromInt64(3), varCurrency, Currency::FromScaled(4115)},
      {cur + 0.5, varDouble, 1.7345},
      {Variant::FromDateTime(10.5) + 1, varDate, Variant::FromDateTime(11.5)},
      {Variant::FromDateTime(10.5) - 0.5, varDate, Variant::FromDateTime(10)},
      {Variant::FromDateTime(10.5) - Variant::FromDateTime(3), varDouble, 7.5},
      {IntDiv(7, 2), varInteger, 3},
      {IntDiv(-7, 2), varInteger, -3},
      {Mod(-7, 3), varInteger, -1},
      {Mod(7L, 3), varInt64, 1},
      {IntDiv(INT64_MIN, -1), varUInt64, uint64_t{1} << 63},
      {IntDiv(7.6, 2), varInt64, 4},
      {-Variant(5), varInteger, -5},
      {-Variant(INT32_MIN), varInt64, -int64_t{INT32_MIN}},
      {-Variant(5ULL), varInt64, -5},
      {-Variant::FromSingle(1.5f), varSingle, -1.5},
      {-cur, varCurrency, Currency::FromScaled(-12345)},
      {-Variant("2"), varDouble, -2.0},
      {VarNot(true), varBoolean, false},
      {VarNot("False"), varBoolean, true},
      {VarNot(Variant::FromUInt8(0x0F)), varByte, 0xF0},
      {VarNot(0), varInteger, -1},
      {VarNot(Variant(0ULL)), varUInt64, UINT64_MAX},
      {VarAnd(true, "false"), varBoolean, false},
      {VarOr(false, true), varBoolean, true},
      {VarXor(true, true), varBoolean, false},
      {VarAnd(12, 10), varInteger, 8},
      {VarOr(12, 3L), varInt64, 15},
      {VarXor(true, 1), varInteger, -2},  // a Boolean among integers is -1
      {VarAnd(UINT64_MAX, -1), varUInt64, UINT64_MAX},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The cases have no names, so the trace adds the table index to a failure message.
    SCOPED_TRACE(i);
    ExpectKindValue(cases[i].result, cases[i].type, cases[i].value);
  }
}

TEST(Variant, ArithmeticFaults) {
  // Wrapping the operators and functions in one signature lets the same fault checks run over all
  // of them.
  const std::function<Variant(const Variant&, const Variant&)> binary[] = {
      [](auto& a, auto& b) { return a + b; },        [](auto& a, auto& b) { return a - b; },
      [](auto& a, auto& b) { return a * b; },        [](auto& a, auto& b) { return a / b; },
      [](auto& a, auto& b) { return IntDiv(a, b); }, [](auto& a, auto& b) { return Mod(a, b); },
      [](auto& a, auto& b) { return VarAnd(a, b); }, [](auto& a, auto& b) { return VarOr(a, b); },
      [](auto& a, auto& b) { return VarXor(a, b); }};
  for (const auto& op : binary) {
    EXPECT_TRUE(VarIsNull(op(Null(), 1)));
    // Null is looked for before the text is converted; otherwise "x" would raise a conversion
    // error instead of giving Null.
    EXPECT_TRUE(VarIsNull(op("x", Null())));
    // Empty as an operand also gives Null, not Empty.
    EXPECT_TRUE(VarIsNull(op(Unassigned(), 1)));
    ExpectRaise<EVariantError>([&] { op(VarArrayOf({1}), 1); }, "Invalid variant operation");
  }
  EXPECT_TRUE(VarIsNull(-Null()));
  EXPECT_TRUE(VarIsNull(VarNot(Null())));
  ExpectRaise<EDivByZero>([] { IntDiv(1, 0); }, "Division by zero");
  ExpectRaise<EDivByZero>([] { Mod(1, 0.2); }, "Division by zero");  // 0.2 rounds to 0
  // Real division has its own exception type, separate from that of IntDiv and Mod, even when both
  // operands are integers.
  ExpectRaise<EZeroDivide>([] { Variant(1) / 0; }, "Floating point division by zero");
  ExpectRaise<EZeroDivide>([] { Variant(Currency()) / Currency(); });
  // The result is below the Int64 range, and UInt64 cannot help because it holds no negative
  // values.
  ExpectRaise<EVariantOverflowError>([] { Variant(INT64_MIN) - 1; }, "Arithmetic overflow");
  ExpectRaise<EVariantOverflowError>([] { Variant(UINT64_MAX) * 2; });
  // Negating INT64_MIN gives 2 to the power of 63 as a UInt64, so the product is a huge negative
  // number that fits neither 64-bit kind.
  ExpectRaise<EVariantOverflowError>([] { Variant(INT64_MIN) * -Variant(INT64_MIN); });
  // One ten-thousandth above the Currency maximum raises; the sum does not fall back to a Double.
  ExpectRaise<EVariantOverflowError>(
      [] { Variant(Currency::FromScaled(INT64_MAX)) + Currency::FromScaled(1); });
  ExpectRaise<EVariantOverflowError>([] { -Variant(Currency::FromScaled(INT64_MIN)); });
  ExpectRaise<EConvertError>([] { Variant("x") * 2; });
}
