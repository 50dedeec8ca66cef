// snprintf and vsnprintf for the small model.  Conversions d i u o x X c s p and %, the flags
// - 0 + space and #, a width and a precision (either may be *), and the lengths hh h l ll z t j.
// The answer is the length the whole text would have, as the C library's.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The host's tests compile this file under other names, beside the C library's own.
#ifdef KESTRUM_FORMAT_TEST
#define vsnprintf DosVsnprintf
#define snprintf DosSnprintf
#endif

namespace {

// Expands a format string in one pass: literal characters go straight out, and each % sequence is
// parsed in the order flags, width, precision, length, conversion. Output goes through Put into a
// Sink, which goes on counting once the buffer is full, and that count becomes the return value.
// Integers are reduced to a 64-bit magnitude, a base and a prefix, so signed, unsigned and pointer
// conversions share one padding step at the end. snprintf only wraps its arguments and hands them
// to vsnprintf.
struct Sink {
  char* buffer;
  size_t size;
  size_t length;  // of the whole text, also beyond the buffer
};

void Put(Sink* s, char c) {
  // The last byte is kept for the terminator: with size 4 and "hello", h, e and l are stored while
  // length reaches 5. Written as length + 1 < size, the test also holds for size 0, where size - 1
  // would wrap round.
  if (s->length + 1 < s->size) s->buffer[s->length] = c;
  ++s->length;
}

// A zero or negative count writes nothing, so callers pass width minus length without checking it
// first.
void PutRepeated(Sink* s, char c, int count) {
  for (int i = 0; i < count; ++i) Put(s, c);
}

// Digits of value in the base, least significant first; answers their number.
int Digits(uint64_t value, unsigned base, bool upper, char* out) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  if (value >> 32 == 0) {
    // The common case without the 64-bit division helpers.
    uint32_t v = static_cast<uint32_t>(value);
    // Tested at the end, so that 0 still yields one digit.
    do {
      out[n++] = digits[v % base];
      v /= base;
    } while (v != 0);
    return n;
  }
  do {
    out[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  return n;
}

enum Length { kInt, kChar, kShort, kLong, kLongLong, kSize };

}  // namespace

extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  Sink s = {buffer, size, 0};
  // Each branch leaves f on the last character it used; the loop's own ++f then steps past it.
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      Put(&s, *f);
      continue;
    }
    ++f;
    bool left = false, zero = false, plus = false, space = false, alternate = false;
    // Flags may come in any order and may repeat.
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else if (*f == '+')
        plus = true;
      else if (*f == ' ')
        space = true;
      else if (*f == '#')
        alternate = true;
      else
        break;
    }
    int width = 0;
    if (*f == '*') {
      width = va_arg(arguments, int);
      // A negative width from the arguments means the - flag and the positive width.
      if (width < 0) {
        left = true;
        width = -width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    int precision = -1;
    if (*f == '.') {
      ++f;
      // A point without digits is precision 0, which differs from -1, no precision given.
      precision = 0;
      if (*f == '*') {
        precision = va_arg(arguments, int);
        if (precision < 0) precision = -1;
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
      }
    }
    Length length = kInt;
    if (*f == 'h') {
      length = f[1] == 'h' ? kChar : kShort;
      f += length == kChar ? 2 : 1;
    } else if (*f == 'l') {
      length = f[1] == 'l' ? kLongLong : kLong;
      f += length == kLongLong ? 2 : 1;
    } else if (*f == 'z' || *f == 't' || *f == 'j') {
      length = *f == 'j' ? kLongLong : kSize;
      ++f;
    }
    char c = *f;
    // The format ended inside a conversion: "50%" gives "50".
    if (c == '\0') break;
    if (c == '%') {
      Put(&s, '%');
      continue;
    }
    if (c == 'c') {
      if (!left) PutRepeated(&s, ' ', width - 1);
      Put(&s, static_cast<char>(va_arg(arguments, int)));
      if (left) PutRepeated(&s, ' ', width - 1);
      continue;
    }
    if (c == 's') {
      const char* text = va_arg(arguments, const char*);
      if (text == nullptr) text = "(null)";
      int n = 0;
      while (text[n] != '\0' && (precision < 0 || n < precision)) ++n;
      if (!left) PutRepeated(&s, ' ', width - n);
      for (int i = 0; i < n; ++i) Put(&s, text[i]);
      if (left) PutRepeated(&s, ' ', width - n);
      continue;
    }
    uint64_t value;
    bool negative = false;
    unsigned base = 10;
    const char* prefix = "";
    if (c == 'd' || c == 'i') {
      int64_t v;
      switch (length) {
        // Variadic arguments narrower than int arrive as int, so they are fetched as int and then
        // cut down: 300 with hhd prints 44.
        case kChar:
          v = static_cast<signed char>(va_arg(arguments, int));
          break;
        case kShort:
          v = static_cast<short>(va_arg(arguments, int));
          break;
        case kLong:
          v = va_arg(arguments, long);
          break;
        case kLongLong:
          v = va_arg(arguments, long long);
          break;
        case kSize:
          v = va_arg(arguments, ptrdiff_t);
          break;
        default:
          v = va_arg(arguments, int);
          break;
      }
      negative = v < 0;
      // Negated as unsigned, because the lowest int64_t has no positive counterpart.
      value = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      if (negative)
        prefix = "-";
      else if (plus)
        prefix = "+";
      else if (space)
        prefix = " ";
    } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'p') {
      if (c == 'p') {
        value = reinterpret_cast<uintptr_t>(va_arg(arguments, void*));
        // A pointer takes the 0x prefix without the # flag; a null one prints as plain 0, since
        // the prefix needs a nonzero value.
        alternate = true;
      } else {
        switch (length) {
          case kChar:
            value = static_cast<unsigned char>(va_arg(arguments, unsigned));
            break;
          case kShort:
            value = static_cast<unsigned short>(va_arg(arguments, unsigned));
            break;
          case kLong:
            value = va_arg(arguments, unsigned long);
            break;
          case kLongLong:
            value = va_arg(arguments, unsigned long long);
            break;
          case kSize:
            value = va_arg(arguments, size_t);
            break;
          default:
            value = va_arg(arguments, unsigned);
            break;
        }
      }
      if (c == 'o') base = 8;
      if (c == 'x' || c == 'X' || c == 'p') base = 16;
      if (alternate && base == 16 && value != 0) prefix = c == 'X' ? "0X" : "0x";
      if (alternate && base == 8) prefix = "0";
    } else {
      // An unknown conversion is copied as it stands.
      Put(&s, '%');
      Put(&s, c);
      continue;
    }
    // The longest case is a 64-bit value in octal, 22 digits; sign, prefix and padding zeros are
    // not stored here.
    char digits[24];
    // Precision 0 with value 0 prints no digits at all, as the C standard asks.
    int n = (precision == 0 && value == 0) ? 0 : Digits(value, base, c == 'X', digits);
    // The top digit is '0' only for the value 0, which then needs no further octal prefix: %#o of
    // 0 gives "0", not "00".
    if (base == 8 && *prefix != '\0' && n > 0 && digits[n - 1] == '0') prefix = "";
    int zeros = precision > n ? precision - n : 0;
    int prefixLength = static_cast<int>(strlen(prefix));
    int body = prefixLength + zeros + n;
    // The 0 flag yields to - and to a precision. The fill counts as zeros, so it lands after the
    // sign: %06d of -42 has body 3, gets 3 zeros and prints "-00042". Raising body to width keeps
    // the space padding out.
    if (zero && !left && precision < 0 && width > body) {
      zeros += width - body;
      body = width;
    }
    if (!left) PutRepeated(&s, ' ', width - body);
    for (int i = 0; i < prefixLength; ++i) Put(&s, prefix[i]);
    PutRepeated(&s, '0', zeros);
    while (n > 0) Put(&s, digits[--n]);
    if (left) PutRepeated(&s, ' ', width - body);
  }
  // Ends the text at its length or, when cut short, in the last byte. With size 0 the buffer is
  // never touched, so a caller may pass none just to measure.
  if (size > 0) s.buffer[s.length < size ? s.length : size - 1] = '\0';
  return static_cast<int>(s.length);
}

extern "C" int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}
