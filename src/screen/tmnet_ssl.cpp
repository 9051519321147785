// TLS and the transport negotiation (tmnet_ssl.h). Internal faults of this
// module are reported as "TMNETCOM".
#include "screen/internal/tmnet_ssl.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_ssl_state.h"

using namespace tmnet_ssl_state;

namespace tmnet_ssl_state {

// Negotiation results.
enum Agreed : int { kNoAnswer = 0, kRefused = 1, kPlain = 4, kSsl = 7 };

// Each context is set up at most once and then kept. The session starters use ctx without testing
// it, so initSSLServer or initSSLClient must have returned null before the matching start is
// called.
Context g_server, g_client;  // SSL_defaults, one per side

AlogChannel* g_log = nullptr;  // the SSL log
bool g_log_opened = false;
int g_cell_index = -1;  // ex-data index of a session's error cell
// Backs the error pointers that negotiate_and_start and the two session starters build at run
// time, so such a pointer holds only until the next failure overwrites the text.
std::string g_result;   // the text a start returns

void slog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text over 2047 bytes is cut. The finished line goes through "%s" so that a percent sign in a
// path or certificate name is not taken as a conversion.
void slog(const char* fmt, ...) {
  if (!alog_logging(g_log, 1)) return;
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  alog_log(g_log, 1, "%s", buf);
}

void open_ssl_log() {
  if (g_log_opened) return;
  // Set before the attempt, so a log that can't be opened is not tried again on each connection.
  g_log_opened = true;
  g_log = alog_init_as_user("KIVO_SSL_LOG", "KIVO_SSL_BITS", 0xFFFFFFFFu);
  if (g_log != nullptr)
    alog_log(g_log, 0xFFFFFFFFu, "SSL log for process %d, role %s\n", int(getpid()), tmnet_role_name(tmnet_role()));
}

// The format may hold up to two %s. With only one, b is passed but ignored. A result over 1023
// bytes is cut.
std::string format(const char* fmt, const std::string& a, const std::string& b = "") {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

// ---------------------------------------------------------------------------
// The session's error cell: a text the client-certificate callback leaves
// for the start that runs the handshake (no exception crosses OpenSSL).

void free_cell(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(ptr); }

// Registers the slot on first use with free_cell as its destructor, so SSL_free also deletes the
// session's string. Registering a second index would hide the cells stored under the first.
int cell_index() {
  if (g_cell_index < 0) g_cell_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_cell);
  return g_cell_index;
}

void setErrorString(SSL* ssl, const std::string& text) {
  auto* cell = static_cast<std::string*>(SSL_get_ex_data(ssl, cell_index()));
  if (cell != nullptr) *cell = text;
}
void clearErrorString(SSL* ssl) {
  auto* cell = static_cast<std::string*>(SSL_get_ex_data(ssl, cell_index()));
  if (cell != nullptr) cell->clear();
}
// An empty text means that nothing was left in the cell; the starters then fall back on the
// OpenSSL error.
std::string errorString(SSL* ssl) {
  auto* cell = static_cast<std::string*>(SSL_get_ex_data(ssl, cell_index()));
  return cell != nullptr ? *cell : "";
}

// SSL_set_fd doesn't hand over the socket: SSL_free leaves it open, which lets a session be
// replaced on the same connection. The caller must free the session on failure.
SSL* new_session(SSL_CTX* ctx, int sock) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return nullptr;
  SSL_set_ex_data(ssl, cell_index(), new std::string());
  SSL_set_fd(ssl, sock);
  return ssl;
}

// ---------------------------------------------------------------------------
// Credential files

std::string ssl_dir() {
  // KIVO_SSL_DIR is used as it stands, while the fallbacks get "/ssl" appended: a data path of
  // "/d" makes ssl_file("server.key") return "/d/ssl/server.key". An empty variable counts as
  // unset.
  if (const char* d = std::getenv("KIVO_SSL_DIR"); d != nullptr && *d != '\0') return d;
  std::string data(com_text_view(com->com_data_path));
  if (data.empty())
    if (const char* z = std::getenv("ZIVUVARO")) data = z;
  return (data.empty() ? std::string(".") : data) + "/ssl";
}

