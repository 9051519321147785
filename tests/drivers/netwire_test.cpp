// Golden bytes of the remote file protocol's blocks, a little-endian
// client: the LOGIN block, the request block of every request, the status
// block and the open descriptor; and the conversion rules of records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/netconv.h"
#include "drivers/netwire.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "screen/tmnet.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

TEST(NetGolden, LoginBlockOfTheRemoteFileClient) {
  TmnetLogin l;
  l.user = "ann";
  l.password = "pw";
  l.args = kTmnetLoginFileServer;
  uint8_t b[kTmnetLoginSize];
  ASSERT_TRUE(tmnet_login_encode(l, b));
  std::vector<uint8_t> want(kTmnetLoginSize, 0);
  std::memcpy(want.data(), "ann", 3);
  std::memcpy(want.data() + 21, "pw", 2);
  std::memcpy(want.data() + 74, "-fms_server", 11);
  want[330] = 4;
  EXPECT_EQ(hex(b, sizeof b), hex(want));
  TmnetLogin back;
  ASSERT_TRUE(tmnet_login_decode(b, &back));
  EXPECT_EQ(back.args, "-fms_server");
  EXPECT_FALSE(back.remap);
  // An argument text without its end inside the field refuses the block.
  std::memset(b + 74, 'x', 246);
  EXPECT_FALSE(tmnet_login_decode(b, &back));
}

TEST(NetGolden, RequestBlocksAndStatusBlock) {
  struct Case {
    const char* name;
    Netarb a;
    const char* want;
  } cases[] = {
      {"MSG_START", {0x00100001, 1, 100, 4, 100, 0x02, 0},
       "01001000" "01000000" "64000000" "04000000" "64000000" "02000000" "00000000"},
      {"MSG_READ rec id", {0x00100001, 2, 4, 0, 100, 0x41, 0},
       "01001000" "02000000" "04000000" "00000000" "64000000" "41000000" "00000000"},
      {"MSG_READ no partial key", {0x00100001, 1, 100, kNetNoPartialKey, 100, 0, 0},
       "01001000" "01000000" "64000000" "ffffffff" "64000000" "00000000" "00000000"},
      {"MSG_RDNXT", {0x00100001, 1, 100, 0, 0, 0x100, 0},
       "01001000" "01000000" "64000000" "00000000" "00000000" "00010000" "00000000"},
      {"MSG_WRITE", {0x00100001, 0, 100, 0, 0, 0, 0},
       "01001000" "00000000" "64000000" "00000000" "00000000" "00000000" "00000000"},
      {"MSG_DEL", {0x00100001, 0, 100, 0, 0, 0x40, 0},
       "01001000" "00000000" "64000000" "00000000" "00000000" "40000000" "00000000"},
      {"MSG_RELEASE", {0x00100001, -1, 0, 0, 0, 0, 0},
       "01001000" "ffffffff" "00000000" "00000000" "00000000" "00000000" "00000000"},
      {"MSG_CLOSE", {0x00100001, 0, 0, 0, 0, 0x400, 0},
       "01001000" "00000000" "00000000" "00000000" "00000000" "00040000" "00000000"},
  };
  for (const Case& c : cases) {
    uint8_t b[kNetarbSize];
    netarb_put(b, c.a, NetOrder::little);
    EXPECT_EQ(hex(b, sizeof b), c.want) << c.name;
    Netarb back = netarb_get(b, NetOrder::little);
    EXPECT_EQ(back.key_no, c.a.key_no) << c.name;
    EXPECT_EQ(back.opt, c.a.opt) << c.name;
  }
  // A big-endian client's words 1 to 5 reversed; the handle as the server made it.
  uint8_t b[kNetarbSize];
  netarb_put(b, cases[0].a, NetOrder::big);
  EXPECT_EQ(hex(b, sizeof b), "01001000" "00000001" "00000064" "00000004" "00000064" "00000002" "00000000");

  Netstat s{200480, 4, 100, 96, 1};
  uint8_t sb[kNetstatSize];
  netstat_put(sb, s, NetOrder::little);
  EXPECT_EQ(hex(sb, sizeof sb), "200f0300" "04000000" "64000000" "60000000" "01000000");
  netstat_put(sb, s, NetOrder::big);
  EXPECT_EQ(hex(sb, sizeof sb), "00030f20" "00000004" "00000064" "00000060" "01000000");
}

