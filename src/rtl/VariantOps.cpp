// Variant comparison and arithmetic; the rules are in Variant.h.
#include <cmath>

#include "rtl/Variant.h"

using namespace zyl;

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// How an operand takes part in comparison and arithmetic.
enum Cat { cBlank, cBool, cInt, cReal, cCur, cDate, cText, cArray };

Cat CatOf(const Variant& v) {
  // Arrays are tested first because their kind carries the varArray bit, so it would match no
  // scalar case below and end up as cInt.
  if (v.IsArray()) return cArray;
  switch (v.VType()) {
    case varEmpty:
    case varNull: return cBlank;
    case varBoolean: return cBool;
    case varSingle:
    case varDouble: return cReal;
    case varCurrency: return cCur;
    case varDate: return cDate;
    case varString: return cText;
    // All integer widths land here, signed and unsigned. Callers that care about width ask IsSmall
    // or IsUInt64 as well.
    default: return cInt;
  }
}

// Integers of at most 32 bits, and Booleans: their results may stay Integer.
bool IsSmall(const Variant& v) {
  const TVarType t = v.VType();
  // LongWord counts as small although its upper half exceeds an Integer. FromInt128 still checks
  // the value, so LongWord 4000000000 + Integer 1 comes out as Int64 4000000001.
  return t != varInt64 && t != varUInt64 && (CatOf(v) == cInt || CatOf(v) == cBool);
}

bool IsUInt64(const Variant& v) {
  return v.VType() == varUInt64;
}

// The exact integer value (Booleans -1/0; other kinds convert and round).
Int128 IntValue(const Variant& v) {
  return IsUInt64(v) ? static_cast<Int128>(v.AsUInt64()) : static_cast<Int128>(v.AsInt64());
}

[[noreturn]] void Overflow() {
  throw EVariantOverflowError("Arithmetic overflow");
}
[[noreturn]] void InvalidOp() {
  throw EVariantInvalidOpError("Invalid variant operation");
}

// The narrowest kind that holds r, as the file comment of Variant.h orders them.
Variant FromInt128(Int128 r, bool small, bool preferUnsigned) {
  // A UInt64 operand keeps a non-negative result unsigned: UInt64 5 + 3 is UInt64 8. A negative
  // result falls through, so UInt64 5 - 7 is Int64 -2.
  if (preferUnsigned && r >= 0 && r <= UINT64_MAX)
    return Variant(static_cast<unsigned long long>(r));
  if (small && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int>(r));
  if (r >= INT64_MIN && r <= INT64_MAX) return Variant(static_cast<long long>(r));
  // Reached only by values above the Int64 range, such as Int64 9223372036854775807 + 1. Anything
  // left after this line fits no 64-bit kind.
  if (r >= 0 && r <= UINT64_MAX) return Variant(static_cast<unsigned long long>(r));
  Overflow();
}

Currency CurrencyOrOverflow(Int128 scaled) {
  // The range is tested in 128 bits, before the cast, because a narrowed value could no longer
  // show that it had overflowed.
  if (scaled < INT64_MIN || scaled > INT64_MAX) Overflow();
  return Currency::FromScaled(static_cast<int64_t>(scaled));
}

