// Robustness of the CALC expression parser: random texts and random edits
// of valid expressions, parsed in check and build mode. Both modes agree,
// a failure leaves no tree and no node behind, and a success gives a tree
// whose every node is of a known kind.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compiler/internal/scmath.h"
#include "foundation/memory.h"
#include "sc_fixture.h"

namespace {

using RobustCalc = ScSession;

// Nodes of a tree, checking each one's kind and children.
int count_nodes(const CalcNode* n) {
  if (n == nullptr) return 0;
  switch (n->kind) {
    case kCalcNodeVar: EXPECT_TRUE(n->word == kCalcVarPacked || n->word == kCalcVarBinary); return 1;
    case kCalcNodeNum: EXPECT_GT(n->word, 0u); return 1;
    case kCalcNodeOp:
      EXPECT_NE(n->left, nullptr);
      EXPECT_EQ(n->right == nullptr, n->code == '~');
      return 1 + count_nodes(n->left) + count_nodes(n->right);
    case kCalcNodeFn: EXPECT_NE(n->left, nullptr); return 1 + count_nodes(n->left) + count_nodes(n->right);
    default: ADD_FAILURE() << "node kind " << int(n->kind); return 0;
  }
}

TEST_F(RobustCalc, RandomTextsAndEditsOfValidExpressions) {
  const std::string valid[] = {"A + B * D", "-(AI - 2.5) / @SQRT(X)", "@MOD(A, 3) + @ATAN2(BI, -C)",
                               "((A))*-B+@ABS(@FLOOR(Z))", "1.5 - .25 * QI"};
  const std::string alphabet = "ABCIQXZ@()+-*/.,0123456789 MODSQRTATAN2ABS";
  std::mt19937 rng(4109);
  uint32_t before = mm_alloc_size();
  int good = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    if (n % 2 == 0) {
      size_t len = rng() % 40;
      for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    } else {
      text = valid[rng() % std::size(valid)];
      for (int edits = int(rng() % 3); edits >= 0; --edits) {
        size_t at = rng() % (text.size() + 1);
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0: text.insert(at, 1, c); break;
          case 1: if (at < text.size()) text.erase(at, 1); break;
          default: if (at < text.size()) text[at] = c; break;
        }
      }
    }
    CalcNode* tree = nullptr;
    CalcParse build{};
    build.build = 1;
    build.tree = &tree;
    int ok = sc_calc_parse(&build, text.data(), text.size());
    CalcParse check{};
    EXPECT_EQ(sc_calc_parse(&check, text.data(), text.size()), ok) << text;
    EXPECT_EQ(check.err_no, build.err_no) << text;
    if (ok) {
      ++good;
      EXPECT_GT(count_nodes(tree), 0) << text;
      tree = promote_tree(tree);
      free_nodes(tree);
    } else {
      EXPECT_EQ(tree, nullptr) << text;
      EXPECT_TRUE(build.err_no == 0 || build.err_no == 102520 || build.err_no == 200450) << text;
    }
  }
  EXPECT_GT(good, 100);
  EXPECT_EQ(mm_alloc_size(), before) << "every node is freed";
}

}  // namespace
