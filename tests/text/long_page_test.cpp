// A long page and the session's end: a signal that asks for the end while the window lays out or
// draws a text of megabytes is heard within a few characters, and the window is left as it was.
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "message_fixture.h"
#include "platform/window.h"
#include "vm/interpreter.h"

namespace {

class long_page : public message_test {
 protected:
  // The events fired since the last look, and the front page's picture.
  std::string shown(const std::vector<std::string>& events) {
    std::string all;
    for (const std::string& e : events) all += e + " ";
    return all + "picture " + std::to_string(crc32_bytes(front->bits, static_cast<size_t>(front->stride) * front->height));
  }
  // One turn of a waiting built-in, as the interpreter makes it, its events kept in seen; whether
  // it waits for another.
  bool turn(const char* name) {
    static uint8_t code[16];
    const builtin_entry* e = builtin_named(name);
    vm_frame->code = code + 8;
    builtin_call(e, e->hash, 1, 0);
    for (std::string& event : fired()) seen.push_back(event);
    bool waits = run_state_get() == RUN_YIELD;
    run_state_set(RUN_GO);
    return waits;
  }
  std::vector<std::string> seen;
  static uint64_t walked() { return glyph_work_done().chars_walked; }
};

// Each case runs its step twice from the same start: once as it is, once with the session's end
// asked for. Then the step walks almost none of the characters it walked before, and once the end
// is taken back, the rest of the page shows exactly as it did.
TEST_F(long_page, EachLongWalkStopsAtTheSessionsEndAndLeavesTheWindowAsItWas) {
  std::string page;
  while (page.size() < 30000) page += "「吾輩は猫である。」名前はまだ無い。";  // no speaker's name
  font_descriptor d = style_at(20);
  struct row {
    const char* what;
    std::function<void()> start, step;
    std::function<std::string()> rest;
  };
  const row rows[] = {
      {"layout: one line as wide as the text",
       [&] { console_at(0, 0, 1 << 30, 400), text(page); },
       [&] { message(2); },
       [&] {
         std::vector<std::string> events = fired();
         for (std::string& e : show()) events.push_back(e);
         return shown(events);
       }},
      {"drawing the whole text",
       [&] {},
       [&] { text_draw(&d, front, page.c_str(), nullptr, 0); },
       [&] {
         clear_front();
         page_rect out;
         text_draw(&d, front, page.c_str(), &out, 0);
         return shown({}) + " width " + std::to_string(out.width);
       }},
      {"replaying a logged page",
       [&] {
         console_at(0, 0, 1 << 30, 400);
         msg_control_exec("w", 1);
         message_log_append(page.data(), static_cast<int>(page.size()));
         fired();
         push_int(-2);
         turn("backlog_replay"), turn("backlog_replay");  // the window cleared, the text pending
         seen.clear();
       },
       [&] { turn("backlog_replay"); },
       [&] {
         for (int n = 0; n < 100 && turn("backlog_replay");) n++;
         seen.push_back(console().replaying ? "replaying" : "ended");
         stack_pop();
         return shown(seen);
       }},
  };
  for (const row& r : rows) {
    std::string want, got;
    uint64_t whole = 0, cut = 0;
    for (bool ends : {false, true}) {
      modules_reset();
      glyph_module_reset();
      font_quality_set(1);
      clear_front();
      r.start();
      uint64_t before = walked();
      {
        session_end_asked asked(ends ? SIGTERM : 0);
        r.step();
      }
      (ends ? cut : whole) = walked() - before;
      (ends ? got : want) = r.rest();
    }
    SCOPED_TRACE(r.what);
    EXPECT_GT(whole, page.size() / 2);
    EXPECT_LT(cut, whole / 100);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
