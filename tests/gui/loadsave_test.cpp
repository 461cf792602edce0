// LOADSAVE in GTK: a scene's snapshot is saved to the slot the player picks in the dialog (page 3,
// fourth row, taken with Return), the scene changes, and loading that slot through the dialog
// brings the scene back, where it goes on from its snapshot. Both dialogs are saved as screenshots.
// The dialog keeps its size and its buttons' places whichever slot is selected.
#include <cstring>

#include "base/datasource.h"
#include "base/hash.h"
#include "base/registry.h"
#include "graphics/page.h"
#include "graphics/presentation.h"
#include "gui_fixture.h"
#include "headless_game.h"
#include "save/loadsave_dialog.h"
#include "save/savefile.h"
#include "save/vm_exit.h"
#include "shell/devtools.h"
#include "shell/window_core.h"
#include "test_support.h"
#include "vko_assembler.h"
#include "vm/builtin_table.h"
#include "vm/dispatcher.h"
#include "vm/interpreter.h"
#include "vm/script_object.h"
#include "vm/thread.h"
#include "vm/variables.h"

// After gtest: the X headers define None.
#include <gdk/gdkx.h>

namespace {

// The scene: @room 1 at its snapshot (with a thumbnail of the screen), 2 after it. The assembler
// reads UTF-8.
const char8_t* const SCENE = u8R"(
.builtin save_snapshot 0xF8004993
.builtin save_unlock 0x4D849AA6
.builtin snapshot_unlock 0x1BB47604
.builtin thumbnail_capture 0x9143DC9E
.entry
    builtin.drop save_unlock 0
    builtin.drop snapshot_unlock 0
    push.i 120
    push.i 160
    builtin.drop thumbnail_capture 2
    push.i 1
    set.i.pop @room
    push.s "第三章∵橋の上"
    builtin.drop save_snapshot 1
    load.i @room
    push.i 1
    add.i
    set.i.pop @room
    ret
)";

GtkWidget* child_of_type(GtkWidget* w, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = child_of_type(GTK_WIDGET(c->data), type);
  g_list_free(children);
  return found;
}

// The row of the dialog's list selected, as a click on it does; the list.
GtkWidget* row_select(GtkWidget* dialog, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GtkWidget* tree = child_of_type(dialog, GTK_TYPE_TREE_VIEW);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  return tree;
}

int32_t room() {
  value_cell* c = var_table_find(&var_global, crc32_string("@room@GLOBAL"));
  return c ? c->i : -1;
}

class LoadSaveDialog : public gui_test {
 protected:
  temp_dir game, saves;

  void SetUp() override {
    gui_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    headless_engine_clear();
    reg_store_reset();
    data_base_folder_set(game.path().c_str());
    save_base_folder_set(saves.path().c_str());
    vm_lifecycle_reset();
    vm_reset();
    main_window_set(open_window(640, 480));
    page* front = page_new_rgb24(640, 480, 1);
    for (int y = 0; y < 480; y++) memset(front->bits + static_cast<ptrdiff_t>(y) * front->stride, y / 2, 640 * 3);
    front_page_set(front);
  }
  void TearDown() override {
    vm_lifecycle_reset();
    headless_engine_clear();
    reg_store_reset();
    save_base_folder_set("");
    gui_test::TearDown();
  }

  static int32_t call(const char* name, std::initializer_list<int32_t> arguments) {
    for (int32_t a : arguments) push_int(a);
    for (const builtin_entry& e : builtin_entries())
      if (strcmp(e.name, name) == 0) builtin_call(&e, e.hash, static_cast<int16_t>(arguments.size()), 0);
    int32_t v = stack_top()->i;
    stack_pop();
    return v;
  }

  // Opens LOADSAVE (the newest slot 304) while a timer hands the dialog to step every 100 ms from
  // its fourth tick on screen with the tick's number, until step says it is done; the slot the
  // dialog answers.
  static int with_dialog(int mode, const std::function<bool(GtkWidget* dialog, int tick)>& step) {
    struct run {
      const std::function<bool(GtkWidget*, int)>& step;
      int ticks = 0;
      bool done = false;
    } r{step};
    guint timer = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<run*>(data);
          GtkWidget* d = visible_toplevel(GTK_TYPE_DIALOG);
          if (!d || !gtk_widget_get_mapped(d) || ++r->ticks < 4) return G_SOURCE_CONTINUE;
          r->done = r->step(d, r->ticks);
          return r->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        &r);
    int slot = loadsave_dialog_open(mode, 304);
    if (!r.done) g_source_remove(timer);
    return slot;
  }

  // Opens LOADSAVE; once it is on screen picks the row of the tab, saves the screenshot and presses
  // Return on the row (or right-clicks the list). The slot it answers.
  int pick(int mode, int tab, int row, const std::string& shot, bool right_click = false) {
    bool ok_enabled = false, preview = false;
    int slot = with_dialog(mode, [&](GtkWidget* d, int tick) {
      if (tick == 4) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(child_of_type(d, GTK_TYPE_NOTEBOOK)), tab);
        gtk_widget_grab_focus(row_select(d, row));
        return false;
      }
      if (tick < 8) return false;  // drawn
      GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      ok_enabled = gtk_widget_get_sensitive(ok);
      GtkWidget* image = child_of_type(d, GTK_TYPE_IMAGE);
      preview = image && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_PIXBUF;
      int x, y;
      gdk_window_get_origin(gtk_widget_get_window(d), &x, &y);
      if (!shot.empty()) save_screenshot(shot, x, y, gtk_widget_get_allocated_width(d), gtk_widget_get_allocated_height(d));
      unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(d));
      std::string command = "xdotool windowfocus --sync " + std::to_string(xid) + " key Return";
      if (right_click) {
        int tx, ty;
        gdk_window_get_origin(gtk_widget_get_window(child_of_type(d, GTK_TYPE_TREE_VIEW)), &tx, &ty);
        command = "xdotool mousemove " + std::to_string(tx + 100) + " " + std::to_string(ty + 40) + " click 3";
      }
      g_spawn_command_line_async(command.c_str(), nullptr);
      return true;
    });
    EXPECT_TRUE(ok_enabled) << shot;
    EXPECT_EQ(preview, mode != 0) << shot << ": the thumbnail of the slot's file";
    return slot;
  }
};

