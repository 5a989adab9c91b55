/*
 * Compares the JSON lines and the table with exact expected text, so a change in spacing, key
 * order or escaping fails here. The tests go from single values to whole events, then to
 * shared-memory messages and to rows made one at a time. Their inputs include unusual numbers,
 * lone surrogates and control characters, which are the easiest to lose on the way to text.
 */
#include "host/host_output.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace cef_standin {
namespace host {
namespace {

using wire::Value;

// The smallest int is written as -2147483647 - 1 because 2147483648 by itself does not fit an int.
// The double 2147483648.0 must keep its ".0", and a surrogate without its partner must come out as
// its own escape, not as a replacement character.
TEST(HostOutputTest, EntriesKeepTypesAndEveryCodeUnit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    const char* json;
  } cases[] = {
      {Value::Int(-2147483647 - 1), R"({"int":-2147483648})"},
      {Value::Bool(false), R"({"bool":false})"},
      {Value::Double(3.0), R"({"double":3.0})"},
      {Value::Double(2.5), R"({"double":2.5})"},
      {Value::Double(-0.0), R"({"double":-0.0})"},
      {Value::Double(1e100), R"({"double":1e+100})"},
      {Value::Double(2147483648.0), R"({"double":2147483648.0})"},
      {Value::Double(std::nan("")), R"({"double":"NaN"})"},
      {Value::Double(inf), R"({"double":"Infinity"})"},
      {Value::Double(-inf), R"({"double":"-Infinity"})"},
      {Value::String(u"a\"b\\c\n\t\x01\x7f"),
       R"({"string":"a\"b\\c\n\t\u0001\u007f"})"},
      {Value::String(u"\u00e9\xd83d\xde00\xd800"),
       R"({"string":"\u00e9\ud83d\ude00\ud800"})"},
      {Value::Null(), R"({"null":null})"},
      {Value::List({Value::Int(1), Value::List({})}),
       R"({"list":[{"int":1},{"list":[]}]})"},
      {Value::Dictionary({{u"b", Value::Int(1)}, {u"a\xdc00", Value::Null()}}),
       R"({"dict":{"b":{"int":1},"a\udc00":{"null":null}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueJson(c.value), c.json);
}

TEST(HostOutputTest, LinesHaveTheirKeysInOrder) {
  const FrameNames names = {{{1, 1}, "main"}, {{1, 2}, "child1"}};
  // The kind is left at its default, which has to be a process message for the expected line to
  // hold.
  HostEvent message;
  message.browser_id = 1;
  message.frame_id = 2;
  message.message = {u"cef_apply_auto_size",
                     {Value::Int(800), Value::Int(600)}};
  EXPECT_EQ(EventJson(message, names),
            R"({"browser":1,"frame":"child1","name":"cef_apply_auto_size",)"
            R"("args":[{"int":800},{"int":600}]})");
  HostEvent console;
  console.kind = HostEvent::Kind::kConsoleMessage;
  console.browser_id = 1;
  console.frame_id = 1;
  console.text = u"hi \u00e9";
  EXPECT_EQ(EventJson(console, names),
            R"({"browser":1,"frame":"main","console":"hi \u00e9"})");
  HostEvent error;
  error.kind = HostEvent::Kind::kUncaughtException;
  error.browser_id = 3;
  // No name is given for frame 9 of browser 3, so it must show as "#9".
  error.frame_id = 9;
  error.text = u"Error: x";
  EXPECT_EQ(EventJson(error, names),
            R"({"browser":3,"frame":"#9","error":"Error: x"})");
  EXPECT_EQ(ExitJson(-1), R"({"exit":-1})");

  // "child1" widens the frame column from 5 to 6. The message column therefore starts after 7 + 2
  // + 6 + 2 = 17 characters and the arguments after 35 more.
  EXPECT_EQ(
      PrettyTable({message, console, error}, names, 3),
      "browser  frame   message                            arguments\n"
      "1        child1  cef_apply_auto_size                800, 600\n"
      "1        main    (console)                          \"hi \xc3\xa9\"\n"
      "3        #9      (error)                            \"Error: x\"\n"
      "exit code 3\n");
}

// Makes a filled region for a message. The bytes are copied in before Seal, and the result is
// handed on as const.
std::shared_ptr<const wire::SharedMemory> Region(const std::string& bytes) {
  std::string error;
  std::unique_ptr<wire::SharedMemory> memory =
      wire::SharedMemory::Create(bytes.size(), &error);
  EXPECT_TRUE(memory) << error;
  std::memcpy(memory->writable_memory(), bytes.data(), bytes.size());
  EXPECT_TRUE(memory->Seal(&error)) << error;
  return memory;
}

// A shared-memory message shows its name and its bytes: all of them in
// JSON, their size and the first 32 in the table.
TEST(HostOutputTest, SharedMessagesShowTheirNameAndTheirBytes) {
  // One, two and three bytes cover each form of base64 padding. The five bytes need an explicit
  // length, as they begin with a zero that would end a C string. 33 bytes are one more than the
  // table shows, so the dots must appear.
  const FrameNames names = {{{1, 1}, "main"}};
  struct Case {
    std::string bytes;
    const char* base64;
    const char* pretty;
  } cases[] = {
      {"M", "TQ==", "(shared memory) 1 byte: 4d"},
      {"Ma", "TWE=", "(shared memory) 2 bytes: 4d61"},
      {"Man", "TWFu", "(shared memory) 3 bytes: 4d616e"},
      {std::string("\x00\xff\x10\x80\x7f", 5),
       "AP8QgH8=", "(shared memory) 5 bytes: 00ff1080 7f"},
      {std::string(33, '\xab'), "q6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6ur",
       "(shared memory) 33 bytes: abababab abababab abababab abababab "
       "abababab abababab abababab abababab ..."},
  };
  const PrettyRows rows(names);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base64);
    HostEvent event;
    event.browser_id = 1;
    event.frame_id = 1;
    event.message.name = u"big\u00e9";
    event.message.shared = Region(c.bytes);
    EXPECT_EQ(EventJson(event, names),
              R"({"browser":1,"frame":"main","name":"big\u00e9","shared":)"
              R"({"bytes":)" +
                  std::to_string(c.bytes.size()) + R"(,"base64":")" + c.base64 +
                  R"("}})");
    // The name takes 5 bytes but only 4 cells, so 33 - 4 + 2 = 31 spaces follow it.
    EXPECT_EQ(rows.Row(event),
              "1        main   big\xc3\xa9                               " +
                  std::string(c.pretty) + "\n");
  }
}

