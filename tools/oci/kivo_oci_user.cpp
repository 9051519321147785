// kivo-oci-user SERVICE USER [LIBRARY]: adds or replaces a user of the OCI
// stand-in's database (KIVO_OCI_DATA/SERVICE.db), reading the password
// from the first line of the standard input so that it is never an
// argument or an environment value.
#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
using SetUser = int (*)(const char*, const char*, const char*, const char**);
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kivo-oci-user SERVICE USER [LIBRARY] < password\n");
    return 2;
  }
  const char* lib = argc == 4 ? argv[3] : KIVO_OCI_LIB_PATH;
  void* h = dlopen(lib, RTLD_NOW);
  auto fn = h != nullptr ? reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser")) : nullptr;
  if (fn == nullptr) {
    std::fprintf(stderr, "kivo-oci-user: cannot load %s: %s\n", lib, dlerror());
    return 1;
  }
  std::string pwd;
  if (!std::getline(std::cin, pwd) || pwd.empty()) {
    std::fprintf(stderr, "kivo-oci-user: no password on the standard input\n");
    return 1;
  }
  const char* why = nullptr;
  int r = fn(argv[1], argv[2], pwd.c_str(), &why);
  pwd.assign(pwd.size(), '\0');
  if (r != 0) {
    std::fprintf(stderr, "kivo-oci-user: %s\n", why != nullptr ? why : "failed");
    return 1;
  }
  return 0;
}
