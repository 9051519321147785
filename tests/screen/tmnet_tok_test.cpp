// Widget tokens: the texts a widget definition gives for each kind, the
// image references, the 2,048-byte limit, and the property decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "formats/design.h"
#include "screen/internal/tmnet_tok.h"
#include "screen/internal/wdgtdef.h"

namespace {

// A widget definition as the process runtime makes one from the master
// defaults, at row 10, column 5, of 1 row and 12 columns.
struct Widget {
  // The raw bytes of the definition, addressed by the wdef offsets. The setters below write at the
  // offset they are given without a bounds check, so an offset and its width must stay within
  // these 724 bytes.
  uint8_t b[724];
  // The block is zeroed before the fill, so a byte the fill leaves alone reads as zero and not as
  // stack garbage. The position and size are set last, over whatever the defaults gave.
  Widget() {
    uint8_t m[kMwdgtSize];
    pi_init_mwdgt(m);
    std::memset(b, 0, sizeof b);
    pi_fill_wdgt_from_mwdgt(b, m);
    at(wdef::row, 10).at(wdef::col, 5).at(wdef::rows, 1).at(wdef::cols, 12);
  }
  // Numbers are stored little-endian whatever the host. Each setter returns the widget, so that a
  // case can chain several in one expression.
  Widget& at(int off, int32_t v) {
    put_le32(b + off, uint32_t(v));
    return *this;
  }
  // Takes the byte as it is stored: flags are passed as characters ('1', '0'), types and sizes as
  // plain numbers. Passing 1 where '1' is meant gives a different definition.
  Widget& u8(int off, uint8_t v) {
    b[off] = v;
    return *this;
  }
  Widget& i16(int off, int16_t v) {
    put_le16(b + off, uint16_t(v));
    return *this;
  }
  // Text fields are padded with blanks and carry no ending zero. A text longer than the field is
  // cut at its width, and a shorter one leaves none of the previous text behind, which is why ""
  // clears a field.
  Widget& text(int off, int width, const std::string& s) {
    std::memset(b + off, ' ', size_t(width));
    std::memcpy(b + off, s.data(), std::min(s.size(), size_t(width)));
    return *this;
  }
  // Colour i occupies four bytes at 4 * i, in the order red, green, blue, alpha.
  Widget& colour(int i, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
    uint8_t* c = b + wdef::colours + 4 * i;
    c[0] = r, c[1] = g, c[2] = bl, c[3] = a;
    return *this;
  }
  // Fills one resource slot: four bytes of handle, two of number, one of type. A slot whose number
  // is 0 counts as unused.
  Widget& slot(int i, uint32_t handle, uint16_t number, uint8_t type) {
    uint8_t* s = b + wdef::res + wdef::kResSlotSize * i;
    put_le32(s, handle);
    put_le16(s + 4, number);
    s[6] = type;
    return *this;
  }
};

// Runs the tokenizer into a buffer of exactly its limit and returns the text up to the first zero.
// The field text is handed over with its length, 0 when there is none; loc, when given, is a row
// and a column that replace those of the definition.
std::string tokens(const Widget& w, int kind, const TokEnv& env, const char* text = nullptr,
                   const int32_t* loc = nullptr) {
  std::vector<char> out(kTokCap, '\0');
  tokenize_widget(out.data(), w.b, kind, text, text ? std::strlen(text) : 0, loc, env);
  return out.data();
}
// The screen height decides whether a position is sent: with 24 rows, a widget at row 25 gets no
// location.
TokEnv screen24() {
  TokEnv e;
  e.scr_rows = 24;
  return e;
}

// Both tokens put the horizontal value first: row 10, column 5 gives SL=5,10, and 1 row by 12
// columns gives SSZ=12,1. Kind 3 carries neither.
TEST(TmnetTok, FreshWidgetGivesOnlyLocationAndSize) {
  const Widget w;
  for (int kind : {1, 2, 4, 5}) EXPECT_EQ(tokens(w, kind, screen24()), "@SL=5,10@SSZ=12,1") << kind;
  EXPECT_EQ(tokens(w, 3, screen24()), "");
  Widget off;
  // The column and the width keep their usable values here, so it is the row and the row count
  // alone that suppress the two tokens.
  off.at(wdef::row, 32767).at(wdef::rows, 0);
  EXPECT_EQ(tokens(off, 1, screen24()), "");
  // One past the 24 rows of the screen is already too much, for the position and for the height
  // alike.
  off.at(wdef::row, 25).at(wdef::rows, 25);
  EXPECT_EQ(tokens(off, 1, screen24()), "");
}

TEST(TmnetTok, GoldenTexts) {
  struct Case {
    const char* what;
    // Applied to a fresh widget, so the expected text shows what these fields add to the plain
    // location and size.
    std::function<void(Widget&)> set;
    int kind;
    // Whether the client agreed to colours with an alpha part; without that the alpha is dropped
    // and #RRGGBB goes out.
    bool alpha;
    const char* want;
  };
  // Types 62 to 66 all go out as SWT=60, and SHTM tells them apart. A code language without a name
  // of its own, such as 6, gives plain "code". The last two numbers of SF are the bold and italic
  // bytes themselves: '1' is 49 and an unset blank is 32. SWU adds up its flags: the first and
  // third give 1 + 4 = 5. An '@' inside a text becomes '_', or "A@SAC=9" would start a token of
  // its own.
  const Case cases[] = {
      {"button", [](Widget& w) { w.u8(wdef::wtype, 4).text(wdef::label, 256, "OK"); }, 1, false,
       "@SWT=4@ST=OK@SL=5,10@SSZ=12,1"},
      {"code language 6", [](Widget& w) { w.u8(wdef::wtype, 62).u8(wdef::code_lang, 6); }, 1, false,
       "@SWT=60@SHTM=code@SL=5,10@SSZ=12,1"},
      {"code cpp", [](Widget& w) { w.u8(wdef::wtype, 62).u8(wdef::code_lang, 1); }, 1, false,
       "@SWT=60@SHTM=code-cpp@SL=5,10@SSZ=12,1"},
      {"code xml", [](Widget& w) { w.u8(wdef::wtype, 62).u8(wdef::code_lang, 13); }, 1, false,
       "@SWT=60@SHTM=code-xml@SL=5,10@SSZ=12,1"},
      {"edit", [](Widget& w) { w.u8(wdef::wtype, 63).u8(wdef::html_mode, '1'); }, 1, false,
       "@SWT=60@SHTM=edit@SL=5,10@SSZ=12,1"},
      {"inline", [](Widget& w) { w.u8(wdef::wtype, 63).u8(wdef::html_mode, '0'); }, 1, false,
       "@SWT=60@SHTM=inline@SL=5,10@SSZ=12,1"},
      {"autoedit", [](Widget& w) { w.u8(wdef::wtype, 63); }, 1, false, "@SWT=60@SHTM=autoedit@SL=5,10@SSZ=12,1"},
      {"flash", [](Widget& w) { w.u8(wdef::wtype, 64); }, 1, false, "@SWT=60@SHTM=flash@SL=5,10@SSZ=12,1"},
      {"media", [](Widget& w) { w.u8(wdef::wtype, 65); }, 1, false, "@SWT=60@SHTM=media@SL=5,10@SSZ=12,1"},
      {"browse", [](Widget& w) { w.u8(wdef::wtype, 66).u8(wdef::html_mode, '1'); }, 1, false,
       "@SWT=60@SHTM=browse@SL=5,10@SSZ=12,1"},
      {"view", [](Widget& w) { w.u8(wdef::wtype, 66); }, 1, false, "@SWT=60@SHTM=view@SL=5,10@SSZ=12,1"},
      {"font", [](Widget& w) { w.u8(wdef::font_family, 1).u8(wdef::bold, '1').u8(wdef::font_size, 12); }, 1,
       false, "@SF=Courier,BOLD,12,49,32@SL=5,10@SSZ=12,1"},
      {"bold italic", [](Widget& w) { w.u8(wdef::bold, '1').u8(wdef::italic, '1').u8(wdef::font_family, 200); },
       1, false, "@SF=helvetica,BOLD + ITALIC,255,49,49@SL=5,10@SSZ=12,1"},
      {"alpha 1", [](Widget& w) { w.colour(0, 1, 2, 0xAB, 1); }, 1, true, "@SEFC=#0102AB@SL=5,10@SSZ=12,1"},
      {"alpha 128 agreed", [](Widget& w) { w.colour(6, 1, 2, 3, 128); }, 1, true,
       "@SWBC=#01020380@SL=5,10@SSZ=12,1"},
      {"alpha 128 not agreed", [](Widget& w) { w.colour(1, 1, 2, 3, 128); }, 1, false,
       "@SEBC=#010203@SL=5,10@SSZ=12,1"},
      {"label with @", [](Widget& w) { w.text(wdef::label, 256, "A@SAC=9").text(wdef::tooltip, 60, "@x"); }, 1,
       false, "@ST=A_SAC=9@STTT=_x@SL=5,10@SSZ=12,1"},
      {"title", [](Widget& w) { w.text(wdef::group, 30, "Files"); }, 3, false, "@ST=Files"},
      {"menu entry", [](Widget& w) { w.u8(wdef::swu, '1').u8(wdef::swu + 2, '1').u8(wdef::border, 7); }, 2, false,
       "@SWU=5@SL=5,10@SSZ=12,1"},
      {"border on a box", [](Widget& w) { w.u8(wdef::border, 5); }, 4, false, "@SL=5,10@SSZ=12,1@SBP=F"},
      {"default focus codes", [](Widget& w) { w.u8(wdef::event_dflt, '1').u8(wdef::event_dflt + 2, '1'); }, 1,
       false, "@SGFC=331@SVAC=333@SL=5,10@SSZ=12,1"},
      {"orientation other type", [](Widget& w) { w.u8(wdef::wtype, 4).i16(wdef::orientation, 0); }, 1, false,
       "@SWT=4@SL=5,10@SSZ=12,1"},
      {"slider", [](Widget& w) { w.u8(wdef::wtype, 31).i16(wdef::orientation, 90).at(wdef::max, 9); }, 1, false,
       "@SWT=31@SO=HORIZONTAL@SL=5,10@SSZ=12,1@SMAX=9"},
  };
  for (const Case& c : cases) {
    // A new widget for each case, so no field set by one case leaks into the next.
    Widget w;
    c.set(w);
    TokEnv e = screen24();
    e.alpha_colours = c.alpha;
    EXPECT_EQ(tokens(w, c.kind, e), c.want) << c.what;
  }
}

TEST(TmnetTok, LocationOfAFieldComesFirst) {
  Widget w;
  // Row 3, column 7, sent as 7,3 in place of the definition's 5,10. The size still comes from the
  // definition.
  const int32_t loc[2] = {3, 7};
  EXPECT_EQ(tokens(w, 5, screen24(), "x", loc), "@SL=7,3@SSZ=12,1");
}

// Every field set: the tokens in their whole order.
TEST(TmnetTok, EveryFieldInOrder) {
  // The fields are given distinct values where possible, so that a token taken from a neighbouring
  // field changes the text.
  Widget w;
  w.at(wdef::spcb, 7).at(wdef::sfik1, 8).u8(wdef::sfik2, 9).at(wdef::shs, 10);
  // The two ssu flags add up as 1 + 2 = 3, and dnd goes out as a word, not as its number.
  w.u8(wdef::wtype, 33).u8(wdef::ssu, '1').u8(wdef::ssu + 1, '1').u8(wdef::dnd, 1);
  w.i16(wdef::events, 273).i16(wdef::action2, 12).i16(wdef::events + 2, 5).i16(wdef::events + 4, 6);
  w.i16(wdef::events + 6, 7).u8(wdef::mnemonic, 'K').text(wdef::label, 256, "Label").text(wdef::tooltip, 60, "Tip");
  // Alpha 1 adds nothing to the first colour, while 0x80 is appended to the other as "80".
  w.u8(wdef::enabled, '0').colour(0, 0x10, 0x20, 0x30, 1).colour(6, 0xFF, 0, 0, 0x80).u8(wdef::sis, 3);
  w.u8(wdef::font_family, 9).u8(wdef::italic, '1').u8(wdef::font_size, 10).i16(wdef::orientation, 0);
  w.at(wdef::min, 1).at(wdef::max, 99).u8(wdef::sinv, '1').u8(wdef::smats, 4).u8(wdef::smits, 2).u8(wdef::stg, 6);
  w.text(wdef::stsg, 4, "AB");
  // Neighbouring flags differ, so a token that reads the byte next to its own comes out with the
  // opposite letter.
  for (int i = 0; i < 9; ++i) w.u8(wdef::flags10 + i, i % 2 ? '0' : '1');
  // The hidden flag is sent inverted: '0' here appears as SV=T.
  w.u8(wdef::sstt, '1').u8(wdef::sdk, '1').u8(wdef::sdb, '0').u8(wdef::hidden, '0').u8(wdef::srqs, '1');
  w.u8(wdef::ss, '0').u8(wdef::sfp, '1').text(wdef::group, 30, "Grp").u8(wdef::halign, 3).u8(wdef::sct, 2);
  w.u8(wdef::line_width, 2).u8(wdef::valign, 2).u8(wdef::htext_pos, 4).u8(wdef::vtext_pos, 3);
  // The margins do not go out in stored order: bytes 1, 2, 3, 4 become SM=1,3,2,4.
  w.u8(wdef::margins, 1).u8(wdef::margins + 1, 2).u8(wdef::margins + 2, 3).u8(wdef::margins + 3, 4);
  // Offsets are signed bytes, so 0xFE is sent as -2. The last two change places: 1, -2, 3, 4
  // becomes SOFF=1,-2,4,3.
  w.u8(wdef::offsets, 1).u8(wdef::offsets + 1, 0xFE).u8(wdef::offsets + 2, 3).u8(wdef::offsets + 3, 4);
  w.u8(wdef::border, 20).u8(wdef::stm, 11).u8(wdef::scaf, '1');
  TokEnv e = screen24();
  // Needed for the "80" at the end of SWBC.
  e.alpha_colours = true;
  EXPECT_EQ(tokens(w, 1, e),
            "@SPCB=7@SFIK=8:9@SHS=10@SWT=33@SSU=3@SDND=dir@SAC=273@SAC2=12@SGFC=5@SLFC=6@SVAC=7@SMN=K"
            "@ST=Label@STTT=Tip@SE=F@SEFC=#102030@SWBC=#FF000080@SIS=3@SF=Serif,ITALIC,10,32,49@SO=VERTICAL"
            "@SL=5,10@SSZ=12,1@SMIN=1@SMAX=99@SINV=T@SMATS=4@SMITS=2@STG=6@STSG=AB"
            "@SPT=T@SPTL=F@SSTT=T@SHHL=T@SHCL=T@SHOK=F@SHMI=F@SHMA=T@SMV=F@SRS=T@SDK=T@SDB=F"
            "@SV=T@SRQS=T@SS=F@SFP=T@SGN=Grp@SHA=RIGHT@SCT=2@SFCM=1@SLW=2@SVA=TOP@SHTP=LEADING@SVTP=BOTTOM"
            "@SM=1,3,2,4@SOFF=1,-2,4,3@SB=20@STM=11@SCAF=T");
}

// ---------------------------------------------------------------- image references

struct FakeRes {
  // What info() answers, by reference. The state is static because the tokenizer gets plain
  // functions without a context; the fixture must therefore clear it before each test.
  static inline std::vector<std::pair<TmnetResRef, TmnetResInfo>> table;
  // The references whose name comes from the field's text; take() says yes to these.
  static inline std::vector<TmnetResRef> field_valued;
  // The text take() was last given, kept so that a test can see it before it is made fit for a
  // reference.
  static inline std::string taken;
  // A 1 means that the resource is valued by the field.
  static int take(const TmnetResRef& r, const char* text, size_t len) {
    for (const auto& f : field_valued)
      if (f == r) {
        taken.assign(text ? text : "", len);
        return 1;
      }
    return 0;
  }
  // Returns 0 and leaves the output alone for a reference that is not in the table; the tokenizer
  // then skips the slot.
  static int info(const TmnetResRef& r, TmnetResInfo* out) {
    for (const auto& [ref, i] : table)
      if (ref == r) {
        *out = i;
        return 1;
      }
    return 0;
  }
  static constexpr TmnetResFns fns{take, info};
};

// The name fields are filled to eight letters without an ending zero. The two names differ, so a
// reference that mixes them up is noticed.
TmnetResInfo res_info(uint8_t kind) {
  TmnetResInfo i;
  std::memcpy(i.ap, "0XY", 3);
  std::memcpy(i.ver, "01", 2);
  i.kind = kind;
  i.no1 = 4;
  i.no2 = 5;
  std::memcpy(i.name1, "BCDFGHJK", 8);
  std::memcpy(i.name2, "LMNPQRST", 8);
  return i;
}

class TmnetTokImages : public testing::Test {
 protected:
  void SetUp() override {
    // Ids are handed out per session and start at 1, so without this reset the 00000001 in the
    // expected references would depend on the tests run before.
    tmnet_res_reset();
    FakeRes::table.clear();
    FakeRes::field_valued.clear();
    FakeRes::taken.clear();
    env_ = screen24();
    env_.res = &FakeRes::fns;
    // Suppresses location and size, so that the expected texts hold only what the images add.
    w_.at(wdef::row, 32767).at(wdef::rows, 0);
  }
  TokEnv env_;
  Widget w_;
};

TEST_F(TmnetTokImages, KindZeroNamesTheFieldText) {
  const TmnetResRef ref{0x1234, 7, 1};
  FakeRes::table.push_back({ref, res_info(0)});
  FakeRes::field_valued.push_back(ref);
  w_.u8(wdef::wtype, 3).slot(2, ref.handle, ref.number, ref.type);
  // Every punctuation mark and blank inside this text has a meaning in a reference or a token, so
  // each must come out as '_'. The two trailing blanks are cut and not replaced.
  const std::string t = tokens(w_, 5, env_, "a.b/c d\\e=f,g@h  ");
  EXPECT_EQ(FakeRes::taken, "a.b/c d\\e=f,g@h");
  // The last part is the id, the number and the type: 00000001.0007.01. The handle 0x1234 appears
  // nowhere.
  EXPECT_EQ(t, "@SWT=3@SWI=#0XY.01.a_b_c_d_e_f_g_h.00,a_b_c_d_e_f_g_h.4.5,00000001.0007.01");
  // The id names the reference for the rest of the session, never its handle.
  TmnetResRef back;
  ASSERT_TRUE(tmnet_res_lookup(1, &back));
  EXPECT_EQ(back, ref);
  EXPECT_FALSE(tmnet_res_lookup(2, &back));
  // Asking again for a known reference returns its id and does not hand out a second one.
  EXPECT_EQ(tmnet_res_id(ref), 1u);
  // An empty field skips a resource valued by it.
  EXPECT_EQ(tokens(w_, 5, env_, "   "), "@SWT=3");
}

TEST_F(TmnetTokImages, KindsByWidgetType) {
  // Indexed by the resource kind; a null entry means that the kind adds no token to this widget
  // type. Entry 0 is not used, since the loop starts at 1.
  const char* const type3[] = {nullptr, "@SDI=", nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, "@SRF=", "@SRB=", "@SREC="};
  // Kind 4 is the one that gives two tokens: a switch, SRE=T, and then the image itself.
  const char* const other[] = {nullptr, "@SI=", "@SDI=", "@SSI=", "@SRE=T@SRI=", "@SRSI=",
                               "@SPI=", "@SWI=", "@SRF=", "@SRB=", "@SREC="};
  // Runs one past the last kind of the tables: 11 must add nothing, and the test for 10 below
  // keeps it from indexing beyond the arrays.
  for (uint8_t kind = 1; kind <= 11; ++kind) {
    for (uint8_t type : {3, 4}) {
      // Each round registers its reference anew, so the id is 1 every time.
      tmnet_res_reset();
      FakeRes::table = {{TmnetResRef{0xABCDEF01, 2, 3}, res_info(kind)}};
      Widget w = w_;
      w.u8(wdef::wtype, type).slot(0, 0xABCDEF01, 2, 3);
      const char* prefix = kind <= 10 ? (type == 3 ? type3[kind] : other[kind]) : nullptr;
      std::string want = "@SWT=" + std::to_string(type);
      if (prefix != nullptr) {
        char ref[64];
        // The kind is written as two hexadecimal digits, so kind 10 appears as 0A.
        std::snprintf(ref, sizeof ref, "#0XY.01.BCDFGHJK.%2.2X,LMNPQRST,00000001.0002.03", kind);
        want += prefix + std::string(ref);
      }
      EXPECT_EQ(tokens(w, 1, env_), want) << int(kind) << " " << int(type);
    }
  }
}

TEST_F(TmnetTokImages, UnusedOrUnknownSlotsAddNothing) {
  w_.slot(0, 5, 0, 1).slot(1, 6, 3, 1);  // number 0: unused; no information: skipped
  EXPECT_EQ(tokens(w_, 1, env_), "");
}

// A definition whose tokens overflow the buffer: whole tokens that decode.
TEST_F(TmnetTokImages, OverflowKeepsWholeTokens) {
  const TmnetResRef ref{1, 1, 1};
  FakeRes::table.push_back({ref, res_info(0)});
  FakeRes::field_valued.push_back(ref);
  // Both texts fill their fields to the last byte, with no blank to cut.
  w_.text(wdef::label, 256, std::string(256, 'L')).text(wdef::tooltip, 60, std::string(60, 'T'));
  for (int i = 0; i < wdef::kResSlots; ++i) w_.slot(i, 1, 1, 1);
  // Kind 0 writes the field's text twice, so one reference takes over 1,800 bytes: it fits the
  // limit once, but never twice.
  const std::string field(900, 'F');
  const std::string t = tokens(w_, 5, env_, field.c_str());
  EXPECT_LT(t.size(), kTokCap);
  // The decoder's values are zero-ended strings lying inside the text it is given, so it needs a
  // writable copy with an ending zero.
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  TmnetPropCursor c{buf.data()};
  int n = 0;
  while (tmnet_com_decode_next_property(&c)) {
    ++n;
    const std::string name = c.name, value = c.value;
    EXPECT_NE(name, "SWI");
    if (name == "ST") {
      EXPECT_EQ(value, std::string(256, 'L'));
    }
  }
  EXPECT_EQ(n, 2);  // the label and the tooltip, each its own token; kind 0 adds nothing to this type
  // Type 3 takes the kind-0 reference: one fits, the next does not.
  w_.u8(wdef::wtype, 3).text(wdef::label, 256, "").text(wdef::tooltip, 60, "");
  const std::string t3 = tokens(w_, 5, env_, field.c_str());
  // The text starts with "@SWT=3", six characters, so the first reference begins at 6. Searching
  // from 10 passes it and would find only a second one.
  EXPECT_EQ(t3.find("@SWI=", 10), std::string::npos);
  EXPECT_NE(t3.find("@SWI=#0XY.01." + field), std::string::npos);
  EXPECT_LT(t3.size(), kTokCap);
}

// ---------------------------------------------------------------- designer form

struct FakeEditor {
  // Zero plays a process without an image editor: every question is refused.
  static inline int answers = 0;
  static int info(uint8_t* b) {
    const uint32_t code = get_le32(b + ie_info::code);
    if (answers == 0) return 0;
    // The first question: it gives the kind and the handle that the later ones must carry.
    if (code == kIeEditor) {
      put_le32(b + ie_info::kind, kIeEditor);
      put_le32(b + ie_info::handle, 5);
      return 1;
    }
    // The frame and the form are answered only for the handle given above, so a caller that skips
    // the first step or loses its answer in the block gets nothing.
    if (get_le32(b + ie_info::kind) != kIeEditor || get_le32(b + ie_info::handle) != 5) return 0;
    if (code == kIeFrame) {
      put_le32(b + ie_info::owner, 18);
      b[ie_info::type] = 14;
      return 1;
    }
    if (code == kIeForm) {
      // The '@' checks that the form's name is cleaned like any other text: it is expected as
      // FORM_1.
      std::strcpy(reinterpret_cast<char*>(b + ie_info::desc), "FORM@1");
      return 1;
    }
    return 0;
  }
};

TEST(TmnetTok, FormOfTheImageDesigner) {
  Widget w;
  w.u8(wdef::wtype, 200).at(wdef::row, 0).at(wdef::rows, 0);
  TokEnv e = screen24();
  e.ie_info = FakeEditor::info;
  FakeEditor::answers = 1;
  EXPECT_EQ(tokens(w, 4, e), "@SWT=200@SPRT=18@SFRC=14@SFS=FORM_1");
  // Kind 1 gets no form tokens even though the editor would answer.
  EXPECT_EQ(tokens(w, 1, e), "@SWT=200");
  FakeEditor::answers = 0;
  EXPECT_EQ(tokens(w, 4, e), "@SWT=200");
}

// ---------------------------------------------------------------- decoder

std::vector<std::pair<std::string, std::string>> decode(const std::string& text, int* last = nullptr) {
  // Works on a private copy, and each pair is copied out before the next step moves the cursor.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  TmnetPropCursor c{buf.data()};
  std::vector<std::pair<std::string, std::string>> out;
  int r;
  while ((r = tmnet_com_decode_next_property(&c)) == 1) out.emplace_back(c.name, c.value);
  // Tells how the text ended: -1 when the cursor was left without a value, as after a name with no
  // '='; otherwise 0.
  if (last != nullptr) *last = c.value == nullptr ? -1 : 0;
  return out;
}

TEST(TmnetTokDecode, Texts) {
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(decode("@SWT=4@ST=OK"), (V{{"SWT", "4"}, {"ST", "OK"}}));
  int last = 0;
  EXPECT_EQ(decode("@SX", &last), V{});
  EXPECT_EQ(last, -1);
  // An empty value still makes a pair; a name without '=' does not, and ends the decoding.
  EXPECT_EQ(decode("@SA=@SB=1"), (V{{"SA", ""}, {"SB", "1"}}));
  // Text before the first '@' is taken as a property too, here with an empty name. Only the first
  // '=' separates, so a value may contain more of them.
  EXPECT_EQ(decode("=x@SB=a=b"), (V{{"", "x"}, {"SB", "a=b"}}));
  EXPECT_EQ(decode(""), V{});
  EXPECT_EQ(decode("@"), V{});
  EXPECT_EQ(decode("@SA=1@"), (V{{"SA", "1"}}));
}

TEST(TmnetTokDecode, NullContextOrCursor) {
  EXPECT_EQ(tmnet_com_decode_next_property(nullptr), 0);
  // A cursor that was never given a text has nothing to decode and yields 0, not a crash.
  TmnetPropCursor c;
  EXPECT_EQ(tmnet_com_decode_next_property(&c), 0);
}

// Hostile texts: random bytes never lead the decoder outside the text.
TEST(TmnetTokDecode, RandomTextsStayInside) {
  // A fixed seed, so that a failing round comes back the same on every run.
  uint32_t seed = 12345;
  for (int round = 0; round < 500; ++round) {
    std::string s;
    const int n = int(seed % 40);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mostly separators, to get many empty names and values, and one byte that is negative where
      // char is signed.
      const char pick[] = {'@', '=', 'S', 'A', '1', '\xff'};
      s += pick[(seed >> 16) % sizeof pick];
    }
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    TmnetPropCursor c{buf.data()};
    // A text has at most 39 characters, so 100 properties can only mean that the cursor has
    // stopped advancing.
    int guard = 0;
    while (tmnet_com_decode_next_property(&c) && ++guard < 100) {
      ASSERT_GE(c.value, buf.data());
      // The buffer includes the ending zero, and an empty last value may point right at it.
      ASSERT_LT(c.value, buf.data() + buf.size());
    }
    ASSERT_LT(guard, 100) << "seed " << seed;
  }
}

}  // namespace