// The scene run to its end, its snapshot taken (the thread it ended is made anew: built-ins need one).
void scene_run(const temp_dir& game) {
  vko_builder b;
  std::string error;
  ASSERT_TRUE(vko_assemble_text(reinterpret_cast<const char*>(SCENE), b, error)) << error;
  game.write("scene.vko", b.build());
  object_entry_set(object_load("scene")->name);
  EXPECT_EQ(interpreter_run(), RUN_END);
  ASSERT_EQ(room(), 2);
  thread_switch(thread_create(0));
}

TEST_F(LoadSaveDialog, ASaveThroughTheDialogIsLoadedBackThroughIt) {
  gchar* found = g_find_program_in_path("xdotool");
  if (!found) GTEST_SKIP() << "xdotool is not installed";
  g_free(found);
  scene_run(game);
  if (HasFatalFailure()) return;

  // The player saves on page 3, fourth row; the slot is written as the game's menu does.
  int slot = pick(0, 2, 3, "loadsave-save-dialog");
  ASSERT_EQ(slot, 304);
  EXPECT_EQ(call("save_to_slot", {slot}), 0);
  EXPECT_EQ(savefile_title(304), "第三章∵橋の上");

  // The scene moves on; loading the slot through the dialog (on the page open last) brings it back.
  var_table_find(&var_global, crc32_string("@room@GLOBAL"))->i = 9;
  slot = pick(1, 2, 3, "loadsave-load-dialog");
  ASSERT_EQ(slot, 304);
  EXPECT_EQ(call("load_from_slot", {slot}), 0);
  ASSERT_EQ(run_state_get(), RUN_LOAD);
  vm_reset();  // what the run loop does for a load
  savefile_restore();
  EXPECT_EQ(room(), 1) << "the scene as it was at its snapshot";
  EXPECT_EQ(interpreter_run(), RUN_END);
  EXPECT_EQ(room(), 2) << "and it goes on from there";

  EXPECT_EQ(pick(1, 2, 3, "", true), -1) << "a right click on the list is Cancel";
}

// Where the dialog stands with a row selected: its size, and the OK button's place on the screen.
struct dialog_place {
  int width = 0, height = 0, ok_x = 0, ok_y = 0;
  bool operator==(const dialog_place&) const = default;
};

// The dialog is as large from the start as its details ever get, so that selecting a slot with a
// thumbnail after an empty one (and an empty one again) moves no button from under the pointer;
// nor does a page whose slot has a long title, shown after the dialog opened on another.
TEST_F(LoadSaveDialog, SelectingAnotherSlotKeepsTheDialogsSizeAndItsButtons) {
  scene_run(game);
  if (HasFatalFailure()) return;
  ASSERT_EQ(call("save_to_slot", {304}), 0);
  std::string long_title = "第四章∵";
  for (int i = 0; i < 9; ++i) long_title += "長いコメント";
  push_string(long_title.c_str());
  for (const builtin_entry& e : builtin_entries())
    if (strcmp(e.name, "save_snapshot") == 0) builtin_call(&e, e.hash, 1, 1);
  ASSERT_EQ(call("save_to_slot", {201}), 0);
  ASSERT_EQ(savefile_title(201), long_title);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "load" : "save");
    // The dialog opens on page 3 (the newest slot's): its first row empty, the fourth saved; page 2
    // holds the long title in its first row. Each row is selected and looked at three ticks later,
    // once the dialog has followed it.
    struct pick {
      int tab, row;
    };
    const std::vector<pick> picks{{2, 0}, {2, 3}, {2, 0}, {1, 0}};
    std::vector<dialog_place> seen;
    auto step = [&](GtkWidget* d, int tick) {
      if (tick % 3 == 2 && seen.size() < picks.size()) {
        const pick& p = picks[seen.size()];
        gtk_notebook_set_current_page(GTK_NOTEBOOK(child_of_type(d, GTK_TYPE_NOTEBOOK)), p.tab);
        row_select(d, p.row);
      } else if (tick % 3 == 1 && tick > 4) {
        dialog_place p;
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        int x, y, ox, oy;
        gdk_window_get_origin(gtk_widget_get_window(d), &x, &y);
        gtk_widget_translate_coordinates(ok, d, 0, 0, &ox, &oy);
        p.width = gtk_widget_get_allocated_width(d), p.height = gtk_widget_get_allocated_height(d);
        p.ok_x = x + ox, p.ok_y = y + oy;
        seen.push_back(p);
        if (seen.size() == picks.size()) {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
          return true;
        }
      }
      return false;
    };
    EXPECT_EQ(with_dialog(mode, step), -1);
    ASSERT_EQ(seen.size(), picks.size());
    for (size_t i = 1; i < seen.size(); ++i) {
      const dialog_place &a = seen[0], &b = seen[i];
      EXPECT_EQ(a, b) << "page " << picks[i].tab + 1 << " row " << picks[i].row << ": " << b.width << "x"
                      << b.height << ", OK at " << b.ok_x << "," << b.ok_y << "; the empty row: " << a.width << "x"
                      << a.height << ", OK at " << a.ok_x << "," << a.ok_y;
    }
  }
}

}  // namespace
