// The cipher and password part of module ut: stored passwords of the USER
// file, the per-user pass phrase of encrypted data files, an AES block
// cipher context with the counter mode built on it, enciphering of byte
// ranges under the system's run-time key, random bytes and Base64.
//
// Formats kept here (docs/formats/user-secrets.md):
// - stored password: 30 bytes, the password blank-padded to 29 and XORed
//   with a key byte derived from the user id, a marker (1 or 2) naming the
//   derivation at position 29, then the 30 positions permuted by one of two
//   fixed swap sequences chosen by the user id. All blanks = no password.
// - pass-phrase block: 64 Base64 characters of 48 bytes = 4 random bytes
//   and the 44-byte phrase, enciphered by ut_encipher_key under the
//   installation identity text. A valid phrase begins with the 8-byte
//   marker (ut_fek_marker).
//
// Invariants: secrets (passwords, phrases, keys, key streams) are never
// logged; buffers that held them are cleansed before they are released.
// No exception leaves an OpenSSL call: failures come back as results.
//
// Settings, read once when the module first needs them: KIVO_UT_SECRET_KEY
// (64 hex digits, the run-time key of ut_encipher_key; default: the system's four built-in pieces),
// KIVO_UT_CTR_PREFIX (8 hex digits, its counter prefix), KIVO_FEK_MARKER (8
// characters, the pass-phrase marker), KIVO_INSTALL_ID (installation
// identity text); all four are secret settings (secret_settings.h) and stay
// out of environment dumps. The log
// channel KIVO_UT_LOG with mask KIVO_UT_MASK opens with the first cipher
// context or self-test.
#pragma once

#include <cstddef>
#include <cstdint>

// USER record fields used here (offsets in the 504-byte record).
inline constexpr size_t kUsrId = 0;            // 3 characters
inline constexpr size_t kUsrName = 3;          // 80 characters
inline constexpr size_t kUsrNameLen = 80;
inline constexpr size_t kUsrPwd = 202;         // stored password, 30 bytes
inline constexpr size_t kUsrOwnPwdOnly = 266;  // "0": may change only its own password
inline constexpr size_t kUsrAdmin = 266;       // the same byte read as "1": administrator
inline constexpr size_t kUsrPhrase = 439;      // pass-phrase block, 64 Base64 characters

inline constexpr size_t kUtPwdLen = 30;       // stored password field
inline constexpr size_t kUtPwdMax = 29;       // longest password kept
inline constexpr size_t kUtPhraseLen = 44;    // session pass phrase
inline constexpr size_t kUtPhraseBlock = 48;  // enciphered block before Base64
inline constexpr size_t kUtPhraseB64 = 64;    // its Base64 text
inline constexpr size_t kUtMarkerLen = 8;

// ---------------------------------------------------------------- the USER file

// Reads one USER record (504 bytes) by user id (3 characters; key 0) or,
// when the id is null, by name (key 1); with both null, the file's first
// record. Returns UT_USR_FOUND, UT_USR_MISSING (also: the file holds no
// record, for the first-record read), UT_USR_NO_FILE when the USER file
// does not exist yet, UT_USR_UNREADABLE when it exists but cannot be opened
// or read. This is the one way every module reads the USER file.
enum : int { UT_USR_FOUND = 1, UT_USR_MISSING = 0, UT_USR_NO_FILE = -1, UT_USR_UNREADABLE = -2 };
using UtUserReader = int (*)(const char* user_id, const char* name, size_t name_len, uint8_t* record);
// Until the file manager serves the USER file, the default reader answers
// UT_USR_NO_FILE. Null restores the default.
void ut_set_user_reader(UtUserReader reader);
// Reads through the current reader.
int ut_read_user(const char* user_id, const char* name, size_t name_len, uint8_t* record);

// ---------------------------------------------------------------- stored passwords

// Checks the old password against `stored` (the 30-byte stored password
// of user_id, null or blank when none) and writes the scrambled new one to
// out (out_len must be at least 30; 30 bytes are written). Results: 1
// stored; 2 the old password differs in length; 3 it differs; 4 the
// session's user may change only its own password and user_id is another
// user who has a password; 0 on an internal fault.
int ut_set_pwd(const char* new_pwd, size_t new_len, const char* old_pwd, size_t old_len, const char* user_id,
               const uint8_t* stored, uint8_t* out, size_t out_len);
// Runtime subroutine UT_SET_PASS: the same with the lengths by reference.
int ut_set_pass(const char* new_pwd, const int32_t* new_len, const char* old_pwd, const int32_t* old_len,
                const char* user_id, const uint8_t* stored, uint8_t* out, const int32_t* out_len);

// Unscrambles a stored password into out, blank-filled; returns its length
// (0 for a blank field).
size_t ut_decrypt_pwd(char* out, size_t out_len, const char* user_id, const uint8_t* stored, size_t stored_len);

