// Encrypted native files: round trips in both builds, key checks at open,
// what stays plain and what never reaches the disk in the clear, and the
// key fields of the directory records.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "brf_fixture.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "crypt_fixture.h"
#include "nativefs/internal/ncrypt.h"

namespace {

using namespace crypt_fixture;

// The single text segment starts at record offset 0, so the key is the record's first `len` bytes:
// with 8, a record from record_text is keyed by its "K0000003" part.
BKeyDesc crypt_text_key(uint8_t len) {
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = len;
  kd.seg[0] = BSeg{kSegText, len, 0};
  return kd;
}

// A native file opened with or without a file key, made ready the way the
// driver does for a new file.
template <class A>
struct KeyedFile {
  // A null `key` opens the file without one. If brfopen fails, f and h stay null and open_status
  // holds the reason, so tests check h before using the object. The create option is passed at a
  // reopen too; the records already there are kept.
  KeyedFile(const TempDir& dir, const std::string& name, const Bytes* key, bool indexed, uint32_t reclen = 0) {
    std::string base = dir.file(name);
    unsigned opts = kBrfOptCreate | (indexed ? 0 : kBrfOptNoIndex);
    f = brfopen<A>(&open_status, base.c_str(), opts, reclen, false, nullptr, key ? key->data() : nullptr,
                   key ? key->size() : 0);
    if (!f) return;
    uint16_t st = 0;
    h = brfaccess<A>(&st, f, 0, false);
    // Both set-up steps are conditional, so a reopened file that already has the current version
    // and an index header starting with 1 is left alone. Initialising the index header again would
    // cut the stored keys off.
    if (h && f->hdr.version != kBrfVersion) brf_upd_ver(h);
    if (h && h->index && get_le16(f->index->hdr) != 1) {
      bhdrinit(h->index);
      bhdrwrite(h->index);
    }
  }
  // The stream goes before the file it was opened on. Tests put the object in an inner scope so
  // that this runs before they read the raw bytes or open the file again.
  ~KeyedFile() {
    if (h) brfdeaccess(h);
    if (f) brfclose(f);
  }
  uint16_t put(const std::string& s) { return brfput(h, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // The record read is thrown away; what counts is the status and that the stream now stands on
  // the record, which is the one a following brfrewrite or brfdelete acts on.
  uint16_t seek(const std::string& key) {
    Bytes buf(4096);
    size_t len = 0;
    return brfseek(h, kSeekEqual, reinterpret_cast<const uint8_t*>(key.data()), key.size(), buf.data(), buf.size(),
                   &len);
  }
  // Every record of a walk from `first` on with `next`.
  std::vector<std::string> walk(Brf<A>* x, bool physical) {
    std::vector<std::string> out;
    Bytes buf(4096);
    size_t len = 0;
    // A deleted record is skipped without ending the walk. Any other status ends it, failures
    // included, so a caller that needs to tell the end of the file from an error must look at the
    // stream's status.
    for (uint16_t st = brffirst(x, buf.data(), buf.size(), &len); st == kNtvOk || st == kNtvDeleted;
         st = brfnext(x, buf.data(), buf.size(), &len))
      if (st == kNtvOk) out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
    // Moved records make the physical order unpredictable. Each record begins with its key, so
    // sorting the texts gives key order and the result can be compared with a walk by key.
    if (physical) std::sort(out.begin(), out.end());
    return out;
  }
  // The records in physical order (sorted), through a stream without key.
  std::vector<std::string> physical() {
    uint16_t st = 0;
    Brf<A>* raw = brfaccess<A>(&st, f, kBrfAccessNoKey, false);
    EXPECT_NE(raw, nullptr);
    if (!raw) return {};
    std::vector<std::string> out = walk(raw, true);
    // Without this check a walk cut short by a read or decipher error would look like a file with
    // fewer records.
    EXPECT_EQ(raw->status, kNtvEof);
    brfdeaccess(raw);
    return out;
  }

  // Owned, and null after a failed open; h is a stream on it and can be null while f is not.
  BrfOpen<A>* f = nullptr;
  Brf<A>* h = nullptr;
  uint16_t open_status = 0;
};

template <class A>
class CryptTest : public NativeTest {
 protected:
  void SetUp() override {
    // Settings inherited from the caller's environment would otherwise change the outcome from one
    // machine to another.
    for (const char* v : kCryptVars) unsetenv(v);
    com_fill();
    com->com_conn = 5;  // faults are reported without asking the console
    // The session pass phrase is global state and must be in place before an encrypted file is
    // created or opened; TearDown clears it so that the next test starts without it.
    set_phrase(marked(1));
    // Some tests compare this buffer as a whole, so text left by an earlier test would fail them.
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    NativeTest::TearDown();
    ut_crypt_reset_for_tests();
  }
  std::string bytes(const std::string& name) { return read_file(dir.file(name)); }
};

TYPED_TEST_SUITE(CryptTest, Builds, BuildName);

// The first 8 bytes are the key and do not depend on the version, so a rewrite keeps its key. The
// tail grows by 9 bytes a version: record 3 ends in 3 z's at version 0, 12 at version 1 and 21 at
// version 2.
std::string record_text(int i, int version) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "K%07d|SECRETPAYLOAD v%d #%d", i, version, i);
  return std::string(buf) + std::string(size_t(version * 9 + i % 5), 'z');
}

// Writes, rewrites (some records move) and deletes in an encrypted indexed
// file, then reopens it and walks it both ways; neither file holds a
// record's text or key in the clear, where a plain file does.
TYPED_TEST(CryptTest, EncryptedFileRoundTripsAndKeepsNoTextInTheClear) {
  using A = TypeParam;
  const Bytes key = marked(7);
  // Holds the current text of each live record by key. The map iterates in key order, which is the
  // order an indexed walk must return.
  std::map<std::string, std::string> model;
  std::mt19937 rng(5);
  {
    KeyedFile<A> d(this->dir, "vault", &key, true);
    ASSERT_NE(d.h, nullptr) << d.open_status;
    EXPECT_TRUE(fileIsEncrypted(d.h));
    EXPECT_TRUE(fileIsEncrypted(d.h->index));
    BKeyDesc kd = crypt_text_key(8);
    ASSERT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
    std::vector<int> order(400);
    for (int i = 0; i < 400; ++i) order[size_t(i)] = i;
    // Shuffled insertion makes the stored order differ from the key order, so the walk by key
    // really depends on the index. The fixed seed keeps a failure repeatable.
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      std::string r = record_text(i, 0);
      ASSERT_EQ(d.put(r), kNtvOk) << i;
      model[r.substr(0, 8)] = r;
    }
    for (int i = 0; i < 400; i += 3) {
      // Even numbers go to version 1 and odd ones to version 2, so records grow by 9 or 18 bytes.
      std::string r = record_text(i, 1 + i % 2);  // longer: the record moves
      ASSERT_EQ(d.seek(r.substr(0, 8)), kNtvOk) << i;
      ASSERT_EQ(brfrewrite(d.h, reinterpret_cast<const uint8_t*>(r.data()), r.size()), kNtvOk) << i;
      model[r.substr(0, 8)] = r;
    }
    // Numbers 1, 8, 15 and so on. Some, such as 15, were also rewritten above, so moved records
    // are deleted too. Records 0 and 2 survive, which the steps after the reopen rely on.
    for (int i = 1; i < 400; i += 7) {
      std::string k = record_text(i, 0).substr(0, 8);
      ASSERT_EQ(d.seek(k), kNtvOk) << i;
      ASSERT_EQ(brfdelete(d.h), kNtvOk) << i;
      model.erase(k);
    }
  }
  for (const char* file : {"vault.dat", "vault.key"}) {
    std::string raw = this->bytes(file);
    EXPECT_EQ(raw.find("SECRETPAYLOAD"), std::string::npos) << file;
    // Keys of deleted records are searched for as well: their old bytes may remain in the files
    // and must not be readable either.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(raw.find(record_text(i, 0).substr(0, 8)), std::string::npos) << file << i;
  }
  {
    // The scan would find them in a plain file.
    KeyedFile<A> plain(this->dir, "plain", nullptr, true);
    BKeyDesc kd = crypt_text_key(8);
    ASSERT_EQ(brfsetkey(plain.h, &kd, true, false, nullptr), kNtvOk);
    ASSERT_EQ(plain.put(record_text(3, 0)), kNtvOk);
  }
  EXPECT_NE(this->bytes("plain.dat").find("SECRETPAYLOAD"), std::string::npos);
  EXPECT_NE(this->bytes("plain.key").find("K0000003"), std::string::npos);

