// Encryption of native files (see ncrypt.h; the stored forms are in
// docs/formats/data-file.md and docs/formats/key-file.md).
#include "nativefs/internal/ncrypt.h"

#include <openssl/crypto.h>

#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"

// Enciphers pages and records with a file key, and keeps the proof of that key in the file
// headers. computeFEK makes the key object, the two header setters hand it to write_blocks, and
// the two header checks hand it to blocks_match. Both helpers take the session's phrase from
// ut_fek_phrase, so it must be set before a header with a key is written or checked.
// parse_fms_crypt instead recovers key material from the text fields of a directory record, in the
// length computeFEK demands.
#define NCRYPT_FAULT(...) os_fault(KIVO_MODULE, __LINE__, __VA_ARGS__)

// ---- The file key -----------------------------------------------------------

BrfFileKey::~BrfFileKey() {
  // The object owns its cipher context. The material is wiped with OPENSSL_cleanse because a
  // compiler may drop a plain memset on an object about to die.
  ut_aes_destroy(aes);
  OPENSSL_cleanse(material, sizeof material);
}

// Works in place. The page address, low byte first, starts the counter block, so a page moved to
// another address must be enciphered again. With a page_prefix of 4, address 0x0102 gives the
// prefix 02 01 00 00.
void BrfFileKey::encipher(uint8_t* data, size_t len, uint64_t page_addr) const {
  uint8_t prefix[8];
  put_le64(prefix, page_addr);
  ut_aes_cipherCTR(aes, data, data, len, prefix, size_t(page_prefix));
}

void BrfFileKey::decipher(uint8_t* data, size_t len, uint64_t page_addr) const {
  encipher(data, len, page_addr);  // counter mode is its own inverse
}

// The record number takes the place of the page address, always as four bytes. The same call
// enciphers and deciphers, provided the number is the same both times.
void BrfFileKey::cipher_record(uint8_t* out, const uint8_t* in, size_t len, uint32_t number) const {
  uint8_t prefix[4];
  put_le32(prefix, number);
  ut_aes_cipherCTR(aes, out, in, len, prefix, sizeof prefix);
}

// The caller owns the returned key. Null means the material was missing or not exactly kFekLen
// bytes, or the cipher gave no usable key length or no context.
template <class A>
BrfFileKey* computeFEK(const char* cipher, const uint8_t* material, size_t len) {
  if (material == nullptr || len != kFekLen) return nullptr;
  // The cipher's key is the leading part of the material.
  size_t key_len = ut_aes_key_length(cipher);
  if (key_len == 0 || key_len > kFekLen) return nullptr;
  UtAes* aes = ut_aes_create(cipher, material, key_len);
  if (aes == nullptr) return nullptr;
  auto* fek = new BrfFileKey;
  fek->aes = aes;
  // All of the material is kept, not just the part the cipher uses, because the key blocks store
  // and compare kFekLen bytes.
  std::memcpy(fek->material, material, kFekLen);
  fek->page_prefix = A::kAddrSize;
  return fek;
}

// ---- Key blocks ---------------------------------------------------------------

namespace {

bool starts_with_marker(const uint8_t* p) { return std::memcmp(p, ut_fek_marker(), kUtMarkerLen) == 0; }

// Writes the two 52-byte blocks for a key, or zeros without one. False
// when a key is given but the session has no pass phrase.
bool write_blocks(uint8_t* pass, uint8_t* key, const BrfFileKey* fek) {
  // Clearing both blocks first means that a null key or a missing phrase leaves zeros, never old
  // contents.
  std::memset(pass, 0, kBrfPassBlock);
  std::memset(key, 0, kBrfPassBlock);
  if (fek == nullptr) return true;
  const uint8_t* phrase = ut_fek_phrase();
  if (phrase == nullptr) return false;
  uint8_t clear[kBrfPassBlock];
  std::memcpy(clear, fek->material, kFekLen);
  // The tail is never read back; random bytes give no known plain text.
  constexpr size_t kTail = kBrfPassBlock - kFekLen;
  if (!ut_gen_random_key(clear + kFekLen, kTail)) std::memset(clear + kFekLen, 0, kTail);
  // The first block holds the phrase itself, the second the material enciphered under the phrase.
  // If the second step fails, the first block is already filled, so callers clear both with a null
  // key.
  bool ok = ut_encipher_passphrase(pass, kBrfPassBlock, phrase, kUtPhraseLen) == 1 &&
            ut_encipher_key(key, clear, kBrfPassBlock, phrase, kUtPhraseLen) == 1;
  OPENSSL_cleanse(clear, sizeof clear);
  return ok;
}

// Whether the blocks were written with the session's phrase and this key.
bool blocks_match(const uint8_t* pass, const uint8_t* key, const BrfFileKey* fek) {
  const uint8_t* phrase = ut_fek_phrase();
  if (phrase == nullptr) return false;
  uint8_t got_phrase[kUtPhraseLen], got_key[kFekLen];
  // The order matters: the key block is deciphered only once the phrase block has proved to hold
  // this session's phrase. fek is read last and must not be null, which both callers ensure.
  bool ok = ut_decipher_passphrase(got_phrase, kUtPhraseLen, pass, kBrfPassBlock) == 1 &&
            starts_with_marker(got_phrase) && std::memcmp(got_phrase, phrase, kUtPhraseLen) == 0 &&
            ut_decipher_key(got_key, key, kFekLen, phrase, kUtPhraseLen) == 1 && starts_with_marker(got_key) &&
            std::memcmp(got_key, fek->material, kFekLen) == 0;
  OPENSSL_cleanse(got_phrase, sizeof got_phrase);
  OPENSSL_cleanse(got_key, sizeof got_key);
  return ok;
}

}  // namespace

