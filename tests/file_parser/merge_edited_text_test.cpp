// Saving an edited prompt over its file: the header keys the user wrote
// stay, and nothing the edit did not change is rewritten.
#include <gtest/gtest.h>

#include "file_parser/file_parser.h"
#include "support/temp_dir.h"

namespace qb::file_parser {
namespace {

// The edit decides the title, the favourite and the body; the file decides the rest of its header.
// A changed key takes the place of its old line, so in the first case is_favorite stays between
// aliases and tags. A key the edit leaves out is removed: "just a body" drops title and
// is_favorite but leaves author: me. Whether a blank line follows the header also comes from the
// edit, as "---\n\nnew body" and "---\nN" show.
TEST(MergeEditedText, KeepsTheOtherHeaderKeysAndTakesTitleFavouriteAndBody) {
  struct Case {
    const char* name;
    std::string_view current, edited, saved;
  } cases[] = {
      {"aliases and tags stay in order",
       "---\ntitle: Old\naliases: [o, p]\nis_favorite: false\ntags:\n  - work\n---\nold body",
       "---\ntitle: \"New\"\nis_favorite: true\n---\n\nnew body",
       "---\ntitle: \"New\"\naliases: [o, p]\nis_favorite: true\ntags:\n  - work\n---\n\nnew body"},
      {"comments stay", "---\n# mine\ntitle: Old # was\nauthor: me\n---\nB", "---\ntitle: \"T\"\n---\nN",
       "---\n# mine\ntitle: \"T\"\nauthor: me\n---\nN"},
      {"a block title is replaced whole", "---\ntitle: |\n  two\n  lines\nauthor: me\n---\nB",
       "---\ntitle: \"One\"\n---\nN", "---\ntitle: \"One\"\nauthor: me\n---\nN"},
      {"keys the edit lacks go", "---\ntitle: Old\nis_favorite: true\nauthor: me\n---\nB", "just a body",
       "---\nauthor: me\n---\njust a body"},
      {"missing keys are added last", "---\nauthor: me\n---\nB", "---\ntitle: \"T\"\nis_favorite: true\n---\nN",
       "---\nauthor: me\ntitle: \"T\"\nis_favorite: true\n---\nN"},
      {"no header: the edit as it is", "old body", "---\ntitle: \"T\"\n---\nN", "---\ntitle: \"T\"\n---\nN"},
      {"current CR LF header", "---\r\ntitle: Old\r\nauthor: me\r\n---\r\nB", "---\ntitle: \"T\"\n---\nN",
       "---\r\ntitle: \"T\"\r\nauthor: me\r\n---\r\nN"},
      {"comment-only header", "---\n# c\n---\nB", "---\ntitle: \"T\"\n---\nN", "---\n# c\ntitle: \"T\"\n---\nN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the title of a prompt whose header gives none.
    auto saved = merge_edited_text(c.current, c.edited, "p");
    ASSERT_TRUE(saved) << saved.error();
    // The result has two levels: an error when the header cannot be edited, and an empty value
    // when there is nothing to write. Both are ruled out before **saved is read, since reading
    // through an empty one is undefined.
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, c.saved);
  }
}

// What the editor sends back for a file it loaded: its own two-key header,
// a blank line, and the body it was given.
std::string editor_text(const EditablePrompt& loaded, std::string_view body) {
  // The flag is written even when the file has none, and so is a title that is just the fallback,
  // so the merge has to compare values and not the presence of keys. Quoting keeps a title with
  // line breaks or quotes on one line.
  return "---\ntitle: " + yaml_double_quoted(loaded.title) + "\nis_favorite: " +
         (loaded.is_favorite ? "true" : "false") + "\n---\n\n" + std::string(body);
}

// The shapes prompt files come in, opened in the editor and saved.
struct Shape {
  const char* name;
  std::string_view file;
  // Line ends are LF here, and the blank line that separates header and body is left out;
  // indentation and trailing blank lines stay.
  std::string_view body;  // what the editor shows
};
// In the last shape the second --- directly follows the first. A closing line is "\n---\n" looked
// for after the opening line's own line end, so "---\n---\n" closes nothing and the text is body
// from its first byte.
constexpr Shape kShapes[] = {
    {"indented code block first", "---\ntitle: Code\n---\n\n    let x = 1;\n    x += 1;\n", "    let x = 1;\n    x += 1;\n"},
    {"trailing blank lines", "---\ntitle: T\n---\n\nbody\n\n\n", "body\n\n\n"},
    {"CR LF line ends", "---\r\ntitle: T\r\nis_favorite: true\r\n---\r\n\r\nline one\r\nline two\r\n",
     "line one\nline two\n"},
    {"byte-order mark", "\xEF\xBB\xBF---\ntitle: T\n---\n\nbody\n", "body\n"},
    {"comment on the title line", "---\ntitle: Kept # the user's note\nauthor: me\n---\nbody", "body"},
    {"no header", "  indented first line\nsecond\n", "  indented first line\nsecond\n"},
    {"no blank line after the header", "---\ntitle: T\n---\nbody", "body"},
    {"unreadable header", "---\ntitle: [\n---\n\nbody", "body"},
    {"an opening line with no closing one", "---\n---\nbody\n", "---\n---\nbody\n"},
};

// Loading and saving without a change must give an empty value even where the editor's text
// differs from the file: it has LF for CR LF, no byte-order mark, a blank line after the header
// and perhaps a flag the file lacks. Comparing the two texts directly would rewrite such files on
// a mere open and save.
TEST(MergeEditedText, AnEditThatChangesNothingWritesNothing) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    EditablePrompt loaded = editable_prompt(shape.file, "p");
    EXPECT_EQ(loaded.body, shape.body);
    auto saved = merge_edited_text(shape.file, editor_text(loaded, loaded.body), "p");
    ASSERT_TRUE(saved) << saved.error();
    // The message reads **saved just when the expectation fails, and then there is a value to
    // show.
    EXPECT_FALSE(*saved) << **saved;
  }
}

