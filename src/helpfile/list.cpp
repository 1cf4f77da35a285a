/*
 * Prints one fixed message and sets error_count to 1, replacing whatever count stood there; the
 * names passed in are not read.
 */
#include "driver/commands.h"
#include "driver/settings.h"
#include "platform/console.h"

namespace yol {

void list_entries(Names&) {
    con_printf("Command not built yet: L and V\n");
    error_count = 1;
}

} // namespace yol
