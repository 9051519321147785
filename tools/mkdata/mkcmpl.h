// The compile run of kivo-mkdata: the files and work fields that filedef
// and element lines design (as RECORD, FIELD and DOMAIN records) are
// compiled through DD_CMPL, and what the lines stated of the compiled
// records is checked against what the compile gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A value a line states of a record the compile writes: `bytes` at `off`
// of the FILE record (a filedef line) or the ELEMENT record (an element
// line); `word` names it in the refusal.
struct MkStated {
  size_t off;
  std::vector<uint8_t> bytes;
  std::string word;
};

// One designed file or element, by the line that designed it.
struct MkDesign {
  int line = 0;
  std::string ap, ver;
  bool is_file = false;       // a filedef line
  std::string file;           // 8 characters: the file designed, or the element's file (blank: a work field)
  std::string name;           // 22 characters: the element's name (a filedef line: empty)
  uint32_t number = 0;        // the stated number, 0 when none
  uint32_t number2 = 0;       // a filedef line's stated second number, 0 when none
  std::vector<uint8_t> field; // a work field's FIELD record, written in the compile run
  std::vector<MkStated> checks;
  std::vector<uint8_t> stamp;        // the compile line's stamp (8 bytes), empty when it states none
  std::vector<uint8_t> struct_date;  // a filedef line's structure date (8 bytes), empty when none
};

// Compiles every designed file (each once, in the order of the lines) and
// the work fields of each application version in progress mode: stated
// file numbers and second numbers are marked taken in BITMAP before; work fields with a
// stated number are written and compiled one at a time in ascending order
// with the lower numbers of their group held, the others after them.
// Fails on a message of severity 2 or more (each reported at the line
// that designed its file or field, with its text), then checks the
// stated values. The stamps the compile wrote (compile stamps, structure
// dates) are then pinned to the stamp the compile line states, else to
// the day of the run and a time of day made from `seed` (the
// description's digest), so that loading a description gives the same
// records all day. A filedef line's structure date then replaces the one
// the compile gave, unless the compiler fixes the file's date: that one
// must equal it. The errors go to `errors` as (line,
// text); true without.
// Makes the FIELD record and its DOMAIN record of a filler field: `name`,
// `len` bytes of alpha in file `file` (8 characters) at sequence `seq` of
// application `ap` version `ver`. False when it cannot be made.
using MkFillerMaker = std::function<bool(const std::string& ap, const std::string& ver, const std::string& file,
                                         const std::string& name, uint32_t seq, uint32_t len,
                                         std::vector<uint8_t>* field, std::vector<uint8_t>* domain)>;

// A file whose compile leaves a field short of the offset its line states,
// or a record shorter than its stated rlen, gets a filler field there (one
// a gap, named after the file and the filler's offset) and is compiled
// again, so that the compile gives the stated layout.
bool mk_compile(const std::vector<MkDesign>& designs, uint32_t seed, const MkFillerMaker& make_filler,
                std::vector<std::pair<int, std::string>>* errors);

// The structure date (day, hundredths: 8 bytes into `date`) the compile
// gave file `file8` (8 characters) of application `ap` version `ver`; false
// when it has no FILE record there.
bool mk_struct_date(const std::string& ap, const std::string& ver, const std::string& file8, uint8_t* date);
