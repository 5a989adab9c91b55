// Browsers, frames and DOM nodes of the stand-in libcef.dll's renderer
// (cef_browser_t, cef_frame_t, cef_domnode_t), over plain data. A frame
// records every process message sent through it in the trace:
//   message {"frame":"main","target":"browser","name":"...","args":[...]}
//
// Renderer thread only.
#ifndef PELLUCID_STANDIN_CEF_DLL_BROWSER_H_
#define PELLUCID_STANDIN_CEF_DLL_BROWSER_H_

#include <cstdint>
#include <cstring>  // before CEF's headers, whose strings use strlen
#include <string>

#include "include/capi/cef_browser_capi.h"
#include "include/capi/cef_dom_capi.h"
#include "include/capi/cef_frame_capi.h"
#include "include/capi/cef_v8_capi.h"

namespace cef_dll {

// A browser with a main frame named `main_frame_name`; one reference for
// the caller. The browser holds its frame.
cef_browser_t* NewBrowser(int identifier, int64_t main_frame_identifier,
                          const std::wstring& main_frame_name);
// Its main frame, not referenced again.
cef_frame_t* MainFrame(cef_browser_t* browser);

// The frame's current script context (not referenced by the frame), which
// get_v8context answers; null for none.
void SetFrameContext(cef_frame_t* frame, cef_v8context_t* context);

// A DOM node, editable or not; one reference for the caller.
cef_domnode_t* NewNode(bool editable, const std::wstring& tag_name);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_BROWSER_H_