std::string ssl_file(const char* name) { return ssl_dir() + "/" + name; }

bool trusted_owner(uid_t uid) { return uid == geteuid() || uid == 0; }

// "" when the credential directory belongs to the user or root and no one
// else may write to it.
std::string check_ssl_dir() {
  std::string dir = ssl_dir();
  struct stat st = {};
  // stat follows links, so the directory may be reached through a symbolic link and the tests
  // apply to its target.
  if (stat(dir.c_str(), &st) != 0) return "credential directory " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "credential directory " + dir + " is not a directory";
  if (!trusted_owner(st.st_uid)) return "credential directory " + dir + " is owned by another user";
  // Mode 0755 passes, since 0755 & 022 is 0; mode 0775 leaves 020 and is refused.
  if (st.st_mode & 022) return "credential directory " + dir + " is writable by group or others";
  return "";
}

// "" when a certificate or trust file belongs to the user or root and no
// one else may write to it; *exists tells whether it is there at all.
std::string check_public_file(const std::string& path, bool* exists) {
  struct stat st = {};
  *exists = lstat(path.c_str(), &st) == 0;
  // Absence is left to the caller: the server can't do without its certificate, but both trust
  // files are optional.
  if (!*exists) return "";
  // lstat looked at the path itself, so a symbolic link ends here even when its target is a
  // regular file.
  if (!S_ISREG(st.st_mode)) return "credential file " + path + " is not a regular file";
  if (!trusted_owner(st.st_uid)) return "credential file " + path + " is owned by another user";
  if (st.st_mode & 022) return "credential file " + path + " is writable by group or others";
  return "";
}


// The permission test of the server's key, on the file it opens.
UniqueFile forbidPublicAccess(const std::string& path, std::string* why) {
  slog("checking permissions for %s\n", path.c_str());
  // The file is opened first and tested through the descriptor, so the file that passed the tests
  // is the one read, even if the path is replaced meanwhile. O_NOFOLLOW makes a final symbolic
  // link fail with ELOOP.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st = {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    *why = errno == ELOOP ? "private key file is not a regular file" : "can't access private key file";
    return nullptr;
  }
  // Stricter than for public files: group and others may not even read, so 0600 passes and 0640
  // (040 left after & 077) does not. The owner must be the effective user; root's ownership is not
  // enough.
  if (!S_ISREG(st.st_mode))
    *why = "private key file is not a regular file";
  else if (st.st_mode & 077)
    *why = "private key file is insecure - check permissions";
  else if (st.st_uid != geteuid())
    *why = "private key file is owned by another user - check ownership";
  // An empty *why stands for "all tests passed", so the caller must pass it in empty; leftover
  // text would refuse a good file.
  FILE* f = why->empty() ? fdopen(fd, "r") : nullptr;
  if (f == nullptr) {
    close(fd);
    if (why->empty()) *why = "can't access private key file";
    return nullptr;
  }
  // From here the returned UniqueFile owns the stream and, through it, the descriptor.
  slog("permissions ok for %s\n", path.c_str());
  return UniqueFile(f);
}

SSL_CTX* new_context() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_method());
  if (ctx == nullptr) return nullptr;
  // TLS_method covers both sides and all versions the library has, so this floor is what keeps TLS
  // 1.0 and 1.1 out.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  return ctx;
}

// Ends a setup and records its outcome, good or bad. On an error the context is freed, so ctx is
// non-null after a setup only if it succeeded. The returned text lives in the Context and outlasts
// the call.
const char* keep(Context& c, const std::string& error) {
  if (!error.empty()) {
    SSL_CTX_free(c.ctx);
    c.ctx = nullptr;
  }
  c.error = error;
  c.done = true;
  return c.error.empty() ? nullptr : c.error.c_str();
}

