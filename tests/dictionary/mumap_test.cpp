// The converter's translation maps: the fixed maps' portable lengths, the
// statement map's operand groups, and the map of a data file from its
// stored elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/mumap.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"
#include "support/structfile.h"

namespace {

using namespace structfmt;

TEST(MuMaps, FixedMapsHaveTheirPortableLengths) {
  struct Case {
    int which;
    uint16_t plen, native;
  } cases[] = {
      {MU_MAP_STRUCT_HDR, 23, 8}, {MU_MAP_INIT_HDR, 25, 13}, {MU_MAP_ATRIBUTE, 453, 406},
      {MU_MAP_FILE, 625, 304},    {MU_MAP_ELEMENT, 724, 592},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const MuMap m = mu_fixed_map(c.which);
    EXPECT_EQ(m.plen, c.plen);
    // The entries lie end to end, each column one past the last field's blank.
    uint16_t noff = 0, col = 0;
    for (const TmeEntry& e : m.entries) {
      EXPECT_EQ(e.noff, noff);
      EXPECT_EQ(e.col, col);
      noff = uint16_t(noff + e.nwidth);
      col = uint16_t(col + e.pwidth + 1);
    }
    EXPECT_EQ(noff, c.native);
  }
  // The compile stamp of a FILE record: a binary date of parts 8 to 1.
  const MuMap file = mu_fixed_map(MU_MAP_FILE);
  bool stamp = false;
  for (const TmeEntry& e : file.entries)
    if (e.noff == 124) stamp = e.kind == MU_K_DATE_AJ + 3 && e.pwidth == 16 && e.p1 == 8 && e.p2 == 1;
  EXPECT_TRUE(stamp);
}

// The column text of the field at native offset `noff` of a fixed map.
std::string column_text(const MuMap& m, const std::string& port, uint16_t noff) {
  for (const TmeEntry& e : m.entries)
    if (e.noff == noff) return port.substr(e.col, e.pwidth);
  return "no field at " + std::to_string(noff);
}

// A design record through its fixed map comes back byte for byte: values
// the field's kind reads back go as that kind's text, anything else (a
// blank or zero-and-blank stamp, an identity where a stamp lies, a byte
// past one digit, a logic byte that is neither "0", "1" nor blank) as the
// stored bytes marked "#" in the last column.
TEST(MuMaps, TheFixedMapsCarryTheStoredBytes) {
  const MuMap m = mu_fixed_map(MU_MAP_ELEMENT);
  std::vector<uint8_t> rec(592, 0);
  std::memcpy(rec.data() + 5, "CUST-ID               ", 22);
  const uint8_t identity[8] = {0xDE, 0xD6, 0x0C, 0xF0, 0x01, 0, 0, 0};
  std::memcpy(rec.data() + 68, identity, 8);
  std::memcpy(rec.data() + 80, "    ", 4);
  put_le32(rec.data() + 84, 738000);  // a compile stamp: a date of parts 8 to 1
  put_le32(rec.data() + 88, 4500000);
  rec[93] = ' ';
  rec[94] = 0xFF;
  std::memcpy(rec.data() + 185, " 11", 3);
  rec[188] = 3;
  rec[583] = 0;
  bool quote_all = false;
  std::string port, why;
  std::vector<std::string> notes;
  ASSERT_TRUE(mu_record_to_port(m, rec.data(), rec.size(), MuForm::fixed, &quote_all, &port, &notes, &why)) << why;
  ASSERT_EQ(port.size(), 724u);
  struct Case {
    uint16_t noff;
    std::string text;
  } cases[] = {
      {68, "3tYM8AEAAAA=   #"},  // Base64 of the identity
      {76, "AAAAAA==       #"},  // trailing blanks are not written
      {93, " #"},
      {94, "\xFF#"},
      {185, "  "},
      {186, "1 "},
      {188, "3+"},
  };
  for (const Case& c : cases) EXPECT_EQ(column_text(m, port, c.noff), c.text) << c.noff;
  const std::string stamp = column_text(m, port, 84);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  std::vector<uint8_t> back(592, 0);
  ASSERT_TRUE(mu_port_to_record(m, port.data(), port.size(), true, back.data(), back.size(), &notes, &why, 0))
      << why;
  EXPECT_EQ(back, rec);
  // Marked bytes that are not Base64 of the field are refused.
  std::string bad = port;
  for (const TmeEntry& e : m.entries)
    if (e.noff == 68) bad.replace(e.col, 4, "!!!!");
  EXPECT_FALSE(mu_port_to_record(m, bad.data(), bad.size(), true, back.data(), back.size(), &notes, &why, 0));
}

TEST(MuMaps, StatementOperandsStartAtColumn163WhateverTheOpcode) {
  const MuMap m = mu_fixed_map(MU_MAP_STMT);
  ASSERT_GT(m.common, 0u);
  const TmeEntry& verb = m.entries[m.common - 2];
  EXPECT_EQ(verb.kind, MU_K_VERB);
  EXPECT_EQ(verb.col, 152);
  EXPECT_EQ(m.entries[m.common - 1].col, 161);
  // SET, then END: both groups start at native 88 and column 163.
  for (uint16_t op : {uint16_t(69), uint16_t(29)}) {
    SCOPED_TRACE(ilf_tbl[op]);
    const TmeEntry& first = m.entries[m.group[m.group_of(op)]];
    EXPECT_EQ(first.noff, kStmtOperandOff);
    EXPECT_EQ(first.col, kStmtOperandCol);
  }
  EXPECT_EQ(m.entries[m.group[69]].kind, MU_K_OCCURS);
  EXPECT_EQ(m.group_end[29] - m.group[29], 1u);
  EXPECT_EQ(m.entries[m.group[29]].pwidth, 64);
  // Every group stays inside the 64-byte operand area; a blank verb and
  // any opcode past the table take the 64 characters of text.
  for (size_t k = 0; k < size_t(kMuOpGroups); ++k) {
    uint32_t native = 0;
    for (uint32_t i = m.group[k]; i < m.group_end[k]; ++i) native += m.entries[i].nwidth;
    EXPECT_LE(native, kStmtOperandLen) << k;
    EXPECT_GT(m.group_end[k], m.group[k]) << k;
  }
  EXPECT_EQ(m.group_of(65535), size_t(kMuOpGroups - 1));
  EXPECT_EQ(m.group_of(124), size_t(kMuOpGroups - 1));
  // The longest operand part makes the statement's portable length.
  uint16_t longest = 0;
  for (const TmeEntry& e : m.entries) longest = std::max<uint16_t>(longest, uint16_t(e.col + e.pwidth));
  EXPECT_EQ(m.plen, longest);
  // Text narrower than its bytes is kind 15.
  const TmeEntry& last_of_set = m.entries[m.group_end[2] - 1];
  EXPECT_EQ(last_of_set.kind, MU_K_TEXT2);
  EXPECT_EQ(last_of_set.nwidth, 28);
  EXPECT_EQ(last_of_set.pwidth, 22);
}

// Elements of a data file: a group header over two members, a BINARY of
// three occurrences, a packed amount, a logic byte.
StructFile data_file(uint16_t binary_occurs = 3) {
  auto recs = structure_records("D", 3, 32, {{2, 8, 1}},
                                {{"G", 0, 8, 1, 1, 0, '0', 2, "B"},
                                 {"A", 0, 4, 2, 1, 255},
                                 {"B", 4, 4, 3, 1, 255},
                                 {"N", 8, 2, 4, 5, 255, '0', 1, "", binary_occurs},
                                 {"AMT", 14, 3, 5, 8, 255},
                                 {"OK", 17, 1, 6, 11, 255}});
  uint8_t* n = reinterpret_cast<uint8_t*>(recs[6].data());
  n[delem_off::sign] = '1';
  n[delem_off::hi] = 5;
  uint8_t* amt = reinterpret_cast<uint8_t*>(recs[7].data());
  amt[delem_off::hi] = 3;
  amt[delem_off::lo] = 2;
  StructFile sf;
  EXPECT_TRUE(parse_structure(recs, &sf));
  return sf;
}

TEST(MuMaps, ADataFileMapsEveryPlainFieldOncePerOccurrence) {
  MuMap m;
  std::string why;
  ASSERT_TRUE(fill_tme_fi(data_file(), 32, &m, &why)) << why;
  struct Want {
    uint16_t noff, col, nwidth, pwidth;
    uint8_t kind;
  };
  const std::vector<Want> want = {
      {0, 0, 4, 4, MU_K_TEXT},         {4, 5, 4, 4, MU_K_TEXT},      {8, 10, 2, 6, MU_K_SIGNED},
      {10, 17, 2, 6, MU_K_SIGNED},     {12, 24, 2, 6, MU_K_SIGNED},  {14, 31, 3, 6, MU_K_PACKED},
      {17, 38, 1, 1, MU_K_LOGIC},
  };
  ASSERT_EQ(m.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.entries[i].noff, want[i].noff);
    EXPECT_EQ(m.entries[i].col, want[i].col);
    EXPECT_EQ(m.entries[i].nwidth, want[i].nwidth);
    EXPECT_EQ(m.entries[i].pwidth, want[i].pwidth);
    EXPECT_EQ(m.entries[i].kind, want[i].kind);
  }
  EXPECT_EQ(m.plen, 39);
}

