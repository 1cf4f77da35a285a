#include "driver/commands.h"
#include "driver/settings.h"
#include "platform/console.h"

namespace yol {

// Not built yet: reports so and counts one error, so that the run exits 1.
void delete_entries(Names&) {
    con_printf("Command not built yet: D\n");
    error_count = 1;
}

} // namespace yol
