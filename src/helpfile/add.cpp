#include "driver/commands.h"
#include "driver/settings.h"
#include "platform/console.h"

namespace yol {

// Not built yet: reports so and counts one error, so that the run exits 1.
void add_files(Names&, bool, bool, bool) {
    con_printf("Command not built yet: A, U, F, M and B\n");
    error_count = 1;
}

} // namespace yol
