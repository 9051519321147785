// Golden bytes of the compiled module's layouts: the header filled from a
// fixture PROCESS record, and one record of each sub-file written through
// the layout's names into its sub-file. The expected bytes are built from
// the documented offsets (docs/formats/em-module.md), never from the
// layout header's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "pc_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// The header

// A PROCESS record (440 bytes) with every byte the header copies set.
std::vector<uint8_t> fixture_dproc(uint8_t type) {
  // Starts from blanks, not zeros, so a header field copied from a wrong offset tends to show a
  // 0x20 or a neighbour's value where golden_header has its own. The values below differ from
  // field to field, so that two swapped fields fail the comparison too.
  std::vector<uint8_t> d(440, ' ');
  uint8_t* p = d.data();
  p[0] = type;
  put_text(p + 1, 30, "ORDERS");
  p[31] = '1';
  p[36] = 4;
  p[38] = 'X';
  put_text(p + 39, 30, "Order listing");
  p[69] = 'Q';
  p[71] = 120;
  // Four distinct numbers lie side by side at 72 to 87 and are expected unchanged at 64 to 79 of
  // the header. A swap of two of them would show.
  put_le32(p + 72, 45000);
  put_le32(p + 76, 1234567);
  put_le32(p + 80, 45001);
  put_le32(p + 84, 7654321);
  p[89] = 'Z';
  // Four numbers as text, four characters wide. golden_header expects them in binary at 84, 88, 92
  // and 96: "0003" gives 3, the blank group gives 0xFFFFFFFF, "0120" gives 120 and "9999" gives
  // 9999. The blank group is there to show that blank is kept apart from zero.
  std::memcpy(p + 90, "0003    01209999", 16);
  // Three switch digits and a letter. The digits become the numbers 1, 0 and 1 at 100 to 102 of
  // the header, while 'P' is carried over as a character at 103.
  std::memcpy(p + 106, "101P", 4);
  std::memcpy(p + 111, "TSTORDERS  ", 11);
  // These three single bytes lie apart in the record, 212 being between the two 33-byte texts, but
  // the header keeps them together: "abc" at 1322.
  p[177] = 'a';
  p[178] = 'b';
  p[212] = 'c';
  put_text(p + 179, 33, "TSTNEXT PROCESS");
  put_text(p + 213, 33, "TSTORDER PRINT");
  put_text(p + 246, 60, "Orders by customer");
  put_le16(p + 306, 777);
  put_text(p + 308, 60, "Heading of the orders report");
  // Eight characters followed by two switch digits. The header takes the letters as they are at
  // 1514 and the digits as the numbers 1 and 0 at 1522 and 1523.
  std::memcpy(p + 368, "ABCDEFGH10", 10);
  put_le16(p + 378, 4242);
  std::memcpy(p + 380, "10HW", 4);
  return d;
}

// The header the documented table gives for fixture_dproc.
std::string golden_header(uint8_t type) {
  // Zero is the expected value of any header byte not set below. As the tests compare the whole
  // 1808 bytes, a stray write by pc_fill_hdr fails just as a missing field does.
  std::string out(1808, '\0');
  auto* e = reinterpret_cast<uint8_t*>(out.data());
  e[0] = 0xF5;
  // This text is nowhere in the PROCESS record, so pc_fill_hdr has to take it from the session
  // state in pc.
  std::memcpy(e + 8, "TST01", 5);
  e[13] = type;
  put_text(e + 14, 30, "ORDERS");
  e[59] = 'Q';
  e[60] = 120;
  put_le32(e + 64, 45000);
  put_le32(e + 68, 1234567);
  put_le32(e + 72, 45001);
  put_le32(e + 76, 7654321);
  e[80] = 'Z';
  e[81] = 4;
  put_le32(e + 84, 3);
  // The blank group of the record's text numbers: four bytes of 0xFF, not zero.
  put_le32(e + 88, 0xFFFFFFFF);
  put_le32(e + 92, 120);
  put_le32(e + 96, 9999);
  e[100] = 1;
  e[101] = 0;
  e[102] = 1;
  e[103] = 'P';
  std::memcpy(e + 108, "TSTORDERS  ", 11);
  // Blanks, not zeros, are expected here: the 33 bytes at 119 to 151 directly follow the 11 bytes
  // of text at 108.
  std::memset(e + 119, ' ', 33);
  e[1294] = 'X';
  std::memcpy(e + 1322, "abc", 3);
  put_text(e + 1325, 33, "TSTNEXT PROCESS");
  put_text(e + 1358, 33, "TSTORDER PRINT");
  put_text(e + 1391, 60, "Orders by customer");
  put_le16(e + 1452, 777);
  // The source of this text depends on the process type: types 3 and 9 take the heading at 308 of
  // the record, the others the description at 39. The fixture gives the two different words so
  // that a wrong choice shows.
  if (type == 3 || type == 9) put_text(e + 1454, 60, "Heading of the orders report");
  else put_text(e + 1454, 60, "Order listing");
  std::memcpy(e + 1514, "ABCDEFGH", 8);
  e[1522] = 1;
  e[1523] = 0;
  put_le16(e + 1524, 4242);
  e[1526] = 1;
  e[1527] = 0;
  e[1528] = 'H';
  e[1529] = 1;
  e[1530] = 'W';
  return out;
}

