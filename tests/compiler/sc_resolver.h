// A field resolver for statement compiler tests: the compiled elements of
// a small dictionary the test fills, by application and 22-character name,
// and the compile session that installs it.
// Application "ZZZ" is unknown (101910); a name missing from the
// dictionary is 102080.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/scinst.h"
#include "compiler/internal/scref.h"
#include "sc_fixture.h"

using Celem = std::vector<uint8_t>;

// The dictionary: application (3) and name (22) to the compiled element.
inline std::map<std::string, Celem>& dictionary_() {
  static std::map<std::string, Celem> d;
  return d;
}

inline int test_resolver(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  std::string ap(reinterpret_cast<const char*>(opnd + OPND_AP), 3);
  std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
  if (ap == "ZZZ") {
    sc->err_no = 101910;
    return 0;
  }
  auto it = dictionary_().find(ap + name);
  if (it == dictionary_().end()) {
    sc->err_no = 102080;
    return 0;
  }
  std::memcpy(celem, it->second.data(), kCelemSize);
  return 1;
}

// A name blank-padded (or cut) to 22 characters.
inline std::string pad22(const std::string& s) { return (s + std::string(22, ' ')).substr(0, 22); }

// Statements of TST 01 compiled with their fields from the dictionary,
// which starts empty.
class ScDictSession : public ScSession {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    sc.resolver = test_resolver;
    dictionary_().clear();
  }
};