  std::vector<std::string> expect;
  for (auto& [k, v] : model) expect.push_back(v);
  KeyedFile<A> d(this->dir, "vault", &key, true);
  ASSERT_NE(d.h, nullptr) << d.open_status;
  EXPECT_EQ(d.walk(d.h, false), expect);
  EXPECT_EQ(d.physical(), expect);
  std::vector<std::string> findings;
  EXPECT_EQ(bt_check(d.h->index, &findings), 0) << (findings.empty() ? "" : findings[0]);
  // Both checks append to the same vector, so the last entry is the one to show here, while the
  // index check above shows the first.
  EXPECT_EQ(brf_check_free(d.h, &findings), 0) << (findings.empty() ? "" : findings.back());
  // Rewrites and deletes after the reopen still agree.
  std::string r = record_text(0, 3);
  ASSERT_EQ(d.seek(r.substr(0, 8)), kNtvOk);
  ASSERT_EQ(brfrewrite(d.h, reinterpret_cast<const uint8_t*>(r.data()), r.size()), kNtvOk);
  ASSERT_EQ(d.seek(record_text(2, 0).substr(0, 8)), kNtvOk);
  ASSERT_EQ(brfdelete(d.h), kNtvOk);
  // The front is record 0, the lowest key. It was at version 1 and grows by another 18 bytes to
  // version 3.
  expect.front() = r;
  auto is_two = [](const std::string& s) { return s.rfind("K0000002", 0) == 0; };
  // Record 2 has to be present in the list: erasing at the end iterator would be undefined
  // behaviour.
  expect.erase(std::find_if(expect.begin(), expect.end(), is_two));
  EXPECT_EQ(d.walk(d.h, false), expect);
}

