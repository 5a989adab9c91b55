#include "host/sequence_chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace cef_standin {
namespace host {
namespace {

// The lifelines' x (sequence_chart.cc): page, renderer, host.
constexpr int kPage = 140;
constexpr int kRenderer = 480;
constexpr int kHost = 820;

struct Line {
  int x1, x2, y;
  bool dashed;
};

// The arrows of the chart (lines with an arrowhead), in order.
std::vector<Line> Arrows(const std::string& svg) {
  std::vector<Line> lines;
  const std::regex line(
      R"re(<line x1="(\d+)" y1="(\d+)" x2="(\d+)" y2="\d+" [^>]*?(stroke-dasharray="6 3" )?marker-end)re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), line), end; it != end;
       ++it) {
    lines.push_back({std::stoi((*it)[1]), std::stoi((*it)[3]),
                     std::stoi((*it)[2]), (*it)[4].matched});
  }
  return lines;
}

// The baseline of the text element that holds `text`.
int TextY(const std::string& svg, const std::string& text) {
  const size_t at = svg.find(">" + text + "<");
  if (at == std::string::npos) return -1;
  const std::string element = svg.substr(svg.rfind("<text ", at));
  std::smatch match;
  if (!std::regex_search(element, match, std::regex(R"re(y="(\d+)")re"))) {
    return -1;
  }
  return std::stoi(match[1]);
}

HostEvent Message(const char16_t* name, std::vector<wire::Value> args) {
  HostEvent event;
  event.kind = HostEvent::Kind::kProcessMessage;
  event.browser_id = 1;
  event.frame_id = 1;
  event.message.name = name;
  event.message.arguments = std::move(args);
  return event;
}

// Each row starts at its real sender: what the page called at the page,
// the renderer's own messages at the renderer, the host's answers (to a
// query, to a fetch) at the host, dashed, back to the page.
TEST(SequenceChartTest, EachArrowStartsAtItsSender) {
  SequenceChart chart({{{1, 1}, "main"}});
  chart.Add(Message(u"cefQueryMsg", {wire::Value::Int(1), wire::Value::Int(1),
                                     wire::Value::String(u"ping"),
                                     wire::Value::Bool(false)}));
  wire::ProcessMessage answer;
  answer.name = u"cefQueryMsg";
  answer.arguments = {wire::Value::Int(1), wire::Value::Int(1),
                      wire::Value::Bool(true), wire::Value::String(u"pong")};
  chart.AddAnswer(1, 1, answer);
  chart.Add(Message(u"ClientRenderer.FocusedNodeChanged",
                    {wire::Value::Bool(true)}));
  chart.Add(Message(u"cefQueryCancelMsg",
                    {wire::Value::Int(1), wire::Value::Int(0)}));
  HostEvent fetch;
  fetch.kind = HostEvent::Kind::kFetch;
  fetch.browser_id = 1;
  fetch.frame_id = 1;
  fetch.name = "GET";
  fetch.url = "https://a.test/x";
  fetch.fetch_status = 404;
  chart.Add(fetch);
  const std::string svg = chart.Svg(0, "passed");

  const std::vector<Line> arrows = Arrows(svg);
  struct Expected {
    int from, to;
    bool dashed;
  };
  const std::vector<Expected> expected = {
      {kPage, kRenderer, false}, {kRenderer, kHost, false},  // the query
      {kHost, kRenderer, true},  {kRenderer, kPage, true},   // its answer
      {kRenderer, kHost, false},                             // focus
      {kRenderer, kHost, false},                             // release's cancel
      {kPage, kRenderer, false}, {kRenderer, kHost, false},  // the fetch
      {kHost, kRenderer, true},  {kRenderer, kPage, true},   // its status
      {kHost, kRenderer, false},                             // the end
  };
  ASSERT_EQ(arrows.size(), expected.size()) << svg;
  for (size_t i = 0; i < arrows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(arrows[i].x1, expected[i].from);
    EXPECT_EQ(arrows[i].x2, expected[i].to);
    EXPECT_EQ(arrows[i].dashed, expected[i].dashed);
  }
  EXPECT_NE(svg.find(">answer to query 1: &quot;pong&quot;<"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">status 404<"), std::string::npos) << svg;
}

// A label sits clear of its arrow's head: its baseline at least 10 px
// above the line (the head reaches 5 px up, descenders 3 px down).
TEST(SequenceChartTest, LabelsAreNotCoveredByArrowheads) {
  SequenceChart chart({{{1, 1}, "main"}});
  chart.Add(Message(u"cef_execute_command", {wire::Value::String(u"gypsy")}));
  const std::string svg = chart.Svg(0, "passed");
  const std::vector<Line> arrows = Arrows(svg);
  ASSERT_FALSE(arrows.empty());
  const int label = TextY(svg, "cef_execute_command(&quot;gypsy&quot;)");
  EXPECT_LE(label, arrows[0].y - 10) << svg;
}

// The end says how the run went, and the exit code is the renderer's.
TEST(SequenceChartTest, TheEndShowsTheOutcome) {
  struct Case {
    int exit_code;
    std::string outcome;
  };
  for (const Case& c :
       {Case{0, "passed"}, Case{0, "failed: a script threw"},
        Case{137, "timed out: step 4 (run): the renderer was not done"}}) {
    SCOPED_TRACE(c.outcome);
    const std::string svg = SequenceChart({}).Svg(c.exit_code, c.outcome);
    EXPECT_NE(svg.find(">" + c.outcome + "<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">end: the renderer ended with exit code " +
                       std::to_string(c.exit_code) + "<"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find(c.outcome == "passed" ? "fill=\"#efe\"" : "fill=\"#fee\""),
              std::string::npos);
  }
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
