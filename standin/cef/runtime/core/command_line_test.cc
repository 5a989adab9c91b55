/*
 * Runs the command line class through the CefCommandLine interface. A table of texts is parsed and
 * read back, then written out by GetCommandLineString and parsed once more, so that splitting and
 * quoting are checked against each other. The other tests look at name lookups, at what a second
 * InitFromString does to a filled object, at which objects write to the call trace, and at an
 * environment variable that makes creation fail. Trace and environment outlive a single test, so
 * the trace test clears the trace before it starts and the environment test removes its variable
 * at the end.
 */
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/trace.h"
#include "gtest/gtest.h"
#include "include/cef_command_line.h"
#include "runtime/core/command_line_impl.h"

namespace cef_standin {
namespace {

struct Parsed {
  std::u16string program;
  std::map<std::u16string, std::u16string> switches;
  std::vector<std::u16string> arguments;
};

// Reads the parts of `command_line` back; the switch names to look for are
// those of `expected`, plus "type" which no case sets by accident.
Parsed Read(CefRefPtr<CefCommandLine> command_line, const Parsed& expected) {
  Parsed parsed;
  parsed.program = command_line->GetProgram().ToString16();
  // A name goes into the result only when HasSwitch finds it, so a missing switch makes the two
  // maps differ in size instead of passing as a switch with an empty value.
  for (const auto& [name, value] : expected.switches) {
    if (command_line->HasSwitch(CefString(name)))
      parsed.switches[name] =
          command_line->GetSwitchValue(CefString(name)).ToString16();
  }
  // Looks for a type switch that the case does not expect. For "p -- --type=renderer" this lookup
  // is what would show a switch parsed after the "--".
  if (expected.switches.count(u"type") == 0 && command_line->HasSwitch("type"))
    parsed.switches[u"type"] =
        command_line->GetSwitchValue("type").ToString16();
  CefCommandLine::ArgumentList arguments;
  command_line->GetArguments(arguments);
  for (const CefString& argument : arguments)
    parsed.arguments.push_back(argument.ToString16());
  return parsed;
}

struct ParseCase {
  // Given to SCOPED_TRACE, so that a failure tells which row it belongs to.
  const char* name;
  std::u16string text;
  Parsed expected;
  // What HasSwitches must return. A switch without a value counts too, so "p --flag" has true
  // here.
  bool has_switches;
};

// Worked through for the harder rows: in d\\\"e three backslashes stand before the quote, giving
// one backslash and a literal quote. In "a\\" two backslashes give one and the quote closes the
// part, so the token is a\. In \\\\"x y" four give two and the quote opens a part, so the blank
// stays in the token. In "a""b c" d the doubled quote ends the quoted part, the blank after b
// splits, and the quote after c opens a part that runs to the end of the text, giving c d.
const ParseCase kParseCases[] = {
    {"program only",
     uR"(C:\app\Pellucid.exe)",
     {uR"(C:\app\Pellucid.exe)"},
     false},
    {"quoted program keeps its blanks and backslashes",
     uR"("C:\Program Files\app\\" --type=renderer)",
     {uR"(C:\Program Files\app\\)", {{u"type", u"renderer"}}},
     true},
    {"the whole text is trimmed",
     u" \t p --type=gpu-process \r\n",
     {u"p", {{u"type", u"gpu-process"}}},
     true},
    {"prefixes --, - and /",
     u"p --a=1 -b=2 /c=3",
     {u"p", {{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}}},
     true},
    {"a bare prefix is an argument", u"p - /", {u"p", {}, {u"-", u"/"}}, false},
    {"names are lower-cased, values keep their case",
     u"p --TYPE=Renderer",
     {u"p", {{u"type", u"Renderer"}}},
     true},
    {"the value is everything after the first =",
     u"p --k=a=b --e==",
     {u"p", {{u"k", u"a=b"}, {u"e", u"="}}},
     true},
    {"no = gives an empty value", u"p --flag", {u"p", {{u"flag", u""}}}, true},
    {"an empty value after =", u"p --type=", {u"p", {{u"type", u""}}}, true},
    {"a repeated switch overwrites",
     u"p --type=gpu --TYPE=renderer",
     {u"p", {{u"type", u"renderer"}}},
     true},
    {"-- ends switch parsing and stays an argument",
     u"p --a -- --type=renderer x",
     {u"p", {{u"a", u""}}, {u"--", u"--type=renderer", u"x"}},
     true},
    {"-- before any switch",
     u"p -- --type=renderer",
     {u"p", {}, {u"--", u"--type=renderer"}},
     false},
    {"quotes group blanks",
     u"p \"--type=renderer \"",
     {u"p", {{u"type", u"renderer "}}},
     true},
    {"a quoted part inside a token",
     uR"(p --path="C:\Program Files\x" y)",
     {u"p", {{u"path", uR"(C:\Program Files\x)"}}, {u"y"}},
     true},
    {"escaped quotes in a value",
     uR"(p "--msg=say \"hi\"")",
     {u"p", {{u"msg", u"say \"hi\""}}},
     true},
    {"backslashes are literal except before a quote",
     uR"(p a\\b c\ d\\\"e)",
     {u"p", {}, {uR"(a\\b)", uR"(c\)", uR"(d\"e)"}},
     false},
    {"2n backslashes before a quote give n and toggle quoting",
     uR"(p "a\\" b \\\\"x y")",
     {u"p", {}, {uR"(a\)", u"b", uR"(\\x y)"}},
     false},
    {"\"\" inside quotes is a quote and ends the quoted part",
     u"p \"a\"\"b c\" d",
     {u"p", {}, {u"a\"b", u"c d"}},
     false},
    {"an empty quoted argument", u"p \"\" x", {u"p", {}, {u"", u"x"}}, false},
    {"tabs separate", u"p\t--a\tb", {u"p", {{u"a", u""}}, {u"b"}}, true},
};

TEST(CommandLineTest, ParsesByWindowsRules) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefCommandLine> command_line = new CommandLineImpl(false);

