// The image window's widgets and resources for a small image (6 rows by
// 40, a one-row and a two-row item, a free widget naming a resource, the
// frame's and the image's background widgets): IE_LWDGT as written, the
// resolved resources (a slot past the widget's eleven and a stated data
// length past the record skipped, one resource named twice given one
// number) and the window manager's type-2 look-ups of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "dictionary/dictionary.h"
#include "editors/editors.h"
#include "editors/ierec.h"
#include "formats/formats.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "rtlib/memfile.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "screen/tmnet_wire.h"
#include "screen/widgets.h"
#include "support/fmdata.h"

namespace {

constexpr uint8_t kIeWdText = SDB_TEXT, kIeWdBin = SDB_BINARY | SDB_UNSIGNED;

std::string ie_wd_img_key() {
  std::string k(kImgKeyLen, '\0');
  k[0] = 2;
  std::string name = "ORDER ENTRY";
  name.resize(30, ' ');
  k.replace(1, 30, name);
  k[31] = 1;
  k[32] = 1;
  k[36] = 1;
  return k;
}

std::vector<uint8_t> ie_wd_master(uint32_t kind, uint32_t row, uint32_t col, const char* name, uint8_t wtype) {
  std::vector<uint8_t> m(kMwdgtSize);
  pi_init_mwdgt(m.data());
  put_le32(m.data() + mwdgt::kind, kind);
  std::memcpy(m.data() + mwdgt::ptype, ie_wd_img_key().data(), kImgKeyLen);
  put_le32(m.data() + mwdgt::row, row);
  put_le32(m.data() + mwdgt::col, col);
  put_text(m.data() + mwdgt::name, 30, name);
  m[mwdgt::wtype] = wtype;
  return m;
}

std::vector<uint8_t> ie_wd_item(uint32_t row, uint32_t col, const char* ap, const char* name, uint16_t occ,
                                uint32_t rows, uint32_t cols) {
  std::vector<uint8_t> t(kIeItmSize, ' ');
  std::memcpy(t.data(), ie_wd_img_key().data(), kImgKeyLen);
  put_le32(t.data() + ditm::row, row);
  put_le32(t.data() + ditm::col, col);
  put_le32(t.data() + ditm::rows, 32767);
  put_le32(t.data() + ditm::cols, 32767);
  std::memcpy(t.data() + ditm::ap, ap, 3);
  put_text(t.data() + ditm::name, 22, name);
  put_le16(t.data() + ditm::occ, occ);
  put_le32(t.data() + ie_itm::dspl_rows, rows);
  put_le32(t.data() + ie_itm::dspl_cols, cols);
  return t;
}

// A RESOURCE record of a name: slot, type, stated data length and data.
std::string ie_wd_dres(const char* name, uint8_t slot, uint16_t len, const std::string& data) {
  std::string r(kDresSize, ' ');
  auto* p = reinterpret_cast<uint8_t*>(r.data());
  put_le32(p, 0xFFFFFFFFu);
  p[4] = 255;
  put_text(p + kDresName, 30, name);
  p[35] = 255;
  std::memset(p + 36, 0, 6);
  std::memset(p + 44, 0, 13);
  std::memset(p + 60, 0, 5);
  p[kDresSlot] = slot;
  p[kDresType] = 1;
  put_le16(p + kDresLen, len);
  std::memset(p + kDresWords, 0, 16);
  std::memcpy(p + kDresData, data.data(), data.size());
  return r;
}

std::string ie_wd_str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A window widget's fields the dump shows: kind, position and size, the
// name, the resource numbers of its slots, the label and its text flag.
std::string ie_wd_dump(const std::string& w) {
  const auto* p = reinterpret_cast<const uint8_t*>(w.data());
  std::string out = "kind " + std::to_string(get_le32(p + WDGT_KIND)) + " at " +
                    std::to_string(get_le32s(p + wdef::row)) + "," + std::to_string(get_le32s(p + wdef::col)) +
                    " size " + std::to_string(get_le32s(p + wdef::rows)) + "x" +
                    std::to_string(get_le32s(p + wdef::cols)) + " name |" + ie_wd_str(p + WDGT_NAME, 12) + "| res";
  for (int s = 0; s < wdef::kResSlots; ++s) {
    const uint8_t* slot = p + wdef::res + s * wdef::kResSlotSize;
    if (get_le16(slot + wdef::res_number) != 0)
      out += " " + std::to_string(s) + ":" + std::to_string(get_le16(slot + wdef::res_number)) + "/" +
             std::to_string(slot[wdef::res_type]);
  }
  out += " type " + std::to_string(p[wdef::wtype]);
  if (get_le32(p + WDGT_KIND) == 6) out += " label |" + ie_wd_str(p + WDGT_LABEL, 30) + "| text " + char(p[587]);
  return out;
}

class IeWdgt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    ie = ie_open_blk();
    ASSERT_NE(ie, nullptr);
    std::memset(ie->img, 0, kDimgSize);
    std::memcpy(ie->img, ie_wd_img_key().data(), kImgKeyLen);
    put_le32(ie->img + dimg::rows, 6);
    put_le32(ie->img + dimg::cols, 40);
    std::memcpy(ie->ap, "TST", 3);
    std::memcpy(ie->ver, "01", 2);
    ie->wdgt_fi = files.create("IEWD", kMwdgtSize,
                               {{0, 4, kIeWdBin}, {4, 1, kIeWdBin}, {5, 30, kIeWdText}, {35, 1, kIeWdBin},
                                {36, 4, kIeWdBin}, {40, 1, kIeWdBin}, {48, 4, kIeWdBin}, {52, 4, kIeWdBin}});
    ie->itm_fi = files.create("IEIT", kIeItmSize, {{40, 4, kIeWdBin}, {44, 4, kIeWdBin}});
    ie->lwdgt = files.create("IELW", kWdgtSize, {{wdef::row, 4, kIeWdBin}, {wdef::col, 4, kIeWdBin}}, KDB_DUP);
    dres = files.create("IEDR", kDresSize, {{0, 4, kIeWdBin}, {4, 1, kIeWdBin}, {5, 30, kIeWdText},
                                            {35, 1, kIeWdBin}, {64, 1, kIeWdBin}});
  }
  void TearDown() override {
    ie_close_wdgt(ie);
    ie_close_blk(ie);
  }
  void add(ARB* a, const std::vector<uint8_t>& r) { MemFiles::add(a, std::string(r.begin(), r.end())); }
  FmDataDir data;
  MemFiles files;
  IeBlk* ie = nullptr;
  ARB* dres = nullptr;
};

