// A child frame: its messages arrive as child1's.
cef_notify_on_property_change({propName: "frame", value: "ad"});
cef_apply_auto_size(300, 250, 0, 0);