// Loads the certificate before the key, because SSL_CTX_check_private_key needs both in the
// context. The first failing step ends the setup with its text; the caller's keep then frees the
// half-filled context.
std::string server_setup(SSL_CTX* ctx) {
  std::string why = check_ssl_dir();
  if (!why.empty()) return why;
  std::string crt = ssl_file("server.crt"), key = ssl_file("server.key");
  bool exists = false;
  why = check_public_file(crt, &exists);
  if (!why.empty()) return why;
  if (!exists) return "no server certificate (" + crt + ")";
  slog("giving server certificate (%s) to SSL\n", crt.c_str());
  if (SSL_CTX_use_certificate_chain_file(ctx, crt.c_str()) != 1) return getSSLMessage();
  slog("giving private key file (%s) to SSL\n", key.c_str());
  UniqueFile kf = forbidPublicAccess(key, &why);
  if (kf == nullptr) return why;
  EVP_PKEY* pkey = PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr);
  if (pkey == nullptr) return getSSLMessage();
  int used = SSL_CTX_use_PrivateKey(ctx, pkey);
  // The context took its own reference to the key, so ours is released whether or not the call
  // succeeded.
  EVP_PKEY_free(pkey);
  if (used != 1) return getSSLMessage();
  slog("validating private key\n");
  if (SSL_CTX_check_private_key(ctx) != 1) return getSSLMessage();
  slog("setting up DH keys\n");
  SSL_CTX_set_dh_auto(ctx, 1);
  slog("selecting ciphers (%s)\n", "the library's default list");
  std::string trust = ssl_file("serverTrust.crt");
  slog("server using %s to verify client certificates\n", trust.c_str());
  why = check_public_file(trust, &exists);
  if (!why.empty()) return why;
  if (exists && SSL_CTX_load_verify_locations(ctx, trust.c_str(), nullptr) == 1) {
    slog("SSL_CTX_load_verify_locations() ok, client certificates required\n");
    // Once a trust file is loaded, a client that sends no certificate fails the handshake.
    // SSL_VERIFY_CLIENT_ONCE limits the request to the first handshake of a session.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE, nullptr);
  } else {
    // Empties the error queue so that a failed load here can't turn up as the reason of a later,
    // unrelated failure.
    ERR_clear_error();
    slog("SSL_CTX_load_verify_locations() failed, client certs not required\n");
  }
  return "";
}

// ---------------------------------------------------------------------------
// The client's own certificate, offered when a server asks for one: the
// pair in "$(HOME)/ssl". Errors are left in the session's cell.

std::string home_file(const char* name) {
  // An expansion that fails gives an empty path; opening it then fails in loadClientCert, which
  // leaves the message.
  const char* p = os_expand_str((std::string("$(HOME)/ssl/") + name).c_str());
  return p != nullptr ? p : "";
}

// Returns a certificate the caller must free, or null with the reason in the session's cell.
X509* loadClientCert(SSL* ssl, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) {
    setErrorString(ssl, format("can't open the certificate file in your home directory (%s)", path));
    return nullptr;
  }
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (cert == nullptr) setErrorString(ssl, format("can't read certificate file (%s) - %s", path, getSSLMessage()));
  return cert;
}

EVP_PKEY* loadUserKey(SSL* ssl, const std::string& path) {
  // The permissions are tested on the path before opening; the device and inode of the opened file
  // are then compared with that first look. A file swapped in between has another inode and is
  // refused as modified.
  struct stat before = {};
  if (lstat(path.c_str(), &before) != 0) {
    setErrorString(ssl, format("missing private key file (%s)", path));
    return nullptr;
  }
  if (!S_ISREG(before.st_mode) || (before.st_mode & 077) || before.st_uid != geteuid()) {
    setErrorString(ssl, format("private key file (%s) has insecure permissions", path));
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    setErrorString(ssl, format("can't open private key file (%s)", path));
    return nullptr;
  }
  struct stat after = {};
  if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
    close(fd);
    setErrorString(ssl, format("private key file (%s) modified during SSL setup", path));
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) {
    close(fd);
    setErrorString(ssl, format("can't open private key file (%s)", path));
    return nullptr;
  }
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  // Closes the descriptor too, as fdopen made the stream its owner.
  std::fclose(f);
  if (key == nullptr) setErrorString(ssl, format("could not read private key file (%s)", path));
  return key;
}

