// The typewriter's pending text against a plain model of it: one string cut from the front, its
// markers erased in place and every search made from its start, as the typewriter kept its text
// before long texts had to lay out in time proportional to them. Both are driven by the same
// random sequences of what the typewriter does to its text, and after each step they must hold
// the same characters, byte for byte, the same voice marks and give the same answers.
// VASK_PENDING_TEXT_SEED=n replays the sequences from seed n (a failure names its seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp932.h"
#include "text/pending_text.h"

namespace {

using kind = pending_text::kind;
constexpr size_t NONE = pending_text::NONE;

// Each kind's marker, and the bytes of it that a take erases (none: never taken).
struct pattern {
  const char* chars;
  size_t cut_at, cut_len;
};
const pattern PATTERNS[pending_text::KINDS] = {
    {"「", 0, 0}, {"」", 0, 0}, {"「（", 0, 2}, {"「『", 0, 2}, {"）」", 2, 2}, {"』」", 2, 2}, {"「「", 0, 4}, {"」」", 0, 4},
};

// The model. Voice marks are offsets into the string, below 0 when there is none.
struct plain_text {
  std::string s;
  long start = -1, end = -1;

  // Offsets past an erased range move down by it; those that fall below the start are lost.
  void erased(size_t at, size_t n) {
    for (long* m : {&start, &end})
      if (*m > static_cast<long>(at)) *m = std::max(*m - static_cast<long>(n), -1L);
  }
  size_t find(kind k) const { return cp932_find(s, PATTERNS[k].chars); }
  size_t take(kind k) {
    const pattern& p = PATTERNS[k];
    size_t at = find(k);
    if (at == std::string::npos || p.cut_len == 0) return NONE;
    s.erase(at + p.cut_at, p.cut_len);
    erased(at + p.cut_at, p.cut_len);
    return at + p.cut_at;
  }
  void bars_to_blanks() {
    for (size_t i = 0; i < s.size(); i += cp932_char_len(s.c_str() + i))
      if (s[i] == '|') s[i] = ' ';
  }
  // Blanks dropped: marks in them go to the new start. A name cut off: marks in it are lost, but
  // one at its very start stays at the start.
  void drop_front(size_t n) {
    s.erase(0, n);
    for (long* m : {&start, &end})
      if (*m >= 0) *m = std::max(*m - static_cast<long>(n), 0L);
  }
  void cut_front(size_t n) {
    s.erase(0, n);
    erased(0, n);
  }
  void clear() { s.clear(), start = end = -1; }
};

// What texts are made of: ASCII with bars, blanks and line breaks; two-byte characters, two whose
// trail byte is a bar (ポ) or a backslash (ソ); lead bytes on their own, which pair with whatever
// follows; full-width blanks; every bracket and every two-character marker.
const char* const PIECES[] = {
    "a", "|", " ", "\n", "あ", "ポ", "ソ", "　", "\x83", "\x81", "「", "」", "（", "）", "『", "』",
    "「（", "「『", "）」", "』」", "「「", "」」",
};

// Bytes as they can be printed, at most 48 of them.
std::string shown(std::string_view bytes) {
  std::string out = bytes.size() > 48 ? "(" + std::to_string(bytes.size()) + " bytes) " : "";
  bytes = bytes.substr(0, 48);
  char hex[8];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Where two texts differ first, with the bytes from a little before.
std::string difference(std::string_view got, std::string_view want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  size_t from = i < 8 ? 0 : i - 8;
  return "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + ": " + shown(got.substr(from, 24)) +
         ", not (of " + std::to_string(want.size()) + ") " + shown(want.substr(from, 24));
}

// One random sequence; run() says what differed ("" when nothing did).
class sequence {
 public:
  // long_run: large appends and lines, no clearing, until the front has travelled far enough to
  // compact the buffer several times.
  sequence(uint64_t seed, bool long_run) : seed_(seed), long_(long_run), rng_(seed) {}

  std::string run(int steps) {
    std::string e = check();
    int n = 0;
    for (; e.empty() && (long_ ? passed_ < LONG_RUN_BYTES : n < steps); n++)
      if (e = step(); e.empty()) e = check();
    if (e.empty()) return "";
    std::string trail;
    for (const std::string& op : ops_) trail += "\n  " + op;
    return "seed " + std::to_string(seed_) + ", after " + std::to_string(n) + " steps: " + e + "\nlast steps:" + trail;
  }

  static constexpr size_t LONG_RUN_BYTES = 5 * (size_t{1} << 16);

 private:
  size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }
  void note(std::string op) {
    ops_.push_back(std::move(op));
    if (ops_.size() > 40) ops_.pop_front();
  }

  // The model's offset of a position of the pending text: a character's start or a byte in it, or
  // end(); -2 for anything else (before the front, on a dead byte, past the end).
  long offset(size_t at) const {
    if (at == NONE) return -1;
    if (at == t_.end()) return static_cast<long>(m_.s.size());
    auto it = std::upper_bound(at_.begin(), at_.end() - 1, at);
    if (it == at_.begin()) return -2;
    size_t c = static_cast<size_t>(it - at_.begin()) - 1;
    if (at >= at_[c] + t_.char_len(at_[c])) return -2;
    return static_cast<long>(offset_[c] + (at - at_[c]));
  }

  // Walks the pending text from the front as the typewriter does and holds it to the model.
  std::string check() {
    at_.clear(), offset_.clear();
    std::string walked;
    if (t_.front() > t_.end()) return "the front lies past the end";
    for (size_t i = t_.front(); i < t_.end(); i = t_.next(i)) {
      if (walked.size() > m_.s.size()) return "the walk goes on past the model's text: " + shown(walked);
      at_.push_back(i), offset_.push_back(walked.size());
      walked.append(t_.at(i), t_.char_len(i));
    }
    at_.push_back(t_.end()), offset_.push_back(walked.size());
    if (walked != m_.s) return "the walk differs " + difference(walked, m_.s);
    for (size_t c = 0, i = 0; i < m_.s.size(); c++, i += cp932_char_len(m_.s.c_str() + i))
      if (offset_[c] != i) return "the characters are cut otherwise than the model's at " + std::to_string(i);
    if (t_.rest() != m_.s) return "rest() differs " + difference(t_.rest(), m_.s);
    if (t_.size() != m_.s.size()) return "size() is " + std::to_string(t_.size()) + ", not " + std::to_string(m_.s.size());
    if (t_.empty() != m_.s.empty()) return "empty() is wrong";
    if (offset(t_.voice_start) != m_.start)
      return "the voice start is at " + std::to_string(offset(t_.voice_start)) + ", not " + std::to_string(m_.start);
    if (offset(t_.voice_end) != m_.end)
      return "the voice end is at " + std::to_string(offset(t_.voice_end)) + ", not " + std::to_string(m_.end);
    return "";
  }

  std::string append() {
    size_t n = pick(8) == 0 ? 0 : 1 + pick(long_ ? 300 : 10);
    while (queue_.size() < n) queue_ += PIECES[pick(std::size(PIECES))];
    std::string piece = queue_.substr(0, n);  // cut anywhere, inside characters and markers
    queue_.erase(0, n);
    note("append " + shown(piece));
    t_.append(piece);
    m_.s += piece;
    // The shown text is dropped once it is half the buffer and 64 KiB.
    if (t_.front() >= 65536 && 2 * t_.front() >= t_.end()) return "the shown text stays in the buffer";
    return "";
  }

  // Answers compared as the model's offsets (none: -1).
  static std::string compared(const char* what, kind k, long got, size_t want) {
    if (got == static_cast<long>(want)) return "";
    return std::string(what) + " " + std::to_string(k) + " gives " + std::to_string(got) + ", not " +
           std::to_string(static_cast<long>(want));
  }

  std::string find(kind k) {
    note("find " + std::to_string(k));
    return compared("find", k, offset(t_.find(k)), m_.find(k));
  }

  // Takes a marker out as the typewriter does: the earliest of the voice marks taken stays.
  std::string take(kind k) {
    note("take " + std::to_string(k));
    size_t want = m_.take(k), at = t_.take(k);
    std::string e = check();  // the taken position is looked up in the text as it is after
    if (e.empty()) e = compared("take", k, offset(at), want);
    if (!e.empty() || at == NONE) return e;
    bool starts = k == pending_text::OPEN_PAREN || k == pending_text::OPEN_HOOK || k == pending_text::OPEN_OPEN;
    size_t& mark = starts ? t_.voice_start : t_.voice_end;
    long& plain = starts ? m_.start : m_.end;
    mark = std::min(mark, at);
    if (plain < 0 || static_cast<long>(want) < plain) plain = static_cast<long>(want);
    return "";
  }

  // A voice mark put anywhere it may come to stand: on any byte of the text, at its end, or none
  // (taken marks move back by bytes, so they may stand on a trail byte).
  std::string mark(size_t& at, long& plain) {
    size_t c = pick(at_.size() + 1);
    if (c == at_.size()) {
      at = NONE, plain = -1;
    } else {
      size_t byte = c + 1 < at_.size() ? pick(t_.char_len(at_[c])) : 0;
      at = at_[c] + byte, plain = static_cast<long>(offset_[c] + byte);
    }
    note("mark at " + std::to_string(plain));
    return "";
  }

  // A line of n characters drawn: the text shown, the voice marks in it used up, the front moved
  // past it (and past the dead bytes after it).
  std::string line(size_t n) {
    note("line " + std::to_string(n));
    size_t last = at_[n - 1], end = last + t_.char_len(last), used = t_.skip(end);
    std::string shown_text = t_.text(t_.front(), end), want = m_.s.substr(0, offset_[n]);
    if (shown_text != want) return "the line differs " + difference(shown_text, want);
    if (used != at_[n]) return "skip() stops at " + std::to_string(used) + ", not " + std::to_string(at_[n]);
    auto in_line = [](auto& mark, auto none, auto end, bool at_end_counts) {
      bool in = mark != none && (mark < end || (at_end_counts && mark == end));
      if (in) mark = none;
      return in;
    };
    const long plain_used = static_cast<long>(offset_[n]);
    bool opens = in_line(t_.voice_start, NONE, used, false), closes = in_line(t_.voice_end, NONE, used, true);
    if (opens != in_line(m_.start, -1L, plain_used, false) || closes != in_line(m_.end, -1L, plain_used, true))
      return "the voice marks in the line differ";
    if (used == t_.end() && !long_) {
      t_.clear(), m_.clear();
    } else {
      t_.drop_front(used);
      m_.drop_front(offset_[n]);
    }
    passed_ += offset_[n];
    return "";
  }

  std::string step() {
    const size_t chars = at_.size() - 1;
    size_t r = pick(100);
    if (long_ && m_.s.size() > 4096) r = 95;  // a long run keeps its text short enough to check
    if (r < 25) return append();
    if (r < 32) {
      note("bars to blanks");
      t_.bars_to_blanks(), m_.bars_to_blanks();
      return "";
    }
    if (r < 48) return find(static_cast<kind>(pick(pending_text::KINDS)));
    if (r < 64) return take(static_cast<kind>(pending_text::OPEN_PAREN + pick(6)));
    if (r < 68) {  // all the markers a line takes, in the typewriter's order
      for (int k = pending_text::OPEN_PAREN; k < pending_text::KINDS; k++)
        if (std::string e = take(static_cast<kind>(k)); !e.empty()) return e;
      return "";
    }
    if (r < 74) {  // leading blanks dropped (any characters will do)
      size_t n = std::min(chars, pick(long_ ? 64 : 4));
      note("drop " + std::to_string(n));
      t_.drop_front(at_[n]);
      m_.drop_front(offset_[n]);
      passed_ += offset_[n];
      return "";
    }
    if (r < 80) {  // a name up to 「 cut off, or any characters
      size_t n = pick(chars + 1), at = at_[n];
      if (pick(2) == 0) {
        if (std::string e = find(pending_text::OPEN); !e.empty()) return e;
        at = t_.find(pending_text::OPEN);
        if (at == NONE) return "";
        n = static_cast<size_t>(std::lower_bound(at_.begin(), at_.end(), at) - at_.begin());
        if (std::string name = t_.text(t_.front(), at); name != m_.s.substr(0, offset_[n]))
          return "the name differs " + difference(name, m_.s.substr(0, offset_[n]));
      }
      note("cut " + std::to_string(n));
      t_.cut_front(at);
      m_.cut_front(offset_[n]);
      passed_ += offset_[n];
      return "";
    }
    if (r < 84) {  // any stretch of the text
      size_t i = pick(chars + 1), j = pick(chars + 1);
      if (i > j) std::swap(i, j);
      note("text " + std::to_string(i) + " " + std::to_string(j));
      std::string got = t_.text(at_[i], at_[j]), want = m_.s.substr(offset_[i], offset_[j] - offset_[i]);
      return got == want ? "" : "text() differs " + difference(got, want);
    }
    if (r < 87) {
      bool start = pick(2) == 0;
      return mark(start ? t_.voice_start : t_.voice_end, start ? m_.start : m_.end);
    }
    if (r < 98) return chars == 0 ? "" : line(1 + pick(std::min<size_t>(chars, long_ ? 64 : 6)));
    if (long_) return append();
    note("clear");
    t_.clear(), m_.clear();
    return "";
  }

  uint64_t seed_;
  bool long_;
  std::mt19937_64 rng_;
  pending_text t_;
  plain_text m_;
  std::string queue_;            // what the next appends take their bytes from
  std::vector<size_t> at_;       // the characters as the last check walked them, and end()
  std::vector<size_t> offset_;   // their offsets in the model
  size_t passed_ = 0;            // bytes the front has moved over
  std::deque<std::string> ops_;  // the last steps, for a failure's report
};

uint64_t first_seed() {
  if (const char* s = getenv("VASK_PENDING_TEXT_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int SHORT_RUNS = 4000, LONG_RUNS = 2;
#else
constexpr int SHORT_RUNS = 4000, LONG_RUNS = 6;
#endif

TEST(pending_text_model, RandomSequencesShowWhatAPlainStringShows) {
  const uint64_t seed = first_seed();
  for (int i = 0; i < SHORT_RUNS; i++) {
    std::string e = sequence(seed + i, false).run(200);
    ASSERT_TRUE(e.empty()) << e;
  }
}

TEST(pending_text_model, LongRunsThatCompactTheBufferShowWhatAPlainStringShows) {
  const uint64_t seed = first_seed();
  for (int i = 0; i < LONG_RUNS; i++) {
    std::string e = sequence(seed + i, true).run(0);
    ASSERT_TRUE(e.empty()) << e;
  }
}

}  // namespace
