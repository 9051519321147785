// The members CNV TEXT and CNV PORT convert one by one, as the process
// compiler's element walk gives them from the design dictionary: a group's
// members with each occurrence, a file's elements in order, and nothing
// for a plain field or a name the dictionary does not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/sccnv.h"
#include "compiler/internal/scinst.h"
#include "compiler/internal/scref.h"
#include "pcfld_fixture.h"

namespace {

class ScCnvMembers : public PcFld {};

TEST_F(ScCnvMembers, AGroupOrAFileGivesItsMembersInOrder) {
  struct Case {
    const char* name;
    int named;          // 1 a group or file
    const char* steps;  // name and occurrence of each member
  } cases[] = {
      {"KEYGRP", 1, "PART-A:1 PART-A:2 PART-B:1 "},
      {"ORDERS", 1, "PART-A:1 PART-A:2 PART-B:1 ODATE:1 AMOUNT:1 NOTE:1 "},
      {"PART-A", 0, ""},
      {"NOSUCH", 0, ""},
  };
  ScBlk sc{};
  sc.pc = &pc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t opnd[kOpndSize] = {};
    std::memcpy(opnd + OPND_AP, "TST", 3);
    std::memset(opnd + OPND_NAME, ' ', kOpndNameLen);
    std::memcpy(opnd + OPND_NAME, c.name, std::strlen(c.name));
    std::vector<ScCnvMember> members;
    EXPECT_EQ(sc_cnv_members(&sc, opnd, &members), c.named);
    std::string steps;
    for (const ScCnvMember& m : members) {
      std::string n(reinterpret_cast<const char*>(m.name), sizeof m.name);
      steps += n.substr(0, n.find(' ')) + ":" + std::to_string(m.occ) + " ";
    }
    EXPECT_EQ(steps, c.steps);
  }
}

}  // namespace
