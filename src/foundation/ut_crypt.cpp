// The cipher and password part of module ut (see ut_crypt.h for the
// formats and the settings). Internal faults name module KIVO_MODULE.
#include "foundation/internal/ut_crypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/internal/alog.h"
#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/rtargs.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/ut_crypt_state.h"

using namespace ut_crypt_state;

namespace ut_crypt_state {

// Scrambles stored passwords, enciphers keys and pass phrases, converts Base64 and holds the
// session's pass phrase. Passwords take a path of their own: an XOR byte and a set of swaps, both
// derived from the user id. Keys and phrases go through ut_encipher_key, which mixes extra
// material into the master key and runs a counter-mode stream over a block cipher.
// ut_set_fek_phrase joins the parts: it decodes the field of a USER record, deciphers it, checks
// the marker and publishes a handle in com. Settings are read once, on first use, so the
// environment must be set before. A user reader has to be installed before passwords can be looked
// up.
constexpr size_t kUserRec = 504;

// ---------------------------------------------------------------- settings

// The four 8-byte pieces of the default run-time key and the default
// counter prefix and marker. Stored pass-phrase blocks depend on them: they
// never change. Each can be replaced by its setting.
constexpr uint64_t kKeyPiece[4] = {0x5a3c91e7d20b6f48ull, 0xc41f8a2e73d95b06ull, 0x9e67b3d0158fa2c4ull,
                                   0x2b8d4f61e9a07c35ull};
constexpr uint8_t kDefaultCtrPrefix[kCtrPrefixLen] = {0x4b, 0x69, 0x76, 0x6f};
constexpr char kDefaultMarker[kUtMarkerLen + 1] = "KVFEKPH1";

Settings settings;

// Parses exactly 2n hex digits into out; false otherwise.
bool parse_hex(const char* text, uint8_t* out, size_t n) {
  // The length is checked first, so the digit loop stays inside the text. A bad digit further on
  // leaves the earlier bytes already written to out; the callers then overwrite all of it with the
  // default.
  if (std::strlen(text) != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    int hi = ut_hex_digit(text[2 * i]), lo = ut_hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

void default_master_key(uint8_t* key) {
  // Takes each piece from its highest byte down (shift 56 for b = 0, shift 0 for b = 7), so the
  // key bytes come out the same on machines of either byte order.
  for (size_t p = 0; p < 4; ++p)
    for (size_t b = 0; b < 8; ++b) key[p * 8 + b] = uint8_t(kKeyPiece[p] >> (8 * (7 - b)));
}

Settings& cfg() {
  Settings& s = settings;
  if (s.loaded) return s;
  // Set before the reading starts, so a nested call returns the structure instead of starting
  // over. Later changes to the environment have no effect.
  s.loaded = true;

  const char* key = std::getenv(kSetUtSecretKey);
  // A missing or empty setting takes the default silently; one that is present but malformed is
  // reported as well. The text itself is kept out of the message.
  if (key == nullptr || *key == '\0' || !parse_hex(key, s.master_key, kMasterKeyLen)) {
    if (key != nullptr && *key != '\0')
      os_fault(KIVO_MODULE, __LINE__, "KIVO_UT_SECRET_KEY must hold 64 hex digits - using the built-in key");
    default_master_key(s.master_key);
  }

  const char* prefix = std::getenv(kSetUtCtrPrefix);
  if (prefix == nullptr || *prefix == '\0' || !parse_hex(prefix, s.ctr_prefix, kCtrPrefixLen)) {
    if (prefix != nullptr && *prefix != '\0')
      os_fault(KIVO_MODULE, __LINE__, "KIVO_UT_CTR_PREFIX must hold 8 hex digits - using the built-in prefix");
    std::memcpy(s.ctr_prefix, kDefaultCtrPrefix, kCtrPrefixLen);
  }

  const char* marker = std::getenv(kSetFekMarker);
  if (marker == nullptr || *marker == '\0') marker = kDefaultMarker;
  size_t ml = std::min(std::strlen(marker), kUtMarkerLen);
  // The marker has a fixed width without a terminator: a shorter setting is padded with blanks, a
  // longer one cut. ut_set_fek_phrase compares the full width.
  std::memset(s.marker, ' ', kUtMarkerLen);
  std::memcpy(s.marker, marker, ml);

  // The identity text ends before the first "-" or blank.
  const char* id = std::getenv(kSetInstallId);
  // With "AB12-x" the identity is "AB12". A missing setting, or one that starts with "-" or a
  // blank, leaves it empty. The text is key material for pass phrases, so changing it makes the
  // stored blocks unreadable.
  size_t il = 0;
  if (id != nullptr)
    while (il < kInstallIdMax && id[il] != '\0' && id[il] != '-' && id[il] != ' ') ++il;
  if (il > 0) std::memcpy(s.install_id, id, il);
  s.install_id[il] = '\0';
  return s;
}

// ---------------------------------------------------------------- the log of this part

// Channel KIVO_UT_LOG (mask KIVO_UT_MASK, all bits by default), opened by
// the first cipher context or self-test of the session. No text written
// to it ever holds a secret.
constexpr uint32_t kLogInfo = 1;
AlogChannel* log_channel = nullptr;
bool log_opened = false;

AlogChannel* ut_channel() {
  // The flag records the attempt, not the success, so alog_init runs once even if it yields no
  // channel.
  if (!log_opened) {
    log_opened = true;
    log_channel = alog_init("KIVO_UT_LOG", "KIVO_UT_MASK", 0xFFFFFFFFu);
  }
  return log_channel;
}

// ---------------------------------------------------------------- the USER file

int no_user_file(const char*, const char*, size_t, uint8_t*) { return UT_USR_NO_FILE; }
// Points to a function from the start, so callers need no null test; without an installed reader
// each lookup reports UT_USR_NO_FILE.
UtUserReader user_reader = no_user_file;

// ---------------------------------------------------------------- password scrambling

// Two key-byte derivations from the 3-character user id; the second never
// gives zero.
uint8_t key_byte_1(const uint8_t* id) { return uint8_t(id[0] * 3 + id[1] * 5 + id[2] * 7); }
// The remainder is 0 to 254, so adding 1 gives 1 to 255. For "ABC" the XOR is 457, the remainder
// 202 and the key byte 203.
uint8_t key_byte_2(const uint8_t* id) { return uint8_t((id[0] ^ (id[1] << 1) ^ (id[2] << 2)) % 255 + 1); }

// Two fixed swap sequences over the 30 positions; each moves the marker
// out of position 29. The user id picks one.
struct Swap {
  // Two positions in the 30-byte field, both below 30.
  uint8_t a, b;
};
// Stored passwords depend on both tables, so changing a pair makes them unreadable. The first pair
// carries the marker from position 29 to 7 here and to 16 in kPermB.
constexpr Swap kPermA[] = {{29, 7}, {0, 21}, {3, 14}, {10, 26}, {5, 18}, {12, 1}, {28, 9}};
constexpr Swap kPermB[] = {{29, 16}, {2, 24}, {8, 19}, {4, 27}, {11, 22}, {6, 13}, {28, 0}};

// An odd sum of the id's bytes picks kPermB. "ABC" sums to 198 and uses kPermA.
bool use_perm_b(const uint8_t* id) { return ((id[0] + id[1] + id[2]) & 1) != 0; }

void permute(uint8_t* f, const uint8_t* id) {
  if (use_perm_b(id))
    for (const Swap& s : kPermB) std::swap(f[s.a], f[s.b]);
  else
    for (const Swap& s : kPermA) std::swap(f[s.a], f[s.b]);
}

// Runs the swaps of permute backwards with the same id, which undoes them even if two pairs were
// to share a position.
void unpermute(uint8_t* f, const uint8_t* id) {
  if (use_perm_b(id))
    for (size_t i = std::size(kPermB); i-- > 0;) std::swap(f[kPermB[i].a], f[kPermB[i].b]);
  else
    for (size_t i = std::size(kPermA); i-- > 0;) std::swap(f[kPermA[i].a], f[kPermA[i].b]);
}

// The user id as 3 bytes; a null id is three blanks.
void user_id3(const char* user_id, uint8_t* id) {
  if (user_id == nullptr)
    std::memset(id, ' ', 3);
  else
    std::memcpy(id, user_id, 3);
}

// Counts without changing the text. A null text has length 0, so an absent password and a blank
// one are treated alike.
size_t trimmed(const void* text, size_t n) {
  const char* p = static_cast<const char*>(text);
  if (p == nullptr) return 0;
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

bool all_blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// Unscrambles a 30-byte stored password into clear (29 bytes, blank-
// padded); returns its length, 0 for a blank field.
size_t unscramble(const uint8_t* stored, const uint8_t* id, uint8_t* clear) {
  // An absent or blank field means no password; clear is then left unwritten and must not be read.
  if (stored == nullptr || all_blank(stored, kUtPwdLen)) return 0;
  uint8_t f[kUtPwdLen];
  std::memcpy(f, stored, kUtPwdLen);
  // Has to come before the marker is read, since the marker is back at position 29 only after the
  // swaps are undone. It works on a copy, so the stored field stays as it is.
  unpermute(f, id);
  uint8_t k = f[kUtPwdLen - 1] == 2 ? key_byte_2(id) : key_byte_1(id);
  // Every one of the 29 positions was XORed, padding included, so all are
  // undone (a scrambled byte that happens to be a blank is still data).
  for (size_t i = 0; i < kUtPwdMax; ++i) clear[i] = f[i] ^ k;
  OPENSSL_cleanse(f, sizeof f);
  return trimmed(clear, kUtPwdMax);
}

// The session user's own USER record says whether it may change only its
// own password.
bool session_own_pwd_only() {
  uint8_t rec[kUserRec];
  const char* id = reinterpret_cast<const char*>(com->com_user_id);
  // The order of the test matters: rec is filled by a successful lookup alone, so its flag byte
  // may be read only after the reader has returned 1.
  bool own_only = user_reader(id, nullptr, 0, rec) == 1 && rec[kUsrOwnPwdOnly] == '0';
  return own_only;
}

// ---------------------------------------------------------------- AES buffers

// The counter blocks and the key stream, reused from call to call; the key
// stream is cleansed after each use.
std::vector<uint8_t> ctr_blocks;
std::vector<uint8_t> key_stream;

// The session pass phrase; com_fek_phrase holds its handle.
HandleTable<uint8_t> phrase_table("fek phrase");
// Owns the array that ut_set_fek_phrase allocates; the handle table just refers to it.
uint8_t* session_phrase = nullptr;

// Wipes and frees the phrase, then gives up its handle. Pointers handed out earlier by
// ut_fek_phrase are dead afterwards. Calling it without a phrase does no harm, as both parts are
// tested.
void release_phrase() {
  if (session_phrase != nullptr) {
    OPENSSL_cleanse(session_phrase, kUtPhraseLen);
    delete[] session_phrase;
    session_phrase = nullptr;
  }
  // The handle is released only if the table knows it, and then zeroed, which is what
  // ut_fek_phrase takes as "no phrase".
  if (com->com_fek_phrase != 0 && phrase_table.valid(com->com_fek_phrase)) phrase_table.release(com->com_fek_phrase);
  com->com_fek_phrase = 0;
}

int test_failures = 0;

}  // namespace

// A cipher context together with its own copy of the key, which ut_aes_reset needs to start the
// cipher again. ut_aes_create makes it and ut_aes_destroy frees it.
struct UtAes {
  EVP_CIPHER_CTX* ctx = nullptr;
  const EVP_CIPHER* cipher = nullptr;
  std::vector<uint8_t> key;
};

// ---------------------------------------------------------------- the USER file

void ut_set_user_reader(UtUserReader reader) { user_reader = reader ? reader : no_user_file; }
// A return of 1 means that record was filled. The callers here supply kUserRec bytes for it.
int ut_read_user(const char* user_id, const char* name, size_t name_len, uint8_t* record) {
  return user_reader(user_id, name, name_len, record);
}

// ---------------------------------------------------------------- stored passwords

int ut_set_pwd(const char* new_pwd, size_t new_len, const char* old_pwd, size_t old_len, const char* user_id,
               const uint8_t* stored, uint8_t* out, size_t out_len) {
  // Returns 0 for an unusable output field, 1 when the new field was written, 2 when the old
  // password has the wrong length, 3 when its text differs and 4 when the session may not change
  // this user's password.
  if (out == nullptr || out_len < kUtPwdLen) {
    os_fault(KIVO_MODULE, __LINE__, "ut_set_pwd - output length %zu, expected %zu", out_len, kUtPwdLen);
    return 0;
  }
  uint8_t id[3];
  user_id3(user_id, id);

  uint8_t cur[kUtPwdMax];
  // The old password is compared in clear form, trimmed on both sides, so padding does not matter.
  size_t cur_len = unscramble(stored, id, cur);
  size_t old_n = trimmed(old_pwd, old_len);
  int rc = 1;
  // A session limited to its own password must name its own id and give the right old password, if
  // one is stored. For other sessions the old password is checked only when both it and a stored
  // one exist.
  if (session_own_pwd_only()) {
    if (cur_len > 0) {
      if (std::memcmp(id, com->com_user_id, 3) != 0)
        rc = 4;
      else if (old_n != cur_len)
        rc = 2;
      else if (CRYPTO_memcmp(old_pwd, cur, cur_len) != 0)
        rc = 3;
    }
  } else if (old_n > 0 && cur_len > 0) {
    // The lengths are compared first, so that the comparison stays inside both texts.
    // CRYPTO_memcmp takes a time that does not depend on where the texts differ.
    if (old_n != cur_len)
      rc = 2;
    else if (CRYPTO_memcmp(old_pwd, cur, cur_len) != 0)
      rc = 3;
  }
  OPENSSL_cleanse(cur, sizeof cur);
  // A refusal returns before out is touched, so the caller's field keeps its contents.
  if (rc != 1) return rc;

  // A password longer than the field keeps its first 29 characters.
  size_t n = std::min(trimmed(new_pwd, new_len), kUtPwdMax);
  std::memset(out, ' ', kUtPwdLen);
  // An empty new password is stored as 30 blanks, the form unscramble reads as "no password".
  if (n == 0) return 1;
  std::memcpy(out, new_pwd, n);
  uint8_t k = key_byte_1(id);
  uint8_t marker = 1;
  // XOR with 0 would leave the text unchanged, so the second derivation steps in. Marker 2 tells
  // unscramble which one was used.
  if (k == 0) {
    k = key_byte_2(id);
    marker = 2;
  }
  // The padding is covered too: with key byte 226 a blank (32) is stored as 194. The marker goes
  // in after this loop, unencoded, and before permute, which moves it away from the end.
  for (size_t i = 0; i < kUtPwdMax; ++i) out[i] ^= k;
  out[kUtPwdLen - 1] = marker;
  permute(out, id);
  return 1;
}

int ut_set_pass(const char* new_pwd, const int32_t* new_len, const char* old_pwd, const int32_t* old_len,
                const char* user_id, const uint8_t* stored, uint8_t* out, const int32_t* out_len) {
  // A null pointer or a length of 0 or less counts as 0. For out_len this makes ut_set_pwd report
  // a fault and return 0.
  auto len = [](const int32_t* p) { return p && *p > 0 ? size_t(*p) : 0; };
  return ut_set_pwd(new_pwd, len(new_len), old_pwd, len(old_len), user_id, stored, out, len(out_len));
}

size_t ut_decrypt_pwd(char* out, size_t out_len, const char* user_id, const uint8_t* stored, size_t stored_len) {
  // The output is blanked first, so it is defined on each path. It gets no terminator.
  if (out != nullptr) std::memset(out, ' ', out_len);
  if (stored == nullptr || stored_len < kUtPwdLen) return 0;
  uint8_t id[3];
  user_id3(user_id, id);
  uint8_t clear[kUtPwdMax];
  size_t n = unscramble(stored, id, clear);
  // A short output cuts the text, yet the full length is returned; a result above out_len tells
  // the caller so. A null out asks for the length alone.
  if (out != nullptr) std::memcpy(out, clear, std::min(n, out_len));
  OPENSSL_cleanse(clear, sizeof clear);
  return n;
}

size_t ut_get_pwd(char* out, size_t out_len, const char* user_id, const char* name, size_t name_len) {
  if (out != nullptr) std::memset(out, ' ', out_len);
  uint8_t rec[kUserRec];
  // The user id wins over the name, which is used only when the id is null. If the lookup fails,
  // out is all blanks and the length 0.
  if (user_reader(user_id, user_id ? nullptr : name, user_id ? 0 : name_len, rec) != 1) return 0;
  // The id comes from the record, not from the argument, which is null in a lookup by name. The
  // scrambling depends on it.
  size_t n = ut_decrypt_pwd(out, out_len, reinterpret_cast<const char*>(rec + kUsrId), rec + kUsrPwd, kUtPwdLen);
  OPENSSL_cleanse(rec, sizeof rec);
  return n;
}

int ut_get_pass(char* out, const int32_t* out_len, const char* user_id, const char* name, const int32_t* name_len) {
  auto len = [](const int32_t* p) { return p && *p > 0 ? size_t(*p) : 0; };
  return int(ut_get_pwd(out, len(out_len), user_id, name, len(name_len)));
}

// ---------------------------------------------------------------- AES

namespace ut_crypt_state {
// The cipher a name stands for: AES-256 in ECB mode unless it names an
// ECB-mode cipher OpenSSL knows.
const EVP_CIPHER* pick_cipher(const char* cipher_name) {
  const EVP_CIPHER* cipher = cipher_name ? EVP_get_cipherbyname(cipher_name) : nullptr;
  // ECB is required because ut_aes_cipherCTR builds the counter blocks itself and needs each one
  // enciphered on its own. An unknown name or another mode falls back without a report.
  if (cipher == nullptr || EVP_CIPHER_get_mode(cipher) != EVP_CIPH_ECB_MODE) cipher = EVP_aes_256_ecb();
  return cipher;
}
}  // namespace

size_t ut_aes_key_length(const char* cipher_name) {
  // Asks the cipher that would really be used, so an unknown name gives the 32 bytes of AES-256.
  return size_t(EVP_CIPHER_get_key_length(pick_cipher(cipher_name)));
}

UtAes* ut_aes_create(const char* cipher_name, const uint8_t* key, size_t key_len) {
  ut_channel();
  const EVP_CIPHER* cipher = pick_cipher(cipher_name);

  auto* a = new UtAes;
  a->cipher = cipher;
  a->ctx = EVP_CIPHER_CTX_new();
  // The cipher is set first without a key, because the key length can be set only on a context
  // that knows its cipher. For a cipher with a fixed length, another length fails here: AES-256
  // takes 32 bytes. A null key is refused too.
  bool ok = a->ctx != nullptr && key != nullptr && EVP_EncryptInit_ex(a->ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
            key_len <= size_t(INT32_MAX) && EVP_CIPHER_CTX_set_key_length(a->ctx, int(key_len)) == 1;
  if (!ok) {
    os_fault(KIVO_MODULE, __LINE__, "ut_aes_create - key length %zu does not suit cipher %s", key_len,
             EVP_CIPHER_get0_name(cipher));
    // Works on the half-built object: freeing a null OpenSSL context is allowed, and the key is
    // still empty.
    ut_aes_destroy(a);
    return nullptr;
  }
  // The context has its own copy, so the caller can wipe its key straight after this call, as
  // ut_encipher_key does.
  a->key.assign(key, key + key_len);
  ut_aes_reset(a);
  return a;
}

// The pointer refers to the context's own key and dies with ut_aes_destroy.
const uint8_t* ut_get_aes_key(const UtAes* ctx) { return ctx ? ctx->key.data() : nullptr; }
size_t ut_get_aes_key_len(const UtAes* ctx) { return ctx ? ctx->key.size() : 0; }

void ut_aes_reset(UtAes* ctx) {
  if (ctx == nullptr) return;
  // A null cipher keeps the one already set and renews just the key, dropping any partial block
  // left from earlier use.
  EVP_EncryptInit_ex(ctx->ctx, nullptr, nullptr, ctx->key.data(), nullptr);
  // Whole blocks go in and the same number must come out, so no padding may be added.
  EVP_CIPHER_CTX_set_padding(ctx->ctx, 0);
}

void ut_aes_destroy(UtAes* ctx) {
  if (ctx == nullptr) return;
  EVP_CIPHER_CTX_free(ctx->ctx);
  // The key bytes are wiped while the vector still owns them; its destructor would free them
  // uncleared.
  if (!ctx->key.empty()) OPENSSL_cleanse(ctx->key.data(), ctx->key.size());
  delete ctx;
}

// Enciphers a run of counter blocks and XORs the result with the data, so the same call also
// deciphers. The counter starts afresh in each call: a text enciphered in one call cannot be
// deciphered in several parts. in and out may be the same buffer.
int ut_aes_cipherCTR(UtAes* ctx, uint8_t* out, const uint8_t* in, size_t n, const uint8_t* prefix, size_t prefix_len) {
  if (ctx == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "ut_aes_cipherCTR - no cipher context");
    return 0;
  }
  const size_t b = size_t(EVP_CIPHER_CTX_get_block_size(ctx->ctx));
  // The prefix must leave at least one byte of the block free.
  if (prefix_len >= b) {
    os_fault(KIVO_MODULE, __LINE__, "cipher block size (%d) expected to be more than %d", int(b), int(prefix_len));
    return 0;
  }
  // One block more than n needs when n is a whole number of blocks: the
  // loop runs from 0 to n / b inclusive.
  const size_t blocks = n / b + 1;
  // OpenSSL takes the length as an int, and the sum covers the extra block. With 16-byte blocks,
  // 32 bytes of data need 3 blocks, or 48 bytes.
  if (blocks * b > size_t(INT32_MAX)) {
    os_fault(KIVO_MODULE, __LINE__, "ut_aes_cipherCTR - %zu bytes is too long", n);
    return 0;
  }
  ctr_blocks.resize(blocks * b);
  key_stream.resize(blocks * b);
  std::vector<uint8_t> ctr(b, 0);
  if (prefix_len > 0) std::memcpy(ctr.data(), prefix, prefix_len);
  for (size_t i = 0; i < blocks; ++i) {
    std::memcpy(&ctr_blocks[i * b], ctr.data(), b);
    // Counts up from byte 0, the first byte of the prefix, and carries to the right when a byte
    // wraps from 255 to 0. Block 0 is the prefix followed by zeros. Stored data depends on this
    // order, so it must not change.
    for (size_t k = 0; k < b && ++ctr[k] == 0; ++k) {
    }
  }
  ut_aes_reset(ctx);
  int produced = 0;
  int rc = EVP_EncryptUpdate(ctx->ctx, key_stream.data(), &produced, ctr_blocks.data(), int(blocks * b));
  // Anything short of the full key stream counts as failure, and out is still untouched then.
  if (rc != 1 || size_t(produced) != blocks * b) {
    OPENSSL_cleanse(key_stream.data(), key_stream.size());
    os_fault(KIVO_MODULE, __LINE__, "ut_aes_cipherCTR - block cipher failed");
    return 0;
  }
  for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ key_stream[i];
  // Whoever has the key stream and the enciphered text can get the clear text, so it does not stay
  // in the shared buffer.
  OPENSSL_cleanse(key_stream.data(), key_stream.size());
  return 1;
}

// ---------------------------------------------------------------- keys and pass phrases

int ut_gen_random_key(uint8_t* buffer, size_t n) {
  // Nothing to fill counts as success, even with a null buffer; ut_encipher_passphrase relies on
  // this when there is no room for salt.
  if (n == 0) return 1;
  if (buffer == nullptr || n > size_t(INT32_MAX)) return 0;
  std::memset(buffer, 0xFB, n);
  if (RAND_bytes(buffer, int(n)) == 1) return 1;
  for (int i = 0; i < 10; ++i) {
    // Asks OpenSSL to gather new entropy before each of up to ten further tries. After a return of
    // 0 the buffer must not be used as a key.
    RAND_poll();
    if (RAND_bytes(buffer, int(n)) == 1) return 1;
  }
  return 0;
}

int ut_encipher_key(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* material, size_t material_len) {
  Settings& s = cfg();
  uint8_t key[kMasterKeyLen];
  // The material goes into a copy, so the settings keep the plain master key for the next call.
  std::memcpy(key, s.master_key, kMasterKeyLen);
  // Material beyond the key length is ignored, and shorter material changes just the first bytes.
  // Null or empty material leaves the master key as it is.
  if (material != nullptr)
    for (size_t i = 0; i < std::min(material_len, kMasterKeyLen); ++i) key[i] ^= material[i];
  UtAes* aes = ut_aes_create(nullptr, key, kMasterKeyLen);
  OPENSSL_cleanse(key, sizeof key);
  if (aes == nullptr) return 0;
  // The result has the length of the input and depends on master key, prefix and material;
  // deciphering needs the same three.
  int rc = ut_aes_cipherCTR(aes, out, in, n, s.ctr_prefix, kCtrPrefixLen);
  ut_aes_destroy(aes);
  return rc;
}

int ut_decipher_key(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* material, size_t material_len) {
  // The cipher is an XOR with a key stream, so running it a second time with the same material
  // gives the clear bytes back.
  return ut_encipher_key(out, in, n, material, material_len);
}

int ut_encipher_passphrase(uint8_t* out, size_t out_len, const uint8_t* phrase, size_t phrase_len) {
  // Equal lengths pass and leave no salt.
  if (out_len < phrase_len) {
    os_fault(KIVO_MODULE, __LINE__, "encipher_passphrase - cipher length must be > clear length");
    return 0;
  }
  if (phrase == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "encipher_passphrase - passphrase given is NULL");
    return 0;
  }
  std::vector<uint8_t> clear(out_len);
  // The block holds random salt in front and the phrase at its end: with 64 bytes for a 40-byte
  // phrase the first 24 are salt. Deciphering takes the tail, so the salt length is not stored.
  size_t salt = out_len - phrase_len;
  if (!ut_gen_random_key(clear.data(), salt)) {
    os_fault(KIVO_MODULE, __LINE__, "encipher_passphrase - no random bytes");
    return 0;
  }
  if (phrase_len > 0) std::memcpy(clear.data() + salt, phrase, phrase_len);
  const char* id = ut_install_id();
  // The install identity is the key material, so a block can be opened only under the same
  // identity.
  int rc = ut_encipher_key(out, clear.data(), out_len, reinterpret_cast<const uint8_t*>(id), std::strlen(id));
  OPENSSL_cleanse(clear.data(), clear.size());
  return rc;
}

int ut_decipher_passphrase(uint8_t* out, size_t phrase_len, const uint8_t* block, size_t block_len) {
  if (block_len < phrase_len) {
    os_fault(KIVO_MODULE, __LINE__, "decipher_passphrase - cipher length must be >= clear length");
    return 0;
  }
  if (block == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "decipher_passphrase - ciphered passphrase given is NULL");
    return 0;
  }
  std::vector<uint8_t> clear(block_len);
  const char* id = ut_install_id();
  int rc = ut_decipher_key(clear.data(), block, block_len, reinterpret_cast<const uint8_t*>(id), std::strlen(id));
  // Takes the last phrase_len bytes. A wrong key is not noticed here: the call still returns 1
  // with meaningless bytes, which is why ut_set_fek_phrase checks the marker.
  if (rc == 1 && phrase_len > 0) std::memcpy(out, clear.data() + (block_len - phrase_len), phrase_len);
  OPENSSL_cleanse(clear.data(), clear.size());
  return rc;
}

void ut_set_fek_phrase(const uint8_t* user_record) {
  if (user_record == nullptr) return;
  const uint8_t* text = user_record + kUsrPhrase;
  // A null record or a blank field keeps the phrase the session already has. Any other field drops
  // the old phrase first, so a corrupt one leaves the session without a phrase.
  if (all_blank(text, kUtPhraseB64)) return;
  release_phrase();

  // Sized for the Base64 text, which is longer than what it decodes to, so a field of the wrong
  // length shows up in got instead of being cut to fit.
  uint8_t block[kUtPhraseB64];
  size_t got = ut_base64_decode(block, reinterpret_cast<const char*>(text), sizeof block, kUtPhraseB64);
  if (got != kUtPhraseBlock) {
    OPENSSL_cleanse(block, sizeof block);
    os_fault(KIVO_MODULE, __LINE__, "ut_set_fek_phrase() - expected %d bytes of decodedSalted data, got %d instead",
             int(kUtPhraseBlock), int(got));
    return;
  }
  auto* phrase = new uint8_t[kUtPhraseLen];
  int rc = ut_decipher_passphrase(phrase, kUtPhraseLen, block, kUtPhraseBlock);
  OPENSSL_cleanse(block, sizeof block);
  if (rc != 1 || std::memcmp(phrase, cfg().marker, kUtMarkerLen) != 0) {
    // A phrase that does not carry the marker would key data files with
    // garbage: the session keeps none.
    OPENSSL_cleanse(phrase, kUtPhraseLen);
    delete[] phrase;
    os_fault(KIVO_MODULE, __LINE__, "ut_set_fek_phrase() - user pass phrase is corrupt");
    return;
  }
  // Ownership passes to session_phrase; release_phrase wipes and deletes it when the next phrase
  // arrives.
  session_phrase = phrase;
  com->com_fek_phrase = phrase_table.put(phrase);
}

// Null without a phrase. The caller borrows the pointer and must not keep it across
// ut_set_fek_phrase.
const uint8_t* ut_fek_phrase() { return com->com_fek_phrase ? phrase_table.get(com->com_fek_phrase) : nullptr; }

// Points to kUtMarkerLen bytes that are not a terminated string.
const uint8_t* ut_fek_marker() { return cfg().marker; }

const char* ut_install_id() { return cfg().install_id; }

// ---------------------------------------------------------------- Base64

size_t ut_base64_encode(char* out, const uint8_t* in, size_t out_size, size_t n) {
  // Keeps the text length within an int: the largest n allowed, 1610612730, gives 2147483640
  // characters.
  if (n > size_t(INT32_MAX / 4 * 3 - 3)) return 0;
  if (n > 0 && in == nullptr) return 0;
  // Three bytes become four characters, rounded up, so 5 bytes give 8. EVP_EncodeBlock also writes
  // a NUL, for which out may have no room; hence the buffer of its own.
  std::vector<unsigned char> text(4 * ((n + 2) / 3) + 1);
  int len = EVP_EncodeBlock(text.data(), in, int(n));
  if (len < 0) return 0;
  // Cuts at out_size and adds no terminator, but the full length is returned, so a result above
  // out_size means the text is incomplete.
  if (out != nullptr) std::memcpy(out, text.data(), std::min(size_t(len), out_size));
  return size_t(len);
}

size_t ut_base64_decode(uint8_t* out, const char* in, size_t out_size, size_t n) {
  if (in == nullptr) return 0;
  // Fixed-width fields end in blanks, which would spoil the multiple-of-four test below.
  n = trimmed(in, n);
  if (n == 0 || n % 4 != 0 || n > size_t(INT32_MAX)) return 0;
  // EVP_DecodeBlock counts the zero bytes that "=" stands for, so they are taken off afterwards:
  // "QUI=" decodes to 3 bytes, less 1, which leaves "AB".
  size_t pad = 0;
  while (pad < 2 && in[n - 1 - pad] == '=') ++pad;
  std::vector<unsigned char> bytes(n / 4 * 3);
  int len = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(in), int(n));
  if (len < 0 || size_t(len) < pad) return 0;
  size_t got = std::min(size_t(len) - pad, out_size);
  if (out != nullptr && got > 0) std::memcpy(out, bytes.data(), got);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  // Unlike the encoder, this returns the number of bytes copied, so a short output is not visible
  // in the result.
  return out != nullptr ? got : 0;
}

