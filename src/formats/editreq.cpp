// The statement editor's request block (editreq.h).
#include "formats/internal/editreq.h"

#include <cstring>

#include "foundation/coding.h"

// Converts the statement editor's request between its 64-byte block and the decoded struct, field
// by field, so neither compiler padding nor host byte order reaches the block. Both directions
// cover the same fields, reserved bytes included, so decoding and then encoding gives back the
// same 64 bytes.
void se_req_decode(const uint8_t* in, SeEditReq* out) {
  using namespace se_req_off;
  // Bare names are offsets from se_req_off; the texts have fixed lengths and get no terminating
  // NUL.
  std::memcpy(out->ap, in + ap, 3);
  std::memcpy(out->ver, in + ver, 2);
  std::memcpy(out->owner, in + owner, 30);
  out->type = in[type];
  out->qual = in[qual];
  std::memcpy(out->pad37, in + pad37, 3);
  out->frame = get_le32(in + frame);
  out->image = in[image];
  out->child_opt = in[child_opt];
  std::memcpy(out->pad46, in + pad46, 2);
  out->child = get_le32(in + child);
  out->ep = in[ep];
  out->saved = in[saved];
  out->mem_file = in[mem_file];
  out->result = in[result];
  out->position = get_le32(in + position);
  out->message = get_le32(in + message);
}

// Writes every byte of the block, so out needs no clearing first.
void se_req_encode(const SeEditReq& in, uint8_t* out) {
  using namespace se_req_off;
  std::memcpy(out + ap, in.ap, 3);
  std::memcpy(out + ver, in.ver, 2);
  std::memcpy(out + owner, in.owner, 30);
  out[type] = in.type;
  out[qual] = in.qual;
  std::memcpy(out + pad37, in.pad37, 3);
  put_le32(out + frame, in.frame);
  out[image] = in.image;
  out[child_opt] = in.child_opt;
  std::memcpy(out + pad46, in.pad46, 2);
  put_le32(out + child, in.child);
  out[ep] = in.ep;
  out[saved] = in.saved;
  out[mem_file] = in.mem_file;
  out[result] = in.result;
  put_le32(out + position, in.position);
  put_le32(out + message, in.message);
}
