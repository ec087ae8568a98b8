/*
 * Pins how shortcuts such as Option+Command+P turn into GTK accelerator strings such as
 * <Alt><Super>p, and the message given for those that are refused. Both tests are tables run
 * through gtk_accelerator, so a new case needs only a new row. Modifiers keep the order in which
 * they were written, and the key comes last.
 */
#include <gtest/gtest.h>

#include "linux/shortcut_notation.h"

namespace qb::linux {
namespace {

TEST(ShortcutNotation, TranslatesTheAppsNotationIntoGtkAccelerators) {
  // Several names share one modifier: Command, Cmd, Super and Meta all give <Super>, while
  // CmdOrCtrl gives <Ctrl>. Letters come out in lower case, and punctuation takes its GDK key
  // name, such as comma. A key without a modifier is accepted.
  const struct {
    const char* shortcut;
    const char* accelerator;
  } cases[] = {
      {"Option+Command+P", "<Alt><Super>p"},
      {"Alt+Ctrl+P", "<Alt><Ctrl>p"},
      {"Command+Control+Option+Shift+K", "<Super><Ctrl><Alt><Shift>k"},
      {"Cmd+1", "<Super>1"},
      {"Super+Space", "<Super>space"},
      {"Meta+Enter", "<Super>Return"},
      {"CmdOrCtrl+R", "<Ctrl>r"},
      {"CmdOrCtrl+,", "<Ctrl>comma"},
      {"Control+F5", "<Ctrl>F5"},
      {"Ctrl+F24", "<Ctrl>F24"},
      {"Shift+\\", "<Shift>backslash"},
      {"Command+`", "<Super>grave"},
      {"Option+Up", "<Alt>Up"},
      {"Command+Add", "<Super>KP_Add"},
      {"Control+Escape", "<Ctrl>Escape"},
      // Names are compared without regard to case, parts are trimmed.
      {"option + command + p", "<Alt><Super>p"},
      {"P", "p"},
  };
  for (const auto& c : cases) {
    auto accelerator = gtk_accelerator(c.shortcut);
    ASSERT_TRUE(accelerator.has_value()) << c.shortcut << ": " << accelerator.error();
    EXPECT_EQ(*accelerator, c.accelerator) << c.shortcut;
  }
}

TEST(ShortcutNotation, RefusesWhatNamesNoKey) {
  // A part is judged by its place: whatever precedes the last plus must be a modifier, so
  // Option+P+Command fails on P. Function keys run from F1 to F24, which makes F0 and F25 unknown.
  const struct {
    const char* shortcut;
    const char* error;
  } cases[] = {
      {"", "the shortcut is empty"},
      {"  ", "the shortcut is empty"},
      {"Option+Command+", "the shortcut \"Option+Command+\" has no key"},
      {"Hyper+P", "unknown modifier \"Hyper\" in the shortcut \"Hyper+P\""},
      {"Option+P+Command", "unknown modifier \"P\" in the shortcut \"Option+P+Command\""},
      {"Command+Home", "unknown key \"Home\" in the shortcut \"Command+Home\""},
      {"Command+F25", "unknown key \"F25\" in the shortcut \"Command+F25\""},
      {"Command+F0", "unknown key \"F0\" in the shortcut \"Command+F0\""},
      {"Command+Fx", "unknown key \"Fx\" in the shortcut \"Command+Fx\""},
      {"Command+PP", "unknown key \"PP\" in the shortcut \"Command+PP\""},
  };
  for (const auto& c : cases) {
    auto accelerator = gtk_accelerator(c.shortcut);
    ASSERT_FALSE(accelerator.has_value()) << c.shortcut << " gave " << *accelerator;
    EXPECT_EQ(accelerator.error(), c.error);
  }
}

}  // namespace
}  // namespace qb::linux
