// Restructure tests over a dictionary compile (dd_fixture.h): STRUCT files
// taken from a compile, design records edited as the design tools do, the
// structure compare run one level deeper.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/db.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/structure.h"

using Rec = std::vector<uint8_t>;

class DbCompare : public DdCompile {
 protected:
  void SetUp() override {
    DdCompile::SetUp();
    load(design_text());
  }
  virtual const char* design_text() const = 0;

  // A memory file of fixed-length records without keys.
  ARB* plain_file(const char* name, uint16_t len) {
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, len, 0, nullptr, 0);
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    // Memory files outlive their handles: each name once.
    static int serial = 0;
    const std::string unique = (std::string(name) + std::to_string(serial++)).substr(0, 8);
    std::memcpy(f.fdb_path.path_nam, pad(unique, 8).data(), 8);
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    f.fdb_acc = f.fdb_shr = 15;
    EXPECT_TRUE(fm_create(&f, 0)) << f.fdb_stat;
    return f.fdb_arb;
  }
  static void put(ARB* a, Rec r) { ASSERT_TRUE(dd_write(a, r.data(), uint16_t(r.size()))) << a->arb_stat; }

  // DD_CMPL of `file` with the messages of an earlier compile cleared.
  uint32_t recompile(const char* file) {
    clear_messages();
    return compile(file);
  }
  // The STRUCT file of `file` as the file manager writes it from the
  // dictionary: header, FILE, INITIAL and ELEMENT records, each zero-filled;
  // the file aged first.
  ARB* struct_of(const char* file) {
    age(file);
    std::vector<Rec> inits;
    for (auto& r : init_recs(file)) inits.push_back(r);
    std::vector<Rec> elems;
    for (auto& r : records(INIT_DELEM_FDB, kDelemSize))
      if (std::memcmp(r.data() + delem_off::file, pad(file, 8).data(), 8) == 0) elems.push_back(r);
    std::sort(elems.begin(), elems.end(),
              [](const Rec& a, const Rec& b) { return get_le32(a.data() + 64) < get_le32(b.data() + 64); });
    Rec hdr(structfmt::kRecLen, 0);
    put_le32(hdr.data(), uint32_t(inits.size()));
    put_le32(hdr.data() + 4, uint32_t(elems.size()));
    std::vector<Rec> all{hdr, file_rec(file)};
    all.insert(all.end(), inits.begin(), inits.end());
    all.insert(all.end(), elems.begin(), elems.end());
    ARB* s = plain_file((std::string("ST") + file).c_str(), structfmt::kRecLen);
    for (Rec r : all) {
      r.resize(structfmt::kRecLen, 0);
      put(s, r);
    }
    return s;
  }
  static Rec file_rec(const char* name) {
    for (auto& r : records(INIT_DFI_FDB, kDfileSize))
      if (std::memcmp(r.data(), pad(name, 8).data(), 8) == 0) return r;
    return {};
  }
  // Rewrites or deletes a design record of "TST" 01 found by its key 0.
  static void edit(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), uint16_t len, size_t at,
                   const std::string& key, const std::function<void(uint8_t*)>& change, bool drop = false) {
    ARB* a = design(init);
    ASSERT_NE(a, nullptr);
    Rec r(len, ' ');
    std::memcpy(r.data() + at, key.data(), key.size());
    if (drop) {
      ASSERT_TRUE(dd_delete(a, 0, r.data(), len)) << key;
    } else {
      ASSERT_TRUE(dd_read(a, 0, r.data(), len, true)) << key;
      change(r.data());
      ASSERT_TRUE(dd_rewrite(a, r.data(), len));
    }
    FM_CLOSE(a, 0);
  }
  static void drop_field(const char* name) {
    edit(INIT_DFLD_FDB, kDfieldSize, dfield_off::name, pad(name, 22), nullptr, true);
  }
  // Gives the compiled file the structure date of day 1, in its FILE
  // record and in the RECORD record a compile carries it over from: a
  // compile that renews it gives today's.
  static void age(const char* name) {
    auto day1 = [](uint8_t* r) {
      put_le32(r + dfile_struct::date, 1);
      put_le32(r + dfile_struct::date + 4, 1);
    };
    edit(INIT_DFI_FDB, kDfileSize, 0, pad(name, 8), day1);
    edit(INIT_DREC_FDB, kDrecordSize, 0, pad(name, 8), day1);
  }
  // The designer changed the file: its compile stamp all ones.
  static void stale(const char* name) {
    edit(INIT_DFI_FDB, kDfileSize, 0, pad(name, 8),
         [](uint8_t* r) { std::memset(r + dfile_off::compiled, 0xFF, 8); });
  }

  // comp_struct_fi over the dictionary's design files and `strct`; the
  // change records go to *mods.
  // A design file of "0AD" (`ap`) takes the dictionary's structure date
  // into its STRUCT file.
  uint32_t compare(const char* file, ARB* strct, std::vector<Rec>* mods = nullptr, const char* ap = "TST") {
    static DbCtx ctx;
    static PATH path;
    static ARB* chg;
    static uint32_t result;
    ctx = DbCtx{};
    ctx.h[DB_ELEM] = design(INIT_DELEM_FDB);
    ctx.h[DB_FI] = design(INIT_DFI_FDB);
    ctx.h[DB_INIT] = design(INIT_DINIT_FDB);
    ctx.h[DB_STRUCT] = strct;
    std::memset(&path, ' ', sizeof path);
    path.path_tmp_no = 0;
    std::memcpy(path.path_ap, ap, 3);
    std::memcpy(path.path_ver, "01", 2);
    std::memcpy(path.path_nam, pad(file, 8).data(), 8);
    path.path_type = PATH_TYPE_DATA;
    chg = mods != nullptr ? plain_file((std::string("CH") + file).c_str(), kDbModSize) : nullptr;
    result = 0;
    const uint32_t level = MARK(
        MARK_PLAIN, [](void*) { result = comp_struct_fi(&path, &ctx, chg); }, nullptr, ut_cleanup);
    EXPECT_EQ(level, 1u) << ut_dbg;
    if (mods != nullptr) *mods = raw(chg, kDbModSize);
    return result;
  }

};

