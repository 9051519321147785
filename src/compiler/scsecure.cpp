// The stamp statement's identifier (compiler.h): a keyed HMAC-SHA-256 of
// the process's design date under the installation's stamp key.
//
// The key is 32 random bytes in "stamp.key" of the data directory, made
// 0600 at its first use and never through a link; a key file that is no
// regular file, that others may read or that is not 32 bytes long is not
// used.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "foundation/foundation.h"
#include "foundation/services.h"

namespace {

constexpr size_t kKeyLen = 32;
constexpr char kKeyFile[] = "stamp.key";

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool read_key(int fd, uint8_t* key) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || st.st_size != off_t(kKeyLen))
    return false;
  size_t got = 0;
  while (got < kKeyLen) {
    const ssize_t n = ::read(fd, key + got, kKeyLen - got);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// The installation's key: read, or made when there is none yet.
bool stamp_key(uint8_t* key) {
  const std::string path = std::string(com_text_view(com->com_data_path)) + "/" + kKeyFile;
  {
    Fd f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (f.fd >= 0) return read_key(f.fd, key);
    if (errno != ENOENT) return false;
  }
  uint8_t fresh[kKeyLen];
  if (!ut_gen_random_key(fresh, kKeyLen)) return false;
  {
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd >= 0) {
      const bool ok = ::write(f.fd, fresh, kKeyLen) == ssize_t(kKeyLen) && ::fsync(f.fd) == 0;
      OPENSSL_cleanse(fresh, sizeof fresh);
      if (!ok) {
        ::unlink(path.c_str());
        return false;
      }
    } else if (errno != EEXIST) {
      OPENSSL_cleanse(fresh, sizeof fresh);
      return false;
    }
  }
  // Made here or by another session at the same moment: read what is there.
  Fd f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return f.fd >= 0 && read_key(f.fd, key);
}

}  // namespace

int sc_gen_secure_id(char* out, uint8_t flag, const uint8_t* date8) {
  static const char kHex[] = "0123456789ABCDEF";
  uint8_t key[kKeyLen];
  if (!stamp_key(key)) return 0;
  char* at = out;
  for (uint8_t block = 1; block <= 3; ++block) {
    uint8_t msg[10] = {'S', block};
    std::memcpy(msg + 2, date8, 8);
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    if (HMAC(EVP_sha256(), key, int(kKeyLen), msg, sizeof msg, mac, &mac_len) == nullptr || mac_len < 8) {
      OPENSSL_cleanse(key, sizeof key);
      return 0;
    }
    for (int i = 0; i < 8; ++i) {
      *at++ = kHex[mac[i] >> 4];
      *at++ = kHex[mac[i] & 15];
    }
    if (block < 3) *at++ = kHex[block == 1 ? flag >> 4 : flag & 15];
  }
  OPENSSL_cleanse(key, sizeof key);
  return 1;
}
