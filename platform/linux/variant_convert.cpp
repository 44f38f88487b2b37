// VariantChangeType: the system's coercion rules for the types the interfaces use, with the
// invariant locale. Numbers go through one intermediate form, exact (a mantissa and a power of
// ten) where the source is exact and binary floating point otherwise, so that integer targets
// round half to even and range checks see the true value.
//
// Text forms: numbers in the shortest form that reads back the same ("1.5", "1E+20"), booleans as
// "-1"/"0" or, with VARIANT_ALPHABOOL, "True"/"False", dates as "YYYY-MM-DD HH:MM:SS" (the date
// alone at midnight, the time alone on day 0). Text read: numbers with optional sign, fraction and
// exponent or "&H"/"&O" prefixes; "True"/"False" in any case for booleans; ISO dates, US dates
// ("5/17/2024") and times ("9:03 PM") for dates.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/oledate.h"
#include "platform/oleauto.h"
#include "platform/strings.h"
#include "platform/variant_internal.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// The largest power of ten an unsigned 128-bit integer holds is 10^38; a larger argument to Pow10
// would wrap.
constexpr int kMaxScale = 38;
constexpr u128 kTwoPow96 = u128{1} << 96;

u128 Pow10(int n) {
  u128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

std::string ToDecimalString(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// An exact 1.25 is mant 125 with scale 2, its sign kept in negative. When exact is false only real
// counts, and it carries its own sign.
struct Number {
  bool exact = true;  // mant / 10^scale; otherwise real
  bool negative = false;
  bool hex = false;  // written as "&H…": a bit pattern that may fill a signed target's sign bit
  u128 mant = 0;
  int scale = 0;
  double real = 0;
};

Number FromSigned(long long v) {
  Number n;
  n.negative = v < 0;
  // Widening before negating gives INT64_MIN its magnitude 2^63, which a 64-bit negation could not
  // hold.
  n.mant = v < 0 ? u128(0) - static_cast<u128>(static_cast<i128>(v)) : static_cast<u128>(v);
  return n;
}

Number FromUnsigned(unsigned long long v) {
  Number n;
  n.mant = v;
  return n;
}

Number FromReal(double d) {
  Number n;
  n.exact = false;
  n.real = d;
  return n;
}

// Divides by 10^digits, rounding half to even.
u128 RoundOffDigits(u128 mant, int digits) {
  if (digits <= 0) return mant;
  // Any 128-bit mantissa is below 3.5 * 10^38, so dividing by 10^39 or more leaves less than half
  // and rounds to zero.
  if (digits > kMaxScale) return 0;
  const u128 p = Pow10(digits);
  u128 q = mant / p;
  const u128 rem = mant % p;
  const u128 half = p / 2;
  // A tie goes to the even quotient: dropping one digit turns 25 into 2 and 35 into 4.
  if (rem > half || (rem == half && (q & 1))) ++q;
  return q;
}

// Works from the floor, so negatives tie correctly too: -2.5 has floor -3 and difference 0.5, and
// since -3 is odd the result is -2.
double RoundHalfEven(double x) {
  const double fl = std::floor(x);
  const double diff = x - fl;
  if (diff > 0.5) return fl + 1;
  if (diff < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

double ToDouble(const Number& n) {
  if (!n.exact) return n.real;
  double d = 0;
  // Integers below 2^53 are exact in a double, so the cast loses nothing. Other values go through
  // text such as "125e-2", which from_chars rounds once, where a cast and a division would round
  // twice.
  if (n.scale == 0 && n.mant < (u128{1} << 53)) {
    d = static_cast<double>(static_cast<unsigned long long>(n.mant));
  } else {
    const std::string text = ToDecimalString(n.mant) + "e-" + std::to_string(n.scale);
    std::from_chars(text.data(), text.data() + text.size(), d);
  }
  return n.negative ? -d : d;
}

// Rounds to an integer in [lo, hi]. bits is the width of a signed target, for hexadecimal text.
HRESULT ToInteger(const Number& n, i128 lo, i128 hi, int bits, i128* out) {
  if (!n.exact) {
    if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
    // Where long double carries at least 64 mantissa bits, the comparison tells 2^63 from
    // INT64_MAX; as doubles the two would be equal.
    const long double r = RoundHalfEven(n.real);
    if (r < static_cast<long double>(lo) || r > static_cast<long double>(hi)) return DISP_E_OVERFLOW;
    *out = static_cast<i128>(r);
    return S_OK;
  }
  const u128 q = RoundOffDigits(n.mant, n.scale);
  // No target needs more than 64 bits, so refusing larger magnitudes here keeps the cast and the
  // negation within signed 128-bit range.
  if (q > (u128{1} << 65)) return DISP_E_OVERFLOW;
  i128 v = n.negative ? -static_cast<i128>(q) : static_cast<i128>(q);
  // For a 16-bit target "&HFFFF" is 65535, above 32767 but below 65536, so it wraps to -1.
  // "&H10000" is not below 65536 and overflows on the next line.
  if (n.hex && bits > 0 && v > hi && v < (i128{1} << bits)) v -= i128{1} << bits;
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

HRESULT ToDecimal(Number n, DECIMAL* out);

// Reads "[+|-]digits[.digits][(e|E)[+|-]digits]" or "&H…"/"&O…", surrounded by white space.
HRESULT ParseNumber(std::u16string_view text, Number* out) {
  auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return DISP_E_TYPEMISMATCH;

  if (text.size() > 2 && text[0] == u'&') {
    const char16_t kind = text[1] | 0x20;
    const int base = kind == u'h' ? 16 : kind == u'o' ? 8 : 0;
    if (!base) return DISP_E_TYPEMISMATCH;
    unsigned long long v = 0;
    for (char16_t c : text.substr(2)) {
      // Units beyond ASCII are refused before the narrowing cast, which could otherwise turn them
      // into a valid digit.
      const int d = c < 128 ? lumiq::detail::HexDigit(static_cast<char>(c)) : -1;
      if (d < 0 || d >= base) return DISP_E_TYPEMISMATCH;
      // Tests for overflow before multiplying: v may take another digit only if its top four bits,
      // or three for octal, are clear. Sixteen hexadecimal digits F fit; a seventeenth overflows.
      if (v > (~0ULL >> (base == 16 ? 4 : 3))) return DISP_E_OVERFLOW;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    *out = FromUnsigned(v);
    out->hex = true;
    return S_OK;
  }

  std::size_t i = 0;
  bool negative = false;
  if (text[i] == u'+' || text[i] == u'-') negative = text[i++] == u'-';
  std::string digits;  // significant digits, no leading zeros
  long long exponent = 0;
  bool anyDigit = false;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // Skipped leading zeros still count toward the exponent after the point, so "0.05" yields
      // digits "5" and exponent -2.
      if (!(digits.empty() && c == u'0')) digits.push_back(static_cast<char>(c));
      if (afterPoint) --exponent;
    } else if (c == u'.' && !afterPoint) {
      afterPoint = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return DISP_E_TYPEMISMATCH;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) expNegative = text[i++] == u'-';
    long long e = 0;
    const std::size_t start = i;
    // The cap keeps a very long exponent from overflowing while its digits are still consumed, so
    // the end-of-text check below stays meaningful.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) e = std::min(e * 10 + (text[i] - u'0'), 1000000LL);
    if (i == start) return DISP_E_TYPEMISMATCH;
    exponent += expNegative ? -e : e;
  }
  if (i != text.size()) return DISP_E_TYPEMISMATCH;

  Number n;
  n.negative = negative;
  // Zero whatever its exponent, so "0e999" succeeds rather than overflowing.
  if (digits.empty()) {
    *out = n;
    return S_OK;
  }
  const long long sig = static_cast<long long>(digits.size());
  // These limits keep the product below 10^37, well within 128 bits. "12e3" becomes mant 12000
  // with scale 0.
  if (sig <= 36 && exponent >= 0 && sig + exponent <= 37) {
    for (char c : digits) n.mant = n.mant * 10 + static_cast<unsigned>(c - '0');
    n.mant *= Pow10(static_cast<int>(exponent));
    *out = n;
    return S_OK;
  }
  // Keeps a fraction exact with trailing zeros included: "1.50" becomes mant 150 with scale 2.
  if (sig <= 36 && exponent < 0 && -exponent <= kMaxScale) {
    for (char c : digits) n.mant = n.mant * 10 + static_cast<unsigned>(c - '0');
    n.scale = static_cast<int>(-exponent);
    *out = n;
    return S_OK;
  }
  // Too many digits or too distant an exponent for the exact form, so the value becomes a double
  // and keeps only its precision.
  const std::string real = digits + "e" + std::to_string(exponent);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(real.data(), real.data() + real.size(), d);
  if (ec == std::errc::result_out_of_range) {
    if (exponent > 0) return DISP_E_OVERFLOW;
    d = 0;
  } else if (ec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = FromReal(negative ? -d : d);
  return S_OK;
}

HRESULT ToDecimal(Number n, DECIMAL* out) {
  if (!n.exact) {
    if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
    // Fifteen significant digits, as the system takes from a double.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, n.real, std::chars_format::scientific, 14);
    const std::string text(buf, r.ptr);
    // Reparsing the text recovers an exact decimal: 0.1 prints as "1.00000000000000e-01" and reads
    // as mant 10^14, scale 15. The loop below then strips zeros down to mant 1, scale 1.
    const HRESULT hr = ParseNumber(Widen(text), &n);
    if (FAILED(hr)) return hr;
    if (!n.exact) {
      // Too small for 28 decimal places: zero. Too large for a decimal: overflow.
      if (std::fabs(n.real) >= 1) return DISP_E_OVERFLOW;
      n = FromUnsigned(0);
    }
    while (n.scale > 0 && n.mant % 10 == 0) {
      n.mant /= 10;
      --n.scale;
    }
  }
  while (n.scale > 28 || n.mant >= kTwoPow96) {
    // Only fraction digits can be given up to fit 96 bits and 28 places; a whole number that is
    // still too large overflows.
    if (n.scale == 0) return DISP_E_OVERFLOW;
    n.mant = RoundOffDigits(n.mant, 1);
    --n.scale;
  }
  std::memset(out, 0, sizeof *out);
  out->scale = static_cast<BYTE>(n.scale);
  // A value that is zero or has rounded to zero loses its sign.
  out->sign = n.negative && n.mant != 0 ? DECIMAL_NEG : 0;
  out->Hi32 = static_cast<ULONG>(n.mant >> 64);
  out->Lo64 = static_cast<ULONGLONG>(n.mant);
  return S_OK;
}

HRESULT ToCurrency(const Number& n, LONGLONG* out) {
  i128 v = 0;
  constexpr i128 lo = INT64_MIN;
  constexpr i128 hi = INT64_MAX;
  if (!n.exact) {
    if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
    // A product that overflows to infinity is caught by ToInteger, which also rounds to the
    // nearest ten-thousandth and checks the range.
    const HRESULT hr = ToInteger(FromReal(n.real * 10000.0), lo, hi, 0, &v);
    if (FAILED(hr)) return hr;
  } else {
    Number scaled = n;
    scaled.hex = false;
    // Lowering the scale by four multiplies by 10000 without touching the mantissa: 1.23456 is
    // mant 123456, scale 5, becomes scale 1 and rounds to 12346, meaning 1.2346.
    if (scaled.scale >= 4) {
      scaled.scale -= 4;
    } else {
      // Leaves room for the largest factor, 10^4, so the product stays at or below 10^37.
      if (scaled.mant > Pow10(33)) return DISP_E_OVERFLOW;
      scaled.mant *= Pow10(4 - scaled.scale);
      scaled.scale = 0;
    }
    const HRESULT hr = ToInteger(scaled, lo, hi, 0, &v);
    if (FAILED(hr)) return hr;
  }
  *out = static_cast<LONGLONG>(v);
  return S_OK;
}

// The day range of DATE: 100-01-01 00:00 up to 9999-12-31 23:59:59.999.
HRESULT ToDate(const Number& n, DATE* out) {
  const double d = ToDouble(n);
  // The lower bound is a whole day under -657434 because fractions of negative dates count away
  // from zero: -657434.75 is still 18:00 on the first day.
  if (!std::isfinite(d) || d <= -657435.0 || d >= 2958466.0) return DISP_E_OVERFLOW;
  *out = d;
  return S_OK;
}

bool IsZero(const Number& n) { return n.exact ? n.mant == 0 : n.real == 0; }

// ---- text forms ----------------------------------------------------------------------------------

// Shortest text that reads back as the same value: positional for exponents -5..14, else "1.5E+20".
template <class Real>
std::string FormatReal(Real x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  if (x == 0) return "0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as Real. Because the
  // template keeps float as float, a VT_R4 of 0.1 prints "0.1", not its longer double expansion.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);
  const std::size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exp = std::stoi(sci.substr(e + 1));
  const bool negative = mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits.push_back(c);
  std::string out;
  if (negative) out.push_back('-');
  // 1E+14 is still written out as "100000000000000", while 1E+15 takes the exponent form.
  if (exp < -5 || exp >= 15) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out.append(ebuf);
    return out;
  }
  const int point = exp + 1;
  const int len = static_cast<int>(digits.size());
  // point counts the digits before the decimal point. 0.00012 has digits "12" and point -3, giving
  // "0.", three zeros, then "12"; 1500 has digits "15" and point 4, giving two zeros at the end.
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= len) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - len), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

// mant / 10^scale with the fraction's trailing zeros dropped.
std::string FormatScaled(bool negative, u128 mant, int scale) {
  const std::string digits = ToDecimalString(mant);
  std::string whole = "0";
  std::string fraction;
  const auto n = static_cast<int>(digits.size());
  if (scale <= 0) {
    whole = digits;
  } else {
    // With scale 4, mantissa 12500 splits into "1" and "2500", printed as "1.25"; mantissa 5 keeps
    // whole "0" and is padded to "0005".
    if (n > scale) whole.assign(digits, 0, static_cast<std::size_t>(n - scale));
    fraction.assign(static_cast<std::size_t>(std::max(0, scale - n)), '0');
    fraction.append(digits, static_cast<std::size_t>(std::max(0, n - scale)), std::string::npos);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string out;
  if (negative && mant != 0) out.push_back('-');
  out.append(whole);
  if (!fraction.empty()) {
    out.push_back('.');
    out.append(fraction);
  }
  return out;
}

// "YYYY-MM-DD HH:MM:SS" to the second; the date alone at midnight, the time alone on day 0.
HRESULT FormatDate(DATE date, std::u16string* out) {
  double day = 0;
  double time = 0;
  if (!std::isfinite(date)) return E_INVALIDARG;
  lumiq::SplitDate(date, &day, &time);
  // Rounding to whole seconds can reach 86400, for instance from 23:59:59.6; the carry then moves
  // the text to midnight of the next day instead of printing hour 24.
  long long secs = std::llround(time * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    day += 1;
  }
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(lumiq::DateFromDayAndTime(day, static_cast<double>(secs) / 86400.0), &st))
    return E_INVALIDARG;
  char buf[64];
  const int h = static_cast<int>(secs / 3600), m = static_cast<int>(secs / 60 % 60), s = static_cast<int>(secs % 60);
  // Day 0 is tested first, so midnight on day 0 prints as "00:00:00" rather than as a bare date.
  if (day == 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  else if (secs == 0)
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
  else
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, h, m, s);
  *out = Widen(buf);
  return S_OK;
}

// ---- date text -------------------------------------------------------------------------------------

class DateReader {
 public:
  // Holds a view, so the text must outlive the reader. A method that finds nothing leaves the
  // position alone, which lets callers try optional parts.
  explicit DateReader(std::u16string_view t) : t_(t) {}
  bool Done() const { return i_ == t_.size(); }
  bool Take(char16_t c) {
    if (i_ < t_.size() && t_[i_] == c) return ++i_, true;
    return false;
  }
  void SkipSpaces() {
    while (i_ < t_.size() && t_[i_] == u' ') ++i_;
  }
  // 1..maxDigits decimal digits; the count read goes to *count.
  bool Number(int maxDigits, int* out, int* count = nullptr) {
    // Reading stops at maxDigits, so with a limit of 4 the fifth digit of "20245" stays behind for
    // a later step to refuse.
    int v = 0;
    int n = 0;
    while (n < maxDigits && i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9') v = v * 10 + (t_[i_++] - u'0'), ++n;
    if (count) *count = n;
    *out = v;
    return n > 0;
  }
  bool Fraction(double* out) {
    double scale = 0.1;
    double v = 0;
    const std::size_t start = i_;
    for (; i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9'; ++i_, scale /= 10) v += (t_[i_] - u'0') * scale;
    *out = v;
    return i_ > start;
  }
  // "AM"/"PM" in any letter case: 1 for PM, 0 for AM, -1 when absent.
  int Meridiem() {
    if (i_ + 2 > t_.size() || (t_[i_ + 1] | 0x20) != u'm') return -1;
    const char16_t c = t_[i_] | 0x20;
    if (c != u'a' && c != u'p') return -1;
    i_ += 2;
    return c == u'p';
  }

 private:
  std::u16string_view t_;
  std::size_t i_ = 0;
};

// "H:MM[:SS[.fff]][ AM|PM]" as a fraction of a day.
bool ParseTime(DateReader& r, double* out) {
  int h = 0, m = 0, s = 0;
  double frac = 0;
  if (!r.Number(2, &h) || !r.Take(u':') || !r.Number(2, &m)) return false;
  if (r.Take(u':')) {
    if (!r.Number(2, &s)) return false;
    if (r.Take(u'.') && !r.Fraction(&frac)) return false;
  }
  r.SkipSpaces();
  const int pm = r.Meridiem();
  if (pm >= 0) {
    // With AM or PM the hour must be 1 to 12, and h % 12 handles noon and midnight: 12 AM becomes
    // 0, 12 PM 12 and 9 PM 21.
    if (h < 1 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || m > 59 || s > 59) return false;
  *out = (h * 3600.0 + m * 60.0 + s + frac) / 86400.0;
  return true;
}

bool MakeDate(int y, int m, int d, DATE* out) {
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  return SystemTimeToVariantTime(&st, out) != FALSE;
}

// ISO dates ("2024-05-17", "2024-05-17 09:03:27", "2024-05-17T09:03:27.120Z"), US dates
// ("5/17/2024", "5/17/24 9:03 PM") and times alone ("09:03:27", "9:03 pm", day 0).
HRESULT ParseDate(std::u16string_view text, DATE* out) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  // ISO text is tried first; what remains must be a US date or a time alone, told apart by the
  // character after the first number.
  if (auto iso = lumiq::DateFromIso8601(text)) {
    *out = *iso;
    return S_OK;
  }
  DateReader r(text);
  int first = 0;
  int digits = 0;
  if (!r.Number(4, &first, &digits)) return DISP_E_TYPEMISMATCH;
  DATE day = 0;
  double time = 0;
  if (r.Take(u'/')) {
    int d = 0, y = 0, yDigits = 0;
    if (digits > 2 || !r.Number(2, &d) || !r.Take(u'/') || !r.Number(4, &y, &yDigits)) return DISP_E_TYPEMISMATCH;
    // Years of one or two digits fall in 1930 to 2029: 29 becomes 2029 and 30 becomes 1930.
    if (yDigits <= 2) y += y < 30 ? 2000 : 1900;
    if (!MakeDate(y, first, d, &day)) return DISP_E_TYPEMISMATCH;
    if (!r.Done()) {
      r.SkipSpaces();
      if (!ParseTime(r, &time)) return DISP_E_TYPEMISMATCH;
    }
  } else {
    // The first number was the hour and is already consumed, so a fresh reader starts over;
    // assigning it back lets the final end-of-text check cover both forms.
    DateReader t(text);
    if (digits > 2 || !ParseTime(t, &time)) return DISP_E_TYPEMISMATCH;
    r = t;
  }
  if (!r.Done()) return DISP_E_TYPEMISMATCH;
  *out = lumiq::DateFromDayAndTime(day, time);
  return S_OK;
}

// ---- the conversion --------------------------------------------------------------------------------

HRESULT SourceNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_EMPTY: *n = FromSigned(0); return S_OK;
    case VT_I1: *n = FromSigned(v.cVal); return S_OK;
    case VT_I2: *n = FromSigned(v.iVal); return S_OK;
    case VT_I4:
    case VT_INT: *n = FromSigned(v.lVal); return S_OK;
    case VT_I8: *n = FromSigned(v.llVal); return S_OK;
    case VT_UI1: *n = FromUnsigned(v.bVal); return S_OK;
    case VT_UI2: *n = FromUnsigned(v.uiVal); return S_OK;
    case VT_UI4:
    case VT_UINT: *n = FromUnsigned(v.ulVal); return S_OK;
    case VT_UI8: *n = FromUnsigned(v.ullVal); return S_OK;
    case VT_BOOL: *n = FromSigned(v.boolVal ? -1 : 0); return S_OK;
    case VT_R4: *n = FromReal(v.fltVal); return S_OK;
    case VT_R8: *n = FromReal(v.dblVal); return S_OK;
    case VT_DATE: *n = FromReal(v.date); return S_OK;
    case VT_CY:
      *n = FromSigned(v.cyVal.int64);
      // Currency stores ten-thousandths, so a raw 12500 with scale 4 is exactly 1.25.
      n->scale = 4;
      return S_OK;
    case VT_DECIMAL: {
      const DECIMAL d = lumiq::detail::ReadDecimal(v);
      if (d.scale > 28) return DISP_E_OVERFLOW;
      n->exact = true;
      n->negative = (d.sign & DECIMAL_NEG) != 0;
      n->mant = (static_cast<u128>(d.Hi32) << 64) | d.Lo64;
      n->scale = d.scale;
      return S_OK;
    }
    // A null string reads as empty text, which ParseNumber refuses as a mismatch rather than
    // taking as zero.
    case VT_BSTR: return ParseNumber({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)}, n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::u16string* out) {
  switch (v.vt) {
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_I1: *out = Widen(std::to_string(static_cast<int>(v.cVal))); return S_OK;
    case VT_I2: *out = Widen(std::to_string(v.iVal)); return S_OK;
    case VT_I4:
    case VT_INT: *out = Widen(std::to_string(v.lVal)); return S_OK;
    case VT_I8: *out = Widen(std::to_string(v.llVal)); return S_OK;
    case VT_UI1: *out = Widen(std::to_string(v.bVal)); return S_OK;
    case VT_UI2: *out = Widen(std::to_string(v.uiVal)); return S_OK;
    case VT_UI4:
    case VT_UINT: *out = Widen(std::to_string(v.ulVal)); return S_OK;
    case VT_UI8: *out = Widen(std::to_string(v.ullVal)); return S_OK;
    case VT_R4: *out = Widen(FormatReal(v.fltVal)); return S_OK;
    case VT_R8: *out = Widen(FormatReal(v.dblVal)); return S_OK;
    // Both flags give the same English words, since no locale is consulted.
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        *out = v.boolVal ? u"True" : u"False";
      else
        *out = v.boolVal ? u"-1" : u"0";
      return S_OK;
    case VT_CY: {
      const Number n = FromSigned(v.cyVal.int64);
      *out = Widen(FormatScaled(n.negative, n.mant, 4));
      return S_OK;
    }
    case VT_DECIMAL: {
      Number n;
      const HRESULT hr = SourceNumber(v, &n);
      if (FAILED(hr)) return hr;
      *out = Widen(FormatScaled(n.negative, n.mant, n.scale));
      return S_OK;
    }
    case VT_DATE: return FormatDate(v.date, out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Must stay in step with StoreNumber: a type accepted here without a case there would end as
// DISP_E_TYPEMISMATCH instead of DISP_E_BADVARTYPE.
bool IsNumericTarget(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// Fills *out (already VT_EMPTY) with n converted to vt.
HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  // bits is zero for unsigned targets, which turns off the sign-bit wrap in ToInteger: "&HFFFF"
  // stored as VT_UI2 stays 65535.
  struct Range {
    i128 lo;
    i128 hi;
    int bits;
  };
  auto integer = [&](Range r, auto store) -> HRESULT {
    i128 v = 0;
    const HRESULT hr = ToInteger(n, r.lo, r.hi, r.bits, &v);
    if (FAILED(hr)) return hr;
    // The type is set only after the value is known to be in range, so a failure leaves out as
    // VT_EMPTY with nothing to release.
    store(v);
    out->vt = vt;
    return S_OK;
  };
  switch (vt) {
    case VT_I1: return integer({INT8_MIN, INT8_MAX, 8}, [&](i128 v) { out->cVal = static_cast<CHAR>(v); });
    case VT_I2: return integer({INT16_MIN, INT16_MAX, 16}, [&](i128 v) { out->iVal = static_cast<SHORT>(v); });
    case VT_I4:
    case VT_INT: return integer({INT32_MIN, INT32_MAX, 32}, [&](i128 v) { out->lVal = static_cast<LONG>(v); });
    case VT_I8: return integer({INT64_MIN, INT64_MAX, 64}, [&](i128 v) { out->llVal = static_cast<LONGLONG>(v); });
    case VT_UI1: return integer({0, UINT8_MAX, 0}, [&](i128 v) { out->bVal = static_cast<BYTE>(v); });
    case VT_UI2: return integer({0, UINT16_MAX, 0}, [&](i128 v) { out->uiVal = static_cast<USHORT>(v); });
    case VT_UI4:
    case VT_UINT: return integer({0, UINT32_MAX, 0}, [&](i128 v) { out->ulVal = static_cast<ULONG>(v); });
    case VT_UI8: return integer({0, UINT64_MAX, 0}, [&](i128 v) { out->ullVal = static_cast<ULONGLONG>(v); });
    case VT_R8:
      out->dblVal = ToDouble(n);
      out->vt = vt;
      return S_OK;
    case VT_R4: {
      const double d = ToDouble(n);
      // Refuses finite values a float cannot hold before the cast; infinities and NaN pass
      // through.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      out->vt = vt;
      return S_OK;
    }
    case VT_CY: {
      LONGLONG cy = 0;
      const HRESULT hr = ToCurrency(n, &cy);
      if (FAILED(hr)) return hr;
      out->cyVal.int64 = cy;
      out->vt = vt;
      return S_OK;
    }
    case VT_DATE: {
      DATE d = 0;
      const HRESULT hr = ToDate(n, &d);
      if (FAILED(hr)) return hr;
      out->date = d;
      out->vt = vt;
      return S_OK;
    }
    case VT_DECIMAL: {
      DECIMAL d{};
      const HRESULT hr = ToDecimal(n, &d);
      if (FAILED(hr)) return hr;
      lumiq::detail::WriteDecimal(out, d);
      return S_OK;
    }
    case VT_BOOL:
      // Tests the unrounded value, so 0.4 is true although it would become 0 as an integer.
      out->boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
      out->vt = vt;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

bool IsUnsignedTarget(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

HRESULT Convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt, int depth);

// An object converts to a scalar through its value property, as automation clients expect.
HRESULT ConvertObjectValue(VARIANT* out, IDispatch* object, USHORT flags, VARTYPE vt, int depth) {
  // The depth limit stops objects whose value property yields another object without end; at most
  // four are read in one conversion.
  if (!object || (flags & VARIANT_NOVALUEPROP) || depth >= 4) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO excep{};
  UINT argErr = 0;
  const HRESULT hr = object->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, &excep, &argErr);
  // The callee allocates these strings for the caller, so they are freed on success and failure
  // alike; freeing a null string does nothing.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr)) {
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  VARIANT direct;
  VariantInit(&direct);
  // The property may answer with a by-reference variant, which Convert does not accept. Resolving
  // it into an owned copy must come before value is cleared.
  HRESULT result = VariantCopyInd(&direct, &value);
  VariantClear(&value);
  if (SUCCEEDED(result)) result = Convert(out, direct, flags, vt, depth + 1);
  VariantClear(&direct);
  return result;
}

HRESULT QueryInto(IUnknown* from, REFIID iid, VARIANT* out, VARTYPE vt) {
  void* p = nullptr;
  // A null source gives a null pointer of the requested type. Otherwise QueryInterface returns a
  // counted reference, which out takes over without another AddRef.
  if (from && FAILED(from->QueryInterface(iid, &p))) return DISP_E_TYPEMISMATCH;
  out->vt = vt;
  out->punkVal = static_cast<IUnknown*>(p);
  return S_OK;
}

// out is VT_EMPTY on entry and owns the result on success; src is never by-reference.
HRESULT Convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
  // Runs first, so arrays, nulls and error codes can be copied to their own type even though the
  // checks below refuse to convert them. VT_VARIANT as target means keep the source type.
  if (src.vt == vt || vt == VT_VARIANT) return VariantCopy(out, &src);
  if ((vt & VT_ARRAY) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  // Any value can be dropped to empty or null; null itself has no value to convert.
  if (vt == VT_NULL) {
    out->vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    // out was zeroed on entry, so only setting the type yields a null object pointer.
    if (src.vt == VT_EMPTY) {
      out->vt = vt;
      return S_OK;
    }
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    return QueryInto(src.punkVal, vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, out, vt);
  }
  // Object targets were handled above, so what is left is a scalar, taken from the object's value.
  if (src.vt == VT_DISPATCH) return ConvertObjectValue(out, src.pdispVal, flags, vt, depth);
  if (vt == VT_ERROR || src.vt == VT_ERROR || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

  if (vt == VT_BSTR) {
    std::u16string text;
    const HRESULT hr = ToText(src, flags, &text);
    if (FAILED(hr)) return hr;
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
  }
  if (!IsNumericTarget(vt)) return DISP_E_BADVARTYPE;

  if (src.vt == VT_BSTR) {
    const std::u16string_view text(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
    // Text for a date goes to ParseDate alone, with no fallback to ParseNumber when that fails.
    if (vt == VT_DATE) {
      DATE d = 0;
      const HRESULT hr = ParseDate(text, &d);
      if (FAILED(hr)) return hr;
      out->vt = VT_DATE;
      out->date = d;
      return S_OK;
    }
    if (vt == VT_BOOL) {
      std::u16string_view trimmed = text;
      while (!trimmed.empty() && trimmed.front() == u' ') trimmed.remove_prefix(1);
      while (!trimmed.empty() && trimmed.back() == u' ') trimmed.remove_suffix(1);
      // Any text other than the two names continues to ParseNumber, so "2" becomes true and "yes"
      // a mismatch.
      for (const auto& [name, value] : {std::pair{u"true", VARIANT_TRUE}, std::pair{u"false", VARIANT_FALSE}}) {
        if (lumiq::EqualsIgnoreCaseAscii(trimmed, name)) {
          out->vt = VT_BOOL;
          out->boolVal = value;
          return S_OK;
        }
      }
    }
  }
  Number n;
  const HRESULT hr = SourceNumber(src, &n);
  if (FAILED(hr)) return hr;
  // True is all bits set; an unsigned target receives that bit pattern, as on the system.
  if (src.vt == VT_BOOL && src.boolVal && IsUnsignedTarget(vt)) n = FromUnsigned(vt == VT_UI1 ? 0xFF : vt == VT_UI2 ? 0xFFFF : vt == VT_UI8 ? ~0ULL : 0xFFFFFFFFULL);
  return StoreNumber(n, vt, out);
}

// Targets must be types a result can own, so by-reference is refused. An array type passes here,
// but Convert only copies it from the identical type.
bool IsValidTarget(VARTYPE vt) {
  if (vt & VT_BYREF) return false;
  if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_VARIANT) return true;
  if (vt & VT_ARRAY) return lumiq::detail::ElementTypeIsStorable(vt & VT_TYPEMASK) && !(vt & ~(VT_ARRAY | VT_TYPEMASK));
  return lumiq::detail::ElementTypeIsStorable(vt);
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!lumiq::detail::IsValidVariantType(src->vt) || !IsValidTarget(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  VariantInit(&value);
  // Working from an owned, dereferenced copy lets dest and src be the same variant and meets
  // Convert's rule that its source is never by-reference.
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  hr = Convert(&result, value, flags, vt, 0);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // dest is released only after the conversion has succeeded, so any earlier failure leaves its
  // old value in place.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, 0, flags, vt);
}