TEST(NetGolden, DescriptorOfTwoKeysThreeSegments) {
  SDB sdb[3];
  KDB kdb[2];
  FDB f;
  init_sdb_func(&sdb[0], 1, 0, 4, SDB_BINARY, ' ');
  init_sdb_func(&sdb[1], 2, 10, 8, SDB_TEXT, ' ');
  init_sdb_func(&sdb[2], 3, 20, 2, SDB_BINARY, '-');
  INIT_KDB(&kdb[0], 1, '+', 0, &sdb[0], 1);
  INIT_KDB(&kdb[1], 2, '+', KDB_DUP, &sdb[1], 2);
  INIT_FDB(&f, FI_KIND_DISK, 100, 0, kdb, 2);
  f.fdb_org = FI_ORG_INDEXED;
  f.fdb_path.path_tmp_no = 0;
  std::memcpy(f.fdb_path.path_ap, "XYZ", 3);
  std::memcpy(f.fdb_path.path_ver, "01", 2);
  std::memcpy(f.fdb_path.path_nam, "ORDERS  ", 8);
  std::memcpy(f.fdb_path.path_db, "XDB", 3);
  std::memcpy(f.fdb_path.path_src_ap, "   ", 3);
  std::memcpy(f.fdb_path.path_src_ver, "  ", 2);
  f.fdb_path.path_type = PATH_TYPE_DATA;
  std::memcpy(f.fdb_path.path_fill, "  ", 2);
  f.fdb_acc = 15;
  f.fdb_shr = 3;
  f.fdb_opt = 0x402;
  f.fdb_size = 999;  // never sent
  f.fdb_date[0] = 0x11223344;
  f.fdb_date[1] = 0x55667788;
  f.fdb_stat = 7;
  std::vector<uint8_t> d;
  net_desc_put(&d, f, NetOrder::little);
  ASSERT_EQ(d.size(), 76u + 12 + 8 + 12 + 16);
  EXPECT_EQ(hex(d),
            // PATH
            "00000000" "58595a" "3031" "4f52444552532020" "584442" "202020" "2020" "01" "2020"
            // KDB pointer, key count, size hint, record length, flags, kind, org, acc, shr
            "00000000" "02000000" "00000000" "6400" "00" "00" "01" "03" "0f" "03"
            // option word, structure date, handle, status, detail, owner
            "02040000" "44332211" "88776655" "00000000" "00000000" "00000000" "00000000"
            // key 1 and its segment
            "012b000001000000" "00000000" "0100" "0000" "0400" "08" "20"
            // key 2 and its two segments
            "022b000102000000" "00000000" "0200" "0a00" "0800" "01" "20" "0300" "1400" "0200" "08" "2d");
  // The server's reading of a big-endian client's FDB.
  d.clear();
  net_desc_put(&d, f, NetOrder::big);
  FDB back;
  netfdb_get(d.data(), &back, NetOrder::big);
  EXPECT_EQ(back.fdb_rlen, 100);
  EXPECT_EQ(back.fdb_opt, 0x402u);
  EXPECT_EQ(back.fdb_date[1], 0x55667788u);
  EXPECT_EQ(back.fdb_size, 0u);
  SDB sb{};
  sdb_get(d.data() + 76 + 12 + 8 + 12 + 8, &sb, NetOrder::big);
  EXPECT_EQ(sb.sdb_off, 20);
  EXPECT_EQ(sb.sdb_len, 2);
  // The limits of a received descriptor.
  EXPECT_TRUE(net_desc_check(f));
  sdb[2].sdb_off = 99;
  EXPECT_FALSE(net_desc_check(f));
  sdb[2].sdb_off = 20;
  f.fdb_rlen = kNetRecordMax + 1;
  EXPECT_FALSE(net_desc_check(f));
  f.fdb_rlen = 100;
  f.fdb_nkey = kNetMaxKeys + 1;
  EXPECT_FALSE(net_fdb_check(f));
}

TEST(NetGolden, ProbeOrders) {
  NetOrder o{};
  uint8_t le[] = {3, 2, 1, 0}, be[] = {0, 1, 2, 3}, neither[] = {1, 0, 3, 2};
  ASSERT_TRUE(net_probe_order(le, &o));
  EXPECT_EQ(o, NetOrder::little);
  ASSERT_TRUE(net_probe_order(be, &o));
  EXPECT_EQ(o, NetOrder::big);
  EXPECT_FALSE(net_probe_order(neither, &o));
  for (uint32_t c = 0; c <= 30; ++c)
    EXPECT_EQ(net_is_request(c), c == 1 || c == 2 || (c >= 4 && c <= 12) || c == 17 || c == 19) << c;
}