// The password of a user in clear (blank-filled into out), read from the
// USER file by id or, with a null id, by name. Returns its length; 0 when
// the file cannot be opened, the user is missing or has no password.
size_t ut_get_pwd(char* out, size_t out_len, const char* user_id, const char* name, size_t name_len);
// Runtime subroutine UT_GET_PASS: lengths by reference.
int ut_get_pass(char* out, const int32_t* out_len, const char* user_id, const char* name, const int32_t* name_len);

// ---------------------------------------------------------------- AES

struct UtAes;

// A cipher context for the named OpenSSL cipher; AES-256 in ECB mode when
// the name is null, unknown or names a cipher not in ECB mode. The key must
// have the cipher's key length (else an internal fault and null). The
// context keeps a copy of the key.
UtAes* ut_aes_create(const char* cipher_name, const uint8_t* key, size_t key_len);
// The key length of the cipher ut_aes_create picks for the name.
size_t ut_aes_key_length(const char* cipher_name);
const uint8_t* ut_get_aes_key(const UtAes* ctx);
size_t ut_get_aes_key_len(const UtAes* ctx);
// Re-initialises the context with its key.
void ut_aes_reset(UtAes* ctx);
// Cleans up the OpenSSL context, cleanses the key copy, frees the block.
void ut_aes_destroy(UtAes* ctx);

// Counter mode over the context's block cipher: the counter block is the
// prefix followed by zeros, taken as one little-endian number over the
// whole block (byte 0 least significant) and incremented after each block;
// out[i] = in[i] XOR key stream[i]. Enciphering and deciphering are the
// same call; out may equal in. The prefix must be shorter than the block.
// Returns 1; 0 on an internal fault.
int ut_aes_cipherCTR(UtAes* ctx, uint8_t* out, const uint8_t* in, size_t n, const uint8_t* prefix,
                     size_t prefix_len);

// ---------------------------------------------------------------- keys and pass phrases

// Fills the buffer with strong random bytes; 1, or 0 when none could be had.
int ut_gen_random_key(uint8_t* buffer, size_t n);

// Counter-mode transformation of n bytes under the system's run-time
// AES-256 key, with the first min(material_len, 32) bytes of the material
// XORed onto the key. Applying it twice gives the input back. Returns 1.
int ut_encipher_key(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* material, size_t material_len);
int ut_decipher_key(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* material, size_t material_len);

// out_len - phrase_len random bytes followed by the phrase, enciphered
// under the installation identity text. Returns 1; 0 on an internal fault.
int ut_encipher_passphrase(uint8_t* out, size_t out_len, const uint8_t* phrase, size_t phrase_len);
// Deciphers the block and returns its last phrase_len bytes in out.
// Returns 1; 0 on an internal fault.
int ut_decipher_passphrase(uint8_t* out, size_t phrase_len, const uint8_t* block, size_t block_len);

// Sets the session pass phrase from a USER record whose pass-phrase block
// is not blank (nothing for a null record or a blank block). A block that
// is not 48 bytes of Base64 or does not carry the marker is an internal
// fault and leaves the session without a phrase.
void ut_set_fek_phrase(const uint8_t* user_record);
// The session pass phrase (44 bytes; com_fek_phrase), or null.
const uint8_t* ut_fek_phrase();
// The 8-byte marker every valid pass phrase begins with.
const uint8_t* ut_fek_marker();
// The installation identity text (at most 20 characters, ending before the
// first "-" or blank), the key material of the pass-phrase functions.
const char* ut_install_id();

// ---------------------------------------------------------------- Base64

// Standard Base64 without line breaks. Copies at most out_size characters
// (no terminator) and returns the full encoded length; 0 when it fails.
size_t ut_base64_encode(char* out, const uint8_t* in, size_t out_size, size_t n);
// Decodes n characters (trailing blanks ignored) into at most out_size
// bytes; returns the bytes written, 0 for text that is not Base64.
size_t ut_base64_decode(uint8_t* out, const char* in, size_t out_size, size_t n);
// Runtime subroutines UT_BASE64_ENCODE and UT_BASE64_DECODE: (output,
// input, length): the output size is the size of the call's first argument,
// the input length `length` when not zero, else the size of the second.
int32_t ut_base64_encode_call(char* out, const uint8_t* in, int32_t length);
int32_t ut_base64_decode_call(uint8_t* out, const char* in, int32_t length);

// ---------------------------------------------------------------- self-test

// Logs two random keys' lengths, then for each round enciphers and
// deciphers a random 32-byte key under ten test phrases; a mismatch is
// logged as "can't recover test key - decryption failed". Returns 1.
int ut_test_crypt(int32_t rounds);
// The number of mismatches the last ut_test_crypt found.
int ut_test_crypt_failures();
