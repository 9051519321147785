// Moves and conversions between every pair of element types, run as the
// instruction sequences a SET of each pair is made of, against a model of
// the conversion rules: values are exact decimals (magnitude, sign,
// scale); packed results are rounded half up on the magnitude and must
// keep every significant digit; binary results are checked by magnitude;
// text into binary has its own ranges. The model builds the expected bytes
// itself and never calls the code under test.
#include <optional>
#include <string>

#include "ii_move_fixture.h"

namespace {

using u128 = unsigned __int128;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- the model

struct Num {
  bool neg = false;
  u128 mag = 0;
  int scale = 0;
};

u128 pow10(int n) {
  u128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
int ndigits(u128 m) {
  int n = 0;
  for (; m != 0; m /= 10) ++n;
  return n;
}
// Decimal text ("-12.345", "" for zero) as a number.
Num parse(const std::string& s) {
  Num n;
  for (char c : s) {
    if (c == '-') n.neg = true;
    if (c == '.') n.scale = -1;
    if (c >= '0' && c <= '9') {
      n.mag = n.mag * 10 + u128(c - '0');
      if (n.scale < 0) --n.scale;
    }
  }
  n.scale = n.scale < 0 ? -n.scale - 1 : 0;
  return n;
}
// To another scale: more decimals multiply, fewer divide rounding half up
// on the magnitude.
Num rescale(Num n, int scale) {
  while (n.scale < scale) n.mag *= 10, ++n.scale;
  while (n.scale > scale) n.mag = (n.mag + 5) / 10, --n.scale;
  if (n.mag == 0) n.neg = false;
  return n;
}
// Packed bytes: 2*len-1 digits, then the sign nibble (12 positive, 13
// negative).
Bytes enc_pd(Num n, int len) {
  Bytes b(size_t(len), 0);
  u128 m = n.mag;
  int nib = 2 * len - 1;
  auto put = [&](int i, int v) {  // nibble i from the left
    b[size_t(i / 2)] = uint8_t(i % 2 == 0 ? (b[size_t(i / 2)] & 0x0F) | (v << 4) : (b[size_t(i / 2)] & 0xF0) | v);
  };
  for (int i = nib - 1; i >= 0; --i, m /= 10) put(i, int(m % 10));
  put(nib, n.neg && n.mag != 0 ? 13 : 12);
  return b;
}
Bytes enc_bin(int64_t v, int size) {
  Bytes b(static_cast<size_t>(size), 0);
  for (int i = 0; i < size; ++i) b[size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
  return b;
}
// Text read for a binary field: blanks before the number skipped, digits
// up to the field's count (integer digits and decimals), the next digit
// rounding the last one up when above 4; any other character ends it.
Num parse_for_bin(const std::string& s, int max_digits) {
  Num n;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int count = 0;
  bool in_dec = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (count == max_digits) {
        if (c > '4') n.mag += 1;
        break;
      }
      n.mag = n.mag * 10 + u128(c - '0');
      ++count;
      if (in_dec) ++n.scale;
    } else if (c == '-') {
      n.neg = true;
    } else if (c == '.') {
      in_dec = true;
    } else {
      break;
    }
  }
  return n;
}
int64_t sval(Num n) { return n.neg ? -int64_t(n.mag) : int64_t(n.mag); }

std::string name(const Elem& e) {
  std::string s(1, e.kind);
  s += std::to_string(e.len) + "," + std::to_string(e.dec) + (e.sgn ? "s" : "");
  return s;
}

// A value of a source element as its bytes; nullopt when it does not fit.
std::optional<Bytes> source_bytes(const Elem& e, const std::string& v) {
  Num n = parse(v);
  switch (e.kind) {
    case 'A': {
      if (int(v.size()) > e.len) return std::nullopt;
      Bytes b(v.begin(), v.end());
      b.resize(size_t(e.len), ' ');
      return b;
    }
    case 'L':
      if (v != "1" && v != "0" && v != " ") return std::nullopt;
      return Bytes{uint8_t(v[0])};
    case 'B': {
      if (n.scale > e.dec) return std::nullopt;
      n = rescale(n, e.dec);
      u128 max = e.len == 1 ? (e.sgn ? 127 : 255) : e.len == 2 ? (e.sgn ? 32767 : 65535) : (e.sgn ? 2147483647u : 4294967295u);
      if (n.mag > max || (n.neg && !e.sgn)) return std::nullopt;
      return enc_bin(sval(n), e.len);
    }
    case 'P':
      if (n.scale > e.dec) return std::nullopt;
      n = rescale(n, e.dec);
      if (ndigits(n.mag) > 2 * e.len - 1) return std::nullopt;
      return enc_pd(n, e.len);
    case 'V': {
      if (ndigits(n.mag) > 15) return std::nullopt;
      Bytes b = enc_pd(n, 8);
      b.push_back(uint8_t(n.scale));
      return b;
    }
  }
  return std::nullopt;
}

// The source value as the number it holds.
Num source_num(const Elem& e, const std::string& v) {
  if (e.kind == 'B' || e.kind == 'P') return rescale(parse(v), e.dec);
  return parse(v);
}

struct Expect {
  uint32_t msg = 0;  // 0: stored
  Bytes bytes;       // the destination after the SET (when stored)
};

Expect err(uint32_t msg) { return Expect{msg, {}}; }

// A binary destination by magnitude (conversions from numbers).
Expect to_bin_by_magnitude(const Elem& d, Num n) {
  n = rescale(n, d.dec);
  u128 max = d.len == 1 ? (d.sgn ? 127 : 255) : d.len == 2 ? (d.sgn ? 32767 : 65535) : (d.sgn ? 2147483647u : 4294967295u);
  if ((n.neg && !d.sgn) || n.mag > max) return err(300540);
  return Expect{0, enc_bin(sval(n), d.len)};
}
// A binary destination through the word of text conversions: the value
// must be a 32-bit word of the destination's signedness, then fit the
// compressed ranges (one byte -128..127 or up to 254, two bytes
// -32768..32767 or up to 65534, four bytes any word but all ones unsigned).
Expect to_bin_by_word(const Elem& d, Num n) {
  int64_t v = sval(n);
  if (d.sgn ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > int64_t(UINT32_MAX))) return err(300540);
  bool ok = d.len == 1 ? (d.sgn ? v >= -128 && v <= 127 : v <= 254)
          : d.len == 2 ? (d.sgn ? v >= -32768 && v <= 32767 : v <= 65534)
                       : (d.sgn || v != int64_t(UINT32_MAX));
  if (!ok) return err(300540);
  return Expect{0, enc_bin(v, d.len)};
}
Expect to_pd(const Elem& d, Num n) {
  n = rescale(n, d.dec);
  if (ndigits(n.mag) > 2 * d.len - 1) return err(300540);
  return Expect{0, enc_pd(n, d.len)};
}
// A packed variable keeps at most 15 significant digits, dropping
// decimals (rounded) to get there.
Expect to_var(Num n) {
  int over = ndigits(n.mag) - 15;
  if (over > 0) n = rescale(n, n.scale - std::min(over, n.scale));
  if (ndigits(n.mag) > 15) return err(300540);
  Bytes b = enc_pd(n, 8);
  b.push_back(uint8_t(n.scale));
  return Expect{0, b};
}