void brfSetFEK(BrfHeader* h, const BrfFileKey* fek) {
  if (fek != nullptr && write_blocks(h->pass, h->key, fek)) {
    // The flag is set only after both blocks are written, so a header marked encrypted has blocks
    // to check.
    h->flags |= kBrfEncrypted;
  } else {
    // Without a pass phrase no block can be written; the open refuses
    // such a key before a header is made.
    write_blocks(h->pass, h->key, nullptr);
    h->flags &= uint16_t(~kBrfEncrypted);
  }
}

// Writes the status only on a mismatch, so the caller must set it beforehand. A key for a plain
// file is refused just like an encrypted file without a key.
void brfCheckFEK(uint16_t* status, const BrfHeader& h, const BrfFileKey* fek) {
  bool encrypted = (h.flags & kBrfEncrypted) != 0;
  if (!encrypted && fek == nullptr) return;
  if (encrypted != (fek != nullptr) || !blocks_match(h.pass, h.key, fek)) *status = kNtvBadFek;
}

// A null cipher, or one that is not a BrfFileKey, counts as no key: the blocks become zeros and
// the flag is cleared. Only the header bytes in memory change here.
template <class A>
void bhdrSetFEK(BAccess<A>* h, const PageCipher* cipher) {
  uint8_t* hd = h->bo->hdr;
  const auto* fek = dynamic_cast<const BrfFileKey*>(cipher);
  bool on = fek != nullptr && write_blocks(hd + A::kHdrPhrase, hd + A::kHdrFek, fek);
  if (!on) write_blocks(hd + A::kHdrPhrase, hd + A::kHdrFek, nullptr);
  uint32_t flags = get_le32(hd + A::kHdrCryptFlags);
  put_le32(hd + A::kHdrCryptFlags, on ? flags | kBhdrEncrypted : flags & ~kBhdrEncrypted);
}

template <class A>
bool bhdr_check_fek(const BOpen<A>* bo, const BrfFileKey* fek) {
  const uint8_t* hd = bo->hdr;
  bool encrypted = (get_le32(hd + A::kHdrCryptFlags) & kBhdrEncrypted) != 0;
  // A plain file without a key passes before the phrase is asked for, so it needs no phrase.
  if (!encrypted && fek == nullptr) return true;
  return encrypted == (fek != nullptr) && blocks_match(hd + A::kHdrPhrase, hd + A::kHdrFek, fek);
}

// ---- Key fields of the directory records ---------------------------------------

void FmsCrypt::clear_material() {
  // The wipe must come before clear(), which drops the size but leaves the bytes in the buffer.
  if (!material.empty()) OPENSSL_cleanse(material.data(), material.size());
  material.clear();
}

// The cipher name is set even when the key is then rejected. A blank or zero key field leaves
// earlier material in place, while a failure after that point leaves it empty.
void parse_fms_crypt(FmsCrypt* id, const char* cipher_field, const char* key_field) {
  std::string name(cipher_field, kFmsCipherField);
  size_t end = name.find_last_not_of(' ');
  if (end != std::string::npos) id->cipher = name.substr(0, end + 1);

  bool blank = true, zero = true;
  for (size_t i = 0; i < kFmsKeyField; ++i) {
    blank = blank && key_field[i] == ' ';
    zero = zero && key_field[i] == '\0';
  }
  if (blank || zero) return;

  id->clear_material();
  constexpr int kSalted = int(kUtPhraseBlock);
  uint8_t salted[kFmsKeyField];
  int n = int(ut_base64_decode(salted, key_field, sizeof salted, kFmsKeyField));
  if (n == 0) return;
  // The decoded data must fill exactly one block, since the decipher step below works on
  // kUtPhraseBlock bytes.
  if (n != kSalted) {
    NCRYPT_FAULT("parse_fms_crypt() - expected %d bytes of decodedSalted data, got %d instead", kSalted, n);
    return;
  }
  const uint8_t* phrase = ut_fek_phrase();
  if (phrase == nullptr) {
    NCRYPT_FAULT("parse_fms_crypt() - user pass phrase is not set");
    return;
  }
  if (!starts_with_marker(phrase)) {
    NCRYPT_FAULT("parse_fms_crypt() - user pass phrase is corrupt");
    return;
  }
  uint8_t clear[kUtPhraseBlock];
  ut_decipher_key(clear, salted, kUtPhraseBlock, phrase, kUtPhraseLen);
  OPENSSL_cleanse(salted, sizeof salted);
  // A key deciphered under another phrase would not be expected to begin with the marker, so such
  // a result is wiped and reported.
  if (!starts_with_marker(clear)) {
    OPENSSL_cleanse(clear, sizeof clear);
    NCRYPT_FAULT("parse_fms_crypt() - FMS file encryption key is corrupt");
    return;
  }
  id->material.assign(clear, clear + kFekLen);
  OPENSSL_cleanse(clear, sizeof clear);
}

// The template bodies are in this source file, so other files can link only to the address types
// instantiated here.
#define NCRYPT_BUILD(A)                                                          \
  template BrfFileKey* computeFEK<A>(const char*, const uint8_t*, size_t);       \
  template void bhdrSetFEK<A>(BAccess<A>*, const PageCipher*);                   \
  template bool bhdr_check_fek<A>(const BOpen<A>*, const BrfFileKey*);
NCRYPT_BUILD(Addr32)
NCRYPT_BUILD(Addr64)