// Records of a big-endian client: 2-, 4- and 1-byte BINARY fields and an
// 8-byte DATE-BG in the server's order and back.
TEST(NetConv, FieldsStatementsStructuresAndKeys) {
  std::vector<NetField> map = {{2, 5, 0, "A", 0}, {4, 5, 2, "B", 0}, {1, 5, 6, "C", 0}, {8, 7, 8, "D", 0},
                               {6, 1, 16, "T", 0}};
  std::vector<uint8_t> rec = {0x01, 0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x7f, 0x00, 1, 2, 3, 4, 5, 6, 7, 8,
                              'a', 'b', 'c', 'd', 'e', 'f'};
  std::vector<uint8_t> orig = rec;
  net_conv_record(rec.data(), rec.size(), NET_CONV_MAP, map, 0, true);
  EXPECT_EQ(hex(rec), "0201" "0d0c0b0a" "7f" "00" "04030201" "08070605" "616263646566");
  net_conv_record(rec.data(), rec.size(), NET_CONV_MAP, map, 0, false);
  EXPECT_EQ(rec, orig);

  // A statement record of opcode 57 (PRINT): four references converted; one
  // whose second number is not 0 keeps its first as it came.
  std::vector<uint8_t> st(152, 0);
  std::vector<NetField> smap = {{2, 5, 84, "OPCODE", 0}};
  put_be16(st.data() + 84, 57);
  for (size_t at : {88, 118, 122, 126}) put_be16(st.data() + at, 0x0102);  // first numbers
  put_be16(st.data() + 90, 0);
  put_be16(st.data() + 120, 0);
  put_be16(st.data() + 124, 0);
  put_be16(st.data() + 128, 0x0005);  // second number not 0: the first stays
  std::vector<uint8_t> sorig = st;
  net_conv_record(st.data(), st.size(), NET_CONV_STMT, smap, 0, true);
  EXPECT_EQ(get_le16(st.data() + 84), 57);
  EXPECT_EQ(get_le16(st.data() + 88), 0x0102);
  EXPECT_EQ(get_le16(st.data() + 122), 0x0102);
  EXPECT_EQ(get_le16(st.data() + 128), 5);
  EXPECT_EQ(get_be16(st.data() + 126), 0x0102) << "kept as it came";
  net_conv_record(st.data(), st.size(), NET_CONV_STMT, smap, 0, false);
  EXPECT_EQ(st, sorig);

  // Structure records by position.
  std::vector<uint8_t> s1(1016, 0), s2(1016, 0), s3(1016, 0);
  put_be32(s1.data(), 2);
  put_be32(s1.data() + 4, 7);
  put_be16(s2.data() + 98, 100);
  put_be32(s2.data() + 232 + 4 * 16, 9);
  put_be16(s3.data() + 50, 12);
  put_be16(s3.data() + 578, 3);
  net_conv_record(s1.data(), s1.size(), NET_CONV_STRUCT, {}, 1, true);
  net_conv_record(s2.data(), s2.size(), NET_CONV_STRUCT, {}, 2, true);
  net_conv_record(s3.data(), s3.size(), NET_CONV_STRUCT, {}, 3, true);
  EXPECT_EQ(get_le32(s1.data()), 2u);
  EXPECT_EQ(get_le32(s1.data() + 4), 7u);
  EXPECT_EQ(get_le16(s2.data() + 98), 100);
  EXPECT_EQ(get_le32(s2.data() + 232 + 64), 9u);
  EXPECT_EQ(get_le16(s3.data() + 50), 12);
  EXPECT_EQ(get_le16(s3.data() + 578), 3);

  // An explicit key: a text segment and a 4-byte binary segment.
  SDB seg[2];
  init_sdb_func(&seg[0], 0, 16, 6, SDB_TEXT, ' ');
  init_sdb_func(&seg[1], 0, 2, 4, SDB_BINARY, ' ');
  KDB k;
  INIT_KDB(&k, 1, '+', 0, seg, 2);
  std::vector<uint8_t> key = {'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 1, 2};
  net_conv_key(key.data(), key.size(), k, map);
  EXPECT_EQ(hex(key), "616263646566" "02010000");
  // A key shorter than its second segment leaves that segment.
  std::vector<uint8_t> part = {'a', 'b', 'c', 'd', 'e', 'f', 0, 0};
  net_conv_key(part.data(), part.size(), k, map);
  EXPECT_EQ(hex(part), "6162636465660000");
}

}  // namespace