bool matchKeyAndCert(SSL* ssl, X509* cert, EVP_PKEY* key) {
  if (X509_check_private_key(cert, key) == 1) return true;
  setErrorString(ssl, format("certificate does not match private key file - %s", getSSLMessage()));
  return false;
}

// OpenSSL calls this during SSL_connect when the server asks for a certificate. Returning 1 hands
// both objects to the library; returning 0 continues without a certificate. The reason then waits
// in the cell, and startClientSSL reports it only if the handshake fails.
int client_cert_cb(SSL* ssl, X509** x509, EVP_PKEY** pkey) {
  X509* cert = loadClientCert(ssl, home_file("kivo.crt"));
  EVP_PKEY* key = cert != nullptr ? loadUserKey(ssl, home_file("kivo.key")) : nullptr;
  if (key == nullptr || !matchKeyAndCert(ssl, cert, key)) {
    // Either pointer may be null here, which both free functions accept.
    X509_free(cert);
    EVP_PKEY_free(key);
    slog("no client certificate offered: %s\n", errorString(ssl).c_str());
    return 0;
  }
  // Leaves no stale text behind, since startClientSSL prefers the cell over OpenSSL's own error.
  clearErrorString(ssl);
  *x509 = cert;
  *pkey = key;
  return 1;
}

std::string client_setup(SSL_CTX* ctx) {
  std::string trust = ssl_file("clientTrust.crt");
  slog("client using %s to verify server certificates\n", trust.c_str());
  bool exists = false;
  std::string why = check_public_file(trust, &exists);
  if (!why.empty()) return why;
  if (exists) {
    // The directory is tested only when its trust file is going to be used; a client on the
    // system's trust needs no credential directory.
    why = check_ssl_dir();
    if (!why.empty()) return why;
    if (SSL_CTX_load_verify_locations(ctx, trust.c_str(), nullptr) != 1) {
      std::string e = getSSLMessage();
      slog("  load verify failed: %s\n", e.c_str());
      return e;
    }
    slog("  load verify ok\n");
  } else {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return getSSLMessage();
    slog("  using the system's trust\n");
  }
  // On the client side this makes a certificate that fails verification end the handshake, so
  // log_started is reached only with a verified server.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_client_cert_cb(ctx, client_cert_cb);
  return "";
}

// ---------------------------------------------------------------------------
// Handshake

std::string name_line(X509_NAME* name) {
  char buf[512];
  X509_NAME_oneline(name, buf, sizeof buf);
  return buf;
}

void log_cipher(SSL* ssl) {
  const SSL_CIPHER* c = SSL_get_current_cipher(ssl);
  if (c == nullptr || SSL_CIPHER_get_auth_nid(c) == NID_auth_null) {
    slog("negotiated anonymous conversation\n");
    return;
  }
  // SSL_CIPHER_description needs at least 128 bytes and ends its text with a newline, hence no
  // "\n" in the format.
  char desc[256];
  slog("negotiated cipher: %s", SSL_CIPHER_description(c, desc, sizeof desc));
}

void log_peer(X509* cert) {
  slog("  subject: %s\n", name_line(X509_get_subject_name(cert)).c_str());
  slog("  issuer:  %s\n", name_line(X509_get_issuer_name(cert)).c_str());
}