// Opening fails with status 26 whenever the file and the key (or the
// session's pass phrase) disagree, and the files are not touched.
TYPED_TEST(CryptTest, MismatchedKeyOrPhraseFailsTheOpen) {
  using A = TypeParam;
  const Bytes right = marked(7), wrong = marked(8);
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "data file only");
    set_phrase(marked(1));
    // Each round uses its own names, so the indexed round does not meet the files of the round
    // before.
    const std::string enc = indexed ? "enc_i" : "enc", pln = indexed ? "plain_i" : "plain";
    {
      KeyedFile<A> e(this->dir, enc, &right, indexed);
      ASSERT_NE(e.h, nullptr);
      ASSERT_EQ(e.put("K0000001 some data"), kNtvOk);
      KeyedFile<A> plain(this->dir, pln, nullptr, indexed);
      ASSERT_EQ(plain.put("K0000001 some data"), kNtvOk);
    }
    // Taken after the scope above has closed both files, so these are the final bytes that the
    // refused opens must leave unchanged.
    const std::string enc_dat = this->bytes(enc + ".dat"), enc_key = this->bytes(enc + ".key");
    struct Case {
      const char* what;
      std::string file;
      const Bytes* key;
      Bytes phrase;
    } cases[] = {
        {"encrypted file without key", enc, nullptr, marked(1)},
        {"encrypted file with another key", enc, &wrong, marked(1)},
        {"encrypted file under another pass phrase", enc, &right, marked(2)},
        {"encrypted file without pass phrase", enc, &right, {}},
        {"plain file with a key", pln, &right, marked(1)},
    };
    for (const Case& c : cases) {
      set_phrase(c.phrase);
      uint16_t st = 0;
      std::string base = this->dir.file(c.file);
      // brfopen is called directly because KeyedFile passes the create option and may write
      // headers, whereas these opens must not alter anything.
      BrfOpen<A>* f = brfopen<A>(&st, base.c_str(), indexed ? 0 : kBrfOptNoIndex, 0, false, nullptr,
                                 c.key ? c.key->data() : nullptr, c.key ? c.key->size() : 0);
      EXPECT_EQ(f, nullptr) << c.what;
      EXPECT_EQ(st, kNtvBadFek) << c.what;
      brfclose(f);
    }
    EXPECT_EQ(this->bytes(enc + ".dat"), enc_dat);
    EXPECT_EQ(this->bytes(enc + ".key"), enc_key);
    // The files can be read only under the phrase they were written with. This open shows that the
    // refusals did no harm to the encrypted file.
    set_phrase(marked(1));
    KeyedFile<A> ok(this->dir, enc, &right, indexed);
    ASSERT_NE(ok.h, nullptr) << ok.open_status;
    EXPECT_EQ(ok.physical(), std::vector<std::string>{"K0000001 some data"});
  }
}