Expect model(const Elem& d, const Elem& s, const Bytes& src, const std::string& v) {
  Num n = source_num(s, v);
  bool nonzero = n.mag != 0;
  switch (d.kind) {
    case 'A': {
      Bytes b;
      if (s.kind == 'A') {
        b.assign(src.begin(), src.begin() + std::min(src.size(), size_t(d.len)));
      } else if (s.kind == 'L') {
        b.push_back(src[0] == '1' ? 'Y' : src[0] == '0' ? 'N' : ' ');
      } else {  // the number under its picture: no leading zeros but one, every decimal, "-" after
        std::string t;
        u128 ip = n.mag / pow10(s.dec), fp = n.mag % pow10(s.dec);
        for (; ip != 0; ip /= 10) t.insert(t.begin(), char('0' + int(ip % 10)));
        if (t.empty()) t = "0";
        if (s.dec > 0) {
          std::string f;
          for (int k = 0; k < s.dec; ++k, fp /= 10) f.insert(f.begin(), char('0' + int(fp % 10)));
          t += "." + f;
        }
        if (n.neg && n.mag != 0) t += "-";
        b.assign(t.begin(), t.begin() + std::min(t.size(), size_t(d.len)));
      }
      b.resize(size_t(d.len), ' ');
      return Expect{0, b};
    }
    case 'L':
      if (s.kind == 'L') return Expect{0, src};
      if (s.kind == 'A') {
        uint8_t c = src[0];
        return Expect{0, {uint8_t(c == ' ' ? ' ' : (c == '0' || c == 'n' || c == 'N') ? '0' : '1')}};
      }
      return Expect{0, {uint8_t(nonzero ? '1' : '0')}};
    case 'B':
      if (s.kind == 'A') {
        n = parse_for_bin(v, d.digits + d.dec);
        if (n.neg && !d.sgn) return err(100550);
        return to_bin_by_word(d, rescale(n, d.dec));
      }
      if (s.kind == 'L') return to_bin_by_word(d, Num{false, src[0] == '1' ? pow10(d.dec) : 0, d.dec});
      return to_bin_by_magnitude(d, n);
    case 'P':
      if (s.kind == 'L') return to_pd(d, Num{false, src[0] == '1' ? 1u : 0u, 0});
      return to_pd(d, n);
    case 'V':
      if (s.kind == 'V') return Expect{0, src};
      if (s.kind == 'L') return to_var(Num{false, src[0] == '1' ? 1u : 0u, 0});
      if (s.kind == 'B') {  // the binary's scale is kept
        Bytes b = enc_pd(n, 8);
        b.push_back(uint8_t(s.dec));
        return Expect{0, b};
      }
      return to_var(n);
  }
  return err(1);
}