// The lines of a session that started: its cipher, and the peer's
// certificate ("client" or "server") with its verification.
void log_started(SSL* ssl, const char* peer) {
  log_cipher(ssl);
  // The call returns a reference of its own, which must be freed; the session keeps another.
  if (X509* cert = SSL_get1_peer_certificate(ssl)) {
    slog("%s certificate %s\n", peer, SSL_get_verify_result(ssl) == X509_V_OK ? "validated" : "invalid");
    log_peer(cert);
    X509_free(cert);
  } else {
    slog("no %s certificate\n", peer);
  }
}

// ---------------------------------------------------------------------------
// Negotiation

constexpr char kRequestLetter[8] = {0, 0, 0, 0, 'P', 'p', 's', 'S'};

// Only the exact value "1" allows plain transport; "yes" or "01" leave it off.
bool plain_allowed() {
  const char* v = std::getenv("KIVO_ALLOW_PLAIN");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Settles the transport before any TLS byte is sent. The two at-once types skip the exchange, so
// both ends must have been set to the same one; otherwise two bytes go out and two come back.
int negotiate_client(tmnet_conn* conn, int type, std::string* text) {
  if (type == TMNET_SSL_AT_ONCE) return kSsl;
  if (type == TMNET_PLAIN_AT_ONCE) return kPlain;
  if (type < TMNET_PLAIN_REQUIRED || type > TMNET_SSL_REQUIRED) {
    os_fault("TMNETCOM", __LINE__, "Unexpected SSL request type");
    *text = "Unexpected SSL request type";
    return kRefused;
  }
  // The type is the index of its letter: type 6 sends the bytes 4 and 's'.
  const uint8_t request[2] = {4, uint8_t(kRequestLetter[type])};
  uint8_t answer[2] = {};
  if (writen(conn, 2, request) != 2 || readn(conn, 2, answer, -1) != 2) return kNoAnswer;
  switch (answer[1]) {
    case 'R': {
      // After 'R' the server sends its reason as a counted string, which must be read before the
      // connection is given up.
      std::optional<std::string> said = readCountedString(conn);
      *text = said ? *said : "the server refused the connection and its reason could not be read";
      return kRefused;
    }
    case 'S':
      if (type != TMNET_PLAIN_REQUIRED) return kSsl;
      *text = "the server answered SSL where plain transport was required";
      return kRefused;
    case 'P':
      // Unless plain transport was required from the start, a 'P' answer is taken only with
      // KIVO_ALLOW_PLAIN set to 1.
      if (type == TMNET_PLAIN_REQUIRED || plain_allowed()) return kPlain;
      *text = "the server offered plain transport, which is not allowed";
      return kRefused;
    default:
      *text = "unexpected answer to the transport request";
      return kRefused;
  }
}

// Answers the client's two bytes with 4 and a letter: 'S' for TLS, 'P' for plain or 'R' for a
// refusal followed by its reason. Only the second request byte is looked at.
int negotiate_server(tmnet_conn* conn, int type, std::string* text) {
  if (type == TMNET_SSL_AT_ONCE) return kSsl;
  if (type == TMNET_PLAIN_AT_ONCE) return kPlain;
  uint8_t request[2] = {};
  if (readn(conn, 2, request, -1) != 2) return kNoAnswer;
  char req = char(request[1]);
  // The request may come as a number or as a letter: 5 becomes 'p', while 'p' itself is outside 4
  // to 7 and passes unchanged.
  if (request[1] >= 4 && request[1] <= 7) req = kRequestLetter[request[1]];
  const bool allow = plain_allowed();
  // The server context is set up before the answer goes out, so 'S' is promised only when
  // certificate and key have loaded.
  auto setup = [&]() -> bool {
    const char* e = initSSLServer();
    if (e != nullptr) *text = e;
    return e == nullptr;
  };
  char answer;
  switch (req) {
    case 'S': answer = setup() ? 'S' : 'R'; break;
    // The small letters are preferences: 's' tries TLS first and falls back to plain, 'p' takes
    // plain first and falls back to TLS. Both fallbacks obey KIVO_ALLOW_PLAIN.
    case 's': answer = setup() ? 'S' : allow ? 'P' : 'R'; break;
    case 'p': answer = allow ? 'P' : setup() ? 'S' : 'R'; break;
    case 'P':
      answer = allow ? 'P' : 'R';
      if (!allow) *text = "plain transport is not allowed";
      break;
    default:
      answer = 'R';
      *text = "unknown transport request";
      break;
  }
  const uint8_t reply[2] = {4, uint8_t(answer)};
  if (writen(conn, 2, reply) != 2) return kNoAnswer;
  if (answer == 'R') {
    // A client reads at most kTmnetCountedMax bytes, the zero included.
    if (text->size() >= kTmnetCountedMax) text->resize(kTmnetCountedMax - 1);
    // The count includes the closing zero: a text cut to kTmnetCountedMax - 1 bytes is sent as
    // exactly kTmnetCountedMax, the largest count readCountedString takes.
    sendCountedString(conn, text->c_str(), uint32_t(text->size() + 1));
    return kRefused;
  }
  // A failed setup may have left its error here before 's' fell back to plain; that is no refusal.
  text->clear();
  return answer == 'S' ? kSsl : kPlain;
}

// Negotiates and starts TLS on a connection: null or an error text.
const char* negotiate_and_start(tmnet_conn* conn, int type, const char* host) {
  // A null host marks an accepted connection. Since those run TLS as server, startClientSSL is
  // reached from here only with a host.
  const bool accepted = host == nullptr;
  const int role = tmnet_role();
  const bool negotiate_as_server = accepted || role == TMNET_ROLE_ENGINE;
  // The two sides can differ: on a connection with a host, TMNET_ROLE_NET_SERVER sends the
  // transport request as a client but then accepts the TLS handshake as a server.
  const bool ssl_as_server = accepted || role == TMNET_ROLE_ENGINE || role == TMNET_ROLE_NET_SERVER;
  std::string text;
  int agreed = negotiate_as_server ? negotiate_server(conn, type, &text) : negotiate_client(conn, type, &text);
  switch (agreed) {
    case kNoAnswer:
      g_result = "Can't connect to pre-43 server!";
      return g_result.c_str();
    case kRefused:
      g_result = text;
      slog("transport refused: %s\n", text.c_str());
      return g_result.c_str();
    case kPlain:
      return nullptr;
    default:
      break;
  }
  slog("converting rawSocket %d into SSL for role %s\n", conn->sock, tmnet_role_name(role));
  const char* e;
  if (ssl_as_server) {
    // Repeated even after negotiate_server, because an at-once type gets here without any setup.
    // When already done, it returns the kept outcome.
    if ((e = initSSLServer()) != nullptr) {
      slog("initSSLServer() failed - %s\n", e);
      return e;
    }
    e = startServerSSL(&conn->ssl, conn->sock);
  } else {
    if ((e = initSSLClient()) != nullptr) {
      slog("initSSLClient() failed - %s\n", e);
      return e;
    }
    e = startClientSSL(&conn->ssl, conn->sock, host);
  }
  return e;
}

}  // namespace