int32_t ut_base64_encode_call(char* out, const uint8_t* in, int32_t length) {
  // A length of 0 or less means that the size reported for argument 1 is used; the output is
  // limited by the size of argument 0.
  size_t n = length > 0 ? size_t(length) : ii_get_arg_size(1);
  return int32_t(ut_base64_encode(out, in, ii_get_arg_size(0), n));
}

int32_t ut_base64_decode_call(uint8_t* out, const char* in, int32_t length) {
  size_t n = length > 0 ? size_t(length) : ii_get_arg_size(1);
  return int32_t(ut_base64_decode(out, in, ii_get_arg_size(0), n));
}

// ---------------------------------------------------------------- self-test

namespace ut_crypt_state {

// The outcome appears in the log alone; test_failures is not touched.
void testRandomKeys() {
  uint8_t k1[32], k2[32];
  int ok1 = ut_gen_random_key(k1, sizeof k1);
  int ok2 = ut_gen_random_key(k2, sizeof k2);
  // The keys themselves are never written; only whether they came and
  // whether they differ.
  alog_log(ut_channel(), kLogInfo, "random key 1: %s, %zu bytes\n", ok1 ? "strong" : "not available", sizeof k1);
  alog_log(ut_channel(), kLogInfo, "random key 2: %s, %zu bytes\n", ok2 ? "strong" : "not available", sizeof k2);
  alog_log(ut_channel(), kLogInfo, "random keys %s\n", std::memcmp(k1, k2, sizeof k1) != 0 ? "differ" : "are EQUAL");
  OPENSSL_cleanse(k1, sizeof k1);
  OPENSSL_cleanse(k2, sizeof k2);
}

void testFEKEncode(int rounds) {
  // The phrases cover the edge cases of the material: empty, exactly 32 bytes, longer than the
  // key, and bytes above 127.
  static const char* const kPhrases[10] = {
      "",
      "a",
      "installation",
      "pass phrase with blanks",
      "0123456789abcdef0123456789abcdef",
      "a phrase longer than the thirty-two bytes of the key",
      "MIXED case 123 !@#",
      "-",
      "\xe9t\xe9",
      "\x01\x02\x03\xff",
  };
  for (int r = 0; r < rounds; ++r) {
    uint8_t key[32], ciphered[32], back[32];
    ut_gen_random_key(key, sizeof key);
    // Each round takes one random key through all ten phrases, there and back. A round count of 0
    // or less tests nothing.
    for (const char* p : kPhrases) {
      auto m = reinterpret_cast<const uint8_t*>(p);
      ut_encipher_key(ciphered, key, sizeof key, m, std::strlen(p));
      ut_decipher_key(back, ciphered, sizeof key, m, std::strlen(p));
      if (std::memcmp(back, key, sizeof key) != 0) {
        ++test_failures;
        alog_log(ut_channel(), kLogInfo, "can't recover test key - decryption failed\n");
      }
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(back, sizeof back);
  }
}

}  // namespace

int ut_test_crypt(int32_t rounds) {
  // Reset here, so the count covers the latest run. The return value is 1 whatever the outcome;
  // callers ask ut_test_crypt_failures for it.
  test_failures = 0;
  testRandomKeys();
  testFEKEncode(rounds);
  return 1;
}

int ut_test_crypt_failures() { return test_failures; }