// One resource: the slot past the widget's eleven and the record stating
// more data than it holds are left out; the same resource named by a
// second widget keeps its number; the window manager's type-2 look-ups
// answer the resolved head and data while the editor is the last one,
// and nothing once it is not.
TEST_F(IeWdgt, ResourcesResolvedOnceAndLookedUpByNumber) {
  MemFiles::add(dres, ie_wd_dres("LOGO", 0, 5, "hello"));
  MemFiles::add(dres, ie_wd_dres("LOGO", 2, 3, "abc"));
  MemFiles::add(dres, ie_wd_dres("LOGO", 3, 0xFFFF, "x"));  // states more than the record holds
  MemFiles::add(dres, ie_wd_dres("LOGO", 12, 3, "big"));    // no such slot
  MemFiles::add(dres, ie_wd_dres("OTHER", 0, 2, "zz"));
  const auto name = reinterpret_cast<const uint8_t*>("LOGO                          ");
  std::vector<uint8_t> w1(kWdgtSize), w2(kWdgtSize);
  ie_res_from_dres(ie, dres, w1.data(), name, "TST", "01");
  ie_res_from_dres(ie, dres, w2.data(), name, "TST", "01");
  EXPECT_EQ(ie->cres_count, 2u);
  for (const auto* w : {&w1, &w2}) {
    const std::string d = ie_wd_dump(std::string(w->begin(), w->end()));
    EXPECT_NE(d.find("res 0:1/2 2:2/2 type"), std::string::npos) << d;
  }
  // The window manager's look-up of the widget's reference.
  ie_on_res(ie_res_info, ie_res_get);
  wm_on_resources(pi_wm_res_fns());
  WmResId ref = wm_res_id_at(w1.data() + wdef::res + 2 * wdef::kResSlotSize);
  EXPECT_EQ(ref.handle, ie->handle);
  EXPECT_EQ(ref.type, kWmResEdited);
  uint8_t head[kWmResInfoSize] = {};
  EXPECT_EQ(wm_get_res_info(&ref, head), 0);  // not the last editor yet
  ie_set_last(ie->handle);
  ASSERT_EQ(wm_get_res_info(&ref, head), 1);
  EXPECT_EQ(get_le16(head + RES_NO), 2);
  EXPECT_EQ(get_le16(head + RES_SLOT), 2);
  EXPECT_EQ(get_le32(head + RES_DLEN), 4u);
  EXPECT_EQ(get_le32(head + kWmResInfoLen), 4u);
  EXPECT_EQ(ie_wd_str(head + RES_NAME, 4) + ie_wd_str(head + RES_AP, 5), "LOGOTST01");
  uint8_t data[16] = {};
  EXPECT_EQ(wm_get_res(&ref, data, sizeof data), 1);
  EXPECT_EQ(ie_wd_str(data, 3), "abc");
  WmResId other = ref;
  other.number = 3;  // resolved by no widget
  EXPECT_EQ(wm_get_res_info(&other, head), 0);
  other = ref;
  other.handle ^= 0x10;  // another editor's
  EXPECT_EQ(wm_get_res_info(&other, head), 0);
  ie_set_last(0);  // the editor ended
  EXPECT_EQ(wm_get_res_info(&ref, head), 0);
  wm_on_resources(nullptr);
  ie_on_res(nullptr, nullptr);
}