// Reports the oldest queued error and drops the rest, so it must be called right after the failing
// OpenSSL call; a second call would find nothing.
std::string getSSLMessage() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "No SSL error reported";
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char buf[64];
  std::snprintf(buf, sizeof buf, "SSL error code %lu", code);
  return buf;
}

const char* initSSLServer() {
  // A failed setup is remembered as well: credentials put right later are not read again while
  // this state lasts.
  if (g_server.done) return g_server.error.empty() ? nullptr : g_server.error.c_str();
  slog("initSSLServer() - setting up server-side of the SSL conversation\n");
  g_server.ctx = new_context();
  if (g_server.ctx == nullptr) return keep(g_server, getSSLMessage());
  slog("SSL initialized, errors strings loaded, new context created\n");
  std::string why = server_setup(g_server.ctx);
  if (why.empty()) slog("initSSLServer() completed without error\n");
  return keep(g_server, why);
}

const char* initSSLClient() {
  if (g_client.done) return g_client.error.empty() ? nullptr : g_client.error.c_str();
  g_client.ctx = new_context();
  if (g_client.ctx == nullptr) return keep(g_client, getSSLMessage());
  return keep(g_client, client_setup(g_client.ctx));
}

// Stores the session in *ssl_out only after a completed handshake; on failure the session is freed
// and *ssl_out is left alone.
const char* startServerSSL(ssl_st** ssl_out, int sock) {
  SSL* ssl = new_session(g_server.ctx, sock);
  if (ssl == nullptr) return "Can't allocate new SSL object";
  slog("startServerSSL() - calling SSL_accept()\n");
  if (tmnet_ssl_retry(ssl, [&] { return SSL_accept(ssl); }, tmnet_read_limit_ms()) <= 0) {
    std::string cell = errorString(ssl);
    g_result = cell.empty() ? getSSLMessage() : cell;
    slog("SSL_accept() returned an error: %s\n", g_result.c_str());
    SSL_free(ssl);
    return g_result.c_str();
  }
  slog("SSL_accept() succeeded\n");
  log_started(ssl, "client");
  *ssl_out = ssl;
  return nullptr;
}

