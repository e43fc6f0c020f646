#include "core/src/readers/vba/glib_quiet.h"

#include <glib.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace gridlark {
namespace {

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput drop_structured(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void drop_print(const gchar*) {}

}  // namespace

void silence_glib_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler(drop_message, nullptr);
    // GLib allows one writer per process; the once flag keeps it at one.
    g_log_set_writer_func(drop_structured, nullptr, nullptr);
    g_set_print_handler(drop_print);
    g_set_printerr_handler(drop_print);
    gsf_init();
  });
}

}  // namespace gridlark