TEST(MuMaps, AFieldPastTheRecordIsRefused) {
  MuMap m;
  std::string why;
  // Ten occurrences of the BINARY reach byte 28 of a 20-byte record.
  EXPECT_FALSE(fill_tme_fi(data_file(10), 20, &m, &why));
  EXPECT_NE(why.find("beyond end of record"), std::string::npos) << why;
}

}  // namespace

namespace {

// A record of the data file above: "ab  ", "cd  ", -5, 7, 300, 12.34-, "1".
std::vector<uint8_t> data_record() {
  std::vector<uint8_t> r(32, ' ');
  std::memcpy(r.data(), "ab  cd  ", 8);
  put_le16(r.data() + 8, uint16_t(-5));
  put_le16(r.data() + 10, 7);
  put_le16(r.data() + 12, 300);
  r[14] = 0x01;
  r[15] = 0x23;
  r[16] = 0x40 | (com->com_pd_minus_one[7] & 0x0F);
  r[17] = '1';
  return r;
}

class MuRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_dec_sep = '.';
  }
};

TEST_F(MuRecords, ADataRecordGoesAndComesBackInBothForms) {
  MuMap m;
  std::string why;
  ASSERT_TRUE(fill_tme_fi(data_file(), 32, &m, &why)) << why;
  const std::vector<uint8_t> rec = data_record();
  std::vector<std::string> notes;
  bool quote_all = false;
  std::string fixed, csv;
  ASSERT_TRUE(mu_record_to_port(m, rec.data(), rec.size(), MuForm::fixed, &quote_all, &fixed, &notes, &why)) << why;
  EXPECT_EQ(fixed, "ab   cd   00005- 00007+ 00300+ 01234- Y");
  ASSERT_TRUE(mu_record_to_port(m, rec.data(), rec.size(), MuForm::csv, &quote_all, &csv, &notes, &why)) << why;
  EXPECT_EQ(csv, "ab,cd,-00005,+00007,+00300,-012.34,1\r\n");
  EXPECT_TRUE(notes.empty());
  // The bytes past the map come back blank.
  std::vector<uint8_t> want = rec;
  std::vector<uint8_t> back(32, 0);
  ASSERT_TRUE(mu_port_to_record(m, fixed.data(), fixed.size(), true, back.data(), back.size(), &notes, &why)) << why;
  EXPECT_EQ(back, want);
  back.assign(32, 0);
  ASSERT_TRUE(mu_csv_to_record(m, {"ab", "cd", "-00005", "+00007", "+00300", "-012.34", "1"}, back.data(),
                               back.size(), &notes, &why))
      << why;
  EXPECT_EQ(back, want);
}