const char* startClientSSL(ssl_st** ssl_out, int sock, const char* host) {
  if (host == nullptr || *host == '\0') return "no server name to verify";
  SSL* ssl = new_session(g_client.ctx, sock);
  if (ssl == nullptr) return "Can't allocate new SSL object";
  // The name to verify: an address is matched against the certificate's
  // addresses, a name against its names (and sent for SNI).
  struct in6_addr probe;
  // The in6_addr has 16 bytes, so it can also take the 4 that the AF_INET attempt writes.
  const bool literal = inet_pton(AF_INET, host, &probe) == 1 || inet_pton(AF_INET6, host, &probe) == 1;
  if (SSL_set1_host(ssl, host) != 1 || (!literal && SSL_set_tlsext_host_name(ssl, host) != 1)) {
    SSL_free(ssl);
    g_result = getSSLMessage();
    return g_result.c_str();
  }
  slog("startClientSSL() - calling SSL_connect()\n");
  if (tmnet_ssl_retry(ssl, [&] { return SSL_connect(ssl); }, tmnet_read_limit_ms()) <= 0) {
    std::string e = getSSLMessage();
    slog("SSL_connect() failed: %s\n", e.c_str());
    // A verification failure explains more than the general handshake error, so it is reported
    // first, then the certificate callback's text, and last the OpenSSL error saved in e.
    long v = SSL_get_verify_result(ssl);
    if (v != X509_V_OK) {
      g_result = X509_verify_cert_error_string(v);
      slog("defective server certificate: %s\n", g_result.c_str());
    } else {
      if (X509* peer = SSL_get1_peer_certificate(ssl)) {
        log_peer(peer);
        X509_free(peer);
      }
      std::string cell = errorString(ssl);
      g_result = cell.empty() ? e : cell;
    }
    SSL_free(ssl);
    return g_result.c_str();
  }
  slog("SSL_connect() ok\n");
  log_started(ssl, "server");
  *ssl_out = ssl;
  return nullptr;
}

int sendCountedString(tmnet_conn* conn, const char* text, uint32_t n) {
  uint8_t count[4];
  put_be32(count, n);
  if (writen(conn, 4, count) != 4) return 0;
  return n == 0 || writen(conn, int(n), text) == int(n);
}

