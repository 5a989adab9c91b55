// pellucid-host --chart FILE: a run as an SVG sequence chart, for people who
// would rather look than read.
//
// Three lifelines, left to right: the page (its frame named on each row),
// the Pellucid renderer, and the host. Each row is one thing that passed
// between them, in order, drawn from its real sender: what the page called
// (a bridge function, cefQuery, fetch) is an arrow from the page through
// the renderer to the host; what the renderer sent of itself (the focus
// message, the cancel of a released context's queries) starts at the
// renderer; the host's answers (to cefQuery, to a fetch) are dashed return
// arrows back to the page. Console lines and uncaught errors are notes on
// the page's lifeline (an error in red); a frame the page made is a note on
// the renderer's. The end says the outcome: passed, or failed or timed out
// with why, and the renderer's exit code. Labels sit above their arrows,
// clear of the arrowheads. Texts are the table's (`--pretty`), escaped for
// XML.
#ifndef STANDIN_HOST_SEQUENCE_CHART_H_
#define STANDIN_HOST_SEQUENCE_CHART_H_

#include <string>
#include <vector>

#include "host/host_output.h"
#include "runtime/browser/host_event.h"

namespace cef_standin {
namespace host {

using browser::HostEvent;

class SequenceChart {
 public:
  explicit SequenceChart(FrameNames names) : names_(std::move(names)) {}

  void AddName(int browser_id, int64_t frame_id, const std::string& name) {
    names_[{browser_id, frame_id}] = name;
  }
  void Add(const HostEvent& event);
  // A message the host sent the renderer to answer a page: a reply of
  // CEF's message router.
  void AddAnswer(int browser_id, int64_t frame_id,
                 const wire::ProcessMessage& message);
  // The whole chart, an SVG document. `outcome` is how the run ended:
  // "passed", or what failed.
  std::string Svg(int exit_code, const std::string& outcome) const;

 private:
  struct Row {
    enum class Kind {
      kPageCall,         // page -> renderer -> host
      kRendererMessage,  // renderer -> host
      kAnswer,           // host -> renderer -> page, dashed
      kPageNote,
      kError,
      kRendererNote,
    };
    Kind kind;
    std::string frame;
    std::string text;
  };

  FrameNames names_;
  std::vector<Row> rows_;
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_SEQUENCE_CHART_H_
