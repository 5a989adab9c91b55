// A page that talks to the host through every bridge function and asks the
// host a question through the message router. Run it with ./run-demo, or:
//   build/linux/pellucid-host --scenario examples/demo.json

console.log("demo page: loaded");

// The page is ready for the host.
cef_notify_is_ready();

// Property changes: the value's type travels with it.
cef_notify_on_property_change({propName: "title", value: "Pellucid demo"});
cef_notify_on_property_change({propName: "zoom", value: 1.25});
cef_notify_on_property_change({propName: "items", value: 3});
cef_notify_on_property_change({propName: "dirty", value: false});

// A command for the host, and the size the page wants.
cef_execute_command("open:settings");
cef_apply_auto_size(800, 600, 0, 0);

// The renderer's process id, and its memory in use (as a property change).
cef_prepare_renderer();
cef_check_browser_memory();

// A round trip through the message router: the scenario's rule answers.
cefQuery({
  request: "user:current",
  onSuccess: (response) => {
    console.log("demo page: the host says " + response);
    cef_notify_on_property_change({propName: "user", value: response});
  },
  onFailure: (code, message) => console.log("demo page: failed", code, message),
});