// A changed body is written as edited, in the file's own line ends, behind
// the header exactly as it was.
TEST(MergeEditedText, AChangedBodyKeepsEverythingElseAsItWas) {
  // The last case shows when a header is needed although the file had none. The new body starts
  // with lines that read as a header, so saving it bare would make "no" the title on the next
  // load. An empty header and a blank line go in front, and loading stops at the first closing
  // line.
  struct Case {
    const char* name;
    // The body has LF as in the editor, while saved has the file's own line ends: "one\ntwo\n" in
    // the CR LF case becomes "one\r\ntwo\r\n".
    std::string_view file, body, saved;
  } cases[] = {
      {"indentation and final line end", "---\ntitle: Code\n---\n\n    let x = 1;\n",
       "    let x = 2;\n", "---\ntitle: Code\n---\n\n    let x = 2;\n"},
      {"CR LF", "---\r\ntitle: T\r\n---\r\n\r\none\r\n", "one\ntwo\n",
       "---\r\ntitle: T\r\n---\r\n\r\none\r\ntwo\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF---\ntitle: T\n---\n\nold", "new", "\xEF\xBB\xBF---\ntitle: T\n---\n\nnew"},
      {"comment on the title line", "---\ntitle: Kept # note\n---\nold", "new", "---\ntitle: Kept # note\n---\n\nnew"},
      {"no header stays without one", "old body\n", "  new body\n", "  new body\n"},
      {"unreadable header kept", "---\ntitle: [\n---\n\nold", "new", "---\ntitle: [\n---\n\nnew"},
      {"a header-like body gets a header in front", "plain", "---\ntitle: no\n---\nbody",
       "---\n\n---\n\n---\ntitle: no\n---\nbody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Title and flag go back as loaded, so the body is the one difference. That is why even the
    // header with title: [ can be kept: nothing in it has to be edited.
    EditablePrompt loaded = editable_prompt(c.file, "p");
    auto saved = merge_edited_text(c.file, editor_text(loaded, c.body), "p");
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, c.saved);
    // Loading the saved text must give the edited body again, which also shows that the separating
    // blank line is not taken as part of it.
    EXPECT_EQ(editable_prompt(**saved, "p").body, c.body);
  }
}

