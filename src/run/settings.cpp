/*
 * Defines the shared run state once; the work area starts out zeroed.
 */
#include "run/settings.h"

namespace yol {

RunSettings settings;
int16_t error_count = 0;
int64_t errors_in_run = 0;
alignas(8) unsigned char work_area[WORK_AREA_SIZE];

const char* const VERSION_BANNER = "V.3.3 03/10/90   yol: a help-file keeper, by the yol developers";

} // namespace yol