// The same data in two slots gives two ciphertexts; the record headers,
// trailers and the file header stay plain and walkable; a bare file is
// enciphered under the slot number.
TYPED_TEST(CryptTest, RecordsAreEncipheredUnderTheirNumbersAndLayoutStaysPlain) {
  using A = TypeParam;
  using L = DatLayout<A>;
  const Bytes key = marked(9);
  const std::string same = "SAME DATA IN TWO SLOTS";
  // A record length of 0 gives the layout with a file header and a header and trailer around each
  // record; 22, the length of the text, gives the bare layout.
  for (uint32_t reclen : {0u, uint32_t(same.size())}) {
    SCOPED_TRACE(reclen ? "bare" : "wrapped");
    std::string name = reclen ? "bare" : "wrapped";
    {
      KeyedFile<A> d(this->dir, name, &key, false, reclen);
      ASSERT_NE(d.h, nullptr);
      ASSERT_EQ(d.put(same), kNtvOk);
      ASSERT_EQ(d.put(same), kNtvOk);
    }
    std::string raw = this->bytes(name + ".dat");
    EXPECT_EQ(raw.find(same), std::string::npos);
    std::vector<std::string> stored;
    if (reclen) {
      // Two records of 22 bytes make exactly 44: a bare file has no header or trailers, and
      // enciphering does not lengthen the data. Half the file is therefore one record's
      // ciphertext.
      ASSERT_EQ(raw.size(), 2 * same.size());
      stored = {raw.substr(0, same.size()), raw.substr(same.size())};
    } else {
      BrfHeader h = brf_decode_hdr<A>(bytes_at(raw, 0));
      EXPECT_TRUE(h.flags & kBrfEncrypted);
      // At least one byte of the key block is set; a block of zeros would mean that no key was
      // recorded in the header.
      EXPECT_NE(std::count(h.key, h.key + kBrfPassBlock, 0), kBrfPassBlock);
      // The walk uses no key at all. One span fits every step because both records have the same
      // length.
      for (uint64_t addr = kBrfHdrSize; addr < h.eof; addr += brf_rec_span<A>(same.size())) {
        BrfRecHdr r = rechdr_at<A>(raw, addr);
        ASSERT_EQ(r.len, same.size());
        // The trailer directly behind the data repeats the record's length in the clear.
        EXPECT_EQ(get_le32(bytes_at(raw, addr + L::kRecHdr + r.len)), r.len);
        stored.push_back(raw.substr(addr + L::kRecHdr, r.len));
      }
      ASSERT_EQ(stored.size(), 2u);
    }
    EXPECT_NE(stored[0], stored[1]);
    KeyedFile<A> d(this->dir, name, &key, false, reclen);
    ASSERT_NE(d.h, nullptr);
    EXPECT_EQ(d.walk(d.h, false), (std::vector<std::string>{same, same}));
  }
}

TYPED_TEST(CryptTest, IndexHeaderCarriesTheKeyBlocks) {
  using A = TypeParam;
  const Bytes key = marked(7);
  {
    // Opening and closing is enough, since the constructor writes the header of a new index; no
    // record is stored.
    KeyedFile<A> d(this->dir, "idx", &key, true);
    ASSERT_NE(d.h, nullptr);
  }
  std::string raw = this->bytes("idx.key");
  const uint8_t* hd = bytes_at(raw, 0);
  EXPECT_EQ(get_le32(hd + A::kHdrCryptFlags) & kBhdrEncrypted, kBhdrEncrypted);
  Bytes phrase(kUtPhraseLen), material(kFekLen);
  // The phrase block is deciphered without the session's phrase, but the key material below needs
  // it. Both offsets come from the build's address type.
  ASSERT_EQ(ut_decipher_passphrase(phrase.data(), phrase.size(), hd + A::kHdrPhrase, kBrfPassBlock), 1);
  EXPECT_EQ(phrase, marked(1));
  ut_decipher_key(material.data(), hd + A::kHdrFek, kFekLen, ut_fek_phrase(), kUtPhraseLen);
  EXPECT_EQ(material, key);
  // A plain index has both blocks zero and the flag clear.
  { KeyedFile<A> p(this->dir, "pidx", nullptr, true); }
  raw = this->bytes("pidx.key");
  EXPECT_EQ(get_le32(bytes_at(raw, A::kHdrCryptFlags)), 0u);
  // One comparison covers both blocks, the second lying directly behind the first.
  EXPECT_EQ(raw.substr(size_t(A::kHdrPhrase), 2 * kBrfPassBlock), std::string(2 * kBrfPassBlock, '\0'));
}