TEST_F(MuRecords, RecordsThatAreNotTheMapsAreRefused) {
  MuMap m;
  std::string why;
  ASSERT_TRUE(fill_tme_fi(data_file(), 32, &m, &why)) << why;
  std::vector<std::string> notes;
  std::vector<uint8_t> rec(32);
  std::string shifted = "ab   cd   00005-X00007+ 00300+ 01234- Y";
  EXPECT_FALSE(mu_port_to_record(m, shifted.data(), shifted.size(), true, rec.data(), rec.size(), &notes, &why));
  EXPECT_NE(why.find("non-blank character"), std::string::npos) << why;
  // The separator check off: the same record reads.
  EXPECT_TRUE(mu_port_to_record(m, shifted.data(), shifted.size(), false, rec.data(), rec.size(), &notes, &why));
  EXPECT_FALSE(mu_csv_to_record(m, {"ab", "cd", "-1", "+1", "+1", "+1.00", "1", "extra"}, rec.data(), rec.size(),
                                &notes, &why));
  EXPECT_NE(why.find("too many fields"), std::string::npos) << why;
  // A record shorter than the map: the fields past it are skipped, named.
  notes.clear();
  std::string fixed;
  bool quote_all = false;
  const std::vector<uint8_t> full = data_record();
  ASSERT_TRUE(mu_record_to_port(m, full.data(), 12, MuForm::fixed, &quote_all, &fixed, &notes, &why));
  EXPECT_EQ(notes.size(), 3u);  // the binary at 12, the amount, the logic byte
}

