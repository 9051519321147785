// The write-back of a compiled file (ddupd.h).
#include "dictionary/internal/ddupd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/ddsum.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"

namespace {

// The INITIAL file of the application version, created when missing.
ARB* initial_file(DdCtx* ctx) {
  uint32_t stat = 0;
  ARB* a = open_dsgn(ctx, INIT_DINIT_FDB, ctx->ap, ctx->ver, &stat);
  // Only a missing file leads to its creation; after another open error the null handle goes back
  // to the caller.
  if (a != nullptr || stat != FI_FILE_NOT_FOUND) return a;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  const char ap[4] = {ctx->ap[0], ctx->ap[1], ctx->ap[2], 0};
  const char ver[3] = {ctx->ver[0], ctx->ver[1], 0};
  INIT_DINIT_FDB(&f, k, s, ap, ver);
  if (!FM_CREATE(&f, com->com_scope_lvl, 0, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) {
    dd_report(f.fdb_stat, "init file create", __LINE__);
    return nullptr;
  }
  return open_dsgn(ctx, INIT_DINIT_FDB, ctx->ap, ctx->ver, nullptr);
}

// Deletes the records of key `key_no` that begin with the 8-byte file name.
void delete_all(ARB* a, uint8_t key_no, const char* file, uint16_t len, const char* text) {
  // In key 2 the file name is at delem_off::file, otherwise at the start of the record. The
  // records are complete copies, so each can be deleted through key 0 whichever key found it.
  for (auto& r : dd_file_records(a, key_no, file, key_no == 2 ? delem_off::file : 0, len, text))
    if (!dd_delete(a, 0, r.data(), len)) checkstat(a->arb_stat, text, KIVO_MODULE);
}

// The pieces of both images, initial before null for each piece number.
void write_images(DdCtx* ctx, ARB* init) {
  uint8_t rec[kDinitSize];
  const size_t total = ctx->rec_len;
  uint32_t piece = 1;
  for (size_t from = 0; from < total; from += kDinitPiece, ++piece) {
    // The last piece may be short: a record of two full pieces and 10 bytes gives pieces 1, 2 and
    // 3, the last with n = 10.
    const size_t n = std::min(kDinitPiece, total - from);
    for (uint8_t image : {DD_IMAGE_INIT, DD_IMAGE_NULL}) {
      std::memcpy(rec + dinit_off::name, ctx->file, 8);
      rec[dinit_off::image] = image;
      put_le32(rec + dinit_off::piece, piece);
      std::memcpy(rec + dinit_off::data, (image == DD_IMAGE_INIT ? ctx->init_img : ctx->null_img) + from, n);
      // The length written is the head plus n, so bytes left in rec from a longer piece are not
      // stored.
      if (!dd_write(init, rec, uint16_t(kDinitHead + n))) checkstat(init->arb_stat, "bad INIT file write", KIVO_MODULE);
    }
  }
}

}  // namespace

int upd_src_fi(DdCtx* ctx, const uint8_t* fi, ARB* melem) {
  // Opened before anything is deleted, so that a failure here leaves the stored definition as it
  // was.
  ARB* init = initial_file(ctx);
  if (init == nullptr) {
    dd_err(ctx, 100150, DD_KIND_FILE, reinterpret_cast<const uint8_t*>(ctx->file));
    return 0;
  }
  delete_all(ctx->elem, 2, ctx->file, kDelemSize, "bad del_all");
  std::vector<std::vector<uint8_t>> elems;
  // MELEM is read to its end before the first element is written.
  if (!dd_each(melem, 0, nullptr, 0, kDdMelemSize, [&](const uint8_t* r) {
        elems.emplace_back(r, r + kDdMelemSize);
        return true;
      }))
    checkstat(melem->arb_stat, "bad melem read", KIVO_MODULE);
  for (auto& e : elems) {
    // Each element takes the file's number and its 8-byte compiled stamp from fi, so that the
    // ELEMENT records agree with the FILE record written below.
    std::memcpy(e.data() + delem_off::area, fi + dfile_off::number, 4);
    std::memcpy(e.data() + dfield_off::compiled, fi + dfile_off::compiled, 8);
    if (!dd_write(ctx->elem, e.data(), kDelemSize)) checkstat(ctx->elem->arb_stat, "bad element write", KIVO_MODULE);
  }
  // The old pieces go first: a record that became shorter has fewer pieces, and the surplus ones
  // would otherwise remain.
  delete_all(init, 0, ctx->file, kDinitSize, "Bad init del_all");
  write_images(ctx, init);
  // The session's copies of the old images are out of date now.
  fm_proto_drop(ctx->ap, ctx->file);
  // So are its token lists, which carry the stamps of the elements.
  cv_token_forget(ctx->ap, ctx->ver);
  uint8_t old[kDfileSize];
  std::memset(old, ' ', sizeof old);
  std::memcpy(old + dfile_off::name, ctx->file, 8);
  // FI_NOF is accepted because a file compiled for the first time has no FILE record to delete.
  if (!dd_delete(ctx->fi, 0, old, kDfileSize) && ctx->fi->arb_stat != FI_NOF)
    checkstat(ctx->fi->arb_stat, "Bad FILE Del", KIVO_MODULE);
  uint8_t out[kDfileSize];
  std::memcpy(out, fi, kDfileSize);
  if (!dd_write(ctx->fi, out, kDfileSize)) checkstat(ctx->fi->arb_stat, "Bad FILE Write", KIVO_MODULE);
  uint8_t rec[kDrecordSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + drecord_off::name, ctx->file, 8);
  // The RECORD entry must already exist, since it is rewritten and not added; it is read with a
  // hold for that.
  if (!dd_read(ctx->rec, 0, rec, kDrecordSize, true)) checkstat(ctx->rec->arb_stat, "Bad record read", KIVO_MODULE);
  // The record length is saved and put back around the copy from fi, so that RECORD keeps its own
  // value.
  const uint16_t rlen = get_le16(rec + drecord_off::rlen);
  std::memcpy(rec, fi, drecord_off::kMirrored);
  put_le16(rec + drecord_off::rlen, rlen);
  if (!dd_rewrite(ctx->rec, rec, kDrecordSize)) checkstat(ctx->rec->arb_stat, "Bad rewrite", KIVO_MODULE);
  // The summary comes last and reads the ELEMENT records just written. It returns nothing, so the
  // result stays 1 whatever becomes of it.
  bld_sum_fi(ctx, fi);
  return 1;
}
