// Mutated copies of a good input for the robustness suites: from a fixed
// seed, the same run of inputs every time. Each copy carries one to three
// changes: bits flipped, a byte set to a value decoders care about, the end
// cut off, bytes added at the end, a long run inserted (a long line), or a
// piece dropped or repeated.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  std::string next(const std::string& good) {
    std::string s = good;
    int changes = 1 + int(below(3));
    for (int i = 0; i < changes; ++i) change(&s);
    return s;
  }

  // A number below n (n > 0).
  size_t below(size_t n) { return size_t(rng_() % n); }

 private:
  void change(std::string* s) {
    static const char kSpecial[] = {'\0', '\xff', '\n', '\r', '=', '#', '~', ' ', '9', '0', '-', '.', '"', '$', '\x80'};
    switch (below(7)) {
      case 0:  // bits flipped
        if (!s->empty())
          for (size_t k = 1 + below(4); k > 0; --k) (*s)[below(s->size())] ^= char(1u << below(8));
        break;
      case 1:  // a byte set to a value that means something to a decoder
        if (!s->empty()) (*s)[below(s->size())] = kSpecial[below(sizeof kSpecial)];
        break;
      case 2:  // cut short
        s->resize(below(s->size() + 1));
        break;
      case 3:  // bytes added at the end
        for (size_t k = 1 + below(64); k > 0; --k) s->push_back(char(rng_()));
        break;
      case 4: {  // a long run: a long line, a long field
        size_t at = below(s->size() + 1);
        char c = below(2) ? char('A' + below(26)) : kSpecial[below(sizeof kSpecial)];
        s->insert(at, 100 + below(4000), c);
        break;
      }
      case 5: {  // a piece dropped
        if (s->empty()) break;
        size_t at = below(s->size());
        s->erase(at, 1 + below(s->size() - at));
        break;
      }
      default: {  // a piece repeated
        if (s->empty()) break;
        size_t at = below(s->size());
        size_t n = 1 + below(std::min<size_t>(s->size() - at, 64));
        s->insert(at, s->substr(at, n));
        break;
      }
    }
  }

  std::mt19937 rng_;
};