// Rows come one at a time, in fixed columns; what a page chose is escaped
// and stays inside its column.
TEST(HostOutputTest, RowsStreamInFixedColumnsAndAreSafeForATerminal) {
  // The longest name has 17 characters, so even "main" is followed by 17 - 4 + 2 = 15 spaces.
  const PrettyRows rows({{{1, 1}, "main"}, {{1, 2}, "a-long-frame-name"}});
  EXPECT_EQ(rows.Header(),
            "browser  frame              message                            "
            "arguments\n");
  HostEvent console;
  console.kind = HostEvent::Kind::kConsoleMessage;
  console.browser_id = 1;
  console.frame_id = 1;
  // Unescaped, this would clear the screen, print a line that looks like the host's own, and
  // reverse the direction of the text after it.
  console.text = u"\x1b[2J\npellucid-host: killed by signal 9\u202e";
  EXPECT_EQ(rows.Row(console),
            "1        main               (console)                          "
            "\"\\u001b[2J\\npellucid-host: killed by signal 9\\u202e\"\n");
  HostEvent message;
  message.browser_id = 1;
  message.frame_id = 12;
  message.message = {
      u"a.message.name.longer.than.the.column\x9b",
      {Value::String(u"\x07"), Value::Dictionary({{u"k\x1b", Value::Int(1)}})}};
  // The name has 37 characters and its escape 6 more, which is over the column's 33. It is not
  // cut: two spaces follow and only this row's arguments move.
  EXPECT_EQ(rows.Row(message),
            "1        #12                a.message.name.longer.than.the.column"
            "\\u009b  \"\\u0007\", {\"k\\u001b\": 1}\n");
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