// n / d rounded to nearest, halves to even (d != 0).
Int128 DivRound(Int128 n, Int128 d) {
  Int128 q = n / d, r = n % d;
  const UInt128 twice = static_cast<UInt128>(r < 0 ? -r : r) * 2;
  const UInt128 absD = static_cast<UInt128>(d < 0 ? -d : d);
  // The direction comes from the signs of n and d, since q may be 0 and carry no sign: -7 / 10 has
  // q = 0 and becomes -1. On a tie only an odd q moves: -25 / 10 stays -2, while -35 / 10 goes
  // from -3 to -4.
  if (twice > absD || (twice == absD && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

TVariantRelationship Rel(int c) {
  return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
}

template <typename T>
TVariantRelationship RelOf(T a, T b) {
  if (a < b) return vrLessThan;
  if (a > b) return vrGreaterThan;
  // With a NaN on either side all three comparisons are false, which leaves vrNotEqual.
  return a == b ? vrEqual : vrNotEqual;  // NaN
}

// Returns false instead of raising when v has no currency value, so that VarCompareValue can fall
// back to doubles. Text that is no number at all then raises in that second conversion.
bool TryCurrency(const Variant& v, Currency& c) {
  if (v.VType() == varString) return TryStrToCurr(v.StrView(), c);
  try {
    c = v.AsCurrency();
    return true;
  } catch (const EVariantOverflowError&) {
    return false;
  }
}

TVariantRelationship CompareArrays(const Variant& a, const Variant& b) {
  if (a.DimCount() != b.DimCount()) return vrNotEqual;
  // Byte arrays are handled before the extent check, because they may differ in length and still
  // be ordered: (1, 2) is less than (1, 2, 3).
  if (a.VType() == (varArray | varByte) && b.VType() == (varArray | varByte)) {
    const std::vector<uint8_t> x = a.AsBytes(), y = b.AsBytes();
    return x < y ? vrLessThan : x > y ? vrGreaterThan : vrEqual;
  }
  const int dims = a.DimCount();
  // Only the extents have to agree, not the bounds: an array 0..2 can equal an array 1..3. The
  // loops below therefore count from 0 and add each side's own low bound.
  for (int d = 1; d <= dims; ++d)
    if (a.HighBound(d) - a.LowBound(d) != b.HighBound(d) - b.LowBound(d)) return vrNotEqual;
  const int n1 = a.HighBound(1) - a.LowBound(1) + 1;
  // A one-dimensional array gets a single inner pass, and an array without elements gets none and
  // compares equal.
  const int n2 = dims == 2 ? a.HighBound(2) - a.LowBound(2) + 1 : 1;
  for (int i = 0; i < n1; ++i) {
    for (int j = 0; j < n2; ++j) {
      const TVariantRelationship r =
          dims == 1 ? VarCompareValue(a.Get(a.LowBound(1) + i), b.Get(b.LowBound(1) + i))
                    : VarCompareValue(a.Get(a.LowBound(1) + i, a.LowBound(2) + j),
                                      b.Get(b.LowBound(1) + i, b.LowBound(2) + j));
      // The first pair that is not equal decides, and a vrNotEqual from an element is passed on as
      // it is. Elements that are arrays themselves recurse through VarCompareValue.
      if (r != vrEqual) return r;
    }
  }
  return vrEqual;
}

enum ArithOp { aoAdd, aoSub, aoMul, aoDiv };

double RealOp(ArithOp op, double x, double y) {
  switch (op) {
    case aoAdd: return x + y;
    case aoSub: return x - y;
    case aoMul: return x * y;
    case aoDiv: break;
  }
  // Tested explicitly because IEEE division would return an infinity or a NaN instead of raising.
  // Negative zero compares equal to 0 and raises too.
  if (y == 0) throw EZeroDivide("Floating point division by zero");
  return x / y;
}

// Integer or currency operand as a scaled currency value.
Int128 Scaled(const Variant& v) {
  // An integer is multiplied by the scale in 128 bits, so even the largest UInt64 does not wrap
  // here. Whether the result fits a currency is checked only at the end of CurrencyOp.
  return v.VType() == varCurrency ? Int128{v.AsCurrency().Scaled()} : IntValue(v) * Currency::Scale;
}

Variant CurrencyOp(ArithOp op, const Variant& x, const Variant& y) {
  const Int128 p = Scaled(x), q = Scaled(y);
  switch (op) {
    case aoAdd: return Variant(CurrencyOrOverflow(p + q));
    case aoSub: return Variant(CurrencyOrOverflow(p - q));
    case aoMul:
      // Both scaled: the product carries the scale twice. An integer beyond 2^63 cannot
      // give a representable product with a non-zero currency, so it may overflow early.
      if (x.VType() != varCurrency || y.VType() != varCurrency) {
        // With one integer operand the scale is in the product only once, so nothing is divided or
        // rounded: 3 * 1.5 is 3 * 15000 = 45000, which is 4.5.
        const Int128 whole = x.VType() == varCurrency ? IntValue(y) : IntValue(x);
        const Int128 scaled = x.VType() == varCurrency ? p : q;
        return Variant(CurrencyOrOverflow(whole * scaled));
      }
      return Variant(CurrencyOrOverflow(DivRound(p * q, Currency::Scale)));
    case aoDiv: break;
  }
  if (q == 0) throw EZeroDivide("Floating point division by zero");
  // Dividing two scaled values cancels the scale, so p is scaled once more first: 1 / 3 is
  // 100000000 / 30000, rounded to 3333, which is 0.3333.
  return Variant(CurrencyOrOverflow(DivRound(p * Currency::Scale, q)));
}

// Handles add, subtract and multiply. Arith sends every division elsewhere, so the last branch can
// take the operation to be aoMul.
Variant IntegerOp(ArithOp op, const Variant& x, const Variant& y) {
  const Int128 p = IntValue(x), q = IntValue(y);
  Int128 r;
  if (op == aoAdd) {
    r = p + q;
  } else if (op == aoSub) {
    r = p - q;
  } else {
    // Magnitudes below 2^64 multiply without wrapping in 128 unsigned bits.
    const UInt128 m = static_cast<UInt128>(p < 0 ? -p : p) * static_cast<UInt128>(q < 0 ? -q : q);
    // No result kind holds a larger magnitude, so this loses nothing. It also keeps m small enough
    // to be cast to Int128 and negated; a negative product below the Int64 range is caught by
    // FromInt128.
    if (m > UINT64_MAX) Overflow();
    r = ((p < 0) != (q < 0)) ? -static_cast<Int128>(m) : static_cast<Int128>(m);
  }
  return FromInt128(r, IsSmall(x) && IsSmall(y), IsUInt64(x) || IsUInt64(y));
}

Variant Arith(ArithOp op, const Variant& a, const Variant& b) {
  const Cat ca0 = CatOf(a), cb0 = CatOf(b);
  // Blanks are tested before arrays, so null + array gives null rather than an error.
  if (ca0 == cBlank || cb0 == cBlank) return Null();
  if (ca0 == cArray || cb0 == cArray) InvalidOp();
  // Must come before text is parsed: "1" + "2" is "12", while "1" + 2 is the double 3.
  if (op == aoAdd && ca0 == cText && cb0 == cText) {
    std::string s(a.StrView());
    s += b.StrView();
    return Variant(std::move(s));
  }
  // From here on text is a double and no longer cText. Text with a currency therefore gives a
  // double, not a currency.
  const Variant x = ca0 == cText ? Variant(a.AsDouble()) : a;
  const Variant y = cb0 == cText ? Variant(b.AsDouble()) : b;
  const Cat ca = CatOf(x), cb = CatOf(y);
  if (ca == cDate || cb == cDate) {
    const double r = RealOp(op, x.AsDouble(), y.AsDouble());
    // Any sum with a date-time stays one, and so does a difference with just one date-time.
    // Date-time minus date-time is a number of days, and products and quotients are plain doubles.
    const bool keepsDate = op == aoAdd || (op == aoSub && !(ca == cDate && cb == cDate));
    return keepsDate ? Variant::FromDateTime(r) : Variant(r);
  }
  // A double beside a currency skips this branch and is computed as doubles by the next one.
  // Currency with an integer or Boolean stays exact.
  if ((ca == cCur || cb == cCur) && ca != cReal && cb != cReal) return CurrencyOp(op, x, y);
  if (ca == cReal || cb == cReal || op == aoDiv)
    return Variant(RealOp(op, x.AsDouble(), y.AsDouble()));
  return IntegerOp(op, x, y);
}

// Operand of IntDiv, Mod and the bitwise operators: integers as they are, other kinds
// converted (text parsed, fractions rounded).
Int128 IntegerOperand(const Variant& v) {
  return IsUInt64(v) ? static_cast<Int128>(v.AsUInt64()) : static_cast<Int128>(v.AsInt64());
}

Variant IntDivMod(const Variant& a, const Variant& b, bool mod) {
  const Cat ca = CatOf(a), cb = CatOf(b);
  if (ca == cBlank || cb == cBlank) return Null();
  if (ca == cArray || cb == cArray) InvalidOp();
  const Int128 p = IntegerOperand(a), q = IntegerOperand(b);
  // The test follows the rounding of the operands, so a divisor of 0.4 has become 0 and raises.
  if (q == 0) throw EDivByZero("Division by zero");
  // C++ division truncates toward zero and the remainder takes the sign of p: -7 and 2 give -3 and
  // -1. In 128 bits the lowest Int64 divided by -1 cannot trap; it gives 2^63, returned as UInt64.
  return FromInt128(mod ? p % q : p / q, IsSmall(a) && IsSmall(b), IsUInt64(a) || IsUInt64(b));
}

enum LogicOp { loAnd, loOr, loXor };

Variant Logic(LogicOp op, const Variant& a, const Variant& b) {
  const Cat ca = CatOf(a), cb = CatOf(b);
  if (ca == cBlank || cb == cBlank) return Null();
  if (ca == cArray || cb == cArray) InvalidOp();
  // Both sides must be Boolean or text for the logical form. A Boolean against an integer is
  // bitwise with true as -1, so VarAnd(true, 6) is 6.
  if ((ca == cBool || ca == cText) && (cb == cBool || cb == cText)) {
    // Both operands are converted before the operator is applied, so unreadable text on the right
    // raises even if the left side already decides the result.
    const bool x = a.AsBoolean(), y = b.AsBoolean();
    return Variant(op == loAnd ? (x && y) : op == loOr ? (x || y) : (x != y));
  }
  // Two's complement bit patterns; operands lie in [-2^63, 2^64).
  const auto x = static_cast<uint64_t>(IntegerOperand(a));
  const auto y = static_cast<uint64_t>(IntegerOperand(b));
  const uint64_t r = op == loAnd ? (x & y) : op == loOr ? (x | y) : (x ^ y);
  if (IsUInt64(a) || IsUInt64(b)) return Variant(static_cast<unsigned long long>(r));
  // The cast to int64_t restores the sign, so that -1 AND -2 on Integers gives Integer -2 and not
  // a huge positive number.
  return FromInt128(static_cast<int64_t>(r), IsSmall(a) && IsSmall(b), false);
}

}  // namespace

// The order of the tests sets the precedence of the kinds: each step may rely on the earlier ones
// having returned. Moving the date-time or currency test below the text test, for example, would
// change how text is read against them.
TVariantRelationship zyl::VarCompareValue(const Variant& a, const Variant& b) {
  const Cat ca = CatOf(a), cb = CatOf(b);
  if (ca == cBlank || cb == cBlank) {
    // Empty and null share the category cBlank, so they are equal to each other here.
    if (ca == cb) return vrEqual;
    return ca == cBlank ? vrLessThan : vrGreaterThan;
  }
  if (ca == cArray || cb == cArray) return ca == cb ? CompareArrays(a, b) : vrNotEqual;
  if (ca == cText && cb == cText) return Rel(a.StrView().compare(b.StrView()));
  if (ca == cDate || cb == cDate) return RelOf(a.AsDateTime(), b.AsDateTime());
  if (ca == cCur || cb == cCur) {
    Currency x, y;
    // Both sides must convert, otherwise both are compared as doubles. A double is brought to four
    // decimal places here, so 1.00004 equals the currency 1.
    if (TryCurrency(a, x) && TryCurrency(b, y)) return RelOf(x.Scaled(), y.Scaled());
    return RelOf(a.AsDouble(), b.AsDouble());
  }
  if (ca == cText || cb == cText) {
    if (ca == cBool || cb == cBool) return RelOf(int{a.AsBoolean()}, int{b.AsBoolean()});
    return RelOf(a.AsDouble(), b.AsDouble());
  }
  // Booleans need their own test with 0 and 1. In the integer comparison below true is -1 and
  // would come out less than false.
  if (ca == cBool && cb == cBool) return RelOf(int{a.AsBoolean()}, int{b.AsBoolean()});
  if (ca == cReal || cb == cReal) return RelOf(a.AsDouble(), b.AsDouble());
  // 128 bits hold both Int64 and UInt64, so Int64 -1 is less than any UInt64 instead of wrapping
  // to a large unsigned value.
  return RelOf(IntValue(a), IntValue(b));
}

// Needed beside operator<=>, because C++ does not derive == from a <=> that is not defaulted. The
// compiler builds != from this one, so values that are vrNotEqual are !=.
bool operator==(const Variant& a, const Variant& b) {
  return VarCompareValue(a, b) == vrEqual;
}

std::partial_ordering operator<=>(const Variant& a, const Variant& b) {
  switch (VarCompareValue(a, b)) {
    case vrEqual: return std::partial_ordering::equivalent;
    case vrLessThan: return std::partial_ordering::less;
    case vrGreaterThan: return std::partial_ordering::greater;
    case vrNotEqual: break;
  }
  // Unordered makes <, <=, > and >= all false, for instance between an array and a number.
  return std::partial_ordering::unordered;
}

Variant operator+(const Variant& a, const Variant& b) {
  return Arith(aoAdd, a, b);
}
Variant operator-(const Variant& a, const Variant& b) {
  return Arith(aoSub, a, b);
}
Variant operator*(const Variant& a, const Variant& b) {
  return Arith(aoMul, a, b);
}
Variant operator/(const Variant& a, const Variant& b) {
  return Arith(aoDiv, a, b);
}
Variant zyl::IntDiv(const Variant& a, const Variant& b) {
  return IntDivMod(a, b, false);
}
Variant zyl::Mod(const Variant& a, const Variant& b) {
  return IntDivMod(a, b, true);
}
Variant zyl::VarAnd(const Variant& a, const Variant& b) {
  return Logic(loAnd, a, b);
}
Variant zyl::VarOr(const Variant& a, const Variant& b) {
  return Logic(loOr, a, b);
}
Variant zyl::VarXor(const Variant& a, const Variant& b) {
  return Logic(loXor, a, b);
}

Variant operator-(const Variant& a) {
  switch (CatOf(a)) {
    case cBlank: return Null();
    case cArray: InvalidOp();
    case cText: return Variant(-a.AsDouble());
    case cReal:
      return a.VType() == varSingle ? Variant::FromSingle(static_cast<float>(-a.AsDouble()))
                                    : Variant(-a.AsDouble());
    case cDate: return Variant::FromDateTime(-a.AsDateTime());
    // Negated in 128 bits because the lowest currency value has no positive counterpart in 64
    // bits. It raises an overflow instead of wrapping.
    case cCur: return Variant(CurrencyOrOverflow(-Int128{a.AsCurrency().Scaled()}));
    case cBool:
    case cInt: break;
  }
  // Not preferring unsigned matters only for zero, since other UInt64 values turn negative: 5
  // gives Int64 -5. Negating true gives Integer 1, and the lowest Integer widens to Int64
  // 2147483648.
  return FromInt128(-IntValue(a), IsSmall(a), false);
}

Variant zyl::VarNot(const Variant& a) {
  const TVarType t = a.VType();
  switch (CatOf(a)) {
    case cBlank: return Null();
    case cArray: InvalidOp();
    case cBool:
    case cText: return Variant(!a.AsBoolean());
    case cInt: break;
    // Doubles, currencies and date-times are rounded to an integer first, and the result is Int64:
    // 2.0 gives -3.
    default: return FromInt128(~Int128{a.AsInt64()}, false, false);
  }
  // Bitwise within the operand's own width, keeping its kind.
  switch (t) {
    // The complement is taken in 64 bits, so the upper bits are masked off before converting back;
    // otherwise the value would be out of range for a Byte. 5 becomes 250.
    case varByte: return VarAsType(Variant(~a.AsUInt64() & 0xFFu), t);
    case varWord: return VarAsType(Variant(~a.AsUInt64() & 0xFFFFu), t);
    case varLongWord: return VarAsType(Variant(~a.AsUInt64() & 0xFFFFFFFFu), t);
    case varUInt64: return Variant(static_cast<unsigned long long>(~a.AsUInt64()));
    // Signed kinds need no mask: the complement of a value is always in the range of the same
    // width, as with -128 and 127.
    default: return VarAsType(Variant(static_cast<long long>(~a.AsInt64())), t);
  }
}
