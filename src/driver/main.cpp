/*
 * Passes the process's arguments unchanged to yol_main, whose result becomes the exit status.
 */
#include "driver/dispatch.h"

int main(int argc, char** argv) { return yol::yol_main(argc, argv); }
