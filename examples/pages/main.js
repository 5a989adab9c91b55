// The main frame of a page with an ad frame: run both with
//   build/linux/pellucid-host examples/pages/main.js examples/pages/ad.js
cef_notify_is_ready();
cef_notify_on_property_change({propName: "frame", value: "main"});
