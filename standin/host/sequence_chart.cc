/*
 * Draws a run as an SVG sequence chart with three columns: page, renderer and host. Add and
 * AddAnswer turn events and answers into rows, kept in rows_ in the order of the calls, which is
 * the only order the chart knows. Control characters are escaped when a row is stored; cutting to
 * length and XML escaping wait until Svg draws it. Svg leaves the rows as they are and adds the
 * closing arrow and the outcome box, so it needs the exit code and the outcome.
 */
#include "host/sequence_chart.h"

#include <string>

#include "host/text.h"

namespace cef_standin {
namespace host {
namespace {

// Pixel layout. The three X values are the centres of the columns; the space left of kPageX holds
// the frame names, which end 8 px before it.
constexpr int kWidth = 960;
constexpr int kTop = 70;
constexpr int kRowHeight = 30;
constexpr int kPageX = 140;
constexpr int kRendererX = 480;
constexpr int kHostX = 820;
// Longer labels are cut, so that a row stays on its line.
constexpr size_t kMaxLabel = 90;

// Character data for any text: what a terminal must not see is escaped
// already (TerminalSafeBytes: controls, bytes that are not UTF-8, lone
// surrogates), and so are the two characters that XML forbids besides
// those, U+FFFE and U+FFFF; then the markup characters.
std::string Xml(const std::string& text) {
  std::string out;
  const std::string safe = TerminalSafeBytes(text);
  for (size_t i = 0; i < safe.size(); ++i) {
    const char c = safe[i];
    // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF. Only the third byte tells them from
    // other characters that start with EF BF, so there must be one before it is read. Adding 2
    // here and 1 in the loop skips all three.
    if (safe.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < safe.size() &&
        (safe[i + 2] == '\xBE' || safe[i + 2] == '\xBF')) {
      out += safe[i + 2] == '\xBE' ? "\\ufffe" : "\\uffff";
      i += 2;
      continue;
    }
    // Quotes are escaped too, so the result would also fit in an attribute value.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Cut at a character boundary of the UTF-8 text.
std::string Cut(std::string text, size_t limit = kMaxLabel) {
  // The limit counts bytes, and the dots come on top of it. If a three-byte character fills bytes
  // 89 to 91 and the limit is 90, byte 90 is a continuation byte, so the cut moves back to 89 and
  // drops the whole character.
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
    --end;
  return text.substr(0, end) + "...";
}

// Escapes `text` itself, so callers pass it unescaped; escaping it before would show the entities
// as text. `anchor` and `fill` go in as given. The white stroke is painted beneath the letters and
// keeps a label readable where it crosses a line.
std::string Text(int x, int y, const std::string& text,
                 const char* anchor = "middle", const char* fill = "#222") {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" text-anchor=\"" + anchor + "\" fill=\"" + fill +
         "\" stroke=\"#fff\" stroke-width=\"4\" paint-order=\"stroke\">" +
         Xml(text) + "</text>\n";
}

// An arrow on row `y`, its head at `to`; answers are dashed and grey-green.
std::string Arrow(int from, int to, int y, bool answer = false) {
  // The marker names must be the ids defined at the top of Svg, "arrow" and "answer", or the line
  // has no head.
  return "<line x1=\"" + std::to_string(from) + "\" y1=\"" + std::to_string(y) +
         "\" x2=\"" + std::to_string(to) + "\" y2=\"" + std::to_string(y) +
         "\" stroke=\"" + (answer ? "#393" : "#36c") +
         "\" stroke-width=\"1.5\"" +
         (answer ? " stroke-dasharray=\"6 3\"" : "") + " marker-end=\"url(#" +
         (answer ? "answer" : "arrow") + ")\"/>\n";
}

// Where a label's baseline sits above its arrow: the arrowheads reach 5 px
// above the line, and descenders 3 px below the baseline.
constexpr int kLabelRise = 10;

// Whether a message is the renderer's own rather than a page's call: the
// focus message, and the cancel that CEF's router sends for a released
// context ([context id, 0]).
bool SentByRenderer(const wire::ProcessMessage& message) {
  if (message.name == u"ClientRenderer.FocusedNodeChanged") return true;
  // A cancel with any other second argument, or of another shape, counts as the page's call.
  return message.name == u"cefQueryCancelMsg" &&
         message.arguments.size() == 2 &&
         message.arguments[1].type == wire::Value::Type::kInt &&
         message.arguments[1].int_value == 0;
}

}  // namespace

// Adds one row for an event, or two for a fetch. Text from the page is escaped here, and the
// frame's name is looked up now, so names_ must know the frame when the event is added.
void SequenceChart::Add(const HostEvent& event) {
  Row row;
  row.frame = FrameName(names_, event.browser_id, event.frame_id);
  switch (event.kind) {
    case HostEvent::Kind::kProcessMessage:
      row.kind = SentByRenderer(event.message) ? Row::Kind::kRendererMessage
                                               : Row::Kind::kPageCall;
      row.text =
          TerminalSafe(event.message.name) + "(" + PrettyArguments(event) + ")";
      break;
    case HostEvent::Kind::kConsoleMessage:
      row.kind = Row::Kind::kPageNote;
      row.text = "console: " + TerminalSafe(event.text);
      break;
    case HostEvent::Kind::kUncaughtException:
      row.kind = Row::Kind::kError;
      row.text = "error: " + TerminalSafe(event.text);
      break;
    case HostEvent::Kind::kFrameCreated:
      row.kind = Row::Kind::kRendererNote;
      row.text = "frame created: " + TerminalSafeBytes(event.url);
      break;
    case HostEvent::Kind::kFetch: {
      std::u16string url;
      FromUtf8(event.url, &url);
      row.kind = Row::Kind::kPageCall;
      row.text = "fetch " + TerminalSafeBytes(event.name) + " " +
                 TerminalQuoted(url) +
                 (event.text.empty()
                      ? std::string()
                      : " " + TerminalQuotedShort(event.text, 40));
      // Pushed as a copy, so that the same row, with its frame already set, can be refilled as the
      // answer and pushed after the switch. A fetch thus shows its call and its result on
      // neighbouring lines.
      rows_.push_back(row);
      row.kind = Row::Kind::kAnswer;
      // Status 0 means that no route took the request.
      row.text = event.fetch_status
                     ? "status " + std::to_string(event.fetch_status)
                     : "no route: a network error";
      break;
    }
  }
  rows_.push_back(std::move(row));
}

// Tells the kind of answer by the types of its arguments: id, true and a string at 1 to 3 is a
// success; an id at 1, with a code and a message at 3 and 4, is a failure. Argument 3 can't be
// both a string and an int, so the two never overlap.
void SequenceChart::AddAnswer(int browser_id, int64_t frame_id,
                              const wire::ProcessMessage& message) {
  Row row;
  row.kind = Row::Kind::kAnswer;
  row.frame = FrameName(names_, browser_id, frame_id);
  const wire::ListValue& args = message.arguments;
  // The size is checked first, so a short list simply fails the test and ends up as the bare
  // message name.
  const auto is = [&](size_t i, wire::Value::Type type) {
    return args.size() > i && args[i].type == type;
  };
  // Comes first because an answer in shared memory is described by its size alone, without a look
  // at its arguments.
  if (message.shared) {
    row.text = "answer (" + std::to_string(message.shared->size()) +
               " bytes in shared memory)";
  } else if (is(1, wire::Value::Type::kInt) && is(2, wire::Value::Type::kBool) &&
             args[2].bool_value && is(3, wire::Value::Type::kString)) {
    row.text = "answer to query " + std::to_string(args[1].int_value) + ": " +
               TerminalQuoted(args[3].string_value);
  } else if (is(1, wire::Value::Type::kInt) && is(3, wire::Value::Type::kInt) &&
             is(4, wire::Value::Type::kString)) {
    row.text = "failure of query " + std::to_string(args[1].int_value) + ": " +
               std::to_string(args[3].int_value) + " " +
               TerminalQuoted(args[4].string_value);
  } else {
    row.text = TerminalSafe(message.name);
  }
  rows_.push_back(std::move(row));
}

std::string SequenceChart::Svg(int exit_code,
                               const std::string& outcome) const {
  // The two extra rows are the closing arrow and the outcome box. With 3 rows the height is 70 +
  // 30 * 5 + 30 = 250; the rows lie at 70, 100 and 130, the arrow at 160 and the outcome at 190.
  const int height =
      kTop + kRowHeight * static_cast<int>(rows_.size() + 2) + 30;
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(kWidth) + "\" height=\"" + std::to_string(height) +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" "
      "refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\">"
      "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"#36c\"/></marker>"
      "<marker id=\"answer\" viewBox=\"0 0 10 10\" refX=\"10\" "
      "refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\">"
      "<path d=\"M0,0 L10,5 L0,10\" fill=\"none\" stroke=\"#393\" "
      "stroke-width=\"1.5\"/></marker></defs>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  const int bottom = height - 20;
  // SVG paints in document order, so the column lines are written before the rows and lie beneath
  // their arrows and labels.
  for (const auto& [x, name] : {std::pair<int, const char*>{kPageX, "page"},
                                {kRendererX, "Pellucid (renderer)"},
                                {kHostX, "host (browser process)"}}) {
    svg += "<rect x=\"" + std::to_string(x - 85) +
           "\" y=\"14\" width=\"170\" height=\"26\" rx=\"4\" fill=\"#eef\" "
           "stroke=\"#336\"/>\n";
    svg += Text(x, 31, name);
    svg += "<line x1=\"" + std::to_string(x) + "\" y1=\"40\" x2=\"" +
           std::to_string(x) + "\" y2=\"" + std::to_string(bottom) +
           "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
  }
  int y = kTop;
  for (const Row& row : rows_) {
    // Cut before Text escapes it; a cut made afterwards could split an entity such as "&amp;".
    const std::string label = Cut(row.text);
    const int above = y - kLabelRise;
    switch (row.kind) {
      // A page's call passes through the renderer to the host, so it gets two arrows and one label
      // centred over both, at (140 + 820) / 2 = 480.
      case Row::Kind::kPageCall:
        svg += Text(kPageX - 8, y + 4, row.frame, "end", "#666");
        svg += Arrow(kPageX, kRendererX, y);
        svg += Arrow(kRendererX, kHostX, y);
        svg += Text((kPageX + kHostX) / 2, above, label);
        break;
      // The renderer's own message starts in the middle column, and its label is centred over the
      // right half only.
      case Row::Kind::kRendererMessage:
        svg += Text(kPageX - 8, y + 4, row.frame, "end", "#666");
        svg += Arrow(kRendererX, kHostX, y);
        svg += Text((kRendererX + kHostX) / 2, above, label);
        break;
      case Row::Kind::kAnswer:
        svg += Text(kPageX - 8, y + 4, row.frame, "end", "#666");
        // The way back, drawn from host to page; the heads point left because `from` is greater
        // than `to`.
        svg += Arrow(kHostX, kRendererX, y, /*answer=*/true);
        svg += Arrow(kRendererX, kPageX, y, /*answer=*/true);
        svg += Text((kPageX + kHostX) / 2, above, label, "middle", "#262");
        break;
      case Row::Kind::kPageNote:
      // Notes and errors stay within the page, so they have text beside the column and no arrow;
      // only the colour tells them apart.
      case Row::Kind::kError:
        svg += Text(kPageX - 8, y + 4, row.frame, "end", "#666");
        svg += Text(kPageX + 10, y + 4, label, "start",
                    row.kind == Row::Kind::kError ? "#c00" : "#555");
        break;
      case Row::Kind::kRendererNote:
        // The frame's name goes into the label here and not into the left margin, as the note
        // belongs to the renderer's column.
        svg += Text(kRendererX + 10, y + 4, row.frame + ": " + label, "start",
                    "#555");
        break;
    }
    y += kRowHeight;
  }
  // The end: the host asks the renderer to end, then the outcome.
  svg += Arrow(kHostX, kRendererX, y);
  svg += Text((kRendererX + kHostX) / 2, y - kLabelRise,
              "end: the renderer ended with exit code " +
                  std::to_string(exit_code));
  y += kRowHeight;
  // Only the exact text "passed" gives the green box; anything else is shown in red as the reason,
  // cut at 140 bytes because the box spans nearly the whole width.
  const bool passed = outcome == "passed";
  // The box runs from 17 px above the text's baseline to 7 px below it.
  svg += "<rect x=\"20\" y=\"" + std::to_string(y - 17) + "\" width=\"" +
         std::to_string(kWidth - 40) +
         "\" height=\"24\" rx=\"4\" fill=\"" + (passed ? "#efe" : "#fee") +
         "\" stroke=\"" + (passed ? "#393" : "#c00") + "\"/>\n";
  svg += Text(kWidth / 2, y, Cut(passed ? "passed" : outcome, 140), "middle",
              passed ? "#262" : "#c00");
  return svg + "</svg>\n";
}

}  // namespace host
}  // namespace cef_standin
