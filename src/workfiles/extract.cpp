#include "driver/commands.h"
#include "driver/settings.h"
#include "platform/console.h"

namespace yol {

// Not built yet: reports so and counts one error, so that the run exits 1.
void extract_entries(Names&, int) {
    con_printf("Command not built yet: E, I, R, P and H\n");
    error_count = 1;
}

} // namespace yol