class EmHeader : public PcSession {};

TEST_F(EmHeader, FilledFromTheProcessRecord) {
  for (uint8_t type : {uint8_t(PT_OUTPUT), uint8_t(PT_MENU)}) {
    std::vector<uint8_t> d = fixture_dproc(type);
    // Clears what the previous type left, because golden_header expects zeros wherever the fill
    // writes nothing.
    std::memset(pc.em, 0, sizeof pc.em);
    pc_fill_hdr(&pc, d.data());
    EXPECT_EQ(bytes(pc.em, 1808), golden_header(type)) << "type " << int(type);
  }
}

TEST_F(EmHeader, DefaultModeKeepsOnlyTheModesOfAProcess) {
  std::vector<uint8_t> d = fixture_dproc(PT_MENU);
  // Each pair is the byte in the record and the byte wanted in the header. 2, 5 and blank pass
  // through; 1 and 6 turn into blank. The character '2' is byte 50, not the number 2, so it turns
  // into blank as well. The first pair is written out as std::pair because the element type of the
  // list is deduced from it.
  for (auto [mode, want] : {std::pair{2, 2}, {5, 5}, {' ', ' '}, {1, ' '}, {6, ' '}, {'2', ' '}}) {
    d[36] = uint8_t(mode);
    pc_fill_hdr(&pc, d.data());
    EXPECT_EQ(pc.em[81], want) << mode;
  }
}

