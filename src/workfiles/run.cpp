#include "driver/commands.h"
#include "driver/settings.h"
#include "platform/console.h"

namespace yol {

// Not built yet: reports so and counts one error, so that the run exits 1.
void run_stored_programs(Names&) {
    con_printf("Command not built yet: X\n");
    error_count = 1;
}

} // namespace yol