TEST_F(MuRecords, FieldsPastTheStoredPartGoAsEmptyValues) {
  MuMap m;
  std::string why;
  ASSERT_TRUE(fill_tme_fi(data_file(), 32, &m, &why)) << why;
  const std::vector<uint8_t> rec = data_record();
  // Stored up to the middle of the second text: it goes whole (its tail
  // as the buffer holds it), the numbers and the logic after it empty and
  // without a note.
  const struct {
    MuForm form;
    std::string want;
  } cases[] = {
      {MuForm::fixed, "ab   cd" + std::string(m.plen - 7, ' ')},
      {MuForm::csv, "ab,cd,,,,,\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    bool quote_all = false;
    std::string out;
    ASSERT_TRUE(mu_record_to_port(m, rec.data(), rec.size(), c.form, &quote_all, &out, &notes, &why, 7)) << why;
    EXPECT_EQ(out, c.want);
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(MuRecords, StatementOperandsFollowTheirVerb) {
  const MuMap m = mu_fixed_map(MU_MAP_STMT);
  std::vector<uint8_t> set(152, ' '), end(152, ' ');
  put_le16(set.data() + 84, 69);
  put_le16(end.data() + 84, 29);
  std::memcpy(set.data() + 56, std::vector<uint8_t>(16, 0).data(), 16);  // zero stamps
  std::memcpy(end.data() + 56, std::vector<uint8_t>(16, 0).data(), 16);
  for (auto* r : {&set, &end}) {
    (*r)[0] = 1;
    put_le32(r->data() + 32, 0);
    (*r)[31] = (*r)[36] = (*r)[37] = (*r)[44] = 0;
    put_le32(r->data() + 40, 0);
    put_le32(r->data() + 48, 0);
    put_le16(r->data() + 52, 0);
    put_le16(r->data() + 54, 0);
  }
  put_le16(set.data() + 88, 2);  // an occurrence of kind 2
  put_le16(set.data() + 90, 2);
  put_le16(set.data() + 118, 0);
  put_le16(set.data() + 120, 3);  // ALL
  std::vector<std::string> notes;
  std::string why, out;
  bool quote_all = false;
  ASSERT_TRUE(mu_record_to_port(m, set.data(), set.size(), MuForm::fixed, &quote_all, &out, &notes, &why)) << why;
  EXPECT_EQ(out.substr(152, 8), "SET     ");
  EXPECT_EQ(out.substr(163, 6), "      ");
  EXPECT_EQ(out.find("ALL   "), 163u + 7 + 4 + 24);
  std::vector<uint8_t> back(152, 0);
  ASSERT_TRUE(mu_port_to_record(m, out.data(), out.size(), true, back.data(), back.size(), &notes, &why)) << why;
  EXPECT_EQ(get_le16(back.data() + 84), 69);
  EXPECT_EQ(get_le16(back.data() + 120), 3);
  ASSERT_TRUE(mu_record_to_port(m, end.data(), end.size(), MuForm::fixed, &quote_all, &out, &notes, &why)) << why;
  EXPECT_EQ(out.substr(152, 8), "END     ");
  EXPECT_EQ(out.substr(163, 64), std::string(64, ' '));
  // An occurrence whose kind word is none of the four (blanks, as a READ
  // of a file stores it) goes as its four bytes, marked, and comes back.
  std::vector<uint8_t> read = end;
  put_le16(read.data() + 84, 110);
  put_le16(read.data() + 88, 1);
  read[90] = read[91] = ' ';
  ASSERT_TRUE(mu_record_to_port(m, read.data(), read.size(), MuForm::fixed, &quote_all, &out, &notes, &why)) << why;
  EXPECT_EQ(out.substr(163, 6), std::string("\x01\0  ", 4) + " " + kMuAsStored);
  back.assign(152, 0);
  ASSERT_TRUE(mu_port_to_record(m, out.data(), out.size(), true, back.data(), back.size(), &notes, &why)) << why;
  EXPECT_EQ(back, read);
}

}  // namespace

namespace {

// A data file of one record length: a 4-byte binary every 10 bytes, text
// between, so that fields cross the 1000-byte piece boundaries.
struct ProtoFile {
  MuMap map;
  size_t rlen;
};
ProtoFile proto_file(size_t rlen) {
  ProtoFile f{{}, rlen};
  uint16_t col = 0;
  for (size_t off = 0; off < rlen; off += 10) {
    TmeEntry bin;
    bin.noff = uint16_t(off);
    bin.nwidth = uint16_t(std::min<size_t>(4, rlen - off));
    bin.kind = bin.nwidth == 4 ? MU_K_UNSIGNED : MU_K_TEXT;
    bin.p1 = 10;
    update_tme_blk(&bin, &col);
    f.map.entries.push_back(bin);
    if (off + 4 >= rlen) break;
    TmeEntry txt;
    txt.noff = uint16_t(off + 4);
    txt.nwidth = uint16_t(std::min<size_t>(6, rlen - off - 4));
    txt.kind = MU_K_TEXT;
    update_tme_blk(&txt, &col);
    f.map.entries.push_back(txt);
  }
  f.map.dates.assign(f.map.entries.size(), MuDate{});
  f.map.common = f.map.entries.size();
  return f;
}

TEST(MuProto, PrototypesOfSeveralPiecesComeBackByteForByte) {
  com_fill();
  for (size_t rlen : {size_t(1000), size_t(1001), size_t(2500), size_t(995), size_t(7)}) {
    SCOPED_TRACE(rlen);
    const ProtoFile f = proto_file(rlen);
    const MuProtoLayout lay = mu_proto_layout(f.map, rlen);
    EXPECT_EQ(lay.pieces.size(), (rlen + 999) / 1000);
    std::vector<uint8_t> proto(rlen);
    for (size_t i = 0; i < rlen; ++i) proto[i] = uint8_t(i % 10 < 4 ? i * 7 : 'a' + i % 26);
    std::vector<std::string> port;
    std::string why;
    ASSERT_TRUE(mu_proto_to_port(lay, "PROTO   ", 1, proto.data(), rlen, &port, &why)) << why;
    EXPECT_EQ(port.size(), lay.port_records());
    for (const std::string& r : port) EXPECT_LE(r.size(), kPortRecMax);
    std::vector<std::vector<uint8_t>> initial;
    ASSERT_TRUE(mu_port_to_proto(lay, port, rlen, &initial, &why)) << why;
    ASSERT_EQ(initial.size(), lay.pieces.size());
    std::vector<uint8_t> back;
    for (size_t p = 0; p < initial.size(); ++p) {
      EXPECT_EQ(std::string(initial[p].begin(), initial[p].begin() + 8), "PROTO   ");
      EXPECT_EQ(initial[p][8], 1);
      EXPECT_EQ(get_le32(initial[p].data() + 9), p + 1);
      back.insert(back.end(), initial[p].begin() + 13, initial[p].end());
    }
    EXPECT_EQ(back, proto);
    // One PORT record short: refused.
    port.pop_back();
    EXPECT_FALSE(mu_port_to_proto(lay, port, rlen, &initial, &why));
  }
}

// A prototype whose portable length is a multiple of 900 takes exactly
// that many PORT records, read back the same.
TEST(MuProto, APortableLengthThatIsAMultipleOf900) {
  com_fill();
  // The INITIAL header takes 25 columns and a blank: a text of 874 more
  // makes 900.
  ProtoFile f{{}, 874};
  TmeEntry t;
  t.kind = MU_K_TEXT;
  t.nwidth = 874;
  uint16_t col = 0;
  update_tme_blk(&t, &col);
  f.map.entries = {t};
  f.map.dates.assign(1, MuDate{});
  f.map.common = 1;
  const MuProtoLayout lay = mu_proto_layout(f.map, f.rlen);
  ASSERT_EQ(lay.pieces[0].plen, 900);
  EXPECT_EQ(lay.port_records(), 1u);
  std::vector<uint8_t> proto(874, 'x');
  std::vector<std::string> port;
  std::string why;
  ASSERT_TRUE(mu_proto_to_port(lay, "P       ", 2, proto.data(), proto.size(), &port, &why)) << why;
  ASSERT_EQ(port.size(), 1u);
  std::vector<std::vector<uint8_t>> initial;
  ASSERT_TRUE(mu_port_to_proto(lay, port, proto.size(), &initial, &why)) << why;
  EXPECT_EQ(std::vector<uint8_t>(initial[0].begin() + 13, initial[0].end()), proto);
}

}  // namespace