// IE_LWDGT of the fixture image: the free widget, one widget per item
// (its own, a label, or a plain field of type 20), then the background
// merged from the frame's widget and the image's.
TEST_F(IeWdgt, WidgetFileOfTheFixtureImage) {
  auto free_w = ie_wd_master(6, 5, 30, "OK BUTTON", 1);
  free_w[mwdgt::res_kind] = 1;  // no resources to resolve
  add(ie->wdgt_fi, free_w);
  auto label = ie_wd_master(5, 4, 12, "TEXT LABEL", 2);
  add(ie->wdgt_fi, label);
  auto base = ie_wd_master(2, 32767, 32767, "FRAME BG", 1);
  put_le32(base.data() + mwdgt::rows, 20);
  add(ie->wdgt_fi, base);
  auto own = ie_wd_master(3, 32767, 32767, "IMAGE BG", 1);
  own[mwdgt::border] = 7;  // the image's own border over the frame's
  add(ie->wdgt_fi, own);
  auto other = ie_wd_master(6, 1, 1, "OTHER IMAGE", 1);
  other[40] = 2;  // another image's
  add(ie->wdgt_fi, other);
  add(ie->itm_fi, ie_wd_item(3, 12, "TST", "ORD-NO", 0, 1, 6));
  add(ie->itm_fi, ie_wd_item(4, 12, "0LA", "ORD-TEXT", 2, 2, 20));
  ASSERT_TRUE(ie_populate_wdgt(ie));
  std::vector<std::string> got;
  for (const std::string& w : MemFiles::records(ie->lwdgt, kWdgtSize)) got.push_back(ie_wd_dump(w));
  const std::vector<std::string> want = {
      "kind 6 at 3,12 size 1x6 name |            | res type 20 label |(3,12) TST - ORD-NO           | text 0",
      "kind 6 at 4,12 size 2x20 name |TEXT LABEL  | res type 2 label |(4,12) --- - ORD-TEXT         | text 0",
      "kind 6 at 5,30 size 32767x32767 name |OK BUTTON   | res type 1 label |                              | text  ",
      "kind 2 at 32767,32767 size 20x32767 name |FRAME BG    | res type 1",
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(ie->bg_wdgt[wdef::wtype], 200);
  EXPECT_EQ(ie_wd_str(ie->bg_wdgt + WDGT_NAME, 8), "FRAME BG");
  EXPECT_EQ(ie->bg_wdgt[wdef::border], 7);
  EXPECT_EQ(get_le16(ie->bg_wdgt + wdef::events), 0xFFFF);
  // The label widget: 'Z' and the element's name after it.
  const std::string lw = MemFiles::records(ie->lwdgt, kWdgtSize)[1];
  EXPECT_EQ(lw[wdef::border], 'Z');
  EXPECT_EQ(std::string(lw.c_str() + wdef::label), "ORD-TEXT");
  // Without either background widget there is none.
  ASSERT_TRUE(fm_del_all(ie->wdgt_fi));
  EXPECT_FALSE(ie_populate_wdgt(ie));
  EXPECT_EQ(MemFiles::records(ie->lwdgt, kWdgtSize).size(), 2u);
}

// Whether the client draws an item: only with feature 0x200 and the
// item's own widget not a plain field.
TEST_F(IeWdgt, ItemDrawnByTheClientOnlyWithItsOwnWidget) {
  auto own = ie_wd_master(5, 3, 12, "W", 1);
  add(ie->wdgt_fi, own);
  uint8_t m[kMwdgtSize];
  const auto with = ie_wd_item(3, 12, "TST", "ORD-NO", 0, 1, 6);
  const auto without = ie_wd_item(4, 12, "TST", "ORD-TEXT", 0, 2, 20);
  ASSERT_TRUE(ie_itm_master(ie, with.data(), m));
  EXPECT_FALSE(ie_itm_master(ie, without.data(), m));
  const auto plain = ie_wd_master(5, 3, 12, "P", 20);
  const struct {
    bool feature;
    const uint8_t* master;
    bool drawn;
  } cases[] = {{true, own.data(), true}, {false, own.data(), false}, {true, plain.data(), false}, {true, nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(ie_itm_drawn_by_client(c.feature, c.master), c.drawn);
}

}  // namespace

namespace {

// An application named by a widget's resource or an item's element that
// is not a well-formed id APPL holds opens no file: no resource, no
// element (the item shows 1 by 1).
TEST_F(IeWdgt, UnknownApplicationsOpenNothing) {
  for (const char* ap : {"QQQ", "Q;Q", "../"}) {
    SCOPED_TRACE(ap);
    auto m = ie_wd_master(6, 2, 2, "W", 1);
    std::memcpy(m.data() + mwdgt::res_ap, ap, 3);
    put_text(m.data() + mwdgt::res_name, 30, "LOGO");
    std::vector<uint8_t> w(kWdgtSize);
    ie_get_resources(ie, w.data(), m.data());
    EXPECT_EQ(ie->cres, nullptr);
    EXPECT_TRUE(ut_is_all(w.data() + wdef::res, 0, size_t(wdef::kResSlots) * wdef::kResSlotSize));
    auto itm = ie_wd_item(3, 12, ap, "ORD-NO", 0, 0, 0);
    uint8_t delem[kDelemSize];
    EXPECT_FALSE(ie_get_delem(ie, itm.data(), delem));
  }
}

}  // namespace