TEST_F(EmHeader, PrepAndFillTogetherGiveTheLanguagesAndCounters) {
  // The language of the pcb and the three in the design record all differ, so the header shows
  // which source filled which slot. Both must be in place before pc_prep runs.
  design("file PARAM TST 01\nrec 35=ENG 169=DEU 175=ITA\n");
  std::memcpy(pcb.lang, "FRA", 3);
  name(PT_OUTPUT);
  ASSERT_EQ(pc_prep(&pc), 1);
  std::vector<uint8_t> d = fixture_dproc(PT_OUTPUT);
  // The header is not cleared between pc_prep and this call. The comparison below therefore also
  // requires that the fill leaves alone the languages and the counter pc_prep has put there.
  pc_fill_hdr(&pc, d.data());
  std::string want = golden_header(PT_OUTPUT);
  // Three-byte codes in a row: FRA from the pcb at 44, then ENG from record offset 35 at 47 and
  // DEU from 169 at 50. ITA, from 175, stands apart at 56, and the bytes between stay zero.
  std::memcpy(want.data() + 44, "FRAENGDEU", 9);
  std::memcpy(want.data() + 56, "ITA", 3);
  put_le16(reinterpret_cast<uint8_t*>(want.data()) + 1296, 65535);
  // The sub-file handles are the session's; compare the rest.
  std::string got = bytes(pc.em, 1808);
  // At 1564 lie 22 handles of 4 bytes, 88 bytes in all, the same slots HeaderSlotsAndFormat checks
  // by name. The other five offsets are single 4-byte fields. They are zeroed in the result
  // because the golden header has zeros there.
  for (int off : {1564, 1704, 1708, 1720, 1752, 1756})
    for (int i = 0; i < (off == 1564 ? 88 : 4); ++i) got[size_t(off + i)] = 0;
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// Sub-file records

struct Field {
  int named;  // the layout header's offset
  int lit;    // the documented offset
  int width;  // 1, 2, 4: numbers; other: bytes
};
// One record layout stated twice: size and the lit offsets are the documented numbers, named_size
// and the named offsets come from the layout header. The tests compare the two, so a deliberate
// layout change has to be made on both sides.
struct RecCase {
  const char* name;
  PcSub sub;
  int size;
  int named_size;
  std::vector<Field> fields;
};

// Field k's value: a number or bytes that differ from field to field.
void put_field(uint8_t* rec, int off, int width, int k) {
  // With k = 0, width 2 stores 0x1101 and width 4 stores 0x01020304, whose bytes all differ, so a
  // shift by a single byte is visible. Any other width gets a run of letters starting at the k-th:
  // k = 1 and width 3 give "bcd".
  switch (width) {
    case 1: rec[off] = uint8_t(0x40 + k); break;
    case 2: put_le16(rec + off, uint16_t(0x1100 * (k + 1) + 1)); break;
    case 4: put_le32(rec + off, 0x01000000u * uint32_t(k + 1) + 0x20304); break;
    default:
      for (int i = 0; i < width; ++i) rec[off + i] = uint8_t('a' + (k + i) % 26);
  }
}

// Built once and shared by both users. A row gives name, sub-file, documented size, named size and
// fields. Arrays are pinned by some of their entries, as CAP_DSGN_H at 20 and, 56 bytes on, at 76.
// CFLD has two rows because a work field and a file field are checked with different fields in the
// same 92 bytes. RES has data behind its header, so 10 sample bytes are added to both sizes.
const std::vector<RecCase>& rec_cases() {
  static const std::vector<RecCase> cases = {
      {"DLF", PCS_DLF, 24, kDlfSize,
       {{DLF_TYPE, 0, 1}, {DLF_AP, 1, 3}, {DLF_ANO, 4, 4}, {DLF_OFF, 8, 4}, {DLF_LEN, 12, 4}, {DLF_NO, 16, 4},
        {DLF_KIND, 20, 1}, {DLF_OWNER, 21, 1}, {DLF_SHR, 22, 1}, {DLF_NSHR, 23, 1}}},
      {"CAP", PCS_CAP, 132, kCapSize,
       {{CAP_AP, 0, 3}, {CAP_VER, 3, 2}, {CAP_STAMP, 8, 4}, {CAP_STAMP + 4, 12, 4}, {CAP_ZERO, 16, 2},
        {CAP_DSGN_H, 20, 4}, {CAP_DSGN_H + 56, 76, 4}, {CAP_HIGH, 80, 4}, {CAP_HIGH + 48, 128, 4}}},
      {"CFI", PCS_CFI, 164, kCfiSize,
       {{CFI_AP, 4, 3}, {CFI_NAME, 9, 8}, {CFI_NO, 76, 2}, {CFI_STAMP, 88, 8}, {CFI_REC_AREA, 96, 4},
        {CFI_HDL_AREA, 100, 4}, {CFI_DLU, 104, 2}, {CFI_SHR_CAT, 106, 1}, {CFI_SHR_CODES, 107, 3},
        {CFI_HDL_DLN, 112, 4}, {CFI_REC_DLN, 116, 4}, {CFI_ONE, 120, 4}, {CFI_OFF_172, 124, 2},
        {CFI_OFF_176, 128, 2}, {CFI_SW_301, 162, 1}}},
      {"CFLD work field", PCS_CFLD, 92, kCfldSize,
       {{CFLD_AP, 0, 3}, {CFLD_NAME, 3, 22}, {CFLD_OCC, 26, 2}, {CFLD_STAMP, 28, 8}, {CFLD_AREA, 36, 4},
        {CFLD_INIT, 40, 2}, {CFLD_OFF, 42, 2}, {CFLD_NULL, 44, 2}}},
      {"CFLD file field", PCS_CFLD, 92, kCfldSize,
       {{CFLD_AP, 0, 3}, {CFLD_NAME, 3, 22}, {CFLD_OCC, 26, 2}, {CFLD_STAMP, 28, 8}, {CFLD_AREA, 36, 4},
        {CFLD_OFF, 42, 2}, {CFLD_EL94, 46, 1}, {CFLD_LABEL, 47, 30}}},
      {"CELEM", PCS_CELEM, 604, kCelemSize,
       {{CELEM_DELEM + 5, 5, 22}, {CELEM_DLN, 592, 4}, {CELEM_NULL, 596, 2}, {CELEM_NULL + 2, 598, 2},
        {CELEM_KIND, 600, 1}, {CELEM_AP, 601, 3}}},
      {"CTOK", PCS_CTOK, 28, kCtokSize, {{CTOK_AP, 0, 3}, {CTOK_FLAG, 3, 1}, {CTOK_NAME, 4, 22}, {CTOK_GROUP, 26, 2}}},
      {"SCAN", PCS_SCAN, 12, kScanSize, {{SCAN_CFI, 0, 2}, {SCAN_EL94, 2, 1}, {SCAN_EL64, 4, 4}, {SCAN_KEY, 8, 1}}},
      {"SUM", PCS_SUM, 24, kSumSize,
       {{SUM_NO, 0, 2}, {SUM_DLN, 4, 4}, {SUM_OCC, 8, 2}, {SUM_ACC, 10, 1}, {SUM_AP, 11, 3}, {SUM_AREA, 16, 4},
        {SUM_OFF, 20, 4}}},
      {"PCF key", PCS_PCF_KEY, 8, kPcfKeySize, {{PCFK_KEY, 0, 2}, {PCFK_FLD, 2, 2}}},
      {"CLIB", PCS_CLIB, 48, kClibSize, {{CLIB_AP, 0, 3}, {CLIB_NAME, 3, 30}, {CLIB_NO, 36, 4}, {CLIB_STAMP, 40, 8}}},
      {"CFRM", PCS_CFRM, 152, kCfrmSize,
       {{CFRM_TYPE, 0, 1},       {CFRM_NO, 4, 4},          {CFRM_SEQ, 8, 4},          {CFRM_IMG_MODE, 12, 1},
        {CFRM_DISPLAY, 13, 1},   {CFRM_POS, 20, 16},       {CFRM_EXTENT, 36, 8},      {CFRM_SIZING, 44, 1},
        {CFRM_SW_85, 45, 3},     {CFRM_WDGT_ADDR, 52, 4},  {CFRM_F88, 60, 1},         {CFRM_BYPASS, 61, 1},
        {CFRM_NEXT, 64, 4},      {CFRM_SW_90, 68, 5},      {CFRM_F95, 73, 2},         {CFRM_SW_97, 75, 2},
        {CFRM_STD, 77, 1},       {CFRM_F100, 78, 1},       {CFRM_SW_101, 79, 2},      {CFRM_BRK_AP, 81, 3},
        {CFRM_BRK_NAME, 84, 22}, {CFRM_BRK_OCC, 106, 2},   {CFRM_IMG_FIRST, 108, 2},  {CFRM_IMG_LAST, 110, 2},
        {CFRM_CHLD_FIRST, 112, 2}, {CFRM_CHLD_LAST, 114, 2}, {CFRM_EP, 116, 20},      {CFRM_TEXT, 136, 4},
        {CFRM_TEXT_LEN, 140, 2}, {CFRM_SW_131, 142, 1},    {CFRM_F132, 144, 4},       {CFRM_WDGT, 148, 2}}},
      {"CIMG", PCS_CIMG, 236, kCimgSize,
       {{CIMG_FRM_SEQ, 0, 4},     {CIMG_NO, 4, 1},          {CIMG_POS, 12, 16},        {CIMG_TEXT_DIM, 28, 8},
        {CIMG_SW_67, 36, 4},      {CIMG_WDGT_ADDR, 44, 4},  {CIMG_I70, 52, 1},         {CIMG_SPACING, 56, 8},
        {CIMG_I96, 64, 6},        {CIMG_I104, 72, 80},      {CIMG_SEQ, 152, 4},        {CIMG_TEXT, 156, 4},
        {CIMG_ITM_FIRST, 160, 2}, {CIMG_ITM_LAST, 162, 2},  {CIMG_DEPTH, 164, 1},      {CIMG_EP, 168, 24},
        {CIMG_EP_TOTALS, 192, 4}, {CIMG_ATTACHED, 196, 12}, {CIMG_TOTALS, 208, 1},     {CIMG_ACC, 209, 1},
        {CIMG_I71, 210, 1},       {CIMG_SW_102, 211, 1},    {CIMG_SCAN_FLDS, 212, 4},  {CIMG_CHLD_CNT, 220, 1},
        {CIMG_CHLD_TBL, 224, 4},  {CIMG_WDGT, 228, 2},      {CIMG_SW_103, 232, 1}}},
      // The total-items fields sit at 212 and 216, behind the whole
      // 200-byte conversion block.
      {"CITM", PCS_CITM, 412, kCitmSize,
       {{CITM_IMG_SEQ, 0, 4},    {CITM_ROW, 4, 4},        {CITM_COL, 8, 4},         {CITM_CNV, 12, 200},
        {CITM_TOT_DLN, 212, 4},  {CITM_TOT_OCC, 216, 2},  {CITM_I201, 220, 1},      {CITM_WDGT_ADDR, 224, 4},
        {CITM_LKP_DONE, 228, 1}, {CITM_LAST_POS, 232, 8}, {CITM_ATTR, 240, 4},      {CITM_ATTR_MSK, 244, 4},
        {CITM_I94, 248, 1},      {CITM_NO, 250, 2},       {CITM_DEPTH, 252, 1},     {CITM_SW_57, 253, 2},
        {CITM_KIND, 255, 1},     {CITM_SW_60, 256, 1},    {CITM_FLD_AP, 257, 3},    {CITM_FLD_NAME, 260, 22},
        {CITM_OCC, 282, 2},      {CITM_SAVE_DLN, 284, 4}, {CITM_AREA, 288, 4},      {CITM_FLD_OFF, 292, 4},
        {CITM_PCF_FLD, 296, 2},  {CITM_EP, 300, 4},       {CITM_EL580, 304, 2},     {CITM_DLU, 306, 2},
        {CITM_LKP_DLN, 308, 4},  {CITM_LKP_LAST, 312, 1}, {CITM_I59, 313, 1},       {CITM_LKP_FILE, 314, 2},
        {CITM_I202, 316, 3},     {CITM_SECR, 320, 12},    {CITM_TEXTS, 332, 60},    {CITM_SCAN_KEY, 392, 1},
        {CITM_WDGT, 396, 2},     {CITM_FILE, 400, 8},     {CITM_111, 408, 3}}},
      {"CDLU", PCS_CDLU, 24, kCdluSize,
       {{CDLU_NO, 0, 2}, {CDLU_HDL_DLN, 4, 4}, {CDLU_KEY, 8, 2}, {CDLU_PARTIAL, 10, 1}, {CDLU_REC_DLN, 12, 4},
        {CDLU_FIRST_ITM, 16, 4}, {CDLU_DEPTH, 20, 1}, {CDLU_FAIL, 22, 1}}},
      {"TDLU", PCS_TDLU, 636, kTdluSize,
       {{TDLU_NO, 0, 2}, {TDLU_CFI, 4, 4}, {TDLU_CELEM, 8, 604}, {TDLU_SW, 612, 3}, {TDLU_SEGS, 616, 2},
        {TDLU_FIRST_ITM, 620, 4}, {TDLU_LAST_ITM, 624, 4}, {TDLU_DEPTH, 628, 1}, {TDLU_FAIL, 629, 1},
        {TDLU_KEY_LEN, 632, 4}}},
      {"CCHLD", PCS_CCHLD, 184, kCchldSize,
       {{CCHLD_SEQ, 0, 4},        {CCHLD_FRM_SEQ, 4, 4},    {CCHLD_NO, 8, 4},          {CCHLD_IMG_SEQ, 12, 4},
        {CCHLD_SLOT, 16, 1},      {CCHLD_AP, 20, 3},        {CCHLD_VER, 23, 2},        {CCHLD_TYPE, 25, 1},
        {CCHLD_NAME, 26, 30},     {CCHLD_KIND, 56, 1},      {CCHLD_AUTO, 57, 1},       {CCHLD_CHAIN, 58, 1},
        {CCHLD_CANCEL, 59, 1},    {CCHLD_SUBMIT, 60, 1},    {CCHLD_SW_87, 61, 1},      {CCHLD_SURFACE, 62, 4},
        {CCHLD_C113, 84, 1},      {CCHLD_KEY, 85, 1},       {CCHLD_QRY, 86, 33},       {CCHLD_QRY_SW, 119, 1},
        {CCHLD_QRY_149, 120, 1},  {CCHLD_CNS_CNT, 124, 4},  {CCHLD_RANGES, 128, 4},    {CCHLD_ARGS, 132, 4},
        {CCHLD_CNS_LEN, 136, 4},  {CCHLD_COVERED, 144, 1},  {CCHLD_FI_AP, 145, 3},     {CCHLD_FI_AREA, 148, 4},
        {CCHLD_DEPTH, 168, 1},    {CCHLD_CASCADE, 169, 1},  {CCHLD_DEL_CASCADE, 170, 1}, {CCHLD_EP, 172, 8},
        {CCHLD_WDGT, 180, 2}}},
      {"CCHR", PCS_CCHR, 40, kCchrSize,
       {{CCHR_IMG_SEQ, 0, 4}, {CCHR_POS, 4, 16}, {CCHR_ATTR, 20, 4}, {CCHR_COLOUR, 24, 1}, {CCHR_OWNER, 28, 4},
        {CCHR_OWNER + 4, 32, 4}, {CCHR_B36, 36, 1}}},
      {"WDGT", PCS_WDGT, 724, kWdgtSize,
       {{WDGT_IMG_SEQ, 0, 2}, {WDGT_POS, 4, 16}, {WDGT_RES, 20, 4}, {WDGT_RES + 4, 24, 2}, {WDGT_RES + 6, 26, 1},
        {WDGT_RES + 80, 100, 4}, {WDGT_KIND, 108, 4}, {WDGT_ATTR, 116, 259}, {WDGT_LABEL, 375, 60},
        {WDGT_LABEL + 60, 435, 165}, {WDGT_DRAG, 600, 36}, {WDGT_NAME, 652, 30}, {WDGT_DUP, 684, 4},
        {WDGT_NO, 688, 2}, {WDGT_RES_KIND, 690, 1}, {WDGT_RES_NAME, 691, 30}, {WDGT_RES_AP, 721, 3}}},
      {"RES", PCS_RES, 77, kResHdrSize + 10,
       {{RES_NO, 0, 2}, {RES_SLOT, 2, 2}, {RES_W4, 4, 4}, {RES_W8, 8, 4}, {RES_W12, 12, 4}, {RES_W16, 16, 4},
        {RES_TYPE, 20, 1}, {RES_DLEN, 24, 4}, {RES_NAME, 32, 30}, {RES_AP, 62, 3}, {RES_VER, 65, 2},
        {RES_DATA, 67, 10}}},
      {"TOC", PCS_TOC, 16, kTocSize, {{TOC_EP, 0, 1}, {TOC_NO, 2, 2}, {TOC_OWNER, 4, 2}, {TOC_FIRST, 8, 4}, {TOC_LAST, 12, 4}}},
      {"TRAP", PCS_TRAP, 12, kTrapSize, {{TRAP_ADDR, 0, 4}, {TRAP_SEQ, 4, 4}, {TRAP_EP, 8, 2}, {TRAP_TOC, 10, 2}}},
  };
  return cases;
}

// Checks the table itself, without a session: both sizes agree and no byte belongs to two fields.
// Bytes that belong to no field are accepted, such as 5 to 7 of CAP, between the version and the
// stamp.
TEST(EmLayout, DocumentedFieldsDoNotOverlap) {
  for (const RecCase& c : rec_cases()) {
    EXPECT_EQ(c.named_size, c.size) << c.name;
    // Holds, for each byte of the record, the index of the field that claimed it; -1 means still
    // free.
    std::vector<int> owner(size_t(c.size), -1);
    for (size_t k = 0; k < c.fields.size(); ++k) {
      const Field& f = c.fields[k];
      // Has to be an ASSERT: the loop below indexes owner with these offsets and would run past
      // its end if a field reached beyond the record.
      ASSERT_LE(f.lit + f.width, c.size) << c.name << " field at " << f.lit;
      for (int i = f.lit; i < f.lit + f.width; ++i) {
        EXPECT_EQ(owner[size_t(i)], -1) << c.name << ": byte " << i << " in two fields";
        owner[size_t(i)] = int(k);
      }
    }
  }
}

class EmRecords : public PcSession {};

TEST_F(EmRecords, OneRecordOfEachSubFileThroughTheLayoutNames) {
  name(PT_OUTPUT);
  ASSERT_EQ(pc_prep(&pc), 1);
  for (const RecCase& c : rec_cases()) {
    // Both buffers start as zeros, so gaps between fields compare equal and a difference can only
    // come from a named offset that is not the documented one.
    std::vector<uint8_t> rec(size_t(c.size), 0), golden(size_t(c.size), 0);
    for (size_t k = 0; k < c.fields.size(); ++k) {
      put_field(rec.data(), c.fields[k].named, c.fields[k].width, int(k));
      put_field(golden.data(), c.fields[k].lit, c.fields[k].width, int(k));
    }
    // Stops before anything is stored, so a failure further down concerns the writing or reading
    // of the sub-file and not the offsets.
    ASSERT_EQ(bytes(rec.data(), rec.size()), bytes(golden.data(), golden.size())) << c.name;
    // Stored and read back as the sub-file keeps it.
    ARB* a = pc.sub[c.sub];
    ASSERT_NE(a, nullptr) << c.name;
    // The record is read back as number 1, so the sub-file has to be empty before the write. The
    // second CFLD row needs this in any case, as the first one has just stored its record in the
    // same sub-file.
    if (rec_at(a, 1) != nullptr) {
      ASSERT_EQ(fm_del_all(a), 1) << c.name;
    }
    a->arb_rec = rec.data();
    // The length differs from row to row, so it is set before each write. The largest record of
    // the table, WDGT with 724 bytes, fits well within 16 bits.
    a->arb_rlen = a->arb_cur_len = uint16_t(c.size);
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << c.name << " status " << a->arb_stat;
    uint8_t* back = rec_at(a, 1);
    ASSERT_NE(back, nullptr) << c.name;
    // Compared with golden rather than rec, so what is stored is held against the documented
    // offsets and not against the layout names.
    EXPECT_EQ(bytes(back, golden.size()), bytes(golden.data(), golden.size())) << c.name;
  }
}

TEST(EmLayout, HeaderSlotsAndFormat) {
  EXPECT_EQ(kEmFormat, 0xF5);
  EXPECT_EQ(kEmBlkSize, 1808);
  // The sub-file handles in their stored order.
  const std::pair<EmSub, int> slots[] = {
      {EMS_CAP, 1564},   {EMS_CFI, 1568},  {EMS_CFLD, 1572},  {EMS_CELEM, 1576}, {EMS_INST, 1580},
      {EMS_CIMG, 1584},  {EMS_CFRM, 1588}, {EMS_CCHR, 1592},  {EMS_CCHLD, 1596}, {EMS_CITM, 1600},
      {EMS_CTOK, 1604},  {EMS_WDGT, 1608}, {EMS_RES, 1612},   {EMS_CLIB, 1616},  {EMS_RECURSE, 1620},
      {EMS_LOC, 1624},   {EMS_CNST, 1628}, {EMS_KDB, 1632},   {EMS_SDB, 1636},   {EMS_CDLU, 1640},
      {EMS_QSLCT, 1644}, {EMS_QSORT, 1648}};
  // The handles are 4 bytes apart, from 1564 for EMS_CAP to 1648 for EMS_QSORT. Each is looked up
  // by its enumerator, so the order of the enumerators does not matter here, only the offset
  // returned.
  for (auto [s, off] : slots) EXPECT_EQ(em_handle_off(s), off) << s;
  // Entry numbers start at 1 and take 4 bytes each: ten entries further on, number 11 lies 40
  // bytes higher, at 1696. Checking both ends fixes the start and the step.
  EXPECT_EQ(em_ep_off(1), 1656);
  EXPECT_EQ(em_ep_off(11), 1696);
}

}  // namespace
