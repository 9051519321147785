// Encryption of native files: the file key (FEK) of an enciphered data file
// and its index, the key blocks of both file headers, and the key fields of
// the directory records.
//
// The data bytes of every record of the ".dat" file and the bytes after the
// page header of every page of the ".key" file are enciphered in counter
// mode (ut_aes_cipherCTR) under the file key; the counter prefix is the
// record number (4 bytes) or the page address (the build's address size),
// little-endian. Headers, record headers and trailers, page headers and
// free-space tables stay plain, so the layout can be walked without the key
// (docs/formats/data-file.md, docs/formats/key-file.md).
//
// Each file header carries two 52-byte key blocks: the session pass phrase
// enciphered by ut_encipher_passphrase, and the file key's 44 bytes (then 8
// random bytes) enciphered by ut_encipher_key under the pass phrase. They
// prove at open that the session's phrase and the file key are the ones
// the file was written with; a mismatch is status 26 and the open fails.
//
// Invariants: the file key is never stored in the clear and never logged;
// key copies are cleansed when released. A file key belongs to one open
// data file (BrfOpen::fek), which lends it to its index (BOpen::fek).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/bt.h"

inline constexpr size_t kFekLen = 44;  // key material of a file key
inline constexpr uint32_t kBhdrEncrypted = 0x01;  // index header: encryption flags bit 0

// The file key of an open native file.
struct BrfFileKey final : PageCipher {
  UtAes* aes = nullptr;
  uint8_t material[kFekLen] = {};
  int page_prefix = 4;  // bytes of the page address in a page's counter prefix

  BrfFileKey() = default;
  BrfFileKey(const BrfFileKey&) = delete;
  BrfFileKey& operator=(const BrfFileKey&) = delete;
  ~BrfFileKey() override;

  // Pages: counter mode over the bytes after the page header, in place.
  void encipher(uint8_t* data, size_t len, uint64_t page_addr) const override;
  void decipher(uint8_t* data, size_t len, uint64_t page_addr) const override;
  // Records: counter mode over a record's data bytes; out may equal in.
  void cipher_record(uint8_t* out, const uint8_t* in, size_t len, uint32_t number) const;
};

// The file key for the named cipher (null: AES-256) from 44 bytes of key
// material; the cipher takes the first bytes it needs as its key. Null when
// there is no material, or it is not 44 bytes. The caller owns the key
// (delete releases it).
template <class A>
BrfFileKey* computeFEK(const char* cipher, const uint8_t* material, size_t len);

// ---- Key blocks of the data-file header --------------------------------------

// Sets the encrypted flag and both key blocks for a file key, or clears
// them without one. Needs the session pass phrase when there is a key.
void brfSetFEK(BrfHeader* h, const BrfFileKey* fek);
// Leaves *status alone when the header and the key agree, else sets 26.
void brfCheckFEK(uint16_t* status, const BrfHeader& h, const BrfFileKey* fek);

// ---- Key blocks of the index header -----------------------------------------

// The same for the index header image of an index handle (the caller
// writes the header). The key is the index's page cipher, when it is a
// file key.
template <class A>
void bhdrSetFEK(BAccess<A>* h, const PageCipher* fek);
// Whether a readable index header agrees with the key (as brfCheckFEK).
template <class A>
bool bhdr_check_fek(const BOpen<A>* bo, const BrfFileKey* fek);

template <class A>
bool fileIsEncrypted(const BAccess<A>* x) {
  return x->bo->fek != nullptr;
}

// ---- Key fields of the directory records -------------------------------------

inline constexpr size_t kFmsCipherField = 30;
inline constexpr size_t kFmsKeyField = 64;

// The cipher name and key material of a file's identity, as the driver
// builds them from the defaults record and the file's directory record.
struct FmsCrypt {
  std::string cipher;             // empty: the default cipher
  std::vector<uint8_t> material;  // 44 bytes, empty: not encrypted
  FmsCrypt() = default;
  FmsCrypt(const FmsCrypt&) = delete;
  FmsCrypt& operator=(const FmsCrypt&) = delete;
  ~FmsCrypt() { clear_material(); }
  void clear_material();
};

// Takes a 30-character cipher-name field and a 64-character key field (the
// Base64 text of the key material enciphered under the session pass
// phrase). A blank name keeps the previous one; a blank or all-zero key
// field keeps the previous material. Damaged fields and a missing or
// damaged pass phrase are internal faults and leave no material.
void parse_fms_crypt(FmsCrypt* id, const char* cipher_field, const char* key_field);

// Only files of path type 1 ("Data") and 8 ("Newdata") take a file key;
// the driver clears the identity's key for every other path type.
inline bool ncrypt_path_type_takes_key(int path_type) { return path_type == 1 || path_type == 8; }