    command_line->InitFromString(CefString(c.text));

    const Parsed parsed = Read(command_line, c.expected);
    EXPECT_EQ(parsed.program, c.expected.program);
    EXPECT_EQ(parsed.switches, c.expected.switches);
    EXPECT_EQ(parsed.arguments, c.expected.arguments);
    EXPECT_EQ(command_line->HasSwitches(), c.has_switches);
    EXPECT_EQ(command_line->HasArguments(), !c.expected.arguments.empty());

    // What GetCommandLineString writes parses back to the same.
    CefRefPtr<CefCommandLine> again = new CommandLineImpl(false);
    // The program and values with blanks, quotes or trailing backslashes must be quoted again by
    // the writer, or this second split would cut them in other places.
    again->InitFromString(command_line->GetCommandLineString());
    // Compared with the first parse and not with the table, so a fault in writing shows up apart
    // from one in parsing.
    const Parsed reparsed = Read(again, c.expected);
    EXPECT_EQ(reparsed.program, parsed.program);
    EXPECT_EQ(reparsed.switches, parsed.switches);
    EXPECT_EQ(reparsed.arguments, parsed.arguments);
  }
}

TEST(CommandLineTest, LookupsLowerCaseTheName) {
  CefRefPtr<CefCommandLine> command_line = new CommandLineImpl(false);
  command_line->InitFromString("p --type=renderer");

  EXPECT_TRUE(command_line->HasSwitch("TYPE"));
  EXPECT_EQ(command_line->GetSwitchValue("Type"), CefString("renderer"));
  // A lookup needs the whole name; the beginning of a stored one is no match.
  EXPECT_FALSE(command_line->HasSwitch("typ"));
  EXPECT_TRUE(command_line->GetSwitchValue("absent").empty());
}

TEST(CommandLineTest, EmptyTextLeavesTheObjectAndOtherTextReplacesIt) {
  CefRefPtr<CefCommandLine> command_line = new CommandLineImpl(false);
  command_line->InitFromString("p --a x");

  // The second text holds nothing but white space, so trimming makes it empty and it must behave
  // like the first.
  for (const char* blank : {"", " \t\r\n "}) {
    command_line->InitFromString(blank);
    EXPECT_EQ(command_line->GetProgram(), CefString("p"));
    EXPECT_TRUE(command_line->HasSwitch("a"));
    EXPECT_TRUE(command_line->HasArguments());
  }

  // A text with content starts afresh: the switch a and the argument x from the first text must
  // both be gone.
  command_line->InitFromString("q --b");
  EXPECT_EQ(command_line->GetProgram(), CefString("q"));
  EXPECT_FALSE(command_line->HasSwitch("a"));
  EXPECT_TRUE(command_line->HasSwitch("b"));
  EXPECT_FALSE(command_line->HasArguments());
}

TEST(CommandLineTest, CreatedCommandLinesAreTraced) {
  // The list of calls is compared as a whole below, so entries left by earlier tests have to go
  // first.
  standin::ClearTraceForTesting();
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  ASSERT_TRUE(command_line);
  // The text has an escaped quote inside a quoted token, so that the trace has both quotes and
  // backslashes to escape.
  command_line->InitFromString("p \"--type=a\\\"b\"");
  command_line->HasSwitch("type");
  command_line->GetSwitchValue("type");
  // The stand-in's own command lines are not.
  CefRefPtr<CefCommandLine> own = new CommandLineImpl(false);
  own->InitFromString("p");
  own->HasSwitch("type");

  // Order and number of entries both count, so one entry from `own` would fail this. The trace
  // puts a backslash before each quote and backslash: the \" of the text reads \\\" here.
  EXPECT_EQ(standin::TracedCalls(),
            (std::vector<std::string>{
                "call CreateCommandLine",
                R"(call InitFromString "p \"--type=a\\\"b\"")",
                R"(call HasSwitch "type")",
                R"(call GetSwitchValue "type")",
            }));
}

// The three calls give different results within one process, so the variable has to be looked at
// on each call and not remembered from the first.
TEST(CommandLineTest, CreateCommandLineFailsWhenTheEnvironmentSaysSo) {
  ::setenv("PELLUCID_STANDIN_NO_COMMAND_LINE", "1", 1);
  EXPECT_FALSE(CefCommandLine::CreateCommandLine());
  ::setenv("PELLUCID_STANDIN_NO_COMMAND_LINE", "0", 1);
  // The value "0" counts like a variable that is not set.
  EXPECT_TRUE(CefCommandLine::CreateCommandLine());
  ::unsetenv("PELLUCID_STANDIN_NO_COMMAND_LINE");
  EXPECT_TRUE(CefCommandLine::CreateCommandLine());
}

}  // namespace
}  // namespace cef_standin
