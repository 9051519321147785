// The type choice of the ODBC adaptor over one data source's declared
// types: one line per ask, and the same asks over a shuffled copy of the
// list. Used over canned lists (scripted driver manager) and over the
// lists the real drivers declare.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "drivers/internal/rsod.h"

namespace type_choice {

struct Ask {
  const char* what;
  int data_type, size, dec, is_signed;
};

// The asks every list answers: packed, binary, dates, logic, alpha.
inline const std::vector<Ask>& asks() {
  static const std::vector<Ask> all = {
      {"packed 7.2", SQL_NUMERIC, 7, 2, 1},
      {"packed 12.0", SQL_NUMERIC, 12, 0, 1},
      {"packed 5.0", SQL_NUMERIC, 5, 0, 1},
      {"binary 1 signed", SQL_INTEGER, 1, 0, 1},
      {"binary 2 signed", SQL_INTEGER, 2, 0, 1},
      {"binary 2 unsigned", SQL_INTEGER, 2, 0, 0},
      {"binary 4 signed", SQL_INTEGER, 4, 0, 1},
      {"date cc..dd", SQL_TYPE_DATE, PART_CC, PART_DD, 0},
      {"time hh..ss", SQL_TYPE_DATE, PART_HH, PART_SS, 0},
      {"timestamp cc..th", SQL_TYPE_DATE, PART_CC, PART_TH, 0},
      {"timestamp cc..ss", SQL_TYPE_DATE, PART_CC, PART_SS, 0},
      {"timestamp cc..mn", SQL_TYPE_DATE, PART_CC, PART_MN, 0},
      {"logic", SQL_BIT, 1, 0, 0},
      {"alpha 10", SQL_CHAR, 10, 0, 0},
      {"alpha 300", SQL_CHAR, 300, 0, 0},
  };
  return all;
}

// "ask: name (data type, size)" per ask; "-" for none.
inline std::string choices(const RsDsn& dsn) {
  std::string out;
  for (const Ask& a : asks()) {
    const RsType* t = get_dsn_type(&dsn, a.data_type, a.size, a.dec, a.is_signed);
    out += std::string(a.what) + ": ";
    out += t == nullptr ? "-" : std::string(t->type_name) + " (" + std::to_string(t->data_type) + ", " +
                                    std::to_string(t->col_size) + ")";
    out += "\n";
  }
  return out;
}

// Every choice is the same over shuffled copies of the list (sorted again
// as a load sorts it), and no identity type is in the list.
inline void same_when_shuffled(const RsDsn& dsn, unsigned seed) {
  const std::string want = choices(dsn);
  std::mt19937 rng(seed);
  for (int round = 0; round < 5; ++round) {
    std::vector<RsType> copy(dsn.types, dsn.types + dsn.ntypes);
    std::shuffle(copy.begin(), copy.end(), rng);
    sort_types(copy.data(), int(copy.size()));
    RsDsn other;
    other.types = copy.data();
    other.ntypes = dsn.ntypes;
    other.dbms_name = dsn.dbms_name;
    EXPECT_EQ(choices(other), want) << "seed " << seed << " round " << round;
  }
  // No identity type is kept (an auto-unique flag alone is no identity:
  // MariaDB's driver sets it on every integer type).
  for (int i = 0; i < dsn.ntypes; ++i) {
    std::string name = dsn.types[i].type_name;
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* word : {"identity", "serial", "auto_increment", "autoincrement", "counter"})
      EXPECT_EQ(name.find(word), std::string::npos) << dsn.types[i].type_name;
  }
}

}  // namespace type_choice