// Returns no value for a short read or a count over the limit, but an empty string for a count of
// 0. The limit is tested before the allocation, so the peer's number can't set its size.
std::optional<std::string> readCountedString(tmnet_conn* conn) {
  uint8_t count[4];
  if (readn(conn, 4, count, -1) != 4) return std::nullopt;
  uint32_t n = get_be32(count);
  if (n > kTmnetCountedMax) {
    tmnet_dbg_log(2, "readCountedString: count %u refused", n);
    return std::nullopt;
  }
  std::string text(n, '\0');
  if (n != 0 && readn(conn, int(n), text.data(), -1) != int(n)) return std::nullopt;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// On success *conn_h receives the new connection's handle. On failure the connection is freed
// again, *conn_h stays unchanged and the error text is returned.
const char* tmnet_start_ssl(uint32_t* conn_h, int sock, int ssl_type, const char* host) {
  uint32_t h = 0;
  tmnet_conn* conn = tmnet_conn_new(&h);
  conn->sock = sock;
  tmnet_limit_socket(sock);
  open_ssl_log();
  const char* e = negotiate_and_start(conn, ssl_type, host);
  if (e != nullptr) {
    conn->ssl = nullptr;
    tmnet_conn_free(h);
    return e;
  }
  *conn_h = h;
  return nullptr;
}

const char* tmnet_restart_ssl(tmnet_conn* conn, int ssl_type, const char* host) {
  open_ssl_log();
  slog("     ^^^                                      \n");
  slog("---- ||| kivod -------- ||| engine -----------\n");
  slog("                        vvv                   \n");
  slog("restarting SSL conversation for role %s\n", tmnet_role_name(tmnet_role()));
  // The old session is dropped without a close_notify and the socket stays open, because a new
  // negotiation follows on it.
  if (conn->ssl != nullptr) {
    SSL_free(conn->ssl);
    conn->ssl = nullptr;
  }
  // A connection over pipes goes on without TLS, and that counts as success.
  if (conn->flags & TMNET_FLAG_PIPES) return nullptr;
  return negotiate_and_start(conn, ssl_type, host);
}

int tmnet_teardown_ssl(tmnet_conn* conn) {
  if (conn == nullptr || conn->ssl == nullptr) return 1;
  ssl_st* ssl = conn->ssl;
  // The socket does not wait inside the TLS library while the session
  // ends: each wait is a poll against the teardown's deadline, so a peer
  // that neither answers close_notify nor takes ours cannot hold the
  // process.
  const int fd = SSL_get_fd(ssl);
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int read_limit = tmnet_read_limit_ms();
  // The shorter limit wins; a negative read limit falls back to kTmnetTeardownLimitMs, so the
  // deadline is always finite.
  const int limit = read_limit >= 0 && read_limit < kTmnetTeardownLimitMs ? read_limit : kTmnetTeardownLimitMs;
  const uint64_t deadline = wait_now_ms() + uint64_t(limit);
  // 0 after our close_notify went out: the peer's is still to come.
  for (int r = SSL_shutdown(ssl); r != 1 && fd >= 0;) {
    const uint64_t now = wait_now_ms();
    if (now >= deadline) {
      slog("tmnet_teardown_ssl() - the peer did not end its TLS session within %d ms\n", limit);
      break;
    }
    // After a result of 0 only the peer's close_notify is missing, so the wait is for input; after
    // a negative result OpenSSL says which direction it needs.
    short wanted = POLLIN;
    if (r < 0) {
      const int e = SSL_get_error(ssl, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
      wanted = e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    }
    // Without readiness r stays as it was, and the loop goes back to the deadline test instead of
    // calling SSL_shutdown again.
    if (!tmnet_wait_fd(fd, wanted, int(deadline - now))) continue;
    r = SSL_shutdown(ssl);
  }
  // Puts the socket's blocking mode back, since the descriptor outlives the session.
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  SSL_free(ssl);
  conn->ssl = nullptr;
  return 1;
}

// Gives 2 while a TLS session is attached and 3 otherwise, also for a null connection.
int tmnet_get_encryption(const tmnet_conn* conn) { return conn != nullptr && conn->ssl != nullptr ? 2 : 3; }
