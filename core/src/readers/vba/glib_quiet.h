// GLib, under the compound-file reader, prints warnings and criticals on
// standard error for damaged files. This program's only diagnostics are its
// own, so GLib's messages are dropped.
#pragma once

namespace gridlark {

// Installs handlers that drop every GLib message and print; the first call
// does it and later calls (from any thread) return at once.
void silence_glib_messages();

}  // namespace gridlark
