#include "driver/commands.h"
#include "platform/console.h"
#include "platform/dosfile.h"

namespace yol {

// Provisional entry point, replaced by the command-line driver.
int yol_main(int, char**) {
    con_printf("yol\n");
    con_flush();
    return 1;
}

void show_usage_topic(const std::string&) {}

} // namespace yol