// The key fields of the defaults record and the directory record.
using FmsCryptTest = CryptTest<Addr32>;  // the same in both builds

TEST_F(FmsCryptTest, DirectoryKeyFieldsGiveTheKeyMaterial) {
  const Bytes dflt = marked(20), own = marked(21);
  auto cipher = [](const char* name) { return (std::string(name) + std::string(30, ' ')).substr(0, 30); };
  // A directory field that was never filled in may hold blanks or zero bytes; both must count as
  // empty.
  const std::string blank(kFmsKeyField, ' '), zero(kFmsKeyField, '\0');

  FmsCrypt id;
  parse_fms_crypt(&id, cipher("AES-128-ECB").c_str(), key_field(dflt).c_str());
  EXPECT_EQ(id.cipher, "AES-128-ECB");
  EXPECT_EQ(id.material, dflt);
  // Blank fields of the directory record leave the defaults in force.
  parse_fms_crypt(&id, cipher("").c_str(), blank.c_str());
  parse_fms_crypt(&id, cipher("").c_str(), zero.c_str());
  EXPECT_EQ(id.cipher, "AES-128-ECB");
  EXPECT_EQ(id.material, dflt);
  // The same object is parsed into again, so filled fields must replace the defaults kept so far.
  parse_fms_crypt(&id, cipher("AES-256-ECB").c_str(), key_field(own).c_str());
  EXPECT_EQ(id.cipher, "AES-256-ECB");
  EXPECT_EQ(id.material, own);
  EXPECT_STREQ(ut_dbg, "");

  // The fields are enciphered while this table is built, under the phrase set by SetUp; only the
  // loop below changes the phrase. The short field encodes 45 of the 48 bytes, which gives 60
  // base64 characters, and the rest of the field stays blank.
  struct Fault {
    const char* what;
    std::string field;
    Bytes phrase;
    const char* text;
  } faults[] = {
      {"short field", key_field(own, 45), marked(1),
       "parse_fms_crypt() - expected 48 bytes of decodedSalted data, got 45 instead"},
      {"no phrase", key_field(own), {}, "parse_fms_crypt() - user pass phrase is not set"},
      {"other phrase", key_field(own), marked(2), "parse_fms_crypt() - FMS file encryption key is corrupt"},
  };
  for (const Fault& f : faults) {
    set_phrase(f.phrase);
    ut_dbg[0] = '\0';
    // A fresh object for each fault, so the empty material below proves that nothing was taken
    // over from the bad field.
    FmsCrypt x;
    parse_fms_crypt(&x, cipher("").c_str(), f.field.c_str());
    EXPECT_STREQ(ut_dbg, f.text) << f.what;
    EXPECT_TRUE(x.material.empty()) << f.what;
  }
  EXPECT_TRUE(ncrypt_path_type_takes_key(1) && ncrypt_path_type_takes_key(8));
  EXPECT_FALSE(ncrypt_path_type_takes_key(2) || ncrypt_path_type_takes_key(0));
}

// The cipher takes the leading bytes of the material it needs as its key.
TEST_F(FmsCryptTest, FileKeyTakesTheCiphersKeyLengthFromTheMaterial) {
  // The material is 44 bytes, more than the longest key in the table, so a cipher that took all of
  // it would be noticed.
  const Bytes material = marked(3);
  struct Case {
    const char* cipher;
    size_t key_len;
  } cases[] = {{nullptr, 32}, {"AES-128-ECB", 16}, {"AES-256-ECB", 32}, {"NO-SUCH-CIPHER", 32}};
  // No name and an unknown name both end up with a 32-byte key instead of a failure.
  for (const Case& c : cases) {
    std::unique_ptr<BrfFileKey> k(computeFEK<Addr32>(c.cipher, material.data(), material.size()));
    ASSERT_NE(k, nullptr) << (c.cipher ? c.cipher : "default");
    EXPECT_EQ(ut_get_aes_key_len(k->aes), c.key_len);
    EXPECT_EQ(Bytes(ut_get_aes_key(k->aes), ut_get_aes_key(k->aes) + c.key_len),
              Bytes(material.begin(), material.begin() + ptrdiff_t(c.key_len)));
  }
  // 32 bytes would be enough for the key itself, yet the call is refused: the length of the
  // material is checked, not just what the cipher needs.
  EXPECT_EQ(computeFEK<Addr32>(nullptr, material.data(), 32), nullptr);
  EXPECT_EQ(computeFEK<Addr32>(nullptr, nullptr, 0), nullptr);
}

}  // namespace