// ---------------------------------------------------------------- the instructions of each pair

class IiMove : public IiMoveFixture {};

const char* kValues[] = {"",        " ",      "0",         "1",          "-1",         "5",
                         "127",     "128",    "-127",      "-128",       "254",        "255",
                         "256",     "32767",  "-32768",    "65534",      "65535",      "65536",
                         "12.345",  "-12.345", "0.005",    "999.99",     "2147483647", "-2147483647",
                         "4294967295", "4294967296", "99999999999", "12345678901234.5678", "9999999.99"};

// Alphanumeric sources hold the text; the number texts of the list are
// the values a text field gives to numbers (blank is zero).
TEST_F(IiMove, SetOfEveryPairOfElementTypesMatchesTheModel) {
  int cases = 0;
  for (const Elem& d : kElems) {
    for (const Elem& s : kElems) {
      // A packed variable shown as text takes its decimals from its own
      // scale byte: its picture is the statement's, left to the compile side.
      if (d.kind == 'A' && s.kind == 'V') continue;
      for (const char* v : kValues) {
        std::string value = v;
        if (s.kind != 'A' && s.kind != 'L' && value == " ") continue;
        if (s.kind == 'L' && value != "1" && value != "0" && value != " ") continue;
        std::optional<Bytes> src = source_bytes(s, value);
        if (!src) continue;
        Expect want = model(d, s, *src, s.kind == 'A' ? value : value);
        size_t dsize = size_t(d.kind == 'V' ? 9 : d.len);
        Bytes dst(dsize, 0xEE);
        Bytes keep = *src;
        uint16_t len0 = d.kind == 'A' ? text_len(s) : 0;
        uint32_t msg = exec(set_code(d, s), {dst.data(), src->data(), nullptr, nullptr}, {len0, 0, 0, 0});
        std::string what = name(d) + " <- " + name(s) + " \"" + value + "\"";
        ++cases;
        EXPECT_EQ(msg, want.msg) << what;
        if (want.msg == 0) {
          EXPECT_EQ(dst, want.bytes) << what;
        } else {
          EXPECT_EQ(dst, Bytes(dsize, 0xEE)) << what << " (destination kept)";
        }
        EXPECT_EQ(*src, keep) << what << " (source kept)";
      }
    }
  }
  EXPECT_GT(cases, 1500);
}

// Text into a binary field accumulates beyond 32 bits before it decides:
// a value one past the largest word is an overflow, never a wrapped word.
TEST_F(IiMove, TextIntoBinaryBeyondThirtyTwoBitsIsAnOverflow) {
  struct Case {
    const char* text;
    int digits;
    bool sgn;
    uint32_t msg;
    uint32_t word;
  } cases[] = {
      {"4294967295", 10, false, 300540, 0},  // all ones: stored by nothing
      {"4294967294", 10, false, 0, 4294967294u},
      {"4294967296", 10, false, 300540, 0},
      {"8589934593", 10, false, 300540, 0},
      {"2147483647", 10, true, 0, 2147483647u},
      {"2147483648", 10, true, 300540, 0},
      {"-2147483648", 10, true, 0, 0x80000000u},
      {"-2147483649", 10, true, 300540, 0},
      {"99999999999", 11, true, 300540, 0},
  };
  for (const Case& c : cases) {
    Bytes text(c.text, c.text + std::strlen(c.text));
    Bytes dst(4, 0xEE);
    uint32_t msg = exec({Inst(INST_ALP_TO_BIN, kInstAlpToBinLen).u16(ALP_TO_BIN_OFF_LEN, uint16_t(text.size()))
                             .u8(ALP_TO_BIN_OFF_DIGITS, uint8_t(c.digits)).u8(ALP_TO_BIN_OFF_SIGNED, c.sgn),
                         Inst(INST_CMPRS_BIN, kInstCmprsBinLen).u8(CMPRS_BIN_OFF_SIZE, 4).u8(CMPRS_BIN_OFF_SIGNED, c.sgn)},
                        {dst.data(), text.data(), nullptr, nullptr});
    EXPECT_EQ(msg, c.msg) << c.text;
    if (c.msg == 0) {
      EXPECT_EQ(get_le32(dst.data()), c.word) << c.text;
    }
  }
}

