// pellucid-host --chart FILE: a run as an SVG sequence chart, for people who
// would rather look than read.
//
// Three lifelines, left to right: the page (its frame named on each row),
// the Pellucid renderer, and the host. Each thing the host received is one
// row, in the order received: a process message is an arrow from the page
// through the renderer to the host, labelled with its name and arguments; a
// console line and an uncaught error are notes on the page's lifeline (an
// error in red); a frame the page made is a note on the renderer's. The
// exit code closes the chart. Texts are the table's (`--pretty`), escaped
// for XML.
#ifndef STANDIN_HOST_SEQUENCE_CHART_H_
#define STANDIN_HOST_SEQUENCE_CHART_H_

#include <string>
#include <vector>

#include "host/host_output.h"
#include "host/sub_process_host.h"

namespace cef_standin {
namespace host {

class SequenceChart {
 public:
  explicit SequenceChart(FrameNames names) : names_(std::move(names)) {}

  void AddName(int browser_id, int64_t frame_id, const std::string& name) {
    names_[{browser_id, frame_id}] = name;
  }
  void Add(const HostEvent& event);
  // The whole chart, an SVG document.
  std::string Svg(int exit_code) const;

 private:
  struct Row {
    enum class Kind { kMessage, kPageNote, kError, kRendererNote };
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
