// Default print disposition of a detached process (rt_dflt_disp): the two
// default print blocks of the USER, DBXAP, DATABASE and SYSPARM records
// fill the process's output-control record, field by field.
//
// What holds:
// - A field takes the value of the first record, in the order user,
//   database/application, database, system parameters, whose block gives
//   one; a field none gives keeps its value.
// - Each block is 48 bytes; a field of it "gives no value" when it holds
//   its empty form: a blank character, 255 in a one-byte number, 0 in the
//   u16, ten blanks in a text.
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"

namespace {

enum class Form : uint8_t { Char, Byte, U16, Text10 };

struct PrintField {
  uint8_t at;     // offset in a default print block
  Form form;
  int16_t first;  // place in the output-control record for the first block
  int16_t second; // ... for the second block; -1: not copied
};

// The fields in the order they are taken.
constexpr PrintField kFields[] = {
    {0, Form::Char, 61, -1},     {1, Form::Char, 62, -1},     {2, Form::Char, 319, 628},
    {3, Form::Char, 18, 330},    {4, Form::Byte, 49, 361},    {5, Form::Byte, 60, 372},
    {6, Form::U16, 16, 328},     {8, Form::Text10, 50, 362},  {18, Form::Text10, 29, 341},
    {28, Form::Text10, 19, 331}, {38, Form::Text10, 39, 351},
};

// Where each record carries its first and second block: USER, DBXAP,
// DATABASE, SYSPARM.
constexpr uint16_t kBlock[4][2] = {{268, 316}, {8, 56}, {188, 236}, {104, 152}};

size_t width(Form f) {
  switch (f) {
    case Form::U16: return 2;
    case Form::Text10: return 10;
    default: return 1;
  }
}

bool gives_value(const uint8_t* p, Form f) {
  switch (f) {
    case Form::Char: return p[0] != ' ';
    case Form::Byte: return p[0] != 255;
    case Form::U16: return get_le16(p) != 0;
    case Form::Text10:
      for (size_t i = 0; i < 10; ++i)
        if (p[i] != ' ') return true;
      return false;
  }
  return false;
}

}  // namespace

void rt_dflt_print(uint8_t* out_ctl, const uint8_t* dusr, const uint8_t* ddbxap, const uint8_t* ddb,
                   const uint8_t* dsysparm) {
  const uint8_t* recs[4] = {dusr, ddbxap, ddb, dsysparm};
  for (int block = 0; block < 2; ++block) {
    for (const PrintField& f : kFields) {
      int16_t to = block == 0 ? f.first : f.second;
      if (to < 0) continue;
      for (int r = 0; r < 4; ++r) {
        if (recs[r] == nullptr) continue;
        const uint8_t* from = recs[r] + kBlock[r][block] + f.at;
        if (!gives_value(from, f.form)) continue;
        std::memcpy(out_ctl + to, from, width(f.form));
        break;
      }
    }
  }
}

int rt_dflt_disp(PCB* pcb, const uint8_t* area9) {
  if (pcb == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "NULL pcb pointer");
    return 0;
  }
  if (area9 == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "NULL database ID pointer");
    return 0;
  }
  uint8_t* out_ctl = pi_out_ctl(pcb);
  if (out_ctl == nullptr) return 1;  // no output-control record to default
  char db[4] = {};
  std::memcpy(db, area9, 3);
  rt_dflt_print(out_ctl, pi_pcb_dusr(pcb), pi_pcb_ddbxap(pcb, db), pi_get_ddb(db), pi_get_dsysparm());
  return 1;
}