// Decimals of the text: rounded half up in the last kept one, or
// multiplied; digits beyond the element's round the last one read.
TEST_F(IiMove, TextIntoBinaryKeepsTheWantedDecimals) {
  struct Case {
    const char* text;
    int digits, dec;
    int32_t want;
  } cases[] = {
      {"1.235", 3, 2, 124},  {"1.234", 3, 2, 123}, {"1.235", 3, 4, 12350}, {"  -1.235", 3, 2, -124},
      {"12345", 3, 0, 123},  {"12355", 3, 0, 124},  {"7X9", 3, 0, 7},        {"", 3, 2, 0},
  };
  for (const Case& c : cases) {
    Bytes text(c.text, c.text + std::strlen(c.text));
    text.push_back(' ');
    Bytes dst(4, 0xEE);
    EXPECT_EQ(exec({Inst(INST_ALP_TO_BIN, kInstAlpToBinLen).u16(ALP_TO_BIN_OFF_LEN, uint16_t(text.size()))
                        .u8(ALP_TO_BIN_OFF_DIGITS, uint8_t(c.digits)).u8(ALP_TO_BIN_OFF_DEC, uint8_t(c.dec))
                        .u8(ALP_TO_BIN_OFF_SIGNED, 1),
                    Inst(INST_CMPRS_BIN, kInstCmprsBinLen).u8(CMPRS_BIN_OFF_SIZE, 4).u8(CMPRS_BIN_OFF_SIGNED, 1)},
                   {dst.data(), text.data(), nullptr, nullptr}),
              0u)
        << c.text;
    EXPECT_EQ(int32_t(get_le32(dst.data())), c.want) << c.text;
  }
}

// The used length each text move records, and where a second field goes.
TEST_F(IiMove, TextMovesRecordTheUsedLength) {
  Bytes a(10, 'x'), b(10, 'y'), src(10, 'z');
  struct Case {
    Inst inst;
    uint32_t used;
    Bytes want;
  } cases[] = {
      {Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 4), 4, Bytes{'z', 'z', 'z', 'z', 'x', 'x', 'x', 'x', 'x', 'x'}},
      {Inst(INST_MOVE_CHAR_PAD, kInstMoveCharPadLen).u16(MOVE_CHAR_PAD_OFF_LEN, 4).u16(MOVE_CHAR_PAD_OFF_PAD, 3), 4,
       Bytes{'z', 'z', 'z', 'z', ' ', ' ', ' ', 'x', 'x', 'x'}},
      {Inst(INST_COPY_SEG, kInstCopySegLen).u32(COPY_SEG_OFF_LEN, 3).u32(COPY_SEG_OFF_SRC, 1).u32(COPY_SEG_OFF_DST, 5), 8,
       Bytes{'x', 'x', 'x', 'x', 'x', 'z', 'z', 'z', 'x', 'x'}},
      {Inst(INST_COPY_SEG, kInstCopySegLen).u32(COPY_SEG_OFF_LEN, 3).u32(COPY_SEG_OFF_SRC, kCopySegBlank).u32(COPY_SEG_OFF_DST, 5), 5,
       Bytes{'x', 'x', 'x', 'x', 'x', ' ', ' ', ' ', 'x', 'x'}},
  };
  for (const Case& c : cases) {
    a.assign(10, 'x');
    ASSERT_EQ(exec({c.inst}, {a.data(), src.data(), nullptr, nullptr}), 0u);
    EXPECT_EQ(a, c.want) << inst_op(c.inst.b.data());
    EXPECT_EQ(ctx.app_known_fld, a.data());
    EXPECT_EQ(ctx.app_known_len, c.used);
  }
  // A second field while the first is tracked goes into the saved pair.
  Inst two = Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 2);
  IiCtx c{};
  c.app_known_fld = a.data();
  c.app_known_len = 4;
  c.pc = two.b.data();
  c.reg[0] = b.data();
  c.reg[1] = src.data();
  IiExecBlock blk = request(1, 0);
  ii_inst_fns[INST_MOVE_CHAR](&blk, &c);
  EXPECT_EQ(c.app_known_fld, a.data());
  EXPECT_EQ(c.app_known_len, 4u);
  EXPECT_EQ(c.app_saved_fld, b.data());
  EXPECT_EQ(c.app_saved_len, 2u);
}

}  // namespace