// Only the header entry that changed is edited; the rest stays as written.
TEST(MergeEditedText, OnlyTheChangedHeaderEntryIsEdited) {
  // In the title-only case is_favorite: true # mine stays, because true is sent back as it was
  // loaded. A file without a header gets the changed key alone: the renamed title arrives with
  // is_favorite: false, which equals the default and is not written, and the title p equals the
  // fallback, so there just the flag is added.
  struct Case {
    const char* name;
    std::string_view file;
    std::string title;
    bool favorite;
    std::string_view saved;
  } cases[] = {
      {"favourite only: the title's comment stays", "---\ntitle: 'Kept' # note\n---\nbody", "Kept", true,
       "---\ntitle: 'Kept' # note\nis_favorite: true\n---\nbody"},
      {"title only: the flag's comment stays", "---\ntitle: Old\nis_favorite: true # mine\n---\nbody", "New", true,
       "---\ntitle: \"New\"\nis_favorite: true # mine\n---\nbody"},
      {"no header: a renamed title adds only the title", "body\n", "Named", false,
       "---\ntitle: \"Named\"\n---\n\nbody\n"},
      {"no header: a favourite adds only the flag, CR LF kept", "body\r\n", "p", true,
       "---\r\nis_favorite: true\r\n---\r\n\r\nbody\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditablePrompt loaded = editable_prompt(c.file, "p");
    // The field a case leaves alone is set to the value the file already has, so the merge must
    // see it as unchanged.
    loaded.title = c.title;
    loaded.is_favorite = c.favorite;
    auto saved = merge_edited_text(c.file, editor_text(loaded, loaded.body), "p");
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, c.saved);
  }
}

// A title another YAML writer escaped reads as its characters, so the
// editor sends back the same title and a save of a new body leaves the
// header line exactly as that writer wrote it.
TEST(MergeEditedText, ATitleOtherWritersEscapedStaysAsWritten) {
  const struct {
    // A raw string, so the backslashes reach the YAML reader as they stand.
    std::string_view header_line;
    // The same title in UTF-8: \_ is a no-break space (C2 A0), \N a next line (C2 85) and \L a
    // line separator (E2 80 A8).
    std::string title;
  } cases[] = {
      {R"(title: "Price\_list")", "Price\xC2\xA0list"},
      {R"(title: "next\Nline \L")", "next\xC2\x85line \xE2\x80\xA8"},
      {R"(title: "\x41\u00e9\U0001F600 \t\"q\"")", "A\xC3\xA9\xF0\x9F\x98\x80 \t\"q\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header_line));
    const std::string file = "---\n" + std::string(c.header_line) + "\nauthor: me\n---\n\nold body";
    EditablePrompt loaded = editable_prompt(file, "p");
    EXPECT_EQ(loaded.title, c.title);
    // yaml_double_quoted may escape a character in another way than header_line does, so titles
    // have to be compared as read and not as written. The flag false equals the missing one and
    // adds no line.
    auto saved = merge_edited_text(file, "---\ntitle: " + yaml_double_quoted(c.title) + "\nis_favorite: false\n---\n\nnew body", "p");
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, "---\n" + std::string(c.header_line) + "\nauthor: me\n---\n\nnew body");
  }
}

// Both functions must give one hash for one file. This file has a byte-order mark and CR LF, which
// the parser removes before hashing, so a hash of the raw bytes would differ.
TEST(EditablePrompt, TheHashIsTheParsersContentHash) {
  test::TempDir dir;
  test::write_file(dir / "p.md", "\xEF\xBB\xBF---\r\ntitle: T\r\n---\r\nbody\r\n");
  auto document = parse_markdown_file(dir / "p.md");
  ASSERT_TRUE(document);
  EXPECT_EQ(editable_prompt(test::read_file(dir / "p.md"), "p").content_hash, document->content_hash);
}

// In a flow header only the title's value is edited, or the entry added
// before the closing brace; every other entry stays byte for byte, its
// quoting included.
TEST(MergeEditedText, AFlowHeaderKeepsEveryOtherEntryAsWritten) {
  struct Case {
    const char* name;
    std::string_view current;
    // None of these headers has the flag, so false leaves it out and true adds it.
    bool favorite;
    std::string_view saved;
  } cases[] = {
      {"a quoted neighbour", "---\n{title: X, keep: 'x'}\n---\nB", false, "---\n{title: \"New\", keep: 'x'}\n---\nN"},
      {"lists and numbers", "---\n{title: Old, aliases: [a, b], n: 1}\n---\nB", false,
       "---\n{title: \"New\", aliases: [a, b], n: 1}\n---\nN"},
      {"a double-quoted title", "---\n{keep: \"x\", title: \"Old \\\" q\", n: 1}\n---\nB", false,
       "---\n{keep: \"x\", title: \"New\", n: 1}\n---\nN"},
      {"a single-quoted title", "---\n{title: 'it''s', keep: 'x'}\n---\nB", false,
       "---\n{title: \"New\", keep: 'x'}\n---\nN"},
      {"a plain title over two lines", "---\n{title: two\n  words , keep: 'x'}\n---\nB", false,
       "---\n{title: \"New\" , keep: 'x'}\n---\nN"},
      {"no title yet", "---\n{keep: 'x'}\n---\nB", false, "---\n{keep: 'x', title: \"New\"}\n---\nN"},
      {"the flag too", "---\n{title: X, keep: 'x'}\n---\nB", true,
       "---\n{title: \"New\", keep: 'x', is_favorite: true}\n---\nN"},
      {"surrogate pairs before the title", "---\n{note: \"\\ud83c\\udf89\", title: Old, keep: 'x'}\n---\nB", false,
       "---\n{note: \"\\ud83c\\udf89\", title: \"New\", keep: 'x'}\n---\nN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = merge_edited_text(
        c.current, std::string("---\ntitle: \"New\"\nis_favorite: ") + (c.favorite ? "true" : "false") + "\n---\nN", "p");
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, c.saved);
  }
}

// The title T is new, so the header would have to be edited, and the save fails: the first header
// is not valid YAML, the second has title twice and the third is a list. With an unchanged title
// such a header is kept and the body saved, as the "unreadable header kept" case shows.
TEST(MergeEditedText, AnUnreadableHeaderIsNotRewritten) {
  for (std::string_view current : {"---\ntitle: [\n---\nB", "---\ntitle: a\ntitle: b\n---\nB", "---\n- a\n---\nB"}) {
    SCOPED_TRACE(std::string(current));
    auto saved = merge_edited_text(current, "---\ntitle: \"T\"\n---\nN", "p");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Cannot update the header: ")) << saved.error();
  }
}

// The titles are read back in two ways, from the text itself and from a file. Padding must
// survive, and the empty title must come back empty and not as the file's stem p.
TEST(YamlDoubleQuoted, AwkwardTitlesReadBackUnchanged) {
  test::TempDir dir;
  // One literal is split after \xBF because a hex escape runs on through further hex digits and
  // would take in the b of "byte".
  const std::string titles[] = {
      "plain", "with \"quotes\" and \\ backslash", "tab\tand\nnew line", "bell\x07 and DEL\x7F",
      "next line\xC2\x85 line sep\xE2\x80\xA8 para sep\xE2\x80\xA9", "\xEF\xBB\xBF" "byte-order mark",
      "a: b # not a comment", "  padded  ", "", "caf\xC3\xA9 \xF0\x9F\x98\x80",
  };
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    std::string text = "---\ntitle: " + yaml_double_quoted(title) + "\n---\nbody";
    // YAML does not allow bell and DEL bare in its text, so the quoting has to write them as
    // escapes.
    EXPECT_EQ(text.find_first_of("\r\x07\x7F"), std::string::npos);
    auto split = extract_frontmatter(text);
    ASSERT_TRUE(split.frontmatter);
    EXPECT_EQ(split.frontmatter->title, title);

    test::write_file(dir / "p.md", text);
    auto document = parse_markdown_file(dir / "p.md");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, title);
    EXPECT_EQ(document->body, "body");
  }
}

}  // namespace
}  // namespace qb::file_parser
